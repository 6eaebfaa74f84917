// Progress of a join: the step estimate, the countdown with stage captions, message
// processing and abort.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "tsxapi.h"

namespace meldra {

inline int32_t StepsToGo = 0;        // remaining steps of the running join
inline int32_t TickCount = 0;        // Tick calls since the displays were last updated
inline bool AbortRequested = false;  // set by "Abort", turned into -1100 by Tick
// The same steps at full width, for a display of how far a join has come: the estimate
// before it is capped to StepsToGo's range, and the amounts deducted since InitSteps.
inline int64_t StepsTotal = 0;
inline int64_t StepsDone = 0;

// The tool window's progress displays, as the engine sees them.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual bool ShowInfo() = 0;                               // "Show Info" ticked
  virtual void SetStepsText(const std::string& text) = 0;    // the "Steps To Go:" box
  virtual void SetCaptionText(const std::string& text) = 0;  // the caption box
  virtual void SetAbortEnabled(bool enabled) = 0;            // the "Abort" button
  virtual void ProcessPendingMessages() = 0;                 // let the message loop run
  // A handler emptied a pick: the pick indicators show FirstObject and SecondObject now,
  // before the next message comes up. A view without indicators does nothing.
  virtual void PicksChanged() {}
};

// The view Tick and InitSteps use; nullptr: nothing shown, nothing processed. Not owned.
void SetProgressView(ProgressView* view);
ProgressView* CurrentProgressView();

// Installs a message display and a progress view for the life of a scope (a run of the
// command line, a test), and takes both away again on every way out.
class ScopedViews {
 public:
  ScopedViews(MessageDisplay* display, ProgressView* view) {
    SetMessageDisplay(display);
    SetProgressView(view);
  }
  ~ScopedViews() {
    SetMessageDisplay(nullptr);
    SetProgressView(nullptr);
  }
  ScopedViews(const ScopedViews&) = delete;
  ScopedViews& operator=(const ScopedViews&) = delete;
};

// The estimate before a join, from the counts of both objects. Beyond the int32 range:
// 2147483647, warning -1101, then LastError back to 0.
void InitSteps(tsxSOBJ first, tsxSOBJ second);
// The same start for any other estimate: counters and abort request cleared, the step
// display set, "Abort" enabled.
void StartSteps(int64_t estimate);
// After a run that started, however it ended: steps 0, displays reset, "Abort" off,
// the abort request cleared.
void EndSteps();

// One unit of work: deducts amount every `every` calls, shows caption then, processes
// pending messages; an abort request turns into -1100 (no count, no processing).
void Tick(int32_t amount, std::string_view caption, int32_t every);

}  // namespace meldra
