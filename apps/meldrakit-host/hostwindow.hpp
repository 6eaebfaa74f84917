// The desktop host's main window: the 3D view, the object list, the menus and one
// toolbar button per tool plug-in.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "assembly.hpp"
#include "plugins.hpp"
#include "tsxhost.hpp"

class QAction;
class QActionGroup;
class QListWidget;
class QToolBar;
class QToolButton;

namespace hostapp {

class SceneView;

class HostWindow : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    QStringList pluginDirs;  // searched in order for *.tsx
    QStringList files;       // OBJ files imported at start
  };
  explicit HostWindow(const Options& options, QWidget* parent = nullptr);
  ~HostWindow() override;

  // Imports the OBJ files; the importer's messages of the files that failed are shown in
  // one message box and returned.
  QStringList importFiles(const QStringList& paths);
  // Writes the object as OBJ + MTL; false with *error set on failure.
  static bool exportObject(tsxSOBJ obj, const QString& path, QString* error);
  // Makes obj the host's current selection (0: none), in the list and the view too.
  void selectObject(tsxSOBJ obj);
  // Done when no plug-in code runs, like Delete object and Quit: see runWhenToolsIdle.
  void placeObject(tsxSOBJ obj, const tsxhost::Placement& placement);
  // The placement the Place dialog starts from: the last one set here, else the one
  // read back from the object's transform.
  tsxhost::Placement placementOf(tsxSOBJ obj) const;
  // Object > Assemble on the objects selected in the list, in list order: the new
  // objects enter the scene, the parts stay; the report comes up afterwards.
  void assembleSelected();
  // The one way new objects of the host's own commands enter the scene.
  void addObjects(meldra::AssembledObjects& objects);

  SceneView* view() const { return view_; }
  QListWidget* objectList() const { return list_; }
  QAction* selectToolAction() const { return selectAction_; }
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

 private:
  void buildMenus();
  void buildToolBar();
  void scheduleRefresh();
  void activatePlugin(Plugin* plugin);
  void activateSelectTool();
  void afterPluginCall();
  // Deactivates the active tool and hides the plug-ins' windows.
  void stopTools();
  void publishMainView();
  void showMessage(QMessageBox::Icon icon, const QString& text);
  void flushMessages();
  void updateStatus();
  // Runs action at once, or, while plug-in code is on the stack (a tool's handler
  // pumping events), when it has returned, with a note in the status bar meanwhile.
  void runWhenToolsIdle(const QString& what, std::function<void()> action);

  void importDialog();
  void exportSelected();
  void deleteSelected();
  void placeSelected();

  SceneView* view_ = nullptr;
  QListWidget* list_ = nullptr;
  QToolBar* tools_ = nullptr;
  QActionGroup* toolGroup_ = nullptr;
  QAction* selectAction_ = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<QToolButton*, Plugin*> buttons_;
  Plugin* active_ = nullptr;
  QStringList pluginErrors_;
  std::map<tsxSOBJ, tsxhost::Placement> placements_;
  bool refreshPending_ = false;
  bool toolsStopped_ = false;
  std::vector<std::pair<QMessageBox::Icon, QString>> pendingMessages_;
  bool showingMessages_ = false;
  int deferredActions_ = 0;  // waiting for a tool to return
  QString deferredNote_;
  bool closeDeferred_ = false;
};

}  // namespace hostapp
