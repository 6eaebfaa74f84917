// The junction stage: finding coincident face pairs, leaving them out, welding, linking.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <numeric>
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
// lying apart into one union: each union's members form a ring (next_), so a junction's
// welds are checked against every member before they are made.
class PartWelds {
 public:
  explicit PartWelds(const WorkingMesh& m)
      : m_(m), union_(m.vertices.size()), next_(m.vertices.size()), partOf_(m.vertices.size()) {
    std::iota(next_.begin(), next_.end(), 0);
    // Vertices of a part are one range; those a stage added belong to none (one number
    // past the parts).
    const auto& s = m.partVertexStart;
    const int32_t parts = static_cast<int32_t>(s.size()) - 1;
    for (int32_t p = 0; p < parts; ++p)
      std::fill(partOf_.begin() + s[p], partOf_.begin() + s[p + 1], p);
    std::fill(partOf_.begin() + (parts >= 0 ? s[parts] : 0), partOf_.end(), std::max(parts, 0));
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
        members_.push_back({group, PartOf(v), v});
        v = next_[v];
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
      std::swap(next_[ra], next_[rb]);  // the two member rings become one
      ++welded;
    }
    return true;
  }

 private:
  struct Member {
    int32_t group, part, vertex;
  };
  int32_t PartOf(int32_t v) const { return partOf_[v]; }

  const WorkingMesh& m_;
  UnionFind union_;
  hugeblocks::Vector<int32_t> next_;
  hugeblocks::Vector<int32_t> partOf_;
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
  const tsxCORNER* ring = &m.corners[m.OuterBegin(f)];
  return meldra_ring::EnclosesArea(m.OuterEnd(f) - m.OuterBegin(f),
                                   [&](int64_t k) { return m.vertices[ring[k].vindex]; });
}

// Meshes from this many faces that can pair search on two threads.
constexpr std::size_t kParallelFaces = 1 << 15;

// A coincident face pair, tested as the join tests its first face against its second.
struct Coincidence {
  int32_t first, second, start;
};

// Every coincident pair (first < second), in the fixed order: by first, then second.
// Rings that coincide have centres within the look radius of each other, so a grid of
// ring centres offers each face the few faces it can pair with (in a kit of cubes, its
// partner alone), not every face around each of its corners.
bool FindCoincidences(const WorkingMesh& m, const PointTolerance& tolerance,
                      std::vector<Coincidence>& found, RunContext& ctx) {
  if (!tolerance.Any()) return true;  // nothing coincides
  const double radius = LookRadius(tolerance);
  const int32_t faces = m.FaceCount();
  auto ringSize = [&](int32_t f) { return static_cast<int32_t>(m.OuterEnd(f) - m.OuterBegin(f)); };

  // A ring with a corner that is no finite point coincides with nothing (the distance
  // test fails), unless the radius itself is not finite.
  const bool finiteRadius = std::isfinite(radius);
  hugeblocks::Vector<Vec3f> centre(static_cast<std::size_t>(faces));
  std::vector<int32_t> members;
  for (int32_t f = 0; f < faces; ++f) {
    double sum[3] = {0, 0, 0};
    bool finite = true;
    for (uint32_t c = m.OuterBegin(f); c < m.OuterEnd(f); ++c) {
      const Vec3f& p = m.vertices[m.corners[c].vindex];
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
      sum[0] += p.x;
      sum[1] += p.y;
      sum[2] += p.z;
    }
    const double n = std::max(1, ringSize(f));
    centre[f] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                 static_cast<float>(sum[2] / n)};
    if (ringSize(f) >= kMinRingCorners && (finite || !finiteRadius)) members.push_back(f);
  }
  // The reach within which two centres may belong to coinciding rings (float rounding of
  // the centres included).
  auto reachOf = [&](const Vec3f& p) {
    return radius * (1.0 + 1e-5) + 1e-6 * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
  };
  auto centresMeet = [&](int32_t a, int32_t b) {
    const Vec3f &p = centre[a], &q = centre[b];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    const double reach = reachOf(p);
    // A centre that is no number decides nothing.
    return !(dx * dx + dy * dy + dz * dz > reach * reach);
  };
  // A cell eight times the radius: a look touches one or two cells an axis.
  PointGrid grid(8.0 * radius);
  grid.Build(members.data(), members.size(), [&](int32_t f) { return centre[f]; });

  // Faces in the grid's order (a look then finds its cells in cache), each looking for
  // its later partners; the pairs are put in the fixed order afterwards.
  std::vector<int32_t> order;
  order.reserve(members.size());
  grid.ForEachBuilt([&](int32_t f) { order.push_back(f); });
  members = std::vector<int32_t>();
  auto search = [&](std::size_t begin, std::size_t end, std::vector<Coincidence>& out,
                    auto keepGoing) {
    std::vector<int32_t> candidates;
    for (std::size_t i = begin; i < end; ++i) {
      if (!keepGoing()) return;
      const int32_t a = order[i];
      const int32_t n = ringSize(a);
      const tsxCORNER* ringA = &m.corners[m.OuterBegin(a)];
      candidates.clear();
      grid.ForNear(centre[a], reachOf(centre[a]), [&](int32_t b) {
        if (b > a && ringSize(b) == n && centresMeet(a, b)) candidates.push_back(b);
      });
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (int32_t b : candidates) {
        const tsxCORNER* ringB = &m.corners[m.OuterBegin(b)];
        const int32_t start = RingStart(
            n, [&](int32_t k) { return m.vertices[ringA[k].vindex]; },
            [&](int32_t k) { return m.vertices[ringB[k].vindex]; },
            [&](const Vec3f& p, const Vec3f& q) { return Within(p, q, radius, tolerance); });
        // Faces without area (a line of corners) join nothing, here or in a contact.
        if (start >= 0 && HasArea(m, a) && HasArea(m, b)) out.push_back({a, b, start});
      }
    }
  };

  // The looks only read, so a second thread takes the later half of a large mesh while
  // this one takes the first and ticks; a stop or a failure here stops it too.
  const std::size_t split =
      order.size() >= kParallelFaces && std::thread::hardware_concurrency() > 1 ? order.size() / 2
                                                                                : order.size();
  std::vector<Coincidence> theirs;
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
  if (split < order.size())
    second = std::thread([&] {
      try {
        search(split, order.size(), theirs, [&] { return !stop.load(std::memory_order_relaxed); });
      } catch (...) {
        theirFailure = std::current_exception();
      }
    });
  ChunkTicks ticks = Chunks(ctx, kCaptionSearch);
  bool going = true;
  search(0, split, found, [&] { return going = going && ticks.Step(); });
  finish(!going);
  if (theirFailure) std::rethrow_exception(theirFailure);
  if (!going) return false;
  // The other thread's faces, and the faces that cannot pair, count too.
  for (std::size_t f = split; f < static_cast<std::size_t>(faces); ++f)
    if (!ticks.Step()) return false;
  found.insert(found.end(), theirs.begin(), theirs.end());
  std::sort(found.begin(), found.end(), [](const Coincidence& x, const Coincidence& y) {
    return x.first != y.first ? x.first < y.first : x.second < y.second;
  });
  return true;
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
    m.faceSource[faceOut] = m.faceSource[f];
    m.faceMaterial[faceOut] = m.faceMaterial[f];
    for (uint32_t r = r0; r < r1; ++r) {
      const uint32_t c0 = m.ringCornerStart[r], c1 = m.ringCornerStart[r + 1];
      m.ringCornerStart[ringOut++] = cornerOut;
      std::memmove(&m.corners[cornerOut], &m.corners[c0], (c1 - c0) * sizeof(tsxCORNER));
      cornerOut += c1 - c0;
    }
    ++faceOut;
  }
  m.faceRingStart.resize(faceOut + 1);
  m.faceRingStart[faceOut] = ringOut;
  m.ringCornerStart.resize(ringOut + 1);
  m.ringCornerStart[ringOut] = cornerOut;
  m.corners.resize(cornerOut);
  m.facePart.resize(faceOut);
  m.faceSource.resize(faceOut);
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
    const tsxCORNER* a = &m.corners[m.OuterBegin(j.first)];
    const tsxCORNER* b = &m.corners[m.OuterBegin(j.second)];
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
