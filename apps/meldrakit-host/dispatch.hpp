// Plug-in code on the stack. A tool's handler may pump events (a join does, to show its
// progress and notice "Abort"), so the host's own actions can come up in the middle of
// it. Those that would pull the ground from under the plug-in (deleting or moving an
// object it works on, closing the window, unloading the plug-in) wait until the
// outermost plug-in call has returned.
#pragma once

#include <QApplication>
#include <functional>

class QWidget;

namespace hostapp {

class PluginDispatch {
 public:
  // Nesting depth of plug-in code being run; 0 when none is on the stack.
  static int Depth();
  // Runs action at once when no plug-in code runs and returns true; else queues it
  // until the outermost plug-in call returns and returns false. Queued actions run in
  // the order they came; one whose context is gone by then is dropped (no context:
  // always run).
  static bool RunOrDefer(const QObject* context, std::function<void()> action);
  static std::size_t Pending();

  // A window of the host: events of its widgets, its dialogs' and child windows' are
  // the host's own; those of every other window are plug-in code.
  static void AddHostWindow(QWidget* window);
  static bool IsPluginReceiver(QObject* receiver);

  // Plug-in code runs for the scope's lifetime: the deferred actions run when the
  // outermost scope ends.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
};

// The host's application: events delivered to the plug-ins' windows count as plug-in
// code.
class HostApplication : public QApplication {
  Q_OBJECT

 public:
  HostApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace hostapp
