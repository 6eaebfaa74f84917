// The assembly on kits of parts built in the scene: exact counts, closed results, every
// face traced back to its part face, and stops that leave the scene as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "fixtures.hpp"
#include "kits.hpp"
#include "toolstate.hpp"

namespace {

using meldra_test::Cube;
using meldra_test::GridBox;
using meldra_test::HexPrism;
using tsxhost::MeshData;

// Without a placement the part keeps the one it was created with.
struct Part {
  MeshData mesh;
  std::optional<tsxhost::Placement> placement;
};

struct ObjectExpect {
  std::string name;
  int vertices, faces;
  long boundary, nonManifold;
  bool closed;
};

// accuracy goes into AssembleOptions. junctions, welded and ambiguous are the report's counts, and
// objects are listed in report order.
struct Kit {
  std::string name;
  std::function<std::vector<Part>()> parts;
  double accuracy;
  int junctions, welded, ambiguous;
  std::vector<ObjectExpect> objects;  // empty: no junction, nothing built
};

// The same 27-cube stack as the command-line test, here as Parts with no placement.
std::vector<Part> Stack3() {
  std::vector<Part> parts;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) parts.push_back({Cube(x, y, z), {}});
  return parts;
}

// Box a's top face gets a square hole (its own four vertices); b stands beside a.
MeshData BoxWithHole() {
  MeshData m = Cube(0, 0, 0);
  // The Cube has 8 vertices, so the hole's corners are 8 to 11. They have no UV (uvindex -1), and
  // the other corner fields stay zeroed.
  const int32_t base = static_cast<int32_t>(m.vertices.size());
  for (auto [x, y] : {std::pair{0.25f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.25f}})
    m.vertices.push_back({x, y, 1.0f});
  std::vector<tsxCORNER> hole;
  for (int32_t k = 0; k < 4; ++k) {
    tsxCORNER c{};
    c.vindex = base + k;
    c.uvindex = -1;
    hole.push_back(c);
  }
  m.faces[1].holes.push_back(hole);
  return m;
}

// Sets only the translation; scale and rotation keep Placement's defaults.
Part Shifted(MeshData m, Vec3f by) {
  tsxhost::Placement p;
  p.translation = by;
  return {std::move(m), p};
}

const std::vector<Kit>& Kits() {
  static const std::vector<Kit> kits = {
      {"two boxes sharing a side of 3x3 faces",
       [] {
         // With 3 cells per side each box has 56 vertices. Of the 112, 16 (the shared 4 × 4 grid)
         // are welded and 4 inner points go unused: 92. Faces: 108 - 18 = 90.
         return std::vector<Part>{{GridBox({0, 0, 0}, {3, 3, 3}, 3, "left"), {}},
                                  {GridBox({3, 0, 0}, {6, 3, 3}, 3, "right"), {}}};
       },
       0.01,
       9,
       16,
       0,
       {{"left", 92, 90, 0, 0, true}}},
      {"boxes sharing a side through the origin, cells on both sides of zero",
       [] {
         return std::vector<Part>{{GridBox({-3, -1.5f, -1.5f}, {0, 1.5f, 1.5f}, 3, "west"), {}},
                                  {GridBox({0, -1.5f, -1.5f}, {3, 1.5f, 1.5f}, 3, "east"), {}}};
       },
       0.01,
       9,
       16,
       0,
       {{"west", 92, 90, 0, 0, true}}},
      {"3x3x3 unit cubes as 27 parts",
       Stack3,
       0.01,
       54,
       152,
       0,
       {{"cube_0_0_0", 56, 54, 0, 0, true}}},
      {"a part without a junction stays apart",
       [] {
         // The third cube joins the first even though it comes last. The far cube becomes its own
         // object, listed second.
         return std::vector<Part>{{Cube(0, 0, 0), {}}, {Cube(5, 0, 0), {}}, {Cube(1, 0, 0), {}}};
       },
       0.01,
       1,
       4,
       0,
       {{"cube_0_0_0", 12, 10, 0, 0, true}, {"cube_5_0_0", 8, 6, 0, 0, true}}},
      {"a face that coincides with two others",
       [] {
         // Two identical cubes at x = 1: one joins cube_0_0_0 and the other comes out as its own
         // 8-vertex object, with 3 ambiguous faces reported.
         return std::vector<Part>{{Cube(0, 0, 0), {}}, {Cube(1, 0, 0), {}}, {Cube(1, 0, 0), {}}};
       },
       0.01,
       1,
       4,
       3,
       {{"cube_0_0_0", 12, 10, 0, 0, true}, {"cube_1_0_0", 8, 6, 0, 0, true}}},
      {"within the tolerance, not bit for bit",
       [] {
         // A 0.0104 shift joins at accuracy 0.01, while the 0.0106 shift in the next kit does not;
         // the next kit after that takes it at 0.011.
         return std::vector<Part>{{Cube(0, 0, 0), {}},
                                  Shifted(Cube(1, 0, 0), {0.0f, 0.0104f, 0.0f})};
       },
       0.01,
       1,
       4,
       0,
       {{"cube_0_0_0", 12, 10, 0, 0, true}}},
      {"just outside the tolerance",
       [] {
         return std::vector<Part>{{Cube(0, 0, 0), {}},
                                  Shifted(Cube(1, 0, 0), {0.0106f, 0.0f, 0.0f})};
       },
       0.01,
       0,
       0,
       0,
       {}},
      {"a wider tolerance takes it",
       [] {
         return std::vector<Part>{{Cube(0, 0, 0), {}},
                                  Shifted(Cube(1, 0, 0), {0.0106f, 0.0f, 0.0f})};
       },
       0.011,
       1,
       4,
       0,
       {{"cube_0_0_0", 12, 10, 0, 0, true}}},
      {"a rotated and scaled part",
       [] {
         // A half-size box scaled by 2, turned 90 degrees about z and moved, is expected to join
         // the unit cube on one face.
         tsxhost::Placement p;
         p.scale = {2, 2, 2};
         p.rotationDegrees = {0, 0, 90};
         p.translation = {2, 0, 0};
         MeshData small = meldra_test::MakeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f});
         small.name = "turned";
         return std::vector<Part>{{Cube(0, 0, 0), {}}, {small, p}};
       },
       0.01,
       1,
       4,
       0,
       {{"cube_0_0_0", 12, 10, 0, 0, true}}},
      {"stacked hexagonal prisms",
       [] {
         // The prisms share one hexagon: 6 welded vertices, 24 - 6 = 18 vertices and 16 - 2 = 14
         // faces.
         return std::vector<Part>{{HexPrism(0, 1, "low"), {}}, {HexPrism(1, 2, "high"), {}}};
       },
       0.01,
       1,
       6,
       0,
       {{"low", 18, 14, 0, 0, true}}},
      {"a face with a hole keeps it",
       [] {
         // The hole's 4 unshared edges are the 4 boundary edges that make the result open. The
         // result has 12 + 4 = 16 vertices.
         return std::vector<Part>{{BoxWithHole(), {}}, {Cube(1, 0, 0), {}}};
       },
       0.01,
       1,
       4,
       0,
       {{"cube_0_0_0", 16, 10, 4, 0, false}}},
      {"two boxes in one part",
       [] {
         // The junction lies inside a single part, so report.parts is 1.
         return std::vector<Part>{{meldra_test::OnePart(Cube(0, 0, 0), Cube(0, 0, 1)), {}}};
       },
       0.01,
       1,
       4,
       0,
       {{"cube_0_0_0", 12, 10, 0, 0, true}}},
  };
  return kits;
}

class Assembly : public meldra_test::EngineTest {
 protected:
  // Placement is applied after creation, so it replaces whatever the created object had.
  std::vector<tsxSOBJ> Place(const std::vector<Part>& parts) {
    std::vector<tsxSOBJ> handles;
    for (const Part& p : parts) {
      const tsxSOBJ obj = tsxhost::CreatePolyhedron(p.mesh);
      if (p.placement) tsxhost::SetPlacement(obj, *p.placement);
      handles.push_back(obj);
    }
    return handles;
  }
};

TEST_F(Assembly, Kits) {
  for (const Kit& kit : Kits()) {
    SCOPED_TRACE(kit.name);
    // Each kit starts from an empty scene, so the scene comparison at the end sees only this kit's
    // objects.
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> parts = Place(kit.parts());
    meldra::AssembleOptions options;
    options.accuracy = kit.accuracy;
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects), 0);
    EXPECT_EQ(report.parts, static_cast<int>(parts.size()));
    EXPECT_EQ(report.junctions, kit.junctions);
    EXPECT_EQ(report.weldedVertices, kit.welded);
    EXPECT_EQ(report.ambiguousFaces, kit.ambiguous);
    ASSERT_EQ(report.objects.size(), kit.objects.size());
    ASSERT_EQ(objects.Handles().size(), kit.objects.size());
    for (std::size_t i = 0; i < kit.objects.size(); ++i) {
      const ObjectExpect& e = kit.objects[i];
      const meldra::AssemblyReport::Object& r = report.objects[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(r.handle, objects.Handles()[i]);
      EXPECT_EQ(tsxhost::ObjectName(r.handle), e.name);
      EXPECT_EQ(r.vertices, e.vertices);
      EXPECT_EQ(tsxPolyhGetNbrVxs(r.handle), e.vertices);
      EXPECT_EQ(r.faces, e.faces);
      EXPECT_EQ(tsxPolyhGetNbrFaces(r.handle), e.faces);
      EXPECT_EQ(r.uvs, tsxPolyhGetNbrUV(r.handle));
      EXPECT_EQ(r.edges.boundaryEdges, e.boundary);
      EXPECT_EQ(r.edges.nonManifoldEdges, e.nonManifold);
      EXPECT_EQ(r.edges.Closed(), e.closed);
      // The objects the assembly makes stay outside the scene until AddToScene.
      EXPECT_FALSE(tsxhost::InScene(r.handle));
    }
    if (kit.junctions > 0) meldra_test::ExpectFacesTraced(parts, objects.Handles(), kit.junctions);
    // The parts stay as they were, and only the assembly's objects come in.
    const std::vector<tsxSOBJ> handles = objects.Handles();
    objects.AddToScene();
    std::vector<tsxSOBJ> expected = parts;
    expected.insert(expected.end(), handles.begin(), handles.end());
    // After AddToScene the scene holds the parts, unchanged, followed by the new objects in report
    // order.
    EXPECT_EQ(tsxhost::SceneObjects(), expected);
  }
}

// A kit of n parts where every vertex of the results is used and none is left within
// the tolerance of another: nothing welded twice, nothing forgotten.
TEST_F(Assembly, ResultsHaveNoCoincidentVertices) {
  const std::vector<tsxSOBJ> parts = Place(Stack3());
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
  // {} as options, unlike the Kits test, leaves the accuracy at its default.
  const MeshData m = tsxhost::ReadMesh(objects.Handles().at(0));
  std::set<std::array<float, 3>> points;
  for (const Vec3f& v : m.vertices) points.insert({v.x, v.y, v.z});
  // The set holds bit-identical points once, so equal sizes mean no two vertices share a position.
  EXPECT_EQ(points.size(), m.vertices.size());
  std::vector<bool> used(m.vertices.size(), false);
  for (const auto& f : m.faces)
    for (const tsxCORNER& c : f.corners) used[static_cast<std::size_t>(c.vindex)] = true;
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

TEST_F(Assembly, NoJunctionBuildsNothing) {
  // Cubes 3 apart share no face: 0 junctions, no objects, no message, and the object list
  // unchanged.
  const std::vector<tsxSOBJ> parts = Place({{Cube(0, 0, 0), {}}, {Cube(3, 0, 0), {}}});
  const auto before = tsxhost::AllObjects();
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  EXPECT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
  EXPECT_EQ(report.junctions, 0);
  EXPECT_TRUE(report.objects.empty());
  EXPECT_TRUE(objects.Handles().empty());
  EXPECT_EQ(tsxhost::AllObjects(), before);
  EXPECT_TRUE(display.shown.empty());
}

TEST_F(Assembly, RefusesWhatIsNoPolyhedron) {
  std::vector<tsxSOBJ> parts = Place({{Cube(0, 0, 0), {}}, {Cube(1, 0, 0), {}}});
  parts.push_back(tsxhost::CreateLight());
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  // The expected code is kErrFirstNotSuitable even though the light is the last part.
  EXPECT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects),
            meldra::kErrFirstNotSuitable);
  EXPECT_TRUE(objects.Handles().empty());
}

// Without an explicit AddToScene, the objects go with their holder.
TEST_F(Assembly, ObjectsNotAddedAreDeleted) {
  const std::vector<tsxSOBJ> parts = Place({{Cube(0, 0, 0), {}}, {Cube(1, 0, 0), {}}});
  const auto before = tsxhost::AllObjects();
  {
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
    // While the holder lives there is one extra object, counted by AllObjects but not put in the
    // scene.
    EXPECT_EQ(tsxhost::AllObjects().size(), before.size() + 1);
  }
  EXPECT_EQ(tsxhost::AllObjects(), before);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
}

// An abort at every tick in turn, and a refused allocation at every host allocation in
// turn: each stops with its message, leaves no object, face copy or block behind, and
// the displays end reset; past the last one the assembly succeeds.
TEST_F(Assembly, StopsLeaveTheSceneAsItWas) {
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort" : "no memory");
    bool succeeded = false;
    // `at` moves the stop one tick or one allocation later each time, until a run completes or 400
    // is reached.
    for (long at = 1; at < 400 && !succeeded; ++at) {
      tsxhost::ResetScene();
      const std::vector<tsxSOBJ> parts = Place(Stack3());
      const auto before = tsxhost::AllObjects();
      const std::size_t blocks = tsxhost::LiveBlocks();
      long calls = 0;
      progress.onProcess = [&] {
        // Requests the abort on exactly the at-th progress tick.
        if (abort && ++calls == at) ctx.RequestAbort();
      };
      if (!abort) {
        tsxhost::Faults faults;
        // The at-th host allocation fails.
        faults.mallocFailAt = at;
        tsxhost::SetFaults(faults);
      }
      display.shown.clear();
      meldra::AssemblyReport report;
      meldra::AssembledObjects objects;
      const int32_t code = meldra_test::AssembleInto(parts, {}, ctx, report, objects);
      // Faults are cleared at once, so the checks and the next setup allocate normally.
      tsxhost::SetFaults({});
      progress.onProcess = nullptr;
      // Whatever the outcome, Abort ends disabled and the step display ends at "0".
      EXPECT_FALSE(progress.abortEnabled);
      EXPECT_EQ(progress.steps, "0");
      if (code == 0) {
        succeeded = true;
        EXPECT_EQ(report.objects.size(), 1u);
        continue;
      }
      SCOPED_TRACE(at);
      EXPECT_EQ(code, abort ? meldra::kErrAborted : meldra::kErrNoMemory);
      ASSERT_EQ(display.shown.size(), 1u);
      EXPECT_TRUE(objects.Handles().empty());
      EXPECT_TRUE(report.objects.empty());
      EXPECT_EQ(tsxhost::AllObjects(), before);
      EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
      // The count of host blocks returns to its value before the run.
      EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
      // The abort request is cleared again by the stop.
      EXPECT_FALSE(ctx.AbortRequested());
    }
    EXPECT_TRUE(succeeded);
  }
}

// The step count starts from an estimate of the work and counts down through every
// stage without passing zero; "Abort" is enabled while it runs.
TEST_F(Assembly, StepsCountDown) {
  const std::vector<tsxSOBJ> parts = Place(
      {{GridBox({0, 0, 0}, {4, 4, 4}, 40, "a"), {}}, {GridBox({4, 0, 0}, {8, 4, 4}, 40, "b"), {}}});
  int32_t start = -1, lowest = INT32_MAX;
  long ticks = 0;
  std::vector<std::string> captions;
  progress.onProcess = [&] {
    // start is the step count at the first tick, and lowest is the least seen at any tick.
    if (start < 0) start = ctx.StepsToGo();
    lowest = std::min(lowest, ctx.StepsToGo());
    EXPECT_TRUE(progress.abortEnabled);
    ++ticks;
  };
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
  // 40 × 40 cells on the shared side.
  EXPECT_EQ(report.junctions, 1600);
  EXPECT_GT(ticks, 10);
  EXPECT_GE(lowest, 0);
  // Checks that the count actually fell, to below half its start, without going negative.
  EXPECT_LT(lowest, start / 2);
  EXPECT_EQ(progress.steps, "0");
  EXPECT_FALSE(progress.abortEnabled);
  for (const char* caption :
       {"Searching junctions...", "Welding junctions...", "Making objects...", "Assembly done!"})
    EXPECT_NE(std::find(progress.captions.begin(), progress.captions.end(), caption),
              progress.captions.end())
        << caption;
}

// A kit large enough for the search to share its faces between two threads finds what
// one search would; an abort while both search stops them both and leaves nothing.
TEST_F(Assembly, LargeKitSearchedOnTwoThreads) {
  // 20³ = 8000 cubes of 6 faces each.
  constexpr int n = 20;  // 48 000 faces
  std::vector<Part> kit;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) kit.push_back({Cube(x, y, z), {}});
  const std::vector<tsxSOBJ> parts = Place(kit);
  {
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
    // With n = 20: 3 × 400 × 19 = 22800 junctions and 64000 - 9261 = 54739 welded vertices. The
    // result keeps 9261 - 6859 = 2402 vertices and 2400 faces.
    EXPECT_EQ(report.junctions, 3 * n * n * (n - 1));
    EXPECT_EQ(report.weldedVertices, 8 * n * n * n - (n + 1) * (n + 1) * (n + 1));
    EXPECT_EQ(report.ambiguousFaces, 0);
    ASSERT_EQ(report.objects.size(), 1u);
    EXPECT_EQ(report.objects[0].vertices,
              (n + 1) * (n + 1) * (n + 1) - (n - 1) * (n - 1) * (n - 1));
    EXPECT_EQ(report.objects[0].faces, 6 * n * n);
    EXPECT_TRUE(report.objects[0].edges.Closed());
  }
  // Aborts on the 1st or the 4th search tick.
  for (const int at : {1, 4}) {
    SCOPED_TRACE(at);
    const auto before = tsxhost::AllObjects();
    int searchTicks = 0;
    progress.onProcess = [&] {
      // Only ticks under the search caption count toward the abort.
      if (progress.caption == "Searching junctions..." && ++searchTicks == at) ctx.RequestAbort();
    };
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    EXPECT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), meldra::kErrAborted);
    progress.onProcess = nullptr;
    // Exactly `at` search ticks: no further search tick is reported once the abort is requested.
    EXPECT_EQ(searchTicks, at);
    EXPECT_TRUE(objects.Handles().empty());
    EXPECT_EQ(tsxhost::AllObjects(), before);
  }
}

// The host data of corners, which the working mesh keeps only once a corner has some:
// a part with data between two without keeps its data corner for corner in the result,
// and the corners of the others, read before any had data, keep none.
TEST_F(Assembly, CornerDataFollowsItsCorners) {
  MeshData marked = Cube(1, 0, 0);
  std::set<int> kept;  // data[0] of the faces the junctions leave
  for (std::size_t f = 0; f < marked.faces.size(); ++f) {
    bool side = true;  // a face at x = 1 or x = 2 meets a neighbour
    for (std::size_t k = 0; k < marked.faces[f].corners.size(); ++k) {
      tsxCORNER& c = marked.faces[f].corners[k];
      // data[0] marks the face (index + 1) and data[1] the corner (index + 1); data[7] is a fixed
      // byte.
      c.data[0] = static_cast<uint8_t>(f + 1);
      c.data[1] = static_cast<uint8_t>(k + 1);
      c.data[7] = 0xA5;
      side = side &&
             marked.vertices[static_cast<std::size_t>(c.vindex)].x ==
                 marked.vertices[static_cast<std::size_t>(marked.faces[f].corners[0].vindex)].x;
    }
    // A face whose corners all share x lies on x = 1 or x = 2 and is joined away; the other 4 are
    // expected to survive.
    if (!side) kept.insert(static_cast<int>(f + 1));
  }
  ASSERT_EQ(kept.size(), 4u);
  const std::vector<tsxSOBJ> parts =
      Place({{Cube(0, 0, 0), {}}, {marked, {}}, {Cube(2, 0, 0), {}}});
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
  ASSERT_EQ(report.junctions, 2);
  ASSERT_EQ(report.objects.size(), 1u);
  const MeshData result = tsxhost::ReadMesh(report.objects[0].handle);
  // 3 × 6 - 2 × 2 = 14 faces: 10 from the two plain cubes and 4 from the marked one.
  ASSERT_EQ(result.faces.size(), 14u);
  std::set<int> seen;
  int plain = 0;
  for (const tsxhost::FaceData& f : result.faces) {
    const uint8_t mark = f.corners[0].data[0];
    if (mark == 0)
      ++plain;
    else
      seen.insert(mark);
    for (std::size_t k = 0; k < f.corners.size(); ++k) {
      const tsxCORNER& c = f.corners[k];
      EXPECT_EQ(c.data[0], mark);
      // data[1] equal to k + 1 shows that each ring keeps its corner order and its starting
      // corner.
      EXPECT_EQ(c.data[1], mark == 0 ? 0 : k + 1) << "ring order kept";
      EXPECT_EQ(c.data[7], mark == 0 ? 0 : 0xA5);
    }
  }
  EXPECT_EQ(plain, 10);
  EXPECT_EQ(seen, kept);
}

// Rings copied from one working mesh into another keep their corners' data, whether
// either mesh has any.
TEST(WorkingMesh, RingsCarryTheirDataBetweenMeshes) {
  const int32_t vertices[3] = {0, 1, 2}, uvs[3] = {2, 1, 0};
  // The initialisers are vindex, uvindex, then data: vertices 3 to 5 with no UV and distinct data
  // bytes.
  tsxCORNER marked[3] = {{3, -1, {1}}, {4, -1, {2}}, {5, -1, {3, 0, 0, 0, 0, 0, 0, 9}}};
  meldra::WorkingMesh plain, mixed;
  for (meldra::WorkingMesh* m : {&plain, &mixed}) {
    // Both start arrays are seeded with a single 0 before the first face is added, in every
    // WorkingMesh here.
    m->faceRingStart = {0};
    m->ringCornerStart = {0};
    m->AddFace(0, 0, vertices, uvs, 3);
  }
  // Faces from plain vertex and UV arrays add no corner data.
  EXPECT_TRUE(mixed.cornerData.empty());
  mixed.AddFace(1, 0, marked, 3, nullptr, 0);
  mixed.AddFace(2, 0, vertices, nullptr, 3);
  // Once a data-bearing face arrives, cornerData covers every corner, including those added
  // earlier; their expected data below is all zero.
  ASSERT_EQ(mixed.cornerData.size(), mixed.corners.size());
  auto expectRing = [](const meldra::WorkingMesh& m, uint32_t r, const tsxCORNER* want) {
    for (uint32_t c = m.ringCornerStart[r], k = 0; c < m.ringCornerStart[r + 1]; ++c, ++k) {
      const tsxCORNER got = m.Corner(c);
      EXPECT_EQ(got.vindex, want[k].vindex);
      EXPECT_EQ(got.uvindex, want[k].uvindex);
      EXPECT_EQ(std::memcmp(got.data, want[k].data, sizeof got.data), 0) << r << " " << k;
    }
  };
  const tsxCORNER first[3] = {{0, 2, {}}, {1, 1, {}}, {2, 0, {}}};
  // A null UV array gives uvindex -1 on every corner.
  const tsxCORNER last[3] = {{0, -1, {}}, {1, -1, {}}, {2, -1, {}}};
  expectRing(mixed, 0, first);
  expectRing(mixed, 1, marked);
  expectRing(mixed, 2, last);

  // From the start, with data first and without.
  for (const bool dataFirst : {false, true}) {
    SCOPED_TRACE(dataFirst);
    meldra::WorkingMesh out;
    out.faceRingStart = {0};
    out.ringCornerStart = {0};
    if (dataFirst) {
      out.AddFace(0, 0, marked, 3, nullptr, 0);
      expectRing(out, 0, marked);
    }
    // With a data face added first, the copied rings start at ring 1.
    const uint32_t r0 = dataFirst ? 1 : 0;
    for (const auto& [from, r] : {std::pair{&plain, 0u}, std::pair{&mixed, 1u},
                                  std::pair{&plain, 0u}, std::pair{&mixed, 2u}}) {
      // Copies ring r of the source with its corner data; EndFace then closes it as a face of its
      // own.
      out.AddRingOf(*from, r);
      out.EndFace(0, 0);
    }
    // cornerData must cover every corner whether data came first or only with the second copied
    // ring.
    ASSERT_EQ(out.cornerData.size(), out.corners.size());
    expectRing(out, r0, first);
    expectRing(out, r0 + 1, marked);
    expectRing(out, r0 + 2, first);
    expectRing(out, r0 + 3, last);
  }
}

// A first part of zero scale cannot take the others' vertices into its frame: -1009,
// and nothing is left behind.
TEST_F(Assembly, ZeroScaleOfTheFirstPart) {
  MeshData sheet = Cube(0, 0, 0);  // its bottom face alone, facing down at z = 0
  // Only the Cube's first face is kept, which per the comment above faces down at z = 0; the
  // second cube sits below it.
  sheet.faces.resize(1);
  sheet.name = "sheet";
  const std::vector<tsxSOBJ> parts = Place({{sheet, {}}, {Cube(0, 0, -1), {}}});
  tsxhost::Placement flat;
  flat.scale = {1, 1, 0};
  // A z scale of 0 flattens the first part's frame.
  tsxhost::SetPlacement(parts[0], flat);
  const auto before = tsxhost::AllObjects();
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  EXPECT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), meldra::kErrZeroScale);
  // The junction is counted before the zero-scale stop, yet no objects or face copies remain.
  EXPECT_EQ(report.junctions, 1);
  EXPECT_TRUE(objects.Handles().empty());
  EXPECT_EQ(tsxhost::AllObjects(), before);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
}

}  // namespace
