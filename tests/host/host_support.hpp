// Test support for the host: one host application for the process, a recorder that closes
// every modal message box and keeps its text, and a wait for a condition.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace host_test {

void EnsureApplication();

// Closes every modal message box shortly after it comes up and records its text.
class BoxRecorder : public QObject {
 public:
  BoxRecorder();
  QStringList texts;
  std::vector<Qt::TextFormat> formats;  // each box's text format, in the same order

 private:
  void Poll();
  QTimer timer_;
};

// Processes events until done() holds or the time is up; returns done().
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// The visible top-level widget with that object or class name, nullptr when there is none.
QWidget* VisibleWindow(const QString& name);

}  // namespace host_test
