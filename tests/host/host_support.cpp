/*
 * Gives the test process one host application and the helpers that drive it. A global Google Test
 * environment creates the application before any test and destroys it after the last one; fixtures
 * also call EnsureApplication, so whichever runs first creates it. Each ModalPoller subclass
 * checks the active modal widget every 5 ms and acts only on its own kind of dialog: message
 * boxes, file dialogs, or the Assemble dialog. The rest are small helpers for writing files,
 * import errors, waiting and finding windows.
 */
#include "host_support.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "dispatch.hpp"
#include "io/formats.hpp"
#include "io/obj.hpp"

namespace host_test {
namespace {

// QApplication keeps references to argc and argv, so they must outlive it; static storage
// guarantees that.
int gArgc = 1;
char gArg0[] = "host_test";
char* gArgv[] = {gArg0, nullptr};
std::unique_ptr<hostapp::HostApplication> gApp;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override { gApp.reset(); }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

void EnsureApplication() {
  if (QApplication::instance()) return;
  // A display platform already set in the environment is kept; otherwise tests render offscreen
  // with no display needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gApp = std::make_unique<hostapp::HostApplication>(gArgc, gArgv);
  // Stops the application from quitting when a test closes its last window.
  QApplication::setQuitOnLastWindowClosed(false);
}

ModalPoller::ModalPoller() {
  timer_.setInterval(5);
  // Timers also fire inside the nested event loop that a modal exec() runs, so dialogs are seen
  // while they block their caller.
  connect(&timer_, &QTimer::timeout, this, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) Poll(modal);
  });
  timer_.start();
}

ModalPoller::~ModalPoller() = default;

void BoxRecorder::Poll(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box) return;
  texts << box->text();
  formats.push_back(box->textFormat());
  QAbstractButton* button = box->button(answer);
  // OK is the fallback when the box lacks the requested button; with neither, the box is closed.
  if (!button) button = box->button(QMessageBox::Ok);
  if (button)
    button->click();
  else
    box->close();
}

void FileDialogRecorder::Poll(QWidget* modal) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  if (!dialog) return;
  const QStringList selected = dialog->selectedFiles();
  shown.append({dialog->windowTitle(),
                selected.isEmpty() ? QString() : QFileInfo(selected[0]).fileName(),
                hostapp::PluginDispatch::Depth()});
  if (answers.isEmpty()) {
    dialog->reject();
    return;
  }
  dialog->selectFile(answers.takeFirst());
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected; it checks the file
}

void AssembleDialogAnswerer::Poll(QWidget* modal) {
  auto* dialog = qobject_cast<QDialog*>(modal);
  if (!dialog || dialog->objectName() != QStringLiteral("AssembleDialog")) return;
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("tolerance"));
  auto* problem = dialog->findChild<QLabel*>(QStringLiteral("toleranceProblem"));
  if (!field) return;
  // Visible now: the answer before was refused.
  if (problem && problem->isVisible()) problems << problem->text();
  ++answered;
  // With no answers left, the field's current text is submitted unchanged.
  const QString answer = answers.isEmpty() ? field->text() : answers.takeFirst();
  if (answer == QStringLiteral("<cancel>")) {
    dialog->reject();
    return;
  }
  field->setText(answer);
  // If the dialog refuses the value it stays open, and the next poll records the problem label.
  QTest::keyClick(field, Qt::Key_Return);
}

QString WriteFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  // A failed open is ignored; the path is returned either way.
  if (f.open(QIODevice::WriteOnly)) f.write(content);
  return path;
}

QString ImportError(const QString& path) {
  std::string error;
  if (tsxhost::ImportFile(QFile::encodeName(path).toStdString(), &error)) return {};
  return QString::fromStdString(error);
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  return QTest::qWaitFor(done, milliseconds);
}

QWidget* VisibleWindow(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() &&
        (w->objectName() == name || QLatin1String(w->metaObject()->className()) == name))
      return w;
  return nullptr;
}

void OnFileDialog(std::function<void(QFileDialog*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      act(d);
      *poll = nullptr;  // breaks the cycle
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  // A zero delay runs the first check only once control returns to an event loop, typically the
  // dialog's own exec().
  QTimer::singleShot(0, *poll);
}

}  // namespace host_test
