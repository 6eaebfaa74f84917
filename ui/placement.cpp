#include "placement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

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

// Watches a shown window until the window manager has framed it, then moves it, frame
// included, to where `place` says for the real frame's size, and goes. It leaves alone a
// window moved by anyone else since it was placed at `asked`: the window manager may only
// have put its frame there, or its inside. Qt learns of the
// frame from a property the window manager sets after mapping the window, with no event
// to the widget: so it looks a few times a second, for a few seconds at most (no window
// manager, no frame: nothing to make good).
class FramedPlacement : public QObject {
 public:
  FramedPlacement(QWidget* window, QPoint asked, std::function<QPoint(QSize)> place)
      : QObject(window), window_(window), asked_(asked), place_(std::move(place)) {
    window->installEventFilter(this);
    timer_.setInterval(25);
    connect(&timer_, &QTimer::timeout, this, &FramedPlacement::look);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show && !timer_.isActive()) {
      tries_ = 0;
      timer_.start();
    }
    return false;
  }

 private:
  void look() {
    const QWindow* handle = window_->windowHandle();
    if (!window_->isVisible() || handle == nullptr || ++tries_ > kTries) {
      timer_.stop();
      return;
    }
    const QMargins margins = handle->frameMargins();
    if (margins.isNull()) return;
    timer_.stop();
    window_->removeEventFilter(this);
    const QRect frame = window_->frameGeometry();
    const bool asPlaced = frame.topLeft() == asked_ ||
                          frame.topLeft() == asked_ - QPoint(margins.left(), margins.top());
    const QPoint at = place_(frame.size());
    if (asPlaced && frame.topLeft() != at) window_->move(at);
    deleteLater();
  }

  static constexpr int kTries = 120;
  QWidget* window_;
  QPoint asked_;
  std::function<QPoint(QSize)> place_;
  QTimer timer_;
  int tries_ = 0;
};

}  // namespace

QPoint PlaceWithin(const QRect& area, QPoint wanted, QSize size) {
  return {PlaceAlong(area.x(), area.width(), wanted.x(), size.width()),
          PlaceAlong(area.y(), area.height(), wanted.y(), size.height())};
}

QPoint PlaceDesigned(const QRect& screen, const QRect& available, qreal ratio,
                     QPoint designedScreenPixels, QSize size) {
  if (!(ratio > 0)) ratio = 1;
  // Relative to the screen's own corner; rounded down, so a place that fits still fits.
  const QPoint wanted =
      screen.topLeft() + QPoint(static_cast<int>(std::floor(designedScreenPixels.x() / ratio)),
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
  const QRect geometry = screen->geometry(), available = screen->availableGeometry();
  const qreal ratio = screen->devicePixelRatio();
  auto place = [=](QSize outer) {
    return PlaceDesigned(geometry, available, ratio, designedScreenPixels, outer);
  };
  const QPoint asked = place(window->size().grownBy(ExpectedFrame(window)));
  window->move(asked);
  new FramedPlacement(window, asked, place);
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
  auto place = [area](QSize outer) {
    return PlaceWithin(area,
                       area.topLeft() + QPoint((area.width() - outer.width()) / 2,
                                               (area.height() - outer.height()) / 2),
                       outer);
  };
  const QPoint asked = place(size.grownBy(frame));
  window->move(asked);
  new FramedPlacement(window, asked, place);
}

}  // namespace meldra_ui
