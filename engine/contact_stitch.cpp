// Stitching a contact: its vertices welded within the tolerance (never two of one part
// that lie apart), the vertices the cut makes, the texture coordinates and host data of
// new corners from their face's own mapping, and the seams closed by inserting each
// side's vertices into the other side's edges; then the faces put back in order.
#include "contact_stage.hpp"

namespace meldra::contactcut {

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

// Weld: the lowest vertex of each group within the tolerance stands for the group; two
// vertices one part uses are welded only where they are one point.
void Stage::WeldCluster(size_t cluster) {
  const std::vector<int32_t>& faces = clusters_[cluster];
  frame_ = &frames_[cluster];
  at_.clear();
  near_.Clear();
  inCluster_.resize(m_.vertices.size(), 0);
  clusterVerts_.clear();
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
  ChunkTicks ticks = Chunks(ctx_);
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!ticks.Step()) return false;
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

}  // namespace meldra::contactcut
