// The join driver, the pick check and the tool window's pick and join handlers.
#include "join.hpp"

#include <new>

#include "errors.hpp"
#include "materials.hpp"
#include "merge.hpp"
#include "progress.hpp"
#include "search.hpp"
#include "state.hpp"

namespace meldra {
namespace {

constexpr int kPolyhedronType = 201;

// The third object until it enters the scene: a join that stops, however it stops,
// leaves no object behind.
class ThirdObjectGuard {
 public:
  ThirdObjectGuard() = default;
  ~ThirdObjectGuard() {
    if (armed_ && ThirdObject != 0) {
      tsxSobjDelete(ThirdObject);
      ThirdObject = 0;
    }
  }
  ThirdObjectGuard(const ThirdObjectGuard&) = delete;
  ThirdObjectGuard& operator=(const ThirdObjectGuard&) = delete;

  void Arm() { armed_ = true; }
  // The object is in the scene, or somebody else has deleted it.
  void Disarm() { armed_ = false; }

 private:
  bool armed_ = false;
};

void Pick(tsxSOBJ& pick, tsxSOBJ other, int32_t which) {
  LastError = 0;
  pick = 0;
  pick = tsxGetCurrentSelection();
  CheckObject(pick, which);
  if (LastError != 0) {
    pick = 0;
    return;
  }
  if (pick != 0 && other != 0 && pick == other) {
    ReportError(kErrSameObject);
    pick = 0;
  }
}

// After every join that started: picks emptied, displays reset, "Abort" off.
void EndJoin() {
  FirstObject = 0;
  SecondObject = 0;
  EndSteps();
}

}  // namespace

void CheckObject(tsxSOBJ obj, int32_t which) {
  const bool first = which == 1;
  if (obj == 0) {
    ReportError(first ? kErrFirstNotSelected : kErrSecondNotSelected);
    return;
  }
  if ((tsxSobjGetType(obj) & 0xFF) != kPolyhedronType || tsxPolyhGetNbrFaces(obj) < 3)
    ReportError(first ? kErrFirstNotSuitable : kErrSecondNotSuitable);
}

namespace {

void Join() {
  InitSteps(FirstObject, SecondObject);
  Tick(0, "Preparing...", 1);
  TickCount = 0;

  JunctionFace1 = JunctionFace2 = JunctionStart = -1;
  FindJunction();
  if (LastError != 0) return;
  if (JunctionFace1 == -1 || JunctionFace2 == -1) {
    ReportError(kErrJunctionNotFound);
    return;
  }

  ThirdObject = 0;
  tsxGNodeCopy(FirstObject, &ThirdObject);
  if (ThirdObject == 0) {
    ReportError(kErrNoThirdObject);
    return;
  }
  ThirdObjectGuard guard;
  guard.Arm();

  MergeObjects(ThirdObject, SecondObject);
  if (LastError != 0) return;

  tsxPolyhComputeFaceAdjacency(ThirdObject);
  tsxPolyhMarkTopologyChange(ThirdObject);
  tsxPolyhMarkGeomChange(ThirdObject);
  tsxPolyhInitializeMaterials(ThirdObject);

  CopyMaterials(ThirdObject, FirstObject, SecondObject);
  if (LastError != 0) {
    // The transfer has deleted the object on its abort.
    guard.Disarm();
    ThirdObject = 0;
    return;
  }

  Tick(0, "Finishing...", 1);
  if (LastError != 0) return;

  tsxPolyhMarkMaterialChange(ThirdObject);
  tsxSceneAddObject(ThirdObject, 0);
  guard.Disarm();
}

}  // namespace

void RunJoin() {
  try {
    Join();
  } catch (const std::bad_alloc&) {
    // Memory that ran out outside the search and the merge (a caption on its way to the
    // displays): a stop like any other, the copy already gone with its guard.
    ReportError(kErrNoMemory);
  }
}

void PickFirstObject() { Pick(FirstObject, SecondObject, 1); }

void PickSecondObject() { Pick(SecondObject, FirstObject, 2); }

void RunJoinHandler() {
  LastError = 0;
  if (FirstObject == 0) ReportError(kErrFirstNotSelected);
  if (SecondObject == 0) ReportError(kErrSecondNotSelected);
  if (LastError != 0) return;

  // Both are asked before either answer is looked at.
  const Vec3f* firstVxs = tsxPolyhGetVxArray(FirstObject);
  const Vec3f* secondVxs = tsxPolyhGetVxArray(SecondObject);
  const auto emptied = [] {
    if (ProgressView* view = CurrentProgressView()) view->PicksChanged();
  };
  if (firstVxs == nullptr) {
    ReportError(kErrFirstGone);
    FirstObject = 0;
    emptied();
  }
  if (secondVxs == nullptr) {
    ReportError(kErrSecondGone);
    SecondObject = 0;
    emptied();
  }
  if (LastError != 0) return;

  try {
    RunJoin();
  } catch (...) {
    // A conversion error ends the join as any stop does, then goes on to the window.
    EndJoin();
    throw;
  }
  EndJoin();
}

}  // namespace meldra
