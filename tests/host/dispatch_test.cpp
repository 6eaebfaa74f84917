// Plug-in code on the stack: which events count as it, and the host actions that wait
// for it to return.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>

#include "dispatch.hpp"
#include "host_support.hpp"

namespace {

using hostapp::PluginDispatch;

TEST(PluginDispatch, DefersActionsUntilTheOutermostPluginCallReturns) {
  std::string log;
  EXPECT_TRUE(PluginDispatch::RunOrDefer(nullptr, [&] { log += 'a'; }));
  EXPECT_EQ(log, "a");
  auto gone = std::make_unique<QObject>();
  QObject kept;
  {
    PluginDispatch::Scope outer;
    EXPECT_FALSE(PluginDispatch::RunOrDefer(nullptr, [&] { log += 'b'; }));
    {
      PluginDispatch::Scope inner;
      EXPECT_FALSE(PluginDispatch::RunOrDefer(gone.get(), [&] { log += 'x'; }));
      EXPECT_FALSE(PluginDispatch::RunOrDefer(&kept, [&] {
        log += 'c';
        // It calls into a plug-in, which asks for another action: that one follows.
        PluginDispatch::Scope again;
        EXPECT_FALSE(PluginDispatch::RunOrDefer(nullptr, [&] { log += 'd'; }));
      }));
    }
    EXPECT_EQ(PluginDispatch::Depth(), 1);
    EXPECT_EQ(log, "a");
    EXPECT_EQ(PluginDispatch::Pending(), 3u);
    gone.reset();  // its action is dropped
  }
  EXPECT_EQ(log, "abcd");
  EXPECT_EQ(PluginDispatch::Depth(), 0);
  EXPECT_EQ(PluginDispatch::Pending(), 0u);
}

// Notes the plug-in depth at which a user event reaches the object it watches.
class DepthProbe : public QObject {
 public:
  int seen = -1;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::User) seen = PluginDispatch::Depth();
    return false;
  }
};

TEST(HostApplication, EventsOfWindowsNotTheHostsArePluginCode) {
  host_test::EnsureApplication();
  ASSERT_NE(qobject_cast<hostapp::HostApplication*>(QApplication::instance()), nullptr);
  QWidget host;
  auto* child = new QWidget(&host);
  QWidget dialog(&host, Qt::Dialog);
  QWidget tool;  // a plug-in's window: top-level, not the host's child
  auto* button = new QWidget(&tool);
  QObject timerLike;
  PluginDispatch::AddHostWindow(&host);
  child->winId();  // a native child window, like the host's view
  tool.winId();
  ASSERT_NE(child->windowHandle(), nullptr);
  ASSERT_NE(tool.windowHandle(), nullptr);

  const struct {
    const char* name;
    QObject* receiver;
    int depth;
  } cases[] = {
      {"host", &host, 0},
      {"host's child", child, 0},
      {"host's dialog", &dialog, 0},
      {"host's native child window", child->windowHandle(), 0},
      {"tool", &tool, 1},
      {"tool's child", button, 1},
      {"tool's window", tool.windowHandle(), 1},
      {"plain object", &timerLike, 0},
  };
  for (const auto& c : cases) {
    DepthProbe probe;
    c.receiver->installEventFilter(&probe);
    QEvent e(QEvent::User);
    QApplication::sendEvent(c.receiver, &e);
    c.receiver->removeEventFilter(&probe);
    EXPECT_EQ(probe.seen, c.depth) << c.name;
  }
  EXPECT_EQ(PluginDispatch::Depth(), 0);
}

}  // namespace
