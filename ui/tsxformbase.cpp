#include "tsxformbase.hpp"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <QWindow>

#include "placement.hpp"
#include "tsxabout.hpp"
#include "tsxapi.h"
#include "tsxmain.hpp"
#include "tsxresources.hpp"

namespace {

// Qt Designer stores point sizes only; the forms give their character heights in
// pixels (no scaling with the screen) through this dynamic property.
constexpr char kPixelSizeProperty[] = "fontPixelSize";

void ApplyPixelFont(QWidget* widget) {
  const QVariant size = widget->property(kPixelSizeProperty);
  if (!size.isValid()) return;
  QFont font = widget->font();
  font.setPixelSize(size.toInt());
  widget->setFont(font);
}

// The in-process window with that id, else a wrapper of the foreign window; a child
// window stands for the top-level window that holds it.
QWindow* FindWindow(WId id, std::unique_ptr<QWindow>& foreign) {
  QWindow* found = nullptr;
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (w->handle() != nullptr && w->winId() == id) {
      found = w;
      break;
    }
  }
  if (found == nullptr) {
    if (!foreign || foreign->winId() != id) foreign.reset(QWindow::fromWinId(id));
    found = foreign.get();
  }
  while (found != nullptr && found->parent() != nullptr) found = found->parent();
  return found;
}

}  // namespace

TTsxFormBase::TTsxFormBase(QWidget* parent) : QWidget(parent) { InitPluginResources(); }

TTsxFormBase::~TTsxFormBase() = default;

int32_t TTsxFormBase::ShowTool() {
  show();
  raise();
  activateWindow();
  return 0;
}

void TTsxFormBase::HideTool() { hide(); }

void TTsxFormBase::AboutShown() {}

QWindow* TTsxFormBase::OwnerWindow() const {
  return windowHandle() != nullptr ? windowHandle()->transientParent() : nullptr;
}

void TTsxFormBase::FinishDesign(QPoint designedPosition) {
  // An owned top-level window. Qt hands the transient parent on to the window system
  // (WM_TRANSIENT_FOR on X11) only for transient window types, never for a plain
  // Qt::Window; Qt::Tool keeps the caption bar and the close box.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());
  // A tool window never ends the host's application.
  setAttribute(Qt::WA_QuitOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  ApplyPixelFont(this);
  for (QWidget* child : findChildren<QWidget*>()) ApplyPixelFont(child);
  designedPosition_ = designedPosition;
  move(designedPosition);
}

void TTsxFormBase::setVisible(bool visible) {
  if (visible && !placed_) {
    placed_ = true;
    // The native window first: it takes its owner, whose frame tells what ours will be.
    winId();
    meldra_ui::MoveToDesignedPlace(this, designedPosition_);
  }
  QWidget::setVisible(visible);
}

bool TTsxFormBase::event(QEvent* event) {
  const bool result = QWidget::event(event);
  if (event->type() == QEvent::WinIdChange && internalWinId() != 0) TakeHostOwner();
  return result;
}

void TTsxFormBase::TakeHostOwner() {
  QWindow* own = windowHandle();
  const tsxHWND view = tsxGetMainViewHwnd();
  if (own == nullptr || view == 0) return;
  QWindow* owner = FindWindow(static_cast<WId>(view), foreignOwner_);
  if (owner != nullptr && owner != own) own->setTransientParent(owner);
}

// ---- class-level operations of the form base --------------------------------------

void TTsxFormBase::FillToolData(void*, uint32_t) {}

int32_t TTsxFormBase::ActivateTool() {
  if (TsxMainForm == nullptr) TsxMainForm = new TTsxMainForm(nullptr);
  return TsxMainForm->ShowTool();
}

void TTsxFormBase::DeactivateTool() {
  if (TsxMainForm != nullptr) TsxMainForm->HideTool();
}

void TTsxFormBase::ShowAboutBox() {
  if (TsxAboutForm == nullptr) TsxAboutForm = new TTsxAboutForm(nullptr);
  // The class library's show: also brings an about box that is already up to the front.
  TsxAboutForm->ShowTool();
  if (TsxMainForm != nullptr) TsxMainForm->AboutShown();
}
