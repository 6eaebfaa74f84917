// The plug-in's tool window and about box in the desktop host under a real X server and
// window manager. Keeping an owned window above its owner and hiding it with its owner is
// the window manager's work, done from the X properties the window carries; an offscreen
// test cannot see it. So this clicks with the X server's own pointer (xdotool) and reads
// what the window manager made of it (xprop, xwininfo). Run by run_under_wm.sh.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "host_support.hpp"
#include "hostwindow.hpp"
#include "sceneview.hpp"

namespace {

using host_test::VisibleWindow;
using host_test::WaitFor;

using XId = unsigned long;

// Runs an X tool; our own event loop keeps running meanwhile, since the window manager
// may wait for this client while the tool waits for the window manager.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  const bool ended = WaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
  EXPECT_TRUE(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
      << qPrintable(program) << " " << qPrintable(args.join(' ')) << ": "
      << qPrintable(QString::fromLocal8Bit(p.readAllStandardError()));
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString Hex(XId id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

// Every window id in an xprop answer, in order.
std::vector<XId> Ids(const QString& xpropOutput) {
  std::vector<XId> ids;
  const int hash = xpropOutput.indexOf('#');
  if (hash < 0) return ids;
  static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
  for (const auto& m : hex.globalMatch(xpropOutput.mid(hash))) ids.push_back(m.captured().toULong(nullptr, 16));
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

// Position in the window manager's stacking order, bottom first; -1 when not managed.
int StackPosition(XId window) {
  const std::vector<XId> ids = Ids(RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == window) return static_cast<int>(i);
  return -1;
}

// The ICCCM state the window manager gave the window: "Normal", "Iconic", "Withdrawn".
QString WmState(XId window) {
  static const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
  const auto m = state.match(RunTool("xprop", {"-id", Hex(window), "WM_STATE"}));
  return m.hasMatch() ? m.captured(1) : QStringLiteral("Withdrawn");
}

bool Viewable(XId window) {
  return RunTool("xwininfo", {"-id", Hex(window)}).contains(QLatin1String("Map State: IsViewable"));
}

// A click of the X server's pointer at a point of a widget.
void RealClick(QWidget* widget, QPoint at, int button = 1) {
  const QPoint p = widget->mapToGlobal(at);
  RunTool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                  QString::number(button)});
  QTest::qWait(50);
}

XId Id(QWidget* w) { return static_cast<XId>(w->window()->winId()); }

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run me through run_under_wm.sh";
    tsxhost::ResetScene();
    const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
    host_ = std::make_unique<hostapp::HostWindow>(hostapp::HostWindow::Options{
        {QStringLiteral(MELDRA_BIN_DIR)}, {examples + "/pedestal.obj", examples + "/column.obj"}});
    host_->setGeometry(40, 40, 1200, 800);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    ASSERT_TRUE(WaitFor([&] { return WmState(Id(host_.get())) == "Normal"; }));
    QToolButton* button = host_->pluginButton(QStringLiteral("MDR0030"));
    ASSERT_NE(button, nullptr);

    RealClick(button, button->rect().center());  // the tool window
    ASSERT_TRUE(WaitFor([&] { return (tool_ = VisibleWindow("TTsxMainForm")) != nullptr; }));
    RealClick(button, button->rect().center(), 3);  // the about box
    ASSERT_TRUE(WaitFor([&] { return (about_ = VisibleWindow("TTsxAboutForm")) != nullptr; }));
    for (QWidget* w : {tool_, about_}) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      ASSERT_TRUE(WaitFor([&] { return WmState(Id(w)) == "Normal"; }));
    }
  }

  void TearDown() override { host_.reset(); }

  // Both plug-in windows above the host in the window manager's stacking order.
  void ExpectAboveTheHost(const char* when) {
    QTest::qWait(150);  // let the window manager finish restacking
    const int host = StackPosition(Id(host_.get()));
    ASSERT_GE(host, 0) << when;
    EXPECT_GT(StackPosition(Id(tool_)), host) << "tool window, " << when;
    EXPECT_GT(StackPosition(Id(about_)), host) << "about box, " << when;
  }

  // A click into the host that the window manager answers by activating the host.
  void ClickHost(QWidget* where, QPoint at) {
    RealClick(where, at);
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == Id(host_.get()); }))
        << "the click did not reach the host";
  }

  host_test::BoxRecorder boxes_;
  std::unique_ptr<hostapp::HostWindow> host_;
  QWidget* tool_ = nullptr;
  QWidget* about_ = nullptr;
};

TEST_F(OwnershipTest, ToolWindowAndAboutBoxAreTransientForTheHostWindow) {
  const XId host = Id(host_.get());
  // The host's top-level window, not the view's child window that plug-ins are given.
  ASSERT_NE(static_cast<XId>(host_->view()->winId()), host);
  EXPECT_EQ(TransientFor(Id(tool_)), host);
  EXPECT_EQ(TransientFor(Id(about_)), host);
  // Each is still a top-level window of its own, with its own frame.
  EXPECT_TRUE(tool_->isWindow());
  EXPECT_TRUE(about_->isWindow());
  EXPECT_GE(StackPosition(Id(tool_)), 0);
  EXPECT_GE(StackPosition(Id(about_)), 0);
}

TEST_F(OwnershipTest, StayAboveTheHostWhenTheHostIsClicked) {
  ExpectAboveTheHost("after showing");
  ClickHost(host_->view(), {60, host_->view()->height() - 60});
  ExpectAboveTheHost("after a click in the view");
  QListWidget* list = host_->objectList();
  ClickHost(list->viewport(), list->visualItemRect(list->item(1)).center());
  ExpectAboveTheHost("after a click in the object list");
  ASSERT_EQ(tsxGetCurrentSelection(), tsxhost::SceneObjects().at(1));

  // So the next pick is one click on the tool window's button, where it is on screen.
  auto* get1st = tool_->findChild<QAbstractButton*>(QStringLiteral("Button2"));
  ASSERT_NE(get1st, nullptr);
  about_->hide();  // keep it from covering the button
  int clicks = 0;
  QObject::connect(get1st, &QAbstractButton::clicked, [&] { ++clicks; });
  RealClick(get1st, get1st->rect().center());
  EXPECT_TRUE(WaitFor([&] { return clicks == 1; })) << "the click went to the host";
  EXPECT_TRUE(boxes_.texts.isEmpty()) << qPrintable(boxes_.texts.join('\n'));
}

TEST_F(OwnershipTest, HiddenWhileTheHostIsMinimisedAndBackWhenItIsRestored) {
  const XId host = Id(host_.get());
  RunTool("xdotool", {"windowminimize", "--sync", QString::number(host)});
  ASSERT_TRUE(WaitFor([&] { return WmState(host) == "Iconic"; }));
  for (QWidget* w : {tool_, about_}) {
    EXPECT_TRUE(WaitFor([&] { return WmState(Id(w)) == "Iconic"; })) << w->windowTitle().toStdString();
    EXPECT_FALSE(Viewable(Id(w))) << w->windowTitle().toStdString();
  }

  RunTool("wmctrl", {"-i", "-a", Hex(host)});
  ASSERT_TRUE(WaitFor([&] { return WmState(host) == "Normal"; }));
  for (QWidget* w : {tool_, about_}) {
    EXPECT_TRUE(WaitFor([&] { return WmState(Id(w)) == "Normal" && Viewable(Id(w)); }))
        << w->windowTitle().toStdString();
  }
  ExpectAboveTheHost("after the restore");
}

}  // namespace
