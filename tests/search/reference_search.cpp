/*
 * Finds the first pair of faces, one on each object, whose corner rings meet in opposite order.
 * FindJunction allocates four per-face int32 blocks and measures each face centre's distance, in
 * thousandths, from the midpoint of the two objects' axes. It then ranks each object with Rank and
 * tries pairs in rank order through RingsCoincide. The winning faces and start corner go into
 * state; otherwise not-found is reported. Blocks frees the work memory on every exit, thrown
 * conversion errors included.
 */
#include "reference_search.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "convert.hpp"
#include "errors.hpp"
#include "progress.hpp"
#include "toolstate.hpp"

namespace meldra_reference {

namespace {

// Marks a placed face; as the int32 maximum, no unplaced distance can be smaller.
constexpr int32_t kTaken = std::numeric_limits<int32_t>::max();

// Every non-null block is freed on scope exit, so early returns and exceptions release what was
// allocated.
struct Blocks {
  void* block[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Blocks() {
    for (void* b : block)
      if (b != nullptr) tsxFree(b);
  }
};

Vec3f World(const FaceRing& ring, int32_t k) {
  Vec3f w{};
  meldra::LocalToWorld(ring.Handle, ring.Vertices[ring.VertexIndex[k]], w);
  return w;
}

// Step 5 / 6 of the search for one object, ticks included. False when stopped.
bool Rank(int32_t* distances, int32_t* ranking, int32_t count, const char* caption,
          meldra::RunContext& ctx) {
  ctx.Tick(0, caption, 1);
  // After the caption tick, the count restarts for the per-position ticks; LastError is checked
  // after each one, so an abort stops before the next placement.
  ctx.ResetTickCount();
  for (int32_t m = 0; m < count; ++m) {
    ctx.Tick(10, caption, 10);
    if (ctx.LastError() != 0) return false;
    // Equal distances keep position m if it is unplaced; otherwise the lowest-numbered minimum
    // wins. For {1,0,1,1}: m=0 picks face 1, then m=1 (taken) picks face 0.
    int32_t best = m;
    for (int32_t a = 0; a < count; ++a)
      if (a != best && distances[a] < distances[best]) best = a;
    ranking[m] = best;
    distances[best] = kTaken;
  }
  return true;
}

}  // namespace

void GetFaceRing(tsxSOBJ obj, int32_t faceIndex, FaceRing& ring) {
  tsxFACE* face = tsxPolyhGetFaceptrArray(obj)[faceIndex];
  ring.CornerCount = face->nbrCorners;
  ring.Handle = obj;
  ring.FaceIndex = faceIndex;
  ring.Vertices = tsxPolyhGetVxArray(obj);
  // The max keeps a negative corner count from sizing the vector.
  ring.VertexIndex.assign(std::max(0, ring.CornerCount), -1);
  for (int32_t k = 0; k < ring.CornerCount; ++k) ring.VertexIndex[k] = face->corners[k].vindex;
}

int32_t FaceCentreDistance(const FaceRing& ring, const Vec3f& reference) {
  Vec3f sum{0, 0, 0};
  const Vec3f* vx = tsxPolyhGetVxArray(ring.Handle);
  // A vertex shared by two corners is added twice; with no corners the centre stays at the local
  // origin.
  for (int32_t k = 0; k < ring.CornerCount; ++k) tsxAddVec3f(&sum, &vx[ring.VertexIndex[k]]);
  if (ring.CornerCount > 0) tsxMulScalar3f(&sum, 1.0f / static_cast<float>(ring.CornerCount));
  Vec3f centre{};
  meldra::LocalToWorld(ring.Handle, sum, centre);
  return meldra::ToMilli(tsxDistanceToPoint3f(&reference, &centre));
}

bool RingsCoincide(const FaceRing& first, const FaceRing& second, meldra::ToolState& state) {
  const int32_t n = first.CornerCount;
  // The caller has already made the counts equal; rings under three corners never meet.
  if (n < 3) return false;
  const Vec3f f0 = World(first, 0);
  int32_t start = -1;
  for (int32_t s = 0; s < n; ++s) {
    if (meldra::PointsCoincide(f0, World(second, s), state.Accuracy)) {
      start = s;
      break;
    }
  }
  if (start < 0) return false;
  // Only the first matching start is walked: the first ring goes forward, the second backward with
  // wraparound. For n=4 and start=3, corners 1..3 pair with 2, 1, 0.
  int32_t t = start == 0 ? n - 1 : start - 1;
  bool all = true;
  for (int32_t k = 1; k < n; ++k) {
    const Vec3f a = World(first, k);
    const Vec3f b = World(second, t);
    if (!meldra::PointsCoincide(a, b, state.Accuracy)) all = false;
    t = t - 1;
    if (t == -1) t = n - 1;
  }
  // JunctionStart is written only on success.
  if (all) state.JunctionStart = start;
  return all;
}

void SelectionRank(int32_t* distances, int32_t* ranking, int32_t count) {
  for (int32_t m = 0; m < count; ++m) {
    int32_t best = m;
    for (int32_t a = 0; a < count; ++a)
      if (a != best && distances[a] < distances[best]) best = a;
    ranking[m] = best;
    distances[best] = kTaken;
  }
}

void FindJunction(meldra::ToolState& state, meldra::RunContext& ctx) {
  const int32_t n1 = tsxPolyhGetNbrFaces(state.FirstObject);
  const int32_t n2 = tsxPolyhGetNbrFaces(state.SecondObject);
  Blocks work;
  const int32_t sizes[4] = {n1, n2, n1, n2};
  for (int i = 0; i < 4; ++i) {
    // Four bytes per face hold one int32 each.
    work.block[i] = tsxMalloc(static_cast<size_t>(sizes[i]) * 4);
    if (work.block[i] == nullptr) {
      ctx.Report(meldra::kErrNoMemory);
      return;
    }
    std::memset(work.block[i], 0, static_cast<size_t>(sizes[i]) * 4);
  }
  auto* dist1 = static_cast<int32_t*>(work.block[0]);
  auto* dist2 = static_cast<int32_t*>(work.block[1]);
  auto* rank1 = static_cast<int32_t*>(work.block[2]);
  auto* rank2 = static_cast<int32_t*>(work.block[3]);

  Vec3f reference{}, second{};
  // The reference point is the midpoint of the two objects' axes positions.
  tsxGNodeGetAxesPosition(state.FirstObject, &reference);
  tsxGNodeGetAxesPosition(state.SecondObject, &second);
  tsxAddVec3f(&reference, &second);
  tsxMulScalar3f(&reference, 0.5f);

  FaceRing ring;
  for (int32_t i = 0; i < n1; ++i) {
    GetFaceRing(state.FirstObject, i, ring);
    dist1[i] = FaceCentreDistance(ring, reference);
  }
  for (int32_t i = 0; i < n2; ++i) {
    GetFaceRing(state.SecondObject, i, ring);
    dist2[i] = FaceCentreDistance(ring, reference);
  }
  // Rank overwrites each distance with kTaken.
  if (!Rank(dist1, rank1, n1, "Sorting faces(1)...", ctx)) return;
  if (!Rank(dist2, rank2, n2, "Sorting faces(2)...", ctx)) return;

  ctx.ResetTickCount();
  bool found = false;
  int32_t m = 0, c = 0;
  FaceRing f, s;
  // m and c outlive the loops, because the final tick counts the pairs left after the hit.
  for (m = 0; m < n1; ++m) {
    GetFaceRing(state.FirstObject, rank1[m], f);
    ctx.Tick(n2, "Searching faces...", 1);
    if (ctx.LastError() != 0) return;
    for (c = 0; c < n2; ++c) {
      GetFaceRing(state.SecondObject, rank2[c], s);
      if (f.CornerCount == s.CornerCount && RingsCoincide(f, s, state)) {
        state.JunctionFace1 = rank1[m];
        state.JunctionFace2 = rank2[c];
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    ctx.Report(meldra::kErrJunctionNotFound);
    return;
  }
  ctx.ResetTickCount();
  // Pairs never tried: for n1=6, m=3, n2=3, c=1 this gives (6-3-1)*(3-1)=4, clamped to the int32
  // range.
  const int64_t steps = static_cast<int64_t>(n1 - m - 1) * (n2 - c);
  ctx.Tick(static_cast<int32_t>(std::min<int64_t>(steps, kTaken)), "Faces found!", 1);
}

}  // namespace meldra_reference
