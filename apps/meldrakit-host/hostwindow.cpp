#include "hostwindow.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <iostream>

#include "assemble.hpp"
#include "dispatch.hpp"
#include "objio.hpp"
#include "placedialog.hpp"
#include "sceneview.hpp"

namespace hostapp {
namespace {

constexpr int kToolIconSize = 34;  // the size of a plug-in's toolbar bitmap

QString DisplayName(tsxSOBJ obj) {
  const QString name = QString::fromStdString(tsxhost::ObjectName(obj));
  return name.isEmpty() ? QObject::tr("object %1").arg(obj) : name;
}

QIcon SelectIcon() {
  QPixmap pm(kToolIconSize, kToolIconSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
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
  p.drawText(pm.rect(), Qt::AlignCenter, name.left(2).toUpper());
  return QIcon(pm);
}

bool OwnedBy(const QWidget* w, const QWidget* owner) {
  for (; w; w = w->parentWidget())
    if (w == owner) return true;
  return false;
}

}  // namespace

HostWindow::HostWindow(const Options& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("HostWindow"));
  setWindowTitle(tr("MELDRAKIT host"));
  PluginDispatch::AddHostWindow(this);

  view_ = new SceneView;
  view_->setObjectName(QStringLiteral("SceneView"));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("ObjectList"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
  plugins_ = LoadPlugins(options.pluginDirs, &pluginErrors_);
  buildToolBar();
  if (!pluginErrors_.isEmpty())
    showMessage(QMessageBox::Warning, tr("These plug-ins were skipped:\n\n%1").arg(pluginErrors_.join('\n')));

  // A click in the list sets the list's own selection (several objects with Ctrl or
  // Shift); its current object becomes the host's selection.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    const tsxSOBJ obj = item ? item->data(Qt::UserRole).value<tsxSOBJ>() : 0;
    tsxhost::SetSelection(obj);
    view_->setSelected(obj);
    updateStatus();
  });
  connect(view_, &SceneView::picked, this, &HostWindow::selectObject);
  connect(view_, &SceneView::nativeWindowChanged, this, &HostWindow::publishMainView);
  // Plug-ins ask for the main view's window: it needs one of its own from the start.
  tsxhost::SetMainViewHwnd(view_->winId());
  // The listener may fire inside a plug-in's handler: only note it there.
  tsxhost::SetSceneListener([this] { scheduleRefresh(); });

  resize(1280, 800);
  refreshScene();
  if (!options.files.isEmpty()) importFiles(options.files);
}

HostWindow::~HostWindow() {
  // The children outlive this part of the window (the view's native window, for one, goes
  // with a last signal): nothing of theirs may reach it from here on.
  view_->disconnect(this);
  list_->disconnect(this);
  tsxhost::SetSceneListener(nullptr);
  for (const auto& entry : buttons_) entry.first->removeEventFilter(this);
  stopTools();
  // Last loaded, first unloaded; each plug-in's windows go with its library.
  while (!plugins_.empty()) plugins_.pop_back();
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
  add(file, tr("&Export selected object..."), "actionExport", QKeySequence(tr("Ctrl+E")),
      [this] { exportSelected(); });
  add(file, tr("&Delete object"), "actionDelete", QKeySequence::Delete, [this] { deleteSelected(); });
  file->addSeparator();
  add(file, tr("&Quit"), "actionQuit", QKeySequence::Quit, [this] { close(); });

  QMenu* object = menuBar()->addMenu(tr("&Object"));
  add(object, tr("&Place..."), "actionPlace", QKeySequence(tr("Ctrl+P")), [this] { placeSelected(); });
  add(object, tr("&Assemble"), "actionAssemble", QKeySequence(tr("Ctrl+J")), [this] { assembleSelected(); });

  QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
  add(viewMenu, tr("&Frame all"), "actionFrameAll", QKeySequence(tr("F")), [this] { view_->frameAll(); });
}

void HostWindow::buildToolBar() {
  tools_ = addToolBar(tr("Tools"));
  tools_->setObjectName(QStringLiteral("ToolBar"));
  tools_->setMovable(false);
  tools_->setIconSize(QSize(kToolIconSize, kToolIconSize));
  toolGroup_ = new QActionGroup(this);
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
  if (!plugins_.empty()) {
    tools_->addSeparator();
    menu->addSeparator();
  }

  for (const auto& owned : plugins_) {
    Plugin* p = owned.get();
    const QString name = p->descriptor().name.isEmpty() ? p->moduleName() : p->descriptor().name;
    const QIcon icon = p->bitmap().isNull() ? FallbackIcon(name) : QIcon(p->bitmap());
    auto* action = new QAction(icon, name, this);
    action->setToolTip(p->toolTip());
    action->setCheckable(true);
    toolGroup_->addAction(action);
    tools_->addAction(action);
    menu->addAction(action);
    connect(action, &QAction::triggered, this, [this, p] { activatePlugin(p); });
    menu->addAction(tr("About %1").arg(name), this, [this, p] {
      p->rightClick();
      afterPluginCall();
    });
    if (auto* button = qobject_cast<QToolButton*>(tools_->widgetForAction(action))) {
      button->setObjectName(p->moduleName());
      button->installEventFilter(this);  // right clicks
      buttons_[button] = p;
    }
  }
}

bool HostWindow::eventFilter(QObject* watched, QEvent* e) {
  auto* button = qobject_cast<QToolButton*>(watched);
  const auto it = button ? buttons_.find(button) : buttons_.end();
  if (it != buttons_.end()) {
    Plugin* p = it->second;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() != Qt::RightButton) break;
        p->rightClick();
        afterPluginCall();
        return true;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) return true;
        break;
      case QEvent::ContextMenu:
        // A mouse right click was handled at its press; the menu key comes only here.
        if (static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Mouse) {
          p->rightClick();
          afterPluginCall();
        }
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
  if (active_ && active_ != plugin) active_->deactivate();
  active_ = plugin;
  plugin->leftClick();
  afterPluginCall();
}

void HostWindow::activateSelectTool() {
  if (!active_) return;
  Plugin* p = active_;
  active_ = nullptr;
  p->deactivate();
  afterPluginCall();
}

void HostWindow::afterPluginCall() { scheduleRefresh(); }

void HostWindow::stopTools() {
  if (active_) {
    Plugin* p = active_;
    active_ = nullptr;
    p->deactivate();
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
    if (closeDeferred_) return;
    closeDeferred_ = true;
    runWhenToolsIdle(tr("Quit"), [this] {
      closeDeferred_ = false;
      close();
    });
    return;
  }
  stopTools();
  e->accept();
}

void HostWindow::runWhenToolsIdle(const QString& what, std::function<void()> action) {
  if (PluginDispatch::Depth() == 0) {
    action();
    return;
  }
  ++deferredActions_;
  deferredNote_ = tr("A tool is running: %1 will be done when it ends").arg(what);
  updateStatus();
  PluginDispatch::RunOrDefer(this, [this, action = std::move(action)] {
    if (--deferredActions_ == 0) deferredNote_.clear();
    action();
    updateStatus();
  });
}

void HostWindow::publishMainView() { tsxhost::SetMainViewHwnd(view_->internalWinId()); }

void HostWindow::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(this, &HostWindow::refreshScene, Qt::QueuedConnection);
}

void HostWindow::refreshScene() {
  refreshPending_ = false;
  const std::vector<tsxSOBJ> handles = tsxhost::SceneObjects();
  const tsxSOBJ selection = tsxGetCurrentSelection();
  {
    const QSignalBlocker block(list_);
    list_->clear();
    // A joined object takes its first source's name: number the repeats to tell them apart.
    QHash<QString, int> seen;
    for (tsxSOBJ h : handles) {
      const QString name = DisplayName(h);
      const int repeat = ++seen[name];
      auto* item = new QListWidgetItem(repeat == 1 ? name : tr("%1 (%2)").arg(name).arg(repeat), list_);
      item->setData(Qt::UserRole, QVariant::fromValue(h));
      item->setToolTip(tr("%L1 vertices, %L2 texture coordinates, %L3 faces")
                           .arg(tsxPolyhGetNbrVxs(h))
                           .arg(tsxPolyhGetNbrUV(h))
                           .arg(tsxPolyhGetNbrFaces(h)));
      if (h == selection) list_->setCurrentItem(item);
    }
  }
  for (auto it = placements_.begin(); it != placements_.end();)
    it = tsxhost::Exists(it->first) ? std::next(it) : placements_.erase(it);
  const bool wasEmpty = view_->faceCount() == 0;
  view_->setObjects(handles);
  view_->setSelected(selection);
  if (wasEmpty && view_->faceCount() > 0) view_->frameAll();
  updateStatus();
}

void HostWindow::selectObject(tsxSOBJ obj) {
  tsxhost::SetSelection(obj);
  view_->setSelected(obj);
  {
    const QSignalBlocker block(list_);
    list_->setCurrentItem(nullptr);
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->item(i)->data(Qt::UserRole).value<tsxSOBJ>() == obj) {
        list_->setCurrentRow(i);
        break;
      }
    }
  }
  updateStatus();
}

void HostWindow::updateStatus() {
  if (!deferredNote_.isEmpty()) {
    statusBar()->showMessage(deferredNote_);
    return;
  }
  const tsxSOBJ sel = tsxGetCurrentSelection();
  if (!sel) {
    statusBar()->showMessage(tr("No object selected"));
    return;
  }
  statusBar()->showMessage(tr("%1: %L2 vertices, %L3 faces")
                               .arg(DisplayName(sel))
                               .arg(tsxPolyhGetNbrVxs(sel))
                               .arg(tsxPolyhGetNbrFaces(sel)));
}

QStringList HostWindow::importFiles(const QStringList& paths) {
  QStringList errors;
  tsxSOBJ last = 0;
  for (const QString& path : paths) {
    std::string error;
    std::vector<std::string> warnings;
    const tsxSOBJ h = tsxhost::ImportObj(QFile::encodeName(path).toStdString(), &error, &warnings);
    for (const std::string& w : warnings) std::cerr << "meldrakit-host: " << w << '\n';
    if (h) {
      last = h;
    } else {
      errors << (error.empty() ? tr("%1: cannot be imported").arg(path) : QString::fromStdString(error));
    }
  }
  refreshScene();
  if (last) {
    selectObject(last);
    view_->frameAll();
  }
  if (!errors.isEmpty()) showMessage(QMessageBox::Warning, tr("Import failed:\n\n%1").arg(errors.join('\n')));
  return errors;
}

bool HostWindow::exportObject(tsxSOBJ obj, const QString& path, QString* error) {
  const tsxhost::ExportResult r = tsxhost::ExportObj(obj, QFile::encodeName(path).toStdString());
  if (!r.ok) *error = QString::fromStdString(r.error);
  return r.ok;
}

void HostWindow::importDialog() {
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, tr("Import OBJ files"), QString(), tr("OBJ files (*.obj);;All files (*)"));
  if (!paths.isEmpty()) importFiles(paths);
}

void HostWindow::exportSelected() {
  const tsxSOBJ sel = tsxGetCurrentSelection();
  if (!sel) {
    showMessage(QMessageBox::Information, tr("Select the object to export first."));
    return;
  }
  QString path = QFileDialog::getSaveFileName(this, tr("Export selected object"), DisplayName(sel) + ".obj",
                                              tr("OBJ files (*.obj)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".obj";
  QString error;
  if (exportObject(sel, path, &error))
    statusBar()->showMessage(tr("Exported %1 to %2 with its MTL").arg(DisplayName(sel), path), 8000);
  else
    showMessage(QMessageBox::Warning, tr("Export failed:\n\n%1").arg(error));
}

void HostWindow::deleteSelected() {
  const tsxSOBJ sel = tsxGetCurrentSelection();
  if (!sel) return;
  // The object selected now, not whatever is selected when a running tool is done.
  runWhenToolsIdle(tr("Delete object"), [this, sel] {
    if (!tsxhost::Exists(sel)) return;
    tsxSobjDelete(sel);  // the host clears the selection with it
    refreshScene();
  });
}

tsxhost::Placement HostWindow::placementOf(tsxSOBJ obj) const {
  const auto it = placements_.find(obj);
  if (it != placements_.end()) return it->second;
  tsxTXMX m{};
  return PlacementFromTransform(*tsxPolyhGetVxTxmx(obj, &m));
}

void HostWindow::placeObject(tsxSOBJ obj, const tsxhost::Placement& placement) {
  runWhenToolsIdle(tr("Place"), [this, obj, placement] {
    if (!tsxhost::Exists(obj)) return;
    tsxhost::SetPlacement(obj, placement);
    placements_[obj] = placement;
    view_->placementsChanged();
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
    PlaceDialog dialog(DisplayName(sel), placementOf(sel), this);
    connect(&dialog, &PlaceDialog::applied, this, [this, sel](const tsxhost::Placement& p) { placeObject(sel, p); });
    if (dialog.exec() == QDialog::Accepted) placeObject(sel, dialog.placement());
  });
}

void HostWindow::assembleSelected() {
  // The selection now, not whatever is selected when a running tool is done.
  std::vector<tsxSOBJ> parts;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) parts.push_back(list_->item(i)->data(Qt::UserRole).value<tsxSOBJ>());
  runWhenToolsIdle(tr("Assemble"), [this, parts] {
    std::vector<tsxSOBJ> live;
    for (tsxSOBJ p : parts)
      if (tsxhost::InScene(p)) live.push_back(p);
    if (live.empty()) {
      showMessage(QMessageBox::Information, tr("Select the objects to assemble first."));
      return;
    }
    AssemblyOutcome outcome = RunAssembly(live, this);
    if (outcome.code != 0) return;  // its message has been shown
    if (outcome.report.junctions == 0) {
      showMessage(QMessageBox::Information, tr("No junction found among the %n selected object(s).", nullptr,
                                               static_cast<int>(live.size())));
      return;
    }
    const QString summary = AssemblySummary(outcome.report);
    addObjects(outcome.objects);
    showMessage(QMessageBox::Information, summary);
  });
}

void HostWindow::addObjects(meldra::AssembledObjects& objects) {
  const std::vector<tsxSOBJ> added = objects.Handles();
  objects.AddToScene();
  refreshScene();
  if (!added.empty()) selectObject(added.front());
}

void HostWindow::showMessage(QMessageBox::Icon icon, const QString& text) {
  // Shown from the event loop: callers may be inside a constructor or a plug-in call.
  pendingMessages_.emplace_back(icon, text);
  QTimer::singleShot(0, this, &HostWindow::flushMessages);
}

void HostWindow::flushMessages() {
  if (showingMessages_) return;
  showingMessages_ = true;
  while (!pendingMessages_.empty()) {
    const auto [icon, text] = pendingMessages_.front();
    pendingMessages_.erase(pendingMessages_.begin());
    QMessageBox box(icon, tr("meldrakit-host"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // file names and file contents, never markup
    box.exec();
  }
  showingMessages_ = false;
}

}  // namespace hostapp
