// Qt for the window tests: one QApplication for the test program (offscreen unless
// QT_QPA_PLATFORM says otherwise), and a closer that answers modal message boxes.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace meldra_test {

// Creates the application once, before the first test runs (not at test discovery).
void EnsureQtApplication();

struct BoxRecord {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttons;  // number of buttons in the box
};

// While alive, finds every modal QMessageBox as soon as it is up, records it and
// clicks its OK button.
class BoxCloser : public QObject {
 public:
  BoxCloser();
  std::vector<BoxRecord> boxes;
  // Runs while a box is up, before it is closed.
  std::function<void(QMessageBox&)> onBox;

 private:
  void Poll();
  QTimer timer_;
};

}  // namespace meldra_test
