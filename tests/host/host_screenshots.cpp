// Takes the pictures of the desktop host shown in the README, through the same widgets
// a user clicks: the demo pair before a join, the tool window in front of the host with
// both objects picked, the same after a real click into the host's view (the window
// manager raises the host; its tool window stays above it), and the scene after the
// join, two objects selected in wireframe; and the whole screen with the host and the
// tool window as they open by themselves, at the scale factor it runs with
// (host-scale1.png, host-scale2.png; the about box's place is printed). Needs an X server with a
// window manager, ImageMagick and xdotool:
//   Xvfb :99 -screen 0 1600x1000x24 & DISPLAY=:99 openbox & DISPLAY=:99 host_screenshots OUTDIR
//   DISPLAY=:99 QT_SCALE_FACTOR=2 host_screenshots OUTDIR   (host-scale2.png only)
#include <QAbstractButton>
#include <QAction>
#include <QScreen>
#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

#include "dispatch.hpp"
#include "hostwindow.hpp"
#include "host_support.hpp"
#include "sceneview.hpp"

namespace {

// area in Qt's (scaled) pixels.
bool Shoot(const QString& path, QRect area) {
  const qreal ratio = qApp->devicePixelRatio();
  area = QRect(area.topLeft() * ratio, area.size() * ratio);
  QTest::qWait(600);  // let the window system draw
  const QString crop = QStringLiteral("%1x%2+%3+%4")
                           .arg(area.width())
                           .arg(area.height())
                           .arg(area.x())
                           .arg(area.y());
  const int rc = QProcess::execute(
      QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                 QStringLiteral("-crop"), crop, QStringLiteral("+repage"), path});
  std::printf("%s: %s\n", qPrintable(path), rc == 0 ? "written" : "import failed");
  return rc == 0;
}

// What the X server says about a window, printed as a record of the picture.
void PrintX(const QStringList& args) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), args);
  xprop.waitForFinished();
  std::printf("xprop %s: %s", qPrintable(args.join(' ')),
              xprop.readAllStandardOutput().constData());
}

void ClickRow(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

void Press(QWidget* window, const char* name) {
  QTest::mouseClick(window->findChild<QAbstractButton*>(QLatin1String(name)), Qt::LeftButton);
}

}  // namespace

// The host as it opens by itself and its tool window, on the whole screen.
bool ShootScreen(const QString& path) {
  const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
  const QTemporaryDir settings;
  hostapp::HostWindow host({{QStringLiteral(MELDRA_BIN_DIR)},
                            {examples + "/pedestal.obj", examples + "/column.obj"},
                            settings.filePath(QStringLiteral("host.ini"))});
  host.show();
  if (!QTest::qWaitForWindowExposed(&host)) return false;
  QTest::mouseClick(host.pluginButton(QStringLiteral("MDR0030")), Qt::LeftButton);
  QWidget* tool = host_test::VisibleWindow(QStringLiteral("TTsxMainForm"));
  QTest::mouseClick(host.pluginButton(QStringLiteral("MDR0030")), Qt::RightButton);
  QWidget* about = host_test::VisibleWindow(QStringLiteral("TTsxAboutForm"));
  if (!tool || !about) return false;
  QTest::qWait(900);  // framed and made good
  for (QWidget* w : {static_cast<QWidget*>(&host), tool, about})
    std::printf("%s: frame %dx%d+%d+%d (scaled pixels)\n", qPrintable(w->objectName()),
                w->frameGeometry().width(), w->frameGeometry().height(), w->frameGeometry().x(),
                w->frameGeometry().y());
  about->hide();
  const QRect screen = host.screen()->geometry();
  return Shoot(path, screen);
}

int main(int argc, char** argv) {
  hostapp::HostApplication app(argc,
                               argv);  // tools' events counted as plug-in code, as in the host
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_screenshots OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const int scale = qRound(app.devicePixelRatio());
  if (!ShootScreen(out + QStringLiteral("/host-scale%1.png").arg(scale))) return 1;
  if (scale != 1) return 0;
  tsxhost::ResetScene();
  const QString examples = QStringLiteral(MELDRA_EXAMPLES_DIR);
  const QTemporaryDir settings;  // no recent files of the user's
  hostapp::HostWindow host({{QStringLiteral(MELDRA_BIN_DIR)},
                            {examples + "/pedestal.obj", examples + "/column.obj"},
                            settings.filePath(QStringLiteral("host.ini"))});
  host.resize(1280, 800);
  host.show();
  if (!QTest::qWaitForWindowExposed(&host)) return 1;
  QTest::qWait(300);  // the window manager's frame
  host.move(0, 0);    // now known: the frame, title bar included, at the corner of the screen
  QTest::qWait(300);
  const QRect area = host.frameGeometry();
  std::printf("host frame %dx%d+%d+%d, inside %dx%d+%d+%d\n", area.width(), area.height(), area.x(),
              area.y(), host.geometry().width(), host.geometry().height(), host.geometry().x(),
              host.geometry().y());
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

  // A click on the column in the host's view, through the window manager as a user
  // makes it: it raises and activates the host.
  QPoint onColumn(-1, -1);
  const tsxSOBJ column = tsxhost::SceneObjects().at(1);
  host.view()->renderNow();
  for (int y = 2; y < host.view()->height() && onColumn.x() < 0; y += 4)
    for (int x = 2; x < host.view()->width() && onColumn.x() < 0; x += 4)
      if (host.view()->objectAt({x, y}) == column) onColumn = {x, y};
  if (onColumn.x() < 0) return 1;
  const QPoint global = host.view()->mapToGlobal(onColumn);
  QProcess::execute(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(global.x()),
                     QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
  QTest::qWait(300);
  std::printf("after the click: selection %s, host active %d\n",
              tsxGetCurrentSelection() == column ? "column" : "other",
              host.isActiveWindow() ? 1 : 0);
  PrintX(
      {QStringLiteral("-id"), QString::number(tool->winId()), QStringLiteral("WM_TRANSIENT_FOR")});
  std::printf("host window 0x%llx, tool window 0x%llx\n",
              static_cast<unsigned long long>(host.winId()),
              static_cast<unsigned long long>(tool->winId()));
  PrintX({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  ok = Shoot(out + "/tool-above-host.png", area) && ok;

  Press(tool, "Button6");
  if (!host_test::WaitFor([&] { return list->count() == 3; })) return 1;
  QTest::mouseClick(host.findChild<QToolBar*>()->widgetForAction(host.selectToolAction()),
                    Qt::LeftButton);
  ClickRow(list, 2);
  // Set beside its sources, as a user would with Object > Place, and everything framed.
  host.placeObject(tsxhost::SceneObjects().at(2), {{1, 1, 1}, {0, 0, 0}, {3.2f, 0, 0}});
  host.view()->frameAll();
  ok = Shoot(out + "/host-join.png", area) && ok;

  // Two objects selected (a Ctrl click in the view adds the second), in wireframe: both
  // tinted, the active one outlined.
  ClickRow(list, 0);
  host.view()->renderNow();
  const tsxSOBJ joined = tsxhost::SceneObjects().at(2);
  QPoint onJoined(-1, -1);
  for (int y = 2; y < host.view()->height() && onJoined.x() < 0; y += 4)
    for (int x = 2; x < host.view()->width() && onJoined.x() < 0; x += 4)
      if (host.view()->objectAt({x, y}) == joined) onJoined = {x, y};
  if (onJoined.x() < 0) return 1;
  QTest::mouseClick(host.view(), Qt::LeftButton, Qt::ControlModifier, onJoined);
  host.findChild<QAction*>(QStringLiteral("actionWireframe"))->trigger();
  ok = Shoot(out + "/host-wireframe-selection.png", area) && ok;
  return ok ? 0 : 1;
}
