// The handle table, the scene list and the host settings.
//
// Threads: issuing, deleting, the scene list, the listener and the settings take the
// one lock here; a look-up (Find) takes none. The table grows in segments that never
// move, so an entry read while another thread issues a handle stays where it is; the
// object pointer of an entry is an atomic, published after the object is built.
#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "faults.hpp"
#include "objects.hpp"

namespace tsxhost {
namespace {

constexpr int16_t kDefaultVersionFirst = 410;

Material DefaultActive() {
  Material m;
  m.name = "active";
  return m;
}

struct Scene {
  std::mutex lock;
  uint64_t sceneCounter = 0;
  std::function<void()> listener;

  tsxSOBJ selection = 0;
  int16_t versionFirst = kDefaultVersionFirst;
  int16_t versionSecond = 0;
  tsxHWND mainView = 0;
  Material active = DefaultActive();
};

// Never destroyed: plug-ins and static objects may call in while the process ends.
Scene& S() {
  static Scene* scene = new Scene;
  return *scene;
}

// The entry of a live object; nil for a handle that names none. Under the lock.
HandleEntry* LiveEntry(tsxSOBJ handle) {
  const HandleTable& t = Handles();
  if (handle == 0 || handle > t.issued.load(std::memory_order_relaxed)) return nullptr;
  HandleEntry& e = t.At(handle - 1);
  return e.object.load(std::memory_order_relaxed) ? &e : nullptr;
}

void NotifyListener() {
  Scene& s = S();
  std::function<void()> listener;  // called without the lock: it may read the scene
  {
    std::lock_guard<std::mutex> hold(s.lock);
    listener = s.listener;
  }
  if (listener) listener();
}

}  // namespace

tsxSOBJ Issue(std::unique_ptr<Object> object, bool addToScene) {
  Scene& s = S();
  HandleTable& t = Handles();
  tsxSOBJ handle = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    const std::size_t i = t.issued.load(std::memory_order_relaxed);
    if (i >= std::numeric_limits<tsxSOBJ>::max()) return 0;
    const int k = HandleTable::SegmentOf(i);
    if (!t.segments[k].load(std::memory_order_relaxed))
      t.segments[k].store(new HandleEntry[HandleTable::kFirst << k], std::memory_order_release);
    HandleEntry& e = t.At(i);
    e.object.store(object.release(), std::memory_order_release);
    if (addToScene) {
      e.inScene = true;
      e.sceneOrder = ++s.sceneCounter;
    }
    t.issued.store(i + 1, std::memory_order_release);
    handle = static_cast<tsxSOBJ>(i + 1);
  }
  if (addToScene) NotifyListener();
  return handle;
}

int AddToScene(tsxSOBJ handle) {
  Scene& s = S();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    HandleEntry* e = LiveEntry(handle);
    if (!e) return tsxERR_BAD_ID;
    if (e->inScene) return tsxERR_SUCCESS;  // already there: nothing changes
    e->inScene = true;
    e->sceneOrder = ++s.sceneCounter;
  }
  NotifyListener();
  return tsxERR_SUCCESS;
}

int EraseObject(tsxSOBJ handle) {
  Scene& s = S();
  std::unique_ptr<Object> gone;  // destroyed without the lock
  bool wasInScene = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    HandleEntry* e = LiveEntry(handle);
    if (!e) return tsxERR_BAD_ID;
    gone.reset(e->object.exchange(nullptr, std::memory_order_acq_rel));
    wasInScene = std::exchange(e->inScene, false);
    if (s.selection == handle) s.selection = 0;
  }
  gone.reset();
  if (wasInScene) NotifyListener();
  return tsxERR_SUCCESS;
}

bool Exists(tsxSOBJ obj) { return Find(obj) != nullptr; }

bool InScene(tsxSOBJ obj) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const HandleEntry* e = LiveEntry(obj);
  return e && e->inScene;
}

std::vector<tsxSOBJ> SceneObjects() {
  std::vector<std::pair<uint64_t, tsxSOBJ>> order;
  {
    Scene& s = S();
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::size_t n = t.issued.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
      const HandleEntry& e = t.At(i);
      if (e.inScene && e.object.load(std::memory_order_relaxed))
        order.emplace_back(e.sceneOrder, static_cast<tsxSOBJ>(i + 1));
    }
  }
  std::sort(order.begin(), order.end());
  std::vector<tsxSOBJ> out;
  out.reserve(order.size());
  for (const auto& entry : order) out.push_back(entry.second);
  return out;
}

std::vector<tsxSOBJ> AllObjects() {
  std::vector<tsxSOBJ> out;
  Scene& s = S();
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> hold(s.lock);
  const std::size_t n = t.issued.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i)
    if (t.At(i).object.load(std::memory_order_relaxed)) out.push_back(static_cast<tsxSOBJ>(i + 1));
  return out;
}

void ResetScene() {
  Scene& s = S();
  HandleTable& t = Handles();
  std::vector<std::unique_ptr<Object>> gone;  // destroyed without the lock
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Handles keep counting so that a handle from before the reset stays stale.
    const std::size_t n = t.issued.load(std::memory_order_relaxed);
    gone.reserve(n);  // before any entry changes: the moves below cannot throw
    for (std::size_t i = 0; i < n; ++i) {
      HandleEntry& e = t.At(i);
      e.inScene = false;
      if (Object* o = e.object.exchange(nullptr, std::memory_order_acq_rel)) gone.emplace_back(o);
    }
    s.listener = nullptr;
    s.selection = 0;
    s.versionFirst = kDefaultVersionFirst;
    s.versionSecond = 0;
    s.mainView = 0;
    s.active = DefaultActive();
  }
  gone.clear();
  ClearFaults();
}

void SetSceneListener(std::function<void()> listener) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.listener = std::move(listener);
}

// ---- host settings -----------------------------------------------------------------------

void SetSelection(tsxSOBJ obj) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.selection = obj;
}

void SetVersion(int16_t first, int16_t second) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.versionFirst = first;
  s.versionSecond = second;
}

void SetMainViewHwnd(tsxHWND window) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.mainView = window;
}

void SetActiveMaterial(const Material& material) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.active = material;
}

tsxSOBJ Selection() {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.selection;
}

void Version(int16_t* first, int16_t* second) {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (first) *first = s.versionFirst;
  if (second) *second = s.versionSecond;
}

tsxHWND MainView() {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.mainView;
}

Material ActiveMaterial() {
  Scene& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.active;
}

}  // namespace tsxhost
