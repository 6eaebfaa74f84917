// Selections, the View menu and what screen readers read: several objects selected from
// the list and from the view through one selection model, every selected object marked
// and the active one outlined, the standard views and their keys, and the accessible
// names of the list, the menus, the view and the file dialogs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "host_fixture.hpp"
#include "sceneview.hpp"

namespace {

using host_test::Demo;
using host_test::HostWindowTest;
using host_test::OnFileDialog;
using hostapp::SceneView;

class HostSelectionTest : public HostWindowTest {
 public:
  // The demo pair and a second pedestal beside them, all three in view.
  void StartWithThree() {
    Start({Demo("pedestal.obj"), Demo("column.obj"), Demo("pedestal.obj")});
    ASSERT_EQ(List().count(), 3);
    host_->placeObject(Row(2), {{1, 1, 1}, {0, 0, 0}, {4, 0, 0}});
    host_->view()->frameAll();
  }
  tsxSOBJ Row(int row) { return List().item(row)->data(Qt::UserRole).value<tsxSOBJ>(); }

  // A point of the view where obj is drawn in front, else (-1, -1).
  QPoint PointOn(tsxSOBJ obj) {
    SceneView* view = host_->view();
    view->renderNow();
    for (int y = view->height() / 8; y < view->height(); y += 3)
      for (int x = 2; x < view->width(); x += 3)
        if (view->objectAt({x, y}) == obj) return {x, y};
    return {-1, -1};
  }
  void ClickInView(tsxSOBJ obj, Qt::KeyboardModifiers mods = {}) {
    const QPoint at = obj ? PointOn(obj) : QPoint(3, 3);
    ASSERT_GE(at.x(), 0);
    QTest::mouseClick(host_->view(), Qt::LeftButton, mods, at);
  }
  void CtrlClickRow(int row) {
    QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::ControlModifier,
                      List().visualItemRect(List().item(row)).center());
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int i = 0; i < List().count(); ++i)
      if (List().item(i)->isSelected()) rows.push_back(i);
    return rows;
  }
  // Whether the view draws obj marked as selected: its colour where it is seen differs
  // from the colour it has unselected.
  std::map<tsxSOBJ, QRgb> ColoursSeen(const std::vector<tsxSOBJ>& objects) {
    std::map<tsxSOBJ, QRgb> out;
    host_->view()->renderNow();
    for (tsxSOBJ obj : objects) {
      const QPoint p = PointOn(obj);
      const qreal dpr = host_->view()->devicePixelRatioF();
      out[obj] = host_->view()->lastImage().pixel(QPoint(p.x() * dpr, p.y() * dpr));
    }
    return out;
  }
};

// Ctrl and Shift clicks in the list and in the view select several objects; both show
// the same selection whichever was clicked, since they share one selection model; the
// view tints every selected object; Delete removes all of them as one step.
TEST_F(HostSelectionTest, SeveralObjectsFromTheListAndTheView) {
  StartWithThree();
  EXPECT_EQ(host_->view()->selectionModel(), List().selectionModel());
  const tsxSOBJ a = Row(0), b = Row(1), c = Row(2);
  host_->selectObjects({}, 0);
  std::map<tsxSOBJ, QRgb> plain = ColoursSeen({a, b, c});

  ClickRow(0);
  CtrlClickRow(2);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(host_->selectedObjects(), (std::vector<tsxSOBJ>{a, c}));
  EXPECT_EQ(tsxGetCurrentSelection(), c);  // the last clicked is the active one
  std::map<tsxSOBJ, QRgb> seen = ColoursSeen({a, b, c});
  EXPECT_NE(seen[a], plain[a]);
  EXPECT_EQ(seen[b], plain[b]);
  EXPECT_NE(seen[c], plain[c]);

  // In the view: a plain click selects one, a Ctrl click adds, a Shift click adds too.
  ClickInView(b);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
  ClickInView(a, Qt::ControlModifier);
  ClickInView(c, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(List().currentRow(), 2);
  EXPECT_EQ(tsxGetCurrentSelection(), c);
  seen = ColoursSeen({a, b, c});
  for (tsxSOBJ obj : {a, b, c}) EXPECT_NE(seen[obj], plain[obj]);
  EXPECT_TRUE(host_->statusBar()->currentMessage().endsWith(QStringLiteral("(3 objects selected)")))
      << host_->statusBar()->currentMessage().toStdString();

  // A Ctrl click on the active object takes it out, in the list and the view alike;
  // the last one still selected becomes active. Where the view followed the list's
  // current row, not its selection, the two went out of step here.
  ClickInView(c, Qt::ControlModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_EQ(tsxGetCurrentSelection(), b);
  EXPECT_EQ(ColoursSeen({c})[c], plain[c]);
  CtrlClickRow(1);  // the same in the list
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0}));
  EXPECT_EQ(tsxGetCurrentSelection(), a);
  EXPECT_EQ(ColoursSeen({b})[b], plain[b]);
  // Ctrl+A in the list selects everything, and the view shows it.
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(host_->selectedObjects().size(), 3u);
  seen = ColoursSeen({a, b, c});
  for (tsxSOBJ obj : {a, b, c}) EXPECT_NE(seen[obj], plain[obj]);
  // A click on the background clears it.
  ClickInView(0);
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_EQ(tsxGetCurrentSelection(), 0u);

  // Delete: all selected, one step.
  ClickRow(0);
  CtrlClickRow(1);
  Action("actionDelete")->trigger();
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("pedestal"));
  EXPECT_EQ(Action("actionUndo")->text(), QStringLiteral("&Undo Delete 2 objects"));
  Action("actionUndo")->trigger();
  ASSERT_EQ(List().count(), 3);
  // What came back is selected again, in the list and the view.
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

// The selection outlives a refresh of the list (a tool adding an object, an object
// placed), and the active object carries the focus outline in the view.
TEST_F(HostSelectionTest, TheSelectionSurvivesARefreshAndTheActiveOneIsOutlined) {
  StartWithThree();
  ClickRow(2);
  CtrlClickRow(0);
  host_->refreshScene();
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(tsxGetCurrentSelection(), Row(0));
  host_->view()->renderNow();
  const QImage& image = host_->view()->lastImage();
  const QRgb outline = 0xFFFFC21A;
  std::map<tsxSOBJ, int> outlined;
  const qreal dpr = host_->view()->devicePixelRatioF();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == outline)
        ++outlined[host_->view()->objectAt(QPoint(x / dpr, y / dpr))];
  EXPECT_GT(outlined[Row(0)], 50);
  EXPECT_EQ(outlined[Row(1)], 0);
  EXPECT_EQ(outlined[Row(2)], 0);
}

// View menu: Frame selected, Wireframe, the standard views, from the menu and from the
// numeric keypad's keys.
TEST_F(HostSelectionTest, ViewMenuAndTheKeypad) {
  StartWithThree();
  SceneView* view = host_->view();
  host_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
  struct Case {
    const char* action;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    float yaw, pitch;
  };
  const Case cases[] = {
      {"actionViewFront", Qt::Key_1, Qt::KeypadModifier, 0, 0},
      {"actionViewTop", Qt::Key_7, Qt::KeypadModifier, 0, 90},
      {"actionViewRight", Qt::Key_3, Qt::KeypadModifier, 90, 0},
      {"actionViewBack", Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier, 180, 0},
      {"actionViewBottom", Qt::Key_7, Qt::KeypadModifier | Qt::ControlModifier, 0, -90},
      {"actionViewLeft", Qt::Key_3, Qt::KeypadModifier | Qt::ControlModifier, -90, 0},
      {"actionViewFront", Qt::Key_End, Qt::KeypadModifier, 0, 0},  // Num Lock off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_NE(Action(c.action), nullptr);
    for (const bool byKey : {false, true}) {
      // From another view first.
      view->setStandardView(c.pitch == 0 ? SceneView::StandardView::Top
                                         : SceneView::StandardView::Front);
      if (byKey) {
        QTest::keyClick(host_.get(), c.key, c.mods);
      } else {
        Action(c.action)->trigger();
      }
      EXPECT_EQ(view->camera().yawDegrees, c.yaw) << (byKey ? "key" : "menu");
      EXPECT_EQ(view->camera().pitchDegrees, c.pitch) << (byKey ? "key" : "menu");
    }
  }

  // Frame selected: the column alone fills the view's height, more or less.
  const tsxSOBJ column = Row(1);
  ClickRow(1);
  Action("actionViewFront")->trigger();
  Action("actionFrameSelected")->trigger();
  view->renderNow();
  int top = view->height(), bottom = -1, seenOther = 0;
  for (int y = 0; y < view->height(); ++y)
    for (int x = 0; x < view->width(); x += 2) {
      const tsxSOBJ at = view->objectAt({x, y});
      if (at == column) top = std::min(top, y), bottom = std::max(bottom, y);
      seenOther += at == Row(2);
    }
  EXPECT_GT(bottom - top, view->height() / 3);
  EXPECT_EQ(seenOther, 0) << "the second pedestal, 4 units aside, is out of view";
  // With nothing selected it changes nothing and says so.
  host_->selectObjects({}, 0);
  const hostview::Camera before = view->camera();
  Action("actionFrameSelected")->trigger();
  EXPECT_EQ(view->camera().distance, before.distance);
  EXPECT_TRUE(host_->statusBar()->currentMessage().contains(QStringLiteral("Select")));

  // Wireframe: a toggle, from the menu and with W.
  QAction* wire = Action("actionWireframe");
  ASSERT_TRUE(wire->isCheckable());
  const QImage shaded = (view->renderNow(), view->lastImage().copy());
  wire->trigger();
  EXPECT_TRUE(view->wireframe());
  view->renderNow();
  EXPECT_NE(view->lastImage(), shaded);
  QTest::keyClick(host_.get(), Qt::Key_W);
  EXPECT_FALSE(view->wireframe());
  EXPECT_FALSE(wire->isChecked());
  view->renderNow();
  EXPECT_EQ(view->lastImage(), shaded);
}

QString AccessibleName(QObject* o) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
  return a ? a->text(QAccessible::Name) : QString();
}

// What screen readers (and UI tests that drive the host through them) read.
TEST_F(HostSelectionTest, AccessibleNames) {
  StartWithThree();
  // The list's items, named as shown.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&List());
  ASSERT_NE(list, nullptr);
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
  EXPECT_EQ(names, QStringList({QStringLiteral("pedestal"), QStringLiteral("column"),
                                QStringLiteral("pedestal (2)")}));
  // The view.
  EXPECT_TRUE(AccessibleName(host_->view()).contains(QStringLiteral("view"), Qt::CaseInsensitive))
      << AccessibleName(host_->view()).toStdString();
  // The View menu's entries.
  QMenu* viewMenu = nullptr;
  for (QAction* a : host_->menuBar()->actions())
    if (a->text() == QStringLiteral("&View")) viewMenu = a->menu();
  ASSERT_NE(viewMenu, nullptr);
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(viewMenu);
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (int i = 0; i < menu->childCount(); ++i) entries << menu->child(i)->text(QAccessible::Name);
  for (const char* name : {"Frame all", "Frame selected", "Wireframe", "Front", "Top", "Right"})
    EXPECT_TRUE(entries.contains(QLatin1String(name)))
        << name << " in " << entries.join('|').toStdString();

  // The file dialogs: Qt's own, with a field named "File name".
  for (const char* action : {"actionImport", "actionExport"}) {
    SCOPED_TRACE(action);
    ClickRow(0);
    bool own = false;
    QString field;
    OnFileDialog([&](QFileDialog* d) {
      own = d->testOption(QFileDialog::DontUseNativeDialog);
      for (QLineEdit* edit : d->findChildren<QLineEdit*>())
        if (AccessibleName(edit).contains(QStringLiteral("File name"))) field = edit->objectName();
      d->reject();
    });
    Action(action)->trigger();
    EXPECT_TRUE(own);
    EXPECT_FALSE(field.isEmpty());
  }
}

}  // namespace
