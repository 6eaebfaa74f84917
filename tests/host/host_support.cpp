#include "host_support.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <memory>

#include "dispatch.hpp"

namespace host_test {
namespace {

int gArgc = 1;
char gArg0[] = "host_test";
char* gArgv[] = {gArg0, nullptr};
std::unique_ptr<hostapp::HostApplication> gApp;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override { gApp.reset(); }
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

void EnsureApplication() {
  if (QApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gApp = std::make_unique<hostapp::HostApplication>(gArgc, gArgv);
  QApplication::setQuitOnLastWindowClosed(false);
}

BoxRecorder::BoxRecorder() {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

void BoxRecorder::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  texts << box->text();
  formats.push_back(box->textFormat());
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
  else box->close();
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  return QTest::qWaitFor(done, milliseconds);
}

QWidget* VisibleWindow(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == name || QLatin1String(w->metaObject()->className()) == name))
      return w;
  return nullptr;
}

}  // namespace host_test
