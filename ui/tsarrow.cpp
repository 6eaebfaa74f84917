#include "tsarrow.hpp"

#include <QMouseEvent>
#include <QPainter>

#include "tsxresources.hpp"

namespace {
int MouseX(const QMouseEvent* event) { return event->position().toPoint().x(); }
int MouseY(const QMouseEvent* event) { return event->position().toPoint().y(); }

// The position's arithmetic wraps around like the 32-bit registers it was written for,
// where int32 overflow would be undefined.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace

TTSArrow::TTSArrow(QWidget* parent) : QWidget(parent) {
  InitPluginResources();
  setFixedSize(16, 16);
  // Moves without a button held reach the mouse hook too, for OnMouseMove.
  setMouseTracking(true);
  FPosition = 0;
  FMin = 0;
  FMax = 100;
  FIncrement = 1;
  FDragging = false;
  FUpBitmap = QPixmap(QString::fromLatin1(kResTsarMup));
  FDownBitmap = QPixmap(QString::fromLatin1(kResTsarMdn));
  FShownBitmap = FUpBitmap;
}

TTSArrow::~TTSArrow() = default;

// Each setter compares first, then stores and clamps; none re-clamps FPosition after a
// change of the limits.
void TTSArrow::SetPosition(int32_t Value) {
  if (Value == FPosition) return;
  FPosition = Value;
  if (FPosition > FMax) FPosition = FMax;
  if (FPosition < FMin) FPosition = FMin;
  UpdateNow();
  Change();
}

void TTSArrow::IncPosition(int32_t Delta) {
  if (Delta == 0) return;
  FPosition = WrapAdd(FPosition, Delta);
  if (FPosition > FMax) FPosition = FMax;
  UpdateNow();
  Change();
}

void TTSArrow::DecPosition(int32_t Delta) {
  if (Delta == 0) return;
  FPosition = WrapSub(FPosition, Delta);
  if (FPosition < FMin) FPosition = FMin;
  UpdateNow();
  Change();
}

void TTSArrow::SetMin(int32_t Value) {
  if (Value == FMin) return;
  FMin = Value;
  if (FMin > FMax) FMin = FMax;
  UpdateNow();
}

void TTSArrow::SetMax(int32_t Value) {
  if (Value == FMax) return;
  FMax = Value;
  if (FMax < FMin) FMax = FMin;
  UpdateNow();
}

void TTSArrow::SetIncrement(int32_t Value) {
  if (Value == FIncrement) return;
  FIncrement = Value;
  UpdateNow();
}

void TTSArrow::Change() {
  if (FOnChange) FOnChange(this);
}

void TTSArrow::UpdateNow() { repaint(); }

void TTSArrow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, FShownBitmap);
}

void TTSArrow::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Taking every press keeps the implicit grab here, so moves and the release arrive
  // even when the pointer has left the 16x16 area.
  event->accept();
  if (OnMouseDown)
    OnMouseDown(this, event->button(), event->modifiers(), MouseX(event), MouseY(event));
  if (event->button() != Qt::LeftButton) return;
  FDragging = true;
  FLastX = MouseX(event);
  FShownBitmap = FDownBitmap;
  update();
}

void TTSArrow::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  event->accept();
  const int x = MouseX(event);
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), x, MouseY(event));
  if (!FDragging) return;
  if (x > FLastX) IncPosition(WrapSub(x, FLastX));
  if (x < FLastX) DecPosition(WrapSub(FLastX, x));
  FLastX = x;
}

void TTSArrow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  event->accept();
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), MouseX(event), MouseY(event));
  FDragging = false;
  FShownBitmap = FUpBitmap;
  update();
}
