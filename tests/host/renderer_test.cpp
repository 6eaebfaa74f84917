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
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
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
    for (int i = 0; i <= n; ++i)
      m.vertices.push_back({-1.0f + 2.0f * i / n, -1.0f + 2.0f * j / n, 0.0f});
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
  const std::vector<DrawObject> objects = {{meshFar.get(), behind, false, false},
                                           {meshNear.get(), Identity(), false, false}};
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
  for (std::size_t i = 0; i < plain.colour.size(); ++i)
    edgePixels += plain.colour[i] != edged.colour[i];
  EXPECT_GT(edgePixels, 100u);
}

// The standard views: where a small box set off along each axis lands on the screen, for
// each view (looking at the origin). Screen x grows to the right, y downwards.
TEST_F(RendererTest, StandardViewsLookAlongTheAxes) {
  struct View {
    const char* name;
    float yaw, pitch;
  };
  struct Offset {
    Vec3f at;
    int dx, dy;  // the sign of the box's screen offset from the centre in that view
  };
  struct Case {
    View view;
    std::vector<Offset> offsets;
  };
  const Case cases[] = {
      {{"front", 0, 0},
       {{{2, 0, 0}, 1, 0}, {{-2, 0, 0}, -1, 0}, {{0, 0, 2}, 0, -1}, {{0, 0, -2}, 0, 1}}},
      {{"back", 180, 0}, {{{2, 0, 0}, -1, 0}, {{0, 0, 2}, 0, -1}}},
      {{"right", 90, 0}, {{{0, 2, 0}, 1, 0}, {{0, -2, 0}, -1, 0}, {{0, 0, 2}, 0, -1}}},
      {{"left", -90, 0}, {{{0, 2, 0}, -1, 0}, {{0, 0, 2}, 0, -1}}},
      {{"top", 0, 90},
       {{{2, 0, 0}, 1, 0}, {{-2, 0, 0}, -1, 0}, {{0, 2, 0}, 0, -1}, {{0, -2, 0}, 0, 1}}},
      {{"bottom", 0, -90}, {{{2, 0, 0}, 1, 0}, {{0, 2, 0}, 0, 1}}},
  };
  for (const Case& c : cases) {
    for (const Offset& o : c.offsets) {
      SCOPED_TRACE(std::string(c.view.name) + " " + std::to_string(o.at.x) + "," +
                   std::to_string(o.at.y) + "," + std::to_string(o.at.z));
      tsxhost::ResetScene();
      const Vec3f lo{o.at.x - 0.5f, o.at.y - 0.5f, o.at.z - 0.5f},
          hi{o.at.x + 0.5f, o.at.y + 0.5f, o.at.z + 0.5f};
      const auto mesh =
          hostview::BuildMeshCache(tsxhost::CreatePolyhedron(Box(lo, hi, 1.0f)), false);
      Camera camera;
      camera.yawDegrees = c.view.yaw;
      camera.pitchDegrees = c.view.pitch;
      camera.distance = 12;
      Frame frame;
      hostview::Render({{mesh.get(), Identity(), false, false}}, camera, 200, 200, frame, 1);
      double sx = 0, sy = 0;
      int n = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
          if (frame.id[static_cast<std::size_t>(y) * 200 + x]) sx += x, sy += y, ++n;
      ASSERT_GT(n, 0);
      const double cx = sx / n - 100, cy = sy / n - 100;
      auto sign = [](double v) { return v > 10 ? 1 : v < -10 ? -1 : 0; };
      EXPECT_EQ(sign(cx), o.dx) << cx;
      EXPECT_EQ(sign(cy), o.dy) << cy;
    }
  }
}

// Wireframe: every edge drawn, hidden ones too, over the background; the faces still
// give the ids a click picks. The active object carries an outline of its own colour
// around what is seen of it, the other selected ones none.
TEST_F(RendererTest, WireframeAndTheFocusMark) {
  const auto box =
      hostview::BuildMeshCache(tsxhost::CreatePolyhedron(Box({-1, -1, -1}, {1, 1, 1}, 1.0f)), true);
  Camera camera;
  camera.distance = 7;
  Frame shaded, wire;
  hostview::Render({{box.get(), Identity(), false, true}}, camera, 160, 120, shaded, 1);
  hostview::Render({{box.get(), Identity(), false, true}}, camera, 160, 120, wire, 2, true);
  EXPECT_EQ(shaded.id, wire.id);
  const uint32_t background = wire.colour[0];
  std::size_t faceColoured = 0, lines = 0;
  for (std::size_t i = 0; i < wire.colour.size(); ++i) {
    if (!wire.id[i]) continue;
    faceColoured += wire.colour[i] == shaded.colour[i] && shaded.colour[i] != 0xFF1E2024u;
    lines += wire.colour[i] != shaded.colour[i] && (wire.colour[i] & 0xFFFFFF) > 0x808080;
  }
  EXPECT_EQ(faceColoured, 0u) << "faces are not filled";
  EXPECT_GT(lines, 100u);
  // The hidden edges: the view's centre is the far corner of the box, seen through it.
  EXPECT_NE(wire.colour[60 * 160 + 80], shaded.colour[60 * 160 + 80]);
  EXPECT_NE(wire.colour[60 * 160 + 80], background);

  // Two boxes side by side, both selected, the right one active.
  const auto left = hostview::BuildMeshCache(
      tsxhost::CreatePolyhedron(Box({-3, -1, -1}, {-1, 1, 1}, 0.2f)), false);
  const auto right =
      hostview::BuildMeshCache(tsxhost::CreatePolyhedron(Box({1, -1, -1}, {3, 1, 1}, 0.2f)), false);
  camera.yawDegrees = 0;
  camera.pitchDegrees = 0;
  camera.distance = 12;
  for (const bool wireframe : {false, true}) {
    SCOPED_TRACE(wireframe ? "wireframe" : "shaded");
    Frame frame;
    DrawObject a{left.get(), Identity(), true, false};
    DrawObject b{right.get(), Identity(), true, false, true};
    hostview::Render({a, b}, camera, 200, 100, frame, 2, wireframe);
    const uint32_t outline = 0xFFFFC21Au;
    std::size_t onLeft = 0, onRight = 0, insideRight = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 200 + x;
        if (frame.colour[at] != outline) continue;
        (frame.id[at] == 1 ? onLeft : onRight) += 1;
        // Only at the rim: two pixels from every side, the object goes on.
        bool deep = true;
        for (int d = -3; d <= 3 && deep; ++d)
          deep = x + d >= 0 && x + d < 200 && y + d >= 0 && y + d < 100 &&
                 frame.id[static_cast<std::size_t>(y) * 200 + x + d] == 2 &&
                 frame.id[static_cast<std::size_t>(y + d) * 200 + x] == 2;
        insideRight += deep;
      }
    EXPECT_EQ(onLeft, 0u);
    EXPECT_GT(onRight, 100u);
    EXPECT_EQ(insideRight, 0u);
  }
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
  const tsxSOBJ box =
      tsxhost::CreatePolyhedron(Box({-0.5f, -0.5f, -0.2f}, {0.5f, 0.5f, 0.6f}, 0.7f));
  const auto g = hostview::BuildMeshCache(grid, true), b = hostview::BuildMeshCache(box, true);
  const std::vector<DrawObject> objects = {{g.get(), Identity(), false, true},
                                           {b.get(), Identity(), true, true}};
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
  const double readMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read0).count();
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
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ms);
    total += ms;
  }
  std::printf(
      "[ frame    ] 1000000 faces at 1600x1000: best %.1f ms, mean %.1f ms; mesh read %.0f ms\n",
      best, total / runs, readMs);
  RecordProperty("frame_ms_best", std::to_string(best));
  std::size_t covered = 0;
  for (uint32_t id : frame.id) covered += id == 1u;
  EXPECT_GT(covered, frame.id.size() / 10);
  EXPECT_EQ(frame.id[500 * 1600 + 800], 1u);
}

}  // namespace
