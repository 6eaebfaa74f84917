// Undo and redo of every change of the scene, and what has changed since it was last
// written to a file.
//
// An object taken out of the scene (Delete, the undo of an import or of a tool's result)
// is kept as a deep copy outside the scene, made with tsxGNodeCopy; putting it back adds
// that copy to the scene. Its handle therefore changes, as it would for a deleted and
// re-created object: a plug-in's pick of the deleted object stays stale. The history
// follows each object across these handles and keeps its place in the list.
//
// Everything here runs on the user-interface thread, and only while no plug-in code runs
// (the host window sees to that).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tsxhost.hpp"

class QUndoStack;

namespace hostapp {

// The one pattern of the steps' names, as the Edit menu shows them: the verb and the one
// thing's name ("Import pedestal.obj", "Delete pedestal"), or the verb and how many
// things of that kind ("Import 2 files", "Delete 2 objects", "Assemble 3 parts").
QString StepName(const QString& verb, const QStringList& names, const QString& things);

class SceneHistory : public QObject {
  Q_OBJECT

 public:
  // Where added objects come from.
  enum class Origin {
    File,  // read from a file: unchanged until placed, nothing to lose at quit
    Work,  // made in the host (a tool's result, an assembly): unsaved until exported
  };

  // How an object is placed: the exact transform and axes, and the placement typed into
  // Object > Place when there was one (it reads back only approximately from the matrix).
  struct PlacementState {
    tsxTXMX transform{};
    Vec3f axes{};
    std::optional<tsxhost::Placement> typed;
  };

  explicit SceneHistory(QObject* parent = nullptr);
  ~SceneHistory() override;

  QUndoStack* stack() const { return stack_; }

  // The one way objects added to the scene enter the history: objects already in the
  // scene become one step named text (undo takes them out, redo puts them back).
  // Handles that are stale or not in the scene are left out; nothing is recorded when
  // none is left. A step with a sceneName (files read into an empty scene) names the
  // scene, and its undo gives the scene its name before.
  void recordAdded(const QString& text, const std::vector<tsxSOBJ>& objects, Origin origin,
                   const QString& sceneName = {});
  // Takes the objects out of the scene as one step.
  void remove(const QString& text, const std::vector<tsxSOBJ>& objects);
  // Places obj, one step whose undo returns it to before (taken with placementState
  // before any preview).
  void place(const QString& text, tsxSOBJ obj, const PlacementState& before,
             const tsxhost::Placement& after);
  PlacementState placementState(tsxSOBJ obj) const;
  // Sets a placement without recording a step: Apply in the Place dialog, and its Cancel.
  void preview(tsxSOBJ obj, const tsxhost::Placement& placement);
  void restorePlacement(tsxSOBJ obj, const PlacementState& state);

  // The name the last step that named the scene gave it ("" before any).
  QString sceneName() const { return sceneName_; }

  // The object as it stands has been written to a file.
  void markExported(tsxSOBJ obj);
  // The objects of the scene added or changed since they were last exported (or
  // imported), in list order.
  std::vector<tsxSOBJ> unsaved() const;

  // The scene's objects in list order: each keeps the place it first had, also when an
  // undo brings it back; objects the history has not seen yet come last.
  std::vector<tsxSOBJ> listOrder() const;
  // Objects in the scene that the history has not seen yet (added behind its back, by a
  // plug-in for one), in scene order. Forgets the objects deleted behind its back.
  std::vector<tsxSOBJ> newcomers();
  // Takes objects as they are, as if read from a file, without a step.
  void adopt(const std::vector<tsxSOBJ>& objects);

 signals:
  // An undo or redo changed the scene: these objects were put back or placed (empty
  // when it only took objects out).
  void objectsTouched(const std::vector<tsxSOBJ>& objects);
  // Whether objects are unsaved may have changed.
  void stateChanged();

 private:
  struct Record;
  class ObjectsCommand;
  class PlaceCommand;

  std::shared_ptr<Record> recordOf(tsxSOBJ obj, Origin origin);
  std::shared_ptr<Record> find(tsxSOBJ obj) const;
  void takeOut(Record& record);
  void putBack(const std::shared_ptr<Record>& record);

  QUndoStack* stack_ = nullptr;
  std::unordered_map<tsxSOBJ, std::shared_ptr<Record>> records_;  // by current handle
  uint64_t nextOrder_ = 0;
  uint64_t nextVersion_ = 0;
  QString sceneName_;
};

}  // namespace hostapp
