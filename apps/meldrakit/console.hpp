// The tool's message boxes and progress displays on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "report.hpp"
#include "runcontext.hpp"

namespace meldrakit {

// The command line's own lines on stderr, each one line (line breaks and other control
// characters of the text become spaces):
//   "meldrakit: TEXT"                      PrintLine
//   "meldrakit: FILE: warning: TEXT"       PrintWarning; where TEXT already starts with
//                                          the file's name (and ":LINE"), that stays first
// The tool's numbered messages keep their own form (ConsoleDisplay).
void PrintLine(std::FILE* out, const std::string& text);
void PrintWarning(std::FILE* out, const std::string& file, const std::string& text);

// The progress bar's line for `done` of `total` steps, as wide as fits in `columns`
// minus one (a terminal wraps a line that fills its last column):
// "[#####.....] 50% Steps To Go: N", or shorter forms as the width shrinks, "" when not
// even the percentage fits. Never less than 0% or more than 100%, never a negative count.
std::string ProgressBarLine(int64_t total, int64_t done, int columns);

class ConsoleProgress;

// Each message box becomes one line on the stream: "TYPE: TEXT" for the tool's numbered
// messages ("error: MDR : 06 - ..."), "meldrakit: TYPE: TEXT" for the others (the
// conversion error of an accuracy text); every message is kept for the JSON report.
class ConsoleDisplay : public meldra::MessageDisplay {
 public:
  using Shown = ShownMessage;
  ConsoleDisplay(std::FILE* out, ConsoleProgress* progress) : out_(out), progress_(progress) {}
  void ShowMessage(meldra::MessageType type, std::string_view text) override;
  // A conversion error shown as the class library's default handling does: a stop box.
  void ShowConversionError(std::string_view text) { ShowMessage(meldra::MessageType::Error, text); }
  const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::FILE* out_;
  ConsoleProgress* progress_;
  std::vector<Shown> shown_;
};

// The progress displays. With "Show Info" each display update becomes a line
// "[Steps To Go: N] CAPTION", at most about ten a second, but always when the caption
// changes, and the last state is never lost. With a bar (a terminal, no JSON) the steps
// done of a join are drawn as a bar on one line, redrawn about ten times a second,
// fitted to the terminal's width at each redraw, and left full when the join succeeds.
// It counts the run's full-width steps (StepsTotal, StepsDone), so it also moves
// when the "Steps To Go" estimate is capped. While "Abort" is enabled, Ctrl-C is the
// "Abort" button of the attached run context.
class ConsoleProgress : public meldra::ProgressView {
 public:
  // columns: the bar's width in columns; 0 asks the terminal of `out` at each redraw.
  ConsoleProgress(std::FILE* out, bool showInfo, bool bar, int columns = 0);
  ~ConsoleProgress() override;
  // The run context whose steps the bar shows and whose abort Ctrl-C requests; not
  // owned; nullptr (the default): no bar steps, Ctrl-C taken and dropped.
  void Attach(meldra::RunContext* ctx) { ctx_ = ctx; }
  bool ShowInfo() override { return showInfo_; }
  void SetStepsText(const std::string& text) override { steps_ = text; }
  void SetCaptionText(const std::string& text) override;
  void SetAbortEnabled(bool enabled) override;
  void ProcessPendingMessages() override;

  // Clears the bar and writes a held-back info line, so that a line of one's own can
  // follow; the bar comes back at its next redraw.
  void Interrupt();
  // StepsToGo as InitSteps set it: the first value seen when "Abort" was enabled.
  std::optional<int32_t> estimate() const { return estimate_; }
  bool abortEnabled() const { return abortEnabled_; }

 private:
  using Clock = std::chrono::steady_clock;
  void PrintInfoLine();
  void DrawBar();
  void ClearBar();
  int Columns() const;

  std::FILE* out_;
  meldra::RunContext* ctx_ = nullptr;
  bool showInfo_;
  bool bar_;
  int columns_;
  bool joinRunning_ = false;
  std::string steps_ = "0";
  std::string caption_;
  std::string printedCaption_;
  bool printedAny_ = false;
  bool pending_ = false;
  Clock::time_point lastLine_{};
  Clock::time_point lastBar_{};
  bool barShown_ = false;
  meldra::TickThrottle clockReads_;
  bool abortEnabled_ = false;
  std::optional<int32_t> estimate_;
};

// SIGINT as the "Abort" button: armed, the first Ctrl-C sets a flag that the next
// message processing turns into AbortRequested, and puts back the default action, so
// that a second Ctrl-C ends the program. Disarmed: the action the program started with.
void ArmInterrupt(bool armed);
// Takes the flag (true once per Ctrl-C).
bool TakeInterrupt();

}  // namespace meldrakit
