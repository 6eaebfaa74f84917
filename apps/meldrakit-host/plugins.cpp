#include "plugins.hpp"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <cstring>
#include <iostream>

#include "dispatch.hpp"

namespace hostapp {
namespace {

// The text of a field: up to its NUL, never past the field even when the plug-in wrote
// no NUL inside it.
QString FieldText(const unsigned char* field, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return QString::fromLocal8Bit(text, static_cast<qsizetype>(strnlen(text, size)));
}

}  // namespace

ToolDescriptor ParseDescriptor(const unsigned char (&data)[ToolDescriptor::kSize]) {
  ToolDescriptor d;
  d.name = FieldText(data, 32);
  d.maker = FieldText(data + 32, 64);
  std::memcpy(&d.bitmapId, data + 96, sizeof d.bitmapId);
  std::memcpy(&d.flags, data + 98, sizeof d.flags);
  return d;
}

Plugin::~Plugin() { unload(); }

std::unique_ptr<Plugin> Plugin::Load(const QString& path, QString* error) {
  std::unique_ptr<Plugin> p(new Plugin);
  p->path_ = path;
  p->module_ = QFileInfo(path).completeBaseName();
  p->library_ = std::make_unique<QLibrary>(path);
  // Resolve everything now: a missing symbol is a load failure, not a crash later on.
  p->library_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!p->library_->load()) {
    *error = QObject::tr("%1: cannot be loaded (%2)").arg(path, p->library_->errorString());
    p->library_.reset();
    return nullptr;
  }
  auto resolve = [&](const char* name) -> QFunctionPointer {
    QFunctionPointer f = p->library_->resolve(name);
    if (!f && error->isEmpty()) *error = QObject::tr("%1: has no export %2").arg(path, name);
    return f;
  };
  error->clear();
  p->getData_ = reinterpret_cast<GetDataFn>(resolve("tsxGetData"));
  p->onLeftClick_ = reinterpret_cast<LeftClickFn>(resolve("tsxOnLeftClick"));
  p->deactivate_ = reinterpret_cast<VoidFn>(resolve("tsxDeactivate"));
  p->onRightClick_ = reinterpret_cast<VoidFn>(resolve("tsxOnRightClick"));
  if (!error->isEmpty()) return nullptr;  // the destructor unloads it

  unsigned char data[ToolDescriptor::kSize] = {};
  {
    PluginDispatch::Scope inPlugin;
    p->getData_(data, 0);
  }
  p->descriptor_ = ParseDescriptor(data);
  // The plug-in's resources were registered when its library was loaded.
  p->bitmap_ =
      QPixmap(QStringLiteral(":/%1/bitmap/%2").arg(p->module_).arg(p->descriptor_.bitmapId));
  return p;
}

QString Plugin::toolTip() const {
  return QObject::tr("%1 by %2").arg(descriptor_.name, descriptor_.maker);
}

int Plugin::leftClick() {
  if (!onLeftClick_) return 0;
  PluginDispatch::Scope inPlugin;
  return onLeftClick_();
}

void Plugin::deactivate() {
  if (!deactivate_) return;
  PluginDispatch::Scope inPlugin;
  deactivate_();
}

void Plugin::rightClick() {
  if (!onRightClick_) return;
  PluginDispatch::Scope inPlugin;
  onRightClick_();
}

void Plugin::unload() {
  getData_ = nullptr;
  onLeftClick_ = nullptr;
  deactivate_ = nullptr;
  onRightClick_ = nullptr;
  if (!library_) return;
  // Its code may still be on the stack (the host going away from inside a plug-in
  // call): the library goes when that call has returned.
  std::shared_ptr<QLibrary> library(std::move(library_));
  PluginDispatch::RunOrDefer(nullptr, [library] {
    if (library->isLoaded()) library->unload();
  });
}

std::vector<std::unique_ptr<Plugin>> LoadPlugins(const QStringList& folders, QStringList* errors) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  QSet<QString> seenFiles, seenModules;
  for (const QString& folder : folders) {
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.tsx")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
      const QString canonical = file.canonicalFilePath();
      if (seenFiles.contains(canonical)) continue;  // the same folder listed twice
      seenFiles.insert(canonical);
      // A second copy of a module would share the first one's resource names.
      if (seenModules.contains(file.completeBaseName())) {
        std::cerr << "meldrakit-host: " << qPrintable(canonical) << ": a plug-in of that name is "
                  << "already loaded; skipped\n";
        continue;
      }
      QString error;
      std::unique_ptr<Plugin> p = Plugin::Load(canonical, &error);
      if (!p) {
        std::cerr << "meldrakit-host: " << qPrintable(error) << "; skipped\n";
        errors->append(error);
        continue;
      }
      seenModules.insert(p->moduleName());
      plugins.push_back(std::move(p));
    }
  }
  return plugins;
}

QStringList PluginSearchPath(const QString& executableDir, const QString& pathVariable,
                             const QStringList& extraDirs) {
  QStringList dirs{executableDir};
#ifdef MELDRA_BIN_TO_PLUGINS
  // The installed tree's plug-in folder (bin/../lib/meldrakit/plugins); nothing there in
  // the build tree, where the plug-ins sit beside the executable.
  dirs += QDir::cleanPath(executableDir + QLatin1Char('/') + QStringLiteral(MELDRA_BIN_TO_PLUGINS));
#endif
  dirs += pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  dirs += extraDirs;
  return dirs;
}

}  // namespace hostapp
