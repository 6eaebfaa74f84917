/*
 * Asks the X server and the window manager about windows by running xprop, xwininfo and xdotool
 * and parsing their text answers. Every tool goes through RunTool, which records a failed run as a
 * test failure but still returns whatever output there was. FrameRect joins xwininfo's inside
 * geometry with xprop's frame extents.
 */
#include "xtools.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include "host_support.hpp"

namespace x11_test {

using host_test::WaitFor;

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // Polls through WaitFor for at most 15000 ms; if the tool is still running then, the expectation
  // below fails.
  const bool ended = WaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
  EXPECT_TRUE(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
      << qPrintable(program) << " " << qPrintable(args.join(' ')) << ": "
      << qPrintable(QString::fromLocal8Bit(p.readAllStandardError()));
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString Hex(XId id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

std::vector<XId> Ids(const QString& xpropOutput) {
  std::vector<XId> ids;
  // Only text after the '#' is searched, so hex numbers before it are skipped; an answer with no
  // '#' gives an empty list.
  const int hash = xpropOutput.indexOf('#');
  if (hash < 0) return ids;
  static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
  for (const auto& m : hex.globalMatch(xpropOutput.mid(hash)))
    ids.push_back(m.captured().toULong(nullptr, 16));
  return ids;
}

XId TransientFor(XId window) {
  const std::vector<XId> ids = Ids(RunTool("xprop", {"-id", Hex(window), "WM_TRANSIENT_FOR"}));
  return ids.empty() ? 0 : ids.front();
}

XId ActiveWindow() {
  const std::vector<XId> ids = Ids(RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}));
  return ids.empty() ? 0 : ids.front();
}

int StackPosition(XId window) {
  const std::vector<XId> ids = Ids(RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == window) return static_cast<int>(i);
  return -1;
}

QString WmState(XId window) {
  static const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
  const auto m = state.match(RunTool("xprop", {"-id", Hex(window), "WM_STATE"}));
  return m.hasMatch() ? m.captured(1) : QStringLiteral("Withdrawn");
}

bool Viewable(XId window) {
  return RunTool("xwininfo", {"-id", Hex(window)}).contains(QLatin1String("Map State: IsViewable"));
}

void RealClick(QWidget* widget, QPoint at, int button) {
  // mapToGlobal gives device-independent pixels and xdotool wants screen pixels: at ratio 2,
  // (100,40) becomes (200,80).
  const QPoint p = widget->mapToGlobal(at) * widget->devicePixelRatioF();  // Qt's are scaled
  RunTool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                      QString::number(button)});
  QTest::qWait(50);
}

namespace {
int Field(const QString& text, const QString& label) {
  // A missing label fails the test, and the function returns 0, since an empty capture converts to
  // 0.
  const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
  const auto m = re.match(text);
  EXPECT_TRUE(m.hasMatch()) << qPrintable(label) << " in " << qPrintable(text);
  return m.captured(1).toInt();
}
}  // namespace

QRect FrameRect(XId window) {
  const QString info = RunTool("xwininfo", {"-id", Hex(window)});
  const QRect inside(Field(info, "Absolute upper-left X"), Field(info, "Absolute upper-left Y"),
                     Field(info, "Width"), Field(info, "Height"));
  // left, right, top, bottom
  static const QRegularExpression numbers(
      QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
  // The extents come as left, right, top, bottom, so captures 1 and 3 grow the left and top edges.
  // For example, inside 400x300+100+50 with extents 2,2,30,2 gives 404x332+98+20.
  const auto m = numbers.match(RunTool("xprop", {"-id", Hex(window), "_NET_FRAME_EXTENTS"}));
  if (!m.hasMatch()) return inside;
  return inside.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
                         m.captured(4).toInt());
}

QRect RootRect() {
  const QString info = RunTool("xwininfo", {"-root"});
  return {0, 0, Field(info, "Width"), Field(info, "Height")};
}

XId Id(QWidget* w) { return static_cast<XId>(w->window()->winId()); }

}  // namespace x11_test
