// The host's desktop habits: dropped files, File > Open Recent, the title, the toolbar
// after the tool window is closed, the view's overlay lines, and the file dialogs held
// back while a tool's handler runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <functional>

#include "dispatch.hpp"
#include "host_fixture.hpp"
#include "io/obj.hpp"
#include "recentfiles.hpp"
#include "sceneview.hpp"
#include "settings.hpp"

namespace {

using host_test::Demo;
using host_test::VisibleWindow;
using host_test::WaitFor;
using hostapp::HostWindow;
using hostapp::PluginDispatch;

class HostDesktopTest : public host_test::HostWindowTest {
 public:
  // Sends a drag of these URLs over the middle of the view and drops it; whether the
  // window took the drag and the drop.
  std::pair<bool, bool> Drop(const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = host_->view()->mapTo(host_.get(), host_->view()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(host_.get(), &enter);
    if (!enter.isAccepted()) return {false, false};
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(host_.get(), &drop);
    return {true, drop.isAccepted()};
  }

  // The file entries of File > Open Recent: their paths, newest first.
  QStringList RecentEntries() {
    QStringList paths;
    for (QAction* a : host_->recentMenu()->actions())
      if (a->data().isValid()) paths << a->data().toString();
    return paths;
  }

  QAction* RecentEntry(const QString& path) {
    for (QAction* a : host_->recentMenu()->actions())
      if (a->data().toString() == path) return a;
    return nullptr;
  }

  QAction* ToolAction() { return ToolButton()->defaultAction(); }
};

TEST_F(HostDesktopTest, DroppedFilesAreImported) {
  Start();
  QTemporaryDir dir;
  const QString text =
      host_test::WriteFile(dir.filePath(QStringLiteral("notes.txt")), "no object here\n");
  const QString expected = host_test::ImportError(text);
  ASSERT_FALSE(expected.isEmpty());

  // Text, or files that are not on this machine, are not taken.
  EXPECT_EQ(Drop({QUrl(QStringLiteral("https://example.com/a.obj"))}),
            std::make_pair(false, false));
  EXPECT_EQ(Drop({}), std::make_pair(false, false));

  EXPECT_EQ(Drop({QUrl::fromLocalFile(Demo("pedestal.obj")), QUrl::fromLocalFile(text),
                  QUrl::fromLocalFile(Demo("column.obj"))}),
            std::make_pair(true, true));
  ASSERT_TRUE(WaitFor([&] { return List().count() == 2; }));
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("pedestal"));
  EXPECT_EQ(List().item(1)->text(), QStringLiteral("column"));
  EXPECT_EQ(tsxGetCurrentSelection(), tsxhost::SceneObjects().at(1));
  // Through the one import: reported like File > Import, one step, in the recent files.
  ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 1; }));
  EXPECT_TRUE(boxes_.texts[0].contains(expected)) << boxes_.texts[0].toStdString();
  EXPECT_EQ(Action("actionUndo")->text(), QStringLiteral("&Undo Import 2 files"));
  EXPECT_EQ(RecentEntries(), QStringList({QFileInfo(Demo("column.obj")).absoluteFilePath(),
                                          QFileInfo(Demo("pedestal.obj")).absoluteFilePath()}));
  EXPECT_EQ(host_->sceneName(), QStringLiteral("pedestal"));
}

TEST(UpdatedRecent, NewestFirstOnceEachFailedOnesOut) {
  struct Case {
    const char* name;
    QStringList list, opened, failed;
    int max;
    QStringList expected;
  };
  const Case cases[] = {
      {"empty", {}, {"/a"}, {}, 10, {"/a"}},
      {"last read first", {"/x"}, {"/a", "/b"}, {}, 10, {"/b", "/a", "/x"}},
      {"read again moves up", {"/a", "/b", "/c"}, {"/c"}, {}, 10, {"/c", "/a", "/b"}},
      {"failed ones leave", {"/a", "/b", "/c"}, {}, {"/b", "/none"}, 10, {"/a", "/c"}},
      {"capped", {"/a", "/b", "/c"}, {"/d"}, {}, 3, {"/d", "/a", "/b"}},
      {"nothing read", {"/a"}, {}, {}, 10, {"/a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostapp::UpdatedRecent(c.list, c.opened, c.failed, c.max), c.expected) << c.name;
}

TEST_F(HostDesktopTest, OpenRecentReadsTheFilesAgainAndRemembersThem) {
  QTemporaryDir dir;
  const QString gone = dir.filePath(QStringLiteral("gone.obj"));
  ASSERT_TRUE(QFile::copy(Demo("column.obj"), gone));
  const QString pedestal = QFileInfo(Demo("pedestal.obj")).absoluteFilePath();
  const QString column = QFileInfo(Demo("column.obj")).absoluteFilePath();

  Start();
  EXPECT_FALSE(host_->recentMenu()->isEnabled());
  host_->importFiles({Demo("pedestal.obj")});
  host_->importFiles({gone, Demo("column.obj")});
  EXPECT_EQ(RecentEntries(), QStringList({column, gone, pedestal}));
  EXPECT_TRUE(host_->recentMenu()->isEnabled());
  EXPECT_EQ(RecentEntry(column)->text(), QStringLiteral("&1 column.obj"));

  // The next session has them too.
  tsxhost::ResetScene();
  Start();
  ASSERT_EQ(RecentEntries(), QStringList({column, gone, pedestal}));
  RecentEntry(pedestal)->trigger();
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), QStringLiteral("pedestal"));
  EXPECT_EQ(RecentEntries(), QStringList({pedestal, column, gone}));

  // A file no longer there is reported and leaves the list.
  ASSERT_TRUE(QFile::remove(gone));
  RecentEntry(gone)->trigger();
  EXPECT_EQ(List().count(), 1);
  ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 1; }));
  EXPECT_TRUE(boxes_.texts[0].contains(QStringLiteral("gone.obj")));
  EXPECT_EQ(RecentEntries(), QStringList({pedestal, column}));

  for (QAction* a : host_->recentMenu()->actions())
    if (a->text() == QStringLiteral("&Clear Menu")) a->trigger();
  EXPECT_TRUE(RecentEntries().isEmpty());
  EXPECT_FALSE(host_->recentMenu()->isEnabled());
}

// The title: the scene's name (its first file), and the modified mark while objects are
// unsaved.
TEST_F(HostDesktopTest, TitleNamesTheSceneAndMarksChanges) {
  HostWindow& host = Start();
  EXPECT_EQ(host.windowTitle(), QStringLiteral("Untitled[*] - MELDRAKIT host"));
  EXPECT_FALSE(host.isWindowModified());
  host.importFiles({Demo("pedestal.obj"), Demo("column.obj")});
  EXPECT_EQ(host.windowTitle(), QStringLiteral("pedestal[*] - MELDRAKIT host"));
  EXPECT_FALSE(host.isWindowModified());
  host.importFiles({Demo("column.obj")});  // the scene keeps its name
  EXPECT_EQ(host.windowTitle(), QStringLiteral("pedestal[*] - MELDRAKIT host"));

  host.placeObject(tsxhost::SceneObjects().at(0), {{1, 1, 1}, {0, 0, 0}, {0, 0, 3}});
  EXPECT_TRUE(host.isWindowModified());
  Action("actionUndo")->trigger();
  EXPECT_FALSE(host.isWindowModified());

  // Emptied, the scene takes the name of the next file read into it.
  for (int i = 0; i < 3; ++i) {
    ClickRow(0);
    Action("actionDelete")->trigger();
  }
  ASSERT_EQ(List().count(), 0);
  host.importFiles({Demo("column.obj")});
  EXPECT_EQ(host.windowTitle(), QStringLiteral("column[*] - MELDRAKIT host"));
}

// After every undo and redo the title tells the truth: "Untitled" while the scene is
// empty, the scene's name while it holds something.
TEST_F(HostDesktopTest, TheTitleFollowsUndoAndRedo) {
  HostWindow& host = Start();
  host.importFiles({Demo("pedestal.obj")});
  host.importFiles({Demo("column.obj")});
  struct Step {
    const char* action;
    const char* title;
  };
  const Step steps[] = {
      {"actionUndo", "pedestal"}, {"actionUndo", "Untitled"}, {"actionRedo", "pedestal"},
      {"actionRedo", "pedestal"}, {"actionUndo", "pedestal"}, {"actionUndo", "Untitled"},
  };
  for (const Step& step : steps) {
    Action(step.action)->trigger();
    EXPECT_EQ(host.windowTitle(),
              QStringLiteral("%1[*] - MELDRAKIT host").arg(QLatin1String(step.title)))
        << step.action << ", " << List().count() << " objects";
  }
  // A file read into the emptied scene names it; undone, the scene is empty again.
  host.importFiles({Demo("column.obj")});
  EXPECT_EQ(host.windowTitle(), QStringLiteral("column[*] - MELDRAKIT host"));
  Action("actionUndo")->trigger();
  EXPECT_EQ(host.windowTitle(), QStringLiteral("Untitled[*] - MELDRAKIT host"));
  // Deleting everything empties the scene too; its undo brings the name back.
  host.importFiles({Demo("pedestal.obj")});
  ClickRow(0);
  Action("actionDelete")->trigger();
  EXPECT_EQ(host.windowTitle(), QStringLiteral("Untitled[*] - MELDRAKIT host"));
  Action("actionUndo")->trigger();
  EXPECT_EQ(host.windowTitle(), QStringLiteral("pedestal[*] - MELDRAKIT host"));
}

// A folder, dropped or named, whatever its name looks like, is refused with one and the
// same message; files beside it still load.
TEST_F(HostDesktopTest, AFolderGetsOneMessage) {
  QTemporaryDir dir;
  for (const char* name : {"kit", "kit.obj", "kit.glb"})
    ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(name)));
  HostWindow& host = Start();
  for (const char* name : {"kit", "kit.obj", "kit.glb"}) {
    SCOPED_TRACE(name);
    const QString folder = dir.filePath(QLatin1String(name));
    boxes_.texts.clear();
    const QStringList errors = host.importFiles({folder, Demo("column.obj")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], folder + QStringLiteral(": is a folder; import the files in it"));
    ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 1; }));
    ASSERT_EQ(Drop({QUrl::fromLocalFile(folder)}), std::make_pair(true, true));
    ASSERT_TRUE(WaitFor([&] { return boxes_.texts.size() == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(boxes_.texts.size(), 2);  // one box each time
    for (const QString& text : boxes_.texts)
      EXPECT_TRUE(text.endsWith(errors[0])) << text.toStdString();
  }
  EXPECT_EQ(List().count(), 3);
}

// Only a file read changes the folder the dialogs open in, also for the next session.
TEST_F(HostDesktopTest, OnlyASuccessfulImportMovesTheRememberedFolder) {
  QTemporaryDir good, bad;
  const QString column = good.filePath(QStringLiteral("column.obj"));
  ASSERT_TRUE(QFile::copy(Demo("column.obj"), column));
  const QString broken =
      host_test::WriteFile(bad.filePath(QStringLiteral("broken.obj")), "f 1 2 3\n");
  HostWindow* host = &Start();
  host->importFiles({column});
  const QString remembered = host->lastFolder();
  EXPECT_EQ(QFileInfo(remembered).canonicalFilePath(), QFileInfo(good.path()).canonicalFilePath());
  for (const QString& path : {broken, bad.filePath(QStringLiteral("missing.obj")), bad.path()}) {
    host->importFiles({path});
    EXPECT_EQ(host->lastFolder(), remembered) << path.toStdString();
  }
  host = &Start();  // the next session
  EXPECT_EQ(host->lastFolder(), remembered);
  // A file read and one refused in one import: the folder of the one read.
  host->importFiles({column, broken});
  EXPECT_EQ(host->lastFolder(), remembered);
}

// Every setting in one file under the organisation's folder: ~/.config/meldrakit/.
TEST_F(HostDesktopTest, AllSettingsLiveInOnePlace) {
  QTemporaryDir config;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  const QString organisation = QCoreApplication::organizationName(),
                application = QCoreApplication::applicationName();
  hostapp::SetApplicationNames();
  {
    host_ = std::make_unique<HostWindow>(
        HostWindow::Options{{MELDRA_BIN_DIR}, {}, {}});  // the user's settings
    host_->importFiles({Demo("pedestal.obj")});
    host_.reset();
  }
  QStringList files;
  QDirIterator it(config.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(config.path()).relativeFilePath(it.next());
  EXPECT_EQ(files, QStringList({QStringLiteral("meldrakit/meldrakit-host.ini")}));
  QSettings ini(config.filePath(QStringLiteral("meldrakit/meldrakit-host.ini")),
                QSettings::IniFormat);
  EXPECT_EQ(ini.value(QStringLiteral("recentFiles")).toStringList(),
            QStringList({QFileInfo(Demo("pedestal.obj")).absoluteFilePath()}));
  EXPECT_EQ(ini.value(QStringLiteral("dialogs/lastFolder")).toString(),
            QFileInfo(Demo("pedestal.obj")).absolutePath());
  QCoreApplication::setOrganizationName(organisation);
  QCoreApplication::setApplicationName(application);
}

// Closing the tool window (its "Close" button or its close box) chooses the Select tool;
// closing the about box leaves the tool chosen.
TEST_F(HostDesktopTest, ClosingTheToolWindowGoesBackToSelect) {
  struct Case {
    const char* name;
    std::function<void(QWidget* tool)> close;
    bool toolStaysChosen;
  };
  const Case cases[] = {
      {"Close button", [](QWidget* tool) { Press(tool, "Button1"); }, false},
      {"close box", [](QWidget* tool) { tool->close(); }, false},
      {"about box closed",
       [this](QWidget*) {
         QTest::mouseClick(ToolButton(), Qt::RightButton);
         QWidget* about = nullptr;
         ASSERT_TRUE(WaitFor(
             [&] { return (about = VisibleWindow(QStringLiteral("TTsxAboutForm"))) != nullptr; }));
         Press(about, "Button1");
         EXPECT_EQ(VisibleWindow(QStringLiteral("TTsxAboutForm")), nullptr);
       },
       true},
  };
  Start({Demo("pedestal.obj"), Demo("column.obj")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(ToolAction()->isChecked());
    c.close(tool);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(ToolAction()->isChecked(), c.toolStaysChosen);
    EXPECT_EQ(host_->selectToolAction()->isChecked(), !c.toolStaysChosen);
    EXPECT_EQ(ToolWindow() != nullptr, c.toolStaysChosen);
    if (c.toolStaysChosen)
      QTest::mouseClick(host_->findChild<QToolBar*>()->widgetForAction(host_->selectToolAction()),
                        Qt::LeftButton);
    EXPECT_EQ(ToolWindow(), nullptr);
  }
  // The tool comes back with its button, picks and all, and a join still works.
  QWidget* tool = OpenTool();
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(ToolAction()->isChecked());
  PickBoth(tool);
  Press(tool, "Button6");
  EXPECT_TRUE(WaitFor([&] { return List().count() == 3; }));
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

// The summary and the mouse hints share the bottom line where they fit, else the hints
// go a line up; cut short with an ellipsis where even one line is too wide.
TEST(OverlayLayout, LinesNeverOverlapAtAnyWidth) {
  host_test::EnsureApplication();
  const QFontMetrics metrics(QApplication::font());
  const QString info = QStringLiteral("3 objects, 62 faces, 4 ms");
  const QString hint =
      QStringLiteral("drag: orbit   middle/shift drag: pan   wheel: zoom   F: frame all");
  const int gap = metrics.horizontalAdvance(QStringLiteral("    "));
  const int both = metrics.horizontalAdvance(info) + gap + metrics.horizontalAdvance(hint);
  for (int width :
       {0, 30, 90, 184, 300, 480, 640, 699, both - 1, both, both + 1, 760, 1280, 2560}) {
    SCOPED_TRACE(width);
    const QRect area(8, 8, width, 300);
    const hostapp::OverlayLines lines = hostapp::LayOutOverlay(metrics, area, info, hint);
    for (const auto& [rect, text] :
         {std::pair(lines.infoRect, lines.info), std::pair(lines.hintRect, lines.hint)}) {
      EXPECT_EQ(rect.width(), metrics.horizontalAdvance(text));
      EXPECT_GE(rect.left(), area.left());
      EXPECT_LE(rect.left() + rect.width(), area.left() + area.width());
      EXPECT_EQ(rect.height(), metrics.height());
    }
    EXPECT_EQ(lines.infoRect.bottom(), area.bottom());
    // Apart: side by side on one line, or one above the other.
    const bool sideBySide =
        lines.infoRect.left() + lines.infoRect.width() + gap <= lines.hintRect.left() &&
        lines.infoRect.top() == lines.hintRect.top();
    const bool stacked = lines.hintRect.bottom() < lines.infoRect.top();
    EXPECT_TRUE(sideBySide || stacked);
    EXPECT_EQ(sideBySide, width >= both);
    if (width >= metrics.horizontalAdvance(hint)) {
      EXPECT_EQ(lines.hint, hint);
      EXPECT_EQ(lines.info, info);
      EXPECT_EQ(lines.hintRect.left() + lines.hintRect.width(),
                area.left() + width);  // right-aligned
    } else if (width > 0) {
      EXPECT_TRUE(lines.hint.endsWith(QChar(0x2026))) << lines.hint.toStdString();
    }
  }
}

// File > Import and Export chosen while a join pumps events open their dialogs only when
// it has returned, like Delete object and Place: a dialog's event loop would hold the join
// and a file read in the middle of it would change the scene under it.
TEST_F(HostDesktopTest, ImportAndExportDuringAJoinWaitForItsEnd) {
  const auto [first, second] = StartWithTwoGridsPicked(200);
  QWidget* tool = ToolWindow();
  ASSERT_NE(tool, nullptr);
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("second.obj"));
  files_.answers = {Demo("column.obj"), out};
  struct {
    bool fired = false;
    int depth = 0;
    std::size_t objects = 0;
    int dialogs = -1;
    QString status;
  } during;
  QTimer::singleShot(0, host_.get(), [&] {
    during.fired = true;
    during.depth = PluginDispatch::Depth();
    Action("actionImport")->trigger();
    Action("actionExport")->trigger();  // the second grid, selected now
    QApplication::processEvents();
    during.objects = tsxhost::SceneObjects().size();
    during.dialogs = static_cast<int>(files_.shown.size());
    during.status = host_->statusBar()->currentMessage();
  });
  Press(tool, "Button6");

  ASSERT_TRUE(during.fired);
  EXPECT_GT(during.depth, 0);
  EXPECT_EQ(during.objects, 2u);
  EXPECT_EQ(during.dialogs, 0);
  EXPECT_EQ(during.status, QStringLiteral("A tool is running: Export will be done when it ends"));
  ASSERT_TRUE(WaitFor([&] { return files_.shown.size() == 2; }));
  for (const host_test::FileDialogRecorder::Shown& shown : files_.shown) {
    SCOPED_TRACE(shown.title.toStdString());
    EXPECT_EQ(shown.pluginDepth, 0);
  }
  EXPECT_EQ(files_.shown[0].title, QStringLiteral("Import"));
  EXPECT_EQ(files_.shown[1].title, QStringLiteral("Export %1").arg(host_->listName(second)));
  // The join's result, then the file read after it.
  const std::vector<tsxSOBJ> after = tsxhost::SceneObjects();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(tsxPolyhGetNbrFaces(after[2]), 2 * 200 * 200 - 2);
  EXPECT_EQ(tsxhost::ObjectName(after[3]), "column");
  const tsxhost::ImportResult written = tsxhost::ReadObjFile(QFile::encodeName(out).toStdString());
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.mesh.faces.size(), 200u * 200u);
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('\n').toStdString();
}

}  // namespace
