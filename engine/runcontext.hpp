// The run context: what one run of the engine (a join, an assembly) reports to and hears
// from its caller. It carries
//   - progress: the step estimate and its countdown, stage captions, and the processing
//     of pending messages (ProgressView);
//   - cancel: the abort request, turned into -1100 at the next tick;
//   - messages: every numbered message, shown through the MessageDisplay;
//   - the last error of the run.
// The engine keeps no state between calls: two runs on two threads, each with its own
// context (and its own objects), share nothing of the engine's.
//
// Error protocol, as in the tool it comes from: a routine that fails calls Report(code),
// which stores the code as LastError and shows its message; the routine returns and each
// caller finds LastError non-zero, releases what it holds and returns in turn.
//
// A context is used by one thread at a time, except RequestAbort, which any thread may
// call while a run goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace meldra {

// Says when `every` calls have come: the one progress throttle. Tick uses it for its
// "every N calls", stages that work in chunks for their own ticks.
class TickThrottle {
 public:
  // Counts one call; true (and the count back to 0) when the count reaches `every`
  // (a signed comparison: an every of 1 or less is always due).
  bool Due(int32_t every) {
    if (++count_ < every) return false;
    count_ = 0;
    return true;
  }
  void Reset() { count_ = 0; }
  // Calls since the last due one or the last Reset.
  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
};

// The progress displays of a run, as the engine sees them. Every member is called on the
// thread that runs the engine.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual bool ShowInfo() = 0;                               // "Show Info" ticked
  virtual void SetStepsText(const std::string& text) = 0;    // the "Steps To Go:" box
  virtual void SetCaptionText(const std::string& text) = 0;  // the caption box
  virtual void SetAbortEnabled(bool enabled) = 0;            // the "Abort" button
  virtual void ProcessPendingMessages() = 0;                 // let the message loop run
  // A handler emptied a pick: the pick indicators show the picks now, before the next
  // message comes up. A view without indicators does nothing.
  virtual void PicksChanged() {}
};

class RunContext {
 public:
  // progress, messages: the sinks, not owned, either may be nullptr (nothing shown,
  // nothing processed). They must outlive the context's use.
  explicit RunContext(ProgressView* progress = nullptr, MessageDisplay* messages = nullptr)
      : progress_(progress), messages_(messages) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  ProgressView* Progress() const { return progress_; }
  MessageDisplay* Messages() const { return messages_; }
  void SetProgress(ProgressView* progress) { progress_ = progress; }
  void SetMessages(MessageDisplay* messages) { messages_ = messages; }

  // ---- errors ----
  // 0 = no error; set only by Report, cleared by ClearError.
  int32_t LastError() const { return lastError_; }
  void ClearError() { lastError_ = 0; }
  // Stores code as LastError and shows its message (MessageFor), returning when the
  // display has closed it.
  void Report(int32_t code);
  // A message that has no code (the conversion errors' texts), shown as Report shows.
  void Show(MessageType type, std::string_view text);

  // ---- cancel ----
  // The "Abort" button: the next Tick reports -1100. Safe from any thread.
  void RequestAbort() { abortRequested_.store(true, std::memory_order_relaxed); }
  void ClearAbort() { abortRequested_.store(false, std::memory_order_relaxed); }
  bool AbortRequested() const { return abortRequested_.load(std::memory_order_relaxed); }

  // ---- steps ----
  // Starts a countdown from estimate: tick count 0, abort request cleared, StepsToGo the
  // estimate, the step display set when "Show Info" is ticked, "Abort" enabled. Beyond
  // the int32 range: StepsToGo 2147483647 and warning -1101, after which LastError is 0
  // again (the work goes on).
  void StartSteps(int64_t estimate);
  // After a run that started, however it ended: StepsToGo 0, displays "0" and empty,
  // "Abort" disabled, the abort request cleared.
  void EndSteps();
  // One unit of work: an abort request is reported as -1100 (no count, no processing);
  // otherwise `amount` is deducted once per `every` calls (its caption shown then, when
  // "Show Info" is ticked), and pending messages are processed.
  void Tick(int32_t amount, std::string_view caption, int32_t every);

  // Remaining steps of the running countdown (wraps as the 32-bit counter it stands for).
  int32_t StepsToGo() const { return stepsToGo_; }
  void SetStepsToGo(int32_t steps) { stepsToGo_ = steps; }
  // Tick calls since the displays were last updated; stages set it to 0 as they begin.
  int32_t TickCount() const { return ticks_.Count(); }
  void ResetTickCount() { ticks_.Reset(); }
  // The same steps at full width, for a display of how far a run has come: the estimate
  // before it was capped to StepsToGo's range, and the amounts deducted since.
  int64_t StepsTotal() const { return stepsTotal_; }
  int64_t StepsDone() const { return stepsDone_; }

 private:
  ProgressView* progress_;
  MessageDisplay* messages_;
  int32_t lastError_ = 0;
  std::atomic<bool> abortRequested_{false};
  int32_t stepsToGo_ = 0;
  TickThrottle ticks_;
  int64_t stepsTotal_ = 0;
  int64_t stepsDone_ = 0;
};

// A tick of ctx once per `chunk` units of work, for loops too fine to tick at every unit
// (each tick processes pending messages): the chunk-th Step ticks with `amount` and
// `caption`, every 1. One per loop; caption must outlive it.
class ChunkTicks {
 public:
  ChunkTicks(RunContext& ctx, int32_t chunk, int32_t amount, std::string_view caption)
      : ctx_(ctx), chunk_(chunk), amount_(amount), caption_(caption) {}
  // One unit of work; false when its tick stopped the run (ctx's LastError set).
  bool Step() {
    if (!throttle_.Due(chunk_)) return true;
    ctx_.Tick(amount_, caption_, 1);
    return ctx_.LastError() == 0;
  }

 private:
  RunContext& ctx_;
  int32_t chunk_;
  int32_t amount_;
  std::string_view caption_;
  TickThrottle throttle_;
};

}  // namespace meldra
