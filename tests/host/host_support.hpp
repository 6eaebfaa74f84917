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

class QFileDialog;
class QWidget;

namespace host_test {

void EnsureApplication();

// Looks at the active modal window every few milliseconds, nested event loops included.
class ModalPoller : public QObject {
 public:
  ModalPoller();
  ~ModalPoller() override;

 protected:
  virtual void Poll(QWidget* modal) = 0;

 private:
  QTimer timer_;
};

// Closes every modal message box shortly after it comes up and records its text: with
// the answer's button when it has one, else with OK, else as its close box does.
class BoxRecorder : public ModalPoller {
 public:
  QStringList texts;
  std::vector<Qt::TextFormat> formats;  // each box's text format, in the same order
  QMessageBox::StandardButton answer = QMessageBox::Ok;

 protected:
  void Poll(QWidget* modal) override;
};

// Answers every modal file dialog shortly after it comes up: with the next of answers,
// or cancels it when none is left. Records what each one showed and how deep in plug-in
// code it was opened.
class FileDialogRecorder : public ModalPoller {
 public:
  struct Shown {
    QString title;
    QString suggested;  // the file name it started from ("" when none)
    int pluginDepth = 0;
  };
  QList<Shown> shown;
  QStringList answers;  // paths, used in order

 protected:
  void Poll(QWidget* modal) override;
};

// Answers the host's Assemble dialog shortly after it comes up: types the next of answers
// into its Tolerance field and presses Return ("<cancel>": presses Cancel; none left:
// Return on the field as it is). Records each problem the dialog showed under the field.
class AssembleDialogAnswerer : public ModalPoller {
 public:
  QStringList answers;
  QStringList problems;
  int answered = 0;

 protected:
  void Poll(QWidget* modal) override;
};

// Runs act on the file dialog that the next modal loop shows, polled since the dialog
// comes up inside exec(); act closes it.
void OnFileDialog(std::function<void(QFileDialog*)> act);

// Writes a file of that content; its path.
QString WriteFile(const QString& path, const QByteArray& content);
// The message with which the host's importer refuses the file (empty when it reads it).
QString ImportError(const QString& path);

// Processes events until done() holds or the time is up; returns done().
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// The visible top-level widget with that object or class name, nullptr when there is none.
QWidget* VisibleWindow(const QString& name);

}  // namespace host_test
