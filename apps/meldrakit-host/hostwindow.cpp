/*
 * Provides the host's main window: a scene view and an object list that share one selection model,
 * File/Edit/Object/View menus, and a toolbar with a button for each loaded plug-in. Plug-in code
 * runs from activatePlugin, the About entries and the button event filter. Scene-changing actions
 * pass through runWhenToolsIdle, which waits through PluginDispatch while plug-in code is on the
 * stack. Every scene change goes to scheduleRefresh and then refreshScene, which records new
 * objects in SceneHistory as undo steps and rebuilds the list and view. Messages are queued and
 * shown later from the event loop.
 */
#include "hostwindow.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <iostream>
#include <utility>

#include "assemble.hpp"
#include "dispatch.hpp"
#include "io/formats.hpp"
#include "placedialog.hpp"
#include "placement.hpp"
#include "recentfiles.hpp"
#include "sceneview.hpp"
#include "selection.hpp"
#include "settings.hpp"

namespace hostapp {
namespace {

// Used both for the drawn fallback and Select icons and as the toolbar's icon size, so a plug-in
// bitmap of this size is shown unscaled.
constexpr int kToolIconSize = 34;  // the size of a plug-in's toolbar bitmap

QString DisplayName(tsxSOBJ obj) {
  const QString name = QString::fromStdString(tsxhost::ObjectName(obj));
  // An object with an empty name is shown by its handle, e.g. "object 7".
  return name.isEmpty() ? QObject::tr("object %1").arg(obj) : name;
}

QIcon SelectIcon() {
  QPixmap pm(kToolIconSize, kToolIconSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  // The arrow's coordinates stay inside the 34-pixel square, with room for the 1.5-pixel outline.
  arrow.moveTo(10, 5);
  arrow.lineTo(10, 27);
  arrow.lineTo(15.5, 22);
  arrow.lineTo(19.5, 30);
  arrow.lineTo(23, 28.5);
  arrow.lineTo(19, 20.5);
  arrow.lineTo(26, 20.5);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  return QIcon(pm);
}

// For a plug-in whose resources hold no toolbar bitmap: its initials on a tile.
QIcon FallbackIcon(const QString& name) {
  QPixmap pm(kToolIconSize, kToolIconSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 60, 110), 1.5));
  p.setBrush(QColor(120, 150, 210));
  p.drawRoundedRect(QRectF(2, 2, kToolIconSize - 4, kToolIconSize - 4), 5, 5);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(Qt::white);
  // The first two characters of the name, upper-cased: "meshfix" gives "ME", and a one-letter name
  // gives one letter.
  p.drawText(pm.rect(), Qt::AlignCenter, name.left(2).toUpper());
  return QIcon(pm);
}

bool OwnedBy(const QWidget* w, const QWidget* owner) {
  // Walks the parent chain, starting at w itself, so a widget counts as owned by itself.
  for (; w; w = w->parentWidget())
    if (w == owner) return true;
  return false;
}

// The visible top-level windows that belong to no host window: the plug-ins' ones.
QList<QWidget*> VisiblePluginWindows() {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && PluginDispatch::IsPluginReceiver(w)) out << w;
  return out;
}

QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  // Null data or data without URLs gives an empty list; non-local URLs are skipped.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

namespace {
constexpr const char* kFolderKey = "dialogs/lastFolder";  // the settings key of lastFolder()
}  // namespace

QStringList ListNames(const std::vector<tsxSOBJ>& objects) {
  // A joined object takes its first source's name: number the repeats to tell them apart.
  QStringList names;
  QHash<QString, int> seen;
  for (tsxSOBJ h : objects) {
    const QString name = DisplayName(h);
    // The hash starts each name at 0, so the first occurrence keeps its plain name. For Cube,
    // Cube, Ball, Cube the list reads "Cube", "Cube (2)", "Ball", "Cube (3)", which depends on
    // list order.
    const int repeat = ++seen[name];
    names << (repeat == 1 ? name : QObject::tr("%1 (%2)").arg(name).arg(repeat));
  }
  return names;
}

HostWindow::HostWindow(const Options& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("HostWindow"));
  // The settings must be open before the last folder is read and before RecentFiles is built on
  // them.
  settings_ = OpenSettings(options.settingsFile);
  lastFolder_ = settings_->value(QLatin1String(kFolderKey)).toString();
  // Registered before any widget exists, so events of this window and its children are never
  // counted as plug-in code.
  PluginDispatch::AddHostWindow(this);
  setAcceptDrops(true);
  history_ = new SceneHistory(this);
  recent_ = std::make_unique<RecentFiles>(*settings_);

  view_ = new SceneView;
  view_->setObjectName(QStringLiteral("SceneView"));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("ObjectList"));
  list_->setAccessibleName(tr("Objects"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // One selection for both: whatever changes it, the list and the view show the same.
  view_->setSelectionModel(list_->selectionModel());
  auto* side = new QWidget;
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(4, 4, 4, 4);
  sideLayout->addWidget(new QLabel(tr("Objects")));
  sideLayout->addWidget(list_);
  auto* splitter = new QSplitter;
  splitter->addWidget(view_);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({1000, 240});
  setCentralWidget(splitter);
  statusBar()->addPermanentWidget(new QLabel);  // placeholder keeps the bar's height steady

  buildMenus();
  // Plug-ins are loaded after the menus and before the toolbar, which needs them for its buttons;
  // loading problems are collected rather than stopping the start-up.
  plugins_ = LoadPlugins(options.pluginDirs, &pluginErrors_);
  buildToolBar();
  if (!pluginErrors_.isEmpty())
    showMessage(QMessageBox::Warning,
                tr("These plug-ins were skipped:\n\n%1").arg(pluginErrors_.join('\n')));

  // Clicks in the list and in the view both change the one selection model (several
  // objects with Ctrl or Shift); its active object becomes the host's selection.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &HostWindow::selectionChanged);
  // The active object can change while the set of selected rows stays the same, so currentChanged
  // is followed as well.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &HostWindow::selectionChanged);
  // The main view's window handle is published again whenever the view gets a new native window.
  connect(view_, &SceneView::nativeWindowChanged, this, &HostWindow::publishMainView);
  connect(history_, &SceneHistory::stateChanged, this, &HostWindow::updateTitle);
  connect(history_, &SceneHistory::objectsTouched, this,
          [this](const std::vector<tsxSOBJ>& objects) {
            refreshScene();
            view_->placementsChanged();
            if (!objects.empty()) selectObjects(objects, objects.back());  // what came back
          });
  // Plug-ins ask for the main view's window: it needs one of its own from the start.
  tsxhost::SetMainViewHwnd(view_->winId());
  // The listener may fire inside a plug-in's handler: only note it there.
  tsxhost::SetSceneListener([this] {
    // The flag tells the next refreshScene that new objects came from a tool and should become
    // that tool's undo step.
    if (PluginDispatch::Depth() > 0) toolChangedScene_ = true;
    scheduleRefresh();
  });

  // Wholly on the screen at any size and scale factor, frame included.
  meldra_ui::FitAndCentre(this, QSize(1280, 800));
  // The list is built once before any import, so an empty scene still shows its status and title.
  refreshScene();
  if (!options.files.isEmpty()) importFiles(options.files);
}

HostWindow::~HostWindow() {
  // The children outlive this part of the window (the view's native window, for one, goes
  // with a last signal): nothing of theirs may reach it from here on.
  view_->disconnect(this);
  list_->disconnect(this);
  list_->selectionModel()->disconnect(this);
  history_->stack()->disconnect(this);  // it empties itself on its way out
  history_->disconnect(this);
  tsxhost::SetSceneListener(nullptr);
  for (const auto& entry : buttons_) entry.first->removeEventFilter(this);
  // Tool windows lose the event filter before the tools stop; otherwise hiding them in stopTools
  // would queue checks on a window that is being destroyed.
  forgetToolWindows();
  stopTools();
  // Last loaded, first unloaded; each plug-in's windows go with its library.
  while (!plugins_.empty()) plugins_.pop_back();
  // Cleared only after every plug-in library has gone, since plug-ins may ask for it until then.
  tsxhost::SetMainViewHwnd(0);
}

void HostWindow::buildMenus() {
  auto add = [this](QMenu* menu, const QString& text, const char* name, const QKeySequence& keys,
                    auto slot) {
    QAction* a = menu->addAction(text, keys, this, slot);
    a->setObjectName(QLatin1String(name));
  };
  QMenu* file = menuBar()->addMenu(tr("&File"));
  add(file, tr("&Import..."), "actionImport", QKeySequence::Open, [this] { importDialog(); });
  recentMenu_ = file->addMenu(tr("Open &Recent"));
  recentMenu_->setObjectName(QStringLiteral("menuRecent"));
  rebuildRecentMenu();
  add(file, tr("&Export selected object..."), "actionExport", QKeySequence(tr("Ctrl+E")),
      [this] { exportSelected(); });
  add(file, tr("&Delete selected objects"), "actionDelete", QKeySequence::Delete,
      [this] { deleteSelected(); });
  file->addSeparator();
  add(file, tr("&Quit"), "actionQuit", QKeySequence::Quit, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  add(edit, tr("&Undo"), "actionUndo", QKeySequence::Undo, [this] { undoOrRedo(false); });
  add(edit, tr("&Redo"), "actionRedo", QKeySequence(tr("Ctrl+Shift+Z")),
      [this] { undoOrRedo(true); });
  // These two lines rely on Undo and Redo being the first two actions added to the Edit menu.
  undoAction_ = edit->actions().at(0);
  redoAction_ = edit->actions().at(1);
  // Ctrl+Shift+Z comes first, followed by the platform's Redo bindings without repeats.
  QList<QKeySequence> redoKeys{QKeySequence(tr("Ctrl+Shift+Z"))};
  for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Redo))
    if (!redoKeys.contains(k)) redoKeys << k;
  redoAction_->setShortcuts(redoKeys);
  const QUndoStack* stack = history_->stack();
  // Both start disabled; from here on only the stack's can-undo and can-redo signals change them.
  undoAction_->setEnabled(false);
  redoAction_->setEnabled(false);
  connect(stack, &QUndoStack::canUndoChanged, undoAction_, &QAction::setEnabled);
  connect(stack, &QUndoStack::canRedoChanged, redoAction_, &QAction::setEnabled);
  connect(stack, &QUndoStack::undoTextChanged, this, [this](const QString& text) {
    undoAction_->setText(text.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(text));
  });
  connect(stack, &QUndoStack::redoTextChanged, this, [this](const QString& text) {
    redoAction_->setText(text.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(text));
  });

  QMenu* object = menuBar()->addMenu(tr("&Object"));
  add(object, tr("&Place..."), "actionPlace", QKeySequence(tr("Ctrl+P")),
      [this] { placeSelected(); });
  add(object, tr("&Assemble"), "actionAssemble", QKeySequence(tr("Ctrl+J")),
      [this] { assembleSelected(); });

  buildViewMenu();
}

void HostWindow::buildViewMenu() {
  QMenu* menu = menuBar()->addMenu(tr("&View"));
  // The numeric keypad's keys as modelling tools use them; with Num Lock off the same
  // keys arrive as the keypad's cursor keys.
  auto keypad = [](Qt::KeyboardModifiers mods, Qt::Key digit, Qt::Key cursor) {
    // For example, no modifiers with Key_1 and Key_End give keypad 1 and keypad End, which is what
    // the same key sends with Num Lock off.
    return QList<QKeySequence>{QKeySequence(mods | Qt::KeypadModifier | digit),
                               QKeySequence(mods | Qt::KeypadModifier | cursor)};
  };
  auto add = [this, menu](const QString& text, const char* name, const QList<QKeySequence>& keys,
                          auto slot) {
    QAction* a = menu->addAction(text, this, slot);
    a->setObjectName(QLatin1String(name));
    a->setShortcuts(keys);
    return a;
  };
  add(tr("&Frame all"), "actionFrameAll", {QKeySequence(tr("F"))}, [this] { view_->frameAll(); });
  add(tr("Frame &selected"), "actionFrameSelected",
      {QKeySequence(tr("Shift+F")), QKeySequence(Qt::KeypadModifier | Qt::Key_Period)}, [this] {
        if (!view_->frameSelected())
          statusBar()->showMessage(tr("Select the objects to frame first."), 5000);
      });
  QAction* wire = add(tr("&Wireframe"), "actionWireframe", {QKeySequence(tr("W"))},
                      [this](bool on) { view_->setWireframe(on); });
  wire->setCheckable(true);
  menu->addSeparator();
  using View = SceneView::StandardView;
  struct Entry {
    const char* text;
    const char* name;
    View view;
    Qt::KeyboardModifiers mods;
    Qt::Key digit, cursor;
  };
  // QT_TR_NOOP only marks the texts for translation; tr(e.text) below translates them when the
  // menu is built.
  const Entry entries[] = {
      {QT_TR_NOOP("F&ront"), "actionViewFront", View::Front, {}, Qt::Key_1, Qt::Key_End},
      {QT_TR_NOOP("&Top"), "actionViewTop", View::Top, {}, Qt::Key_7, Qt::Key_Home},
      {QT_TR_NOOP("R&ight"), "actionViewRight", View::Right, {}, Qt::Key_3, Qt::Key_PageDown},
      {QT_TR_NOOP("&Back"), "actionViewBack", View::Back, Qt::ControlModifier, Qt::Key_1,
       Qt::Key_End},
      {QT_TR_NOOP("B&ottom"), "actionViewBottom", View::Bottom, Qt::ControlModifier, Qt::Key_7,
       Qt::Key_Home},
      {QT_TR_NOOP("&Left"), "actionViewLeft", View::Left, Qt::ControlModifier, Qt::Key_3,
       Qt::Key_PageDown},
  };
  for (const Entry& e : entries) {
    // A separator sets the three Ctrl views (Back, Bottom, Left) apart from the plain ones.
    if (e.view == View::Back) menu->addSeparator();
    // The view is copied into a local so the lambda captures a value, not the loop's reference.
    const View view = e.view;
    add(tr(e.text), e.name, keypad(e.mods, e.digit, e.cursor),
        [this, view] { view_->setStandardView(view); });
  }
}

void HostWindow::buildToolBar() {
  tools_ = addToolBar(tr("Tools"));
  tools_->setObjectName(QStringLiteral("ToolBar"));
  tools_->setMovable(false);
  tools_->setIconSize(QSize(kToolIconSize, kToolIconSize));
  toolGroup_ = new QActionGroup(this);
  // Exclusive: checking a plug-in's button unchecks Select and every other tool.
  toolGroup_->setExclusive(true);
  QMenu* menu = menuBar()->addMenu(tr("&Tools"));

  selectAction_ = new QAction(SelectIcon(), tr("Select"), this);
  selectAction_->setObjectName(QStringLiteral("SelectTool"));
  selectAction_->setToolTip(tr("Select: click an object in the view or the list"));
  selectAction_->setCheckable(true);
  selectAction_->setChecked(true);
  toolGroup_->addAction(selectAction_);
  tools_->addAction(selectAction_);
  menu->addAction(selectAction_);
  connect(selectAction_, &QAction::triggered, this, &HostWindow::activateSelectTool);
  // A separator is added only when at least one plug-in's button follows.
  if (!plugins_.empty()) {
    tools_->addSeparator();
    menu->addSeparator();
  }

  for (const auto& owned : plugins_) {
    Plugin* p = owned.get();
    // A plug-in whose descriptor has an empty name is listed by its module name.
    const QString name = p->descriptor().name.isEmpty() ? p->moduleName() : p->descriptor().name;
    const QIcon icon = p->bitmap().isNull() ? FallbackIcon(name) : QIcon(p->bitmap());
    auto* action = new QAction(icon, name, this);
    action->setToolTip(p->toolTip());
    action->setCheckable(true);
    toolGroup_->addAction(action);
    tools_->addAction(action);
    menu->addAction(action);
    connect(action, &QAction::triggered, this, [this, p] { activatePlugin(p); });
    // The About entry makes the same rightClick call as a right click on the tool's button.
    menu->addAction(tr("About %1").arg(name), this, [this, p] {
      p->rightClick();
      afterPluginCall();
    });
    // The filter on the toolbar's button catches right clicks and the menu key; buttons_ maps the
    // button back to its plug-in for eventFilter and pluginButton.
    if (auto* button = qobject_cast<QToolButton*>(tools_->widgetForAction(action))) {
      button->setObjectName(p->moduleName());
      button->installEventFilter(this);  // right clicks
      buttons_[button] = p;
    }
  }
}

bool HostWindow::eventFilter(QObject* watched, QEvent* e) {
  // A window manager hiding the window with the host (minimised) sends spontaneous ones.
  if (e->type() == QEvent::Hide && !e->spontaneous() && watched->isWidgetType()) {
    for (const QPointer<QWidget>& w : toolWindows_) {
      if (w != watched) continue;
      // Looked at once the plug-in's handler that hid it has returned.
      QMetaObject::invokeMethod(
          this, [this] { PluginDispatch::RunOrDefer(this, [this] { selectIfToolClosed(); }); },
          Qt::QueuedConnection);
      break;
    }
  }
  auto* button = qobject_cast<QToolButton*>(watched);
  const auto it = button ? buttons_.find(button) : buttons_.end();
  if (it != buttons_.end()) {
    Plugin* p = it->second;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        // A right press calls the plug-in and is consumed; other buttons fall through to the
        // default handling.
        if (static_cast<QMouseEvent*>(e)->button() != Qt::RightButton) break;
        p->rightClick();
        afterPluginCall();
        return true;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // The release and double click of the right button are consumed too, so the button never
        // reacts to the click the plug-in already handled.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) return true;
        break;
      case QEvent::ContextMenu:
        // A mouse right click was handled at its press; the menu key comes only here.
        if (static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Mouse) {
          p->rightClick();
          afterPluginCall();
        }
        // Every context-menu event on a tool button is consumed, so no menu appears.
        return true;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

QToolButton* HostWindow::pluginButton(const QString& moduleName) const {
  for (const auto& [button, plugin] : buttons_)
    if (plugin->moduleName() == moduleName) return button;
  return nullptr;
}

void HostWindow::activatePlugin(Plugin* plugin) {
  // Clicking the tool that is already active keeps it active and keeps its watched windows; only a
  // switch deactivates the previous tool and forgets its windows.
  if (active_ != plugin) {
    if (Plugin* previous = std::exchange(active_, nullptr)) previous->deactivate();
    forgetToolWindows();
  }
  // Windows visible after leftClick that were not visible before it are taken to be this tool's
  // windows and are watched for closing.
  const QList<QWidget*> before = VisiblePluginWindows();
  active_ = plugin;
  lastTool_ = plugin;
  plugin->leftClick();
  for (QWidget* w : VisiblePluginWindows())
    if (!before.contains(w)) watchToolWindow(w);
  afterPluginCall();
}

void HostWindow::watchToolWindow(QWidget* window) {
  // A window already in the list is not added again, so it never gets a second event filter.
  for (const QPointer<QWidget>& w : toolWindows_)
    if (w == window) return;
  toolWindows_.emplace_back(window);
  window->installEventFilter(this);
}

void HostWindow::forgetToolWindows() {
  for (const QPointer<QWidget>& w : toolWindows_)
    if (w) w->removeEventFilter(this);
  toolWindows_.clear();
}

void HostWindow::selectIfToolClosed() {
  // There is nothing to decide without an active tool, or when the tool opened no window.
  if (!active_ || toolWindows_.empty()) return;
  for (const QPointer<QWidget>& w : toolWindows_)
    if (w && w->isVisible()) return;
  // Closed by the user: the tool is done, as if Select had been chosen.
  forgetToolWindows();
  selectAction_->setChecked(true);
  activateSelectTool();
}

void HostWindow::activateSelectTool() {
  // active_ is cleared before deactivate, so anything reached from inside that call already finds
  // no active tool.
  Plugin* p = std::exchange(active_, nullptr);
  if (!p) return;
  forgetToolWindows();
  p->deactivate();
  afterPluginCall();
}

void HostWindow::afterPluginCall() { scheduleRefresh(); }

void HostWindow::stopTools() {
  if (active_) {
    Plugin* p = active_;
    active_ = nullptr;
    p->deactivate();
    // The null check allows this to run before the toolbar has been built.
    if (selectAction_) selectAction_->setChecked(true);
  }
  // Close what the plug-ins left open before their code goes away.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !OwnedBy(w, this)) w->hide();
}

void HostWindow::closeEvent(QCloseEvent* e) {
  if (PluginDispatch::Depth() > 0) {
    // Closing stops the tools and then unloads them: not under a running one.
    e->ignore();
    // A second close request while one is queued adds nothing; the flag is cleared when the queued
    // close runs.
    if (closeDeferred_) return;
    closeDeferred_ = true;
    runWhenToolsIdle(tr("Quit"), [this] {
      closeDeferred_ = false;
      close();
    });
    return;
  }
  if (!confirmLosingWork()) {
    e->ignore();
    return;
  }
  stopTools();
  e->accept();
}

bool HostWindow::confirmLosingWork() {
  const std::vector<tsxSOBJ> unsaved = history_->unsaved();
  if (unsaved.empty()) return true;
  // With 15 unsaved objects the box lists 12 names and then "and 3 more".
  constexpr std::size_t kNamed = 12;  // the box stays on the screen
  QStringList names;
  for (std::size_t i = 0; i < std::min(unsaved.size(), kNamed); ++i) names << listName(unsaved[i]);
  if (unsaved.size() > kNamed) names << tr("and %1 more").arg(unsaved.size() - kNamed);
  QMessageBox box(QMessageBox::Warning, tr("meldrakit-host"),
                  tr("These objects were added or changed since they were last exported:\n\n%1\n\n"
                     "Quit and lose them?")
                      .arg(names.join('\n')),
                  QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("ConfirmQuit"));
  box.setTextFormat(Qt::PlainText);  // object names are the user's text
  box.button(QMessageBox::Discard)->setText(tr("&Quit without exporting"));
  box.setDefaultButton(QMessageBox::Cancel);
  // Only the Discard button, shown as "Quit without exporting", lets the close go ahead; Cancel
  // and Esc keep the window.
  return box.exec() == QMessageBox::Discard;
}

void HostWindow::dragEnterEvent(QDragEnterEvent* e) {
  // A drag is accepted only if it carries at least one local file path.
  if (!LocalFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void HostWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (!LocalFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void HostWindow::dropEvent(QDropEvent* e) {
  const QStringList paths = LocalFiles(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  // After the drop has finished: the program the files came from waits for it.
  QMetaObject::invokeMethod(
      this,
      [this, paths] { runWhenToolsIdle(tr("Import"), [this, paths] { importFiles(paths); }); },
      Qt::QueuedConnection);
}

// deferredActions_ counts the queued actions, and the status-bar note stays until the last one has
// run. The queued action has this window as its context, so it is dropped if the window is gone by
// then.
void HostWindow::runWhenToolsIdle(const QString& what, std::function<void()> action) {
  if (PluginDispatch::Depth() == 0) {
    action();
    return;
  }
  ++deferredActions_;
  deferredNote_ = tr("A tool is running: %1 will be done when it ends").arg(what);
  updateStatus();
  PluginDispatch::RunOrDefer(this, [this, action = std::move(action)] {
    // The count drops before the action runs, so the action's own updateStatus already sees the
    // note cleared once none are left.
    if (--deferredActions_ == 0) deferredNote_.clear();
    action();
    updateStatus();
  });
}

void HostWindow::publishMainView() { tsxhost::SetMainViewHwnd(view_->internalWinId()); }

void HostWindow::scheduleRefresh() {
  // Many scene notifications before the event loop runs collapse into a single queued
  // refreshScene.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(this, &HostWindow::refreshScene, Qt::QueuedConnection);
}

void HostWindow::refreshScene() {
  // The flag is cleared first, so a scene change made during this refresh schedules a new one.
  refreshPending_ = false;
  // What plug-in code put in the scene is a step of its own; what came in behind the
  // host's back otherwise (a test, a program building the scene first) is taken as is.
  const std::vector<tsxSOBJ> arrived = history_->newcomers();
  // Reads and clears the tool flag in one step, so each tool change is recorded at most once.
  const bool fromTool = std::exchange(toolChangedScene_, false);
  std::vector<tsxSOBJ> handles = history_->listOrder();
  QStringList names = ListNames(handles);
  // The names of the new objects are collected in list order, with the same repeat numbering the
  // list shows.
  if (!arrived.empty() && fromTool) {
    QStringList added;
    for (std::size_t i = 0; i < handles.size(); ++i)
      if (std::find(arrived.begin(), arrived.end(), handles[i]) != arrived.end())
        added << names[static_cast<int>(i)];
    // The step is named after the last tool used, or "A tool" when that tool has no descriptor
    // name.
    const QString tool = lastTool_ && !lastTool_->descriptor().name.isEmpty()
                             ? lastTool_->descriptor().name
                             : tr("A tool");
    history_->recordAdded(StepName(tool, added, tr("objects")), arrived,
                          SceneHistory::Origin::Work);
  } else {
    // New objects not flagged as a tool's work join the history without an undo step.
    history_->adopt(arrived);
  }
  // The selection stays on the objects still there; after a join, the new object alone
  // is what the user looks at next.
  std::vector<tsxSOBJ> selected = selectedObjects();
  tsxSOBJ active = ActiveObject(*list_->selectionModel());
  if (!arrived.empty() && fromTool) {
    // After a tool adds objects, the selection becomes the last arrival alone.
    selected = {arrived.back()};
    active = arrived.back();
  }
  {
    const QSignalBlocker block(list_->selectionModel());  // one change below, not one per row
    list_->clear();
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const tsxSOBJ h = handles[i];
      auto* item = new QListWidgetItem(names[static_cast<int>(i)], list_);
      // The handle stored in each row is what the selection helpers read to map rows back to
      // objects.
      item->setData(kHandleRole, QVariant::fromValue(h));
      item->setToolTip(tr("%L1 vertices, %L2 texture coordinates, %L3 faces")
                           .arg(tsxPolyhGetNbrVxs(h))
                           .arg(tsxPolyhGetNbrUV(h))
                           .arg(tsxPolyhGetNbrFaces(h)));
    }
  }
  // Framing happens only when the view goes from no faces to some, so later refreshes keep the
  // user's camera.
  const bool wasEmpty = view_->faceCount() == 0;
  view_->setObjects(handles);
  selectObjects(selected, active);
  if (wasEmpty && view_->faceCount() > 0) view_->frameAll();
  updateStatus();
  updateTitle();
}

QString HostWindow::listName(tsxSOBJ obj) const {
  const std::vector<tsxSOBJ> order = history_->listOrder();
  const auto it = std::find(order.begin(), order.end(), obj);
  // The index into ListNames keeps numbered repeats such as "Cube (2)" equal to the list's text;
  // an object not in the list order falls back to DisplayName.
  return it == order.end() ? DisplayName(obj)
                           : ListNames(order).at(static_cast<int>(it - order.begin()));
}

QString HostWindow::sceneName() const {
  const QString name = history_->sceneName();
  // The title falls back to "Untitled" when the history has no name or the scene has no objects.
  return name.isEmpty() || tsxhost::SceneObjects().empty() ? tr("Untitled") : name;
}

void HostWindow::updateTitle() {
  // "[*]" is Qt's placeholder for the modified mark, shown while any object is unsaved.
  setWindowTitle(tr("%1[*] - MELDRAKIT host").arg(sceneName()));
  setWindowModified(!history_->unsaved().empty());
}

void HostWindow::rebuildRecentMenu() {
  recentMenu_->clear();
  const QStringList files = recent_->files();
  for (int i = 0; i < files.size(); ++i) {
    const QString path = files[i];
    // Ampersands are doubled so a file named "R&D.obj" shows literally instead of making D a
    // mnemonic.
    const QString shown =
        QFileInfo(path).fileName().replace('&', QStringLiteral("&&"));  // no mnemonic
    // The list number becomes the mnemonic: "&1 part.obj", "&2 ...".
    QAction* a = recentMenu_->addAction(tr("&%1 %2").arg(i + 1).arg(shown), this, [this, path] {
      runWhenToolsIdle(tr("Import"), [this, path] { importFiles({path}); });
    });
    a->setData(path);
    a->setStatusTip(path);
    a->setToolTip(path);
  }
  if (!files.isEmpty()) recentMenu_->addSeparator();
  QAction* clear = recentMenu_->addAction(tr("&Clear Menu"), this, [this] {
    recent_->clear();
    rebuildRecentMenu();
  });
  clear->setEnabled(!files.isEmpty());
  // With no recent files the whole submenu is disabled, together with its Clear entry.
  recentMenu_->setEnabled(!files.isEmpty());
}

void HostWindow::selectObject(tsxSOBJ obj) { selectObjects({obj}, obj); }

void HostWindow::selectObjects(const std::vector<tsxSOBJ>& objects, tsxSOBJ active) {
  SelectObjects(*list_->selectionModel(), objects, active);
  if (const QModelIndex current = list_->currentIndex(); current.isValid())
    list_->scrollTo(current);
  selectionChanged();  // also when the selection model saw no change
}

std::vector<tsxSOBJ> HostWindow::selectedObjects() const {
  return SelectedObjects(*list_->selectionModel());
}

QItemSelectionModel* HostWindow::selectionModel() const { return list_->selectionModel(); }

void HostWindow::selectionChanged() {
  tsxhost::SetSelection(ActiveObject(*list_->selectionModel()));
  updateStatus();
}

void HostWindow::updateStatus() {
  if (!deferredNote_.isEmpty()) {
    statusBar()->showMessage(deferredNote_);
    return;
  }
  // This is the object selectionChanged passed to the host as its selection.
  const tsxSOBJ sel = tsxGetCurrentSelection();
  if (!sel) {
    statusBar()->showMessage(tr("No object selected"));
    return;
  }
  QString text = tr("%1: %L2 vertices, %L3 faces")
                     .arg(listName(sel))
                     .arg(tsxPolyhGetNbrVxs(sel))
                     .arg(tsxPolyhGetNbrFaces(sel));
  if (const std::size_t n = selectedObjects().size(); n > 1)
    text += tr(" (%1 objects selected)").arg(n);
  statusBar()->showMessage(text);
}

QStringList HostWindow::importFiles(const QStringList& paths) {
  // Only an import into an empty scene names the scene, after the first opened file: "/a/ship.obj"
  // gives "ship".
  const bool wasEmpty = tsxhost::SceneObjects().empty();
  QStringList errors, opened, failed;
  std::vector<tsxSOBJ> added;
  for (const QString& path : paths) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Folders are rejected before the importer is called, whatever their name looks like.
    if (QFileInfo(path).isDir()) {  // whatever its name looks like
      failed << absolute;
      errors << tr("%1: is a folder; import the files in it").arg(path);
      continue;
    }
    std::string error;
    std::vector<std::string> warnings;
    // encodeName converts the path to the file system's 8-bit encoding for the importer.
    const tsxSOBJ h = tsxhost::ImportFile(QFile::encodeName(path).toStdString(), &error, &warnings);
    // Warnings go to standard error only; they never stop the import or show a box.
    for (const std::string& w : warnings) std::cerr << "meldrakit-host: " << w << '\n';
    if (h) {
      added.push_back(h);
      opened << absolute;
    } else {
      failed << absolute;
      errors << (error.empty() ? tr("%1: cannot be imported").arg(path)
                               : QString::fromStdString(error));
    }
  }
  if (!added.empty()) {
    QStringList fileNames;
    for (const QString& path : opened) fileNames << QFileInfo(path).fileName();
    // All files opened in one call become a single undo step.
    history_->recordAdded(StepName(tr("Import"), fileNames, tr("files")), added,
                          SceneHistory::Origin::File,
                          wasEmpty ? QFileInfo(opened[0]).completeBaseName() : QString());
  }
  // Files that opened are added to the recent list, and paths that failed are passed along
  // separately.
  recent_->update(opened, failed);
  rebuildRecentMenu();
  if (!opened.isEmpty()) rememberFolder(opened.back());
  refreshScene();
  if (!added.empty()) {
    selectObject(added.back());
    view_->frameAll();
  }
  if (!errors.isEmpty())
    showMessage(QMessageBox::Warning, tr("Import failed:\n\n%1").arg(errors.join('\n')));
  // The list is empty when every file imported.
  return errors;
}

void HostWindow::addObjects(const QString& what, const std::vector<tsxSOBJ>& objects) {
  history_->recordAdded(what, objects, SceneHistory::Origin::Work);
  refreshScene();
  // The last object is selected only if it is in the scene.
  if (!objects.empty() && tsxhost::InScene(objects.back())) selectObject(objects.back());
}

bool HostWindow::exportObject(tsxSOBJ obj, const QString& path, QString* error) {
  const tsxhost::ExportResult r = tsxhost::WriteFile({obj}, QFile::encodeName(path).toStdString());
  // error is written only on failure, so callers must pass a valid pointer.
  if (!r.ok) *error = QString::fromStdString(r.error);
  return r.ok;
}

namespace {

// The extension of the first pattern of a filter: "glTF 2.0 binary (*.glb)" gives "glb".
QString FirstExtension(const QString& filter) {
  const int star = filter.indexOf(QStringLiteral("*."));
  // Without a "*." pattern the result is empty.
  if (star < 0) return {};
  int end = star + 2;
  while (end < filter.size() && filter[end] != ' ' && filter[end] != ')') ++end;
  return filter.mid(star + 2, end - star - 2);
}
}  // namespace

void HostWindow::rememberFolder(const QString& file) {
  lastFolder_ = QFileInfo(file).absolutePath();
  // The folder is stored in the settings at once, so the next start opens its dialogs there.
  settings_->setValue(QLatin1String(kFolderKey), lastFolder_);
}

void HostWindow::importDialog() {
  // The file dialog's event loop would hold a running tool until it is closed.
  runWhenToolsIdle(tr("Import"), [this] {
    QFileDialog dialog(this, tr("Import"), lastFolder_,
                       QString::fromStdString(tsxhost::ReadFilter()));
    dialog.setObjectName(QStringLiteral("importDialog"));
    dialog.setOption(
        QFileDialog::DontUseNativeDialog);  // Qt's own: the same everywhere, and accessible
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    importFiles(dialog.selectedFiles());
  });
}

void HostWindow::exportSelected() {
  // A missing selection is reported at once instead of waiting for a running tool.
  const tsxSOBJ sel = tsxGetCurrentSelection();
  if (!sel) {
    showMessage(QMessageBox::Information, tr("Select the object to export first."));
    return;
  }
  // The object selected now, not whatever is selected when a running tool is done.
  runWhenToolsIdle(tr("Export"), [this, sel] {
    // The object may have been deleted while the action waited; it is checked again after the
    // dialog, whose event loop can let other actions run.
    if (!tsxhost::InScene(sel)) return;
    const QString name = listName(sel);
    QFileDialog dialog(this, tr("Export %1").arg(name), lastFolder_,
                       QString::fromStdString(tsxhost::WriteFilter()));
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suggested file name is the list name with ".obj" added.
    dialog.selectFile(name + QStringLiteral(".obj"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (!tsxhost::InScene(sel)) return;
    QString path = dialog.selectedFiles().front();
    // A name typed without extension takes the chosen filter's.
    if (QFileInfo(path).suffix().isEmpty())
      path += '.' + FirstExtension(dialog.selectedNameFilter());
    QString error;
    if (exportObject(sel, path, &error)) {
      // Only a successful write marks the object exported, which removes it from the unsaved list
      // used by the title and the quit prompt.
      history_->markExported(sel);
      rememberFolder(path);
      statusBar()->showMessage(tr("Exported %1 to %2").arg(name, path), 8000);
    } else {
      showMessage(QMessageBox::Warning, tr("Export failed:\n\n%1").arg(error));
    }
  });
}

void HostWindow::deleteSelected() {
  const std::vector<tsxSOBJ> selected = selectedObjects();
  if (selected.empty()) return;
  // The objects selected now, not whatever is selected when a running tool is done.
  runWhenToolsIdle(tr("Delete"), [this, selected] {
    std::vector<tsxSOBJ> live;
    QStringList names;
    for (tsxSOBJ obj : selected) {
      // Objects deleted while the action waited are skipped, and their names are left out of the
      // step name.
      if (!tsxhost::InScene(obj)) continue;
      live.push_back(obj);
      names << listName(obj);
    }
    // One step for all of them; the host clears its selection with the active one.
    if (!live.empty()) history_->remove(StepName(tr("Delete"), names, tr("objects")), live);
  });
}

void HostWindow::undoOrRedo(bool redo) {
  // Objects go and come back: not under a running tool.
  runWhenToolsIdle(redo ? tr("Redo") : tr("Undo"), [this, redo] {
    // Undo or redo runs only when no plug-in code is on the stack, since either can remove objects
    // or bring them back.
    if (redo)
      history_->stack()->redo();
    else
      history_->stack()->undo();
  });
}

tsxhost::Placement HostWindow::placementOf(tsxSOBJ obj) const {
  const SceneHistory::PlacementState state = history_->placementState(obj);
  // A stored typed placement is used when there is one; otherwise one is derived from the object's
  // transform.
  return state.typed ? *state.typed : PlacementFromTransform(state.transform);
}

void HostWindow::placeObject(tsxSOBJ obj, const tsxhost::Placement& placement) {
  runWhenToolsIdle(tr("Place"), [this, obj, placement] {
    if (!tsxhost::InScene(obj)) return;
    // The current state is the before state, so this placement is one undo step.
    history_->place(tr("Place %1").arg(listName(obj)), obj, history_->placementState(obj),
                    placement);
  });
}

void HostWindow::placeSelected() {
  // The dialog too: its event loop would hold a running tool until it is closed.
  runWhenToolsIdle(tr("Place"), [this] {
    const tsxSOBJ sel = tsxGetCurrentSelection();
    if (!sel) {
      showMessage(QMessageBox::Information, tr("Select the object to place first."));
      return;
    }
    const QString name = listName(sel);
    // The state before the dialog is kept both for Cancel and as the start of the single step made
    // on OK, so Apply previews never reach the history.
    const SceneHistory::PlacementState before = history_->placementState(sel);
    PlaceDialog dialog(name, placementOf(sel), this);
    // Apply shows the placement; OK makes it one step, whatever was applied before it;
    // Cancel puts the object back where it was.
    connect(&dialog, &PlaceDialog::applied, this, [this, sel](const tsxhost::Placement& p) {
      history_->preview(sel, p);
      view_->placementsChanged();
    });
    if (dialog.exec() == QDialog::Accepted) {
      history_->place(tr("Place %1").arg(name), sel, before, dialog.placement());
    } else {
      history_->restorePlacement(sel, before);
      view_->placementsChanged();
    }
  });
}

void HostWindow::assembleSelected() {
  // The selection now, not whatever is selected when a running tool is done.
  const std::vector<tsxSOBJ> parts = selectedObjects();
  runWhenToolsIdle(tr("Assemble"), [this, parts] {
    std::vector<tsxSOBJ> live;
    for (tsxSOBJ p : parts)
      if (tsxhost::InScene(p)) live.push_back(p);
    if (live.empty()) {
      showMessage(QMessageBox::Information, tr("Select the objects to assemble first."));
      return;
    }
    const std::optional<meldra::AssembleOptions> options =
        AskAssemblyOptions(static_cast<int>(live.size()), this);
    if (!options) return;
    meldra::Assembly outcome = RunAssembly(live, *options, this);
    if (outcome.code == meldra::kErrToleranceTooCoarse) {
      // finestEdgePart indexes the parts in the order passed to RunAssembly, which is why live is
      // indexed here; a negative index gives an empty part name.
      const int part = outcome.report.scale.finestEdgePart;
      showMessage(
          QMessageBox::Warning,
          TooCoarseText(outcome.report,
                        part >= 0 ? listName(live[static_cast<std::size_t>(part)]) : QString()));
      return;
    }
    if (outcome.code != 0) return;  // its message has been shown
    // With no junction and no contact, nothing is added to the scene and only the tolerance used
    // is reported.
    if (outcome.report.junctions == 0 && outcome.report.contacts == 0) {
      showMessage(QMessageBox::Information,
                  tr("No junction found among the %n selected object(s) at tolerance %1.", nullptr,
                     static_cast<int>(live.size()))
                      .arg(QString::number(outcome.report.tolerance, 'g', 6)));
      return;
    }
    QStringList names;
    for (tsxSOBJ p : live) names << listName(p);
    // This calls the AssembledObjects overload, which adds the objects to the scene before
    // recording them.
    addObjects(StepName(tr("Assemble"), names, tr("parts")), outcome.objects);
    showMessage(QMessageBox::Information,
                AssemblySummary(outcome.report, [this](tsxSOBJ obj) { return listName(obj); }));
  });
}

void HostWindow::addObjects(const QString& what, meldra::AssembledObjects& objects) {
  // The handles are read before AddToScene, and that list is then recorded and selected.
  const std::vector<tsxSOBJ> added = objects.Handles();
  objects.AddToScene();
  addObjects(what, added);
}

void HostWindow::showMessage(QMessageBox::Icon icon, const QString& text) {
  // Shown from the event loop: callers may be inside a constructor or a plug-in call.
  pendingMessages_.emplace_back(icon, text);
  // The zero timer lets the boxes run from the event loop after the current call has returned.
  QTimer::singleShot(0, this, &HostWindow::flushMessages);
}

void HostWindow::flushMessages() {
  // box.exec runs an event loop, so a new showMessage can arm another flush during it; the guard
  // stops that flush, and the loop that is already running shows the new message.
  if (showingMessages_) return;
  showingMessages_ = true;
  while (!pendingMessages_.empty()) {
    const auto [icon, text] = pendingMessages_.front();
    // Messages are shown in the order they were queued.
    pendingMessages_.erase(pendingMessages_.begin());
    QMessageBox box(icon, tr("meldrakit-host"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // file names and file contents, never markup
    box.exec();
  }
  showingMessages_ = false;
}

}  // namespace hostapp
