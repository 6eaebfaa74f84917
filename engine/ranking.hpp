// Ranking of faces by distance, as the junction search orders them.
#pragma once

#include <cstdint>
#include <limits>

namespace meldra {

// The selection sort's mark for a placed face: no distance may reach it.
inline constexpr int32_t kTakenMarker = std::numeric_limits<int32_t>::max();

// ranking[p] = the face at position p, nearest first. Each position takes the unplaced
// face of least distance; among equals, the face whose number is the position itself
// if it is one of them, else the lowest-numbered. Same order as a selection sort that
// starts position p with face p as candidate and replaces it only by a strictly smaller
// distance, in linear time. Every distance is below kTakenMarker.
void RankFaces(const int32_t* distances, int32_t* ranking, int32_t count);

}  // namespace meldra
