// The command line's parts: options, JSON text, the console views and Ctrl-C as "Abort".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"
#include "fixtures.hpp"
#include "grids.hpp"
#include "join.hpp"
#include "jsontext.hpp"
#include "options.hpp"

namespace {

using meldrakit::ParseArgs;
using ::testing::HasSubstr;

// Every option is given once, mixing spaced and "=" forms and placing options between the two file
// names, yet x.obj and y.obj must still come out as first and second in that order. The accuracy
// is kept as the raw text " .5 ", spaces included, so converting it happens later. "1e1,-2,+3"
// shows that a vector component takes an exponent and an explicit sign, and "-3" after
// --host-version is read as its value, not as an option.
TEST(Options, JoinWithEverything) {
  const auto r =
      ParseArgs({"join", "x.obj", "--first-scale", "2,2,2", "y.obj", "-o", "o.obj", "--accuracy",
                 " .5 ", "--second-rotate=0,90,-45.5", "--first-translate", "1e1,-2,+3",
                 "--host-version", "-3", "--show-info", "--json", "--local"});
  ASSERT_EQ(r.error, "");
  const auto& o = r.options;
  EXPECT_EQ(o.command, meldrakit::Command::Join);
  EXPECT_EQ(o.first, "x.obj");
  EXPECT_EQ(o.second, "y.obj");
  EXPECT_EQ(o.output, "o.obj");
  EXPECT_EQ(o.accuracy, " .5 ");
  ASSERT_TRUE(o.firstPlacement && o.secondPlacement);
  EXPECT_EQ(o.firstPlacement->scale.y, 2.0f);
  EXPECT_EQ(o.firstPlacement->translation.x, 10.0f);
  EXPECT_EQ(o.firstPlacement->translation.z, 3.0f);
  EXPECT_EQ(o.firstPlacement->rotationDegrees.x, 0.0f);  // untouched parts keep defaults
  EXPECT_EQ(o.secondPlacement->rotationDegrees.z, -45.5f);
  EXPECT_EQ(o.secondPlacement->scale.x, 1.0f);
  EXPECT_EQ(o.hostVersion, -3);
  EXPECT_TRUE(o.showInfo && o.json && o.local);
}

// With only the command and two files, the output name falls back to joined.obj and the host
// version to 410, while accuracy and both placements stay unset.
TEST(Options, Defaults) {
  const auto r = ParseArgs({"join", "x.obj", "y.obj"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.output, "joined.obj");
  EXPECT_FALSE(r.options.accuracy);
  EXPECT_FALSE(r.options.firstPlacement || r.options.secondPlacement);
  EXPECT_EQ(r.options.hostVersion, 410);
  // "--" ends the options: a file may begin with "-".
  const auto dash = ParseArgs({"join", "--", "-x.obj", "--json"});
  ASSERT_EQ(dash.error, "");
  EXPECT_EQ(dash.options.first, "-x.obj");
  // After "--", "--json" is taken as the second file name, not as the switch, which is why json
  // stays false.
  EXPECT_EQ(dash.options.second, "--json");
  EXPECT_FALSE(dash.options.json);
}

// Each list must give a non-empty error: no arguments, an unknown command, one file only, four
// scale components, a component too large for float, ';' as separator, a fractional or too large
// host version, a value given to a flag, an empty output name, an option with no value, and a file
// given to demo.
TEST(Options, Refused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"merge"},
      {"join", "x.obj"},
      {"join", "x", "y", "--first-scale", "1,2,3,4"},
      {"join", "x", "y", "--first-scale", "1e39,1,1"},  // beyond single precision
      {"join", "x", "y", "--second-translate", "1;2;3"},
      {"join", "x", "y", "--host-version", "4.1"},
      {"join", "x", "y", "--host-version", "32768"},
      {"join", "x", "y", "--local=1"},
      {"join", "x", "y", "-o", ""},
      {"join", "x", "y", "--accuracy"},
      {"demo", "x"},
  };
  for (const auto& args : cases) {
    // The trace prints the failing argument list, because the loop otherwise reports only the line
    // of the shared expectation.
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_NE(ParseArgs(args).error, "");
  }
}

TEST(Json, Strings) {
  using meldrakit::JsonString;
  // JsonString wraps the text in quotes and gives the quote, backslash, newline and tab their
  // short escapes.
  EXPECT_EQ(JsonString("MDR : 12 - \"Steps To Go\" may not be correct."),
            "\"MDR : 12 - \\\"Steps To Go\\\" may not be correct.\"");
  EXPECT_EQ(JsonString("a\\b\n\t\x01\x7f"), "\"a\\\\b\\n\\t\\u0001\\u007f\"");
  // Valid multibyte UTF-8 passes through byte for byte.
  EXPECT_EQ(JsonString("'abc' は浮動小数点数ではありません"),
            "\"'abc' は浮動小数点数ではありません\"");
  EXPECT_EQ(JsonString("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");  // 4-byte form kept
  // Broken UTF-8 (a lone continuation byte, a cut sequence, an overlong form, a
  // surrogate) becomes U+FFFD.
  EXPECT_EQ(JsonString("x\x80y"), "\"x\xEF\xBF\xBDy\"");
  // The counts show that replacement is per byte: a sequence cut after two bytes gives two U+FFFD,
  // the overlong pair gives two and the three-byte surrogate form gives three.
  EXPECT_EQ(JsonString("\xE3\x81"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// JsonNumber writes the shortest form, so 1.0 becomes "1"; infinity, which JSON cannot hold,
// becomes null.
TEST(Json, Numbers) {
  EXPECT_EQ(meldrakit::JsonNumber(0.01), "0.01");
  EXPECT_EQ(meldrakit::JsonNumber(1.0), "1");
  EXPECT_EQ(meldrakit::JsonNumber(0.0101), "0.0101");
  EXPECT_EQ(meldrakit::JsonNumber(1.0 / 0.0), "null");
}

// A temporary stream whose text can be read back.
class Captured {
 public:
  // std::tmpfile opens a read/write binary file that is removed when it is closed, so the
  // destructor's fclose also deletes it.
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Buffered writes are flushed first, then the position is rewound so the whole content is read
  // from the start; the read leaves the position at the end, so later writes append.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  // Splits on '\n' only; text after the last newline is not returned, so a line that has not been
  // ended yet is not counted.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string line;
    for (char c : Text()) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

 private:
  std::FILE* file_;
};

// Both objects into the scene, picked as the two pick buttons pick them, then the join
// button's handler.
void PickAndJoin(meldra::ToolState& state, meldra::RunContext& ctx, const tsxhost::MeshData& first,
                 const tsxhost::MeshData& second) {
  // The selection must hold the first object when PickFirstObject runs and the second when
  // PickSecondObject runs, so these four calls must keep this order.
  tsxhost::SetSelection(tsxhost::CreatePolyhedron(first));
  meldra::PickFirstObject(state, ctx);
  tsxhost::SetSelection(tsxhost::CreatePolyhedron(second));
  meldra::PickSecondObject(state, ctx);
  // A fatal assertion here only returns from this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test too.
  ASSERT_EQ(ctx.LastError(), 0);
  meldra::RunJoinHandler(state, ctx);
}

// Nearly half a million updates go through a view that prints one line per shown state; fewer than
// 200 lines shows most states are held back, while the first state, the first caption change and
// the final state still appear.
TEST(ConsoleProgress, ManyUpdatesFewLinesLastStateKept) {
  Captured err;
  {
    meldrakit::ConsoleProgress view(err.file(), /*showInfo=*/true, /*bar=*/false);
    view.SetStepsText("500000");
    view.SetCaptionText("Sorting faces(1)...");
    for (int i = 499999; i >= 1; --i) {
      view.SetStepsText(std::to_string(i));
      view.SetCaptionText("Searching faces...");
      view.ProcessPendingMessages();
    }
  }  // the view's end shows what was held back
  const auto lines = err.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LT(lines.size(), 200u);  // not one line per update
  // The first line joins the steps text and caption set before the loop.
  EXPECT_EQ(lines[0], "[Steps To Go: 500000] Sorting faces(1)...");
  EXPECT_EQ(lines[1], "[Steps To Go: 499999] Searching faces...");  // caption changed
  EXPECT_EQ(lines.back(), "[Steps To Go: 1] Searching faces...");
}

// With showInfo false the same calls write nothing, not even when the view is destroyed.
TEST(ConsoleProgress, SilentWithoutShowInfo) {
  Captured err;
  {
    meldrakit::ConsoleProgress view(err.file(), false, false);
    EXPECT_FALSE(view.ShowInfo());
    view.SetStepsText("5");
    view.SetCaptionText("Merging faces...");
    view.ProcessPendingMessages();
  }
  EXPECT_EQ(err.Text(), "");
}

TEST(ProgressBarLine, FitsTheWidthAndStaysInRange) {
  using meldrakit::ProgressBarLine;
  const std::string full40(40, '#');
  struct Case {
    int64_t total, done;
    int columns;
    std::string line;
  };
  const std::vector<Case> cases = {
      {200, 50, 80, "[##########" + std::string(30, '.') + "] 25% Steps To Go: 150"},
      {200, 200, 80, "[" + full40 + "] 100% Steps To Go: 0"},
      // Past the estimate, before it or without one: full, empty, never a negative count.
      {200, 260, 80, "[" + full40 + "] 100% Steps To Go: 0"},
      {200, 0, 80, "[" + std::string(40, '.') + "] 0% Steps To Go: 200"},
      {0, 0, 80, "[" + full40 + "] 100% Steps To Go: 0"},
      // Beyond the int32 range of "Steps To Go": the count at full width.
      {4'000'000'000, 1'000'000'000, 80,
       "[##########" + std::string(30, '.') + "] 25% Steps To Go: 3000000000"},
      // Narrower terminals: one column spare, the bar shrinks, then the count goes,
      // then the percentage, then everything.
      {200, 100, 40, "[########........] 50% Steps To Go: 100"},
      {200, 100, 25, "[#########.........] 50%"},
      {200, 100, 15, "[######......]"},
      {200, 100, 4, "50%"},
      {200, 100, 3, ""},
      {200, 100, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << " " << c.done << " " << c.columns);
    const std::string line = ProgressBarLine(c.total, c.done, c.columns);
    EXPECT_EQ(line, c.line);
    // Each line must be shorter than the column count, leaving the spare column; std::max makes
    // the bound 1 for 0 columns, so there the line must be empty.
    EXPECT_LT(static_cast<int>(line.size()), std::max(c.columns, 1));
  }
}

// Two objects of 48 400 faces each: the estimate is beyond the int32 range, "Steps To Go"
// is capped (warning 12), yet the bar counts forward and ends full, in a narrow terminal.
class CappedBar : public meldra_test::EngineTest {};

TEST_F(CappedBar, MovesForwardAndEndsFull) {
  constexpr int kColumns = 50;
  Captured err;
  {
    meldrakit::ConsoleProgress view(err.file(), false, /*bar=*/true, kColumns);
    meldrakit::ConsoleDisplay console(err.file(), &view);
    meldra::RunContext run(&view, &console);
    view.Attach(&run);
    // 220 × 220 gives the 48 400 faces per object named above.
    constexpr int g = 220;
    ASSERT_NO_FATAL_FAILURE(PickAndJoin(state, run, meldra_bench::Grid(g, 0, false),
                                        meldra_bench::Grid(g, g - 1, true)));
    EXPECT_EQ(run.LastError(), 0);
    // The real total passes INT32_MAX while the view's estimate stays at INT32_MAX, yet the bar
    // must still reach 100% with 0 steps left.
    EXPECT_GT(run.StepsTotal(), int64_t{INT32_MAX});
    EXPECT_EQ(view.estimate(), INT32_MAX);
  }
  // Three scene objects after the join: the two inputs and the joined result.
  ASSERT_EQ(tsxhost::SceneObjects().size(), 3u);
  const std::vector<std::string> lines = err.Lines();
  // Only two newline-ended lines: the warning, then one bar line whose redraws are separated by
  // '\r'.
  ASSERT_EQ(lines.size(), 2u) << err.Text();
  EXPECT_EQ(lines[0], "warning: MDR : 12 - \"Steps To Go\" may not be correct.");
  // Each redraw goes back to the line's start; the last one stays, full.
  int lastPercent = 0;
  std::size_t from = 0;
  const std::string& bar = lines[1];
  // "<=" lets the loop reach a last piece with no '\r' after it; when the line ends in '\r' that
  // piece is empty and skipped.
  while (from <= bar.size()) {
    std::size_t to = bar.find('\r', from);
    if (to == std::string::npos) to = bar.size();
    std::string shown = bar.substr(from, to - from);
    // "\033[K" is the terminal sequence that erases to the end of the line; it is removed so only
    // visible text is measured.
    if (shown.rfind("\033[K", 0) == 0) shown.erase(0, 3);
    from = to + 1;
    if (shown.empty()) continue;
    SCOPED_TRACE(shown);
    EXPECT_LT(static_cast<int>(shown.size()), kColumns);
    EXPECT_EQ(shown.find('-'), std::string::npos);
    const std::size_t pct = shown.find('%');
    ASSERT_NE(pct, std::string::npos);
    // The percentage lies between the last space before '%' and the '%': in "...] 25% Steps" rfind
    // finds the space before "25", and stoi stops at '%'.
    const int percent = std::stoi(shown.substr(shown.rfind(' ', pct) + 1));
    EXPECT_GE(percent, lastPercent);
    lastPercent = percent;
  }
  EXPECT_EQ(lastPercent, 100);
  EXPECT_THAT(bar, ::testing::EndsWith("] 100% Steps To Go: 0"));
}

// The display has no progress view; each message becomes one line prefixed with its type in lower
// case, and shown() keeps the messages in order with their types.
TEST(ConsoleDisplay, OneLinePerMessage) {
  Captured err;
  meldrakit::ConsoleDisplay display(err.file(), nullptr);
  display.ShowMessage(meldra::MessageType::Error, "MDR : 06 - Faces (Junction) not found.");
  display.ShowMessage(meldra::MessageType::Warning,
                      "MDR : 11 - MELDRAKIT operation aborted by user.");
  display.ShowMessage(meldra::MessageType::Information, "MDR : No error.");
  EXPECT_EQ(err.Text(),
            "error: MDR : 06 - Faces (Junction) not found.\n"
            "warning: MDR : 11 - MELDRAKIT operation aborted by user.\n"
            "information: MDR : No error.\n");
  ASSERT_EQ(display.shown().size(), 3u);
  EXPECT_EQ(display.shown()[1].type, meldra::MessageType::Warning);
}

// Ctrl-C in the middle of a join, through the console view: the abort message, a clean
// stop, nothing added to the scene, and the default action back afterwards.
class InterruptingProgress : public meldrakit::ConsoleProgress {
 public:
  using ConsoleProgress::ConsoleProgress;
  void ProcessPendingMessages() override {
    // The pre-increment raises the signal on the fifth call; raising before the base call lets
    // that same call see the interrupt.
    if (++calls == interruptAt) std::raise(SIGINT);
    ConsoleProgress::ProcessPendingMessages();
  }
  int calls = 0;
  int interruptAt = 5;
};

class CtrlC : public meldra_test::EngineTest {};

TEST_F(CtrlC, ActsAsAbort) {
  Captured err;
  InterruptingProgress view(err.file(), false, false);
  meldrakit::ConsoleDisplay console(err.file(), &view);
  meldra::RunContext run(&view, &console);
  view.Attach(&run);
  ASSERT_NO_FATAL_FAILURE(PickAndJoin(state, run, meldra_test::MakeBox({0, 0, 0}, {1, 1, 1}),
                                      meldra_test::MakeBox({1, 0, 0}, {2, 1, 1})));
  EXPECT_EQ(run.LastError(), meldra::kErrAborted);
  // With showInfo and bar off, the abort warning is the only text on stderr.
  EXPECT_EQ(err.Text(), "warning: MDR : 11 - MELDRAKIT operation aborted by user.\n");
  // Two scene objects means the aborted join added no result.
  EXPECT_EQ(tsxhost::SceneObjects().size(), 2u);
  EXPECT_FALSE(run.AbortRequested());
  // 175 for two unit boxes matches the steps_estimate the command-line run reports for the same
  // pair.
  EXPECT_EQ(view.estimate(), 175);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Interrupt, ArmedOnlyWhileAbortIsEnabled) {
  Captured err;
  meldrakit::ConsoleProgress view(err.file(), false, false);
  meldra::RunContext ctx(&view);
  view.Attach(&ctx);
  // Enabling abort installs a SIGINT handler with SA_RESETHAND in place of the default.
  view.SetAbortEnabled(true);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);
  EXPECT_TRUE(now.sa_flags & SA_RESETHAND);  // a second Ctrl-C takes the default action
  ctx.ClearAbort();
  // A poll with no signal pending must leave no request.
  view.ProcessPendingMessages();
  EXPECT_FALSE(ctx.AbortRequested());
  // The request shows up in the context only once ProcessPendingMessages runs after the signal.
  std::raise(SIGINT);
  view.ProcessPendingMessages();
  EXPECT_TRUE(ctx.AbortRequested());
  ctx.ClearAbort();
  // Disabling abort leaves SIGINT at SIG_DFL.
  view.SetAbortEnabled(false);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
