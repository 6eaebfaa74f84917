#include "tsxmain.hpp"

#include <limits>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "join.hpp"

namespace {

const QColor kOlive(128, 128, 0);  // pick empty
const QColor kLime(0, 255, 0);     // pick holds an accepted object
constexpr QPoint kDesignedPosition(765, 95);

// The character a key press types, as the edit field would receive it; 0 for keys
// that type nothing (arrows, Home, Delete...). Ctrl+letter types its control code, so
// the clipboard shortcuts reach the key filter as the characters they are.
char16_t TypedCharacter(const QKeyEvent& event) {
  const int key = event.key();
  // X11 gives Delete the text "\x7f"; it is an editing key, not a character.
  if (key == Qt::Key_Delete) return 0;
  if ((event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<char16_t>(key - Qt::Key_A + 1);
  const QString text = event.text();
  return text.isEmpty() ? char16_t{0} : static_cast<char16_t>(text.at(0).unicode());
}

// Qt's drawing code may leave the upper halves of the vector registers in use; the
// engine's SSE code then pays a transition penalty on every instruction until they are
// cleared (measured: the junction search of two 10^6-face grids took 0.18 s instead of
// 0.10 s after a message pump).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void ZeroUpperAvx() { _mm256_zeroupper(); }
void ClearUpperVectorState() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) ZeroUpperAvx();
}
#else
void ClearUpperVectorState() {}
#endif

}  // namespace

// While an event loop runs inside a handler (a join's message processing, a message
// box), the handlers it dispatches are outermost ones again.
class HandlerDepthReset {
 public:
  explicit HandlerDepthReset(TTsxMainForm& form) : form_(form), saved_(form.handlerDepth_) {
    form_.handlerDepth_ = 0;
  }
  ~HandlerDepthReset() { form_.handlerDepth_ = saved_; }
  HandlerDepthReset(const HandlerDepthReset&) = delete;
  HandlerDepthReset& operator=(const HandlerDepthReset&) = delete;

 private:
  TTsxMainForm& form_;
  int saved_;
};

TTsxMainForm::TTsxMainForm(QWidget* parent) : TTsxFormBase(parent) {
  setupUi(this);
  FinishDesign(kDesignedPosition);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  TSArrow1->SetOnChange([this](TTSArrow*) { TSArrow1Change(); });
  // Typed and pasted text; the handlers' own writes go through SetFieldText.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  Edit1->installEventFilter(this);

  FormCreate();
}

TTsxMainForm::~TTsxMainForm() = default;

template <class Body>
void TTsxMainForm::RunHandler(Body&& body) {
  const bool outermost = handlerDepth_ == 0;
  ++handlerDepth_;
  try {
    body();
  } catch (const meldra::ConversionError& error) {
    --handlerDepth_;
    if (!outermost) throw;
    ShowConversionError(error);
    return;
  } catch (...) {
    --handlerDepth_;
    if (!outermost) throw;
    run_.Report(meldra::kErrNoMemory);
    return;
  }
  --handlerDepth_;
}

void TTsxMainForm::ShowConversionError(const meldra::ConversionError& error) {
  // The class library's default handling: a stop-icon box with the error's text.
  meldra::MessageDisplay* display = run_.Messages();
  (display != nullptr ? display : this)->ShowMessage(meldra::MessageType::Error, error.what());
}

// ---- handlers ------------------------------------------------------------------------

void TTsxMainForm::FormCreate() {
  RunHandler([&] {
    Shape1->SetBrushColor(kOlive);
    Shape2->SetBrushColor(kOlive);
    state_.FirstObject = 0;
    state_.SecondObject = 0;
    run_.ClearError();
    meldra::InitAccuracy(*this);
    run_.SetStepsToGo(0);
    SetStepsText("0");
    SetCaptionText("");
    Button8->setEnabled(false);
    CheckBox1->setChecked(false);
    meldra::ReadHostVersion(state_);
  });
}

void TTsxMainForm::FormClose() {
  RunHandler([&] {
    state_.FirstObject = 0;
    state_.SecondObject = 0;
    SyncIndicators();
    run_.SetStepsToGo(0);
    SetStepsText("0");
    SetCaptionText("");
  });
}

void TTsxMainForm::Button1Click() {
  RunHandler([&] { close(); });
}

void TTsxMainForm::Button2Click() {
  RunHandler([&] { meldra::PickFirstObject(state_, run_); });
  SyncIndicators();
}

void TTsxMainForm::Button3Click() {
  RunHandler([&] { state_.FirstObject = 0; });
  SyncIndicators();
}

void TTsxMainForm::Button4Click() {
  RunHandler([&] { meldra::PickSecondObject(state_, run_); });
  SyncIndicators();
}

void TTsxMainForm::Button5Click() {
  RunHandler([&] { state_.SecondObject = 0; });
  SyncIndicators();
}

void TTsxMainForm::Button6Click() {
  RunHandler([&] {
    // Ends the join's window state however the join ends, before any error is shown.
    struct JoinScope {
      TTsxMainForm& form;
      explicit JoinScope(TTsxMainForm& f) : form(f) {
        form.joinRunning_ = true;
        form.lastPump_ = {};  // the first tick shows its caption at once
      }
      ~JoinScope() {
        form.joinRunning_ = false;
        form.FlushDisplays();
        form.SetJoinControlsEnabled(true);
        form.SyncIndicators();
      }
      JoinScope(const JoinScope&) = delete;
      JoinScope& operator=(const JoinScope&) = delete;
    } scope(*this);
    meldra::RunJoinHandler(state_, run_);
  });
}

void TTsxMainForm::Button7Click() {
  RunHandler([&] { meldra::ResetAccuracy(*this); });
}

void TTsxMainForm::Button8Click() {
  RunHandler([&] { run_.RequestAbort(); });
}

void TTsxMainForm::TSArrow1Change() {
  RunHandler([&] { meldra::OnArrowChange(*this); });
}

void TTsxMainForm::Edit1Change() {
  RunHandler([&] { meldra::OnFieldChange(*this); });
}

void TTsxMainForm::Edit1keypress(char16_t& Key) {
  Key = meldra::FilterAccuracyKey(Key, Edit1->text().toStdU16String());
}

// ---- the window --------------------------------------------------------------------

void TTsxMainForm::closeEvent(QCloseEvent* event) {
  // The join reads the picks at every stage; closing would empty them under it.
  if (joinRunning_) {
    event->ignore();
    return;
  }
  FormClose();
  TTsxFormBase::closeEvent(event);
}

bool TTsxMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Tab moves the focus before any character is typed.
    if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab) return false;
    char16_t key = TypedCharacter(*keyEvent);
    if (key == 0) return false;
    Edit1keypress(key);
    return key == 0;
  }
  return TTsxFormBase::eventFilter(watched, event);
}

void TTsxMainForm::SyncIndicators() {
  Shape1->SetBrushColor(state_.FirstObject != 0 ? kLime : kOlive);
  Shape2->SetBrushColor(state_.SecondObject != 0 ? kLime : kOlive);
}

void TTsxMainForm::SetJoinControlsEnabled(bool enabled) {
  for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                           static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4),
                           static_cast<QWidget*>(Button5), static_cast<QWidget*>(Button6),
                           static_cast<QWidget*>(Button7), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(TSArrow1)})
    control->setEnabled(enabled);
}

// ---- accuracy controls ---------------------------------------------------------------

std::string TTsxMainForm::FieldText() const { return Edit1->text().toStdString(); }

void TTsxMainForm::SetFieldText(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (value == Edit1->text()) return;
  {
    // The change handler runs below as a handler called by this one, so that its
    // conversion errors reach the outer handler.
    const QSignalBlocker block(Edit1);
    Edit1->setText(value);
  }
  Edit1Change();
}

int32_t TTsxMainForm::ArrowPosition() const { return TSArrow1->Position(); }

void TTsxMainForm::SetArrowPosition(int32_t position) { TSArrow1->SetPosition(position); }

// ---- progress view -------------------------------------------------------------------

bool TTsxMainForm::ShowInfo() { return CheckBox1->isChecked(); }

std::string StepsToGoShown(const std::string& text, int64_t total, int64_t done) {
  constexpr int64_t kCap = std::numeric_limits<int32_t>::max();
  return total > kCap && done >= kCap ? std::string("0") : text;
}

void TTsxMainForm::SetStepsText(const std::string& text) {
  stepsText_ = StepsToGoShown(text, run_.StepsTotal(), run_.StepsDone());
  stepsDirty_ = true;
  if (!joinRunning_) FlushDisplays();
}

void TTsxMainForm::SetCaptionText(const std::string& text) {
  captionText_ = text;
  captionDirty_ = true;
  if (!joinRunning_) FlushDisplays();
}

void TTsxMainForm::SetAbortEnabled(bool enabled) {
  Button8->setEnabled(enabled);
  if (joinRunning_) SetJoinControlsEnabled(!enabled);
}

void TTsxMainForm::FlushDisplays() {
  if (stepsDirty_) Label4->setText(QString::fromStdString(stepsText_));
  if (captionDirty_) Label2->setText(QString::fromStdString(captionText_));
  stepsDirty_ = captionDirty_ = false;
}

// Called at every tick of a join, millions of times on big objects: the real work is
// done only when kPumpInterval has passed, which still notices "Abort" within a few
// tens of milliseconds.
void TTsxMainForm::ProcessPendingMessages() {
  if (PumpClock::now() - lastPump_ < kPumpInterval) return;
  FlushDisplays();
  {
    HandlerDepthReset reset(*this);
    QCoreApplication::processEvents();
  }
  ClearUpperVectorState();
  lastPump_ = PumpClock::now();
}

TTsxMainForm::PumpClock::time_point TTsxMainForm::PumpClock::now() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
#else
  return time_point(
      std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
#endif
}

// ---- message display -----------------------------------------------------------------

void TTsxMainForm::ShowMessage(meldra::MessageType type, std::string_view text) {
  QMessageBox::Icon icon = QMessageBox::Critical;
  QString title = QStringLiteral("エラー");
  if (type == meldra::MessageType::Warning) {
    icon = QMessageBox::Warning;
    title = QStringLiteral("警告");
  } else if (type == meldra::MessageType::Information) {
    icon = QMessageBox::Information;
    title = QStringLiteral("情報");
  }
  FlushDisplays();
  // Centred on the screen and modal for the whole application, as the standard
  // message dialog is.
  QMessageBox box(icon, title, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok);
  // A conversion error quotes what was pasted into the field: show it, never render it.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  HandlerDepthReset reset(*this);
  box.exec();
}
