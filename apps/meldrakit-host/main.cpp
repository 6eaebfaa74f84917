// meldrakit-host [--plugin-dir DIR]... [FILES...]: the desktop host.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "dispatch.hpp"
#include "hostwindow.hpp"
#include "settings.hpp"

namespace {

// What the host would load, without a window: one line per folder and per plug-in.
int ListPlugins(const QStringList& dirs) {
  // Each searched folder is printed before loading, so the listing shows it even when it holds no
  // plug-in.
  for (const QString& dir : dirs) std::printf("searched: %s\n", qPrintable(dir));
  QStringList errors;
  const auto plugins = hostapp::LoadPlugins(dirs, &errors);
  for (const auto& p : plugins)
    std::printf("plug-in: %s: %s\n", qPrintable(p->path()), qPrintable(p->toolTip()));
  // errors receives only the messages of plug-ins that failed to load, so any such failure makes
  // the exit status 1.
  return errors.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  hostapp::HostApplication app(argc, argv);
  hostapp::SetApplicationNames();
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Desktop host for MELDRAKIT tool plug-ins: imports OBJ files into a scene and "
      "runs the *.tsx plug-ins found beside the executable, in MELDRAKIT_PLUGIN_PATH "
      "(colon-separated) and in every --plugin-dir."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("plugin-dir"),
                    QStringLiteral("Also load the plug-ins (*.tsx) of DIR."),
                    QStringLiteral("DIR")});
  parser.addOption(
      {QStringLiteral("list-plugins"),
       QStringLiteral("Print the folders searched and the plug-ins found there, then exit "
                      "(1 when a plug-in was skipped).")});
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("OBJ files to import."),
                               QStringLiteral("[FILES...]"));
  // process() handles --help itself and stops the program on an unknown option, before any plug-in
  // is loaded.
  parser.process(app);

  hostapp::HostWindow::Options options;
  // The search order is the executable's folder, then the entries of MELDRAKIT_PLUGIN_PATH, then
  // each --plugin-dir. LoadPlugins keeps only the first module of a given name, so earlier folders
  // win.
  options.pluginDirs = hostapp::PluginSearchPath(QApplication::applicationDirPath(),
                                                 qEnvironmentVariable("MELDRAKIT_PLUGIN_PATH"),
                                                 parser.values(QStringLiteral("plugin-dir")));
  options.files = parser.positionalArguments();
  // --list-plugins returns before a window exists, so any files given on the command line are not
  // imported.
  if (parser.isSet(QStringLiteral("list-plugins"))) return ListPlugins(options.pluginDirs);
  hostapp::HostWindow window(options);
  window.show();
  return app.exec();
}
