// What the X server and the window manager say about windows, through the X tools
// (xprop, xwininfo, xdotool), for the tests run by run_under_wm.sh.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace x11_test {

using XId = unsigned long;

// Runs an X tool; our own event loop keeps running meanwhile, since the window manager
// may wait for this client while the tool waits for the window manager.
QString RunTool(const QString& program, const QStringList& args);
QString Hex(XId id);
// Every window id in an xprop answer, in order.
std::vector<XId> Ids(const QString& xpropOutput);
XId TransientFor(XId window);
XId ActiveWindow();
// Position in the window manager's stacking order, bottom first; -1 when not managed.
int StackPosition(XId window);
// The ICCCM state the window manager gave the window: "Normal", "Iconic", "Withdrawn".
QString WmState(XId window);
bool Viewable(XId window);
// The window with the frame the window manager put around it, in screen pixels.
QRect FrameRect(XId window);
// The root window's size, in screen pixels.
QRect RootRect();
// A click of the X server's pointer at a point of a widget.
void RealClick(QWidget* widget, QPoint at, int button = 1);
XId Id(QWidget* w);

}  // namespace x11_test
