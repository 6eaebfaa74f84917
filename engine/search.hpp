// The junction search: a face of each object whose corner rings coincide in world space.
#pragma once

#include <cstdint>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"

namespace meldra {

// Faces with fewer corners have no ring to speak of: they never match.
constexpr int32_t kMinRingCorners = 3;

// The corner of second that pairs with corner 0 of first, or -1: the first corner of
// second that coincides with corner 0 of first, provided that walking first forward and
// second backward from there every pair coincides. Every pair of the walk is tested.
template <class FirstAt, class SecondAt, class Same>
int32_t RingStart(int32_t n, FirstAt firstAt, SecondAt secondAt, Same same) {
  if (n < kMinRingCorners) return -1;
  const Vec3f anchor = firstAt(0);
  int32_t start = -1;
  for (int32_t s = 0; s < n && start < 0; ++s)
    if (same(anchor, secondAt(s))) start = s;
  if (start < 0) return -1;
  bool all = true;
  int32_t t = start == 0 ? n - 1 : start - 1;
  for (int32_t k = 1; k < n; ++k) {
    if (!same(firstAt(k), secondAt(t))) all = false;
    t = t == 0 ? n - 1 : t - 1;
  }
  return all ? start : -1;
}

// PointsCoincide for the pairing of rings: a distance too large for thousandths does
// not coincide rather than raise the conversion error. Inline: the searches' inner
// loops call it for every candidate point.
inline bool Near(const Vec3f& a, const Vec3f& b, double accuracy) {
  try {
    return PointsCoincide(a, b, accuracy);
  } catch (const ConversionError&) {
    return false;
  }
}

// Snapshot of one face. Sized to the face: VertexIndex holds CornerCount entries
// (none when the count is 0 or negative).
struct FaceRing {
  tsxSOBJ Handle = 0;                // the object that owns the face
  int32_t FaceIndex = -1;            // index of the face in that object
  int32_t CornerCount = 0;           // the face's int16 corner count, sign-extended
  const Vec3f* Vertices = nullptr;   // the object's vertex array (host-owned)
  std::vector<int32_t> VertexIndex;  // vertex index of corner k, in corner order
};

void GetFaceRing(tsxSOBJ obj, int32_t faceIndex, FaceRing& ring);
// Distance in thousandths from the face centre (world space) to reference (world).
// Throws ConversionError when the distance leaves the int32 thousandths range.
int32_t FaceCentreDistance(const FaceRing& ring, const Vec3f& reference);
// True when corner k of first coincides with corner (start - k) mod n of second at
// state.Accuracy, start being the first corner of second that coincides with corner 0
// of first; then state.JunctionStart = start. Both rings have the same CornerCount (at
// least 3).
bool RingsCoincide(const FaceRing& first, const FaceRing& second, ToolState& state);

// Finds the junction between state.FirstObject and state.SecondObject at state.Accuracy.
// On success JunctionFace1, JunctionFace2 and JunctionStart of state are set; otherwise
// an error has been reported to ctx (-1006 no pair, -1100 abort, -2 no memory for the
// work data) or a ConversionError passes out. Ticks exactly as the step estimate expects.
void FindJunction(ToolState& state, RunContext& ctx);

}  // namespace meldra
