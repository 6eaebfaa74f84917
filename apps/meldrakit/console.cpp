/*
 * Writes the tool's message boxes and progress to a terminal stream. The Ctrl-C handler only sets
 * a flag; ConsoleProgress::ProcessPendingMessages polls that flag and asks the attached run
 * context to abort. Info lines are rate-limited: a held-back line is marked pending and printed
 * later, at the latest by Interrupt. The bar is redrawn in place on one line and is cleared before
 * any other output, which is why ConsoleDisplay calls Interrupt before each message.
 */
#include "console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace meldrakit {
namespace {

// The signal handler writes this flag, so it is a sig_atomic_t; ArmInterrupt(true) and
// TakeInterrupt clear it.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

constexpr auto kRefresh = std::chrono::milliseconds(100);
constexpr int32_t kCallsPerClockRead = 256;  // keep the clock off the hot path
constexpr int kMaxBarWidth = 40;
constexpr int kMinBarWidth = 10;  // below this the count gives way to the bar
constexpr int kDefaultColumns = 80;

}  // namespace

void ArmInterrupt(bool armed) {
  static bool saved = false;
  // The SIGINT action seen at the first call, which every disarm restores.
  static struct sigaction original {};
  if (!saved) {
    sigaction(SIGINT, nullptr, &original);
    saved = true;
  }
  // A program started with Ctrl-C ignored (a background job) keeps ignoring it.
  if (original.sa_handler == SIG_IGN) return;
  if (armed) {
    // Clearing the flag here keeps a Ctrl-C left over from an earlier join from aborting this one.
    gInterrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
  } else {
    sigaction(SIGINT, &original, nullptr);
  }
}

bool TakeInterrupt() {
  if (!gInterrupted) return false;
  gInterrupted = 0;
  return true;
}

namespace {

std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return line;
}

// The tool's numbered messages and the host's coded ones: "MDR : 06 - ...", "tSX : ...".
bool Numbered(std::string_view text) {
  return text.rfind("MDR : ", 0) == 0 || text.rfind("tSX : ", 0) == 0;
}

}  // namespace

void PrintLine(std::FILE* out, const std::string& text) {
  std::fprintf(out, "meldrakit: %s\n", OneLine(text).c_str());
}

void PrintWarning(std::FILE* out, const std::string& file, const std::string& text) {
  std::string place = file, rest = text;
  // Example: file a.obj with text "a.obj:12: bad face" gives place a.obj:12 and rest "bad face".
  // With "a.obj: bad face" there are no digits, so only "a.obj:" and the following space are cut.
  if (!file.empty() && text.size() > file.size() + 1 && text.compare(0, file.size(), file) == 0 &&
      text[file.size()] == ':') {
    std::size_t end = file.size() + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > file.size() + 1 && end < text.size() && text[end] == ':') {
      place = text.substr(0, end);  // FILE:LINE
      ++end;
    } else {
      end = file.size() + 1;
    }
    rest = text.substr(end);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  // The text's own "warning: " is dropped so that it is not printed twice.
  if (rest.rfind("warning: ", 0) == 0) rest.erase(0, 9);
  PrintLine(out, place + ": warning: " + rest);
}

void ConsoleDisplay::ShowMessage(meldra::MessageType type, std::string_view text) {
  if (progress_) progress_->Interrupt();
  std::fprintf(out_, "%s%s: %s\n", Numbered(text) ? "" : "meldrakit: ", MessageTypeName(type),
               OneLine(text).c_str());
  std::fflush(out_);
  shown_.push_back({type, std::string(text)});
}

std::string ProgressBarLine(int64_t total, int64_t done, int columns) {
  const int64_t left = total > done ? total - done : 0;
  // A total of 0 or less counts as finished; a done count beyond the total stays at 100% with 0
  // left.
  double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int percent = static_cast<int>(fraction * 100);
  // Appended piece by piece: GCC 12 misreads the chained + as an overlapping copy.
  std::string count = " ";
  count += std::to_string(percent);
  count += '%';
  const int usable = columns - 1;
  struct Form {
    std::string suffix;
    int minWidth;
  };
  // The widest form is tried first. Example: 30 columns at 50% with 1234 left gives 29 usable
  // columns. The full suffix is 22 characters, which leaves 5 bar columns, under 10, so the second
  // form is used with a 23-column bar.
  for (const Form& form : {Form{count + " Steps To Go: " + std::to_string(left), kMinBarWidth},
                           Form{count, kMinBarWidth}, Form{"", kMinBarWidth / 2}}) {
    const int width =
        std::min<int>(kMaxBarWidth, usable - 2 - static_cast<int>(form.suffix.size()));
    if (width < form.minWidth) continue;
    // Truncated: 50% of 23 columns fills 11.
    const int filled = static_cast<int>(fraction * width);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]" + form.suffix;
  }
  const std::string bare = count.substr(1);
  return static_cast<int>(bare.size()) <= usable ? bare : std::string();
}

ConsoleProgress::ConsoleProgress(std::FILE* out, bool showInfo, bool bar, int columns)
    : out_(out), showInfo_(showInfo), bar_(bar), columns_(columns) {}

ConsoleProgress::~ConsoleProgress() {
  Interrupt();
  if (abortEnabled_) ArmInterrupt(false);
}

// The engine writes the step display, then the caption: a caption write completes one
// display update.
void ConsoleProgress::SetCaptionText(const std::string& text) {
  caption_ = text;
  if (!showInfo_) return;
  const auto now = Clock::now();
  // A line is held back only when the caption is unchanged and less than 100 ms have passed.
  // pending_ then lets ProcessPendingMessages or Interrupt print it later.
  if (!printedAny_ || caption_ != printedCaption_ || now - lastLine_ >= kRefresh) {
    PrintInfoLine();
    lastLine_ = now;
  } else {
    pending_ = true;
  }
}

void ConsoleProgress::PrintInfoLine() {
  ClearBar();
  std::fprintf(out_, "[Steps To Go: %s] %s\n", steps_.c_str(), caption_.c_str());
  std::fflush(out_);
  printedCaption_ = caption_;
  printedAny_ = true;
  pending_ = false;
}

// "Abort" is enabled when a join starts and disabled when it is over.
void ConsoleProgress::SetAbortEnabled(bool enabled) {
  // The estimate is read once, at the first enable that has a context; later enables keep it.
  if (enabled && !estimate_ && ctx_) estimate_ = ctx_->StepsToGo();
  // SIGINT is re-armed only on a change, since re-arming would clear a Ctrl-C that has not yet
  // been taken.
  if (enabled != abortEnabled_) ArmInterrupt(enabled);
  abortEnabled_ = enabled;
  if (enabled) {
    joinRunning_ = true;
    return;
  }
  Interrupt();
  if (bar_ && joinRunning_ && (ctx_ == nullptr || ctx_->LastError() == 0)) {
    // The deductions stop short of the estimate (blocks of 10 left out, a search that
    // ends early): a join that got through ends full, and its bar stays.
    const std::string full = ProgressBarLine(1, 1, Columns());
    if (!full.empty()) std::fprintf(out_, "%s\n", full.c_str());
    std::fflush(out_);
  }
  joinRunning_ = false;
}

void ConsoleProgress::ProcessPendingMessages() {
  // The flag is taken on every call, before the throttle, so the abort is requested at the first
  // poll. Without a context the Ctrl-C is dropped.
  if (TakeInterrupt() && ctx_) ctx_->RequestAbort();  // the "Abort" click
  if (!bar_ && !pending_) return;
  if (!clockReads_.Due(kCallsPerClockRead)) return;
  const auto now = Clock::now();
  if (pending_ && now - lastLine_ >= kRefresh) {
    PrintInfoLine();
    lastLine_ = now;
  }
  // The bar moves only while a join can be aborted.
  if (bar_ && abortEnabled_ && now - lastBar_ >= kRefresh) {
    DrawBar();
    lastBar_ = now;
  }
}

void ConsoleProgress::Interrupt() {
  ClearBar();
  if (pending_) PrintInfoLine();
}

int ConsoleProgress::Columns() const {
  if (columns_ > 0) return columns_;
  winsize size{};
  // The terminal is asked at each redraw, so a resized terminal is followed; 80 is used when the
  // stream is not a terminal.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

void ConsoleProgress::DrawBar() {
  const std::string line =
      ctx_ ? ProgressBarLine(ctx_->StepsTotal(), ctx_->StepsDone(), Columns()) : std::string();
  // Carriage return, then erase to the end of the line: a shorter line leaves no trace, and with
  // no newline the next draw overwrites this one.
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  barShown_ = true;
}

void ConsoleProgress::ClearBar() {
  if (!barShown_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  barShown_ = false;
}

}  // namespace meldrakit
