// Where the host, the tool window and the about box open under a real window manager, at
// the scale factor the test is run with (QT_SCALE_FACTOR): the frames the window manager
// puts around them included, every window lies wholly on the screen, and the plug-in's
// windows open at their designed places (765,95 and 714,334 screen pixels) where these
// fit. Run by run_under_wm.sh on a screen of 1600 x 1000.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "host_support.hpp"
#include "hostwindow.hpp"
#include "xtools.hpp"

namespace {

using host_test::VisibleWindow;
using host_test::WaitFor;
using namespace x11_test;

QString Text(const QRect& r) {
  return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

TEST(X11Placement, EveryWindowOpensWhollyOnTheScreen) {
  host_test::EnsureApplication();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
      << "run me through run_under_wm.sh";
  tsxhost::ResetScene();
  QTemporaryDir settings;
  const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
  hostapp::HostWindow host({{QStringLiteral(MELDRA_BIN_DIR)},
                            {examples + "/pedestal.obj", examples + "/column.obj"},
                            settings.filePath(QStringLiteral("host.ini"))});
  host.show();  // where and how large the host itself chose
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  ASSERT_TRUE(WaitFor([&] { return WmState(Id(&host)) == "Normal"; }));
  QTest::qWait(200);  // the frame
  const qreal ratio = host.devicePixelRatioF();
  const QRect screen = RootRect();
  std::printf("scale %.2f, screen %s\n", ratio, qPrintable(Text(screen)));

  // The host made its place good once the window manager had framed it.
  EXPECT_TRUE(WaitFor([&] { return screen.contains(FrameRect(Id(&host))); }));
  const QRect hostFrame = FrameRect(Id(&host));
  std::printf("host %s\n", qPrintable(Text(hostFrame)));
  EXPECT_TRUE(screen.contains(hostFrame)) << qPrintable(Text(hostFrame));
  // Not shrunk more than it had to be: at least half the screen either way.
  EXPECT_GT(hostFrame.width(), screen.width() / 2);
  EXPECT_GT(hostFrame.height(), screen.height() / 2);

  QToolButton* button = host.pluginButton(QStringLiteral("MDR0030"));
  ASSERT_NE(button, nullptr);
  RealClick(button, button->rect().center());
  QWidget* tool = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (tool = VisibleWindow("TTsxMainForm")) != nullptr; }));
  RealClick(button, button->rect().center(), 3);
  QWidget* about = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (about = VisibleWindow("TTsxAboutForm")) != nullptr; }));
  struct Expected {
    QWidget* window;
    QPoint designed;
  };
  for (const Expected& e : {Expected{tool, {765, 95}}, Expected{about, {714, 334}}}) {
    SCOPED_TRACE(qPrintable(e.window->objectName()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e.window));
    ASSERT_TRUE(WaitFor([&] { return WmState(Id(e.window)) == "Normal"; }));
    // Both fit at their designed places on this screen at scale 1 and 2: they open there,
    // exactly at scale 1; at 2 within a pixel, since Qt positions and measures frames in
    // scaled pixels (a frame one screen pixel wide counts as one scaled pixel).
    auto there = [&](const QRect& frame) {
      const QPoint off = e.designed - frame.topLeft();
      return std::abs(off.x()) < ratio && std::abs(off.y()) < ratio;
    };
    EXPECT_TRUE(WaitFor([&] { return there(FrameRect(Id(e.window))); }));
    const QRect frame = FrameRect(Id(e.window));
    std::printf("%s %s (Qt: frame %s, inside %s, margins %d %d)\n",
                qPrintable(e.window->objectName()), qPrintable(Text(frame)),
                qPrintable(Text(e.window->frameGeometry())), qPrintable(Text(e.window->geometry())),
                e.window->windowHandle()->frameMargins().left(),
                e.window->windowHandle()->frameMargins().top());
    EXPECT_TRUE(screen.contains(frame)) << qPrintable(Text(frame));
  }
}

}  // namespace
