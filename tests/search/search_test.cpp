// The junction search on small scenes where the answer is known.
#include <gtest/gtest.h>

#include <algorithm>

#include "convert.hpp"
#include "errors.hpp"
#include "fixtures.hpp"
#include "search.hpp"
#include "toolstate.hpp"

namespace {

using meldra_test::MakeBox;
using tsxhost::FaceData;
using tsxhost::MeshData;

constexpr const char* kNotFound = "MDR : 06 - Faces (Junction) not found.";
constexpr const char* kNoMemory = "MDR : 13 - No memory available.";

FaceData Face(std::initializer_list<int32_t> vertices) {
  FaceData f;
  for (int32_t v : vertices) {
    tsxCORNER c{};
    c.vindex = v;
    c.uvindex = -1;
    f.corners.push_back(c);
  }
  return f;
}

void Reverse(FaceData& f) { std::reverse(f.corners.begin(), f.corners.end()); }

// An object of the given faces over the given vertices, axes at axes.
tsxSOBJ Object(std::vector<Vec3f> vertices, std::vector<FaceData> faces, Vec3f axes = {}) {
  MeshData m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  tsxTXMX identity{};
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
  tsxhost::SetTransform(obj, identity, axes);
  return obj;
}

tsxSOBJ Object(const MeshData& mesh, Vec3f axes) { return Object(mesh.vertices, mesh.faces, axes); }

class SearchTest : public meldra_test::EngineTest {
 protected:
  void Pick(tsxSOBJ first, tsxSOBJ second) {
    state.FirstObject = first;
    state.SecondObject = second;
  }
  void ExpectNoJunction() {
    EXPECT_EQ(state.JunctionFace1, -1);
    EXPECT_EQ(state.JunctionFace2, -1);
    EXPECT_EQ(state.JunctionStart, -1);
  }
  void ExpectJunction(int32_t face1, int32_t face2, int32_t start) {
    EXPECT_EQ(ctx.LastError(), 0);
    EXPECT_TRUE(display.shown.empty());
    EXPECT_EQ(state.JunctionFace1, face1);
    EXPECT_EQ(state.JunctionFace2, face2);
    EXPECT_EQ(state.JunctionStart, start);
  }
};

TEST_F(SearchTest, FaceRingHoldsTheCornersInOrder) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  meldra::FaceRing ring;
  meldra::GetFaceRing(box, 5, ring);
  EXPECT_EQ(ring.Handle, box);
  EXPECT_EQ(ring.FaceIndex, 5);
  EXPECT_EQ(ring.CornerCount, 4);
  EXPECT_EQ(ring.Vertices, tsxPolyhGetVxArray(box));
  EXPECT_EQ(ring.VertexIndex, (std::vector<int32_t>{1, 3, 7, 5}));

  // A face larger than the old fixed snapshot fits whole.
  std::vector<Vec3f> vertices;
  FaceData big;
  for (int i = 0; i < 1500; ++i) {
    vertices.push_back({static_cast<float>(i), 0, 0});
    big.corners.push_back(tsxCORNER{i, -1, {}});
  }
  const tsxSOBJ obj = Object(vertices, {big, Face({})});
  meldra::GetFaceRing(obj, 0, ring);
  ASSERT_EQ(ring.CornerCount, 1500);
  EXPECT_EQ(ring.VertexIndex.back(), 1499);
  meldra::GetFaceRing(obj, 1, ring);
  EXPECT_EQ(ring.CornerCount, 0);
  EXPECT_TRUE(ring.VertexIndex.empty());
}

TEST_F(SearchTest, CentreDistanceInThousandthsThroughTheTransform) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  meldra::FaceRing ring;
  meldra::GetFaceRing(box, 0, ring);  // centre (0.5, 0.5, 0)
  EXPECT_EQ(meldra::FaceCentreDistance(ring, {0, 0, 0}), 707);
  tsxhost::Placement p;
  p.scale = {2, 2, 2};
  p.translation = {1, 0, 0};
  tsxhost::SetPlacement(box, p);  // centre (2, 1, 0)
  EXPECT_EQ(meldra::FaceCentreDistance(ring, {0, 0, 0}), 2236);
  EXPECT_EQ(meldra::FaceCentreDistance(ring, {2, 1, 0}), 0);
  // A vertex serving two corners counts twice: (0,0,0) (3,0,0) (3,0,0) -> (2, 0, 0).
  const tsxSOBJ tri = Object({{0, 0, 0}, {3, 0, 0}}, {Face({0, 1, 1})});
  meldra::GetFaceRing(tri, 0, ring);
  EXPECT_EQ(meldra::FaceCentreDistance(ring, {0, 0, 0}), 2000);
  EXPECT_THROW(meldra::FaceCentreDistance(ring, {3e6f, 0, 0}), meldra::ConversionError);
}

TEST_F(SearchTest, RingsCoincideOnlyInOppositeOrder) {
  const std::vector<Vec3f> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  FaceData reversed = Face({0, 1, 2, 3});
  Reverse(reversed);
  const tsxSOBJ a = Object(v, {Face({0, 1, 2, 3}), Face({0, 1, 2})});
  const tsxSOBJ b = Object(v, {Face({0, 1, 2, 3}), reversed, Face({2, 1, 0})});
  meldra::FaceRing f, same, rev, tri1, tri2;
  meldra::GetFaceRing(a, 0, f);
  meldra::GetFaceRing(b, 0, same);
  meldra::GetFaceRing(b, 1, rev);
  meldra::GetFaceRing(a, 1, tri1);
  meldra::GetFaceRing(b, 2, tri2);
  EXPECT_FALSE(meldra::RingsCoincide(f, same, state));
  EXPECT_EQ(state.JunctionStart, -1);
  EXPECT_TRUE(meldra::RingsCoincide(f, rev, state));
  EXPECT_EQ(state.JunctionStart, 3);
  EXPECT_TRUE(meldra::RingsCoincide(tri1, tri2, state));
  EXPECT_EQ(state.JunctionStart, 2);
  state.JunctionStart = -1;
  EXPECT_FALSE(meldra::RingsCoincide(f, tri2, state));  // corner counts differ
  EXPECT_EQ(state.JunctionStart, -1);
}

TEST_F(SearchTest, OnlyTheFirstCoincidingCornerIsTriedAsStart) {
  // Corners 0 and 1 of the first ring lie 0.5 apart; the second ring lists them as
  // (f1, f0, f3, f2): from start 1 it would match, but at Accuracy 1 its corner 0
  // already coincides with f0, and the walk from there fails.
  const std::vector<Vec3f> v = {{0, 0, 0}, {0.5f, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const tsxSOBJ a = Object(v, {Face({0, 1, 2, 3})});
  const tsxSOBJ b = Object(v, {Face({1, 0, 3, 2})});
  meldra::FaceRing f, s;
  meldra::GetFaceRing(a, 0, f);
  meldra::GetFaceRing(b, 0, s);
  state.Accuracy = 1.0;
  EXPECT_FALSE(meldra::RingsCoincide(f, s, state));
  EXPECT_EQ(state.JunctionStart, -1);
  state.Accuracy = 0.01;
  EXPECT_TRUE(meldra::RingsCoincide(f, s, state));
  EXPECT_EQ(state.JunctionStart, 1);

  // The same through the whole search.
  Pick(a, b);
  state.Accuracy = 1.0;
  state.JunctionStart = -1;
  meldra::FindJunction(state, ctx);
  EXPECT_EQ(ctx.LastError(), meldra::kErrJunctionNotFound);
  ExpectNoJunction();
}

TEST_F(SearchTest, BoxesFaceToFace) {
  // The second box touches the first one's +x face with its -x face, listed (c, b, a, d)
  // against the first face's (a, b, c, d).
  MeshData second = MakeBox({1, 0, 0}, {2, 1, 1});
  auto& corners = second.faces[4].corners;
  std::rotate(corners.begin(), corners.begin() + 2, corners.end());
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})), tsxhost::CreatePolyhedron(second));
  meldra::FindJunction(state, ctx);
  ExpectJunction(5, 4, 2);
  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  EXPECT_EQ(tsxhost::MallocCalls(), 4);
}

TEST_F(SearchTest, BoxesPlacedByTransformsMeet) {
  // The second box: a unit box centred on its origin, turned and scaled into place
  // against the first box's +x face.
  tsxhost::Placement p;
  p.scale = {1, 0.5f, 0.25f};
  p.rotationDegrees = {0, 0, 90};
  p.translation = {1.5f, 0.5f, 0.5f};
  const tsxSOBJ second = tsxhost::CreatePolyhedron(MakeBox({-0.5f, -1, -2}, {0.5f, 1, 2}));
  tsxhost::SetPlacement(second, p);
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})), second);
  meldra::FindJunction(state, ctx);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(state.JunctionFace1, 5);
  // Whatever the face, its ring must meet the first face's by the contract.
  meldra::FaceRing f, s;
  meldra::GetFaceRing(state.FirstObject, state.JunctionFace1, f);
  meldra::GetFaceRing(state.SecondObject, state.JunctionFace2, s);
  ASSERT_EQ(s.CornerCount, 4);
  for (int k = 0; k < 4; ++k) {
    Vec3f a{}, b{};
    meldra::LocalToWorld(f.Handle, f.Vertices[f.VertexIndex[k]], a);
    meldra::LocalToWorld(s.Handle, s.Vertices[s.VertexIndex[(state.JunctionStart - k + 4) % 4]], b);
    EXPECT_TRUE(meldra::PointsCoincide(a, b, state.Accuracy)) << "corner " << k;
  }
}

TEST_F(SearchTest, FirstPairInRankOrderWins) {
  // The second object holds the first box's faces 1, 3 and 5, reversed: all three pair
  // up. Seen from the origin, the first box ranks 0, 2, 4 (no partner) and then the
  // equals 1, 3, 5, of which position 3 takes face 3: the junction is face 3, whose
  // partner, the second object's face 1, ranks at position 1 among three equals.
  const MeshData box = MakeBox({0, 0, 0}, {1, 1, 1});
  MeshData partners = box;
  partners.faces = {box.faces[1], box.faces[3], box.faces[5]};
  for (auto& f : partners.faces) Reverse(f);
  Pick(Object(box, {0, 0, 0}), Object(partners, {0, 0, 0}));
  ctx.SetStepsToGo(1000);
  meldra::FindJunction(state, ctx);
  ExpectJunction(3, 1, 3);
  // Four pairing ticks of 3, then the pairs left: (6 - 3 - 1) * (3 - 1).
  EXPECT_EQ(ctx.StepsToGo(), 1000 - 4 * 3 - 4);
}

struct FinalTickCase {
  const char* name;
  Vec3f axes;        // of both objects: the reference point
  int32_t position;  // first-ranking position of the junction face
  int32_t finalAmount;
};

class FinalTick : public SearchTest, public ::testing::WithParamInterface<FinalTickCase> {};

TEST_P(FinalTick, DeductsThePairsLeft) {
  const FinalTickCase& c = GetParam();
  const MeshData second = MakeBox({1, 0, 0}, {2, 1, 1});
  Pick(Object(MakeBox({0, 0, 0}, {1, 1, 1}), c.axes), Object(second, c.axes));
  ctx.SetStepsToGo(1000);
  std::vector<std::string> shownAt;
  progress.onProcess = [&] { shownAt.push_back(progress.caption); };
  meldra::FindJunction(state, ctx);
  ExpectJunction(5, 4, 0);
  // Six ranking ticks per object never reach a block of 10; one pairing tick of 6 per
  // position tried, then the final tick.
  EXPECT_EQ(ctx.StepsToGo(), 1000 - 6 * (c.position + 1) - c.finalAmount);
  EXPECT_EQ(progress.steps, std::to_string(ctx.StepsToGo()));
  ASSERT_EQ(shownAt.size(), 1u + 6 + 1 + 6 + (c.position + 1) + 1);
  EXPECT_EQ(shownAt.front(), "Sorting faces(1)...");
  EXPECT_EQ(shownAt[7], "Sorting faces(2)...");
  EXPECT_EQ(shownAt[14], "Searching faces...");
  EXPECT_EQ(shownAt.back(), "Faces found!");
  EXPECT_EQ(ctx.TickCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Search, FinalTick,
    ::testing::Values(FinalTickCase{"HitAtFirstPositions", {1, 0.5f, 0.5f}, 0, 30},
                      FinalTickCase{"HitAtLastPosition", {-5, 0.5f, 0.5f}, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, NoPairReportsOnceAndLeavesNothing) {
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})),
       tsxhost::CreatePolyhedron(MakeBox({3, 0, 0}, {4, 1, 1})));
  ctx.SetStepsToGo(1000);
  meldra::FindJunction(state, ctx);
  EXPECT_EQ(ctx.LastError(), meldra::kErrJunctionNotFound);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0].text, kNotFound);
  ExpectNoJunction();
  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  EXPECT_EQ(ctx.StepsToGo(), 1000 - 6 * 6);  // every first face tried
}

TEST_F(SearchTest, AccuracyDecidesWhatMeets) {
  // The second box stands 0.004 off the first one's +x face.
  const MeshData second = MakeBox({1.004f, 0, 0}, {2, 1, 1});
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})), tsxhost::CreatePolyhedron(second));
  const struct {
    double accuracy;
    bool meets;
  } cases[] = {{0.01, true}, {0.004, true}, {0.003, false}, {0, false}, {-0.01, false}};
  for (const auto& c : cases) {
    ctx.ClearError();
    state.JunctionFace1 = state.JunctionFace2 = state.JunctionStart = -1;
    state.Accuracy = c.accuracy;
    meldra::FindJunction(state, ctx);
    EXPECT_EQ(ctx.LastError(), c.meets ? 0 : meldra::kErrJunctionNotFound) << c.accuracy;
    EXPECT_EQ(state.JunctionFace1, c.meets ? 5 : -1) << c.accuracy;
  }
}

TEST_F(SearchTest, HugeAccuracyTakesTheNearestPairAtItsFirstCorner) {
  // Everything coincides: the first-ranked faces pair at start 0.
  Pick(Object(MakeBox({0, 0, 0}, {1, 1, 1}), {0.5f, 0.5f, -10}),
       Object(MakeBox({5, 5, 5}, {7, 7, 7}), {0.5f, 0.5f, -10}));
  state.Accuracy = 1000;
  meldra::FindJunction(state, ctx);
  ExpectJunction(0, 0, 0);
}

TEST_F(SearchTest, FacesOfFewerThanThreeCornersNeverMeet) {
  // Points and segments coincide exactly and rank first, but only the triangle meets.
  const std::vector<Vec3f> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  FaceData tri = Face({0, 1, 2});
  FaceData back = tri;
  Reverse(back);
  const tsxSOBJ a = Object(v, {Face({3}), Face({3, 3}), Face({}), tri}, {5, 5, 5});
  const tsxSOBJ b = Object(v, {Face({3}), Face({3, 3}), Face({}), back}, {5, 5, 5});
  Pick(a, b);
  meldra::FindJunction(state, ctx);
  ExpectJunction(3, 3, 2);
}

TEST_F(SearchTest, CornersBeyondCellNumbersStillMeet) {
  // Far beyond any cell number of the corner lookup: faces collapsed onto the reference
  // point, all corners on one vertex.
  const Vec3f far{1e18f, -1e18f, 1e18f};
  Pick(Object({far}, {Face({0, 0, 0}), Face({0, 0, 0, 0})}, far),
       Object({far}, {Face({0, 0, 0, 0}), Face({0, 0, 0})}, far));
  meldra::FindJunction(state, ctx);
  ExpectJunction(0, 1, 0);
}

TEST_F(SearchTest, AbortStopsAtTheNextTick) {
  const MeshData second = MakeBox({1, 0, 0}, {2, 1, 1});
  // Reference beyond the first box's -x face: its junction face ranks last.
  Pick(Object(MakeBox({0, 0, 0}, {1, 1, 1}), {-5, 0.5f, 0.5f}), Object(second, {-5, 0.5f, 0.5f}));
  // Ticks: 1 + 6 ranking(1), 1 + 6 ranking(2), 6 pairing, 1 final.
  const struct {
    long abortAt;      // the message processing in which "Abort" is clicked
    bool junctionSet;  // only when the click comes in the last pairing tick
    size_t messages;   // a caption tick reports too, but has no checkpoint
  } cases[] = {{1, false, 1},  {5, false, 1},  {7, false, 2}, {10, false, 1},
               {15, false, 1}, {19, false, 1}, {20, true, 1}};
  for (const auto& c : cases) {
    ctx.ClearError();
    ctx.ClearAbort();
    state.JunctionFace1 = state.JunctionFace2 = state.JunctionStart = -1;
    display.shown.clear();
    progress.processed = 0;
    progress.onProcess = [&] {
      if (progress.processed == c.abortAt) ctx.RequestAbort();
    };
    meldra::FindJunction(state, ctx);
    SCOPED_TRACE(c.abortAt);
    EXPECT_EQ(ctx.LastError(), meldra::kErrAborted);
    EXPECT_EQ(progress.processed, c.abortAt);  // nothing processed after the click
    EXPECT_EQ(display.shown.size(), c.messages);
    EXPECT_EQ(state.JunctionFace1, c.junctionSet ? 5 : -1);
    EXPECT_EQ(state.JunctionStart, c.junctionSet ? 0 : -1);
    EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  }
}

TEST_F(SearchTest, RefusedWorkArrayReportsNoMemory) {
  const MeshData second = MakeBox({1, 0, 0}, {2, 1, 1});
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})), tsxhost::CreatePolyhedron(second));
  for (long failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    ctx.ClearError();
    display.shown.clear();
    progress.processed = 0;
    tsxhost::Faults faults;
    faults.mallocFailAt = failAt;
    tsxhost::SetFaults(faults);
    meldra::FindJunction(state, ctx);
    EXPECT_EQ(ctx.LastError(), meldra::kErrNoMemory);
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].text, kNoMemory);
    EXPECT_EQ(tsxhost::MallocCalls(), failAt);  // nothing asked after the refusal
    EXPECT_EQ(progress.processed, 0);
    ExpectNoJunction();
    EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  }
  tsxhost::SetFaults({});
  ctx.ClearError();
  display.shown.clear();
  meldra::FindJunction(state, ctx);
  ExpectJunction(5, 4, 0);
}

TEST_F(SearchTest, ConversionErrorPassesOutAndLeavesNothing) {
  // The reference point lies 2.5 million units from every face centre.
  tsxhost::Placement far;
  far.translation = {5e6f, 0, 0};
  const tsxSOBJ second = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  tsxhost::SetPlacement(second, far);
  Pick(tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1})), second);
  EXPECT_THROW(meldra::FindJunction(state, ctx), meldra::ConversionError);
  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  EXPECT_EQ(progress.processed, 0);
  ExpectNoJunction();
}

}  // namespace
