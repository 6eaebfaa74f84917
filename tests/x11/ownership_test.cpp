// The plug-in's tool window and about box in the desktop host under a real X server and
// window manager. Keeping an owned window above its owner and hiding it with its owner is
// the window manager's work, done from the X properties the window carries; an offscreen
// test cannot see it. So this clicks with the X server's own pointer (xdotool) and reads
// what the window manager made of it (xprop, xwininfo). Run by run_under_wm.sh.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "host_support.hpp"
#include "hostwindow.hpp"
#include "sceneview.hpp"
#include "xtools.hpp"

namespace {

using host_test::VisibleWindow;
using host_test::WaitFor;
using namespace x11_test;

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run me through run_under_wm.sh";
    tsxhost::ResetScene();
    const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
    host_ = std::make_unique<hostapp::HostWindow>(hostapp::HostWindow::Options{
        {QStringLiteral(MELDRA_BIN_DIR)},
        {examples + "/pedestal.obj", examples + "/column.obj"},
        settings_.filePath(QStringLiteral("host.ini"))});  // no recent files of the user's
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

  QTemporaryDir settings_;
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
    EXPECT_TRUE(WaitFor([&] { return WmState(Id(w)) == "Iconic"; }))
        << w->windowTitle().toStdString();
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

// The toolbar follows the tool window: hidden with the minimised host, the tool stays
// chosen; closed through the window manager's close box, the Select tool is chosen.
TEST_F(OwnershipTest, ToolbarFollowsTheToolWindowUnderTheWindowManager) {
  QAction* toolAction = host_->pluginButton(QStringLiteral("MDR0030"))->defaultAction();
  ASSERT_TRUE(toolAction->isChecked());
  const XId host = Id(host_.get());
  RunTool("xdotool", {"windowminimize", "--sync", QString::number(host)});
  ASSERT_TRUE(WaitFor([&] { return WmState(Id(tool_)) == "Iconic"; }));
  RunTool("wmctrl", {"-i", "-a", Hex(host)});
  ASSERT_TRUE(WaitFor([&] { return WmState(Id(tool_)) == "Normal" && Viewable(Id(tool_)); }));
  QTest::qWait(100);
  EXPECT_TRUE(toolAction->isChecked());
  EXPECT_FALSE(host_->selectToolAction()->isChecked());

  RunTool("wmctrl", {"-i", "-c", Hex(Id(tool_))});  // the close box, as the window manager sends it
  EXPECT_TRUE(WaitFor([&] { return host_->selectToolAction()->isChecked(); }));
  EXPECT_FALSE(toolAction->isChecked());
  EXPECT_FALSE(tool_->isVisible());
  EXPECT_TRUE(about_->isVisible());  // the about box is no tool window
}

}  // namespace
