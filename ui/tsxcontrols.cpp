#include "tsxcontrols.hpp"

#include <QPainter>

#include <algorithm>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& colour) {
  if (colour == brush_) return;
  brush_ = colour;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  // A circle as large as the smaller side, centred, one-pixel black pen, no smoothing.
  const int side = std::min(width(), height()) - 1;
  const int x = (width() - 1 - side) / 2;
  const int y = (height() - 1 - side) / 2;
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(brush_);
  painter.drawEllipse(QRect(x, y, side, side));
}

TBevel::TBevel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setLineWidth(1);
}

void TBevel::paintEvent(QPaintEvent* event) {
  if (frameShape() != QFrame::HLine) {
    QFrame::paintEvent(event);
    return;
  }
  // The etched line sits on the top edge, not in the middle as QFrame draws it.
  const bool sunken = frameShadow() != QFrame::Raised;
  const QColor dark = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  QPainter painter(this);
  painter.setPen(sunken ? dark : light);
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(sunken ? light : dark);
  painter.drawLine(0, 1, width() - 1, 1);
}
