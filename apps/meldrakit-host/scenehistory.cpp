#include "scenehistory.hpp"

#include <QUndoStack>
#include <algorithm>
#include <cstring>
#include <limits>

namespace hostapp {

QString StepName(const QString& verb, const QStringList& names, const QString& things) {
  if (names.size() == 1) return QStringLiteral("%1 %2").arg(verb, names.front());
  return QStringLiteral("%1 %2 %3").arg(verb).arg(names.size()).arg(things);
}

// One object as the history knows it, whatever handle it has at the moment.
struct SceneHistory::Record {
  tsxSOBJ handle = 0;  // in the scene; stale while the object is out of it
  tsxSOBJ stash = 0;   // the copy kept outside the scene while the object is out, else 0
  uint64_t order = 0;  // place in the list
  // Every change of the object's content gets a new version; undo returns to the old one,
  // so an object placed and placed back counts as saved again.
  uint64_t version = 0;
  uint64_t savedVersion = 0;  // the version last written to a file; 0: never
  std::optional<tsxhost::Placement> typed;

  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (stash) tsxSobjDelete(stash);
  }
};

// Objects going into or out of the scene together.
class SceneHistory::ObjectsCommand : public QUndoCommand {
 public:
  // adds: redo puts the objects in, undo takes them out (else the other way round).
  // alreadyDone: the first redo, from the push, has nothing left to do.
  // sceneName: the scene's name while the objects are in ("": the step names nothing).
  ObjectsCommand(SceneHistory* history, const QString& text,
                 std::vector<std::shared_ptr<Record>> records, bool adds, bool alreadyDone,
                 const QString& sceneName = {})
      : QUndoCommand(text),
        history_(history),
        records_(std::move(records)),
        adds_(adds),
        skipRedo_(alreadyDone),
        nameIn_(sceneName),
        nameOut_(history->sceneName_) {}

  void redo() override {
    if (skipRedo_) {
      skipRedo_ = false;
      return;
    }
    apply(adds_);
  }
  void undo() override { apply(!adds_); }

 private:
  void apply(bool in) {
    if (!nameIn_.isEmpty()) history_->sceneName_ = in ? nameIn_ : nameOut_;
    std::vector<tsxSOBJ> touched;
    for (const std::shared_ptr<Record>& r : records_) {
      if (in) {
        history_->putBack(r);
        if (tsxhost::InScene(r->handle)) touched.push_back(r->handle);
      } else {
        history_->takeOut(*r);
      }
    }
    emit history_->objectsTouched(touched);
    emit history_->stateChanged();
  }

  SceneHistory* history_;
  std::vector<std::shared_ptr<Record>> records_;
  bool adds_;
  bool skipRedo_;
  QString nameIn_, nameOut_;
};

class SceneHistory::PlaceCommand : public QUndoCommand {
 public:
  PlaceCommand(SceneHistory* history, const QString& text, std::shared_ptr<Record> record,
               const PlacementState& before, const tsxhost::Placement& after)
      : QUndoCommand(text),
        history_(history),
        record_(std::move(record)),
        before_(before),
        after_(after),
        versionBefore_(record_->version),
        versionAfter_(++history->nextVersion_) {}

  void redo() override {
    tsxhost::SetPlacement(record_->handle, after_);
    record_->typed = after_;
    finish(versionAfter_);
  }
  void undo() override {
    history_->restorePlacement(record_->handle, before_);
    finish(versionBefore_);
  }

 private:
  void finish(uint64_t version) {
    record_->version = version;
    std::vector<tsxSOBJ> touched;
    if (tsxhost::InScene(record_->handle)) touched.push_back(record_->handle);
    emit history_->objectsTouched(touched);
    emit history_->stateChanged();
  }

  SceneHistory* history_;
  std::shared_ptr<Record> record_;
  PlacementState before_;
  tsxhost::Placement after_;
  uint64_t versionBefore_, versionAfter_;
};

SceneHistory::SceneHistory(QObject* parent) : QObject(parent), stack_(new QUndoStack(this)) {
  // Each step out of the scene holds a copy of its objects: keep the memory bounded.
  stack_->setUndoLimit(100);
}

SceneHistory::~SceneHistory() {
  // The commands hold the copies of objects out of the scene: they go first, while the
  // history they report to still stands.
  delete stack_;
}

std::shared_ptr<SceneHistory::Record> SceneHistory::find(tsxSOBJ obj) const {
  const auto it = records_.find(obj);
  return it == records_.end() ? nullptr : it->second;
}

std::shared_ptr<SceneHistory::Record> SceneHistory::recordOf(tsxSOBJ obj, Origin origin) {
  if (std::shared_ptr<Record> known = find(obj)) return known;
  auto r = std::make_shared<Record>();
  r->handle = obj;
  r->order = ++nextOrder_;
  r->version = ++nextVersion_;
  r->savedVersion = origin == Origin::File ? r->version : 0;
  records_[obj] = r;
  return r;
}

void SceneHistory::takeOut(Record& record) {
  if (!tsxhost::InScene(record.handle)) return;  // gone behind the history's back
  tsxSOBJ copy = 0;
  // Without memory for the copy the object still goes, as asked; it cannot come back.
  if (tsxGNodeCopy(record.handle, &copy) != tsxERR_SUCCESS) copy = 0;
  records_.erase(record.handle);
  tsxSobjDelete(record.handle);
  record.stash = copy;
}

void SceneHistory::putBack(const std::shared_ptr<Record>& record) {
  if (!record->stash || !tsxhost::Exists(record->stash)) return;
  if (tsxSceneAddObject(record->stash, 0) != tsxERR_SUCCESS) return;
  record->handle = record->stash;
  record->stash = 0;
  records_[record->handle] = record;
}

void SceneHistory::recordAdded(const QString& text, const std::vector<tsxSOBJ>& objects,
                               Origin origin, const QString& sceneName) {
  std::vector<std::shared_ptr<Record>> records;
  for (tsxSOBJ obj : objects) {
    if (!tsxhost::InScene(obj)) continue;
    records.push_back(recordOf(obj, origin));
    // Seen (and taken as read from a file) before its maker reported it: new work all the same.
    if (origin == Origin::Work) records.back()->savedVersion = 0;
  }
  if (records.empty()) return;
  stack_->push(new ObjectsCommand(this, text, std::move(records), true, true, sceneName));
  if (!sceneName.isEmpty()) sceneName_ = sceneName;
  emit stateChanged();
}

void SceneHistory::remove(const QString& text, const std::vector<tsxSOBJ>& objects) {
  std::vector<std::shared_ptr<Record>> records;
  for (tsxSOBJ obj : objects)
    if (tsxhost::InScene(obj)) records.push_back(recordOf(obj, Origin::File));
  if (records.empty()) return;
  stack_->push(new ObjectsCommand(this, text, std::move(records), false, false));
}

SceneHistory::PlacementState SceneHistory::placementState(tsxSOBJ obj) const {
  PlacementState s;
  tsxPolyhGetVxTxmx(obj, &s.transform);
  tsxGNodeGetAxesPosition(obj, &s.axes);
  if (const std::shared_ptr<Record> r = find(obj)) s.typed = r->typed;
  return s;
}

void SceneHistory::preview(tsxSOBJ obj, const tsxhost::Placement& placement) {
  tsxhost::SetPlacement(obj, placement);
}

void SceneHistory::restorePlacement(tsxSOBJ obj, const PlacementState& state) {
  tsxhost::SetTransform(obj, state.transform, state.axes);
  if (const std::shared_ptr<Record> r = find(obj)) r->typed = state.typed;
}

void SceneHistory::place(const QString& text, tsxSOBJ obj, const PlacementState& before,
                         const tsxhost::Placement& after) {
  if (!tsxhost::InScene(obj)) return;
  const tsxTXMX transform = tsxhost::MakeTransform(after);
  if (std::memcmp(&transform, &before.transform, sizeof transform) == 0 &&
      std::memcmp(&after.translation, &before.axes, sizeof before.axes) == 0)
    return;  // OK without a change: no step
  stack_->push(new PlaceCommand(this, text, recordOf(obj, Origin::File), before, after));
}

void SceneHistory::markExported(tsxSOBJ obj) {
  if (!tsxhost::InScene(obj)) return;
  const std::shared_ptr<Record> r = recordOf(obj, Origin::File);
  r->savedVersion = r->version;
  emit stateChanged();
}

std::vector<tsxSOBJ> SceneHistory::unsaved() const {
  std::vector<std::pair<uint64_t, tsxSOBJ>> found;
  for (const auto& [handle, r] : records_)
    if (r->version != r->savedVersion && tsxhost::InScene(handle))
      found.emplace_back(r->order, handle);
  std::sort(found.begin(), found.end());
  std::vector<tsxSOBJ> out;
  for (const auto& entry : found) out.push_back(entry.second);
  return out;
}

std::vector<tsxSOBJ> SceneHistory::listOrder() const {
  std::vector<tsxSOBJ> scene = tsxhost::SceneObjects();
  auto order = [this](tsxSOBJ h) {
    const std::shared_ptr<Record> r = find(h);
    return r ? r->order : std::numeric_limits<uint64_t>::max();
  };
  std::stable_sort(scene.begin(), scene.end(),
                   [&](tsxSOBJ a, tsxSOBJ b) { return order(a) < order(b); });
  return scene;
}

std::vector<tsxSOBJ> SceneHistory::newcomers() {
  std::erase_if(records_, [](const auto& entry) { return !tsxhost::InScene(entry.first); });
  std::vector<tsxSOBJ> out;
  for (tsxSOBJ h : tsxhost::SceneObjects())
    if (!records_.count(h)) out.push_back(h);
  return out;
}

void SceneHistory::adopt(const std::vector<tsxSOBJ>& objects) {
  for (tsxSOBJ obj : objects)
    if (tsxhost::InScene(obj)) recordOf(obj, Origin::File);
}

}  // namespace hostapp
