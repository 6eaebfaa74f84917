// Constrained triangulation of faces with the GLU tessellator. The tessellator works in
// the plane through the face given by its normal; the odd winding rule makes every
// hole a hole whatever its orientation.
#include "io/triangulate.hpp"

#include <GL/glu.h>

#include <cmath>

namespace tsxhost {

namespace {
using Callback = void (*)();
}  // namespace

struct Triangulator::State {
  GLUtesselator* tess = nullptr;
  // The corners and coordinates handed to the tessellator; sized before the contours
  // are given, so the pointers stay valid.
  std::vector<tsxCORNER> corners;
  std::vector<std::array<GLdouble, 3>> coords;
  std::vector<const tsxCORNER*> emitted;  // vertices of the current output, in order
  bool failed = false;
};

namespace {

void OnBegin(GLenum, void*) {}
void OnEdgeFlag(GLboolean, void*) {}  // its presence makes GLU emit plain triangles
void OnEnd(void*) {}
void OnVertex(void* vertex, void* data) {
  static_cast<Triangulator::State*>(data)->emitted.push_back(static_cast<const tsxCORNER*>(vertex));
}
void OnError(GLenum, void* data) { static_cast<Triangulator::State*>(data)->failed = true; }

// Two contour points at the same place (a hole touching the outer ring) meet here:
// that is one of the face's corners. Any other meeting point is a crossing, which
// would need a new vertex; the face is then split as a fan instead.
void OnCombine(GLdouble coords[3], void* vertex[4], GLfloat weight[4], void** out, void* data) {
  auto* state = static_cast<Triangulator::State*>(data);
  for (int i = 0; i < 4; ++i) {
    if (!vertex[i] || weight[i] == 0.0f) continue;
    const auto* c = static_cast<const tsxCORNER*>(vertex[i]);
    const auto& p = state->coords[static_cast<std::size_t>(c - state->corners.data())];
    if (p[0] == coords[0] && p[1] == coords[1] && p[2] == coords[2]) {
      *out = vertex[i];
      return;
    }
  }
  state->failed = true;
  *out = vertex[0];
}

bool InRange(RingView ring, int nbrVertices) {
  for (int i = 0; i < ring.count; ++i)
    if (ring.corners[i].vindex < 0 || ring.corners[i].vindex >= nbrVertices) return false;
  return true;
}

// Twice the area of the triangle abc along n: positive when abc turns the face's way.
double Turn(const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& n) {
  const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  return (u[1] * v[2] - u[2] * v[1]) * n.x + (u[2] * v[0] - u[0] * v[2]) * n.y +
         (u[0] * v[1] - u[1] * v[0]) * n.z;
}

// A quad, the commonest face, without the tessellator: split along the diagonal whose two
// triangles both turn the face's way (for a concave quad only one does). False when
// neither does (no area, or not flat enough to tell).
bool SplitQuad(const Vec3f* vertices, RingView q, const Vec3f& n,
               std::vector<CornerTriangle>* out) {
  for (int d = 0; d < 2; ++d) {
    const tsxCORNER& a = q.corners[d];
    const tsxCORNER& b = q.corners[d + 1];
    const tsxCORNER& c = q.corners[d + 2];
    const tsxCORNER& e = q.corners[(d + 3) % 4];
    if (Turn(vertices[a.vindex], vertices[b.vindex], vertices[c.vindex], n) > 0 &&
        Turn(vertices[a.vindex], vertices[c.vindex], vertices[e.vindex], n) > 0) {
      out->push_back({a, b, c});
      out->push_back({a, c, e});
      return true;
    }
  }
  return false;
}

void Fan(RingView outer, std::vector<CornerTriangle>* out) {
  for (int i = 1; i + 1 < outer.count; ++i)
    out->push_back({outer.corners[0], outer.corners[i], outer.corners[i + 1]});
}

}  // namespace

Vec3f FaceNormal(const Vec3f* vertices, int nbrVertices, RingView outer) {
  double n[3] = {0, 0, 0};
  for (int i = 0; i < outer.count; ++i) {
    const int a = outer.corners[i].vindex;
    const int b = outer.corners[(i + 1) % outer.count].vindex;
    if (a < 0 || a >= nbrVertices || b < 0 || b >= nbrVertices) continue;
    const Vec3f& p = vertices[a];
    const Vec3f& q = vertices[b];
    n[0] += (static_cast<double>(p.y) - q.y) * (static_cast<double>(p.z) + q.z);
    n[1] += (static_cast<double>(p.z) - q.z) * (static_cast<double>(p.x) + q.x);
    n[2] += (static_cast<double>(p.x) - q.x) * (static_cast<double>(p.y) + q.y);
  }
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0) || !std::isfinite(len)) return {0.0f, 0.0f, 1.0f};
  return {static_cast<float>(n[0] / len), static_cast<float>(n[1] / len),
          static_cast<float>(n[2] / len)};
}

Triangulator::Triangulator() : state_(std::make_unique<State>()) {
  state_->tess = gluNewTess();
  if (!state_->tess) return;  // no memory: every face falls back to a fan
  gluTessCallback(state_->tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(OnBegin));
  gluTessCallback(state_->tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(OnEdgeFlag));
  gluTessCallback(state_->tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(OnVertex));
  gluTessCallback(state_->tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(OnEnd));
  gluTessCallback(state_->tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(OnCombine));
  gluTessCallback(state_->tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(OnError));
  gluTessProperty(state_->tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
}

Triangulator::~Triangulator() {
  if (state_->tess) gluDeleteTess(state_->tess);
}

bool Triangulator::Triangulate(const Vec3f* vertices, int nbrVertices, RingView outer,
                               const std::vector<RingView>& holes,
                               std::vector<CornerTriangle>* out) {
  if (!InRange(outer, nbrVertices)) return false;
  for (const RingView& h : holes)
    if (!InRange(h, nbrVertices)) return false;
  if (outer.count < 3) return true;
  if (outer.count == 3 && holes.empty()) {
    out->push_back({outer.corners[0], outer.corners[1], outer.corners[2]});
    return true;
  }
  const Vec3f n = FaceNormal(vertices, nbrVertices, outer);
  if (outer.count == 4 && holes.empty() && SplitQuad(vertices, outer, n, out)) return true;
  State& s = *state_;
  if (!s.tess) {
    Fan(outer, out);
    return true;
  }
  std::size_t total = static_cast<std::size_t>(outer.count);
  for (const RingView& h : holes) total += static_cast<std::size_t>(std::max(h.count, 0));
  s.corners.clear();
  s.coords.clear();
  s.emitted.clear();
  s.failed = false;
  s.corners.reserve(total);
  s.coords.reserve(total);
  gluTessNormal(s.tess, n.x, n.y, n.z);
  gluTessBeginPolygon(s.tess, &s);
  auto contour = [&](RingView ring) {
    if (ring.count < 3) return;  // a hole of fewer corners has no area
    gluTessBeginContour(s.tess);
    for (int i = 0; i < ring.count; ++i) {
      s.corners.push_back(ring.corners[i]);
      const Vec3f& p = vertices[ring.corners[i].vindex];
      s.coords.push_back({p.x, p.y, p.z});
      gluTessVertex(s.tess, s.coords.back().data(), &s.corners.back());
    }
    gluTessEndContour(s.tess);
  };
  contour(outer);
  for (const RingView& h : holes) contour(h);
  gluTessEndPolygon(s.tess);
  if (s.failed || s.emitted.empty() || s.emitted.size() % 3 != 0) {
    Fan(outer, out);
    return true;
  }
  for (std::size_t i = 0; i < s.emitted.size(); i += 3)
    out->push_back({*s.emitted[i], *s.emitted[i + 1], *s.emitted[i + 2]});
  return true;
}

bool Triangulator::Triangulate(const std::vector<Vec3f>& vertices, const FaceData& face,
                               std::vector<CornerTriangle>* out) {
  std::vector<RingView> holes;
  holes.reserve(face.holes.size());
  for (const auto& h : face.holes) holes.push_back({h.data(), static_cast<int>(h.size())});
  return Triangulate(vertices.data(), static_cast<int>(vertices.size()),
                     {face.corners.data(), static_cast<int>(face.corners.size())}, holes, out);
}

void ForEachTriangle(
    const MeshData& mesh,
    const std::function<void(const FaceData&, const CornerTriangle&, const Vec3f&)>& visit) {
  Triangulator triangulator;
  std::vector<CornerTriangle> triangles;
  for (const FaceData& f : mesh.faces) {
    if (f.corners.size() < 3) continue;
    triangles.clear();
    triangulator.Triangulate(mesh.vertices, f, &triangles);
    const Vec3f n = FaceNormal(mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                               {f.corners.data(), static_cast<int>(f.corners.size())});
    for (const CornerTriangle& t : triangles) visit(f, t, n);
  }
}

MeshData WithoutHoles(const MeshData& mesh) {
  MeshData result;
  result.name = mesh.name;
  result.vertices = mesh.vertices;
  result.uvs = mesh.uvs;
  result.materials = mesh.materials;
  result.faces.reserve(mesh.faces.size());
  Triangulator triangulator;
  std::vector<CornerTriangle> triangles;
  for (const FaceData& f : mesh.faces) {
    if (f.holes.empty()) {
      result.faces.push_back(f);
      continue;
    }
    triangles.clear();
    triangulator.Triangulate(mesh.vertices, f, &triangles);
    for (const CornerTriangle& t : triangles) {
      FaceData piece;
      piece.corners.assign(t.begin(), t.end());
      piece.material = f.material;
      result.faces.push_back(std::move(piece));
    }
  }
  return result;
}

}  // namespace tsxhost
