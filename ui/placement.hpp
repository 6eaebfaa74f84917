// Where a window opens: at its designed place when it fits the screen there, else moved
// the least distance that puts it wholly on the screen. Shared by the plug-in's windows
// and the desktop host, so that every window of the suite can be reached at any screen
// size and scale factor.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace meldra_ui {

// The top-left corner for a window of outer size `size` (frame included) that wants its
// corner at `wanted`: `wanted` itself when the window lies wholly inside `area` there;
// else, along each axis on its own, the nearest position that keeps it inside (the
// least move, since the axes are independent). A window larger than `area` along an axis
// goes to area's left or top edge, so its title bar and first controls stay reachable.
// Any one unit for all arguments.
QPoint PlaceWithin(const QRect& area, QPoint wanted, QSize size);

// The same for a designed place given in screen pixels from the corner of `screen`, on a
// screen whose available area is `available` (both device-independent) and whose
// windows are scaled by `ratio` (its device pixel ratio): the position in
// device-independent pixels, as QWidget::move takes it, for a window of outer size
// `size` (device-independent). Where the scale makes the screen pixel unreachable, the
// nearest reachable one above and to the left is used.
QPoint PlaceDesigned(const QRect& screen, const QRect& available, qreal ratio,
                     QPoint designedScreenPixels, QSize size);

// The frame a window manager will add to `window`: its own once it is shown, else the
// frame of the window it belongs to (a transient parent, a parent), else an allowance
// for a usual title bar and border.
QMargins ExpectedFrame(const QWidget* window);

// Moves the top-level window so that, frame included, it opens at the designed place
// (screen pixels) or as near as keeps it wholly on its screen. Call before it is shown:
// once the window manager has framed it, the place is made good with the real frame
// (a window manager may place the window's inside, not its frame, where it was asked).
void MoveToDesignedPlace(QWidget* window, QPoint designedScreenPixels);

// Shrinks the top-level window to at most `wanted` (device-independent) so that, frame
// included, it fits its screen's available area, and centres it there; made good once
// framed, as above.
void FitAndCentre(QWidget* window, QSize wanted);

}  // namespace meldra_ui
