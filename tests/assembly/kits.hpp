// Parts for assembly tests: subdivided boxes, unit cubes, prisms, and a check that
// traces every face of a result back to the part face it came from.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.hpp"
#include "tsxhost.hpp"

namespace meldra_test {

// A box from lo to hi, every side cut into n x n quads facing outward, vertices shared
// between sides, one texture coordinate per corner, material = side % 2.
inline tsxhost::MeshData GridBox(Vec3f lo, Vec3f hi, int n, const std::string& name = "gridbox") {
  tsxhost::MeshData m;
  m.name = name;
  std::map<std::tuple<int, int, int>, int32_t> index;  // grid point -> vertex
  const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  auto vertex = [&](int i, int j, int k) {
    auto [it, fresh] = index.try_emplace({i, j, k}, static_cast<int32_t>(m.vertices.size()));
    if (fresh) {
      const int g[3] = {i, j, k};
      float p[3];
      for (int a = 0; a < 3; ++a) p[a] = l[a] + (h[a] - l[a]) * static_cast<float>(g[a]) / n;
      m.vertices.push_back({p[0], p[1], p[2]});
    }
    return it->second;
  };
  // (axis, side, u axis, v axis) with u x v pointing outward.
  const int sides[6][4] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0},
                           {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
  for (int s = 0; s < 6; ++s) {
    const auto [axis, side, ua, va] =
        std::tuple(sides[s][0], sides[s][1], sides[s][2], sides[s][3]);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        tsxhost::FaceData f;
        const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
          int g[3];
          g[axis] = side * n;
          g[ua] = a + du[k];
          g[va] = b + dv[k];
          tsxCORNER c{};
          c.vindex = vertex(g[0], g[1], g[2]);
          c.uvindex = static_cast<int32_t>(m.uvs.size());
          m.uvs.push_back({static_cast<float>(a + du[k]) / n, static_cast<float>(b + dv[k]) / n});
          f.corners.push_back(c);
        }
        f.material = static_cast<uint16_t>(s % 2);
        m.faces.push_back(f);
      }
  }
  for (int i = 0; i < 2; ++i) {
    tsxhost::Material mat;
    mat.name = name + (i ? "_cap" : "_wall");
    mat.kd[i] = 0.5f;
    m.materials.push_back(mat);
  }
  return m;
}

// The unit cube at (x, y, z), named after its place.
inline tsxhost::MeshData Cube(int x, int y, int z) {
  const auto f = [](int v) { return static_cast<float>(v); };
  tsxhost::MeshData m = MakeBox({f(x), f(y), f(z)}, {f(x + 1), f(y + 1), f(z + 1)});
  m.name = "cube_" + std::to_string(x) + "_" + std::to_string(y) + "_" + std::to_string(z);
  return m;
}

// A hexagonal prism around the z axis (radius 1) from z0 to z1: two hexagons and six
// quads, outward.
inline tsxhost::MeshData HexPrism(float z0, float z1, const std::string& name = "prism") {
  tsxhost::MeshData m;
  m.name = name;
  for (float z : {z0, z1})
    for (int i = 0; i < 6; ++i) {
      const double a = 3.14159265358979323846 / 3 * i;
      m.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), z});
    }
  auto face = [&](std::vector<int32_t> ring, uint16_t material) {
    tsxhost::FaceData f;
    for (int32_t v : ring) {
      tsxCORNER c{};
      c.vindex = v;
      c.uvindex = static_cast<int32_t>(m.uvs.size());
      m.uvs.push_back({static_cast<float>(v) / 12.0f, 0.25f * static_cast<float>(material)});
      f.corners.push_back(c);
    }
    f.material = material;
    m.faces.push_back(f);
  };
  face({5, 4, 3, 2, 1, 0}, 0);    // bottom, seen from below
  face({6, 7, 8, 9, 10, 11}, 0);  // top
  for (int i = 0; i < 6; ++i) face({i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i}, 1);
  for (const char* n : {"cap", "side"}) {
    tsxhost::Material mat;
    mat.name = n;
    m.materials.push_back(mat);
  }
  return m;
}

// Both meshes as one part (faces of b after a's, b's indices shifted).
inline tsxhost::MeshData OnePart(tsxhost::MeshData a, const tsxhost::MeshData& b) {
  const auto nv = static_cast<int32_t>(a.vertices.size()), nuv = static_cast<int32_t>(a.uvs.size());
  const auto nm = static_cast<uint16_t>(a.materials.size());
  a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
  a.uvs.insert(a.uvs.end(), b.uvs.begin(), b.uvs.end());
  a.materials.insert(a.materials.end(), b.materials.begin(), b.materials.end());
  for (tsxhost::FaceData f : b.faces) {
    for (tsxCORNER& c : f.corners) {
      c.vindex += nv;
      c.uvindex += nuv;
    }
    f.material = static_cast<uint16_t>(f.material + nm);
    a.faces.push_back(f);
  }
  return a;
}

// A face as seen in world space: its rings' corner points on a 0.1 grid (so that
// points welded within a small tolerance still agree), texture coordinates and
// material values.
struct FaceView {
  std::vector<std::vector<std::array<long, 3>>> rings;  // outer ring, then holes
  std::vector<std::vector<tsxUV>> uvs;
  tsxhost::Material material;
};

inline std::vector<FaceView> WorldFaces(tsxSOBJ obj) {
  const tsxhost::MeshData m = tsxhost::ReadMesh(obj);
  tsxTXMX t;
  tsxPolyhGetVxTxmx(obj, &t);
  std::vector<FaceView> out;
  for (const tsxhost::FaceData& f : m.faces) {
    FaceView v;
    v.material = f.material < m.materials.size() ? m.materials[f.material] : tsxhost::Material{};
    auto ring = [&](const std::vector<tsxCORNER>& corners) {
      std::vector<std::array<long, 3>> points;
      std::vector<tsxUV> uvs;
      for (const tsxCORNER& c : corners) {
        const Vec3f p = m.vertices[static_cast<std::size_t>(c.vindex)];
        std::array<long, 3> q{};
        for (int r = 0; r < 3; ++r)
          q[r] =
              std::lround(10.0 * (t.m[r][0] * p.x + t.m[r][1] * p.y + t.m[r][2] * p.z + t.m[r][3]));
        points.push_back(q);
        uvs.push_back(c.uvindex >= 0 ? m.uvs[static_cast<std::size_t>(c.uvindex)] : tsxUV{-1, -1});
      }
      v.rings.push_back(points);
      v.uvs.push_back(uvs);
    };
    ring(f.corners);
    for (const auto& hole : f.holes) ring(hole);
    out.push_back(v);
  }
  return out;
}

// Every face of the results is a face of the parts, corner for corner, with the same
// texture coordinates and material values; the part faces no result took are exactly
// 2 * junctions (both faces of each junction).
inline void ExpectFacesTraced(const std::vector<tsxSOBJ>& parts,
                              const std::vector<tsxSOBJ>& results, int junctions) {
  std::multimap<std::vector<std::array<long, 3>>, FaceView> source;
  for (tsxSOBJ p : parts)
    for (FaceView& v : WorldFaces(p)) source.emplace(v.rings[0], v);
  std::size_t matched = 0;
  for (tsxSOBJ r : results)
    for (const FaceView& v : WorldFaces(r)) {
      auto [lo, hi] = source.equal_range(v.rings[0]);
      auto it = lo;
      for (; it != hi; ++it) {
        const FaceView& s = it->second;
        bool same = s.rings == v.rings && s.material == v.material && s.uvs.size() == v.uvs.size();
        for (std::size_t r = 0; same && r < s.uvs.size(); ++r)
          for (std::size_t k = 0; same && k < s.uvs[r].size(); ++k)
            same = s.uvs[r][k].u == v.uvs[r][k].u && s.uvs[r][k].v == v.uvs[r][k].v;
        if (same) break;
      }
      ASSERT_NE(it, hi) << "a result face that no part face matches";
      source.erase(it);
      ++matched;
    }
  EXPECT_EQ(source.size(), static_cast<std::size_t>(2 * junctions));
  EXPECT_GT(matched, 0u);
}

}  // namespace meldra_test
