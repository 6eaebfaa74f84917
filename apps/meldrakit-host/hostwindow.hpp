// The desktop host's main window: the 3D view, the object list, the menus and one
// toolbar button per tool plug-in.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "assembly.hpp"
#include "plugins.hpp"
#include "scenehistory.hpp"
#include "tsxhost.hpp"

class QAction;
class QActionGroup;
class QItemSelectionModel;
class QSettings;
class QListWidget;
class QMenu;
class QToolBar;
class QToolButton;

namespace hostapp {

class RecentFiles;
class SceneView;

// The names the object list shows for objects in list order: an object's own name (or
// "object N" when it has none), numbered from its second bearer on ("pedestal (2)").
QStringList ListNames(const std::vector<tsxSOBJ>& objects);

class HostWindow : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    QStringList pluginDirs;  // searched in order for *.tsx
    QStringList files;       // OBJ files imported at start
    QString settingsFile;    // INI file of every setting; empty: the user's (settings.hpp)
  };
  explicit HostWindow(const Options& options, QWidget* parent = nullptr);
  ~HostWindow() override;

  // The one import of the host (File > Import, Open Recent, dropped files, the command
  // line): imports the files, in any format the host library reads, as one undoable step
  // and selects the last one read; the importer's messages of the files that failed are
  // shown in one message box and returned (a folder is refused with one message of its
  // own). The first files read into an empty scene name it; the folder of the last file
  // read becomes the dialogs' folder (a failed one changes nothing).
  QStringList importFiles(const QStringList& paths);
  // The one entry point for objects that host code (not a plug-in) adds to the scene:
  // objects already in it become one undoable step named what, unsaved until exported,
  // and the last one is selected. What a plug-in adds is recorded the same way by itself.
  void addObjects(const QString& what, const std::vector<tsxSOBJ>& objects);
  // The same for objects made outside the scene (an assembly's): they enter it first.
  void addObjects(const QString& what, meldra::AssembledObjects& objects);
  // Writes the object in the format of the path's extension (world space); false with
  // *error set on failure.
  static bool exportObject(tsxSOBJ obj, const QString& path, QString* error);
  // The folder the Import and Export dialogs open in: the last one a file was imported
  // from or exported to, kept across sessions.
  QString lastFolder() const { return lastFolder_; }
  // Makes obj the only selected object and the active one, the host's current selection
  // (0: none), in the list and the view too.
  void selectObject(tsxSOBJ obj);
  // Selects exactly these objects, active the host's current selection (see selection.hpp).
  void selectObjects(const std::vector<tsxSOBJ>& objects, tsxSOBJ active);
  // The selected objects in list order.
  std::vector<tsxSOBJ> selectedObjects() const;
  // The one selection of the list and the view.
  QItemSelectionModel* selectionModel() const;
  // An undoable step. Done when no plug-in code runs, like Delete object and Quit: see
  // runWhenToolsIdle.
  void placeObject(tsxSOBJ obj, const tsxhost::Placement& placement);
  // The placement the Place dialog starts from: the last one set here, else the one
  // read back from the object's transform.
  tsxhost::Placement placementOf(tsxSOBJ obj) const;
  // The name the object list shows for obj; every message of the host uses it.
  QString listName(tsxSOBJ obj) const;
  // The scene's name in the title: the first file read into an empty scene, without its
  // extension; "Untitled" while the scene is empty, after an undo and a redo too.
  QString sceneName() const;
  // Object > Assemble on the objects selected in the list, in list order: the new
  // objects enter the scene as one undoable step, the parts stay; the report comes up
  // afterwards.
  void assembleSelected();

  SceneView* view() const { return view_; }
  QListWidget* objectList() const { return list_; }
  QAction* selectToolAction() const { return selectAction_; }
  SceneHistory* history() const { return history_; }
  QMenu* recentMenu() const { return recentMenu_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // The toolbar button of a plug-in, by module name ("MDR0030"); nullptr when absent.
  QToolButton* pluginButton(const QString& moduleName) const;
  // Messages about plug-ins that were skipped at start.
  const QStringList& pluginErrors() const { return pluginErrors_; }

 public slots:
  // Brings the list and the view in line with the scene.
  void refreshScene();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void buildMenus();
  void buildToolBar();
  void scheduleRefresh();
  void activatePlugin(Plugin* plugin);
  void activateSelectTool();
  void afterPluginCall();
  // The windows a tool showed when it was activated: when the user has closed all of
  // them, the toolbar goes back to the Select tool.
  void watchToolWindow(QWidget* window);
  void forgetToolWindows();
  void selectIfToolClosed();
  void updateTitle();
  void rebuildRecentMenu();
  // Asks before objects not exported would be lost; true to go on.
  bool confirmLosingWork();
  // Deactivates the active tool and hides the plug-ins' windows.
  void stopTools();
  void publishMainView();
  void showMessage(QMessageBox::Icon icon, const QString& text);
  void flushMessages();
  void updateStatus();
  // Runs action at once, or, while plug-in code is on the stack (a tool's handler
  // pumping events), when it has returned, with a note in the status bar meanwhile.
  void runWhenToolsIdle(const QString& what, std::function<void()> action);

  // Follows the shared selection: the host's current selection and the status bar.
  void selectionChanged();
  void buildViewMenu();
  void importDialog();
  void exportSelected();
  void rememberFolder(const QString& file);
  void deleteSelected();
  void placeSelected();
  void undoOrRedo(bool redo);

  SceneView* view_ = nullptr;
  QListWidget* list_ = nullptr;
  QToolBar* tools_ = nullptr;
  QActionGroup* toolGroup_ = nullptr;
  QAction* selectAction_ = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<QToolButton*, Plugin*> buttons_;
  Plugin* active_ = nullptr;
  QStringList pluginErrors_;
  Plugin* lastTool_ = nullptr;  // the tool last activated: what it adds bears its name
  std::vector<QPointer<QWidget>> toolWindows_;
  SceneHistory* history_ = nullptr;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<RecentFiles> recent_;
  QMenu* recentMenu_ = nullptr;
  QAction* undoAction_ = nullptr;
  QAction* redoAction_ = nullptr;
  bool toolChangedScene_ = false;  // the scene changed while plug-in code ran
  bool refreshPending_ = false;
  std::vector<std::pair<QMessageBox::Icon, QString>> pendingMessages_;
  bool showingMessages_ = false;
  int deferredActions_ = 0;  // waiting for a tool to return
  QString deferredNote_;
  QString lastFolder_;
  bool closeDeferred_ = false;
};

}  // namespace hostapp
