// Test support for the host: one host application for the process, a recorder that closes
// every modal message box and keeps its text, and a wait for a condition.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

namespace host_test {

void EnsureApplication();

// Closes every modal message box shortly after it comes up and records its text: with
// the answer's button when it has one, else with OK, else as its close box does.
class BoxRecorder : public QObject {
 public:
  BoxRecorder();
  QStringList texts;
  QMessageBox::StandardButton answer = QMessageBox::Ok;

 private:
  void Poll();
  QTimer timer_;
};

// Answers every modal file dialog shortly after it comes up: with the next of answers,
// or cancels it when none is left. Records what each one showed and how deep in plug-in
// code it was opened.
class FileDialogRecorder : public QObject {
 public:
  FileDialogRecorder();
  struct Shown {
    QString title;
    QString suggested;  // the file name it started from ("" when none)
    int pluginDepth = 0;
  };
  QList<Shown> shown;
  QStringList answers;  // paths, used in order

 private:
  void Poll();
  QTimer timer_;
};

// Processes events until done() holds or the time is up; returns done().
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// The visible top-level widget with that object or class name, nullptr when there is none.
QWidget* VisibleWindow(const QString& name);

}  // namespace host_test
