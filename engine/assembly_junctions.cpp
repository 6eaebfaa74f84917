// The junction stage: finding coincident face pairs, leaving them out, welding, linking.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <functional>
#include <thread>

#include "assembly.hpp"
#include "assembly_stage.hpp"
#include "pointgrid.hpp"
#include "ring_area.hpp"
#include "search.hpp"
#include "unionfind.hpp"

namespace meldra {

using namespace assemblystage;

namespace {

// The junctions' welds, one union over all, that never put two vertices of one part
// lying apart into one union: each union's members form a ring (Member::next), so a
// junction's welds are checked against every member before they are made.
class PartWelds {
 public:
  explicit PartWelds(const WorkingMesh& m)
      : m_(m), union_(m.vertices.size()), ring_(m.vertices.size()) {
    // Vertices of a part are one range; those a stage added belong to none (one number
    // past the parts).
    const auto& s = m.partVertexStart;
    const int32_t parts = static_cast<int32_t>(s.size()) - 1;
    for (std::size_t v = 0, p = 0; v < ring_.size(); ++v) {
      while (static_cast<int32_t>(p) < parts && v >= static_cast<std::size_t>(s[p + 1])) ++p;
      ring_[v] = {static_cast<int32_t>(v), static_cast<int32_t>(p)};
    }
  }
  int32_t Find(int32_t v) { return union_.Find(v); }

  // Welds each pair (a, b), or none of them when that would merge two vertices of one
  // part that are not the very same point. welded counts the unions that merged.
  bool Take(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t& welded) {
    roots_.clear();
    for (const auto& [a, b] : pairs) {
      const int32_t ra = union_.Find(a), rb = union_.Find(b);
      if (ra != rb) roots_.push_back(ra), roots_.push_back(rb);
    }
    if (roots_.empty()) return true;
    std::sort(roots_.begin(), roots_.end());
    roots_.erase(std::unique(roots_.begin(), roots_.end()), roots_.end());
    // The unions these welds would make, over the roots they touch.
    local_.Reset(roots_.size());
    auto index = [&](int32_t root) {
      return static_cast<int32_t>(std::lower_bound(roots_.begin(), roots_.end(), root) -
                                  roots_.begin());
    };
    for (const auto& [a, b] : pairs) local_.Unite(index(union_.Find(a)), index(union_.Find(b)));
    // Every member of every touched union, by (new union, part): one part's members
    // of one union must be one point.
    members_.clear();
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      const int32_t group = local_.Find(static_cast<int32_t>(i));
      int32_t v = roots_[i];
      do {
        members_.push_back({group, ring_[v].part, v});
        v = ring_[v].next;
      } while (v != roots_[i]);
    }
    std::sort(members_.begin(), members_.end(), [](const Member& x, const Member& y) {
      return x.group != y.group ? x.group < y.group : x.part < y.part;
    });
    for (std::size_t i = 1; i < members_.size(); ++i) {
      const Member &p = members_[i - 1], &q = members_[i];
      if (p.group != q.group || p.part != q.part) continue;
      const Vec3f &u = m_.vertices[p.vertex], &w = m_.vertices[q.vertex];
      if (!(u.x == w.x && u.y == w.y && u.z == w.z)) return false;
    }
    for (const auto& [a, b] : pairs) {
      const int32_t ra = union_.Find(a), rb = union_.Find(b);
      if (!union_.Unite(ra, rb)) continue;
      std::swap(ring_[ra].next, ring_[rb].next);  // the two member rings become one
      ++welded;
    }
    return true;
  }

 private:
  struct Member {
    int32_t group, part, vertex;
  };
  // A vertex's next member in its union's ring, and its part: read together.
  struct Link {
    int32_t next, part;
  };

  const WorkingMesh& m_;
  UnionFind union_;
  hugeblocks::Vector<Link> ring_;
  std::vector<int32_t> roots_;
  UnionFind local_;  // over the indices of roots_
  std::vector<Member> members_;
};

// The tolerance's rule for two points, with most points farther than radius (which
// bounds every distance the rule accepts) turned away first by their square distance.
bool Within(const Vec3f& p, const Vec3f& q, double radius, const PointTolerance& tolerance) {
  const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
  return dx * dx + dy * dy + dz * dz <= radius * radius && tolerance.Coincide(p, q);
}

bool HasArea(const WorkingMesh& m, int32_t f) {
  const MeshCorner* ring = &m.corners[m.OuterBegin(f)];
  return meldra_ring::EnclosesArea(m.OuterEnd(f) - m.OuterBegin(f),
                                   [&](int64_t k) { return m.vertices[ring[k].vindex]; });
}

// Meshes from this many faces that can pair search on two threads.
constexpr std::size_t kParallelFaces = 1 << 15;

// A coincident face pair, tested as the join tests its first face against its second.
struct Coincidence {
  int32_t first, second, start;
};

// Runs work(begin, end, keepGoing) over [0, count), in two halves on two threads when
// the work is large: this thread takes the first half and ticks (when ticks is given), a
// second thread the rest; work polls keepGoing() and returns once it is false. False
// when a tick stopped the run; the other thread is then stopped too. Each unit is
// ticked once, the other thread's after it ends. A failure on either thread passes out
// once both have ended.
template <class Work>
bool OnTwoThreads(std::size_t count, ChunkTicks* ticks, Work work, bool large) {
  const std::size_t split = large && std::thread::hardware_concurrency() > 1 ? count / 2 : count;
  std::atomic<bool> stop{false};
  std::exception_ptr theirFailure;
  std::thread second;
  auto finish = [&](bool cancel) {
    if (cancel) stop.store(true, std::memory_order_relaxed);
    if (second.joinable()) second.join();
  };
  struct OnExit {
    decltype(finish)& f;
    ~OnExit() { f(true); }
  } onExit{finish};
  if (split < count)
    second = std::thread([&] {
      try {
        work(split, count, [&] { return !stop.load(std::memory_order_relaxed); });
      } catch (...) {
        theirFailure = std::current_exception();
      }
    });
  bool going = true;
  work(0, split, [&] { return going = going && (!ticks || ticks->Step()); });
  finish(!going);
  if (theirFailure) std::rethrow_exception(theirFailure);
  // The other thread's units count too.
  for (std::size_t i = split; going && ticks && i < count; ++i) going = ticks->Step();
  return going;
}

// Sorts v by less, a large v in two halves at once that are then merged.
template <class Vector, class Less>
void SortOnTwoThreads(Vector& v, Less less) {
  const auto half = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  OnTwoThreads(
      2, nullptr,
      [&](std::size_t begin, std::size_t end, auto) {
        for (std::size_t k = begin; k < end; ++k)
          std::sort(k == 0 ? v.begin() : half, k == 0 ? half : v.end(), less);
      },
      v.size() >= kParallelFaces);
  std::inplace_merge(v.begin(), half, v.end(), less);
}

// A face that can pair, with all that the first test of a pair reads, in one record of
// 40 bytes: the search sorts and reads millions of them. The centre stays in double
// precision, so that a look spans the same few cells at any distance from the origin.
struct CentreEntry {
  uint64_t cell;   // CellHash of the cell of its ring's centre
  double x, y, z;  // the centre, the mean of the outer ring's corners
  float reach;     // every face it can pair with has its centre within this
  int32_t face;
};
static_assert(sizeof(CentreEntry) == 40);

// The entry of face f: its ring's centre (the mean of its n corners, the largest of
// whose coordinates in magnitude is largest) and the reach of its first test. Two rings
// whose corners pair within the radius have centres within it; the sums' rounding (at
// most n units in the last place of the largest coordinate, on both rings) and the
// distance's are added, and the reach rounded up to single precision.
CentreEntry EntryOf(int32_t f, int32_t n, const double sum[3], double largest, double radius) {
  const double reach = radius * (1.0 + 1e-9) + 1e-15 * n * (2.0 * largest + radius);
  float up = static_cast<float>(reach);
  if (up < reach) up = std::nextafter(up, std::numeric_limits<float>::infinity());
  return {0, sum[0] / n, sum[1] / n, sum[2] / n, up, f};
}

// Sorts entries by cell, then face. They are first parted in place, each moved once, by
// the top bits of their cell: the keys are well mixed, so the parts come out even, and
// at most 256 of them keep the places being written to in cache. Then each part is
// sorted on its own, the parts shared between two threads. A comparison sort of the
// whole would sweep millions of 40-byte records some twenty times.
void SortByCell(hugeblocks::Vector<CentreEntry>& v) {
  const auto less = [](const CentreEntry& a, const CentreEntry& b) {
    return a.cell != b.cell ? a.cell < b.cell : a.face < b.face;
  };
  int bits = 1;
  while (bits < 8 && (std::size_t{512} << bits) < v.size()) ++bits;
  const int shift = 64 - bits;
  const std::size_t parts = std::size_t{1} << bits;
  std::vector<std::size_t> start(parts + 1, 0);
  for (const CentreEntry& e : v) ++start[(e.cell >> shift) + 1];
  for (std::size_t b = 0; b < parts; ++b) start[b + 1] += start[b];
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (std::size_t b = 0; b < parts; ++b)
    while (next[b] < start[b + 1]) {  // each entry is moved once, to its part's next place
      CentreEntry e = v[next[b]];
      for (std::size_t d = e.cell >> shift; d != b; d = e.cell >> shift) std::swap(e, v[next[d]++]);
      v[next[b]++] = e;
    }
  OnTwoThreads(
      parts, nullptr,
      [&](std::size_t begin, std::size_t end, auto) {
        for (std::size_t b = begin; b < end; ++b)
          std::sort(v.begin() + static_cast<std::ptrdiff_t>(start[b]),
                    v.begin() + static_cast<std::ptrdiff_t>(start[b + 1]), less);
      },
      v.size() >= kParallelFaces);
}

// The faces that can pair, sorted by the cell of their centre (then by face): the faces
// of one cell are one run, so a look reads a run or two where a table of cells would
// jump across memory. Faces whose centre lies in no cell are offered to every look.
class CentreCells {
 public:
  // size: the edge of a cell (> 0).
  CentreCells(hugeblocks::Vector<CentreEntry>&& entries, double size)
      : size_(size), sorted_(std::move(entries)) {
    std::size_t kept = 0;
    for (CentreEntry& e : sorted_) {
      int64_t c[3];
      if (CellsOf(e, c)) {
        e.cell = CellHash(c[0], c[1], c[2]);
        sorted_[kept++] = e;
      } else {
        far_.push_back(e);
      }
    }
    sorted_.resize(kept);
    SortByCell(sorted_);
    // Both filled in one pass, in key order: the first entry of each value of the keys'
    // top bits (a run is found by its key's slot, then a step or two along the
    // entries), and a bit for each value of more of the top bits (eight an entry) that
    // some key has, which tells most empty cells apart from the cache.
    int bits = 1;
    while (bits < 32 && (std::size_t{1} << bits) < sorted_.size()) ++bits;
    shift_ = 64 - bits;
    bitShift_ = shift_ - 3;
    firstOf_.resize((std::size_t{1} << bits) + 1);
    occupied_.assign(std::size_t{1} << (bits + 3 > 6 ? bits + 3 - 6 : 0), 0);
    std::size_t i = 0;
    for (std::size_t slot = 0; slot < firstOf_.size(); ++slot) {
      firstOf_[slot] = static_cast<uint32_t>(i);
      for (; i < sorted_.size() && (sorted_[i].cell >> shift_) == slot; ++i) {
        const uint64_t bit = sorted_[i].cell >> bitShift_;
        occupied_[bit >> 6] |= uint64_t{1} << (bit & 63);
      }
    }
  }

  std::size_t Size() const { return sorted_.size() + far_.size(); }
  // Entry i of every entry: the sorted ones, then those in no cell.
  const CentreEntry& At(std::size_t i) const {
    return i < sorted_.size() ? sorted_[i] : far_[i - sorted_.size()];
  }

  // Calls visit(entry) for every entry whose cell meets the box of e's reach around its
  // centre (every entry within the reach included), and for every entry in no cell; an
  // entry may come more than once.
  template <class Visit>
  void ForNear(const CentreEntry& e, Visit visit) const {
    for (const CentreEntry& f : far_) visit(f);
    const bool far = std::less<const CentreEntry*>()(&e, sorted_.data()) ||
                     !std::less<const CentreEntry*>()(&e, sorted_.data() + sorted_.size());
    int64_t lo[3], hi[3];
    const double p[3] = {e.x, e.y, e.z};
    double cells = 1;
    for (int k = 0; k < 3; ++k) {
      if (!CellOf(p[k] - e.reach, lo[k]) || !CellOf(p[k] + e.reach, hi[k])) return VisitAll(visit);
      cells *= static_cast<double>(hi[k] - lo[k]) + 1;
    }
    if (cells > 64) return VisitAll(visit);
    for (int64_t x = lo[0]; x <= hi[0]; ++x)
      for (int64_t y = lo[1]; y <= hi[1]; ++y)
        for (int64_t z = lo[2]; z <= hi[2]; ++z) {
          const uint64_t key = CellHash(x, y, z);
          if (key == e.cell && !far) {  // its own run, at hand: looks come in this order
            VisitRun(key, static_cast<uint32_t>(&e - sorted_.data()), visit);
            continue;
          }
          const uint64_t bit = key >> bitShift_;
          if ((occupied_[bit >> 6] >> (bit & 63) & 1) == 0) continue;
          const std::size_t slot = key >> shift_;
          for (uint32_t i = firstOf_[slot]; i < firstOf_[slot + 1] && sorted_[i].cell <= key; ++i)
            if (sorted_[i].cell == key) {
              VisitRun(key, i, visit);
              break;
            }
        }
  }

 private:
  bool CellOf(double coordinate, int64_t& cell) const {
    return CellNumber(coordinate, size_, cell);
  }
  bool CellsOf(const CentreEntry& e, int64_t c[3]) const {
    return CellOf(e.x, c[0]) && CellOf(e.y, c[1]) && CellOf(e.z, c[2]);
  }
  template <class Visit>
  void VisitAll(Visit& visit) const {
    for (const CentreEntry& f : sorted_) visit(f);
  }
  // The run of key that holds entry i: back to its start, then on to its end.
  template <class Visit>
  void VisitRun(uint64_t key, uint32_t i, Visit& visit) const {
    while (i > 0 && sorted_[i - 1].cell == key) --i;
    for (; i < sorted_.size() && sorted_[i].cell == key; ++i) visit(sorted_[i]);
  }

  double size_;
  hugeblocks::Vector<CentreEntry> sorted_;
  hugeblocks::Vector<CentreEntry> far_;
  int shift_ = 63, bitShift_ = 60;
  hugeblocks::Vector<uint32_t> firstOf_;  // by a key's top bits: the first entry at or past them
  std::vector<uint64_t> occupied_;        // by more of its top bits: whether an entry has them
};

using FacePairs = hugeblocks::Vector<std::pair<int32_t, int32_t>>;

// Step 1 of FindCoincidences: faces in the cells' order, each naming the later faces its
// centre meets (a look reads the cells' records alone), unsorted, in two lists (one a
// thread). The cells are gone on return, before the lists are joined and the pairs
// tested: at their size, they make the peak of a large assembly. faces: all the mesh's
// faces, each ticked once. False when a tick stopped.
bool CandidatePairs(hugeblocks::Vector<CentreEntry>&& entries, double radius, std::size_t faces,
                    ChunkTicks& ticks, FacePairs& pairs, FacePairs& theirs) {
  // A cell sixteen times the radius: most looks stay in their own cell.
  const double size = 16.0 * radius;
  const CentreCells cells(std::move(entries), size > 0 && std::isfinite(size) ? size : 1.0);

  const std::size_t total = cells.Size();
  // Room for a pair a face, which kits of parts have (more comes as the lists grow):
  // regrowing lists would hold old blocks and new at once, next to the cells.
  if (total >= kParallelFaces) {
    pairs.reserve(total / 2 + 1);
    theirs.reserve(total / 2 + 1);
  }
  auto look = [&](std::size_t begin, std::size_t end, auto keepGoing, FacePairs& out) {
    std::vector<int32_t> near;
    for (std::size_t i = begin; i < end; ++i) {
      if (!keepGoing()) return;
      const CentreEntry& e = cells.At(i);
      near.clear();
      cells.ForNear(e, [&](const CentreEntry& b) {
        const double dx = b.x - e.x, dy = b.y - e.y, dz = b.z - e.z;
        const double reach = e.reach;
        // A centre that is no number decides nothing. Rings of other sizes are turned
        // away when the pairs are tested.
        if (b.face > e.face && !(dx * dx + dy * dy + dz * dz > reach * reach))
          near.push_back(b.face);
      });
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      for (int32_t b : near) out.emplace_back(e.face, b);
    }
  };
  if (!OnTwoThreads(
          total, &ticks,
          [&](std::size_t begin, std::size_t end, auto keepGoing) {
            look(begin, end, keepGoing, begin == 0 ? pairs : theirs);
          },
          total >= kParallelFaces))
    return false;
  // The faces that cannot pair count too.
  for (std::size_t f = total; f < faces; ++f)
    if (!ticks.Step()) return false;
  return true;
}

// Every coincident pair (first < second), in the fixed order: by first, then second.
// Rings that coincide have centres within the look radius of each other (up to the
// rounding of the centres), so the ring centres sorted by cell offer each face the few
// faces it can pair with (in a kit of cubes, its partner alone).
bool FindCoincidences(const WorkingMesh& m, const PointTolerance& tolerance,
                      std::vector<Coincidence>& found, RunContext& ctx) {
  if (!tolerance.Any()) return true;  // nothing coincides
  const double radius = LookRadius(tolerance);
  const int32_t faces = m.FaceCount();

  // A ring with a corner that is no finite point coincides with nothing (the distance
  // test fails), unless the radius itself is not finite.
  const bool finiteRadius = std::isfinite(radius);
  hugeblocks::Vector<CentreEntry> entries;
  entries.reserve(static_cast<std::size_t>(faces));
  for (int32_t f = 0; f < faces; ++f) {
    const uint32_t c0 = m.OuterBegin(f), c1 = m.OuterEnd(f);
    const int32_t n = static_cast<int32_t>(c1 - c0);
    if (n < kMinRingCorners) continue;
    double sum[3] = {0, 0, 0}, largest = 0;
    bool finite = true;
    for (uint32_t c = c0; c < c1; ++c) {
      const Vec3f& p = m.vertices[m.corners[c].vindex];
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
      sum[0] += p.x;
      sum[1] += p.y;
      sum[2] += p.z;
      largest = std::max(
          {largest, double{std::fabs(p.x)}, double{std::fabs(p.y)}, double{std::fabs(p.z)}});
    }
    if (!finite && finiteRadius) continue;
    entries.push_back(EntryOf(f, n, sum, largest, radius));
  }
  FacePairs pairs, theirs;
  ChunkTicks ticks = Chunks(ctx, kCaptionSearch);
  if (!CandidatePairs(std::move(entries), radius, static_cast<std::size_t>(faces), ticks, pairs,
                      theirs))
    return false;
  pairs.insert(pairs.end(), theirs.begin(), theirs.end());
  theirs = {};
  SortOnTwoThreads(pairs, std::less<>());

  // 2. The pairs in the fixed order, each tested as the join tests its faces: the first
  //    faces' rings are read in order.
  // Both lists are made here, on this thread, where the cells' memory was freed: the
  // other thread would take a heap of its own. There are no more found than pairs.
  std::vector<Coincidence> later;
  found.reserve(found.size() + pairs.size());
  if (pairs.size() >= kParallelFaces) later.reserve(pairs.size() / 2 + 1);
  const bool done = OnTwoThreads(
      pairs.size(), nullptr,
      [&](std::size_t begin, std::size_t end, auto keepGoing) {
        std::vector<Coincidence>& out = begin == 0 ? found : later;
        for (std::size_t i = begin; i < end && keepGoing(); ++i) {
          const auto [a, b] = pairs[i];
          const int32_t n = static_cast<int32_t>(m.OuterEnd(a) - m.OuterBegin(a));
          if (m.OuterEnd(b) - m.OuterBegin(b) != static_cast<uint32_t>(n)) continue;
          const MeshCorner* ringA = &m.corners[m.OuterBegin(a)];
          const MeshCorner* ringB = &m.corners[m.OuterBegin(b)];
          const int32_t start = RingStart(
              n, [&](int32_t k) { return m.vertices[ringA[k].vindex]; },
              [&](int32_t k) { return m.vertices[ringB[k].vindex]; },
              [&](const Vec3f& p, const Vec3f& q) { return Within(p, q, radius, tolerance); });
          // Faces without area (a line of corners) join nothing, here or in a contact.
          if (start >= 0 && HasArea(m, a) && HasArea(m, b)) out.push_back({a, b, start});
        }
      },
      pairs.size() >= kParallelFaces);
  found.insert(found.end(), later.begin(), later.end());
  return done;
}

// Keeps the faces whose flag is clear, in order.
void DropFaces(WorkingMesh& m, const std::vector<uint8_t>& drop) {
  const int32_t faces = m.FaceCount();
  uint32_t ringOut = 0, cornerOut = 0;
  int32_t faceOut = 0;
  for (int32_t f = 0; f < faces; ++f) {
    const uint32_t r0 = m.faceRingStart[f], r1 = m.faceRingStart[f + 1];
    if (drop[f]) continue;
    m.faceRingStart[faceOut] = ringOut;
    m.facePart[faceOut] = m.facePart[f];
    m.faceMaterial[faceOut] = m.faceMaterial[f];
    for (uint32_t r = r0; r < r1; ++r) {
      const uint32_t c0 = m.ringCornerStart[r], c1 = m.ringCornerStart[r + 1];
      m.ringCornerStart[ringOut++] = cornerOut;
      std::memmove(&m.corners[cornerOut], &m.corners[c0], (c1 - c0) * sizeof(MeshCorner));
      if (!m.cornerData.empty())
        std::memmove(&m.cornerData[cornerOut], &m.cornerData[c0], (c1 - c0) * sizeof(CornerData));
      cornerOut += c1 - c0;
    }
    ++faceOut;
  }
  m.faceRingStart.resize(faceOut + 1);
  m.faceRingStart[faceOut] = ringOut;
  m.ringCornerStart.resize(ringOut + 1);
  m.ringCornerStart[ringOut] = cornerOut;
  m.corners.resize(cornerOut);
  if (!m.cornerData.empty()) m.cornerData.resize(cornerOut);
  // A kit of parts keeps a face in a hundred or so: the rest of the corners' memory goes
  // back before the objects are written.
  if (cornerOut < m.corners.capacity() / 2) {
    m.corners.shrink_to_fit();
    m.cornerData.shrink_to_fit();
  }
  m.facePart.resize(faceOut);
  m.faceMaterial.resize(faceOut);
}

}  // namespace

bool JoinJunctions(WorkingMesh& m, const PointTolerance& tolerance, AssemblyReport& report,
                   RunContext& ctx) {
  std::vector<Coincidence> found;
  if (!FindCoincidences(m, tolerance, found, ctx)) return false;
  if (!Stage(ctx, kCaptionWeld)) return false;

  const int32_t faces = m.FaceCount();
  std::vector<uint8_t> paired(static_cast<std::size_t>(faces), 0);
  std::vector<int32_t> degree(static_cast<std::size_t>(faces), 0);
  std::vector<Coincidence> junctions;
  for (const Coincidence& c : found) {
    ++degree[c.first];
    ++degree[c.second];
    if (paired[c.first] || paired[c.second]) continue;
    paired[c.first] = paired[c.second] = 1;
    junctions.push_back(c);
  }
  // Ambiguous: a face with more than one coincident face, and each of those faces.
  std::vector<uint8_t> ambiguous(static_cast<std::size_t>(faces), 0);
  for (const Coincidence& c : found)
    if (degree[c.first] > 1 || degree[c.second] > 1) ambiguous[c.first] = ambiguous[c.second] = 1;
  report.ambiguousFaces = static_cast<int32_t>(std::count(ambiguous.begin(), ambiguous.end(), 1));

  PartWelds weld(m);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const Coincidence& j : junctions) {
    const MeshCorner* a = &m.corners[m.OuterBegin(j.first)];
    const MeshCorner* b = &m.corners[m.OuterBegin(j.second)];
    const int32_t n = static_cast<int32_t>(m.OuterEnd(j.first) - m.OuterBegin(j.first));
    pairs.clear();
    for (int32_t k = 0, t = j.start; k < n; ++k, t = t == 0 ? n - 1 : t - 1)
      pairs.emplace_back(a[k].vindex, b[t].vindex);
    int32_t welded = 0;
    if (!weld.Take(pairs, welded)) {
      paired[j.first] = paired[j.second] = 0;  // both faces stay
      continue;
    }
    report.weldedVertices += welded;
    ++report.junctions;
    m.links.emplace_back(m.facePart[j.first], m.facePart[j.second]);
  }
  DropFaces(m, paired);
  ChunkTicks ticks = Chunks(ctx, kCaptionWeld);
  for (int32_t f = 0; f < m.FaceCount(); ++f) {
    for (uint32_t c = m.ringCornerStart[m.faceRingStart[f]];
         c < m.ringCornerStart[m.faceRingStart[f + 1]]; ++c)
      m.corners[c].vindex = weld.Find(m.corners[c].vindex);
    if (!ticks.Step()) return false;
  }
  return true;
}

}  // namespace meldra
