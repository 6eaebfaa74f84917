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
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "progress.hpp"
#include "ranking.hpp"
#include "state.hpp"

namespace meldra {

namespace {

constexpr const char* kCaptionSort1 = "Sorting faces(1)...";
constexpr const char* kCaptionSort2 = "Sorting faces(2)...";
constexpr const char* kCaptionSearch = "Searching faces...";
constexpr const char* kCaptionFound = "Faces found!";

// Faces with fewer corners have no ring to speak of: they never match.
constexpr int32_t kMinRingCorners = 3;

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

// The corner of second that pairs with corner 0 of first, or -1: the first corner of
// second that coincides with corner 0 of first, provided that walking first forward and
// second backward from there every pair coincides. Every pair of the walk is tested.
template <class FirstAt, class SecondAt, class Same>
int32_t RingStart(int32_t n, FirstAt firstAt, SecondAt secondAt, Same same) {
  if (n < kMinRingCorners) return -1;
  const Vec3f anchor = firstAt(0);
  int32_t start = -1;
  for (int32_t s = 0; s < n && start < 0; ++s)
    if (same(anchor, secondAt(s))) start = s;
  if (start < 0) return -1;
  bool all = true;
  int32_t t = start == 0 ? n - 1 : start - 1;
  for (int32_t k = 1; k < n; ++k) {
    if (!same(firstAt(k), secondAt(t))) all = false;
    t = t == 0 ? n - 1 : t - 1;
  }
  return all ? start : -1;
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
  // A zero-filled array of count entries, or nullptr when the host has no memory.
  int32_t* Take(int32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(int32_t);
    void* block = tsxMalloc(bytes);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, bytes);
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

// Distance of every face centre of obj from reference, in face order.
void FaceDistances(tsxSOBJ obj, int32_t count, const Vec3f& reference, int32_t* out) {
  tsxFACE** faces = tsxPolyhGetFaceptrArray(obj);
  const Vec3f* vertices = tsxPolyhGetVxArray(obj);
  const ObjectFrame frame(obj);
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
bool RankStage(int32_t* distances, int32_t* ranking, int32_t count, const char* caption) {
  Tick(0, caption, 1);
  TickCount = 0;
  for (int32_t m = 0; m < count; ++m) {
    Tick(10, caption, 10);
    if (LastError != 0) return false;
  }
  RankFaces(distances, ranking, count);
  return true;
}

// The test of two world points in the pairing. A distance too large for thousandths
// does not coincide here rather than end the search.
bool Near(const Vec3f& a, const Vec3f& b) {
  try {
    return PointsCoincide(a, b);
  } catch (const ConversionError&) {
    return false;
  }
}

// The second object's corners in world space, found by position: a grid of cells keyed
// by hash, filled with the vertices that a face of kMinRingCorners or more uses, and
// each such vertex's faces. Cells of four times the search diameter: a search touches
// one or two cells per axis, mostly one, while corners are rarely that close.
class SecondCorners {
 public:
  SecondCorners(tsxSOBJ obj, tsxFACE** faces, int32_t faceCount, double radius)
      : faces_(faces), radius_(radius), cell_(8.0 * radius) {
    const int32_t vertexCount = std::max(0, tsxPolyhGetNbrVxs(obj));
    const Vec3f* vertices = tsxPolyhGetVxArray(obj);
    if (vertices == nullptr) return;
    world_.assign(vertices, vertices + vertexCount);
    ObjectFrame(obj).LocalToWorld(world_.data(), vertexCount);
    faceCount_ = faceCount;
    SetBox(vertexCount, [](int32_t) { return true; });
  }

  const Vec3f& World(int32_t vertex) const { return world_[vertex]; }

  // Calls visit(face) for every face with a corner whose vertex coincides with point;
  // a face may come more than once.
  template <class Visit>
  void ForFacesAt(const Vec3f& point, Visit visit) {
    if (!InBox(point) && farVertices_.empty()) return;
    if (!indexed_) {
      // The lookup structures, once a point comes near the object at all.
      const int32_t vertexCount = static_cast<int32_t>(world_.size());
      BuildFacesOfVertex(faceCount_, vertexCount);
      BuildGrid(vertexCount);
      indexed_ = true;
    }
    auto atVertex = [&](int32_t v) {
      if (!Near(point, world_[v])) return;
      for (int32_t i = faceStart_[v]; i < faceStart_[v + 1]; ++i) visit(faceList_[i]);
    };
    for (int32_t v : farVertices_) atVertex(v);
    if (gridVertices_.empty()) return;
    if (!InBox(point)) return;
    const double p[3] = {point.x, point.y, point.z};
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      if (!CellOf(p[a] - radius_, lo[a]) || !CellOf(p[a] + radius_, hi[a])) {
        for (int32_t v : gridVertices_) atVertex(v);  // far out: every vertex
        return;
      }
    }
    uint64_t seen[8];
    int seenCount = 0;
    for (int64_t x = lo[0]; x <= hi[0]; ++x)
      for (int64_t y = lo[1]; y <= hi[1]; ++y)
        for (int64_t z = lo[2]; z <= hi[2]; ++z) {
          const uint64_t bucket = Hash(x, y, z) & mask_;
          if ((occupied_[bucket >> 6] >> (bucket & 63) & 1) == 0) continue;
          if (std::find(seen, seen + seenCount, bucket) != seen + seenCount) continue;
          if (seenCount < 8) seen[seenCount++] = bucket;
          for (int32_t i = bucketStart_[bucket]; i < bucketStart_[bucket + 1]; ++i)
            atVertex(bucketVertices_[i]);
        }
  }

 private:
  static uint64_t Hash(int64_t x, int64_t y, int64_t z) {
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                 static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
  }

  bool InBox(const Vec3f& point) const {
    const double p[3] = {point.x, point.y, point.z};
    for (int a = 0; a < 3; ++a)
      if (!(p[a] + radius_ >= boxLo_[a] && p[a] - radius_ <= boxHi_[a])) return false;
    return true;
  }

  // The box around the vertices that pass the filter and have a cell; the others with
  // finite coordinates are far out, searched one by one.
  template <class Filter>
  void SetBox(int32_t vertexCount, Filter use) {
    for (int a = 0; a < 3; ++a) {
      boxLo_[a] = HUGE_VAL;
      boxHi_[a] = -HUGE_VAL;
    }
    farVertices_.clear();
    for (int32_t v = 0; v < vertexCount; ++v) {
      if (!use(v)) continue;
      const double p[3] = {world_[v].x, world_[v].y, world_[v].z};
      // A point that is no number coincides with nothing.
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      int64_t c;
      if (!CellOf(p[0], c) || !CellOf(p[1], c) || !CellOf(p[2], c)) {
        farVertices_.push_back(v);
        continue;
      }
      for (int a = 0; a < 3; ++a) {
        boxLo_[a] = std::min(boxLo_[a], p[a]);
        boxHi_[a] = std::max(boxHi_[a], p[a]);
      }
    }
  }

  bool CellOf(double coordinate, int64_t& cell) const {
    const double c = std::floor(coordinate / cell_);
    if (!(std::fabs(c) < 4.0e18)) return false;
    cell = static_cast<int64_t>(c);
    return true;
  }

  void BuildFacesOfVertex(int32_t faceCount, int32_t vertexCount) {
    faceStart_.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
    auto forCorners = [&](auto use) {
      for (int32_t f = 0; f < faceCount; ++f) {
        const tsxFACE* face = faces_[f];
        if (face->nbrCorners < kMinRingCorners) continue;
        for (int32_t k = 0; k < face->nbrCorners; ++k) {
          const int32_t v = face->corners[k].vindex;
          if (v >= 0 && v < vertexCount) use(v, f);
        }
      }
    };
    forCorners([&](int32_t v, int32_t) { ++faceStart_[v + 1]; });
    for (int32_t v = 0; v < vertexCount; ++v) faceStart_[v + 1] += faceStart_[v];
    faceList_.resize(static_cast<std::size_t>(faceStart_[vertexCount]));
    std::vector<int32_t> fill(faceStart_.begin(), faceStart_.end() - 1);
    forCorners([&](int32_t v, int32_t f) { faceList_[fill[v]++] = f; });
  }

  // Only the vertices of faces that can meet: the box shrinks to them.
  void BuildGrid(int32_t vertexCount) {
    SetBox(vertexCount, [this](int32_t v) { return faceStart_[v] != faceStart_[v + 1]; });
    std::vector<uint64_t> cellHash;
    for (int32_t v = 0; v < vertexCount; ++v) {
      if (faceStart_[v] == faceStart_[v + 1]) continue;
      int64_t c[3];
      if (!std::isfinite(world_[v].x) || !std::isfinite(world_[v].y) ||
          !std::isfinite(world_[v].z) || !CellOf(world_[v].x, c[0]) ||
          !CellOf(world_[v].y, c[1]) || !CellOf(world_[v].z, c[2]))
        continue;
      gridVertices_.push_back(v);
      cellHash.push_back(Hash(c[0], c[1], c[2]));
    }
    std::size_t buckets = 1;
    while (buckets < 2 * gridVertices_.size()) buckets <<= 1;
    mask_ = buckets - 1;
    bucketStart_.assign(buckets + 1, 0);
    occupied_.assign((buckets + 63) / 64, 0);
    for (uint64_t h : cellHash) {
      const uint64_t bucket = h & mask_;
      ++bucketStart_[bucket + 1];
      occupied_[bucket >> 6] |= uint64_t{1} << (bucket & 63);
    }
    for (std::size_t b = 0; b < buckets; ++b) bucketStart_[b + 1] += bucketStart_[b];
    bucketVertices_.resize(gridVertices_.size());
    std::vector<int32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
    for (std::size_t i = 0; i < gridVertices_.size(); ++i)
      bucketVertices_[fill[cellHash[i] & mask_]++] = gridVertices_[i];
  }

  tsxFACE** faces_;
  int32_t faceCount_ = 0;
  bool indexed_ = false;
  double radius_;
  double cell_;
  std::vector<Vec3f> world_;
  std::vector<int32_t> faceStart_, faceList_;
  std::vector<int32_t> gridVertices_, farVertices_;
  std::vector<int32_t> bucketStart_, bucketVertices_;
  std::vector<uint64_t> occupied_;  // one bit per bucket: a small first look
  uint64_t mask_ = 0;
  double boxLo_[3] = {}, boxHi_[3] = {};
};

// A first-object face as the pairing meets it: its corner count and, for a face that
// can meet, its corner 0 in world space.
struct Anchor {
  Vec3f point;
  int32_t corners;
};

// The anchors of all faces, in face order: one pass over the faces instead of one visit
// per face in rank order, and the transform applied in blocks.
std::vector<Anchor> Anchors(tsxFACE** faces, const Vec3f* vertices, int32_t count,
                            const ObjectFrame& frame) {
  std::vector<Anchor> anchors(static_cast<std::size_t>(count));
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
bool PairStage(tsxSOBJ first, tsxSOBJ second, const int32_t* ranking1, int32_t n1,
               const int32_t* ranking2, int32_t n2, Pair& pair) {
  tsxFACE** faces1 = tsxPolyhGetFaceptrArray(first);
  const Vec3f* vertices1 = tsxPolyhGetVxArray(first);
  tsxFACE** faces2 = tsxPolyhGetFaceptrArray(second);
  // Corner counts the second object offers a ring for.
  std::vector<bool> offered(32768, false);
  for (int32_t c = 0; c < n2; ++c)
    if (faces2[c]->nbrCorners >= kMinRingCorners) offered[faces2[c]->nbrCorners] = true;

  const ObjectFrame frame1(first);
  const std::vector<Anchor> anchors = Anchors(faces1, vertices1, n1, frame1);
  bool ready = false;
  int32_t accuracy = -1;
  std::unique_ptr<SecondCorners> corners2;
  std::vector<int32_t> position2;
  std::vector<int32_t> candidates;

  TickCount = 0;
  for (int32_t m = 0; m < n1; ++m) {
    constexpr int32_t kAhead = 16;  // the anchors are visited out of order
    if (m + kAhead < n1) __builtin_prefetch(&anchors[ranking1[m + kAhead]]);
    const int32_t f = ranking1[m];
    const int32_t n = anchors[f].corners;
    Tick(n2, kCaptionSearch, 1);
    if (LastError != 0) return false;
    if (n < kMinRingCorners || !offered[n]) continue;
    if (!ready) {
      // Where the pairwise scan would first compare two corners: the tolerance's own
      // conversion error surfaces here as it would there.
      accuracy = ToMilli(static_cast<float>(Accuracy));
      ready = true;
      if (accuracy >= 0) {
        const double radius = (accuracy + 0.5) / 1000.0 * (1.0 + 1e-4) + 1e-9;
        corners2 = std::make_unique<SecondCorners>(second, faces2, n2, radius);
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
          n, firstAt,
          [&](int32_t s) { return corners2->World(other->corners[s].vindex); }, Near);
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
  return static_cast<int32_t>(std::min<int64_t>(steps, kTakenMarker));
}

void Search() {
  const tsxSOBJ first = FirstObject;
  const tsxSOBJ second = SecondObject;
  const int32_t n1 = std::max(0, tsxPolyhGetNbrFaces(first));
  const int32_t n2 = std::max(0, tsxPolyhGetNbrFaces(second));

  WorkData work;
  int32_t* distances1 = work.Take(n1);
  int32_t* distances2 = distances1 ? work.Take(n2) : nullptr;
  int32_t* ranking1 = distances2 ? work.Take(n1) : nullptr;
  int32_t* ranking2 = ranking1 ? work.Take(n2) : nullptr;
  if (ranking2 == nullptr) {
    ReportError(kErrNoMemory);
    return;
  }

  const Vec3f reference = ReferencePoint(first, second);
  FaceDistances(first, n1, reference, distances1);
  FaceDistances(second, n2, reference, distances2);

  if (!RankStage(distances1, ranking1, n1, kCaptionSort1)) return;
  if (!RankStage(distances2, ranking2, n2, kCaptionSort2)) return;

  Pair pair;
  if (!PairStage(first, second, ranking1, n1, ranking2, n2, pair)) return;
  if (pair.position1 < 0) {
    ReportError(kErrJunctionNotFound);
    return;
  }
  JunctionFace1 = pair.face1;
  JunctionFace2 = pair.face2;
  JunctionStart = pair.start;
  TickCount = 0;
  Tick(StepsAfter(n1, pair.position1, n2, pair.position2), kCaptionFound, 1);
}

// ranking = the face indices in order of (distance, index): a stable radix sort of
// (distance, index) keys on the distance, 11 bits a pass, passes over a digit that all
// keys share skipped.
void SortByDistance(const int32_t* d, int32_t* ranking, int32_t count) {
  std::vector<uint64_t> keys(static_cast<std::size_t>(count)), spare(keys.size());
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
  for (int32_t i = 0; i < count; ++i) ranking[i] = static_cast<int32_t>(keys[i] & 0xFFFFFFFFu);
}

// Places one group of equal distances: positions p .. p + k - 1, whose ranking entries
// hold the group's faces in index order on entry. Position q takes face q when q is an
// unplaced member, otherwise the lowest unplaced member; so the members that do not
// take their own position fill the other positions in index order.
void PlaceGroup(int32_t* d, int32_t* ranking, int32_t p, int32_t k) {
  constexpr int32_t kOwn = kTakenMarker - 1;      // took its own position
  constexpr int32_t kInOrder = kTakenMarker - 2;  // taken as lowest unplaced
  const int32_t value = d[ranking[p]];
  int32_t* members = ranking + p;
  // Which members take their own position.
  for (int32_t t = 0, next = 0; t < k; ++t) {
    const int32_t q = p + t;
    if (d[q] == value) {
      d[q] = kOwn;
    } else {
      while (d[members[next]] != value) ++next;
      d[members[next++]] = kInOrder;
    }
  }
  // The others, moved to the front in index order...
  int32_t inOrder = 0;
  for (int32_t i = 0; i < k; ++i)
    if (d[members[i]] == kInOrder) members[inOrder++] = members[i];
  // ...then spread from the back over the positions that are not their own; a slot is
  // written only after its entry has been read.
  for (int32_t t = k - 1; t >= 0; --t) {
    const int32_t q = p + t;
    const int32_t face = d[q] == kOwn ? q : members[--inOrder];
    members[t] = face;
    d[face] = kTakenMarker;
  }
}

}  // namespace

void RankFaces(int32_t* distances, int32_t* ranking, int32_t count) {
  SortByDistance(distances, ranking, count);
  for (int32_t p = 0; p < count;) {
    const int32_t value = distances[ranking[p]];
    int32_t k = 1;
    while (p + k < count && distances[ranking[p + k]] == value) ++k;
    if (k == 1)
      distances[ranking[p]] = kTakenMarker;
    else
      PlaceGroup(distances, ranking, p, k);
    p += k;
  }
}

void GetFaceRing(tsxSOBJ obj, int32_t faceIndex, FaceRing& ring) {
  tsxFACE** faces = tsxPolyhGetFaceptrArray(obj);
  const tsxFACE* face =
      faces != nullptr && faceIndex >= 0 && faceIndex < tsxPolyhGetNbrFaces(obj)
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

bool RingsCoincide(const FaceRing& first, const FaceRing& second) {
  if (first.CornerCount != second.CornerCount) return false;
  auto cornerOf = [](const FaceRing& ring) {
    return [&ring](int32_t k) {
      Vec3f world{};
      LocalToWorld(ring.Handle, ring.Vertices[ring.VertexIndex[k]], world);
      return world;
    };
  };
  const int32_t start = RingStart(first.CornerCount, cornerOf(first), cornerOf(second),
                                  [](const Vec3f& a, const Vec3f& b) { return PointsCoincide(a, b); });
  if (start < 0) return false;
  JunctionStart = start;
  return true;
}

void FindJunction() {
  try {
    Search();
  } catch (const std::bad_alloc&) {
    // The lookup structures of the pairing did not fit: as a refused work array.
    ReportError(kErrNoMemory);
  }
}

}  // namespace meldra
