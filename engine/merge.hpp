// The merged mesh: the second object's vertices, texture coordinates and faces appended
// to the third object (a copy of the first), junction faces left out, junction welded.
#pragma once

#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"

namespace meldra {

// Uses JunctionFace1, JunctionFace2, JunctionStart and HolesSupported of state. LastError
// of ctx 0 on return: the third object holds the merged mesh. Otherwise an error was
// reported to ctx (-2, a host code of tsxFaceCopy, -1009, -1100), the third object is
// untouched and every array and face copy of the merge is released.
void MergeObjects(const ToolState& state, RunContext& ctx, tsxSOBJ third, tsxSOBJ second);

}  // namespace meldra
