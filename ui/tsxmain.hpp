// TsxMain: the tool window. Picks the two objects, sets the accuracy, runs and aborts
// a join; it owns the tool's state (its ToolState record and its run context) and is the
// engine's progress view and message display.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "accuracy.hpp"
#include "errors.hpp"
#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxformbase.hpp"
#include "ui_TTSXMAINFORM.h"

class TTsxMainForm : public TTsxFormBase,
                     public Ui::TTSXMAINFORM,
                     public meldra::ProgressView,
                     public meldra::MessageDisplay,
                     private meldra::AccuracyControls {
  Q_OBJECT

 public:
  // Loads the controls from the form description and runs FormCreate.
  explicit TTsxMainForm(QWidget* parent = nullptr);
  ~TTsxMainForm() override;

  // Event handlers, named after component and event.
  void FormCreate();
  void FormClose();
  void Button1Click();  // "Close"
  void Button2Click();  // "Get 1st Object"
  void Button3Click();  // upper "Cancel"
  void Button4Click();  // "Get 2nd Object"
  void Button5Click();  // lower "Cancel"
  void Button6Click();  // "M E L D R A !"
  void Button7Click();  // "Default"
  void Button8Click();  // "Abort"
  void TSArrow1Change();
  void Edit1Change();
  // Key is the typed character; set to 0 the field discards it.
  void Edit1keypress(char16_t& Key);

  // True while the join button's handler runs.
  bool JoinRunning() const { return joinRunning_; }

  // The tool's state: the picks, Accuracy, the junction, the host version...
  meldra::ToolState& State() { return state_; }
  // ...and StepsToGo, TickCount, the abort request and LastError, with the window as
  // progress view and message display (a test may put a display of its own there).
  meldra::RunContext& Run() { return run_; }

  // meldra::ProgressView: the displays are written at a human rate while a join runs.
  bool ShowInfo() override;
  void SetStepsText(const std::string& text) override;
  void SetCaptionText(const std::string& text) override;
  void SetAbortEnabled(bool enabled) override;
  void ProcessPendingMessages() override;
  void PicksChanged() override { SyncIndicators(); }

  // meldra::MessageDisplay: a modal box with one OK button, its text shown as plain text.
  void ShowMessage(meldra::MessageType type, std::string_view text) override;

  // How often a running join lets the message loop run and repaints the displays.
  static constexpr std::chrono::milliseconds kPumpInterval{10};

  // The clock the ticks read: a few nanoseconds a call where the system has a coarse
  // monotonic clock (a tick of a few milliseconds, enough for kPumpInterval), else
  // steady_clock. Ticks come millions of times per join; steady_clock costs tens of
  // nanoseconds a call in a virtual machine, a fifth of a big join's time.
  struct PumpClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<PumpClock, duration>;
    static time_point now() noexcept;
  };

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // meldra::AccuracyControls over Edit1, TSArrow1 and the state's Accuracy.
  double& AccuracyValue() override { return state_.Accuracy; }
  std::string FieldText() const override;
  void SetFieldText(const std::string& text) override;
  int32_t ArrowPosition() const override;
  void SetArrowPosition(int32_t position) override;

  // Runs a handler. The outermost handler of an event catches the class library's
  // conversion errors and shows them; a handler run by another passes them on, so the
  // rest of the outer handler is skipped as well. Any other exception (memory that ran
  // out: std::bad_alloc, or a size beyond what can be allocated) is caught there too and
  // reported as -2, "No memory available", once the join has ended: nothing escapes
  // into the event loop.
  template <class Body>
  void RunHandler(Body&& body);
  void ShowConversionError(const meldra::ConversionError& error);

  // Indicators from the picks: olive empty, lime picked.
  void SyncIndicators();
  // Writes the stored display texts into Label4 and Label2.
  void FlushDisplays();
  // Every control but "Abort" and "Show Info" (the picks and Accuracy stay as the join
  // read them).
  void SetJoinControlsEnabled(bool enabled);

  meldra::ToolState state_;
  meldra::RunContext run_{this, this};
  int handlerDepth_ = 0;
  bool joinRunning_ = false;
  std::string stepsText_;
  std::string captionText_;
  bool stepsDirty_ = false;
  bool captionDirty_ = false;
  PumpClock::time_point lastPump_{};

  friend class HandlerDepthReset;
};

// What the "Steps To Go" display shows for the engine's step text: the text itself,
// except that once a capped estimate (warning 12: the full estimate `total` lies beyond
// 2147483647) has been used up by the `done` steps deducted since, it shows 0 where the
// 32-bit countdown goes on below zero. The countdown and the estimate stay as they are.
std::string StepsToGoShown(const std::string& text, int64_t total, int64_t done);

// The one tool window, created at the first activation; never emptied.
inline TTsxMainForm* TsxMainForm = nullptr;
