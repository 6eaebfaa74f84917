// The merged mesh: the second object's vertices, texture coordinates and faces appended
// to the third object (a copy of the first), junction faces left out, junction welded.
#pragma once

#include "tsxapi.h"

namespace meldra {

// Uses JunctionFace1, JunctionFace2, JunctionStart and HolesSupported. LastError 0 on
// return: the third object holds the merged mesh. Otherwise an error was reported
// (-2, a host code of tsxFaceCopy, -1009, -1100), the third object is untouched and
// every array and face copy of the merge is released.
void MergeObjects(tsxSOBJ third, tsxSOBJ second);

}  // namespace meldra
