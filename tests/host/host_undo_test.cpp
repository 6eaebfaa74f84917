// Undo and redo of every change of the host's scene, the join's result under the name the
// list gives it, and the question before unexported work is lost.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <array>
#include <cstring>
#include <functional>

#include "box.hpp"
#include "io/obj.hpp"
#include "host_fixture.hpp"
#include "scenehistory.hpp"

namespace {

using host_test::Demo;
using host_test::WaitFor;
using hostapp::HostWindow;

// One object as the user sees it: its name in the list, its mesh and where it stands.
struct ObjectState {
  QString name;
  tsxhost::MeshData mesh;
  std::array<float, 12> transform{};
  Vec3f axes{};
};

std::vector<ObjectState> SceneState(const QListWidget& list) {
  std::vector<ObjectState> out;
  for (int row = 0; row < list.count(); ++row) {
    const tsxSOBJ h = list.item(row)->data(Qt::UserRole).value<tsxSOBJ>();
    ObjectState s{list.item(row)->text(), tsxhost::ReadMesh(h)};
    tsxTXMX m{};
    tsxPolyhGetVxTxmx(h, &m);
    std::memcpy(s.transform.data(), &m, sizeof m);
    tsxGNodeGetAxesPosition(h, &s.axes);
    out.push_back(std::move(s));
  }
  return out;
}

template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

::testing::AssertionResult SameScene(const std::vector<ObjectState>& a,
                                     const std::vector<ObjectState>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " objects against " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ObjectState& x = a[i];
    const ObjectState& y = b[i];
    const bool same = x.name == y.name && SameBytes(x.mesh.vertices, y.mesh.vertices) &&
                      SameBytes(x.mesh.uvs, y.mesh.uvs) && x.mesh.faces == y.mesh.faces &&
                      x.mesh.materials == y.mesh.materials && x.transform == y.transform &&
                      std::memcmp(&x.axes, &y.axes, sizeof x.axes) == 0;
    if (!same)
      return ::testing::AssertionFailure()
             << "row " << i << ": " << x.name.toStdString() << " against " << y.name.toStdString();
  }
  return ::testing::AssertionSuccess();
}

tsxhost::MeshData Box(const char* name, float size) {
  tsxhost::MeshData m;
  m.name = name;
  m.vertices = meldra_test::BoxVertices({0, 0, 0}, {size, size, size});
  for (const auto& quad : meldra_test::kBoxQuads) {
    tsxhost::FaceData f;
    for (int v : quad) f.corners.push_back(tsxCORNER{v, -1, {}});
    m.faces.push_back(f);
  }
  m.materials.resize(1);
  return m;
}

class HostUndoTest : public host_test::HostWindowTest {
 public:  // the tables of cases reach in through lambdas
  // A fresh scene with the demo pair, as a user starts.
  HostWindow& StartWithDemoPair() {
    host_.reset();
    tsxhost::ResetScene();
    return Start({Demo("pedestal.obj"), Demo("column.obj")});
  }

  tsxSOBJ Row(int row) { return List().item(row)->data(Qt::UserRole).value<tsxSOBJ>(); }

  // Runs the Place dialog on the selection: each placement but the last is applied with
  // Apply, the last one is confirmed with OK, or with none the dialog is cancelled.
  // Returns the window titles and the object's x position seen after each Apply.
  std::pair<QString, std::vector<float>> RunPlaceDialog(const std::vector<Vec3f>& translations,
                                                        bool ok) {
    QString title;
    std::vector<float> applied;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      const tsxSOBJ obj = tsxGetCurrentSelection();
      for (std::size_t i = 0; i < translations.size(); ++i) {
        const float t[3] = {translations[i].x, translations[i].y, translations[i].z};
        const char* names[3] = {"translationX", "translationY", "translationZ"};
        for (int c = 0; c < 3; ++c)
          dialog->findChild<QDoubleSpinBox*>(QLatin1String(names[c]))->setValue(t[c]);
        if (ok && i + 1 == translations.size()) break;
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->click();
        Vec3f axes{};
        tsxGNodeGetAxesPosition(obj, &axes);
        applied.push_back(axes.x);
      }
      if (ok)
        dialog->accept();
      else
        dialog->reject();
    });
    Action("actionPlace")->trigger();
    return {title, applied};
  }

  QString UndoText() { return Action("actionUndo")->text(); }
};

// Each change goes back with Undo and comes again with Redo, as many times as asked, and
// the Edit menu names it the way the list names its objects.
TEST_F(HostUndoTest, EveryChangeOfTheSceneUndoesAndRedoes) {
  struct Case {
    const char* name;
    std::function<void(HostUndoTest&)> change;
    const char* undoText;
    std::function<void(HostUndoTest&)> setup = {};  // after the demo pair, before the change
  };
  const Case cases[] = {
      {"import", [](HostUndoTest& t) { t.host_->importFiles({Demo("pedestal.obj")}); },
       "&Undo Import pedestal.obj"},
      {"import of two files",
       [](HostUndoTest& t) {
         t.host_->importFiles({Demo("column.obj"), Demo("pedestal.obj")});
       },
       "&Undo Import 2 files"},
      {"delete of the first object (the others keep their names)",
       [](HostUndoTest& t) {
         t.ClickRow(0);
         t.Action("actionDelete")->trigger();
         EXPECT_EQ(t.List().item(1)->text(), QStringLiteral("pedestal"));
       },
       "&Undo Delete pedestal",
       // "pedestal (2)" while the first is there
       [](HostUndoTest& t) { t.host_->importFiles({Demo("pedestal.obj")}); }},
      {"delete of the last object",
       [](HostUndoTest& t) {
         t.ClickRow(1);
         t.Action("actionDelete")->trigger();
       },
       "&Undo Delete column"},
      {"delete of several objects: one step",
       [](HostUndoTest& t) {
         t.ClickRow(0);
         QTest::mouseClick(t.List().viewport(), Qt::LeftButton, Qt::ShiftModifier,
                           t.List().visualItemRect(t.List().item(2)).center());
         t.Action("actionDelete")->trigger();
         EXPECT_EQ(t.List().count(), 0);
       },
       "&Undo Delete 3 objects",
       [](HostUndoTest& t) { t.host_->importFiles({Demo("pedestal.obj")}); }},
      {"place",
       [](HostUndoTest& t) {
         t.host_->placeObject(t.Row(1), {{1, 1, 2}, {0, 0, 30}, {3, 0, 1}});
       },
       "&Undo Place column"},
      {"place dialog: Apply twice, then OK (one step)",
       [](HostUndoTest& t) {
         t.ClickRow(1);
         t.RunPlaceDialog({{1, 0, 0}, {2, 0, 0}, {5, 5, 0}}, true);
       },
       "&Undo Place column"},
      {"a join through the tool window", [](HostUndoTest& t) { t.JoinFirstTwo(); },
       "&Undo MELDRAKIT pedestal (2)"},
      {"Object > Assemble",
       [](HostUndoTest& t) {
         t.ClickRow(0);
         QTest::mouseClick(t.List().viewport(), Qt::LeftButton, Qt::ControlModifier,
                           t.List().visualItemRect(t.List().item(1)).center());
         t.Action("actionAssemble")->trigger();
         ASSERT_TRUE(WaitFor([&] { return t.boxes_.texts.size() == 1; }));  // its report
         t.boxes_.texts.clear();
       },
       "&Undo Assemble 2 parts"},
      {"objects host code adds",
       [](HostUndoTest& t) {
         t.host_->addObjects(QStringLiteral("Assemble"),
                             {tsxhost::CreatePolyhedron(Box("part", 1.0f)),
                              tsxhost::CreatePolyhedron(Box("part", 2.0f))});
       },
       "&Undo Assemble"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithDemoPair();
    if (c.setup) c.setup(*this);
    const std::vector<ObjectState> before = SceneState(List());
    const bool modifiedBefore = host_->isWindowModified();
    c.change(*this);
    QApplication::processEvents();
    const std::vector<ObjectState> after = SceneState(List());
    ASSERT_FALSE(SameScene(before, after));
    const bool modifiedAfter = host_->isWindowModified();
    EXPECT_EQ(UndoText(), QLatin1String(c.undoText));
    for (int round = 0; round < 2; ++round) {
      Action("actionUndo")->trigger();
      EXPECT_TRUE(SameScene(SceneState(List()), before)) << "undo " << round;
      EXPECT_EQ(host_->isWindowModified(), modifiedBefore);
      EXPECT_EQ(Action("actionRedo")->text(), QString(c.undoText).replace("&Undo", "&Redo"));
      Action("actionRedo")->trigger();
      EXPECT_TRUE(SameScene(SceneState(List()), after)) << "redo " << round;
      EXPECT_EQ(host_->isWindowModified(), modifiedAfter);
    }
    EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
  }
}

// The keys of the Edit menu.
TEST_F(HostUndoTest, CtrlZAndCtrlShiftZ) {
  StartWithDemoPair();
  host_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
  ClickRow(1);
  Action("actionDelete")->trigger();
  ASSERT_EQ(List().count(), 1);
  QTest::keyClick(host_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(List().count(), 2);
  QTest::keyClick(host_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(List().count(), 1);
}

// Undo removes the joined object and redo brings it back; the result is selected, and the
// status bar, Export and Place name it as the list does.
TEST_F(HostUndoTest, AJoinsResultIsSelectedAndNamedAsInTheList) {
  StartWithDemoPair();
  JoinFirstTwo();
  ASSERT_EQ(List().count(), 3);
  const tsxSOBJ joined = Row(2);
  EXPECT_EQ(List().item(2)->text(), QStringLiteral("pedestal (2)"));
  EXPECT_EQ(tsxGetCurrentSelection(), joined);
  EXPECT_EQ(List().currentRow(), 2);
  EXPECT_EQ(host_->statusBar()->currentMessage(),
            QStringLiteral("pedestal (2): 32 vertices, 30 faces"));
  EXPECT_EQ(host_->listName(joined), QStringLiteral("pedestal (2)"));
  EXPECT_TRUE(host_->isWindowModified());

  ClickRow(2);
  EXPECT_EQ(RunPlaceDialog({}, false).first, QStringLiteral("Place pedestal (2)"));

  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out.obj"));
  files_.answers = {out};
  Action("actionExport")->trigger();
  ASSERT_EQ(files_.shown.size(), 1);
  EXPECT_EQ(files_.shown[0].title, QStringLiteral("Export pedestal (2)"));
  EXPECT_EQ(files_.shown[0].suggested, QStringLiteral("pedestal (2).obj"));
  ASSERT_TRUE(QFileInfo::exists(out));
  EXPECT_EQ(host_->statusBar()->currentMessage(),
            QStringLiteral("Exported pedestal (2) to %1").arg(out));
  EXPECT_FALSE(host_->isWindowModified());  // what was joined is in the file now
  EXPECT_EQ(tsxhost::ReadObjFile(QFile::encodeName(out).toStdString()).mesh.faces.size(),
            30u);  // the join

  Action("actionUndo")->trigger();
  EXPECT_FALSE(tsxhost::Exists(joined));
  EXPECT_EQ(List().count(), 2);
  Action("actionRedo")->trigger();
  ASSERT_EQ(List().count(), 3);
  EXPECT_EQ(tsxhost::ReadMesh(Row(2)).faces.size(), 30u);
  EXPECT_EQ(tsxGetCurrentSelection(), Row(2));  // brought back and selected
  EXPECT_FALSE(host_->isWindowModified());      // as exported
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

// Apply in Object > Place moves the object at once; Cancel puts it back and leaves no step.
TEST_F(HostUndoTest, PlaceCancelUndoesItsApply) {
  StartWithDemoPair();
  ClickRow(1);
  const tsxSOBJ column = Row(1);
  const std::vector<ObjectState> before = SceneState(List());
  const QString undoBefore = UndoText();
  const auto [title, applied] = RunPlaceDialog({{4, 0, 0}, {7, 1, 0}}, false);
  EXPECT_EQ(title, QStringLiteral("Place column"));
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_FLOAT_EQ(applied[0], 4.0f);
  EXPECT_FLOAT_EQ(applied[1], 7.0f);
  EXPECT_TRUE(SameScene(SceneState(List()), before));
  EXPECT_EQ(UndoText(), undoBefore);
  EXPECT_FALSE(host_->isWindowModified());
  EXPECT_FLOAT_EQ(host_->placementOf(column).translation.x,
                  0.0f);  // the dialog starts from here again

  // OK without a change makes no step either.
  RunPlaceDialog({{0, 0, 0}}, true);
  EXPECT_EQ(UndoText(), undoBefore);
}

// Quit and the window's close box ask before objects added or changed since they were
// last exported go; the title's mark says the same.
TEST_F(HostUndoTest, QuitAsksBeforeLosingUnexportedWork) {
  struct Case {
    const char* name;
    std::function<void(HostUndoTest&)> work;
    QStringList unsaved;  // what the question names; empty: no question
  };
  auto exportRow = [](HostUndoTest& t, int row) {
    t.ClickRow(row);
    t.files_.answers = {
        t.settings_.filePath(QStringLiteral("export%1.obj").arg(t.files_.shown.size()))};
    t.Action("actionExport")->trigger();
  };
  auto place = [](HostUndoTest& t) {
    t.host_->placeObject(t.Row(1), {{1, 1, 1}, {0, 0, 0}, {0, 0, 9}});
  };
  const Case cases[] = {
      {"only imported", [](HostUndoTest&) {}, {}},
      {"joined", [](HostUndoTest& t) { t.JoinFirstTwo(); }, {QStringLiteral("pedestal (2)")}},
      {"joined, then exported",
       [&](HostUndoTest& t) {
         t.JoinFirstTwo();
         exportRow(t, 2);
       },
       {}},
      {"joined, then undone",
       [](HostUndoTest& t) {
         t.JoinFirstTwo();
         t.Action("actionUndo")->trigger();
       },
       {}},
      {"placed", place, {QStringLiteral("column")}},
      {"placed, then undone",
       [&](HostUndoTest& t) {
         place(t);
         t.Action("actionUndo")->trigger();
       },
       {}},
      {"placed, exported, then the placement undone (the file holds another placement)",
       [&](HostUndoTest& t) {
         place(t);
         exportRow(t, 1);
         t.Action("actionUndo")->trigger();
       },
       {QStringLiteral("column")}},
      {"an imported object deleted",
       [](HostUndoTest& t) {
         t.ClickRow(0);
         t.Action("actionDelete")->trigger();
       },
       {}},
      {"added by host code, then a second pedestal imported",
       [](HostUndoTest& t) {
         t.host_->addObjects(QStringLiteral("Assemble"),
                             {tsxhost::CreatePolyhedron(Box("pedestal", 1.0f))});
         t.host_->importFiles({Demo("pedestal.obj")});
       },
       {QStringLiteral("pedestal (2)")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool confirm : {false, true}) {
      StartWithDemoPair();
      c.work(*this);
      QApplication::processEvents();
      EXPECT_EQ(host_->isWindowModified(), !c.unsaved.isEmpty());
      boxes_.texts.clear();
      boxes_.answer = confirm ? QMessageBox::Discard : QMessageBox::Cancel;
      Action("actionQuit")->trigger();
      if (c.unsaved.isEmpty()) {
        EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
        EXPECT_FALSE(host_->isVisible());
        break;
      }
      ASSERT_EQ(boxes_.texts.size(), 1);
      EXPECT_EQ(boxes_.texts[0],
                QStringLiteral(
                    "These objects were added or changed since they were last exported:\n\n%1\n\n"
                    "Quit and lose them?")
                    .arg(c.unsaved.join('\n')));
      EXPECT_EQ(host_->isVisible(), !confirm);
      EXPECT_EQ(List().count() > 0, true);
    }
  }
}

// The close box of the window asks the same, naming a dozen objects at most. Objects that
// host code reports after the host has seen them still count as new work.
TEST_F(HostUndoTest, ClosingTheWindowAsksToo) {
  StartWithDemoPair();
  std::vector<tsxSOBJ> parts;
  for (int i = 0; i < 14; ++i) parts.push_back(tsxhost::CreatePolyhedron(Box("part", 1.0f + i)));
  QApplication::processEvents();  // the host sees them first
  ASSERT_EQ(List().count(), 16);
  EXPECT_FALSE(host_->isWindowModified());
  host_->addObjects(QStringLiteral("Assemble"), parts);
  EXPECT_TRUE(host_->isWindowModified());
  EXPECT_EQ(tsxGetCurrentSelection(), parts.back());
  boxes_.answer = QMessageBox::Cancel;
  EXPECT_FALSE(host_->close());
  ASSERT_EQ(boxes_.texts.size(), 1);
  EXPECT_TRUE(
      boxes_.texts[0].contains(QStringLiteral("\npart (12)\nand 2 more\n\nQuit and lose them?")))
      << boxes_.texts[0].toStdString();
  EXPECT_TRUE(host_->isVisible());
  boxes_.answer = QMessageBox::Discard;
  EXPECT_TRUE(host_->close());
  EXPECT_FALSE(host_->isVisible());
}

// The host keeps up when a plug-in deletes objects behind its back, and when there is no
// memory for the copy that Undo needs.
TEST_F(HostUndoTest, ObjectsGoneBehindTheHistorysBack) {
  StartWithDemoPair();
  const tsxSOBJ pedestal = Row(0);
  ClickRow(1);
  Action("actionDelete")->trigger();  // column, kept for undo
  tsxSobjDelete(pedestal);            // imported, then gone without the host
  host_->refreshScene();
  EXPECT_EQ(List().count(), 0);
  Action("actionUndo")->trigger();  // the column comes back
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("column"));
  Action("actionUndo")->trigger();  // the import of both: only the column is left to take out
  EXPECT_EQ(List().count(), 0);
  Action("actionRedo")->trigger();
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("column"));

  tsxhost::Faults faults;
  faults.nodeCopyYieldsNothing = true;
  tsxhost::SetFaults(faults);
  ClickRow(0);
  Action("actionDelete")->trigger();  // goes, as asked, without a way back
  EXPECT_EQ(List().count(), 0);
  Action("actionUndo")->trigger();
  EXPECT_EQ(List().count(), 0);
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

}  // namespace
