// The contact stage's own records and helpers, shared by its three files:
// contact_pairing.cpp (which faces may touch, the overlapping pairs, the contacts),
// contact_plane.cpp (projection into a contact's plane, overlap, the cut by the polygon
// library) and contact_stitch.cpp (welding, new corners and their attributes, closing
// the seams). Not for use outside the stage: contact.hpp is its interface.
#pragma once

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contact.hpp"
#include "errors.hpp"
#include "pointgrid.hpp"
#include "runcontext.hpp"
#include "tolerance.hpp"
#include "unionfind.hpp"

namespace meldra::contactcut {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// A point or vector in double precision, and its arithmetic.
struct D3 {
  double x = 0, y = 0, z = 0;
};
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Len(D3 a) { return std::sqrt(Dot(a, a)); }
inline D3 ToD(const Vec3f& p) { return {p.x, p.y, p.z}; }
inline double Axis(D3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

// The plane's integer grid: 100 steps per thousandth, so every Boolean of the polygon
// library is exact on a grid far finer than any tolerance the thousandths rule can
// express; a finer distance tolerance gets a grid of a hundredth of it.
inline constexpr double kGrid = 1e-5;
inline double GridFor(const PointTolerance& tol) {
  if (tol.InThousandths() || !(tol.Reach() > 0)) return kGrid;
  return std::min(kGrid, tol.Reach() / 100);
}
// Plane coordinates beyond this many grid steps (1e10 units) are refused: the signed
// areas of the cut are exact in 128 bits only up to there.
inline constexpr double kMaxSteps = 1e15;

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

inline constexpr int32_t kTickChunk = 4096;
inline constexpr const char* kCaption = "Joining contacts...";

// A progress tick every kTickChunk units of work (one per loop).
inline ChunkTicks Chunks(RunContext& ctx) { return ChunkTicks(ctx, kTickChunk, 0, kCaption); }

// An orthonormal frame of a plane, u x v = n.
struct Frame {
  D3 o, u, v, n;
};

// A point in a contact's plane (Project).
struct P2 {
  double x, y;
};

// The frame of a contact's plane, at the face's centre (contact_plane.cpp).
Frame FrameOf(const FaceGeom& g);
// A point's coordinates in the plane of fr.
inline P2 Project(const Frame& fr, D3 p) { return {Dot(p - fr.o, fr.u), Dot(p - fr.o, fr.v)}; }

inline IntPoint Snap(P2 p, double grid) {
  return IntPoint(std::llround(p.x / grid), std::llround(p.y / grid));
}

// Points of the plane's grid as keys of a map.
struct PointHash {
  size_t operator()(const IntPoint& p) const { return static_cast<size_t>(CellHash(p.X, p.Y, 0)); }
};
struct PointEq {
  bool operator()(const IntPoint& a, const IntPoint& b) const { return a.X == b.X && a.Y == b.Y; }
};

// The contact stage over one mesh: the state its three steps share.
class Stage {
 public:
  Stage(ContactMesh& mesh, const PointTolerance& tolerance, ContactReport& report, RunContext& ctx)
      : m_(mesh),
        r_(report),
        ctx_(ctx),
        tol_(tolerance),
        grid_(GridFor(tolerance)),
        radius_(LookRadius(tolerance)),
        near_(8.0 * radius_) {}
  bool Run();

 private:
  // Pairing (contact_pairing.cpp): overlapping opposite faces, then the contacts they
  // make. False when an abort stopped it.
  bool FindPairs();
  void PrepareClusters();

  // The cut in the plane (contact_plane.cpp). Whether faces f and g lie in one plane
  // and overlap in an area wider than the tolerance.
  bool PairOverlaps(int32_t f, int32_t g) const;
  // Cuts every face of a contact by the faces of the other side; false on an abort.
  bool CutCluster(size_t cluster);

  // Stitching (contact_stitch.cpp). Welds the contact's vertices within the tolerance
  // and sets up the cluster's vertex lookups; runs before CutCluster.
  void WeldCluster(size_t cluster);
  // The vertex at grid point p of the cluster's plane: a vertex there or within the
  // tolerance, else a new one.
  int32_t VertexAt(const IntPoint& p);
  int32_t NewUv(tsxUV uv);
  void MappedWeights(const ContactFace& f, P2 p, std::vector<tsxCORNER>& from,
                     std::vector<double>& weights) const;
  // A new corner of face f at p: its texture coordinate and its host data.
  void MapCorner(const ContactFace& f, P2 p, bool hasUv, tsxCORNER& corner);
  // No T-junctions: the contact's vertices inserted into the edges they lie on; false on
  // an abort.
  bool CloseSeams();
  // The faces in their order, cut faces followed by their other pieces.
  void Finish();

  ContactMesh& m_;
  ContactReport& r_;
  RunContext& ctx_;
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

}  // namespace meldra::contactcut
