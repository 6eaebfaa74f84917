// The cut in a contact's plane: faces projected into the plane, whether two of them
// overlap in an area, and each face of a contact cut by the other side's faces with the
// polygon library, on an integer grid where its Booleans are exact.
#include "contact_stage.hpp"

namespace meldra::contactcut {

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

namespace {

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

}  // namespace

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

// The cut: each face of the contact loses what the other side covers, in the plane's
// integer grid; what is left becomes its pieces, with holes where the other side lies
// inside it.
bool Stage::CutCluster(size_t cluster) {
  const std::vector<int32_t>& faces = clusters_[cluster];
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
  ChunkTicks ticks = Chunks(ctx_);
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!ticks.Step()) return false;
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

}  // namespace meldra::contactcut
