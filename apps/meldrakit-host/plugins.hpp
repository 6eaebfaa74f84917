// Tool plug-ins (*.tsx): found in a list of folders, loaded as shared libraries, driven
// through their four exports only.
#pragma once

#include <QLibrary>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace hostapp {

// The descriptor a plug-in fills in tsxGetData.
struct ToolDescriptor {
  static constexpr std::size_t kSize = 256;  // the plug-in may rely on 100 bytes
  QString name;                              // text at 0, at most 32 bytes
  QString maker;                             // text at 32, at most 64 bytes
  int16_t bitmapId = 0;                      // int16 at 96
  int16_t flags = 0;                         // int16 at 98
};
ToolDescriptor ParseDescriptor(const unsigned char (&data)[ToolDescriptor::kSize]);

class Plugin {
 public:
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Loads the library, resolves the exports and reads the descriptor; nullptr with
  // *error set when the file is no usable plug-in.
  static std::unique_ptr<Plugin> Load(const QString& path, QString* error);

  const QString& path() const { return path_; }
  // File name without its extension: the prefix of the plug-in's own resources.
  const QString& moduleName() const { return module_; }
  const ToolDescriptor& descriptor() const { return descriptor_; }
  // "NAME by MAKER"
  QString toolTip() const;
  // The toolbar image from the plug-in's resources; null when it has none.
  const QPixmap& bitmap() const { return bitmap_; }

  int leftClick();
  void deactivate();
  void rightClick();

  // Unloads the library; the plug-in must not be called afterwards.
  void unload();

 private:
  Plugin() = default;

  using GetDataFn = void (*)(void* data, uint32_t hostValue);
  using LeftClickFn = int32_t (*)();
  using VoidFn = void (*)();

  QString path_, module_;
  ToolDescriptor descriptor_;
  QPixmap bitmap_;
  std::unique_ptr<QLibrary> library_;
  GetDataFn getData_ = nullptr;
  LeftClickFn onLeftClick_ = nullptr;
  VoidFn deactivate_ = nullptr;
  VoidFn onRightClick_ = nullptr;
};

// Every *.tsx of the folders, in folder order then name order, each file once; a file
// that does not load is left out with a message in *errors.
std::vector<std::unique_ptr<Plugin>> LoadPlugins(const QStringList& folders, QStringList* errors);

// The folders searched, in order: the executable's own folder, the installed plug-in
// folder beside it (EXE/../lib/meldrakit/plugins), the entries of MELDRAKIT_PLUGIN_PATH
// (colon-separated, empty entries skipped), the --plugin-dir ones.
QStringList PluginSearchPath(const QString& executableDir, const QString& pathVariable,
                             const QStringList& extraDirs);

}  // namespace hostapp
