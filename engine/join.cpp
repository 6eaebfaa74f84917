// The join driver, the pick check and the tool window's pick and join handlers.
#include "join.hpp"

#include <limits>
#include <new>

#include "accuracy.hpp"
#include "errors.hpp"
#include "materials.hpp"
#include "merge.hpp"
#include "progress.hpp"
#include "search.hpp"

namespace meldra {
namespace {

// The third object until it enters the scene: a join that stops, however it stops,
// leaves no object behind.
class ThirdObjectGuard {
 public:
  explicit ThirdObjectGuard(ToolState& state) : state_(state) {}
  ~ThirdObjectGuard() {
    if (armed_ && state_.ThirdObject != 0) {
      tsxSobjDelete(state_.ThirdObject);
      state_.ThirdObject = 0;
    }
  }
  ThirdObjectGuard(const ThirdObjectGuard&) = delete;
  ThirdObjectGuard& operator=(const ThirdObjectGuard&) = delete;

  void Arm() { armed_ = true; }
  // The object is in the scene, or somebody else has deleted it.
  void Disarm() { armed_ = false; }

 private:
  ToolState& state_;
  bool armed_ = false;
};

// A pick button: `candidate` is what the host has selected.
void Pick(RunContext& ctx, tsxSOBJ& pick, tsxSOBJ other, tsxSOBJ candidate, int32_t which) {
  ctx.ClearError();
  pick = 0;
  pick = candidate;
  CheckObject(ctx, pick, which);
  if (ctx.LastError() != 0) {
    pick = 0;
    return;
  }
  if (pick != 0 && other != 0 && pick == other) {
    ctx.Report(kErrSameObject);
    pick = 0;
  }
}

// After every join that started: picks emptied, displays reset, "Abort" off.
void EndJoin(ToolState& state, RunContext& ctx) {
  state.FirstObject = 0;
  state.SecondObject = 0;
  ctx.EndSteps();
}

void Join(ToolState& state, RunContext& ctx) {
  InitSteps(ctx, state.FirstObject, state.SecondObject);
  ctx.Tick(0, "Preparing...", 1);
  ctx.ResetTickCount();

  state.JunctionFace1 = state.JunctionFace2 = state.JunctionStart = -1;
  FindJunction(state, ctx);
  if (ctx.LastError() != 0) return;
  if (state.JunctionFace1 == -1 || state.JunctionFace2 == -1) {
    ctx.Report(kErrJunctionNotFound);
    return;
  }

  state.ThirdObject = 0;
  tsxGNodeCopy(state.FirstObject, &state.ThirdObject);
  if (state.ThirdObject == 0) {
    ctx.Report(kErrNoThirdObject);
    return;
  }
  ThirdObjectGuard guard(state);
  guard.Arm();
  const tsxSOBJ third = state.ThirdObject;

  MergeObjects(state, ctx, third, state.SecondObject);
  if (ctx.LastError() != 0) return;

  tsxPolyhComputeFaceAdjacency(third);
  tsxPolyhMarkTopologyChange(third);
  tsxPolyhMarkGeomChange(third);
  tsxPolyhInitializeMaterials(third);

  CopyMaterials(state, ctx, third, state.FirstObject, state.SecondObject);
  if (ctx.LastError() != 0) {
    // The transfer has deleted the object on its abort.
    guard.Disarm();
    state.ThirdObject = 0;
    return;
  }

  ctx.Tick(0, "Finishing...", 1);
  if (ctx.LastError() != 0) return;

  tsxPolyhMarkMaterialChange(third);
  tsxSceneAddObject(third, 0);
  guard.Disarm();
}

// The join button's handler; `started` becomes true when the join itself starts (the
// picks passed).
void JoinButton(ToolState& state, RunContext& ctx, bool& started) {
  ctx.ClearError();
  if (state.FirstObject == 0) ctx.Report(kErrFirstNotSelected);
  if (state.SecondObject == 0) ctx.Report(kErrSecondNotSelected);
  if (ctx.LastError() != 0) return;

  // Both are asked before either answer is looked at.
  const Vec3f* firstVxs = tsxPolyhGetVxArray(state.FirstObject);
  const Vec3f* secondVxs = tsxPolyhGetVxArray(state.SecondObject);
  const auto emptied = [&ctx] {
    if (ProgressView* view = ctx.Progress()) view->PicksChanged();
  };
  if (firstVxs == nullptr) {
    ctx.Report(kErrFirstGone);
    state.FirstObject = 0;
    emptied();
  }
  if (secondVxs == nullptr) {
    ctx.Report(kErrSecondGone);
    state.SecondObject = 0;
    emptied();
  }
  if (ctx.LastError() != 0) return;

  started = true;
  try {
    RunJoin(state, ctx);
  } catch (...) {
    // A conversion error ends the join as any stop does, then goes on to the window.
    EndJoin(state, ctx);
    throw;
  }
  EndJoin(state, ctx);
}

}  // namespace

int16_t HostFirstVersion() {
  int16_t first = 0, second = 0;  // the second is not used
  tsxGetTsVersionNbrs(&first, &second);
  return first;
}

void ReadHostVersion(ToolState& state) {
  state.HolesSupported = true;
  state.HostVersion = 0;
  state.HostVersion = HostFirstVersion();
  if (state.HostVersion < 320) state.HolesSupported = false;
}

void CheckObject(RunContext& ctx, tsxSOBJ obj, int32_t which) {
  const bool first = which == 1;
  if (obj == 0) {
    ctx.Report(first ? kErrFirstNotSelected : kErrSecondNotSelected);
    return;
  }
  if ((tsxSobjGetType(obj) & 0xFF) != tsxSOBJ_POLYHEDRON || tsxPolyhGetNbrFaces(obj) < 3)
    ctx.Report(first ? kErrFirstNotSuitable : kErrSecondNotSuitable);
}

void RunJoin(ToolState& state, RunContext& ctx) {
  try {
    Join(state, ctx);
  } catch (const std::bad_alloc&) {
    // Memory that ran out outside the search and the merge (a caption on its way to the
    // displays): a stop like any other, the copy already gone with its guard.
    ctx.Report(kErrNoMemory);
  }
}

void PickFirstObject(ToolState& state, RunContext& ctx) {
  Pick(ctx, state.FirstObject, state.SecondObject, tsxGetCurrentSelection(), 1);
}

void PickSecondObject(ToolState& state, RunContext& ctx) {
  Pick(ctx, state.SecondObject, state.FirstObject, tsxGetCurrentSelection(), 2);
}

void RunJoinHandler(ToolState& state, RunContext& ctx) {
  bool started = false;
  JoinButton(state, ctx, started);
}

JoinResult Join(const JoinRequest& request, RunContext& ctx) {
  JoinResult result;
  ToolState state;
  ctx.ClearError();
  ctx.SetStepsToGo(0);
  bool started = false;
  try {
    // The window's creation.
    state.Accuracy =
        request.accuracyText ? AccuracyFromText(*request.accuracyText) : request.accuracy;
    if (request.options.hostVersion) {
      state.HostVersion = *request.options.hostVersion;
      state.HolesSupported = state.HostVersion >= 320;
    } else {
      ReadHostVersion(state);
    }
    result.accuracy = state.Accuracy;
    result.hostVersion = state.HostVersion;
    result.holesSupported = state.HolesSupported;

    // The two picks, each object handed over as the host's selection, then the button.
    Pick(ctx, state.FirstObject, state.SecondObject, request.first, 1);
    if (ctx.LastError() == 0) Pick(ctx, state.SecondObject, state.FirstObject, request.second, 2);
    if (ctx.LastError() == 0) JoinButton(state, ctx, started);
  } catch (const ConversionError& e) {
    // The class library's default handling: a stop-icon box with the error's text.
    result.conversionError = e.what();
    ctx.Show(MessageType::Error, result.conversionError);
  }
  if (started) {
    // As InitSteps set StepsToGo: the estimate, or its cap.
    const int64_t total = ctx.StepsTotal();
    result.stepsEstimate =
        total >= std::numeric_limits<int32_t>::min() && total <= std::numeric_limits<int32_t>::max()
            ? static_cast<int32_t>(total)
            : std::numeric_limits<int32_t>::max();
  }
  result.code = ctx.LastError();
  result.junctionFace1 = state.JunctionFace1;
  result.junctionFace2 = state.JunctionFace2;
  result.junctionStart = state.JunctionStart;
  if (result.code == 0 && result.conversionError.empty() && state.ThirdObject != 0) {
    result.object = state.ThirdObject;
    result.vertices = tsxPolyhGetNbrVxs(result.object);
    result.uvs = tsxPolyhGetNbrUV(result.object);
    result.faces = tsxPolyhGetNbrFaces(result.object);
  }
  return result;
}

}  // namespace meldra
