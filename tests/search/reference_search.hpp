// The junction search done the slow, literal way: snapshots taken afresh for every face
// and pair, a selection sort per object, every corner converted through LocalToWorld.
// The fast search must give exactly what this gives (ticks included), except where the
// far-corner conversion error is concerned (see FindJunction below).
#pragma once

#include <cstdint>
#include <vector>

#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"

namespace meldra_reference {

struct FaceRing {
  tsxSOBJ Handle = 0;
  int32_t FaceIndex = -1;
  int32_t CornerCount = 0;
  const Vec3f* Vertices = nullptr;
  std::vector<int32_t> VertexIndex;  // one entry per corner
};

void GetFaceRing(tsxSOBJ obj, int32_t faceIndex, FaceRing& ring);
int32_t FaceCentreDistance(const FaceRing& ring, const Vec3f& reference);
// Sets state.JunctionStart when the rings coincide at state.Accuracy.
bool RingsCoincide(const FaceRing& first, const FaceRing& second, meldra::ToolState& state);

// The selection sort of one ranking position by position, without its ticks:
// distances are overwritten with the taken marker as faces are placed.
void SelectionRank(int32_t* distances, int32_t* ranking, int32_t count);

// FindJunction on state.FirstObject / SecondObject / Accuracy, with the same work
// allocations, ticks, checkpoints and reports as specified for the engine. A conversion
// error from a corner distance passes out here; the fast search may answer -1006 then.
void FindJunction(meldra::ToolState& state, meldra::RunContext& ctx);

}  // namespace meldra_reference
