// meldrakit-host [--plugin-dir DIR]... [FILES...]: the desktop host.
#include <QApplication>
#include <QCommandLineParser>

#include "dispatch.hpp"
#include "hostwindow.hpp"

int main(int argc, char** argv) {
  hostapp::HostApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("meldrakit-host"));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Desktop host for MELDRAKIT tool plug-ins: imports OBJ files into a scene and "
                     "runs the *.tsx plug-ins found beside the executable, in MELDRAKIT_PLUGIN_PATH "
                     "(colon-separated) and in every --plugin-dir."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("plugin-dir"), QStringLiteral("Also load the plug-ins (*.tsx) of DIR."),
                    QStringLiteral("DIR")});
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("OBJ files to import."),
                               QStringLiteral("[FILES...]"));
  parser.process(app);

  hostapp::HostWindow::Options options;
  options.pluginDirs = hostapp::PluginSearchPath(QApplication::applicationDirPath(),
                                                 qEnvironmentVariable("MELDRAKIT_PLUGIN_PATH"),
                                                 parser.values(QStringLiteral("plugin-dir")));
  options.files = parser.positionalArguments();
  hostapp::HostWindow window(options);
  window.show();
  return app.exec();
}
