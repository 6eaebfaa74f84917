// Meshes and recorders for the merge, material and join tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "progress.hpp"
#include "tsxhost.hpp"

namespace meldra_test {

inline bool SameBits(const void* a, const void* b, std::size_t n) {
  return std::memcmp(a, b, n) == 0;
}

// Meshes equal entry by entry, floats bit for bit; the name is not compared.
inline ::testing::AssertionResult SameMesh(const tsxhost::MeshData& a, const tsxhost::MeshData& b) {
  if (a.vertices.size() != b.vertices.size() ||
      !SameBits(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vec3f)))
    return ::testing::AssertionFailure() << "vertices differ";
  if (a.uvs.size() != b.uvs.size() ||
      !SameBits(a.uvs.data(), b.uvs.data(), a.uvs.size() * sizeof(tsxUV)))
    return ::testing::AssertionFailure() << "texture coordinates differ";
  if (a.faces != b.faces) return ::testing::AssertionFailure() << "faces differ";
  if (a.materials != b.materials) return ::testing::AssertionFailure() << "materials differ";
  return ::testing::AssertionSuccess();
}

inline tsxCORNER Corner(int32_t v, int32_t uv) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = uv;
  for (int i = 0; i < 8; ++i) c.data[i] = static_cast<uint8_t>(v * 8 + i);  // carried unchanged
  return c;
}

// Gives every face its own material (distinct colours per tag) and its own index.
inline tsxhost::MeshData WithFaceMaterials(tsxhost::MeshData m, float tag) {
  m.materials.clear();
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    tsxhost::Material mat;
    mat.name = "m" + std::to_string(tag) + "_" + std::to_string(f);
    mat.kd[0] = tag;
    mat.kd[1] = 0.05f * static_cast<float>(f);
    m.materials.push_back(mat);
    m.faces[f].material = static_cast<uint16_t>(f);
  }
  return m;
}

// A unit cube from x0 to x0 + 1 whose face 2 is its x = x0 side with corners on
// vertices 0, 1, 2, 3: against MakeBox({0,0,0},{1,1,1}) at x0 = 1, the first box's
// face 5 meets it with JunctionStart 2. One texture coordinate per corner.
inline tsxhost::MeshData MakeSecondCube(float x0) {
  tsxhost::MeshData m;
  m.name = "cube2";
  const float x1 = x0 + 1.0f;
  m.vertices = {{x0, 1, 1}, {x0, 1, 0}, {x0, 0, 0}, {x0, 0, 1},
                {x1, 1, 1}, {x1, 1, 0}, {x1, 0, 0}, {x1, 0, 1}};
  const int quads[6][4] = {{0, 4, 5, 1}, {1, 5, 6, 2}, {0, 1, 2, 3},
                           {2, 6, 7, 3}, {0, 3, 7, 4}, {4, 7, 6, 5}};
  for (const auto& q : quads) {
    tsxhost::FaceData face;
    for (int k = 0; k < 4; ++k) {
      face.corners.push_back(Corner(q[k], static_cast<int32_t>(m.uvs.size())));
      m.uvs.push_back({0.25f * static_cast<float>(k), 0.5f});
    }
    m.faces.push_back(face);
  }
  return WithFaceMaterials(std::move(m), 0.5f);
}

// n triangles on one shared set of vertices: an object with exactly n faces.
inline tsxhost::MeshData MakeFan(int n, float tag) {
  tsxhost::MeshData m;
  m.name = "fan";
  m.vertices.push_back({0, 0, 0});
  for (int i = 0; i <= n; ++i) m.vertices.push_back({static_cast<float>(i), 1, 0});
  for (int i = 0; i < n; ++i) {
    tsxhost::FaceData f;
    f.corners = {Corner(0, -1), Corner(i + 1, -1), Corner(i + 2, -1)};
    m.faces.push_back(f);
  }
  return WithFaceMaterials(std::move(m), tag);
}

// Every tick that updated the displays: its caption and the steps it deducted.
struct TickLog {
  std::vector<std::pair<std::string, int32_t>> ticks;
};

// Records ticks, and requests an abort at the abortAt-th message processing (0 = never).
inline void Record(meldra::RunContext& ctx, RecordingProgress& progress, TickLog& log,
                   long abortAt = 0) {
  auto last = std::make_shared<int32_t>(ctx.StepsToGo());
  auto calls = std::make_shared<long>(0);
  progress.onProcess = [&ctx, &progress, &log, last, calls, abortAt] {
    log.ticks.emplace_back(progress.caption, *last - ctx.StepsToGo());
    *last = ctx.StepsToGo();
    if (++*calls == abortAt) ctx.RequestAbort();
  };
}

}  // namespace meldra_test
