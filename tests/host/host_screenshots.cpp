// Takes the pictures of the desktop host shown in the README, through the same widgets
// a user clicks: the demo pair before a join, the tool window in front of the host with
// both objects picked, and the scene after the join. Needs an X server and ImageMagick:
//   DISPLAY=:99 host_screenshots OUTDIR
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

#include "hostwindow.hpp"
#include "host_support.hpp"
#include "sceneview.hpp"

namespace {

bool Shoot(const QString& path, const QRect& area) {
  QTest::qWait(600);  // let the window system draw
  const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
  const int rc = QProcess::execute(QStringLiteral("import"),
                                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                                    QStringLiteral("+repage"), path});
  std::printf("%s: %s\n", qPrintable(path), rc == 0 ? "written" : "import failed");
  return rc == 0;
}

void ClickRow(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void Press(QWidget* window, const char* name) {
  QTest::mouseClick(window->findChild<QAbstractButton*>(QLatin1String(name)), Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_screenshots OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
  hostapp::HostWindow host({{QStringLiteral(MELDRA_BIN_DIR)},
                            {examples + "/pedestal.obj", examples + "/column.obj"}});
  host.setGeometry(0, 0, 1280, 800);
  host.show();
  if (!QTest::qWaitForWindowExposed(&host)) return 1;
  const QRect area(0, 0, 1280, 800);
  QListWidget* list = host.objectList();
  ClickRow(list, 0);
  bool ok = Shoot(out + "/host-before.png", area);

  QTest::mouseClick(host.pluginButton(QStringLiteral("MDR0030")), Qt::LeftButton);
  QWidget* tool = host_test::VisibleWindow(QStringLiteral("TTsxMainForm"));
  if (!tool) return 1;
  tool->move(host.width() - tool->width() - 280, 120);
  Press(tool, "Button2");
  ClickRow(list, 1);
  Press(tool, "Button4");
  ok = Shoot(out + "/host-tool.png", area) && ok;

  Press(tool, "Button6");
  if (!host_test::WaitFor([&] { return list->count() == 3; })) return 1;
  QTest::mouseClick(host.findChild<QToolBar*>()->widgetForAction(host.selectToolAction()), Qt::LeftButton);
  ClickRow(list, 2);
  // Set beside its sources, as a user would with Object > Place, and everything framed.
  host.placeObject(tsxhost::SceneObjects().at(2), {{1, 1, 1}, {0, 0, 0}, {3.2f, 0, 0}});
  host.view()->frameAll();
  ok = Shoot(out + "/host-join.png", area) && ok;
  return ok ? 0 : 1;
}
