// The fixture of the host window tests: a fresh scene, the host window with the real
// plug-in, its widgets found by name, and recorders that answer its message boxes and
// file dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "grids.hpp"
#include "host_support.hpp"
#include "hostwindow.hpp"

namespace host_test {

using hostapp::HostWindow;

inline QString Demo(const char* name) {
  return QStringLiteral(MELDRA_EXAMPLES_DIR "/") + QLatin1String(name);
}

class HostWindowTest : public ::testing::Test {
 public:  // the tables of cases reach in through lambdas
  void SetUp() override {
    host_test::EnsureApplication();
    tsxhost::ResetScene();
  }
  void TearDown() override {
    host_.reset();
    // The plug-in's windows were hidden and went with its library.
    EXPECT_EQ(VisibleWindow("TTsxMainForm"), nullptr);
    EXPECT_EQ(VisibleWindow("TTsxAboutForm"), nullptr);
  }

  // A new host window; the one before goes first (one host at a time owns the scene's
  // listener). The scene and the settings stay.
  HostWindow& Start(const QStringList& files = {}, const QStringList& dirs = {MELDRA_BIN_DIR}) {
    host_.reset();
    host_ = std::make_unique<HostWindow>(
        HostWindow::Options{dirs, files, settings_.filePath(QStringLiteral("host.ini"))});
    host_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    QApplication::processEvents();
    return *host_;
  }

  QListWidget& List() { return *host_->objectList(); }

  void ClickRow(int row) {
    QListWidgetItem* item = List().item(row);
    ASSERT_NE(item, nullptr);
    List().scrollToItem(item);
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().visualItemRect(item).center());
  }

  QToolButton* ToolButton() {
    QToolButton* b = host_->pluginButton(QStringLiteral("MDR0030"));
    EXPECT_NE(b, nullptr);
    return b;
  }

  QWidget* ToolWindow() { return VisibleWindow(QStringLiteral("TTsxMainForm")); }

  static void Press(QWidget* window, const char* name) {
    auto* b = window->findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  QAction* Action(const char* name) { return host_->findChild<QAction*>(QLatin1String(name)); }

  // Selects the first and the second object in the list and picks them in the tool window.
  void PickBoth(QWidget* tool) {
    ClickRow(0);
    Press(tool, "Button2");
    ClickRow(1);
    Press(tool, "Button4");
  }

  // The host over two grids of g x g quads, the second turned over and moved so that one
  // column of faces lies face to face with the first's: a join big enough to pump events
  // many times. Both are picked in the tool window and the second is selected.
  std::pair<tsxSOBJ, tsxSOBJ> StartWithTwoGridsPicked(int g) {
    HostWindow& host = Start();
    const tsxSOBJ first =
        tsxhost::CreatePolyhedron(meldra_bench::Grid(g, static_cast<float>(-g), false));
    const tsxSOBJ second = tsxhost::CreatePolyhedron(meldra_bench::Grid(g, 0.0f, true));
    tsxhost::Placement overlap;
    overlap.translation = {-1.0f, 0.0f, 0.0f};
    tsxhost::SetPlacement(second, overlap);
    host.refreshScene();
    EXPECT_EQ(List().count(), 2);
    QWidget* tool = OpenTool();
    EXPECT_NE(tool, nullptr);
    if (tool) PickBoth(tool);
    EXPECT_EQ(tsxGetCurrentSelection(), second);
    return {first, second};
  }

  // Brings up the tool window with the button.
  QWidget* OpenTool() {
    QTest::mouseClick(ToolButton(), Qt::LeftButton);
    return ToolWindow();
  }

  // Joins the first two objects of the list through the tool window; the new object is
  // the scene's last.
  void JoinFirstTwo() {
    const int before = List().count();
    QWidget* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    PickBoth(tool);
    Press(tool, "Button6");
    ASSERT_TRUE(WaitFor([&] { return List().count() == before + 1; }));
    QApplication::processEvents();
  }

  QTemporaryDir settings_;  // File > Open Recent of this test alone
  BoxRecorder boxes_;
  FileDialogRecorder files_;
  AssembleDialogAnswerer assembleDialogs_;
  std::unique_ptr<HostWindow> host_;
};

}  // namespace host_test
