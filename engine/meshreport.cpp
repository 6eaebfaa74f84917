#include "meshreport.hpp"

#include <algorithm>
#include <vector>

namespace meldra {

namespace {

// One side of an edge, stored under its lower vertex: the higher vertex, and whether
// the ring walks it from high to low.
struct Side {
  int32_t other;
  bool reversed;
};

template <typename Fn>
void ForEachEdge(const tsxCORNER* c, int n, int nbrVxs, Fn&& fn) {
  for (int i = 0; i < n; ++i) {
    const int32_t a = c[i].vindex, b = c[i + 1 == n ? 0 : i + 1].vindex;
    if (a == b || a < 0 || b < 0 || a >= nbrVxs || b >= nbrVxs) continue;
    fn(a, b);
  }
}

template <typename Fn>
void ForEachFaceEdge(const tsxFACE* const* faces, int nbrFaces, int nbrVxs, Fn&& fn) {
  for (int f = 0; f < nbrFaces; ++f) {
    const tsxFACE* face = faces[f];
    if (!face) continue;
    ForEachEdge(face->corners, face->nbrCorners, nbrVxs, fn);
    for (int h = 0; h < face->nbrHoles; ++h)
      if (const tsxHOLE* hole = face->holes[h])
        ForEachEdge(hole->corners, hole->nbrCorners, nbrVxs, fn);
  }
}

}  // namespace

EdgeReport CountEdges(const tsxFACE* const* faces, int nbrFaces, int nbrVxs) {
  EdgeReport r;
  if (!faces || nbrFaces <= 0 || nbrVxs <= 0) return r;
  // Bucket the sides by their lower vertex (a counting sort), then settle each bucket,
  // which holds only the few edges around one vertex.
  std::vector<uint32_t> start(static_cast<size_t>(nbrVxs) + 1, 0);
  ForEachFaceEdge(faces, nbrFaces, nbrVxs,
                  [&](int32_t a, int32_t b) { ++start[std::min(a, b) + 1]; });
  for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<Side> sides(start.back());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  ForEachFaceEdge(faces, nbrFaces, nbrVxs, [&](int32_t a, int32_t b) {
    sides[fill[std::min(a, b)]++] = {std::max(a, b), a > b};
  });
  for (int v = 0; v < nbrVxs; ++v) {
    Side* first = sides.data() + start[v];
    Side* last = sides.data() + start[v + 1];
    std::sort(first, last, [](const Side& x, const Side& y) { return x.other < y.other; });
    for (Side* s = first; s != last;) {
      Side* e = s;
      int forward = 0, backward = 0;
      for (; e != last && e->other == s->other; ++e) (e->reversed ? backward : forward)++;
      ++r.edges;
      const int uses = forward + backward;
      if (uses == 1)
        ++r.boundaryEdges;
      else if (uses > 2 || forward != 1)
        ++r.nonManifoldEdges;
      s = e;
    }
  }
  return r;
}

EdgeReport CountEdges(tsxSOBJ obj) {
  if ((tsxSobjGetType(obj) & 0xFF) != tsxSOBJ_POLYHEDRON) return {};
  return CountEdges(tsxPolyhGetFaceptrArray(obj), tsxPolyhGetNbrFaces(obj), tsxPolyhGetNbrVxs(obj));
}

}  // namespace meldra
