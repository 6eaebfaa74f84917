// The merged mesh, with the junction set by hand (no search).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "convert.hpp"
#include "join_support.hpp"
#include "merge.hpp"

namespace meldra_test {
namespace {

using tsxhost::FaceData;
using tsxhost::MeshData;

// First: the unit box, face 0 with material index 5 so that the material handed to
// the second object's faces is told apart from the default. Second: the cube beside it
// at x = 1 whose face 2 (vertices 0, 1, 2, 3) meets the first's face 5 (vertices
// 1, 3, 7, 5) with JunctionStart 2.
class MergeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    MeshData box = WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f);
    for (std::size_t f = 0; f < box.faces.size(); ++f)
      box.faces[f].material = static_cast<uint16_t>(5 - f);
    Build(box, MakeSecondCube(1.0f));
  }

  void Build(const MeshData& first, const MeshData& second) {
    first_ = tsxhost::CreatePolyhedron(first);
    second_ = tsxhost::CreatePolyhedron(second);
    firstMesh = tsxhost::ReadMesh(first_);
    secondMesh = tsxhost::ReadMesh(second_);
    NewThird();
    state.JunctionFace1 = 5;
    state.JunctionFace2 = 2;
    state.JunctionStart = 2;
  }

  void NewThird() {
    third = 0;
    tsxGNodeCopy(first_, &third);
    ASSERT_NE(third, 0u);
  }

  // Faces of the result that came from the second object keep their corners' points
  // (identity transforms), their corner data and their hole layout.
  void ExpectSecondFacesKeepTheirPoints(const MeshData& result, const std::vector<int>& sources) {
    const int firstCopies = static_cast<int>(firstMesh.faces.size()) - 1;
    ASSERT_EQ(result.faces.size(), firstCopies + sources.size());
    for (std::size_t r = 0; r < sources.size(); ++r) {
      const FaceData& got = result.faces[firstCopies + r];
      const FaceData& src = secondMesh.faces[sources[r]];
      ASSERT_EQ(got.corners.size(), src.corners.size());
      for (std::size_t k = 0; k < src.corners.size(); ++k) {
        const Vec3f& a = result.vertices.at(got.corners[k].vindex);
        const Vec3f& b = secondMesh.vertices.at(src.corners[k].vindex);
        EXPECT_TRUE(SameBits(&a, &b, sizeof a)) << "face " << firstCopies + r << " corner " << k;
        EXPECT_TRUE(SameBits(got.corners[k].data, src.corners[k].data, 8));
      }
    }
  }

  // A stop: one message of the code, nothing held, the third object still the first's
  // mesh, the source objects as they were.
  void ExpectCleanStop(int32_t code, std::size_t blocks) {
    EXPECT_EQ(ctx.LastError(), code);
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].text, meldra::MessageFor(code).text);
    EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
    EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(third), firstMesh));
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
  }

  // One stopped merge on a fresh third object, from a clean error state.
  template <class Prepare>
  void StopCase(Prepare prepare, int32_t code) {
    display.shown.clear();
    ctx.ClearError();
    ctx.ClearAbort();
    NewThird();
    const std::size_t blocks = tsxhost::LiveBlocks();
    prepare();
    meldra::MergeObjects(state, ctx, third, second_);
    tsxhost::SetFaults({});
    progress.onProcess = nullptr;
    ExpectCleanStop(code, blocks);
    tsxSobjDelete(third);
  }

  tsxSOBJ first_ = 0, second_ = 0, third = 0;
  MeshData firstMesh, secondMesh;
};

TEST_F(MergeTest, TwoCubesJoinFaceToFace) {
  ctx.SetStepsToGo(1000);
  TickLog log;
  Record(ctx, progress, log);
  meldra::MergeObjects(state, ctx, third, second_);
  ASSERT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(display.shown.empty());

  const std::vector<std::pair<std::string, int32_t>> ticks = {
      {"Merging vertices...", 0},       {"Merging UV indeces...", 24},
      {"Merging faces...", 48},         {"Arranging topology(1)...", 12},
      {"Arranging topology(2)...", 10}, {"Merging objects done!", 21}};
  EXPECT_EQ(log.ticks, ticks);

  const MeshData result = tsxhost::ReadMesh(third);
  ASSERT_EQ(result.vertices.size(), 12u);
  EXPECT_TRUE(SameBits(result.vertices.data(), firstMesh.vertices.data(), 8 * sizeof(Vec3f)));
  EXPECT_TRUE(SameBits(&result.vertices[8], &secondMesh.vertices[4], 4 * sizeof(Vec3f)));
  ASSERT_EQ(result.uvs.size(), 48u);  // none removed
  EXPECT_TRUE(SameBits(result.uvs.data(), firstMesh.uvs.data(), 24 * sizeof(tsxUV)));
  EXPECT_TRUE(SameBits(&result.uvs[24], secondMesh.uvs.data(), 24 * sizeof(tsxUV)));

  ASSERT_EQ(result.faces.size(), 10u);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(result.faces[f], firstMesh.faces[f]) << f;
  // DropRing 10, 9, 8, 11 pairs with KeepRing = the first's face 5 corners 1, 3, 7, 5.
  const int32_t welded[4] = {7, 3, 1, 5};
  const int sources[5] = {0, 1, 3, 4, 5};
  for (int r = 0; r < 5; ++r) {
    const FaceData& got = result.faces[5 + r];
    const FaceData& src = secondMesh.faces[sources[r]];
    EXPECT_EQ(got.material, 5);  // the first object's face 0
    ASSERT_EQ(got.corners.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      const int32_t v = src.corners[k].vindex;
      EXPECT_EQ(got.corners[k].vindex, v < 4 ? welded[v] : v + 8 - 4);
      EXPECT_EQ(got.corners[k].uvindex, src.corners[k].uvindex + 24);
    }
  }
  // The two corners the example names: vertex 1 on KeepRing[1], vertex 4 on 8.
  EXPECT_EQ(result.faces[5].corners[3].vindex, firstMesh.faces[5].corners[1].vindex);
  EXPECT_EQ(secondMesh.faces[0].corners[1].vindex, 4);
  EXPECT_EQ(result.faces[5].corners[1].vindex, 8);
  ExpectSecondFacesKeepTheirPoints(result, {0, 1, 3, 4, 5});

  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
  EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
  EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
}

TEST_F(MergeTest, SecondObjectVerticesAreCarriedIntoTheThirdObjectsFrame) {
  tsxhost::SetPlacement(second_, {{2.0f, 1.0f, 0.5f}, {30.0f, 10.0f, -20.0f}, {3.0f, -1.0f, 2.0f}});
  tsxhost::SetPlacement(third, {{1.5f, 0.75f, 3.0f}, {-45.0f, 5.0f, 60.0f}, {-2.0f, 4.0f, 0.5f}});
  meldra::MergeObjects(state, ctx, third, second_);
  ASSERT_EQ(ctx.LastError(), 0);
  const MeshData result = tsxhost::ReadMesh(third);
  ASSERT_EQ(result.vertices.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    Vec3f world{}, local{};
    meldra::LocalToWorld(second_, secondMesh.vertices[4 + i], world);
    meldra::WorldToLocal(ctx, third, world, local);
    EXPECT_TRUE(SameBits(&result.vertices[8 + i], &local, sizeof local)) << i;
  }
}

TEST_F(MergeTest, JunctionFaceZeroStillGivesItsMaterialToTheCopies) {
  state.JunctionFace1 = 0;
  state.JunctionFace2 = 0;
  state.JunctionStart = 0;
  meldra::MergeObjects(state, ctx, third, second_);
  ASSERT_EQ(ctx.LastError(), 0);
  const MeshData result = tsxhost::ReadMesh(third);
  ASSERT_EQ(result.faces.size(), 10u);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(result.faces[f], firstMesh.faces[f + 1]);
  for (int f = 5; f < 10; ++f) EXPECT_EQ(result.faces[f].material, 5);
}

// Hole corners follow the face corners only when the host supports holes; a corner
// without a texture coordinate keeps none.
TEST_F(MergeTest, HoleCornersAndCornersWithoutTextureCoordinates) {
  MeshData second = MakeSecondCube(1.0f);
  second.faces[5].holes = {{Corner(0, 1), Corner(5, -1), Corner(6, 3)}};
  second.faces[0].corners[1].uvindex = -1;
  tsxSobjDelete(second_);
  tsxSobjDelete(third);
  second_ = tsxhost::CreatePolyhedron(second);
  secondMesh = tsxhost::ReadMesh(second_);

  struct Case {
    bool holes;
    std::vector<std::pair<int32_t, int32_t>> holeCorners;  // (vertex, texture coordinate)
  };
  const Case cases[] = {{true, {{7, 25}, {9, -1}, {10, 27}}}, {false, {{0, 1}, {5, -1}, {6, 3}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holes);
    NewThird();
    state.HolesSupported = c.holes;
    meldra::MergeObjects(state, ctx, third, second_);
    ASSERT_EQ(ctx.LastError(), 0);
    const MeshData result = tsxhost::ReadMesh(third);
    ASSERT_EQ(result.faces.size(), 10u);
    EXPECT_EQ(result.faces[5].corners[1].uvindex, -1);
    EXPECT_EQ(result.faces[5].corners[0].uvindex, secondMesh.faces[0].corners[0].uvindex + 24);
    ASSERT_EQ(result.faces[9].holes.size(), 1u);
    const auto& hole = result.faces[9].holes[0];
    ASSERT_EQ(hole.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(hole[k].vindex, c.holeCorners[k].first) << k;
      EXPECT_EQ(hole[k].uvindex, c.holeCorners[k].second) << k;
    }
    ExpectSecondFacesKeepTheirPoints(result, {0, 1, 3, 4, 5});
    tsxSobjDelete(third);
  }
}

// A vertex listed at two corners of the second junction face is dropped once; it takes
// the pairing of its first corner in walking order, and the shift counts it once.
TEST_F(MergeTest, JunctionVertexListedTwiceIsDroppedOnce) {
  MeshData second = MakeSecondCube(1.0f);
  second.faces[2].corners[3].vindex = 0;  // corners 0, 1, 2, 0: vertex 3 is no longer dropped
  tsxSobjDelete(second_);
  second_ = tsxhost::CreatePolyhedron(second);
  secondMesh = tsxhost::ReadMesh(second_);

  meldra::MergeObjects(state, ctx, third, second_);
  ASSERT_EQ(ctx.LastError(), 0);
  const MeshData result = tsxhost::ReadMesh(third);
  ASSERT_EQ(result.vertices.size(), 13u);
  EXPECT_TRUE(SameBits(&result.vertices[8], &secondMesh.vertices[3], 5 * sizeof(Vec3f)));
  // Face 4 of the second (now result face 8) is 0, 3, 7, 4.
  EXPECT_EQ(result.faces[8].corners[0].vindex, 7);
  EXPECT_EQ(result.faces[8].corners[1].vindex, 8);
  EXPECT_EQ(result.faces[8].corners[3].vindex, 9);
  ExpectSecondFacesKeepTheirPoints(result, {0, 1, 3, 4, 5});
  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
}

// A ring of n vertices with two faces on it (both windings) and a triangle to an extra
// vertex. Vertex m of the ring lies at ring position m, or (start - m) mod n when
// start is not negative.
MeshData MakeRingObject(int n, int start, float apexZ) {
  MeshData m;
  for (int i = 0; i < n; ++i) {
    const int position = start < 0 ? i : ((start - i) % n + n) % n;
    const double a = 2.0 * std::numbers::pi * position / n;
    m.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
  }
  m.vertices.push_back({0.0f, 0.0f, apexZ});
  FaceData ring, back, apex;
  for (int i = 0; i < n; ++i) {
    ring.corners.push_back(Corner(i, -1));
    back.corners.push_back(Corner(n - 1 - i, -1));
  }
  apex.corners = {Corner(0, -1), Corner(1, -1), Corner(n, -1)};
  m.faces = {ring, back, apex};
  m.materials = {tsxhost::Material{}};
  return m;
}

TEST_F(MergeTest, JunctionFaceOfManyCornersWeldsInLinearTime) {
  constexpr int n = 30000;  // beyond the 1001 entries of the original weld lists
  constexpr int start = 7;
  tsxSobjDelete(third);
  tsxSobjDelete(first_);
  tsxSobjDelete(second_);
  Build(MakeRingObject(n, -1, 1.0f), MakeRingObject(n, start, -1.0f));
  state.JunctionFace1 = 0;
  state.JunctionFace2 = 0;
  state.JunctionStart = start;

  const auto t0 = std::chrono::steady_clock::now();
  meldra::MergeObjects(state, ctx, third, second_);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("merge with a junction face of %d corners: %.1f ms\n", n, ms);

  ASSERT_EQ(ctx.LastError(), 0);
  const MeshData result = tsxhost::ReadMesh(third);
  ASSERT_EQ(result.vertices.size(), static_cast<std::size_t>(n + 2));
  // Every corner of the second's back face lands on a first-object vertex of its point.
  ExpectSecondFacesKeepTheirPoints(result, {1, 2});
  for (const tsxCORNER& c : result.faces[2].corners) EXPECT_LT(c.vindex, n + 1);
  EXPECT_EQ(result.faces[3].corners[2].vindex, n + 1);  // the second's apex
}

TEST_F(MergeTest, EveryAllocationFailureStopsCleanly) {
  for (long n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    StopCase([n] { tsxhost::SetFaults({.mallocFailAt = n}); }, meldra::kErrNoMemory);
  }
  // The four arrays are the merge's only allocations.
  display.shown.clear();
  ctx.ClearError();
  NewThird();
  tsxhost::SetFaults({});
  meldra::MergeObjects(state, ctx, third, second_);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(tsxhost::MallocCalls(), 4);
}

TEST_F(MergeTest, EveryFaceCopyFailureStopsCleanly) {
  for (long n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    StopCase([n] { tsxhost::SetFaults({.faceCopyFailAt = n, .faceCopyCode = tsxERR_BAD_INPUT}); },
             tsxERR_BAD_INPUT);
  }
}

// An abort requested during the processing of tick n is reported by tick n + 1; the
// last tick's processing is after the last test, so that merge completes.
TEST_F(MergeTest, AbortAtEveryTickStopsCleanly) {
  for (long n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    TickLog log;
    StopCase([&] { Record(ctx, progress, log, n); }, meldra::kErrAborted);
    EXPECT_EQ(log.ticks.size(), static_cast<std::size_t>(n));
  }
  TickLog log;
  Record(ctx, progress, log, 6);
  NewThird();
  display.shown.clear();
  ctx.ClearError();
  ctx.ClearAbort();
  meldra::MergeObjects(state, ctx, third, second_);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(log.ticks.size(), 6u);
}

TEST_F(MergeTest, ZeroScaleReportsOnceAndStops) {
  StopCase(
      [this] {
        tsxhost::SetPlacement(third, {{1.0f, 0.0f, 1.0f}, {}, {}});
      },
      meldra::kErrZeroScale);
}

}  // namespace
}  // namespace meldra_test
