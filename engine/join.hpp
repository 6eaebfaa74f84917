// The join driver and the pick check.
#pragma once

#include <cstdint>

#include "tsxapi.h"

namespace meldra {

// which 1: first object (-1001 / -1003), any other value: second (-1002 / -1004).
void CheckObject(tsxSOBJ obj, int32_t which);

// One join of FirstObject and SecondObject; on success the third object is in the scene.
// No stop leaves a third object behind. A ConversionError may pass out.
void RunJoin();

// The pick buttons' handlers without the window: clear LastError and the pick, take
// the host's current selection, CheckObject it, refuse the other pick's object (-1005).
// A failed pick is left at 0. A window shows its indicators from the picks afterwards.
void PickFirstObject();
void PickSecondObject();

// The join button's handler without the window: clears LastError, checks the picks
// (-1001, -1002, -1007, -1008; a vanished object's pick is emptied), runs the join,
// then, whatever happened, empties both picks, sets StepsToGo to 0, the step display to
// "0", the caption display to empty, disables "Abort" and clears AbortRequested. A
// ConversionError passes out after that clean-up.
void RunJoinHandler();

}  // namespace meldra
