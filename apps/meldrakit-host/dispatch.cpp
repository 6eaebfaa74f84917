#include "dispatch.hpp"

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <vector>

namespace hostapp {
namespace {

struct Deferred {
  bool hasContext = false;
  QPointer<const QObject> context;
  std::function<void()> action;
};

int gDepth = 0;
bool gDraining = false;
std::deque<Deferred> gDeferred;
std::vector<QPointer<QWidget>> gHostWindows;

bool OwnedByHost(const QWidget* w) {
  for (; w; w = w->parentWidget())
    for (const QPointer<QWidget>& host : gHostWindows)
      if (host == w) return true;
  return false;
}

void RunDeferred() {
  // An action that calls into a plug-in ends a scope of its own: the loop here goes on.
  if (gDraining) return;
  gDraining = true;
  while (gDepth == 0 && !gDeferred.empty()) {
    Deferred d = std::move(gDeferred.front());
    gDeferred.pop_front();
    if (!d.hasContext || d.context) d.action();
  }
  gDraining = false;
}

}  // namespace

int PluginDispatch::Depth() { return gDepth; }

bool PluginDispatch::RunOrDefer(const QObject* context, std::function<void()> action) {
  if (gDepth == 0) {
    action();
    return true;
  }
  gDeferred.push_back({context != nullptr, context, std::move(action)});
  return false;
}

std::size_t PluginDispatch::Pending() { return gDeferred.size(); }

void PluginDispatch::AddHostWindow(QWidget* window) {
  std::erase_if(gHostWindows, [](const QPointer<QWidget>& w) { return w.isNull(); });
  gHostWindows.emplace_back(window);
}

bool PluginDispatch::IsPluginReceiver(QObject* receiver) {
  if (receiver->isWidgetType()) return !OwnedByHost(static_cast<QWidget*>(receiver));
  if (receiver->isWindowType()) {
    // A native child window goes with its top-level window; a transient parent (the
    // host's window, for a tool window) makes no owner.
    const QWindow* top = static_cast<QWindow*>(receiver);
    while (top->parent()) top = top->parent();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == top) return !OwnedByHost(w);
    return true;
  }
  return false;  // timers, queued calls: whose they are is not known
}

PluginDispatch::Scope::Scope() { ++gDepth; }

PluginDispatch::Scope::~Scope() {
  if (--gDepth == 0) RunDeferred();
}

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
  if (!receiver || !PluginDispatch::IsPluginReceiver(receiver))
    return QApplication::notify(receiver, event);
  PluginDispatch::Scope scope;
  return QApplication::notify(receiver, event);
}

}  // namespace hostapp
