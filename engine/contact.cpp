#include "contact.hpp"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "convert.hpp"
#include "errors.hpp"
#include "pointgrid.hpp"
#include "progress.hpp"
#include "ring_area.hpp"
#include "tolerance.hpp"
#include "unionfind.hpp"

namespace meldra {
namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

struct D3 {
  double x = 0, y = 0, z = 0;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Len(D3 a) { return std::sqrt(Dot(a, a)); }
D3 ToD(const Vec3f& p) { return {p.x, p.y, p.z}; }
double Axis(D3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

// The plane's integer grid: 100 steps per thousandth, so every Boolean of the polygon
// library is exact on a grid far finer than any tolerance the thousandths rule can
// express; a finer distance tolerance gets a grid of a hundredth of it.
constexpr double kGrid = 1e-5;
double GridFor(const PointTolerance& tol) {
  if (tol.InThousandths() || !(tol.Reach() > 0)) return kGrid;
  return std::min(kGrid, tol.Reach() / 100);
}
// Plane coordinates beyond this many grid steps (1e10 units) are refused: the signed
// areas below are exact in 128 bits only up to there.
constexpr double kMaxSteps = 1e15;

template <typename Fn>
void ForEachRing(const ContactFace& f, Fn&& fn) {
  fn(f.corners);
  for (const auto& h : f.holes) fn(h);
}

// The plane of a face (Newell's normal of its outer ring) and its bounds.
struct FaceGeom {
  D3 n, c, lo, hi;
  bool ok = false;
};

FaceGeom GeomOfRing(const hugeblocks::Vector<Vec3f>& vertices, const tsxCORNER* ring, size_t k) {
  FaceGeom g;
  if (k < 3) return g;
  for (size_t i = 0; i < k; ++i)
    if (ring[i].vindex < 0 || static_cast<size_t>(ring[i].vindex) >= vertices.size()) return g;
  // A face without area (its corners on a line) touches nothing.
  if (!meldra_ring::EnclosesArea(static_cast<int64_t>(k),
                                 [&](int64_t i) { return vertices[ring[i].vindex]; }))
    return g;
  const D3 first = ToD(vertices[ring[0].vindex]);
  g.lo = g.hi = first;
  for (size_t i = 0; i < k; ++i) {
    const D3 a = ToD(vertices[ring[i].vindex]) - first;
    const D3 b = ToD(vertices[ring[(i + 1) % k].vindex]) - first;
    g.n = g.n + Cross(a, b);
    const D3 p = a + first;
    g.c = g.c + p;
    g.lo = {std::min(g.lo.x, p.x), std::min(g.lo.y, p.y), std::min(g.lo.z, p.z)};
    g.hi = {std::max(g.hi.x, p.x), std::max(g.hi.y, p.y), std::max(g.hi.z, p.z)};
  }
  g.c = g.c * (1.0 / static_cast<double>(k));
  const double len = Len(g.n);
  if (!(len > 0) || !std::isfinite(len)) return g;
  g.n = g.n * (1.0 / len);
  g.ok = true;
  return g;
}

FaceGeom GeomOf(const ContactMesh& m, const ContactFace& f) {
  for (const auto& h : f.holes)
    for (const auto& c : h)
      if (c.vindex < 0 || static_cast<size_t>(c.vindex) >= m.vertices.size()) return {};
  return GeomOfRing(m.vertices, f.corners.data(), f.corners.size());
}

// Faces whose plane matches an opposite-facing face's plane: a sort by plane offset per
// main axis of the normal, and a binary search among the faces facing the other way.
// planeOf(f) gives face f's plane (a FaceGeom, only n, c and ok read); called once a face.
template <typename PlaneOf>
std::vector<uint8_t> MayTouch(size_t nf, PlaneOf&& planeOf, const PointTolerance& tol) {
  std::vector<uint8_t> possible(nf, 0);
  if (!tol.Any()) return possible;  // nothing coincides
  struct Entry {
    double d;
    int32_t face;
  };
  // [axis][side]: faces whose normal has at least half its length on the axis.
  std::vector<Entry> planes[3][2];
  double far = 1;
  for (size_t f = 0; f < nf; ++f) {
    const FaceGeom& g = planeOf(f);
    if (!g.ok) continue;
    far = std::max({far, std::fabs(g.c.x), std::fabs(g.c.y), std::fabs(g.c.z)});
    int big = 0;
    for (int a = 1; a < 3; ++a)
      if (std::fabs(Axis(g.n, a)) > std::fabs(Axis(g.n, big))) big = a;
    const double s = Axis(g.n, big) > 0 ? 1 : -1;
    const double d = s * Dot(g.n, g.c);
    for (int a = 0; a < 3; ++a)
      if (std::fabs(Axis(g.n, a)) >= 0.5) planes[a][s > 0].push_back({d, static_cast<int32_t>(f)});
  }
  const double slack = 2 * tol.Reach() + 1e-6 * far;
  for (auto& axis : planes) {
    for (auto& list : axis)
      std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.d < b.d; });
    for (int s = 0; s < 2; ++s) {
      const auto& other = axis[1 - s];
      for (const Entry& e : axis[s]) {
        auto it = std::lower_bound(other.begin(), other.end(), e.d - slack,
                                   [](const Entry& a, double d) { return a.d < d; });
        if (it != other.end() && it->d <= e.d + slack) possible[e.face] = 1;
      }
    }
  }
  return possible;
}

constexpr int32_t kTickChunk = 4096;
constexpr const char* kCaption = "Joining contacts...";

// A progress tick every kTickChunk units of work; false when an abort stopped the stage.
bool TickEvery(size_t done) {
  if (done % kTickChunk != 0) return true;
  Tick(0, kCaption, 1);
  return LastError == 0;
}

// An orthonormal frame of a plane, u x v = n.
struct Frame {
  D3 o, u, v, n;
};

Frame FrameOf(const FaceGeom& g) {
  Frame f;
  f.o = g.c;
  f.n = g.n;
  const D3 ref = std::fabs(g.n.x) < 0.6 ? D3{1, 0, 0} : D3{0, 1, 0};
  f.u = Cross(ref, g.n);
  f.u = f.u * (1.0 / Len(f.u));
  f.v = Cross(f.n, f.u);
  return f;
}

struct P2 {
  double x, y;
};
P2 Project(const Frame& fr, D3 p) { return {Dot(p - fr.o, fr.u), Dot(p - fr.o, fr.v)}; }

void RingIn(const ContactMesh& m, const Frame& fr, const std::vector<tsxCORNER>& r,
            std::vector<P2>& out) {
  out.clear();
  for (const auto& c : r) out.push_back(Project(fr, ToD(m.vertices[c.vindex])));
}

bool ConvexRing(const std::vector<P2>& r) {
  const size_t k = r.size();
  double area = 0;
  for (size_t i = 0; i < k; ++i) area += r[i].x * r[(i + 1) % k].y - r[(i + 1) % k].x * r[i].y;
  const double s = area >= 0 ? 1 : -1;
  for (size_t i = 0; i < k; ++i) {
    const P2 a = r[i], b = r[(i + 1) % k], c = r[(i + 2) % k];
    const double ex = b.x - a.x, ey = b.y - a.y, fx = c.x - b.x, fy = c.y - b.y;
    const double cr = ex * fy - ey * fx;
    if (s * cr < -1e-12 * std::sqrt((ex * ex + ey * ey) * (fx * fx + fy * fy))) return false;
  }
  return true;
}

// How deep two convex rings overlap: the least overlap of their projections on the
// normals of their edges (0 or less when an axis separates them).
double OverlapDepth(const std::vector<P2>& a, const std::vector<P2>& b) {
  double depth = INFINITY;
  for (const auto* r : {&a, &b}) {
    const size_t k = r->size();
    for (size_t i = 0; i < k; ++i) {
      const P2 p = (*r)[i], q = (*r)[(i + 1) % k];
      double nx = q.y - p.y, ny = p.x - q.x;
      const double len = std::hypot(nx, ny);
      if (!(len > 0)) continue;
      nx /= len;
      ny /= len;
      double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
      for (P2 s : a)
        amin = std::min(amin, s.x * nx + s.y * ny), amax = std::max(amax, s.x * nx + s.y * ny);
      for (P2 s : b)
        bmin = std::min(bmin, s.x * nx + s.y * ny), bmax = std::max(bmax, s.x * nx + s.y * ny);
      depth = std::min(depth, std::min(amax, bmax) - std::max(amin, bmin));
    }
  }
  return depth;
}

IntPoint Snap(P2 p, double grid) {
  return IntPoint(std::llround(p.x / grid), std::llround(p.y / grid));
}

// Twice the signed area, exact.
__int128 Area2(const Path& p) {
  __int128 a = 0;
  const size_t k = p.size();
  for (size_t i = 0; i < k; ++i) {
    const IntPoint& s = p[i];
    const IntPoint& t = p[(i + 1) % k];
    a += static_cast<__int128>(s.X) * t.Y - static_cast<__int128>(t.X) * s.Y;
  }
  return a;
}

__int128 Cross2(const IntPoint& o, const IntPoint& a, const IntPoint& b) {
  return static_cast<__int128>(a.X - o.X) * (b.Y - o.Y) -
         static_cast<__int128>(a.Y - o.Y) * (b.X - o.X);
}

// p inside or on a convex counter-clockwise ring.
bool InClosedConvex(const IntPoint& p, const Path& r) {
  const size_t k = r.size();
  for (size_t i = 0; i < k; ++i)
    if (Cross2(r[i], r[(i + 1) % k], p) < 0) return false;
  return true;
}

bool ConvexCcw(const Path& r) {
  const size_t k = r.size();
  for (size_t i = 0; i < k; ++i)
    if (Cross2(r[i], r[(i + 1) % k], r[(i + 2) % k]) < 0) return false;
  return Area2(r) > 0;
}

// Overlap of faces in a convex-free case: the polygon library's intersection, counted as
// an area when one of its pieces is wider than the tolerance (2 A / perimeter).
bool ClippedOverlap(const std::vector<std::vector<P2>>& a, const std::vector<std::vector<P2>>& b,
                    double reach, double grid) {
  auto paths = [grid](const std::vector<std::vector<P2>>& rings) {
    Paths out;
    for (const auto& r : rings) {
      Path p;
      for (P2 q : r) p.push_back(Snap(q, grid));
      out.push_back(std::move(p));
    }
    // Outer ring counter-clockwise, holes against it: non-zero filling keeps the face.
    if (!out.empty() && Area2(out[0]) < 0)
      for (auto& p : out) std::reverse(p.begin(), p.end());
    return out;
  };
  ClipperLib::Clipper c;
  c.AddPaths(paths(a), ClipperLib::ptSubject, true);
  c.AddPaths(paths(b), ClipperLib::ptClip, true);
  Paths result;
  c.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  for (const auto& p : result) {
    double per = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const IntPoint& s = p[i];
      const IntPoint& t = p[(i + 1) % p.size()];
      per += std::hypot(static_cast<double>(t.X - s.X), static_cast<double>(t.Y - s.Y));
    }
    const double area = std::fabs(static_cast<double>(Area2(p))) / 2;
    if (per > 0 && 2 * area / per * grid > reach) return true;
  }
  return false;
}

struct PointHash {
  size_t operator()(const IntPoint& p) const {
    const uint64_t h =
        static_cast<uint64_t>(p.X) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(p.Y);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct PointEq {
  bool operator()(const IntPoint& a, const IntPoint& b) const { return a.X == b.X && a.Y == b.Y; }
};

class Stage {
 public:
  Stage(ContactMesh& mesh, const PointTolerance& tolerance, ContactReport& report)
      : m_(mesh),
        r_(report),
        tol_(tolerance),
        grid_(GridFor(tolerance)),
        radius_(LookRadius(tolerance)),
        near_(8.0 * radius_) {}
  bool Run();

 private:
  bool FindPairs();
  bool PairOverlaps(int32_t f, int32_t g) const;
  void PrepareClusters();
  bool Cut(size_t cluster);
  int32_t VertexAt(const IntPoint& p);
  int32_t NewUv(tsxUV uv);
  void MappedWeights(const ContactFace& f, P2 p, std::vector<tsxCORNER>& from,
                     std::vector<double>& weights) const;
  void MapCorner(const ContactFace& f, P2 p, bool hasUv, tsxCORNER& corner);
  bool CloseSeams();
  void Finish();

  ContactMesh& m_;
  ContactReport& r_;
  const PointTolerance tol_;
  const double grid_;    // the planes' integer grid
  const double radius_;  // of a look for vertices that may coincide (LookRadius)
  std::vector<FaceGeom> geom_;
  std::vector<std::pair<int32_t, int32_t>> pairs_;  // overlapping opposite faces, f < g
  std::vector<std::vector<int32_t>> clusters_;      // faces of each contact, ascending
  std::vector<Frame> frames_;
  std::vector<uint32_t> pairStart_;  // overlapping faces of each face (CSR)
  std::vector<int32_t> pairList_;
  // Vertices: the weld, the faces using each vertex at the start, and who was welded in.
  UnionFind weld_;  // a welded vertex under the vertex it was welded onto
  std::vector<std::vector<int32_t>> members_;
  std::vector<uint32_t> incStart_;
  std::vector<int32_t> incList_;
  std::vector<int32_t> origin_;  // for each face past the original ones: the face it was cut from
  std::vector<char> dead_;
  std::vector<int32_t> slot_;              // each face's place in its contact's list
  mutable std::vector<P2> ringA_, ringB_;  // scratch of PairOverlaps
  size_t originalFaces_ = 0;
  // The cluster being worked on.
  const Frame* frame_ = nullptr;
  std::unordered_map<IntPoint, int32_t, PointHash, PointEq> at_;
  PointGrid near_;               // the cluster's vertices so far (world space)
  std::vector<char> inCluster_;  // by vertex: in the cluster being worked on (cleared after it)
  std::vector<char> used_;       // by vertex: used by a face after the cut (cleared after it)
  // Faces that came to use a vertex after the start (pieces, inserted corners).
  std::unordered_map<int32_t, std::vector<int32_t>> laterUses_;
  std::vector<uint32_t> faceStamp_;  // FacesAtCluster's marks
  uint32_t stamp_ = 0;
  std::vector<int32_t> clusterVerts_;

  int32_t Find(int32_t v) { return weld_.Find(v); }
  P2 Plane2(int32_t v) const { return Project(*frame_, ToD(m_.vertices[v])); }
  // The lowest vertex of the cluster so far that coincides with `at` and that
  // may(vertex) accepts, or -1.
  template <class May>
  int32_t FindNear(const Vec3f& at, May may) const;
  // Whether rep's weld group may join v's: no part uses both, unless they are one point.
  bool MayWeld(int32_t rep, int32_t v);
  void PartsOf(int32_t rep, std::vector<int32_t>& out);
  std::vector<int32_t> partsA_, partsB_;  // scratch of MayWeld
  // Every face using a vertex of the cluster (or one welded into it), each once.
  std::vector<int32_t> FacesAtCluster();
};

std::vector<int32_t> Stage::FacesAtCluster() {
  faceStamp_.resize(m_.faces.size(), 0);
  if (++stamp_ == 0) std::fill(faceStamp_.begin(), faceStamp_.end(), 0), stamp_ = 1;
  std::vector<int32_t> out;
  auto take = [&](int32_t f) {
    if (f >= 0 && faceStamp_[f] != stamp_) faceStamp_[f] = stamp_, out.push_back(f);
  };
  auto visit = [&](int32_t id) {
    if (static_cast<size_t>(id) + 1 < incStart_.size())
      for (uint32_t i = incStart_[id]; i < incStart_[id + 1]; ++i) take(incList_[i]);
    auto it = laterUses_.find(id);
    if (it != laterUses_.end())
      for (int32_t f : it->second) take(f);
  };
  for (int32_t v : clusterVerts_) {
    if (members_[v].empty()) visit(v);
    for (int32_t id : members_[v]) visit(id);
  }
  return out;
}

bool Stage::Run() {
  r_ = ContactReport{};
  Tick(0, kCaption, 1);
  if (LastError != 0) return false;
  if (!tol_.Any()) return true;  // nothing coincides
  originalFaces_ = m_.faces.size();
  geom_.resize(originalFaces_);
  for (size_t f = 0; f < originalFaces_; ++f) geom_[f] = GeomOf(m_, m_.faces[f]);
  if (!FindPairs()) return false;
  PrepareClusters();
  if (clusters_.empty()) return true;
  // From here on the mesh changes.
  const size_t nv = m_.vertices.size();
  weld_.Reset(nv);
  members_.resize(nv);
  incStart_.assign(nv + 1, 0);
  for (size_t f = 0; f < originalFaces_; ++f)
    ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
      for (const auto& c : r)
        if (c.vindex >= 0 && static_cast<size_t>(c.vindex) < nv) ++incStart_[c.vindex + 1];
    });
  for (size_t v = 0; v < nv; ++v) incStart_[v + 1] += incStart_[v];
  incList_.resize(incStart_.back());
  {
    std::vector<uint32_t> fill(incStart_.begin(), incStart_.end() - 1);
    for (size_t f = 0; f < originalFaces_; ++f)
      ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
        for (const auto& c : r)
          if (c.vindex >= 0 && static_cast<size_t>(c.vindex) < nv) {
            const uint32_t at = fill[c.vindex];
            // A face listing a vertex twice is listed once.
            if (at == incStart_[c.vindex] || incList_[at - 1] != static_cast<int32_t>(f))
              incList_[fill[c.vindex]++] = static_cast<int32_t>(f);
          }
      });
    for (size_t v = 0; v < nv; ++v)
      for (uint32_t i = fill[v]; i < incStart_[v + 1]; ++i) incList_[i] = -1;
  }
  dead_.assign(originalFaces_, 0);
  slot_.assign(originalFaces_, -1);
  for (size_t c = 0; c < clusters_.size(); ++c)
    if (!Cut(c) || !CloseSeams()) return false;
  Finish();
  return true;
}

// Candidate pairs: faces whose planes match an opposite-facing plane (a sort by plane
// offset), then faces sharing a cell of a grid over their bounds.
bool Stage::FindPairs() {
  const size_t nf = originalFaces_;
  double far = 1;
  for (const auto& g : geom_)
    if (g.ok) far = std::max({far, std::fabs(g.c.x), std::fabs(g.c.y), std::fabs(g.c.z)});
  const std::vector<uint8_t> possible = MayTouch(
      nf, [&](size_t f) -> const FaceGeom& { return geom_[f]; }, tol_);
  std::vector<int32_t> cand;
  std::vector<double> extent;
  for (size_t f = 0; f < nf; ++f)
    if (possible[f]) {
      cand.push_back(static_cast<int32_t>(f));
      const D3 e = geom_[f].hi - geom_[f].lo;
      extent.push_back(std::max({e.x, e.y, e.z}));
    }
  if (cand.size() < 2) return true;
  std::nth_element(extent.begin(), extent.begin() + extent.size() / 2, extent.end());
  // Cells twice a typical face: most faces cover two cells per axis.
  const double h = std::max({2 * extent[extent.size() / 2], 4 * tol_.Reach(), 1e-6 * far});
  auto cellOf = [&](double x) {
    return static_cast<int64_t>(std::clamp(std::floor(x / h), -1.0e6, 1.0e6));
  };
  // Bounds grown by the tolerance only across a face's thin axes: faces that overlap in
  // an area overlap along their plane anyway, and may stand off by the tolerance across it.
  auto grown = [&](int32_t f, D3& lo, D3& hi) {
    const FaceGeom& g = geom_[f];
    lo = g.lo, hi = g.hi;
    for (double* l : {&lo.x, &lo.y, &lo.z}) {
      double* u = &hi.x + (l - &lo.x);
      if (*u - *l < 4 * tol_.Reach()) *l -= tol_.Reach(), *u += tol_.Reach();
    }
  };
  // Cells packed 21 bits an axis; cells far out may share a key, which only costs tests.
  auto key = [](int64_t x, int64_t y, int64_t z) {
    constexpr int64_t kOff = 1 << 20, kMask = (1 << 21) - 1;
    return (static_cast<uint64_t>((x + kOff) & kMask) << 42) |
           (static_cast<uint64_t>((y + kOff) & kMask) << 21) |
           static_cast<uint64_t>((z + kOff) & kMask);
  };
  struct Cell {
    uint64_t key;
    int32_t face;
  };
  std::vector<Cell> cells;
  cells.reserve(cand.size() * 8);
  for (int32_t f : cand) {
    D3 lo, hi;
    grown(f, lo, hi);
    for (int64_t x = cellOf(lo.x); x <= cellOf(hi.x); ++x)
      for (int64_t y = cellOf(lo.y); y <= cellOf(hi.y); ++y)
        for (int64_t z = cellOf(lo.z); z <= cellOf(hi.z); ++z) cells.push_back({key(x, y, z), f});
  }
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.key != b.key ? a.key < b.key : a.face < b.face;
  });
  for (size_t i = 0; i < cells.size();) {
    size_t j = i;
    while (j < cells.size() && cells[j].key == cells[i].key) ++j;
    for (size_t a = i; a < j; ++a)
      for (size_t b = a + 1; b < j; ++b) {
        const int32_t f = cells[a].face, g = cells[b].face;
        if (f == g || Dot(geom_[f].n, geom_[g].n) >= -0.5) continue;
        // Grown bounds apart, or the pair belongs to another shared cell (the one
        // holding the low corner of their common box): skip.
        D3 flo, fhi, glo, ghi;
        grown(f, flo, fhi);
        grown(g, glo, ghi);
        const D3 lo{std::max(flo.x, glo.x), std::max(flo.y, glo.y), std::max(flo.z, glo.z)};
        if (lo.x > std::min(fhi.x, ghi.x) || lo.y > std::min(fhi.y, ghi.y) ||
            lo.z > std::min(fhi.z, ghi.z))
          continue;
        if (key(cellOf(lo.x), cellOf(lo.y), cellOf(lo.z)) != cells[i].key) continue;
        // An overlap in an area is wider than the tolerance along at least two axes
        // (a plane leans away from at most one of them by more than 45 degrees).
        int wide = 0;
        for (int a = 0; a < 3; ++a)
          wide += std::min(Axis(geom_[f].hi, a), Axis(geom_[g].hi, a)) -
                      std::max(Axis(geom_[f].lo, a), Axis(geom_[g].lo, a)) >
                  tol_.Reach() / 2;
        if (wide < 2) continue;
        if (PairOverlaps(f, g)) pairs_.push_back({std::min(f, g), std::max(f, g)});
      }
    for (size_t k = i; k < j; ++k)
      if (!TickEvery(k + 1)) return false;
    i = j;
  }
  std::sort(pairs_.begin(), pairs_.end());
  // Keys shared by far cells can find a pair twice.
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  return true;
}

bool Stage::PairOverlaps(int32_t f, int32_t g) const {
  const ContactFace &a = m_.faces[f], &b = m_.faces[g];
  const FaceGeom &ga = geom_[f], &gb = geom_[g];
  // Coplanar: every corner of each within the tolerance of the other's plane.
  auto onPlane = [&](const ContactFace& face, const FaceGeom& plane) {
    bool on = true;
    ForEachRing(face, [&](const std::vector<tsxCORNER>& r) {
      for (const auto& c : r)
        if (on && !tol_.Within(std::fabs(Dot(ToD(m_.vertices[c.vindex]) - plane.c, plane.n))))
          on = false;
    });
    return on;
  };
  if (!onPlane(b, ga) || !onPlane(a, gb)) return false;
  const Frame fr = FrameOf(ga);
  if (a.holes.empty() && b.holes.empty()) {
    RingIn(m_, fr, a.corners, ringA_);
    RingIn(m_, fr, b.corners, ringB_);
    if (ConvexRing(ringA_) && ConvexRing(ringB_))
      return OverlapDepth(ringA_, ringB_) > tol_.Reach();
  }
  std::vector<std::vector<P2>> ra, rb;
  ForEachRing(a, [&](const std::vector<tsxCORNER>& r) { RingIn(m_, fr, r, ra.emplace_back()); });
  ForEachRing(b, [&](const std::vector<tsxCORNER>& r) { RingIn(m_, fr, r, rb.emplace_back()); });
  return ClippedOverlap(ra, rb, tol_.Reach(), grid_);
}

// Contacts are the connected sets of overlapping pairs; each gets the frame of its first
// face. A contact whose corners do not fit the integer grid is left alone.
void Stage::PrepareClusters() {
  UnionFind uf(originalFaces_);
  for (auto [f, g] : pairs_) uf.Unite(f, g);
  // One region, not two, where two triangulations share a diagonal: faces of a contact
  // that share an edge and lie the same way in one plane belong together.
  {
    struct Edge {
      int32_t a, b, face;
    };
    std::vector<Edge> edges;
    std::vector<char> inContact(originalFaces_, 0);
    for (auto [f, g] : pairs_) inContact[f] = inContact[g] = 1;
    for (size_t f = 0; f < originalFaces_; ++f)
      if (inContact[f])
        ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
          for (size_t i = 0; i < r.size(); ++i) {
            const int32_t a = r[i].vindex, b = r[(i + 1) % r.size()].vindex;
            edges.push_back({std::min(a, b), std::max(a, b), static_cast<int32_t>(f)});
          }
        });
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
      return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.face < y.face;
    });
    for (size_t i = 1; i < edges.size(); ++i)
      if (edges[i].a == edges[i - 1].a && edges[i].b == edges[i - 1].b &&
          Dot(geom_[edges[i].face].n, geom_[edges[i - 1].face].n) > 1 - 1e-9)
        uf.Unite(edges[i].face, edges[i - 1].face);
  }
  std::vector<int32_t> index(originalFaces_, -1);
  pairStart_.assign(originalFaces_ + 1, 0);
  for (auto [f, g] : pairs_) ++pairStart_[f + 1], ++pairStart_[g + 1];
  for (size_t f = 0; f < originalFaces_; ++f) pairStart_[f + 1] += pairStart_[f];
  pairList_.resize(pairStart_.back());
  std::vector<uint32_t> fill(pairStart_.begin(), pairStart_.end() - 1);
  for (auto [f, g] : pairs_) pairList_[fill[f]++] = g, pairList_[fill[g]++] = f;
  for (size_t f = 0; f < originalFaces_; ++f) {
    if (pairStart_[f] == pairStart_[f + 1]) continue;
    const int32_t root = uf.Find(static_cast<int32_t>(f));
    if (index[root] < 0) {
      index[root] = static_cast<int32_t>(clusters_.size());
      clusters_.emplace_back();
      frames_.push_back(FrameOf(geom_[f]));
    }
    clusters_[index[root]].push_back(static_cast<int32_t>(f));
  }
  size_t kept = 0;
  for (size_t c = 0; c < clusters_.size(); ++c) {
    bool fits = true;
    for (int32_t f : clusters_[c])
      ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
        for (const auto& k : r) {
          const P2 p = Project(frames_[c], ToD(m_.vertices[k.vindex]));
          if (!(std::fabs(p.x) / grid_ < kMaxSteps && std::fabs(p.y) / grid_ < kMaxSteps))
            fits = false;
        }
      });
    if (!fits) {
      ++r_.contactsSkipped;
      continue;
    }
    if (kept != c) {
      clusters_[kept] = std::move(clusters_[c]);
      frames_[kept] = frames_[c];
    }
    ++kept;
  }
  clusters_.resize(kept);
  frames_.resize(kept);
  std::vector<std::pair<int32_t, int32_t>> links;
  for (const auto& cluster : clusters_)
    for (int32_t f : cluster)
      for (uint32_t k = pairStart_[f]; k < pairStart_[f + 1]; ++k) {
        const int32_t a = m_.faces[f].part, b = m_.faces[pairList_[k]].part;
        if (a != b) links.push_back({std::min(a, b), std::max(a, b)});
      }
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  r_.partLinks = std::move(links);
}

template <class May>
int32_t Stage::FindNear(const Vec3f& at, May may) const {
  int32_t best = -1;
  near_.ForNear(at, radius_, [&](int32_t v) {
    if ((best < 0 || v < best) && tol_.Coincide(m_.vertices[v], at) && may(v)) best = v;
  });
  return best;
}

void Stage::PartsOf(int32_t rep, std::vector<int32_t>& out) {
  out.clear();
  auto add = [&](int32_t id) {
    if (static_cast<size_t>(id) + 1 < incStart_.size())
      for (uint32_t i = incStart_[id]; i < incStart_[id + 1]; ++i)
        if (incList_[i] >= 0) out.push_back(m_.faces[incList_[i]].part);
  };
  const auto& start = m_.partVertexStart;
  auto own = [&](int32_t id) {
    const auto at = std::upper_bound(start.begin(), start.end(), id);
    if (at != start.begin() && at != start.end())
      out.push_back(static_cast<int32_t>(at - start.begin()) - 1);
  };
  if (members_[rep].empty()) add(rep), own(rep);
  for (int32_t id : members_[rep]) add(id), own(id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool Stage::MayWeld(int32_t rep, int32_t v) {
  const Vec3f &a = m_.vertices[rep], &b = m_.vertices[v];
  if (a.x == b.x && a.y == b.y && a.z == b.z) return true;
  PartsOf(rep, partsA_);
  PartsOf(v, partsB_);
  std::vector<int32_t>::const_iterator i = partsA_.begin(), j = partsB_.begin();
  while (i != partsA_.end() && j != partsB_.end()) {
    if (*i == *j) return false;
    *i < *j ? ++i : ++j;
  }
  return true;
}

int32_t Stage::VertexAt(const IntPoint& p) {
  auto it = at_.find(p);
  if (it != at_.end()) return it->second;
  const Frame& fr = *frame_;
  const D3 w =
      fr.o + fr.u * (static_cast<double>(p.X) * grid_) + fr.v * (static_cast<double>(p.Y) * grid_);
  const Vec3f at{static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z)};
  int32_t v = FindNear(at, [](int32_t) { return true; });
  if (v < 0) {
    v = static_cast<int32_t>(m_.vertices.size());
    m_.vertices.push_back(at);
    weld_.Add();
    members_.emplace_back();
    inCluster_.push_back(1);
    clusterVerts_.push_back(v);
    near_.Add(v, at);
    ++r_.verticesAdded;
  }
  at_.emplace(p, v);
  return v;
}

int32_t Stage::NewUv(tsxUV uv) {
  m_.uvs.push_back(uv);
  return static_cast<int32_t>(m_.uvs.size() - 1);
}

// A face's own mapping at a point of its plane, as weights over its corners: along the
// edge the point lies on (its two ends), else the affine map that fits the face's
// corners best (least squares, which is linear in the corners' values).
void Stage::MappedWeights(const ContactFace& f, P2 p, std::vector<tsxCORNER>& from,
                          std::vector<double>& weights) const {
  from.clear();
  weights.clear();
  std::vector<P2> pts;
  double bestDist = INFINITY, bestT = 0;
  tsxCORNER bestA{}, bestB{};
  ForEachRing(f, [&](const std::vector<tsxCORNER>& r) {
    const size_t k = r.size();
    for (size_t i = 0; i < k; ++i) {
      const P2 a = Plane2(r[i].vindex), b = Plane2(r[(i + 1) % k].vindex);
      pts.push_back(a);
      from.push_back(r[i]);
      const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
      if (!(l2 > 0)) continue;
      const double t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / l2, 0.0, 1.0);
      const double d = std::hypot(a.x + t * ex - p.x, a.y + t * ey - p.y);
      if (d <= tol_.Reach() && d < bestDist) {
        bestDist = d;
        bestT = t;
        bestA = r[i];
        bestB = r[(i + 1) % k];
      }
    }
  });
  if (bestDist < INFINITY) {
    from = {bestA, bestB};
    weights = {1.0 - bestT, bestT};
    return;
  }
  const double n = static_cast<double>(pts.size());
  double mx = 0, my = 0;
  for (const P2& q : pts) mx += q.x, my += q.y;
  mx /= n, my /= n;
  double sxx = 0, sxy = 0, syy = 0;
  for (const P2& q : pts) {
    const double x = q.x - mx, y = q.y - my;
    sxx += x * x, sxy += x * y, syy += y * y;
  }
  const double det = sxx * syy - sxy * sxy;
  const bool flat = !(std::fabs(det) > 1e-30);
  const double X = p.x - mx, Y = p.y - my;
  for (const P2& q : pts) {
    const double x = q.x - mx, y = q.y - my;
    weights.push_back(flat ? 1.0 / n
                           : 1.0 / n + ((x * syy - y * sxy) * X + (y * sxx - x * sxy) * Y) / det);
  }
}

// A new corner of face f at p: its texture coordinate (when the face's corners all have
// one) and its host data from the face's own mapping.
void Stage::MapCorner(const ContactFace& f, P2 p, bool hasUv, tsxCORNER& corner) {
  if (!hasUv && !m_.blend) return;
  std::vector<tsxCORNER> from;
  std::vector<double> w;
  MappedWeights(f, p, from, w);
  if (hasUv) {
    double u = 0, v = 0;
    for (size_t i = 0; i < from.size(); ++i) {
      const tsxUV uv = m_.uvs[from[i].uvindex];
      u += w[i] * uv.u, v += w[i] * uv.v;
    }
    corner.uvindex = NewUv({static_cast<float>(u), static_cast<float>(v)});
  }
  if (m_.blend) m_.blend(from.data(), w.data(), static_cast<int>(from.size()), corner);
}

bool Stage::Cut(size_t cluster) {
  const std::vector<int32_t>& faces = clusters_[cluster];
  frame_ = &frames_[cluster];
  at_.clear();
  near_.Clear();
  inCluster_.resize(m_.vertices.size(), 0);
  clusterVerts_.clear();
  // Weld: the lowest vertex of each group within the tolerance stands for the group; two
  // vertices one part uses are welded only where they are one point.
  std::vector<int32_t> raw;
  for (int32_t f : faces)
    ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
      for (const auto& c : r) raw.push_back(c.vindex);
    });
  std::sort(raw.begin(), raw.end());
  raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
  at_.reserve(raw.size() + raw.size() / 4);
  for (int32_t v : raw) {
    const int32_t rep = Find(v);
    if (inCluster_[rep]) continue;
    const IntPoint p = Snap(Plane2(rep), grid_);
    const int32_t near = FindNear(m_.vertices[rep], [&](int32_t v) { return MayWeld(rep, v); });
    if (near >= 0) {
      weld_.Attach(rep, near);
      if (members_[rep].empty()) members_[rep].push_back(rep);
      auto& into = members_[near];
      if (into.empty()) into.push_back(near);
      into.insert(into.end(), members_[rep].begin(), members_[rep].end());
      members_[rep].clear();
      members_[rep].shrink_to_fit();
      ++r_.verticesWelded;
      continue;
    }
    inCluster_[rep] = 1;
    clusterVerts_.push_back(rep);
    near_.Add(rep, m_.vertices[rep]);
    at_.emplace(p, rep);
  }
  // Every face using a welded vertex now names the vertex standing for it.
  for (int32_t f : FacesAtCluster()) {
    for (auto& c : m_.faces[f].corners) c.vindex = Find(c.vindex);
    for (auto& h : m_.faces[f].holes)
      for (auto& c : h) c.vindex = Find(c.vindex);
  }

  // Each face of the contact in the plane's grid, counter-clockwise seen from the side
  // of the cluster's normal.
  std::vector<Paths> poly(faces.size());
  std::vector<char> convex(faces.size());
  std::vector<char> flipped(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    slot_[faces[i]] = static_cast<int32_t>(i);
    const ContactFace& f = m_.faces[faces[i]];
    ForEachRing(f, [&](const std::vector<tsxCORNER>& r) {
      Path p;
      for (const auto& c : r) {
        const IntPoint q = Snap(Plane2(c.vindex), grid_);
        if (p.empty() || !PointEq()(p.back(), q)) p.push_back(q);
      }
      while (p.size() > 1 && PointEq()(p.front(), p.back())) p.pop_back();
      poly[i].push_back(std::move(p));
    });
    flipped[i] = Dot(geom_[faces[i]].n, frame_->n) < 0;
    if (flipped[i])
      for (auto& p : poly[i]) std::reverse(p.begin(), p.end());
    convex[i] = poly[i].size() == 1 && poly[i][0].size() >= 3 && ConvexCcw(poly[i][0]);
  }
  // Regions of this contact: on each side, its faces joined through shared corners; the
  // side with more such groups tells (two columns on one top face are two regions).
  {
    UnionFind groups(faces.size());
    std::unordered_map<int32_t, int32_t> firstUse[2];
    for (size_t i = 0; i < faces.size(); ++i)
      ForEachRing(m_.faces[faces[i]], [&](const std::vector<tsxCORNER>& r) {
        for (const auto& c : r) {
          auto [it, fresh] =
              firstUse[flipped[i] ? 1 : 0].try_emplace(c.vindex, static_cast<int32_t>(i));
          if (!fresh) groups.Unite(static_cast<int32_t>(i), it->second);
        }
      });
    int32_t count[2] = {0, 0};
    for (size_t i = 0; i < faces.size(); ++i)
      if (groups.Find(static_cast<int32_t>(i)) == static_cast<int32_t>(i))
        ++count[flipped[i] ? 1 : 0];
    r_.contacts += std::max(count[0], count[1]);
  }

  std::vector<std::pair<int32_t, ContactFace>> pieces;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!TickEvery(i + 1)) return false;
    const int32_t fi = faces[i];
    std::vector<size_t> others;
    for (uint32_t k = pairStart_[fi]; k < pairStart_[fi + 1]; ++k)
      others.push_back(static_cast<size_t>(slot_[pairList_[k]]));
    // Wholly inside one convex face of the other side.
    bool covered = false;
    for (size_t o : others)
      if (convex[o] && std::all_of(poly[i][0].begin(), poly[i][0].end(), [&](const IntPoint& p) {
            return InClosedConvex(p, poly[o][0]);
          }))
        covered = true;
    // Or a convex face tiled by faces of the other side that lie within it.
    if (!covered && convex[i]) {
      __int128 sum = 0;
      for (size_t o : others)
        if (poly[o].size() == 1 &&
            std::all_of(poly[o][0].begin(), poly[o][0].end(),
                        [&](const IntPoint& p) { return InClosedConvex(p, poly[i][0]); }))
          sum += Area2(poly[o][0]);
      covered = sum == Area2(poly[i][0]);
    }
    if (covered) {
      dead_[fi] = 1;
      ++r_.facesRemoved;
      continue;
    }
    ClipperLib::Clipper clip;
    clip.PreserveCollinear(true);
    clip.AddPaths(poly[i], ClipperLib::ptSubject, true);
    for (size_t o : others) clip.AddPaths(poly[o], ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    clip.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    const ContactFace& src = m_.faces[fi];
    bool hasUv = true;
    ForEachRing(src, [&](const std::vector<tsxCORNER>& r) {
      for (const auto& c : r)
        if (c.uvindex < 0 || static_cast<size_t>(c.uvindex) >= m_.uvs.size()) hasUv = false;
    });
    auto ring = [&](const Path& path) {
      std::vector<tsxCORNER> out;
      for (const IntPoint& p : path) {
        const int32_t v = VertexAt(p);
        tsxCORNER corner{};
        corner.vindex = v;
        corner.uvindex = -1;
        bool found = false;
        ForEachRing(src, [&](const std::vector<tsxCORNER>& r) {
          for (const auto& c : r)
            if (!found && c.vindex == v) corner = c, found = true;
        });
        if (!found) MapCorner(src, Plane2(v), hasUv, corner);
        if (out.empty() || out.back().vindex != v) out.push_back(corner);
      }
      while (out.size() > 1 && out.front().vindex == out.back().vindex) out.pop_back();
      if (flipped[i]) std::reverse(out.begin(), out.end());
      return out;
    };
    std::vector<ContactFace> made;
    std::vector<const ClipperLib::PolyNode*> todo(tree.Childs.begin(), tree.Childs.end());
    while (!todo.empty()) {
      const ClipperLib::PolyNode* outer = todo.back();
      todo.pop_back();
      ContactFace piece;
      piece.material = src.material;
      piece.part = src.part;
      piece.source = src.source;
      piece.corners = ring(outer->Contour);
      for (const ClipperLib::PolyNode* hole : outer->Childs) {
        auto h = ring(hole->Contour);
        if (h.size() >= 3) piece.holes.push_back(std::move(h));
        todo.insert(todo.end(), hole->Childs.begin(), hole->Childs.end());
      }
      if (piece.corners.size() >= 3) made.push_back(std::move(piece));
    }
    if (made.empty()) {
      dead_[fi] = 1;
      ++r_.facesRemoved;
      continue;
    }
    ++r_.facesCut;
    // Pieces in the plane's order, so the result does not depend on the tree's.
    std::reverse(made.begin(), made.end());
    for (auto& p : made) pieces.push_back({fi, std::move(p)});
  }
  // Replace each cut face by its first piece; the rest follow it.
  int32_t last = -1;
  for (auto& [fi, piece] : pieces) {
    int32_t at = fi;
    if (fi != last) {
      m_.faces[fi] = std::move(piece);
      last = fi;
    } else {
      at = static_cast<int32_t>(m_.faces.size());
      m_.faces.push_back(std::move(piece));
      origin_.push_back(fi);
      dead_.push_back(0);
    }
    ForEachRing(m_.faces[at], [&](const std::vector<tsxCORNER>& r) {
      for (const auto& c : r) laterUses_[c.vindex].push_back(at);
    });
  }
  incStart_.resize(std::max(incStart_.size(), m_.vertices.size() + 1), incStart_.back());
  return true;
}

// No T-junctions: every vertex of the contact still in use that lies on an edge of a
// face in the plane, between its ends, is inserted into that edge.
bool Stage::CloseSeams() {
  const size_t nv = m_.vertices.size();
  inCluster_.resize(nv, 0);
  used_.resize(nv, 0);
  // Leave the by-vertex marks clear for the next cluster, however this one ends.
  struct Clear {
    Stage& s;
    ~Clear() {
      for (int32_t v : s.clusterVerts_) s.inCluster_[v] = s.used_[v] = 0;
    }
  } clear{*this};
  std::vector<int32_t> faces = FacesAtCluster();
  std::vector<double> lengths;
  for (int32_t f : faces) {
    if (dead_[f]) continue;
    ForEachRing(m_.faces[f], [&](const std::vector<tsxCORNER>& r) {
      for (size_t i = 0; i < r.size(); ++i) {
        const int32_t a = r[i].vindex, b = r[(i + 1) % r.size()].vindex;
        if (inCluster_[a]) used_[a] = 1;
        if (inCluster_[a] && inCluster_[b])
          lengths.push_back(Len(ToD(m_.vertices[b]) - ToD(m_.vertices[a])));
      }
    });
  }
  if (lengths.empty()) return true;
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  // Cells of a typical edge: an edge's look touches a few cells.
  PointGrid grid(std::max(lengths[lengths.size() / 2], 4 * radius_));
  {
    std::vector<int32_t> ids;
    for (int32_t v : clusterVerts_)
      if (used_[v]) ids.push_back(v);
    grid.Build(ids.data(), ids.size(), [&](int32_t v) { return m_.vertices[v]; });
  }
  struct Hit {
    double t;
    int32_t v;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!TickEvery(i + 1)) return false;
    const int32_t f = faces[i];
    if (dead_[f]) continue;
    auto fix = [&](std::vector<tsxCORNER>& r) {
      std::vector<tsxCORNER> out;
      bool changed = false;
      for (size_t i = 0; i < r.size(); ++i) {
        const tsxCORNER ca = r[i], cb = r[(i + 1) % r.size()];
        out.push_back(ca);
        if (!inCluster_[ca.vindex] || !inCluster_[cb.vindex] || ca.vindex == cb.vindex) continue;
        const D3 a = ToD(m_.vertices[ca.vindex]), b = ToD(m_.vertices[cb.vindex]);
        const D3 e = b - a;
        const double l2 = Dot(e, e);
        if (!(l2 > 0)) continue;
        hits.clear();
        auto test = [&](int32_t w) {
          if (w == ca.vindex || w == cb.vindex) return;
          const D3 p = ToD(m_.vertices[w]);
          const double t = Dot(p - a, e) / l2;
          if (!(t > 0 && t < 1)) return;
          if (!tol_.Within(Len(a + e * t - p))) return;
          if (tol_.Coincide(m_.vertices[w], m_.vertices[ca.vindex]) ||
              tol_.Coincide(m_.vertices[w], m_.vertices[cb.vindex]))
            return;
          hits.push_back({t, w});
        };
        const double lo[3] = {std::min(a.x, b.x) - radius_, std::min(a.y, b.y) - radius_,
                              std::min(a.z, b.z) - radius_};
        const double hi[3] = {std::max(a.x, b.x) + radius_, std::max(a.y, b.y) + radius_,
                              std::max(a.z, b.z) + radius_};
        grid.ForBox(lo, hi, test);
        if (hits.empty()) continue;
        // Along the edge; the vertex decides a tie, so the order of the look does not.
        std::sort(hits.begin(), hits.end(),
                  [](const Hit& x, const Hit& y) { return x.t != y.t ? x.t < y.t : x.v < y.v; });
        hits.erase(std::unique(hits.begin(), hits.end(),
                               [](const Hit& x, const Hit& y) { return x.v == y.v; }),
                   hits.end());
        const bool uv = ca.uvindex >= 0 && cb.uvindex >= 0 &&
                        static_cast<size_t>(ca.uvindex) < m_.uvs.size() &&
                        static_cast<size_t>(cb.uvindex) < m_.uvs.size();
        for (const Hit& h : hits) {
          tsxCORNER c{};
          c.vindex = h.v;
          c.uvindex = -1;
          if (uv) {
            const tsxUV ua = m_.uvs[ca.uvindex], ub = m_.uvs[cb.uvindex];
            c.uvindex = NewUv({static_cast<float>(ua.u + h.t * (ub.u - ua.u)),
                               static_cast<float>(ua.v + h.t * (ub.v - ua.v))});
          }
          if (m_.blend) {
            const tsxCORNER ends[2] = {ca, cb};
            const double w[2] = {1.0 - h.t, h.t};
            m_.blend(ends, w, 2, c);
          }
          out.push_back(c);
          laterUses_[h.v].push_back(f);
          ++r_.cornersInserted;
        }
        changed = true;
      }
      if (changed) r = std::move(out);
    };
    fix(m_.faces[f].corners);
    for (auto& h : m_.faces[f].holes) fix(h);
  }
  return true;
}

// Faces in their order, each cut face followed by its other pieces; removed ones left out.
void Stage::Finish() {
  std::vector<std::vector<int32_t>> extra(originalFaces_);
  for (size_t i = 0; i < origin_.size(); ++i)
    extra[origin_[i]].push_back(static_cast<int32_t>(originalFaces_ + i));
  std::vector<ContactFace> out;
  out.reserve(m_.faces.size());
  for (size_t f = 0; f < originalFaces_; ++f) {
    if (!dead_[f]) out.push_back(std::move(m_.faces[f]));
    for (int32_t e : extra[f]) out.push_back(std::move(m_.faces[e]));
  }
  m_.faces = std::move(out);
}

}  // namespace

bool CutContacts(ContactMesh& mesh, const PointTolerance& tolerance, ContactReport& report) {
  Stage stage(mesh, tolerance, report);
  return stage.Run();
}

std::vector<uint8_t> FacesThatMayTouch(
    const hugeblocks::Vector<Vec3f>& vertices, int32_t faceCount,
    const std::function<const tsxCORNER*(int32_t face, int32_t& count)>& outerRing,
    const PointTolerance& tolerance) {
  FaceGeom g;
  return MayTouch(
      static_cast<size_t>(std::max(0, faceCount)),
      [&](size_t f) -> const FaceGeom& {
        int32_t count = 0;
        const tsxCORNER* ring = outerRing(static_cast<int32_t>(f), count);
        g = GeomOfRing(vertices, ring, static_cast<size_t>(std::max(0, count)));
        return g;
      },
      tolerance);
}

}  // namespace meldra
