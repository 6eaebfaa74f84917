/*
 * Keeps one run's error, messages and step countdown: Report stores a code and shows its message
 * through Show, which does nothing without a MessageDisplay; StartSteps and EndSteps bracket a
 * run, and each Tick between them checks the abort request, deducts steps at the throttle's rate
 * and lets messages through.
 */
#include "runcontext.hpp"

#include <cstdint>
#include <limits>

namespace meldra {
namespace {
constexpr std::size_t kMaxCaption = 255;  // a caption is a short string
}  // namespace

void RunContext::Report(int32_t code) {
  lastError_ = code;
  const Message message = MessageFor(code);
  Show(message.type, message.text);
}

void RunContext::Show(MessageType type, std::string_view text) {
  if (messages_) messages_->ShowMessage(type, text);
}

void RunContext::StartSteps(int64_t estimate) {
  ticks_.Reset();
  ClearAbort();
  stepsTotal_ = estimate;
  stepsDone_ = 0;
  // An estimate such as 3000000000 caps the countdown at 2147483647, while StepsTotal keeps the
  // full value.
  if (estimate > std::numeric_limits<int32_t>::max() ||
      estimate < std::numeric_limits<int32_t>::min()) {
    stepsToGo_ = std::numeric_limits<int32_t>::max();
    Report(kWarnStepsEstimate);
    lastError_ = 0;  // only a warning: the work goes on
  } else {
    stepsToGo_ = static_cast<int32_t>(estimate);
  }
  if (progress_) {
    if (progress_->ShowInfo()) {
      progress_->SetStepsText(std::to_string(stepsToGo_));
      progress_->SetCaptionText("");
    }
    progress_->SetAbortEnabled(true);
  }
}

void RunContext::EndSteps() {
  stepsToGo_ = 0;
  if (progress_) {
    progress_->SetStepsText("0");
    progress_->SetCaptionText("");
    progress_->SetAbortEnabled(false);
  }
  ClearAbort();
}

void RunContext::Tick(int32_t amount, std::string_view caption, int32_t every) {
  if (AbortRequested()) {
    // Returns before any deduction or message processing; callers find LastError set and unwind.
    Report(kErrAborted);
    return;
  }
  if (ticks_.Due(every)) {
    // Wraps like the 32-bit counter it stands for instead of overflowing.
    stepsToGo_ =
        static_cast<int32_t>(static_cast<uint32_t>(stepsToGo_) - static_cast<uint32_t>(amount));
    stepsDone_ += amount;
    if (progress_ && progress_->ShowInfo()) {
      progress_->SetStepsText(std::to_string(stepsToGo_));
      // A longer caption shows only its first 255 characters.
      progress_->SetCaptionText(std::string(caption.substr(0, kMaxCaption)));
    }
  }
  // Runs on every call, due or not.
  if (progress_) progress_->ProcessPendingMessages();
}

}  // namespace meldra
