/*
 * Keeps one QApplication for the test program: a gtest global environment creates it before the
 * first test and deletes it after the last, and EnsureQtApplication only creates one when none
 * exists. BoxCloser polls every 2 ms for the active modal QMessageBox, records it, runs onBox,
 * then clicks OK or closes it.
 */
#include "qt_test_app.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

namespace meldra_test {
namespace {

// QApplication keeps a reference to argc and uses argv, so both must live as long as the
// application.
int gArgc = 1;
char gArg0[] = "meldra-ui-test";
char* gArgv[] = {gArg0, nullptr};
// Deleted after the last test, never by the exit handlers: by then Qt's own globals
// may be gone.
QApplication* gApp = nullptr;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureQtApplication(); }
  void TearDown() override {
    delete gApp;
    gApp = nullptr;
  }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void EnsureQtApplication() {
  if (QApplication::instance() != nullptr) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gApp = new QApplication(gArgc, gArgv);
  // Without this, closing a test's last window would quit the shared application.
  QApplication::setQuitOnLastWindowClosed(false);
}

BoxCloser::BoxCloser() {
  timer_.setInterval(2);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

void BoxCloser::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // A box that is modal but not yet shown is left for a later poll.
  if (box == nullptr || !box->isVisible()) return;
  boxes.push_back(
      {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
  if (onBox) onBox(*box);
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  if (ok != nullptr)
    ok->click();
  else
    box->close();
}

}  // namespace meldra_test
