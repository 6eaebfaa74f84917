// The junction search: ranks the faces of both objects by the distance of their centres
// from the midpoint of the two axes, then takes the first pair, in rank order, whose
// corner rings coincide.
//
// The ranking and the pairing give what a selection sort and a pairwise scan give, with
// the same ticks, but in near-linear time: each object's transform is split once, the
// ranking is a sort with the selection sort's tie rule, and the pairing looks up only the
// second object's faces that have a corner near the first corner of the face tried.
#include "search.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "huge_blocks.hpp"
#include "pointgrid.hpp"
#include "progress.hpp"
#include "ranking.hpp"

namespace meldra {

namespace {

constexpr const char* kCaptionSort1 = "Sorting faces(1)...";
constexpr const char* kCaptionSort2 = "Sorting faces(2)...";
constexpr const char* kCaptionSearch = "Searching faces...";
constexpr const char* kCaptionFound = "Faces found!";

// Plain average of the corner points, in the object's frame, summed and scaled by the
// host. A face without corners has no centre; it stands at the local origin.
template <class VertexOf>
Vec3f LocalCentre(const Vec3f* vertices, int32_t cornerCount, VertexOf vertexOf) {
  Vec3f sum{0.0f, 0.0f, 0.0f};
  if (vertices == nullptr || cornerCount <= 0) return sum;
  for (int32_t k = 0; k < cornerCount; ++k) tsxAddVec3f(&sum, &vertices[vertexOf(k)]);
  tsxMulScalar3f(&sum, 1.0f / static_cast<float>(cornerCount));
  return sum;
}

int32_t CentreDistance(const Vec3f& reference, const Vec3f& worldCentre) {
  return ToMilli(tsxDistanceToPoint3f(&reference, &worldCentre));
}

// The four work arrays of one search, from the host allocator, released in the order
// they were taken on every way out.
class WorkData {
 public:
  WorkData() = default;
  WorkData(const WorkData&) = delete;
  WorkData& operator=(const WorkData&) = delete;
  ~WorkData() {
    for (void* block : blocks_)
      if (block != nullptr) tsxFree(block);
  }
  // An array of count entries, or nullptr when the host has no memory. Not cleared:
  // every entry is written (a distance or a rank per face) before it is read.
  int32_t* Take(int32_t count) {
    void* block = tsxMalloc(static_cast<std::size_t>(count) * sizeof(int32_t));
    if (block == nullptr) return nullptr;
    blocks_[used_++] = block;
    return static_cast<int32_t*>(block);
  }

 private:
  void* blocks_[4] = {nullptr, nullptr, nullptr, nullptr};
  int used_ = 0;
};

Vec3f ReferencePoint(tsxSOBJ first, tsxSOBJ second) {
  Vec3f a{}, b{};
  tsxGNodeGetAxesPosition(first, &a);
  tsxGNodeGetAxesPosition(second, &b);
  tsxAddVec3f(&a, &b);
  tsxMulScalar3f(&a, 0.5f);
  return a;
}

// What the distances of an object's faces are worked out from, asked of the host.
struct FaceGeometry {
  explicit FaceGeometry(tsxSOBJ obj)
      : faces(tsxPolyhGetFaceptrArray(obj)), vertices(tsxPolyhGetVxArray(obj)), frame(obj) {}
  tsxFACE** faces;
  const Vec3f* vertices;
  ObjectFrame frame;
};

// Distance of every face centre from reference, in face order. Asks the host nothing
// but its arithmetic, so that it may run on a thread of its own.
void FaceDistances(const FaceGeometry& g, int32_t count, const Vec3f& reference, int32_t* out) {
  tsxFACE** faces = g.faces;
  const Vec3f* vertices = g.vertices;
  const ObjectFrame& frame = g.frame;
  constexpr int32_t kChunk = 512;
  Vec3f centres[kChunk];
  for (int32_t base = 0; base < count; base += kChunk) {
    const int32_t n = std::min(kChunk, count - base);
    for (int32_t i = 0; i < n; ++i) {
      const tsxFACE* face = faces[base + i];
      centres[i] = LocalCentre(vertices, face->nbrCorners,
                               [face](int32_t k) { return face->corners[k].vindex; });
    }
    frame.LocalToWorld(centres, n);
    for (int32_t i = 0; i < n; ++i) out[base + i] = CentreDistance(reference, centres[i]);
  }
}

// One ranking stage: its caption tick, one tick per position with its checkpoint, then
// the order. False when the stage was stopped.
// rank: the order, called once the ticks are through.
template <class Rank>
bool RankStage(int32_t count, const char* caption, RunContext& ctx, Rank&& rank) {
  ctx.Tick(0, caption, 1);
  ctx.ResetTickCount();
  for (int32_t m = 0; m < count; ++m) {
    ctx.Tick(10, caption, 10);
    if (ctx.LastError() != 0) return false;
  }
  rank();
  return true;
}

// The second object's distances, worked out on a thread of their own while this one
// works out the first object's: the two depend on nothing of each other. The thread
// allocates nothing (a thread's heap keeps what it frees), and it is waited for before
// the distances are read, and on any way out, since it writes into the work array. A
// distance that cannot be converted throws on this thread, where the first object's
// distances are through, as when the two were worked out one after the other.
class SecondDistances {
 public:
  SecondDistances(const FaceGeometry& g, int32_t count, const Vec3f& reference, int32_t* out)
      : g_(g), count_(count), reference_(reference), out_(out) {
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      Work();  // no thread to be had: here and now
    }
  }
  ~SecondDistances() {
    if (thread_.joinable()) thread_.join();
  }
  SecondDistances(const SecondDistances&) = delete;
  SecondDistances& operator=(const SecondDistances&) = delete;

  // Waits for the distances; throws what working them out threw.
  void Wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void Work() {
    try {
      FaceDistances(g_, count_, reference_, out_);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  const FaceGeometry& g_;
  const int32_t count_;
  const Vec3f reference_;
  int32_t* const out_;
  std::exception_ptr error_;
  std::thread thread_;
};

// An axis-aligned box in world space; empty until a point is added.
struct Box {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  void Add(const Vec3f& point) {
    const double p[3] = {point.x, point.y, point.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  // Whether point lies within margin of the box (never for a point that is no number).
  bool Reaches(const Vec3f& point, double margin) const {
    const double p[3] = {point.x, point.y, point.z};
    for (int a = 0; a < 3; ++a)
      if (!(p[a] + margin >= lo[a] && p[a] - margin <= hi[a])) return false;
    return true;
  }
};

bool IsFinite(const Vec3f& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The second object's corners in world space, found by position. Only vertices within
// the radius of the box around every point that will be looked up (the reach) can
// coincide with one, and only those of faces that can meet: those are indexed in a
// point grid, each with its faces. The index is built at the first look that comes
// near at all.
class SecondCorners {
 public:
  SecondCorners(tsxSOBJ obj, tsxFACE** faces, int32_t faceCount, double accuracy, double radius,
                const Box& reach)
      : faces_(faces),
        faceCount_(faceCount),
        accuracy_(accuracy),
        radius_(radius),
        grid_(8.0 * radius) {
    const int32_t vertexCount = std::max(0, tsxPolyhGetNbrVxs(obj));
    const Vec3f* vertices = tsxPolyhGetVxArray(obj);
    if (vertices == nullptr) return;
    world_.assign(vertices, vertices + vertexCount);
    ObjectFrame(obj).LocalToWorld(world_.data(), vertexCount);
    // A point that is no number coincides with nothing.
    inReach_.assign(world_.size(), false);
    for (int32_t v = 0; v < vertexCount; ++v) {
      if (!IsFinite(world_[v]) || !reach.Reaches(world_[v], radius_)) continue;
      inReach_[v] = true;
      box_.Add(world_[v]);
    }
  }

  const Vec3f& World(int32_t vertex) const { return world_[vertex]; }

  // Calls visit(face) for every face of kMinRingCorners or more with a corner whose
  // vertex coincides with point, a point of the reach; a face may come more than once.
  template <class Visit>
  void ForFacesAt(const Vec3f& point, Visit visit) {
    if (!box_.Reaches(point, radius_)) return;
    if (!indexed_) {
      BuildFacesOfVertex();
      BuildGrid();
      indexed_ = true;
    }
    grid_.ForNear(point, radius_, [&](int32_t v) {
      if (!Near(point, world_[v], accuracy_)) return;
      for (int32_t i = faceStart_[v]; i < faceStart_[v + 1]; ++i) visit(faceList_[i]);
    });
  }

 private:
  // The faces of every vertex in reach, in face order.
  void BuildFacesOfVertex() {
    const int32_t vertexCount = static_cast<int32_t>(world_.size());
    faceStart_.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
    auto forCorners = [&](auto use) {
      for (int32_t f = 0; f < faceCount_; ++f) {
        const tsxFACE* face = faces_[f];
        if (face->nbrCorners < kMinRingCorners) continue;
        for (int32_t k = 0; k < face->nbrCorners; ++k) {
          const int32_t v = face->corners[k].vindex;
          if (v >= 0 && v < vertexCount && inReach_[v]) use(v, f);
        }
      }
    };
    forCorners([&](int32_t v, int32_t) { ++faceStart_[v + 1]; });
    for (int32_t v = 0; v < vertexCount; ++v) faceStart_[v + 1] += faceStart_[v];
    faceList_.resize(static_cast<std::size_t>(faceStart_[vertexCount]));
    hugeblocks::Vector<int32_t> fill(faceStart_.begin(), faceStart_.end() - 1);
    forCorners([&](int32_t v, int32_t f) { faceList_[fill[v]++] = f; });
  }

  // Every vertex in reach that has a face.
  void BuildGrid() {
    hugeblocks::Vector<int32_t> members;
    for (int32_t v = 0; v < static_cast<int32_t>(world_.size()); ++v)
      if (faceStart_[v] != faceStart_[v + 1]) members.push_back(v);
    grid_.Build(members.data(), members.size(), [&](int32_t v) { return world_[v]; });
  }

  tsxFACE** faces_;
  int32_t faceCount_;
  double accuracy_;
  double radius_;
  hugeblocks::Vector<Vec3f> world_;
  std::vector<bool> inReach_;
  Box box_;  // around the vertices in reach
  bool indexed_ = false;
  hugeblocks::Vector<int32_t> faceStart_, faceList_;
  PointGrid grid_;
};

// A first-object face as the pairing meets it: its corner count and, for a face that
// can meet, its corner 0 in world space.
struct Anchor {
  Vec3f point;
  int32_t corners;
};

// The anchors of all faces, in face order: one pass over the faces instead of one visit
// per face in rank order, and the transform applied in blocks.
hugeblocks::Vector<Anchor> Anchors(tsxFACE** faces, const Vec3f* vertices, int32_t count,
                                   const ObjectFrame& frame) {
  hugeblocks::Vector<Anchor> anchors(static_cast<std::size_t>(count));
  constexpr int32_t kChunk = 512;
  Vec3f points[kChunk];
  for (int32_t base = 0; base < count; base += kChunk) {
    const int32_t n = std::min(kChunk, count - base);
    for (int32_t i = 0; i < n; ++i) {
      const tsxFACE* face = faces[base + i];
      anchors[base + i].corners = face->nbrCorners;
      points[i] = face->nbrCorners >= kMinRingCorners ? vertices[face->corners[0].vindex]
                                                      : Vec3f{0.0f, 0.0f, 0.0f};
    }
    frame.LocalToWorld(points, n);
    for (int32_t i = 0; i < n; ++i) anchors[base + i].point = points[i];
  }
  return anchors;
}

struct Pair {
  int32_t position1 = -1, position2 = -1;
  int32_t face1 = -1, face2 = -1, start = -1;
};

// The pairing: first-object faces in rank order, one tick each with its checkpoint;
// for each, the second-object face of lowest rank whose ring coincides. False when the
// stage was stopped; pair.position1 stays -1 when no pair matched.
bool PairStage(tsxSOBJ first, tsxSOBJ second, double accuracyValue, const int32_t* ranking1,
               int32_t n1, const int32_t* ranking2, int32_t n2, Pair& pair, RunContext& ctx) {
  tsxFACE** faces1 = tsxPolyhGetFaceptrArray(first);
  const Vec3f* vertices1 = tsxPolyhGetVxArray(first);
  tsxFACE** faces2 = tsxPolyhGetFaceptrArray(second);
  // Corner counts the second object offers a ring for.
  std::vector<bool> offered(32768, false);
  for (int32_t c = 0; c < n2; ++c)
    if (faces2[c]->nbrCorners >= kMinRingCorners) offered[faces2[c]->nbrCorners] = true;

  const ObjectFrame frame1(first);
  const hugeblocks::Vector<Anchor> anchors = Anchors(faces1, vertices1, n1, frame1);
  bool ready = false;
  int32_t accuracy = -1;
  std::unique_ptr<SecondCorners> corners2;
  hugeblocks::Vector<int32_t> position2;
  std::vector<int32_t> candidates;

  ctx.ResetTickCount();
  for (int32_t m = 0; m < n1; ++m) {
    constexpr int32_t kAhead = 16;  // the anchors are visited out of order
    if (m + kAhead < n1) __builtin_prefetch(&anchors[ranking1[m + kAhead]]);
    const int32_t f = ranking1[m];
    const int32_t n = anchors[f].corners;
    ctx.Tick(n2, kCaptionSearch, 1);
    if (ctx.LastError() != 0) return false;
    if (n < kMinRingCorners || !offered[n]) continue;
    if (!ready) {
      // Where the pairwise scan would first compare two corners: the tolerance's own
      // conversion error surfaces here as it would there.
      accuracy = ToMilli(static_cast<float>(accuracyValue));
      ready = true;
      if (accuracy >= 0) {
        const double radius = (accuracy + 0.5) / 1000.0 * (1.0 + 1e-4) + 1e-9;
        Box reach;
        for (const Anchor& a : anchors)
          if (a.corners >= kMinRingCorners && offered[a.corners] && IsFinite(a.point))
            reach.Add(a.point);
        corners2 =
            std::make_unique<SecondCorners>(second, faces2, n2, accuracyValue, radius, reach);
        position2.resize(static_cast<std::size_t>(n2));
        for (int32_t c = 0; c < n2; ++c) position2[ranking2[c]] = c;
      }
    }
    if (accuracy < 0) continue;  // nothing coincides

    candidates.clear();
    corners2->ForFacesAt(anchors[f].point, [&](int32_t g) {
      if (faces2[g]->nbrCorners == n) candidates.push_back(position2[g]);
    });
    if (candidates.empty()) continue;
    const tsxFACE* face = faces1[f];
    auto firstAt = [&](int32_t k) {
      return frame1.LocalToWorld(vertices1[face->corners[k].vindex]);
    };
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int32_t c : candidates) {
      const tsxFACE* other = faces2[ranking2[c]];
      const int32_t start = RingStart(
          n, firstAt, [&](int32_t s) { return corners2->World(other->corners[s].vindex); },
          [accuracyValue](const Vec3f& a, const Vec3f& b) { return Near(a, b, accuracyValue); });
      if (start >= 0) {
        pair = Pair{m, c, f, ranking2[c], start};
        return true;
      }
    }
  }
  return true;
}

// Steps left in the pairs after the junction; beyond the int32 range: its largest value.
int32_t StepsAfter(int32_t n1, int32_t m, int32_t n2, int32_t c) {
  const int64_t steps = static_cast<int64_t>(n1 - m - 1) * (n2 - c);
  return static_cast<int32_t>(std::min<int64_t>(steps, std::numeric_limits<int32_t>::max()));
}

void Search(ToolState& state, RunContext& ctx) {
  const tsxSOBJ first = state.FirstObject;
  const tsxSOBJ second = state.SecondObject;
  const int32_t n1 = std::max(0, tsxPolyhGetNbrFaces(first));
  const int32_t n2 = std::max(0, tsxPolyhGetNbrFaces(second));

  WorkData work;
  int32_t* distances1 = work.Take(n1);
  int32_t* distances2 = distances1 ? work.Take(n2) : nullptr;
  int32_t* ranking1 = distances2 ? work.Take(n1) : nullptr;
  int32_t* ranking2 = ranking1 ? work.Take(n2) : nullptr;
  if (ranking2 == nullptr) {
    ctx.Report(kErrNoMemory);
    return;
  }

  const Vec3f reference = ReferencePoint(first, second);
  const FaceGeometry geometry1(first), geometry2(second);
  SecondDistances secondDistances(geometry2, n2, reference, distances2);
  FaceDistances(geometry1, n1, reference, distances1);
  secondDistances.Wait();

  if (!RankStage(n1, kCaptionSort1, ctx, [&] { RankFaces(distances1, ranking1, n1); })) return;
  if (!RankStage(n2, kCaptionSort2, ctx, [&] { RankFaces(distances2, ranking2, n2); })) return;

  Pair pair;
  if (!PairStage(first, second, state.Accuracy, ranking1, n1, ranking2, n2, pair, ctx)) return;
  if (pair.position1 < 0) {
    ctx.Report(kErrJunctionNotFound);
    return;
  }
  state.JunctionFace1 = pair.face1;
  state.JunctionFace2 = pair.face2;
  state.JunctionStart = pair.start;
  ctx.ResetTickCount();
  ctx.Tick(StepsAfter(n1, pair.position1, n2, pair.position2), kCaptionFound, 1);
}

// (distance, index) keys of all faces in ascending order: a stable radix sort on the
// distance, 11 bits a pass, passes over a digit that all keys share skipped.
hugeblocks::Vector<uint64_t> SortedKeys(const int32_t* d, int32_t count) {
  hugeblocks::Vector<uint64_t> keys(static_cast<std::size_t>(count)), spare(keys.size());
  constexpr int kBits = 11, kPasses = 3;
  constexpr uint64_t kDigit = (1u << kBits) - 1;
  std::vector<std::size_t> histogram(kPasses << kBits, 0);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t order = static_cast<uint32_t>(d[i]) ^ 0x80000000u;  // signed order
    keys[i] = static_cast<uint64_t>(order) << 32 | static_cast<uint32_t>(i);
    for (int pass = 0; pass < kPasses; ++pass)
      ++histogram[(pass << kBits) + ((keys[i] >> (32 + pass * kBits)) & kDigit)];
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    std::size_t* h = &histogram[pass << kBits];
    const int shift = 32 + pass * kBits;
    if (count == 0 || h[(keys[0] >> shift) & kDigit] == keys.size()) continue;
    std::size_t sum = 0;
    for (std::size_t b = 0; b <= kDigit; ++b) sum += std::exchange(h[b], sum);
    for (uint64_t k : keys) spare[h[(k >> shift) & kDigit]++] = k;
    keys.swap(spare);
  }
  return keys;
}

// Places one group of equal distances: positions p .. p + k - 1, whose ranking entries
// hold the group's faces in index order on entry. Position q takes face q when q is an
// unplaced member, otherwise the lowest unplaced member; so the members that do not
// take their own position fill the other positions in index order. scratch: 2k bytes.
void PlaceGroup(int32_t* ranking, int32_t p, int32_t k, std::vector<uint8_t>& scratch) {
  enum : uint8_t { kFree, kOwn, kInOrder };
  scratch.assign(2 * static_cast<std::size_t>(k), kFree);
  uint8_t* member = scratch.data();  // state of members[i]
  uint8_t* position = member + k;    // kOwn: position p + t takes face p + t
  int32_t* members = ranking + p;
  for (int32_t t = 0, j = 0, next = 0; t < k; ++t) {
    const int32_t q = p + t;
    while (j < k && members[j] < q) ++j;
    if (j < k && members[j] == q && member[j] == kFree) {
      member[j] = kOwn;
      position[t] = kOwn;
    } else {
      while (member[next] != kFree) ++next;
      member[next++] = kInOrder;
    }
  }
  // The others, moved to the front in index order...
  int32_t inOrder = 0;
  for (int32_t i = 0; i < k; ++i)
    if (member[i] == kInOrder) members[inOrder++] = members[i];
  // ...then spread from the back over the positions that are not their own; a slot is
  // written only after its entry has been read.
  for (int32_t t = k - 1; t >= 0; --t)
    members[t] = position[t] == kOwn ? p + t : members[--inOrder];
}

}  // namespace

void RankFaces(const int32_t* distances, int32_t* ranking, int32_t count) {
  const hugeblocks::Vector<uint64_t> keys = SortedKeys(distances, count);
  std::vector<uint8_t> scratch;
  for (int32_t p = 0; p < count;) {
    int32_t k = 1;
    while (p + k < count && keys[p + k] >> 32 == keys[p] >> 32) ++k;
    for (int32_t i = p; i < p + k; ++i) ranking[i] = static_cast<int32_t>(keys[i] & 0xFFFFFFFFu);
    if (k > 1) PlaceGroup(ranking, p, k, scratch);
    p += k;
  }
}

void GetFaceRing(tsxSOBJ obj, int32_t faceIndex, FaceRing& ring) {
  tsxFACE** faces = tsxPolyhGetFaceptrArray(obj);
  const tsxFACE* face = faces != nullptr && faceIndex >= 0 && faceIndex < tsxPolyhGetNbrFaces(obj)
                            ? faces[faceIndex]
                            : nullptr;
  ring.Handle = obj;
  ring.FaceIndex = faceIndex;
  ring.CornerCount = face != nullptr ? face->nbrCorners : 0;
  ring.Vertices = tsxPolyhGetVxArray(obj);
  ring.VertexIndex.assign(static_cast<std::size_t>(std::max(0, ring.CornerCount)), -1);
  for (int32_t k = 0; k < ring.CornerCount; ++k) ring.VertexIndex[k] = face->corners[k].vindex;
}

int32_t FaceCentreDistance(const FaceRing& ring, const Vec3f& reference) {
  const Vec3f local = LocalCentre(tsxPolyhGetVxArray(ring.Handle), ring.CornerCount,
                                  [&ring](int32_t k) { return ring.VertexIndex[k]; });
  Vec3f world{};
  LocalToWorld(ring.Handle, local, world);
  return CentreDistance(reference, world);
}

bool RingsCoincide(const FaceRing& first, const FaceRing& second, ToolState& state) {
  if (first.CornerCount != second.CornerCount) return false;
  auto cornerOf = [](const FaceRing& ring) {
    return [&ring](int32_t k) {
      Vec3f world{};
      LocalToWorld(ring.Handle, ring.Vertices[ring.VertexIndex[k]], world);
      return world;
    };
  };
  const double accuracy = state.Accuracy;
  const int32_t start = RingStart(
      first.CornerCount, cornerOf(first), cornerOf(second),
      [accuracy](const Vec3f& a, const Vec3f& b) { return PointsCoincide(a, b, accuracy); });
  if (start < 0) return false;
  state.JunctionStart = start;
  return true;
}

void FindJunction(ToolState& state, RunContext& ctx) {
  try {
    Search(state, ctx);
  } catch (const std::bad_alloc&) {
    // The lookup structures of the pairing did not fit: as a refused work array.
    ctx.Report(kErrNoMemory);
  }
}

}  // namespace meldra
