#include "console.hpp"

#include <csignal>

namespace meldrakit {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

constexpr auto kRefresh = std::chrono::milliseconds(100);
constexpr unsigned long kCallsPerClockRead = 256;  // keep the clock off the hot path
constexpr int kBarWidth = 30;

}  // namespace

void ArmInterrupt(bool armed) {
  static bool saved = false;
  static struct sigaction original {};
  if (!saved) {
    sigaction(SIGINT, nullptr, &original);
    saved = true;
  }
  // A program started with Ctrl-C ignored (a background job) keeps ignoring it.
  if (original.sa_handler == SIG_IGN) return;
  if (armed) {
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

const char* MessageTypeName(meldra::MessageType type) {
  switch (type) {
    case meldra::MessageType::Warning: return "warning";
    case meldra::MessageType::Information: return "information";
    case meldra::MessageType::Error: break;
  }
  return "error";
}

void ConsoleDisplay::ShowMessage(meldra::MessageType type, std::string_view text) {
  if (progress_) progress_->Interrupt();
  std::fprintf(out_, "%s: %.*s\n", MessageTypeName(type), static_cast<int>(text.size()),
               text.data());
  std::fflush(out_);
  shown_.push_back({type, std::string(text)});
}

ConsoleProgress::ConsoleProgress(std::FILE* out, bool showInfo, bool bar)
    : out_(out), showInfo_(showInfo), bar_(bar) {}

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

void ConsoleProgress::SetAbortEnabled(bool enabled) {
  if (enabled && !estimate_) estimate_ = meldra::StepsToGo;
  if (enabled != abortEnabled_) ArmInterrupt(enabled);
  abortEnabled_ = enabled;
  if (!enabled) Interrupt();
}

void ConsoleProgress::ProcessPendingMessages() {
  if (TakeInterrupt()) meldra::AbortRequested = true;  // the "Abort" click
  if (!bar_ && !pending_) return;
  if (++calls_ % kCallsPerClockRead != 0) return;
  const auto now = Clock::now();
  if (pending_ && now - lastLine_ >= kRefresh) {
    PrintInfoLine();
    lastLine_ = now;
  }
  if (bar_ && abortEnabled_ && now - lastBar_ >= kRefresh) {
    DrawBar();
    lastBar_ = now;
  }
}

void ConsoleProgress::Interrupt() {
  ClearBar();
  if (pending_) PrintInfoLine();
}

void ConsoleProgress::DrawBar() {
  const int32_t total = estimate_.value_or(0);
  const int32_t left = meldra::StepsToGo;
  double done = total > 0 ? 1.0 - static_cast<double>(left) / total : 0.0;
  done = done < 0 ? 0 : (done > 1 ? 1 : done);
  const int filled = static_cast<int>(done * kBarWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  std::fprintf(out_, "\r\033[K[%s] Steps To Go: %d", bar.c_str(), left);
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
