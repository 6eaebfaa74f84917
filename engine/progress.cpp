#include "progress.hpp"

#include <cstdint>
#include <limits>

#include "errors.hpp"

namespace meldra {
namespace {
ProgressView* gView = nullptr;
constexpr std::size_t kMaxCaption = 255;  // a caption is a short string
}  // namespace

void SetProgressView(ProgressView* view) { gView = view; }
ProgressView* CurrentProgressView() { return gView; }

void InitSteps(tsxSOBJ first, tsxSOBJ second) {
  const int64_t v1 = tsxPolyhGetNbrVxs(first), v2 = tsxPolyhGetNbrVxs(second);
  const int64_t f1 = tsxPolyhGetNbrFaces(first), f2 = tsxPolyhGetNbrFaces(second);
  const int64_t uv1 = tsxPolyhGetNbrUV(first), uv2 = tsxPolyhGetNbrUV(second);
  // Each factor is below 2^31, so every term and the sum fit in 64 bits.
  StartSteps(f1 * f2 + 3 * f1 + 6 * f2 + 2 * v1 + 3 * v2 + uv1 + uv2 - 3);
}

void StartSteps(int64_t estimate) {
  TickCount = 0;
  AbortRequested = false;
  StepsTotal = estimate;
  StepsDone = 0;
  if (estimate > std::numeric_limits<int32_t>::max() ||
      estimate < std::numeric_limits<int32_t>::min()) {
    StepsToGo = std::numeric_limits<int32_t>::max();
    ReportError(kWarnStepsEstimate);
    LastError = 0;  // only a warning: the work goes on
  } else {
    StepsToGo = static_cast<int32_t>(estimate);
  }
  if (gView) {
    if (gView->ShowInfo()) {
      gView->SetStepsText(std::to_string(StepsToGo));
      gView->SetCaptionText("");
    }
    gView->SetAbortEnabled(true);
  }
}

void EndSteps() {
  StepsToGo = 0;
  if (gView) {
    gView->SetStepsText("0");
    gView->SetCaptionText("");
    gView->SetAbortEnabled(false);
  }
  AbortRequested = false;
}

void Tick(int32_t amount, std::string_view caption, int32_t every) {
  if (AbortRequested) {
    ReportError(kErrAborted);
    return;
  }
  ++TickCount;
  if (TickCount >= every) {
    // Wraps like the 32-bit counter it stands for instead of overflowing.
    StepsToGo =
        static_cast<int32_t>(static_cast<uint32_t>(StepsToGo) - static_cast<uint32_t>(amount));
    StepsDone += amount;
    if (gView && gView->ShowInfo()) {
      gView->SetStepsText(std::to_string(StepsToGo));
      gView->SetCaptionText(std::string(caption.substr(0, kMaxCaption)));
    }
    TickCount = 0;
  }
  if (gView) gView->ProcessPendingMessages();
}

}  // namespace meldra
