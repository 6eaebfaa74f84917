// The fast search against the literal one on many small random scenes: same junction,
// same ticks in the same order, same reports, same allocations, nothing left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "convert.hpp"
#include "errors.hpp"
#include "fixtures.hpp"
#include "reference_search.hpp"
#include "search.hpp"
#include "toolstate.hpp"

namespace {

using tsxhost::FaceData;
using tsxhost::MeshData;
using tsxhost::Placement;

// One progress callback as Run's hook sees it: the remaining steps, the tick count and the caption
// at that moment.
struct TickSeen {
  int32_t steps;
  int32_t tickCount;
  std::string caption;
  bool operator==(const TickSeen&) const = default;
};

// Everything a search run leaves that the test can observe. The defaulted == compares every field,
// including the order and contents of the messages and ticks, so any difference between the two
// searches fails the round.
struct Outcome {
  int32_t lastError = 0, face1 = -1, face2 = -1, start = -1;
  int32_t stepsToGo = 0, tickCount = 0;
  std::string thrown;  // what() of a conversion error, empty when none
  std::vector<meldra_test::ShownMessage> shown;
  std::vector<TickSeen> ticks;
  long mallocCalls = 0;
  std::size_t leftBlocks = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  // Gives gtest a one-line summary for failure output. Only the counts of messages and ticks are
  // printed, not their contents.
  os << "error " << o.lastError << " junction (" << o.face1 << ", " << o.face2 << ", " << o.start
     << ") steps " << o.stepsToGo << " tickCount " << o.tickCount << " thrown '" << o.thrown
     << "' messages " << o.shown.size() << " ticks " << o.ticks.size() << " mallocs "
     << o.mallocCalls << " left " << o.leftBlocks;
  return os;
}

// World point -> local point of an object placed by p, in double (the host's transform).
Vec3f ToLocal(const Placement& p, const Vec3f& w) {
  const tsxTXMX m = tsxhost::MakeTransform(p);
  double a[3][3],
      r[3] = {w.x - double(m.m[0][3]), w.y - double(m.m[1][3]), w.z - double(m.m[2][3])};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m.m[i][j];
  // Cramer's rule.
  auto det = [](double x[3][3]) {
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) -
           x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
  };
  const double d = det(a);
  double out[3];
  for (int c = 0; c < 3; ++c) {
    double b[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i][j] = j == c ? r[i] : a[i][j];
    out[c] = det(b) / d;
  }
  return {float(out[0]), float(out[1]), float(out[2])};
}

// All randomness comes from one seeded mt19937, so with the same standard library a given seed
// replays the same scenes, and a failing round number can be reproduced.
class SceneMaker {
 public:
  explicit SceneMaker(uint32_t seed) : rng_(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  Placement Place() {
    Placement p;
    // The unit scale appears twice, so it is drawn two times in five.
    const Vec3f scales[] = {{1, 1, 1}, {2, 2, 2}, {1, 2, 0.5f}, {0.5f, 0.5f, 3}, {1, 1, 1}};
    p.scale = scales[Int(0, 4)];
    auto angle = [&] {
      switch (Int(0, 3)) {
        case 0:
          return 0.0f;
        case 1:
          return 90.0f * static_cast<float>(Int(1, 3));
        default:
          return static_cast<float>(Int(0, 359)) + 0.5f;
      }
    };
    p.rotationDegrees = {angle(), angle(), angle()};
    if (Chance(0.3)) p.rotationDegrees = {0, 0, 0};
    p.translation = {static_cast<float>(Int(-2, 2)), static_cast<float>(Int(-2, 2)),
                     Chance(0.5) ? 0.0f : static_cast<float>(Int(-4, 4)) * 0.25f};
    return p;
  }

  FaceData RandomFace(int vertexCount) {
    // Indices 0 to 7 give 3 to 6 corners. In one draw out of ten, indices 8 to 10 also allow
    // degenerate faces of 1, 2 or 0 corners. Corners pick vertices at random, so repeats are
    // possible.
    static const int kCounts[] = {3, 3, 3, 4, 4, 4, 5, 6, 1, 2, 0};
    const int n = kCounts[Int(0, Chance(0.9) ? 7 : 10)];
    FaceData f;
    for (int k = 0; k < n; ++k) f.corners.push_back(tsxCORNER{Int(0, vertexCount - 1), -1, {}});
    return f;
  }

  // Lattice points with half steps: many equal distances.
  Vec3f LatticePoint() {
    return {0.5f * static_cast<float>(Int(-3, 3)), 0.5f * static_cast<float>(Int(-3, 3)),
            0.5f * static_cast<float>(Int(-2, 2))};
  }

  std::mt19937 rng_;
};

class SearchOracle : public meldra_test::EngineTest {
 protected:
  Outcome Run(void (*search)(meldra::ToolState&, meldra::RunContext&), long abortAt, long failAt,
              bool showInfo, int32_t tickCount) {
    ctx.ClearError();
    state.JunctionFace1 = state.JunctionFace2 = state.JunctionStart = -1;
    // Both searches start from the same state: no junction, a large step budget, no abort and the
    // same tick count.
    ctx.SetStepsToGo(1000000);
    ctx.ClearAbort();
    progress.onProcess = nullptr;
    ctx.ResetTickCount();
    // Advances the tick count tickCount times before the search starts. The messages these ticks
    // may show are cleared on the next line, so they do not count in the outcome.
    for (int32_t i = 0; i < tickCount; ++i) ctx.Tick(0, "", std::numeric_limits<int32_t>::max());
    display.shown.clear();
    progress.showInfo = showInfo;
    progress.processed = 0;
    Outcome o;
    // Logs each processed tick. It asks for an abort when the progress counter reaches abortAt, so
    // the abort point is the same for both searches.
    progress.onProcess = [&] {
      o.ticks.push_back({ctx.StepsToGo(), ctx.TickCount(), progress.caption});
      if (progress.processed == abortAt) ctx.RequestAbort();
    };
    tsxhost::Faults faults;
    faults.mallocFailAt = failAt;
    tsxhost::SetFaults(faults);
    // Taken after the failures are armed, so leftBlocks counts only blocks the search itself
    // leaves behind.
    const std::size_t before = tsxhost::LiveBlocks();
    try {
      search(state, ctx);
    } catch (const meldra::ConversionError& e) {
      o.thrown = e.what();
    }
    o.lastError = ctx.LastError();
    o.face1 = state.JunctionFace1;
    o.face2 = state.JunctionFace2;
    o.start = state.JunctionStart;
    o.stepsToGo = ctx.StepsToGo();
    o.tickCount = ctx.TickCount();
    o.shown = display.shown;
    o.mallocCalls = tsxhost::MallocCalls();
    o.leftBlocks = tsxhost::LiveBlocks() - before;
    tsxhost::SetFaults({});
    // The hook captures o and this frame by reference, so it is cleared before they go out of
    // scope.
    progress.onProcess = nullptr;
    return o;
  }
};

TEST_F(SearchOracle, SameOutcomeOnRandomScenes) {
  SceneMaker r(20240607);
  int junctions = 0, notFound = 0, aborted = 0, noMemory = 0, thrown = 0;
  for (int round = 0; round < 10000; ++round) {
    tsxhost::ResetScene();
    // First object: faces over lattice points.
    MeshData a;
    const int va = r.Int(3, 9);
    for (int i = 0; i < va; ++i) a.vertices.push_back(r.LatticePoint());
    const int fa = r.Int(1, 9);
    for (int i = 0; i < fa; ++i) a.faces.push_back(r.RandomFace(va));
    const Placement pa = r.Place();
    // In one round in five, both objects share one placement.
    const Placement pb = r.Chance(0.2) ? pa : r.Place();

    // Second object: some of the first object's faces carried over in world space,
    // reversed (they meet) or not (they do not), turned to another start corner,
    // sometimes twice; and faces of its own.
    MeshData b;
    std::vector<Vec3f> worldA;
    {
      // World positions of the first object's vertices under pa. Carried faces are rebuilt from
      // them in the second object's frame through ToLocal, so they land on the same world points
      // up to rounding.
      const tsxSOBJ tmp = tsxhost::CreatePolyhedron(a, false);
      tsxhost::SetPlacement(tmp, pa);
      for (const Vec3f& v : a.vertices) {
        Vec3f w{};
        meldra::LocalToWorld(tmp, v, w);
        worldA.push_back(w);
      }
      tsxSobjDelete(tmp);
    }
    const int vb = r.Int(3, 6);
    for (int i = 0; i < vb; ++i) b.vertices.push_back(r.LatticePoint());
    const int own = r.Int(0, 4);
    for (int i = 0; i < own; ++i) b.faces.push_back(r.RandomFace(vb));
    const int carried = r.Int(0, 4);
    // Carried faces are reversed four times in five, so that they meet the first object. Each is
    // turned to a random start corner.
    for (int i = 0; i < carried; ++i) {
      FaceData f = a.faces[r.Int(0, fa - 1)];
      if (r.Chance(0.8)) std::reverse(f.corners.begin(), f.corners.end());
      // The guard is needed because a zero-corner face would ask Int for the range 0 to −1.
      if (!f.corners.empty())
        std::rotate(f.corners.begin(), f.corners.begin() + r.Int(0, int(f.corners.size()) - 1),
                    f.corners.end());
      for (auto& c : f.corners) {
        Vec3f w = worldA[c.vindex];
        if (r.Chance(0.15)) {  // off by thousandths either side of a tolerance's edge
          const float offsets[] = {0.0004f, 0.0006f, 0.0014f, 0.004f, 0.0104f, 0.0054f, 0.6004f};
          const float off = offsets[r.Int(0, 6)];
          (r.Chance(0.5) ? w.x : r.Chance(0.5) ? w.y : w.z) += r.Chance(0.5) ? off : -off;
        }
        // Every carried corner gets a new vertex of its own, even when the face lists one vertex
        // twice.
        c.vindex = static_cast<int32_t>(b.vertices.size());
        b.vertices.push_back(ToLocal(pb, w));
      }
      // The face is inserted anywhere from position 0 to the end, so it may come before, among or
      // after the second object's own faces.
      const int at = r.Int(0, int(b.faces.size()));
      b.faces.insert(b.faces.begin() + at, f);
      if (r.Chance(0.2)) b.faces.push_back(f);
    }
    // The second object always has at least one face.
    if (b.faces.empty()) b.faces.push_back(r.RandomFace(vb));

    // Zero and negative accuracies are included. 0.01 appears three times, so it is drawn most
    // often.
    const double accuracies[] = {0.01, 0.01, 0.0,  0.001, 0.003,   0.005, 0.1,
                                 0.6,  2.0,  1000, -0.01, -0.0004, 0.01,  0.02};
    state.Accuracy = accuracies[r.Int(0, 13)];
    // This affects rounds 7, 407, 807 and so on: 25 of the 10000.
    if (round % 400 == 7) state.Accuracy = 3e6;  // its thousandths do not fit
    state.FirstObject = tsxhost::CreatePolyhedron(a);
    state.SecondObject = tsxhost::CreatePolyhedron(b);
    tsxhost::SetPlacement(state.FirstObject, pa);
    tsxhost::SetPlacement(state.SecondObject, pb);
    // This affects rounds 3, 503, 1003 and so on: 20 rounds.
    if (round % 500 == 3) {  // centres too far from the reference point for thousandths
      Placement far = pb;
      far.translation.x = 5e6f;
      tsxhost::SetPlacement(state.SecondObject, far);
    }

    // The range the abort point is drawn from. For example, 2 faces in the first object and 3 in
    // the second give 3 + 2 + 3 + 2 = 10.
    const int totalTicks = 3 + fa + int(b.faces.size()) + fa;
    const long abortAt = r.Chance(0.15) ? r.Int(1, totalTicks) : 0;
    const long failAt = r.Chance(0.05) ? r.Int(1, 5) : 0;
    const bool showInfo = r.Chance(0.8);
    const int32_t tickCount = r.Chance(0.3) ? r.Int(0, 9) : 0;

    // Both searches run on the same scene with identical abort, failure, display and tick
    // settings. Run resets the shared state before each one.
    const Outcome literal =
        Run(&meldra_reference::FindJunction, abortAt, failAt, showInfo, tickCount);
    const Outcome fast = Run(&meldra::FindJunction, abortAt, failAt, showInfo, tickCount);
    // The first round that differs stops the whole test and prints both outcomes.
    ASSERT_EQ(fast, literal) << "round " << round << "\nfast:    " << fast
                             << "\nliteral: " << literal;
    EXPECT_EQ(fast.leftBlocks, 0u);
    // Each round is counted by its first matching exit: a thrown error, then the error codes, then
    // a junction found. A round with none of these is counted nowhere.
    if (!fast.thrown.empty())
      ++thrown;
    else if (fast.lastError == meldra::kErrJunctionNotFound)
      ++notFound;
    else if (fast.lastError == meldra::kErrAborted)
      ++aborted;
    else if (fast.lastError == meldra::kErrNoMemory)
      ++noMemory;
    else if (fast.face1 >= 0)
      ++junctions;
  }
  // The scenes must exercise every way out, not just one.
  EXPECT_GT(junctions, 1000);
  // Together these lower bounds make sure the random scenes really reach each exit.
  EXPECT_GT(notFound, 500);
  EXPECT_GT(aborted, 100);
  EXPECT_GT(noMemory, 50);
  EXPECT_GT(thrown, 10);
  std::cout << "junctions " << junctions << ", not found " << notFound << ", aborted " << aborted
            << ", no memory " << noMemory << ", conversion errors " << thrown << "\n";
}

// Grids of a few hundred faces: the corner lookup meets many cells, shared corners,
// whole rows of equal distances and faces that meet only within the tolerance.
TEST_F(SearchOracle, SameOutcomeOnGrids) {
  SceneMaker r(77);
  // The grid has (g+1)² vertices in the z = 0 plane and g² quads. For g = 2 and the corner at i =
  // j = 0, the ring is 0, 1, 4, 3. Reversed, it keeps its first corner and becomes 0, 3, 4, 1, the
  // opposite winding.
  auto grid = [&](int g, float step, bool reversed) {
    MeshData m;
    for (int j = 0; j <= g; ++j)
      for (int i = 0; i <= g; ++i)
        m.vertices.push_back({step * static_cast<float>(i), step * static_cast<float>(j), 0.0f});
    for (int j = 0; j < g; ++j)
      for (int i = 0; i < g; ++i) {
        const int32_t v = j * (g + 1) + i;
        int32_t ring[4] = {v, v + 1, v + g + 2, v + g + 1};
        if (reversed) std::swap(ring[1], ring[3]);
        FaceData f;
        // A triangle takes the first three corners of the ring, whichever winding it has.
        const int corners = r.Chance(0.1) ? 3 : 4;  // now and then a triangle
        for (int k = 0; k < corners; ++k) f.corners.push_back(tsxCORNER{ring[k], -1, {}});
        m.faces.push_back(f);
      }
    return m;
  };
  int junctions = 0;
  for (int round = 0; round < 150; ++round) {
    tsxhost::ResetScene();
    const float steps[] = {1.0f, 0.01f, 0.004f, 0.25f};
    const float step = steps[r.Int(0, 3)];
    MeshData a = grid(r.Int(6, 14), step, false);
    MeshData b = grid(r.Int(6, 14), step, r.Chance(0.8));
    for (auto& v : b.vertices)  // a few thousandths off here and there
      if (r.Chance(0.2)) v.z += 0.001f * static_cast<float>(r.Int(-12, 12));
    Placement pa, pb;
    // The translations are whole multiples of the step, so the two grids stay on one lattice. A
    // quarter turn about z is added three times in ten.
    pa.translation = {static_cast<float>(r.Int(-3, 3)) * step, 0, 0};
    pb.translation = {static_cast<float>(r.Int(-8, 3)) * step,
                      static_cast<float>(r.Int(-3, 3)) * step, 0};
    if (r.Chance(0.3)) pb.rotationDegrees = {0, 0, 90};
    state.FirstObject = tsxhost::CreatePolyhedron(a);
    state.SecondObject = tsxhost::CreatePolyhedron(b);
    tsxhost::SetPlacement(state.FirstObject, pa);
    tsxhost::SetPlacement(state.SecondObject, pb);
    const double accuracies[] = {0.01, 0.0, 0.005, 0.02, 0.3};
    state.Accuracy = accuracies[r.Int(0, 4)];
    // Neither search is aborted or given allocation failures. Info is shown and the tick count
    // starts at zero.
    const Outcome literal = Run(&meldra_reference::FindJunction, 0, 0, true, 0);
    const Outcome fast = Run(&meldra::FindJunction, 0, 0, true, 0);
    ASSERT_EQ(fast, literal) << "round " << round << "\nfast:    " << fast
                             << "\nliteral: " << literal;
    if (fast.face1 >= 0) ++junctions;
  }
  // Out of 150 rounds, both junctions and misses have to occur in real numbers.
  EXPECT_GT(junctions, 30);
  EXPECT_LT(junctions, 140);
}

}  // namespace
