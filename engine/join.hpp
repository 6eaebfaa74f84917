// The join: the tool window's pick and join handlers and the driver they run, over the
// window's state record, and the same join as one call for every other caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"

namespace meldra {

// ---- one call --------------------------------------------------------------------------

struct JoinOptions {
  // The host's first version number as the window's creation would read it (below 320:
  // no holes carried; below 410: material objects are never released). Absent: the
  // host's own (tsxGetTsVersionNbrs).
  std::optional<int16_t> hostVersion;
};

struct JoinRequest {
  tsxSOBJ first = 0;   // picked with "Get 1st Object"
  tsxSOBJ second = 0;  // picked with "Get 2nd Object"
  // "Accuracy :" as a value (scene units), used as it is...
  double accuracy = 0.01;
  // ...or, when present, as the text typed into a fresh window's field: it goes through
  // the field's chain (accuracy.hpp: "5" gives 1, "0.0125" gives 0.013, "." gives 0).
  std::optional<std::string> accuracyText;
  JoinOptions options;
};

struct JoinResult {
  // The new object, in the scene (the first object's copy with the second merged in);
  // 0 when the join stopped.
  tsxSOBJ object = 0;
  // LastError at the end: 0, or the code of the last message (the pick checks' -1001 to
  // -1005, the join's -1006 to -1010, -1100 abort, -2 no memory, a host code). A
  // warning (-1101) alone leaves it 0.
  int32_t code = 0;
  // The class library's conversion error that stopped the join, or empty: a rejected
  // accuracy text (nothing started), or a face centre too far out for thousandths. Its
  // text was shown as an error message; code stays 0.
  std::string conversionError;
  double accuracy = 0;      // the Accuracy used
  int16_t hostVersion = 0;  // HostVersion and HolesSupported as the creation set them
  bool holesSupported = true;
  // The "Steps To Go" estimate (capped at 2147483647), absent when no join started.
  std::optional<int32_t> stepsEstimate;
  // The junction: face of the first object, face of the second, the corner of the
  // second's face that pairs with corner 0 of the first's; -1 where unset.
  int32_t junctionFace1 = -1, junctionFace2 = -1, junctionStart = -1;
  // Counts of the new object (0 without one).
  int32_t vertices = 0, uvs = 0, faces = 0;
};

// Runs the tool window's join on two objects: a fresh window's creation (the accuracy,
// the host version), the two picks, the join button. Every message goes to ctx's display
// and the progress to its view, as the window shows them; ctx.RequestAbort() from any
// thread is the "Abort" button. The objects are only read. Errors are in the result;
// nothing is thrown but std::bad_alloc outside the stages that report -2.
JoinResult Join(const JoinRequest& request, RunContext& ctx);

// ---- the tool window's procedures ------------------------------------------------------

// which 1: first object (-1001 / -1003), any other value: second (-1002 / -1004).
void CheckObject(RunContext& ctx, tsxSOBJ obj, int32_t which);

// One join of state.FirstObject and state.SecondObject; on success the third object
// (state.ThirdObject) is in the scene. No stop leaves a third object behind. A
// ConversionError may pass out.
void RunJoin(ToolState& state, RunContext& ctx);

// The pick buttons' handlers without the window: clear LastError and the pick, take
// the host's current selection, CheckObject it, refuse the other pick's object (-1005).
// A failed pick is left at 0. A window shows its indicators from the picks afterwards.
void PickFirstObject(ToolState& state, RunContext& ctx);
void PickSecondObject(ToolState& state, RunContext& ctx);

// The join button's handler without the window: clears LastError, checks the picks
// (-1001, -1002, -1007, -1008; a vanished object's pick is emptied), runs the join,
// then, whatever happened, empties both picks, sets StepsToGo to 0, the step display to
// "0", the caption display to empty, disables "Abort" and clears the abort request. A
// ConversionError passes out after that clean-up.
void RunJoinHandler(ToolState& state, RunContext& ctx);

}  // namespace meldra
