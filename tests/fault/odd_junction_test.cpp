// Junctions at the edges of what the join takes: a face of 5000 corners, a junction face
// that lists a vertex twice, objects without texture coordinates, a zero scale factor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "fault_support.hpp"
#include "fixtures.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace {

using meldra_fault::HostSnapshot;
using meldra_fault::ObjectHash;
using meldra_fault::Pair;
using tsxhost::FaceData;
using tsxhost::MeshData;

tsxCORNER At(int32_t v) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = -1;
  return c;
}

FaceData Face(std::vector<int32_t> vertices, uint16_t material = 0) {
  FaceData f;
  for (int32_t v : vertices) f.corners.push_back(At(v));
  f.material = material;
  return f;
}

// The positions of every face's corners in world space, face by face.
std::vector<std::vector<Vec3f>> WorldFaces(tsxSOBJ obj) {
  const MeshData m = tsxhost::ReadMesh(obj);
  std::vector<std::vector<Vec3f>> out;
  for (const FaceData& f : m.faces) {
    std::vector<Vec3f> ring;
    for (const tsxCORNER& c : f.corners) {
      Vec3f w{};
      meldra::LocalToWorld(obj, m.vertices.at(static_cast<std::size_t>(c.vindex)), w);
      ring.push_back(w);
    }
    out.push_back(ring);
  }
  return out;
}

bool Near(const Vec3f& a, const Vec3f& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
         std::fabs(a.z - b.z) < 1e-4f;
}

class OddJunction : public meldra_test::EngineTest {
 protected:
  // Joins the pair; the third object, or 0 when the join stopped.
  tsxSOBJ Join(const Pair& pair) {
    before_ = HostSnapshot::Take();
    hash1_ = ObjectHash(pair.first);
    hash2_ = ObjectHash(pair.second);
    EXPECT_TRUE(meldra_fault::PickAndJoin(state, ctx, pair));
    EXPECT_EQ(ObjectHash(pair.first), hash1_);
    EXPECT_EQ(ObjectHash(pair.second), hash2_);
    const HostSnapshot after = HostSnapshot::Take();
    EXPECT_EQ(after.blocks, before_.blocks);
    EXPECT_EQ(after.faceCopies, before_.faceCopies);
    EXPECT_EQ(after.materials, before_.materials);
    const std::vector<tsxSOBJ> all = tsxhost::AllObjects();
    return all.size() == 3 ? all[2] : 0;
  }

  // Every corner of the third object on a vertex it has, and the result's faces where
  // the source faces were: the first object's without its junction face, then the
  // second object's without its junction face.
  void ExpectConsistent(tsxSOBJ third, const std::vector<std::vector<Vec3f>>& faces1,
                        const std::vector<std::vector<Vec3f>>& faces2) {
    const MeshData m = tsxhost::ReadMesh(third);
    for (const FaceData& f : m.faces)
      for (const tsxCORNER& c : f.corners) {
        ASSERT_GE(c.vindex, 0);
        ASSERT_LT(c.vindex, static_cast<int32_t>(m.vertices.size()));
      }
    std::vector<std::vector<Vec3f>> expected;
    for (std::size_t i = 0; i < faces1.size(); ++i)
      if (static_cast<int32_t>(i) != state.JunctionFace1) expected.push_back(faces1[i]);
    for (std::size_t i = 0; i < faces2.size(); ++i)
      if (static_cast<int32_t>(i) != state.JunctionFace2) expected.push_back(faces2[i]);
    const auto got = WorldFaces(third);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t f = 0; f < got.size(); ++f) {
      ASSERT_EQ(got[f].size(), expected[f].size()) << "face " << f;
      for (std::size_t k = 0; k < got[f].size(); ++k)
        ASSERT_TRUE(Near(got[f][k], expected[f][k])) << "face " << f << " corner " << k;
    }
  }

  HostSnapshot before_;
  uint64_t hash1_ = 0, hash2_ = 0;
};

// A prism over an n-gon from z0 to z1: ring vertices 0..n-1 at z0, n..2n-1 at z1; face 0
// the bottom cap (seen from below), face 1 the top cap, then the sides.
MeshData Prism(int n, float z0, float z1) {
  MeshData m;
  for (float z : {z0, z1})
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * i / n;
      m.vertices.push_back(
          {static_cast<float>(100.0 * std::cos(a)), static_cast<float>(100.0 * std::sin(a)), z});
    }
  std::vector<int32_t> bottom, top;
  for (int i = 0; i < n; ++i) {
    bottom.push_back(n - 1 - i);
    top.push_back(n + i);
  }
  m.faces.push_back(Face(bottom, 0));
  m.faces.push_back(Face(top, 1));
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    m.faces.push_back(Face({i, j, n + j, n + i}, 2));
  }
  for (int i = 0; i < 3; ++i) {
    tsxhost::Material mat;
    mat.name = "prism" + std::to_string(i);
    m.materials.push_back(mat);
  }
  return m;
}

TEST_F(OddJunction, FiveThousandCornerJunction) {
  const int n = 5000;
  Pair pair;
  pair.first = tsxhost::CreatePolyhedron(Prism(n, 0, 1));
  pair.second = tsxhost::CreatePolyhedron(Prism(n, 1, 2));
  const auto faces1 = WorldFaces(pair.first), faces2 = WorldFaces(pair.second);
  const auto start = std::chrono::steady_clock::now();
  const tsxSOBJ third = Join(pair);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ timing ] join at a %d-corner face: %.3f s\n", n, seconds);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(display.shown.empty());
  ASSERT_NE(third, 0u);
  EXPECT_EQ(state.JunctionFace1, 1);
  EXPECT_EQ(state.JunctionFace2, 0);
  EXPECT_EQ(tsxPolyhGetNbrVxs(third), 4 * n - n);
  EXPECT_EQ(tsxPolyhGetNbrFaces(third), 2 * (n + 2) - 2);
  ExpectConsistent(third, faces1, faces2);
  // The second prism's sides stand on the first prism's top ring.
  const MeshData m = tsxhost::ReadMesh(third);
  const FaceData& side = m.faces.at(static_cast<std::size_t>(n + 1 + 1));
  EXPECT_GE(side.corners[0].vindex, n);
  EXPECT_LT(side.corners[0].vindex, 2 * n);
}

// A junction whose faces list one vertex at two corners: a triangle a, b, c walked as
// a, b, c, b. Each vertex of the second face is dropped once (3 of them), the count
// handed over is what was copied, and the renumbering counts each dropped vertex once.
TEST_F(OddJunction, JunctionListsAVertexTwice) {
  MeshData first;
  first.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {9, 9, -1}};
  first.faces = {Face({0, 1, 2, 1}), Face({0, 3, 1}), Face({1, 3, 2}), Face({2, 3, 0})};
  MeshData second;
  // Second object: its own vertex first, then the junction points in another order.
  second.vertices = {{0.5f, 0.5f, 1}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {7, 7, 7}};
  // The first face's ring a b c b walked backwards from a: a b c b again.
  second.faces = {Face({0, 1, 2}), Face({2, 1, 3, 1}), Face({1, 0, 3}), Face({3, 0, 2}),
                  Face({4, 0, 1})};
  Pair pair{tsxhost::CreatePolyhedron(first), tsxhost::CreatePolyhedron(second)};
  const auto faces1 = WorldFaces(pair.first), faces2 = WorldFaces(pair.second);
  const tsxSOBJ third = Join(pair);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(display.shown.empty());
  ASSERT_NE(third, 0u);
  EXPECT_EQ(state.JunctionFace1, 0);
  EXPECT_EQ(state.JunctionFace2, 1);
  // 5 + 5 vertices, three distinct ones dropped.
  EXPECT_EQ(tsxPolyhGetNbrVxs(third), 7);
  EXPECT_EQ(tsxPolyhGetNbrFaces(third), 4 + 5 - 2);
  ExpectConsistent(third, faces1, faces2);
  // The second object's own vertices follow the first object's, in order.
  const MeshData m = tsxhost::ReadMesh(third);
  EXPECT_TRUE(Near(m.vertices[5], {0.5f, 0.5f, 1}));
  EXPECT_TRUE(Near(m.vertices[6], {7, 7, 7}));
}

TEST_F(OddJunction, NoTextureCoordinates) {
  MeshData a = meldra_test::MakeBox({0, 0, 0}, {1, 1, 1});
  MeshData b = meldra_test::MakeBox({1, 0, 0}, {2, 1, 1});
  for (MeshData* m : {&a, &b}) {
    m->uvs.clear();
    for (FaceData& f : m->faces)
      for (tsxCORNER& c : f.corners) c.uvindex = -1;
  }
  Pair pair{tsxhost::CreatePolyhedron(a), tsxhost::CreatePolyhedron(b)};
  const tsxSOBJ third = Join(pair);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(display.shown.empty());
  ASSERT_NE(third, 0u);
  EXPECT_EQ(tsxPolyhGetNbrUV(third), 0);
  EXPECT_EQ(tsxPolyhGetNbrVxs(third), 12);
  EXPECT_EQ(tsxPolyhGetNbrFaces(third), 10);
  for (const FaceData& f : tsxhost::ReadMesh(third).faces)
    for (const tsxCORNER& c : f.corners) EXPECT_EQ(c.uvindex, -1);
}

// The first object flattened to x = 2 meets the second box's x = 2 side; carrying the
// second object's vertices into the third object's frame then meets the zero factor.
TEST_F(OddJunction, ZeroScaleFactorOnTheFirstObject) {
  Pair pair{tsxhost::CreatePolyhedron(meldra_test::MakeBox({0, 0, 0}, {1, 1, 1})),
            tsxhost::CreatePolyhedron(meldra_test::MakeBox({2, 0, 0}, {3, 1, 1}))};
  tsxhost::Placement flat;
  flat.scale = {0, 1, 1};
  flat.translation = {2, 0, 0};
  tsxhost::SetPlacement(pair.first, flat);
  EXPECT_EQ(Join(pair), 0u);
  EXPECT_EQ(ctx.LastError(), meldra::kErrZeroScale);
  EXPECT_EQ(display.shown,
            (std::vector<meldra_test::ShownMessage>{
                {meldra::MessageType::Error, "MDR : 09 - Zero(0) scaling factor found."}}));
  EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{pair.first, pair.second}));
}

}  // namespace
