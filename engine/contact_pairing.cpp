// Contact pairing: which faces may touch (their planes), the pairs of opposite faces
// that overlap in an area, and the contacts those pairs make; the stage's driver and
// the interface of contact.hpp.
#include <numeric>

#include "ring_area.hpp"
#include "contact_stage.hpp"

namespace meldra::contactcut {
namespace {

template <class Corner>  // a tsxCORNER or a MeshCorner: vindex is read
FaceGeom GeomOfRing(const hugeblocks::Vector<Vec3f>& vertices, const Corner* ring, size_t k) {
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

}  // namespace

bool Stage::Run() {
  r_ = ContactReport{};
  ctx_.Tick(0, kCaption, 1);
  if (ctx_.LastError() != 0) return false;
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
  for (size_t c = 0; c < clusters_.size(); ++c) {
    WeldCluster(c);
    if (!CutCluster(c) || !CloseSeams()) return false;
  }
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
  ChunkTicks ticks = Chunks(ctx_);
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
      if (!ticks.Step()) return false;
    i = j;
  }
  std::sort(pairs_.begin(), pairs_.end());
  // Keys shared by far cells can find a pair twice.
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  return true;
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

}  // namespace meldra::contactcut

namespace meldra {

bool CutContacts(ContactMesh& mesh, const PointTolerance& tolerance, ContactReport& report,
                 RunContext& ctx) {
  contactcut::Stage stage(mesh, tolerance, report, ctx);
  return stage.Run();
}

std::vector<uint8_t> FacesThatMayTouch(
    const hugeblocks::Vector<Vec3f>& vertices, int32_t faceCount,
    const std::function<const MeshCorner*(int32_t face, int32_t& count)>& outerRing,
    const PointTolerance& tolerance) {
  contactcut::FaceGeom g;
  return contactcut::MayTouch(
      static_cast<size_t>(std::max(0, faceCount)),
      [&](size_t f) -> const contactcut::FaceGeom& {
        int32_t count = 0;
        const MeshCorner* ring = outerRing(static_cast<int32_t>(f), count);
        g = contactcut::GeomOfRing(vertices, ring, static_cast<size_t>(std::max(0, count)));
        return g;
      },
      tolerance);
}

}  // namespace meldra
