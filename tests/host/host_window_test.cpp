// The host window with the real plug-in: imports, selection from the list and the view,
// the tool window's join, right click, tool switching, export, place and delete.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QListWidget>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <cstring>
#include <functional>
#include <memory>

#include "dispatch.hpp"
#include "fixtures.hpp"
#include "grids.hpp"
#include "host_fixture.hpp"
#include "kits.hpp"
#include "hostwindow.hpp"
#include "io/formats.hpp"
#include "io/obj.hpp"
#include "placedialog.hpp"
#include "sceneview.hpp"
#include "mesh_compare.hpp"

using host_test::OnFileDialog;
using host_test::VisibleWindow;
using host_test::WaitFor;
using hostapp::HostWindow;
using hostapp::PluginDispatch;

namespace {

using host_test::Demo;
using host_test::HostWindowTest;
using meldra_test::ExpectSameMesh;

TEST_F(HostWindowTest, LoadsThePluginAndPublishesTheMainView) {
  HostWindow& host = Start();
  EXPECT_TRUE(host.pluginErrors().isEmpty()) << host.pluginErrors().join('\n').toStdString();
  ASSERT_EQ(host.plugins().size(), 1u);
  QToolButton* button = ToolButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), QStringLiteral("MELDRAKIT by VANTOREL"));
  // The toolbar image comes from the plug-in's own resources, not the fallback.
  const QPixmap& bitmap = host.plugins()[0]->bitmap();
  ASSERT_FALSE(bitmap.isNull());
  EXPECT_EQ(bitmap.size(), QSize(34, 34));
  EXPECT_EQ(host.plugins()[0]->descriptor().bitmapId, 101);
  EXPECT_NE(tsxGetMainViewHwnd(), 0u);
  EXPECT_EQ(tsxGetMainViewHwnd(), static_cast<tsxHWND>(host.view()->winId()));
  EXPECT_TRUE(host.selectToolAction()->isChecked());
  EXPECT_TRUE(boxes_.texts.isEmpty());
}

TEST_F(HostWindowTest, JoinsTheDemoPairThroughTheToolWindow) {
  HostWindow& host = Start({Demo("pedestal.obj"), Demo("column.obj")});
  ASSERT_EQ(List().count(), 2);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("pedestal"));
  const std::vector<tsxSOBJ> sources = tsxhost::SceneObjects();
  ASSERT_EQ(sources.size(), 2u);
  const tsxhost::MeshData first = tsxhost::ReadMesh(sources[0]);
  const tsxhost::MeshData second = tsxhost::ReadMesh(sources[1]);
  ASSERT_EQ(first.vertices.size(), 20u);
  ASSERT_EQ(second.vertices.size(), 16u);

  ClickRow(0);
  EXPECT_EQ(tsxGetCurrentSelection(), sources[0]);
  QTest::mouseClick(ToolButton(), Qt::LeftButton);
  QWidget* tool = ToolWindow();
  ASSERT_NE(tool, nullptr);
  Press(tool, "Button2");
  ClickRow(1);
  EXPECT_EQ(tsxGetCurrentSelection(), sources[1]);
  Press(tool, "Button4");
  Press(tool, "Button6");

  ASSERT_TRUE(WaitFor([&] { return List().count() == 3; }));
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
  const std::vector<tsxSOBJ> after = tsxhost::SceneObjects();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], sources[0]);
  EXPECT_EQ(after[1], sources[1]);
  const tsxSOBJ joined = after[2];
  const tsxhost::MeshData mesh = tsxhost::ReadMesh(joined);
  EXPECT_EQ(mesh.vertices.size(), 20u + 16u - 4u);  // the junction's 4 vertices welded
  EXPECT_EQ(mesh.faces.size(), 18u + 14u - 2u);     // the two junction faces left out
  EXPECT_EQ(mesh.uvs.size(), first.uvs.size() + second.uvs.size());
  ExpectSameMesh(tsxhost::ReadMesh(sources[0]), first);
  ExpectSameMesh(tsxhost::ReadMesh(sources[1]), second);
  // The new object bears its first source's name; the list tells the two apart.
  EXPECT_EQ(tsxhost::ObjectName(joined), "pedestal");
  EXPECT_EQ(List().item(2)->text(), QStringLiteral("pedestal (2)"));
  EXPECT_EQ(host.view()->faceCount(), 18u + 14u + 30u);

  // Exported, it reads back as the same polygons with the same colours.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("joined.obj"));
  QString error;
  ASSERT_TRUE(HostWindow::exportObject(joined, path, &error)) << error.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("joined.mtl"))));
  const tsxhost::ImportResult back = tsxhost::ReadObjFile(QFile::encodeName(path).toStdString());
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.mesh.vertices.size(), mesh.vertices.size());
  ASSERT_EQ(back.mesh.faces.size(), mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    EXPECT_EQ(back.mesh.faces[f].corners.size(), mesh.faces[f].corners.size()) << "face " << f;
    for (std::size_t c = 0;
         c < std::min(back.mesh.faces[f].corners.size(), mesh.faces[f].corners.size()); ++c)
      EXPECT_EQ(back.mesh.faces[f].corners[c].vindex, mesh.faces[f].corners[c].vindex)
          << "face " << f;
    const auto& kdBack = back.mesh.materials.at(back.mesh.faces[f].material).kd;
    const auto& kd = mesh.materials.at(mesh.faces[f].material).kd;
    EXPECT_TRUE(std::equal(kd, kd + 3, kdBack)) << "face " << f;
  }
}

TEST_F(HostWindowTest, RightClickShowsTheAboutBox) {
  Start();
  QTest::mouseClick(ToolButton(), Qt::RightButton);
  EXPECT_TRUE(
      WaitFor([] { return VisibleWindow(QStringLiteral("TTsxAboutForm")) != nullptr; }, 2000));
  EXPECT_EQ(ToolWindow(), nullptr);  // a right click is no activation
  EXPECT_TRUE(host_->selectToolAction()->isChecked());
}

TEST_F(HostWindowTest, SelectToolHidesTheToolWindowAndKeepsItsPicks) {
  Start({Demo("pedestal.obj"), Demo("column.obj")});
  QTest::mouseClick(ToolButton(), Qt::LeftButton);
  QWidget* tool = ToolWindow();
  ASSERT_NE(tool, nullptr);
  // The plug-in asked for the main view's window and got the host window as its owner.
  ASSERT_NE(tool->windowHandle(), nullptr);
  EXPECT_EQ(tool->windowHandle()->transientParent(), host_->windowHandle());
  PickBoth(tool);
  QObject* indicator = tool->findChild<QObject*>(QStringLiteral("Shape1"));
  ASSERT_NE(indicator, nullptr);
  const QColor lime(0, 255, 0);
  EXPECT_EQ(indicator->property("BrushColor").value<QColor>(), lime);

  auto* select = qobject_cast<QToolButton*>(
      host_->findChild<QToolBar*>()->widgetForAction(host_->selectToolAction()));
  ASSERT_NE(select, nullptr);
  QTest::mouseClick(select, Qt::LeftButton);
  EXPECT_TRUE(host_->selectToolAction()->isChecked());
  EXPECT_EQ(ToolWindow(), nullptr);

  QTest::mouseClick(ToolButton(), Qt::LeftButton);
  ASSERT_EQ(ToolWindow(), tool);
  EXPECT_EQ(indicator->property("BrushColor").value<QColor>(), lime);
  Press(tool, "Button6");  // no new picks: the old ones still hold
  EXPECT_TRUE(WaitFor([&] { return List().count() == 3; }));
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

TEST_F(HostWindowTest, QuitDeactivatesTheToolAndClosesItsWindows) {
  Start();
  QTest::mouseClick(ToolButton(), Qt::LeftButton);
  QTest::mouseClick(ToolButton(), Qt::RightButton);
  ASSERT_NE(ToolWindow(), nullptr);
  ASSERT_TRUE(
      WaitFor([] { return VisibleWindow(QStringLiteral("TTsxAboutForm")) != nullptr; }, 2000));
  Action("actionQuit")->trigger();
  EXPECT_FALSE(host_->isVisible());
  EXPECT_TRUE(host_->selectToolAction()->isChecked());
  EXPECT_EQ(ToolWindow(), nullptr);
  EXPECT_EQ(VisibleWindow(QStringLiteral("TTsxAboutForm")), nullptr);
}

TEST_F(HostWindowTest, BrokenPluginsAreSkippedWithAMessage) {
  QTemporaryDir dir;
  QFile broken(dir.filePath(QStringLiteral("broken.tsx")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("this is no library\n");
  broken.close();
  ASSERT_TRUE(QFile::copy(QStringLiteral(MELDRA_PARTIAL_PLUGIN),
                          dir.filePath(QStringLiteral("partial.tsx"))));

  HostWindow& host = Start({}, {dir.path(), MELDRA_BIN_DIR});
  // The good plug-in still loads after the bad ones.
  ASSERT_EQ(host.plugins().size(), 1u);
  EXPECT_EQ(host.plugins()[0]->moduleName(), QStringLiteral("MDR0030"));
  ASSERT_EQ(host.pluginErrors().size(), 2);
  EXPECT_TRUE(host.pluginErrors()[0].contains(QStringLiteral("broken.tsx")));
  EXPECT_TRUE(host.pluginErrors()[1].contains(QStringLiteral("partial.tsx")));
  EXPECT_TRUE(host.pluginErrors()[1].contains(QStringLiteral("tsxOnRightClick")));
  ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 1; }));
  EXPECT_TRUE(boxes_.texts[0].contains(QStringLiteral("broken.tsx")));
  EXPECT_TRUE(boxes_.texts[0].contains(QStringLiteral("tsxOnRightClick")));
}

TEST_F(HostWindowTest, ImportErrorsAreShownAndGoodFilesStillLoad) {
  QTemporaryDir dir;
  const QString bad = host_test::WriteFile(dir.filePath(QStringLiteral("bad.obj")),
                                           "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n");
  const QString expected = host_test::ImportError(bad);
  ASSERT_FALSE(expected.isEmpty());

  HostWindow& host = Start();
  const QStringList errors =
      host.importFiles({bad, Demo("column.obj"), dir.filePath(QStringLiteral("none.obj"))});
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(List().count(), 1);
  ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 1; }));
  EXPECT_TRUE(boxes_.texts[0].contains(expected)) << boxes_.texts[0].toStdString();
  EXPECT_TRUE(boxes_.texts[0].contains(QStringLiteral("none.obj")));
  // Shown as the text it is: file names and file contents are no markup.
  EXPECT_EQ(boxes_.formats, std::vector<Qt::TextFormat>{Qt::PlainText});
  // The file that did load is the selection.
  EXPECT_EQ(tsxGetCurrentSelection(), tsxhost::SceneObjects().at(0));
}

TEST_F(HostWindowTest, ImportAndExportDialogsOfferEveryFormatAndKeepTheFolder) {
  QTemporaryDir dir;
  const QString glb = dir.filePath(QStringLiteral("column.glb"));
  {
    std::string error;
    const tsxSOBJ column = tsxhost::ImportFile(Demo("column.obj").toStdString(), &error);
    ASSERT_NE(column, 0u) << error;
    ASSERT_TRUE(tsxhost::WriteFile({column}, QFile::encodeName(glb).toStdString()).ok);
    tsxhost::ResetScene();
  }
  HostWindow& host = Start();
  QStringList importFilters;
  OnFileDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("importDialog"));
    importFilters = d->nameFilters();
    d->selectFile(glb);
    static_cast<QDialog*>(d)->accept();  // QFileDialog hides it; the dialog still takes the name
  });
  Action("actionImport")->trigger();
  EXPECT_TRUE(importFilters.contains(QStringLiteral("glTF 2.0 (*.gltf *.glb)")))
      << importFilters.join(';').toStdString();
  for (const char* ext : {"*.obj", "*.fbx", "*.ply", "*.stl", "*.dae", "*.3ds"})
    EXPECT_TRUE(importFilters.front().contains(QLatin1String(ext))) << ext;
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("column"));
  EXPECT_EQ(QFileInfo(host.lastFolder()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());

  // Export opens where the import was, and a name without extension takes the filter's.
  ClickRow(0);
  QString exportFolder;
  QStringList exportFilters;
  OnFileDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("exportDialog"));
    exportFolder = d->directory().absolutePath();
    exportFilters = d->nameFilters();
    d->selectNameFilter(QStringLiteral("PLY binary (*.ply)"));
    d->selectFile(dir.filePath(QStringLiteral("copy")));
    static_cast<QDialog*>(d)->accept();  // QFileDialog hides it; the dialog still takes the name
  });
  Action("actionExport")->trigger();
  EXPECT_EQ(QFileInfo(exportFolder).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
  EXPECT_EQ(exportFilters.size(), 5);
  const tsxhost::ImportResult back =
      tsxhost::ReadFile(QFile::encodeName(dir.filePath(QStringLiteral("copy.ply"))).toStdString());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.mesh.vertices.size(), 16u);
  EXPECT_EQ(back.mesh.faces.size(), 28u);  // the glb held the 14 quads as triangles
}

TEST_F(HostWindowTest, ClickingInTheViewSelects) {
  HostWindow& host = Start({Demo("pedestal.obj"), Demo("column.obj")});
  hostapp::SceneView* view = host.view();
  view->renderNow();
  const tsxSOBJ column = tsxhost::SceneObjects().at(1);
  QPoint onColumn(-1, -1), onNothing(-1, -1);
  // (0, 0) would be taken for "no position" by the test library: start beside it.
  for (int y = 2; y < view->height(); y += 4)
    for (int x = 2; x < view->width(); x += 4) {
      const tsxSOBJ at = view->objectAt({x, y});
      if (at == column && onColumn.x() < 0) onColumn = {x, y};
      if (at == 0 && onNothing.x() < 0) onNothing = {x, y};
    }
  ASSERT_GE(onColumn.x(), 0);
  ASSERT_GE(onNothing.x(), 0);
  QTest::mouseClick(view, Qt::LeftButton, {}, onColumn);
  EXPECT_EQ(tsxGetCurrentSelection(), column);
  EXPECT_EQ(List().currentRow(), 1);
  QTest::mouseClick(view, Qt::LeftButton, {}, onNothing);
  EXPECT_EQ(tsxGetCurrentSelection(), 0u);
  EXPECT_EQ(List().currentItem(), nullptr);
  // A drag turns the view and selects nothing.
  const hostview::Camera before = view->camera();
  QTest::mousePress(view, Qt::LeftButton, {}, onColumn);
  QTest::mouseMove(view, onColumn + QPoint(40, 10));
  QTest::mouseRelease(view, Qt::LeftButton, {}, onColumn + QPoint(40, 10));
  EXPECT_NE(view->camera().yawDegrees, before.yawDegrees);
  EXPECT_EQ(tsxGetCurrentSelection(), 0u);
}

TEST_F(HostWindowTest, PlaceDialogStartsFromThePlacementAndSetsIt) {
  HostWindow& host = Start({Demo("column.obj")});
  const tsxSOBJ column = tsxhost::SceneObjects().at(0);
  ASSERT_EQ(tsxGetCurrentSelection(), column);
  // Placed behind the host's back: the dialog reads it back from the transform.
  tsxhost::SetPlacement(column, {{2, 2, 2}, {0, 0, 90}, {1, 2, 3}});

  QList<double> shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    for (const char* name : {"scaleX", "rotationZ", "translationZ"})
      shown << dialog->findChild<QDoubleSpinBox*>(QLatin1String(name))->value();
    dialog->findChild<QDoubleSpinBox*>(QStringLiteral("translationX"))->setValue(-5);
    dialog->accept();
  });
  Action("actionPlace")->trigger();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_NEAR(shown[0], 2.0, 1e-4);
  EXPECT_NEAR(shown[1], 90.0, 1e-3);
  EXPECT_NEAR(shown[2], 3.0, 1e-4);
  Vec3f axes{};
  tsxGNodeGetAxesPosition(column, &axes);
  EXPECT_FLOAT_EQ(axes.x, -5.0f);
  EXPECT_FLOAT_EQ(axes.y, 2.0f);
  // What was typed is kept as typed.
  EXPECT_FLOAT_EQ(host.placementOf(column).rotationDegrees.z, 90.0f);
  EXPECT_FLOAT_EQ(host.placementOf(column).translation.x, -5.0f);
}

TEST_F(HostWindowTest, DeleteRemovesTheSelectedObject) {
  Start({Demo("pedestal.obj"), Demo("column.obj")});
  const tsxSOBJ pedestal = tsxhost::SceneObjects().at(0);
  ClickRow(0);
  Action("actionDelete")->trigger();
  EXPECT_FALSE(tsxhost::Exists(pedestal));
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("column"));
  EXPECT_EQ(tsxGetCurrentSelection(), 0u);
  EXPECT_EQ(host_->view()->faceCount(), 14u);
}

// A join pumps events while it runs, so the host's menus work under it. Delete object,
// Place and Quit chosen then wait for the join: the engine holds the sources' arrays and
// the plug-in's code is on the stack.
TEST_F(HostWindowTest, DeletePlaceAndQuitDuringAJoinWaitForItsEnd) {
  constexpr int kGrid = 200;  // big enough for the join to pump events many times
  const auto [first, second] = StartWithTwoGridsPicked(kGrid);
  HostWindow& host = *host_;
  QWidget* tool = ToolWindow();
  ASSERT_NE(tool, nullptr);

  tsxhost::Placement moved;
  moved.translation = {0.0f, 0.0f, 5.0f};
  boxes_.answer = QMessageBox::Discard;
  struct {
    bool fired = false;
    int depth = 0;
    std::size_t objects = 0;
    bool secondExists = false, hostVisible = false, toolVisible = false;
    float firstZ = -1.0f;
    QString status;
  } during;
  // The first event the join's progress lets through.
  QTimer::singleShot(0, &host, [&] {
    during.fired = true;
    during.depth = PluginDispatch::Depth();
    during.objects = tsxhost::SceneObjects().size();
    Action("actionDelete")->trigger();
    host.placeObject(first, moved);
    Action("actionQuit")->trigger();
    during.secondExists = tsxhost::Exists(second);
    during.hostVisible = host.isVisible();
    during.toolVisible = ToolWindow() != nullptr;
    Vec3f axes{};
    tsxGNodeGetAxesPosition(first, &axes);
    during.firstZ = axes.z;
    during.status = host.statusBar()->currentMessage();
  });
  Press(tool, "Button6");

  ASSERT_TRUE(during.fired);
  EXPECT_GT(during.depth, 0);
  EXPECT_EQ(during.objects, 2u);  // the join was still running
  EXPECT_TRUE(during.secondExists);
  EXPECT_FLOAT_EQ(during.firstZ, 0.0f);
  EXPECT_TRUE(during.hostVisible);
  EXPECT_TRUE(during.toolVisible);
  EXPECT_EQ(during.status, QStringLiteral("A tool is running: Quit will be done when it ends"));

  // Done when the join had returned, in the order they were asked for. The join's
  // result was never exported: Quit asked first.
  EXPECT_EQ(PluginDispatch::Pending(), 0u);
  ASSERT_EQ(boxes_.texts.size(), 1) << boxes_.texts.join('\n').toStdString();
  EXPECT_TRUE(boxes_.texts[0].endsWith(QStringLiteral("Quit and lose them?")))
      << boxes_.texts[0].toStdString();
  const std::vector<tsxSOBJ> after = tsxhost::SceneObjects();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], first);
  EXPECT_FALSE(tsxhost::Exists(second));
  const tsxhost::MeshData joined = tsxhost::ReadMesh(after[1]);
  EXPECT_EQ(joined.faces.size(), 2u * kGrid * kGrid - 2u);  // the junction pair left out
  Vec3f axes{};
  tsxGNodeGetAxesPosition(first, &axes);
  EXPECT_FLOAT_EQ(axes.z, 5.0f);
  EXPECT_FALSE(host.isVisible());
  EXPECT_EQ(ToolWindow(), nullptr);
  EXPECT_TRUE(host.selectToolAction()->isChecked());
  ASSERT_EQ(host.plugins().size(), 1u);  // unloaded only with the window
}

// The placement read back from a transform gives the same transform, for rotations about
// every axis and the two gimbal positions.
TEST(PlacementFromTransform, RoundTrips) {
  const tsxhost::Placement cases[] = {
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},           {{2, 0.5f, 3}, {30, -45, 120}, {1, -2, 3}},
      {{1, 1, 1}, {10, 90, 20}, {0, 0, 0}},        {{1, 2, 1}, {-170, -90, 5}, {4, 5, 6}},
      {{0.25f, 1, 4}, {179, 1, -179}, {0, 0, -1}},
  };
  for (const tsxhost::Placement& p : cases) {
    const tsxTXMX m = tsxhost::MakeTransform(p);
    const tsxTXMX again = tsxhost::MakeTransform(hostapp::PlacementFromTransform(m));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(again.m[i][j], m.m[i][j], 1e-4)
            << "rotation " << p.rotationDegrees.x << "," << p.rotationDegrees.y << ","
            << p.rotationDegrees.z;
  }
}

}  // namespace

namespace {

// Object > Assemble on the two demo objects selected in the list: one new object (the
// column on the pedestal), the parts left as they were, the report shown.
TEST_F(HostWindowTest, AssemblesTheObjectsSelectedInTheList) {
  Start({Demo("pedestal.obj"), Demo("column.obj")});
  const std::vector<tsxSOBJ> parts = tsxhost::SceneObjects();
  ASSERT_EQ(parts.size(), 2u);
  ClickRow(0);
  QListWidgetItem* second = List().item(1);
  QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::ControlModifier,
                    List().visualItemRect(second).center());
  ASSERT_EQ(List().selectedItems().size(), 2);
  Action("actionAssemble")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.texts.isEmpty(); }));
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral("1 junction")));
  // Named as the list names it.
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral("pedestal (2): 32 vertices, 30 faces")))
      << boxes_.texts.front().toStdString();
  const std::vector<tsxSOBJ> after = tsxhost::SceneObjects();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], parts[0]);
  EXPECT_EQ(after[1], parts[1]);
  EXPECT_EQ(tsxPolyhGetNbrVxs(after[2]), 32);
  EXPECT_EQ(tsxPolyhGetNbrFaces(after[2]), 30);
  EXPECT_EQ(tsxGetCurrentSelection(), after[2]);
  EXPECT_EQ(List().count(), 3);

  // One object alone has no junction: nothing is added.
  boxes_.texts.clear();
  ClickRow(1);
  Action("actionAssemble")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.texts.isEmpty(); }));
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral("No junction found")));
  EXPECT_EQ(tsxhost::SceneObjects().size(), 3u);
}

// A column standing inside a slab's top face touches it through no junction: Assemble
// joins the contact, cutting a hole into the top face, and reports it.
TEST_F(HostWindowTest, AssembleJoinsAContact) {
  QTemporaryDir dir;
  QStringList files;
  for (const auto& [name, lo, hi] : {std::tuple("slab", Vec3f{0, 0, 0}, Vec3f{4, 4, 1}),
                                     std::tuple("column", Vec3f{1, 1, 1}, Vec3f{2, 2, 3})}) {
    const tsxSOBJ obj = tsxhost::CreatePolyhedron(meldra_test::MakeBox(lo, hi), false);
    files << dir.filePath(QString::fromUtf8(name) + QStringLiteral(".obj"));
    ASSERT_TRUE(tsxhost::ExportObj(obj, QFile::encodeName(files.back()).toStdString()).ok);
    tsxSobjDelete(obj);
  }
  Start(files);
  ClickRow(0);
  QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::ControlModifier,
                    List().visualItemRect(List().item(1)).center());
  ASSERT_EQ(List().selectedItems().size(), 2);
  Action("actionAssemble")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.texts.isEmpty(); }));
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral("0 junction(s), 1 contact(s),")))
      << boxes_.texts.front().toStdString();
  EXPECT_TRUE(
      boxes_.texts.front().contains(QStringLiteral("slab (2): 16 vertices, 11 faces, closed")))
      << boxes_.texts.front().toStdString();
  const std::vector<tsxSOBJ> after = tsxhost::SceneObjects();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(meldra::CountEdges(after[2]).Closed());
}

// Assemble asks for the tolerance first. Left empty it follows the objects, and the
// report names it; a typed value the field rejects is shown and the dialog stays; a
// value too coarse for the objects (0.01 on quads 0.0045 wide) is refused with a message
// and no change to the scene; a fine enough value is used and named in the report.
TEST_F(HostWindowTest, AssembleAsksForTheTolerance) {
  Start();
  const float s = 8 * 0.0045f;
  tsxhost::CreatePolyhedron(meldra_test::GridBox({0, 0, 0}, {s, s, s}, 8, "left"));
  tsxhost::CreatePolyhedron(meldra_test::GridBox({s, 0, 0}, {2 * s, s, s}, 8, "right"));
  host_->refreshScene();
  const auto before = tsxhost::AllObjects();
  auto assemble = [&](QStringList answers) {
    boxes_.texts.clear();
    assembleDialogs_.answers = answers;
    List().selectAll();
    Action("actionAssemble")->trigger();
    return WaitFor([&] { return !boxes_.texts.isEmpty(); });
  };

  ASSERT_TRUE(assemble({QStringLiteral("abc"), QStringLiteral("0.01")}));
  EXPECT_EQ(assembleDialogs_.problems,
            QStringList{QStringLiteral("'abc' は浮動小数点数ではありません")});
  EXPECT_TRUE(boxes_.texts.front().startsWith(
      QStringLiteral("Tolerance 0.01 is too coarse for these objects: "
                     "the finest edge, 0.0045 long (in ")))
      << boxes_.texts.front().toStdString();
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral("0.003 or automatic would work.")));
  EXPECT_EQ(tsxhost::AllObjects(), before);

  assembleDialogs_.answers = {QStringLiteral("<cancel>")};
  List().selectAll();
  Action("actionAssemble")->trigger();
  ASSERT_TRUE(WaitFor([&] { return assembleDialogs_.answers.isEmpty(); }));
  QApplication::processEvents();
  EXPECT_EQ(tsxhost::AllObjects(), before);

  ASSERT_TRUE(assemble({QString()}));
  EXPECT_TRUE(boxes_.texts.front().startsWith(QStringLiteral("Tolerance ")));
  EXPECT_TRUE(boxes_.texts.front().contains(
      QStringLiteral(" (automatic).\n2 part(s) assembled: 64 junction(s), ")))
      << boxes_.texts.front().toStdString();
  EXPECT_TRUE(boxes_.texts.front().contains(QStringLiteral(": 642 vertices, 640 faces, closed")))
      << boxes_.texts.front().toStdString();
  EXPECT_EQ(tsxhost::AllObjects().size(), before.size() + 1);

  ASSERT_TRUE(assemble({QStringLiteral("0.003")}));
  EXPECT_TRUE(boxes_.texts.front().startsWith(QStringLiteral("Tolerance 0.003.\n")))
      << boxes_.texts.front().toStdString();
}

// Cancel in the progress dialog is the engine's abort: its message, and no new object.
TEST_F(HostWindowTest, CancelStopsTheAssembly) {
  Start();
  for (float x : {0.0f, 6.0f})
    tsxhost::CreatePolyhedron(meldra_test::GridBox({x, 0, 0}, {x + 6, 6, 6}, 60, "box"));
  host_->refreshScene();
  const auto before = tsxhost::AllObjects();
  List().selectAll();
  // Once the tolerance is given and the assembly runs, its progress dialog is cancelled.
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [this, &poll] {
    if (auto* dialog = host_->findChild<QProgressDialog*>(QStringLiteral("AssemblyProgress"))) {
      dialog->cancel();
      poll.stop();
    }
  });
  poll.start();
  Action("actionAssemble")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.texts.isEmpty(); }));
  EXPECT_EQ(boxes_.texts.front(),
            QStringLiteral("MDR : 11 - MELDRAKIT operation aborted by user."));
  EXPECT_EQ(tsxhost::AllObjects(), before);
}

}  // namespace
