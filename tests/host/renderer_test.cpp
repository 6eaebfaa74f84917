// The software renderer: what lands on the screen, picking ids, near-plane clipping,
// threads, and the frame time at a million faces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "renderer.hpp"
#include "tsxhost.hpp"

namespace {

using hostview::Camera;
using hostview::DrawObject;
using hostview::Frame;

tsxhost::MeshData Box(Vec3f lo, Vec3f hi, float red) {
  tsxhost::MeshData m;
  m.name = "box";
  for (int i = 0; i < 8; ++i)
    m.vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    tsxhost::FaceData f;
    for (int v : q) f.corners.push_back({v, -1, {}});
    m.faces.push_back(f);
  }
  tsxhost::Material mat;
  mat.kd[0] = red;
  mat.kd[1] = 0.0f;
  mat.kd[2] = 0.0f;
  m.materials.push_back(mat);
  return m;
}

// n x n quads in the z = 0 plane over [-1, 1]^2.
tsxhost::MeshData Grid(int n) {
  tsxhost::MeshData m;
  m.vertices.reserve(static_cast<std::size_t>(n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.vertices.push_back({-1.0f + 2.0f * i / n, -1.0f + 2.0f * j / n, 0.0f});
  m.faces.resize(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i;
      m.faces[static_cast<std::size_t>(j) * n + i].corners = {
          {a, -1, {}}, {a + 1, -1, {}}, {a + n + 2, -1, {}}, {a + n + 1, -1, {}}};
    }
  m.materials.push_back({});
  return m;
}

tsxTXMX Identity() { return tsxhost::MakeTransform({}); }

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { tsxhost::ResetScene(); }
};

TEST_F(RendererTest, DrawsFacesInTheirColourWithIds) {
  const tsxSOBJ near = tsxhost::CreatePolyhedron(Box({-1, -1, -1}, {1, 1, 1}, 1.0f));
  const tsxSOBJ far = tsxhost::CreatePolyhedron(Box({-1, -1, -1}, {1, 1, 1}, 0.5f));
  const auto meshNear = hostview::BuildMeshCache(near, true);
  const auto meshFar = hostview::BuildMeshCache(far, true);
  EXPECT_EQ(meshNear->triangles.size(), 6u * 2u * 3u);
  EXPECT_EQ(meshNear->edges.size(), 12u * 2u);  // shared edges once
  Camera camera;
  camera.yawDegrees = 0;
  camera.pitchDegrees = 0;  // looking along +y at the -y face
  camera.distance = 6;
  // The far box sits behind the near one: the near one must win every shared pixel
  // whatever the drawing order.
  tsxTXMX behind = Identity();
  behind.m[1][3] = 3.0f;
  const std::vector<DrawObject> objects = {{meshFar.get(), behind, false, false}, {meshNear.get(), Identity(), false, false}};
  Frame frame;
  hostview::Render(objects, camera, 200, 100, frame, 2);
  const std::size_t centre = 50 * 200 + 100;
  EXPECT_EQ(frame.id[centre], 2u);
  EXPECT_EQ(frame.id[0], 0u);
  const uint32_t c = frame.colour[centre];
  EXPECT_GT((c >> 16) & 255, 60u);  // red, shaded
  EXPECT_EQ((c >> 8) & 255, 0u);
  EXPECT_EQ(c & 255, 0u);
  // Moved aside, the far box shows.
  std::vector<DrawObject> aside = objects;
  aside[1].transform.m[0][3] = 10.0f;
  hostview::Render(aside, camera, 200, 100, frame, 2);
  EXPECT_EQ(frame.id[centre], 1u);
}

TEST_F(RendererTest, SelectionAndEdgesChangeTheColours) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(Box({-1, -1, -1}, {1, 1, 1}, 0.2f));
  const auto mesh = hostview::BuildMeshCache(box, true);
  Camera camera;
  camera.distance = 7;
  Frame plain, selected, edged;
  hostview::Render({{mesh.get(), Identity(), false, false}}, camera, 160, 120, plain, 1);
  hostview::Render({{mesh.get(), Identity(), true, false}}, camera, 160, 120, selected, 1);
  hostview::Render({{mesh.get(), Identity(), false, true}}, camera, 160, 120, edged, 1);
  const std::size_t centre = 60 * 160 + 80;
  EXPECT_NE(plain.colour[centre], selected.colour[centre]);
  EXPECT_EQ(plain.id, selected.id);
  std::size_t edgePixels = 0;
  for (std::size_t i = 0; i < plain.colour.size(); ++i) edgePixels += plain.colour[i] != edged.colour[i];
  EXPECT_GT(edgePixels, 100u);
}

// With the eye inside a box every triangle crosses the near plane or lies behind it; the
// clipped parts must still cover the view.
TEST_F(RendererTest, ClipsAtTheNearPlane) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(Box({-5, -5, -5}, {5, 5, 5}, 1.0f));
  const auto mesh = hostview::BuildMeshCache(box, true);
  Camera camera;
  camera.distance = 1;
  for (float yaw : {0.0f, 33.0f, 200.0f}) {
    camera.yawDegrees = yaw;
    Frame frame;
    hostview::Render({{mesh.get(), Identity(), false, true}}, camera, 120, 80, frame, 2);
    for (uint32_t id : frame.id) ASSERT_EQ(id, 1u) << "yaw " << yaw;
  }
}

TEST_F(RendererTest, ThreadsDrawTheSameFrame) {
  const tsxSOBJ grid = tsxhost::CreatePolyhedron(Grid(60));
  const tsxSOBJ box = tsxhost::CreatePolyhedron(Box({-0.5f, -0.5f, -0.2f}, {0.5f, 0.5f, 0.6f}, 0.7f));
  const auto g = hostview::BuildMeshCache(grid, true), b = hostview::BuildMeshCache(box, true);
  const std::vector<DrawObject> objects = {{g.get(), Identity(), false, true}, {b.get(), Identity(), true, true}};
  Camera camera;
  camera.distance = 4;
  Frame one, three;
  hostview::Render(objects, camera, 301, 203, one, 1);
  hostview::Render(objects, camera, 301, 203, three, 3);
  EXPECT_EQ(one.colour, three.colour);
  EXPECT_EQ(one.id, three.id);
}

TEST_F(RendererTest, FramesAMillionFaces) {
  const tsxSOBJ grid = tsxhost::CreatePolyhedron(Grid(1000));
  ASSERT_NE(grid, 0u);
  const auto read0 = std::chrono::steady_clock::now();
  const auto mesh = hostview::BuildMeshCache(grid, false);
  const double readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read0).count();
  ASSERT_EQ(mesh->faceCount(), 1000000u);
  const std::vector<DrawObject> objects = {{mesh.get(), Identity(), false, false}};
  Camera camera;
  Vec3f lo, hi;
  ASSERT_TRUE(hostview::WorldBounds(objects, lo, hi));
  hostview::FrameBox(camera, lo, hi, 1.6f);
  Frame frame;
  double best = 1e9, total = 0;
  const int runs = 5;
  for (int i = 0; i < runs; ++i) {
    camera.yawDegrees += 7;
    const auto t0 = std::chrono::steady_clock::now();
    hostview::Render(objects, camera, 1600, 1000, frame);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ms);
    total += ms;
  }
  std::printf("[ frame    ] 1000000 faces at 1600x1000: best %.1f ms, mean %.1f ms; mesh read %.0f ms\n", best,
              total / runs, readMs);
  RecordProperty("frame_ms_best", std::to_string(best));
  std::size_t covered = 0;
  for (uint32_t id : frame.id) covered += id == 1u;
  EXPECT_GT(covered, frame.id.size() / 10);
  EXPECT_EQ(frame.id[500 * 1600 + 800], 1u);
}

}  // namespace
