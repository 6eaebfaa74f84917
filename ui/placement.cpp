#include "placement.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace meldra_ui {
namespace {

// One axis of PlaceWithin: the far edge first, then the near one, so that a window
// larger than the area keeps its near edge (title bar, first controls) on the screen.
int PlaceAlong(int areaStart, int areaLength, int wanted, int length) {
  int pos = std::min(wanted, areaStart + areaLength - length);
  return std::max(pos, areaStart);
}

// A usual title bar and border, for a window whose frame cannot be known yet.
constexpr QMargins kFrameAllowance(4, 32, 4, 4);

QMargins FrameOf(const QWindow* w) {
  return w != nullptr && w->isVisible() ? w->frameMargins() : QMargins();
}

QScreen* ScreenOf(const QWidget* window) {
  QScreen* s = window->screen();
  return s != nullptr ? s : QGuiApplication::primaryScreen();
}

}  // namespace

QPoint PlaceWithin(const QRect& area, QPoint wanted, QSize size) {
  return {PlaceAlong(area.x(), area.width(), wanted.x(), size.width()),
          PlaceAlong(area.y(), area.height(), wanted.y(), size.height())};
}

QPoint PlaceDesigned(const QRect& screen, const QRect& available, qreal ratio, QPoint designedScreenPixels,
                     QSize size) {
  if (!(ratio > 0)) ratio = 1;
  // Relative to the screen's own corner; rounded down, so a place that fits still fits.
  const QPoint wanted = screen.topLeft() + QPoint(static_cast<int>(std::floor(designedScreenPixels.x() / ratio)),
                                                  static_cast<int>(std::floor(designedScreenPixels.y() / ratio)));
  return PlaceWithin(available, wanted, size);
}

QMargins ExpectedFrame(const QWidget* window) {
  const QWindow* own = window->windowHandle();
  QMargins frame = FrameOf(own);
  if (!frame.isNull()) return frame;
  // Decorated by the same window manager as the window it belongs to.
  if (own != nullptr && !(frame = FrameOf(own->transientParent())).isNull()) return frame;
  if (const QWidget* parent = window->parentWidget())
    if (!(frame = FrameOf(parent->window()->windowHandle())).isNull()) return frame;
  return kFrameAllowance;
}

void MoveToDesignedPlace(QWidget* window, QPoint designedScreenPixels) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) {
    window->move(designedScreenPixels);
    return;
  }
  const QMargins frame = ExpectedFrame(window);
  const QSize outer = window->size().grownBy(frame);
  window->move(PlaceDesigned(screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio(),
                             designedScreenPixels, outer));
}

void FitAndCentre(QWidget* window, QSize wanted) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) {
    window->resize(wanted);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QMargins frame = ExpectedFrame(window);
  const QSize room = area.size().shrunkBy(frame);
  const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSize());
  window->resize(size);
  const QSize outer = size.grownBy(frame);
  const QPoint centred = area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
  window->move(PlaceWithin(area, centred, outer));
}

}  // namespace meldra_ui
