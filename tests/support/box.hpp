// The box every test fixture builds on.
#pragma once

#include <vector>

#include "tsxapi.h"

namespace meldra_test {

// Corners of each face of a box, outward (counter-clockwise seen from outside), with
// vertex i at (i&1 ? hi.x : lo.x, i&2 ? hi.y : lo.y, i&4 ? hi.z : lo.z); face 0 is the
// bottom (z = lo), face 1 the top (z = hi).
inline constexpr int kBoxQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

inline std::vector<Vec3f> BoxVertices(Vec3f lo, Vec3f hi) {
  std::vector<Vec3f> v;
  for (int i = 0; i < 8; ++i)
    v.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  return v;
}

}  // namespace meldra_test
