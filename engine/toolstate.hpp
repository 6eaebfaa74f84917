// The tool window's own state, as its handlers and the join they start read and write
// it. The engine keeps none: the window (or whatever stands in for it) owns one record
// and hands it to the engine's routines with the run context, which holds the rest of
// the tool's state (StepsToGo, TickCount, the abort request, LastError).
#pragma once

#include <cstdint>

#include "tsxapi.h"

namespace meldra {

struct ToolState {
  tsxSOBJ FirstObject = 0;     // first pick, 0 = none
  tsxSOBJ SecondObject = 0;    // second pick, 0 = none
  tsxSOBJ ThirdObject = 0;     // the copy a join builds, 0 = none
  double Accuracy = 0.01;      // tolerance in scene units ("Accuracy :")
  int32_t JunctionFace1 = -1;  // junction face of the first object, -1 = none
  int32_t JunctionFace2 = -1;  // junction face of the second object, -1 = none
  int32_t JunctionStart = -1;  // corner of face 2 that pairs with corner 0 of face 1
  bool HolesSupported = true;  // host version at least 320: the merge carries holes
  int16_t HostVersion = 0;     // first host version number: 320 = 3.2, 410 = 4.1
};

// The host's first version number (tsxGetTsVersionNbrs): 320 = 3.2, 410 = 4.1.
int16_t HostFirstVersion();

// The window creation's last step: HostVersion the host's first version number
// (tsxGetTsVersionNbrs), HolesSupported when it is at least 320.
void ReadHostVersion(ToolState& state);

}  // namespace meldra
