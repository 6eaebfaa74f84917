// Test meshes for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tsxhost.hpp"

namespace meldra_bench {

// A g x g grid of quads in the plane z = 0, x from x0, y centred on 0; faces counter-
// clockwise seen from +z unless reversed. With uvs, one texture coordinate per vertex
// and the faces alternating between two materials.
inline tsxhost::MeshData Grid(int g, float x0, bool reversed, bool uvs = false) {
  tsxhost::MeshData m;
  m.vertices.reserve(static_cast<size_t>(g + 1) * (g + 1));
  for (int j = 0; j <= g; ++j)
    for (int i = 0; i <= g; ++i) {
      m.vertices.push_back({x0 + static_cast<float>(i), static_cast<float>(j - g / 2), 0.0f});
      if (uvs) m.uvs.push_back({static_cast<float>(i) / g, static_cast<float>(j) / g});
    }
  m.faces.resize(static_cast<size_t>(g) * g);
  size_t f = 0;
  for (int j = 0; j < g; ++j)
    for (int i = 0; i < g; ++i) {
      const int32_t v = j * (g + 1) + i;
      int32_t ring[4] = {v, v + 1, v + g + 2, v + g + 1};
      if (reversed) std::swap(ring[1], ring[3]);
      for (int32_t c : ring) m.faces[f].corners.push_back(tsxCORNER{c, uvs ? c : -1, {}});
      if (uvs) m.faces[f].material = static_cast<uint16_t>(f % 2);
      ++f;
    }
  if (uvs) {
    m.materials.resize(2);
    m.materials[0].name = "light";
    m.materials[1].name = "dark";
    m.materials[1].kd[0] = 0.2f;
  }
  return m;
}

}  // namespace meldra_bench
