/*
 * Turns host polyhedra into cached triangle fans, face normals, colours and unique edges, then
 * renders them in software with CPU threads and no locks. Render runs up to four passes, and
 * RunParallel joins all threads between them. The first pass projects vertices and shades faces
 * into shared arrays at per-object offsets. The second rasterises each thread's triangles into its
 * own depth layer. The third merges the layers into the frame by row stripes and draws edges, and
 * the last outlines the active object. WorldBounds, FrameBox and Pan derive the camera target and
 * distance from the same view matrix and field of view that Render uses.
 */
#include "renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "tsxhost.hpp"

namespace hostview {
namespace {

// In the merge and outline passes, thread t takes stripes t, t+threads, and so on. With 4 threads,
// row 70 is in stripe 4 and so belongs to thread 0.
constexpr int kStripeRows = 16;
constexpr uint32_t kDefaultColour = 0xCCCCCC;
constexpr uint32_t kEdgeColour = 0xFF1E2024;
constexpr uint32_t kSelectedEdgeColour = 0xFF3FB8FF;
constexpr uint32_t kWireColour = 0xFFC8CCD2;     // unselected edges in wireframe
constexpr uint32_t kActiveOutline = 0xFFFFC21A;  // the focus mark
constexpr int kOutlineWidth = 2;                 // pixels
constexpr float kSelectedTint[3] = {0.25f, 0.72f, 1.0f};
constexpr float kPi = 3.14159265358979f;

Vec3f Sub(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f Cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f Normalised(Vec3f v) {
  const float len = std::sqrt(Dot(v, v));
  return len > 0.0f ? Vec3f{v.x / len, v.y / len, v.z / len} : Vec3f{0, 0, 0};
}

uint32_t Pack(float r, float g, float b) {
  auto c = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Runs work(t) for t in [0, threads) and returns when all are done.
template <typename Work>
void RunParallel(int threads, const Work& work) {
  // Thread 0's work runs on the calling thread, so only threads - 1 threads are spawned. Render
  // always passes at least 1.
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) pool.emplace_back([&work, t] { work(t); });
  work(0);
  for (std::thread& th : pool) th.join();
}

// Affine 3x4 matrices, row-major like tsxTXMX.
struct Affine {
  float m[3][4];
};

// Treats both matrices as 4x4 with an implicit bottom row 0 0 0 1. Each output entry is a's 3x3
// part times b's 3x4, and a's translation is added only in column 3.
Affine Multiply(const Affine& a, const tsxTXMX& b) {
  Affine out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = j == 3 ? a.m[i][3] : 0.0f;
      for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
      out.m[i][j] = s;
    }
  }
  return out;
}

Vec3f Apply(const float (&m)[3][4], Vec3f p) {
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Cofactor matrix of the linear part: transforms normals up to a scale factor, which is
// enough because they are normalised afterwards.
void Cofactors(const Affine& a, float (&n)[3][3]) {
  // Each row is the cross product of the other two rows, in cyclic order.
  const auto& m = a.m;
  n[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  n[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  n[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  n[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  n[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  n[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  n[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  n[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  n[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

// The rows are the camera's right, up and back axes, so a world point comes out in view space with
// the camera looking down -z. Column 3, -dot(axis, eye), moves the eye to the origin.
Affine ViewMatrix(const Camera& c) {
  const float yaw = c.yawDegrees * kPi / 180.0f, pitch = c.pitchDegrees * kPi / 180.0f;
  // From the target towards the eye: yaw 0 looks along +y, positive pitch looks down.
  const Vec3f back{std::cos(pitch) * std::sin(yaw), -std::cos(pitch) * std::cos(yaw),
                   std::sin(pitch)};
  const Vec3f eye{c.target.x + c.distance * back.x, c.target.y + c.distance * back.y,
                  c.target.z + c.distance * back.z};
  // Horizontal whatever the pitch: also straight up or down, where the cross product of
  // the up axis and the view direction would vanish or flip sign with rounding.
  const Vec3f right{std::cos(yaw), std::sin(yaw), 0.0f};
  // At yaw 0 and pitch 0, back is (0, -1, 0) and right is (1, 0, 0), so up is (0, 0, 1).
  const Vec3f up = Cross(back, right);
  Affine v{};
  const Vec3f rows[3] = {right, up, back};
  for (int i = 0; i < 3; ++i) {
    v.m[i][0] = rows[i].x;
    v.m[i][1] = rows[i].y;
    v.m[i][2] = rows[i].z;
    v.m[i][3] = -Dot(rows[i], eye);
  }
  return v;
}

using Projected = ProjectedVertex;

struct Screen {
  float cx, cy, focal, nearZ;  // nearZ: view-space z of the near plane (negative)
  Projected Project(Vec3f v) const {
    // A point with z above nearZ is closer than the near plane or behind the eye. It gets iw 0 to
    // mark it for clipping, and its view position is kept so that the crossing can be computed
    // later.
    if (v.z > nearZ) return {v, 0, 0, 0};
    const float iw = -1.0f / v.z;
    // Screen y grows downwards, hence cy minus. With focal 100 and v (1, 2, -4), iw is 0.25, sx is
    // cx + 25 and sy is cy - 50.
    return {v, cx + focal * v.x * iw, cy - focal * v.y * iw, iw};
  }
};

// Buffers one thread draws into, and the rows it may touch: every threads-th stripe
// from stripe t on (all rows when threads is 1).
struct Target {
  uint32_t* colour;
  float* depth;
  uint32_t* id;
  int width, height;
  int t = 0, threads = 1;
  // In the triangle pass, Target keeps t 0 and threads 1, so each thread fills whole rows of its
  // own layer. Only the merged passes set t and threads.
  bool Owns(int y) const { return threads == 1 || (y / kStripeRows) % threads == t; }
};

void FillTriangle(const Target& tg, const Projected& a, Projected b, Projected c, uint32_t colour,
                  uint32_t id) {
  // Rows and columns of the pixel centres within the bounds first: most triangles of a
  // big mesh cover no pixel centre at all and end here.
  const float minY = std::min({a.sy, b.sy, c.sy}), maxY = std::max({a.sy, b.sy, c.sy});
  // Pixel centres lie at y + 0.5. For example, minY 2.7 and maxY 5.2 cover rows 3 and 4 (centres
  // 3.5 and 4.5). Clamping to the frame keeps the loops inside the buffers.
  const int y0 = static_cast<int>(std::max(0.0f, std::ceil(minY - 0.5f)));
  const int y1 = static_cast<int>(std::min(tg.height - 1.0f, std::floor(maxY - 0.5f)));
  if (y0 > y1) return;
  const float minX = std::min({a.sx, b.sx, c.sx}), maxX = std::max({a.sx, b.sx, c.sx});
  const int x0 = static_cast<int>(std::max(0.0f, std::ceil(minX - 0.5f)));
  const int x1 = static_cast<int>(std::min(tg.width - 1.0f, std::floor(maxX - 0.5f)));
  if (x0 > x1) return;
  // This is twice the signed area. Swapping b and c turns a clockwise triangle counter-clockwise,
  // so the edge values below are non-negative inside whatever the winding.
  float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
  if (!(std::fabs(area) > 0.0f)) return;  // degenerate or not finite
  if (area < 0) {
    std::swap(b, c);
    area = -area;
  }
  const float inv = 1.0f / area;
  // Edge functions: w0 weighs a (edge b->c), w1 weighs b (edge c->a), w2 weighs c.
  const float e0x = -(c.sy - b.sy), e0y = c.sx - b.sx;
  const float e1x = -(a.sy - c.sy), e1y = a.sx - c.sx;
  const float e2x = -(b.sy - a.sy), e2y = b.sx - a.sx;
  const uint32_t argb = 0xFF000000u | colour;
  const float px = x0 + 0.5f;
  for (int y = y0; y <= y1; ++y) {
    if (!tg.Owns(y)) continue;
    const float py = y + 0.5f;
    // These are the edge values at the row's first pixel centre. Each step right adds the edge's x
    // coefficient instead of evaluating the edge again.
    float w0 = e0x * (px - b.sx) + e0y * (py - b.sy);
    float w1 = e1x * (px - c.sx) + e1y * (py - c.sy);
    float w2 = e2x * (px - a.sx) + e2y * (py - a.sy);
    const std::size_t row = static_cast<std::size_t>(y) * tg.width;
    uint32_t* col = tg.colour + row;
    float* dep = tg.depth + row;
    uint32_t* ids = tg.id + row;
    for (int x = x0; x <= x1; ++x, w0 += e0x, w1 += e1x, w2 += e2x) {
      // A centre that lies exactly on an edge counts as covered. Where two triangles reach the
      // same depth, the first one drawn keeps the pixel, because the test below is strict.
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      // 1/w is linear in screen space, so the barycentric mix of the corners' iw gives the exact
      // depth. Larger values are nearer, and the cleared value 0 loses to any visible point.
      const float z = (w0 * a.iw + w1 * b.iw + w2 * c.iw) * inv;
      if (z > dep[x]) {
        dep[x] = z;
        col[x] = argb;
        ids[x] = id;
      }
    }
  }
}

// Point where the segment a-b crosses the near plane.
Vec3f NearCrossing(Vec3f a, Vec3f b, float nearZ) {
  // The ends must lie on opposite sides of the plane, so b.z differs from a.z. With a.z -5, b.z 1
  // and nearZ -1, s is 4/6.
  const float s = (nearZ - a.z) / (b.z - a.z);
  return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), nearZ};
}

void DrawTriangle(const Target& tg, const Screen& sc, const Projected& a, const Projected& b,
                  const Projected& c, uint32_t colour, uint32_t id) {
  const int front = (a.iw > 0) + (b.iw > 0) + (c.iw > 0);
  if (front == 3) return FillTriangle(tg, a, b, c, colour, id);
  if (front == 0) return;
  // Clip the ring against the near plane; what stays is a triangle or a quad.
  const Projected* ring[3] = {&a, &b, &c};
  Projected out[4];
  int n = 0;
  // Walks the edges p->q, keeping each corner in front and adding the crossing wherever an edge
  // changes side. One corner behind gives 4 points; two behind give 3.
  for (int i = 0; i < 3; ++i) {
    const Projected& p = *ring[i];
    const Projected& q = *ring[(i + 1) % 3];
    if (p.iw > 0) out[n++] = p;
    if ((p.iw > 0) != (q.iw > 0)) {
      out[n++] = sc.Project(NearCrossing(p.view, q.view, sc.nearZ));
    }
  }
  // Fans the clipped polygon from its first point.
  for (int i = 1; i + 1 < n; ++i) FillTriangle(tg, out[0], out[i], out[i + 1], colour, id);
}

// A line; depth-tested, an edge passes where it lies on the surface drawn at that pixel.
void DrawLine(const Target& tg, const Screen& sc, Projected a, Projected b, uint32_t argb,
              bool depthTest) {
  // If one end is behind, it is replaced by the near-plane crossing, measured from the end that is
  // in front.
  if (a.iw <= 0 && b.iw <= 0) return;
  if (a.iw <= 0) a = sc.Project(NearCrossing(b.view, a.view, sc.nearZ));
  if (b.iw <= 0) b = sc.Project(NearCrossing(a.view, b.view, sc.nearZ));
  // The sum is not finite when any coordinate is NaN or infinite.
  if (!std::isfinite(a.sx + a.sy + b.sx + b.sy)) return;
  // Clip the segment to the frame (Liang-Barsky) so that off-screen parts cost nothing.
  float t0 = 0, t1 = 1;
  const float dx = b.sx - a.sx, dy = b.sy - a.sy;
  const float p[4] = {-dx, dx, -dy, dy};
  // For each frame side, the line meets the side at t = q/p. Entering sides (p < 0) raise t0 and
  // leaving sides lower t1. With p = 0 the line is parallel to the side and is rejected if it lies
  // outside.
  const float q[4] = {a.sx, tg.width - 1.0f - a.sx, a.sy, tg.height - 1.0f - a.sy};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
    } else {
      const float r = q[i] / p[i];
      if (p[i] < 0)
        t0 = std::max(t0, r);
      else
        t1 = std::min(t1, r);
    }
  }
  if (!(t0 <= t1)) return;
  const float xa = a.sx + t0 * dx, ya = a.sy + t0 * dy, za = a.iw + t0 * (b.iw - a.iw);
  const float xb = a.sx + t1 * dx, yb = a.sy + t1 * dy, zb = a.iw + t1 * (b.iw - a.iw);
  // One step per pixel along the longer axis: from (0, 0) to (10, 3) gives 10 steps, which is 11
  // points.
  const int steps = static_cast<int>(std::ceil(std::max(std::fabs(xb - xa), std::fabs(yb - ya))));
  for (int i = 0; i <= steps; ++i) {
    const float s = steps ? static_cast<float>(i) / steps : 0.0f;
    const int x = static_cast<int>(xa + s * (xb - xa) + 0.5f);
    const int y = static_cast<int>(ya + s * (yb - ya) + 0.5f);
    // Owns limits each thread to its own row stripes, so threads drawing into the merged frame
    // never write the same pixel.
    if (x < 0 || y < 0 || x >= tg.width || y >= tg.height || !tg.Owns(y)) continue;
    const std::size_t at = static_cast<std::size_t>(y) * tg.width + x;
    const float z = za + s * (zb - za);
    // The 0.5% tolerance lets an edge pass on the face it bounds. At a pixel of depth 0.2, the
    // line shows from 0.199 up.
    if (!depthTest || z >= tg.depth[at] * 0.995f) tg.colour[at] = argb;
  }
}

// Drawn as edges alone in wireframe; an object without edges stays shaded.
bool Wired(const DrawObject& o) { return o.drawEdges && !o.mesh->edges.empty(); }

// A vertical gradient from RGB (96, 102, 114) in the top row to (44, 48, 58) in the bottom row.
uint32_t Background(int y, int height) {
  const float s = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
  return 0xFF000000u |
         Pack((96 - 52 * s) / 255.0f, (102 - 54 * s) / 255.0f, (114 - 56 * s) / 255.0f);
}

}  // namespace

std::shared_ptr<const MeshCache> BuildMeshCache(tsxSOBJ obj, bool withEdges) {
  auto cache = std::make_shared<MeshCache>();
  // The host's own arrays: a copy of every face record would cost more than all the rest.
  const int nv = tsxPolyhGetNbrVxs(obj), nf = tsxPolyhGetNbrFaces(obj);
  const Vec3f* vx = tsxPolyhGetVxArray(obj);
  tsxFACE* const* faces = tsxPolyhGetFaceptrArray(obj);
  // With no vertices the cache stays empty. With vertices but no faces, only the vertices and
  // bounds are filled.
  if (!vx || nv <= 0) return cache;
  cache->vertices.assign(vx, vx + nv);
  cache->lo = cache->hi = vx[0];
  for (const Vec3f& v : cache->vertices) {
    cache->lo = {std::min(cache->lo.x, v.x), std::min(cache->lo.y, v.y),
                 std::min(cache->lo.z, v.z)};
    cache->hi = {std::max(cache->hi.x, v.x), std::max(cache->hi.y, v.y),
                 std::max(cache->hi.z, v.z)};
  }
  if (!faces || nf <= 0) return cache;
  std::vector<uint32_t> materialColours;
  for (const tsxhost::Material& m : tsxhost::ReadMaterials(obj))
    materialColours.push_back(Pack(m.kd[0], m.kd[1], m.kd[2]));

  // A face of n corners fans into n - 2 triangles, so a pentagon gives 3. The count only sizes the
  // reservations.
  std::size_t triangleCount = 0;
  for (int fi = 0; fi < nf; ++fi)
    if (faces[fi] && faces[fi]->nbrCorners >= 3) triangleCount += faces[fi]->nbrCorners - 2;
  cache->triangles.reserve(triangleCount * 3);
  cache->triangleFace.reserve(triangleCount);
  cache->faceNormals.reserve(nf);
  cache->faceColours.reserve(nf);
  std::vector<uint64_t> edgeKeys;
  for (int fi = 0; fi < nf; ++fi) {
    const tsxFACE* face = faces[fi];
    const int n = face && face->corners ? face->nbrCorners : 0;
    const tsxCORNER* ring = n > 0 ? face->corners : nullptr;
    // Every face gets a colour and a normal, including invalid faces, so that both arrays are
    // indexed by face number. A face without a usable material gets kDefaultColour.
    cache->faceColours.push_back(face && face->materialIndex < materialColours.size()
                                     ? materialColours[face->materialIndex]
                                     : kDefaultColour);
    bool valid = n >= 3;
    // A face with any vertex index outside [0, nv) gets a zero normal and no triangles or edges,
    // so the later passes never index past the vertices.
    for (int i = 0; valid && i < n; ++i) valid = ring[i].vindex >= 0 && ring[i].vindex < nv;
    if (!valid) {
      cache->faceNormals.push_back({0, 0, 0});
      continue;
    }
    // Newell's normal: right for any planar ring, convex or not.
    Vec3f normal{0, 0, 0};
    // Newell's sums of the edge terms: the result is twice the area times the unit normal, which
    // Normalised then scales away.
    for (int i = 0; i < n; ++i) {
      const Vec3f& p = vx[ring[i].vindex];
      const Vec3f& q = vx[ring[(i + 1) % n].vindex];
      normal.x += (p.y - q.y) * (p.z + q.z);
      normal.y += (p.z - q.z) * (p.x + q.x);
      normal.z += (p.x - q.x) * (p.y + q.y);
    }
    cache->faceNormals.push_back(Normalised(normal));
    // Fans the face from corner 0; this is exact for convex rings.
    for (int i = 1; i + 1 < n; ++i) {
      cache->triangles.push_back(static_cast<uint32_t>(ring[0].vindex));
      cache->triangles.push_back(static_cast<uint32_t>(ring[i].vindex));
      cache->triangles.push_back(static_cast<uint32_t>(ring[i + 1].vindex));
      cache->triangleFace.push_back(static_cast<uint32_t>(fi));
    }
    if (withEdges) {
      for (int i = 0; i < n; ++i) {
        // Each undirected edge becomes one key with the lower index in the high half. The sort and
        // unique below then keep a shared edge once: 7->3 and 3->7 both give 3 << 32 | 7.
        uint64_t a = static_cast<uint32_t>(ring[i].vindex);
        uint64_t b = static_cast<uint32_t>(ring[(i + 1) % n].vindex);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        edgeKeys.push_back(a << 32 | b);
      }
    }
  }
  std::sort(edgeKeys.begin(), edgeKeys.end());
  edgeKeys.erase(std::unique(edgeKeys.begin(), edgeKeys.end()), edgeKeys.end());
  cache->edges.reserve(edgeKeys.size() * 2);
  for (uint64_t k : edgeKeys) {
    cache->edges.push_back(static_cast<uint32_t>(k >> 32));
    cache->edges.push_back(static_cast<uint32_t>(k));
  }
  return cache;
}

void Render(const std::vector<DrawObject>& objects, const Camera& camera, int width, int height,
            Frame& frame, int threads, bool wireframe) {
  // Every buffer has at least one pixel, and the thread count is kept between 1 and 16.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, 16);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  frame.width = width;
  frame.height = height;
  frame.colour.resize(pixels);
  frame.depth.resize(pixels);
  frame.id.resize(pixels);
  // Thread 0 draws straight into the frame; threads 1 and up each get one layer.
  frame.layers.resize(threads - 1);
  for (Frame::Layer& l : frame.layers) {
    l.colour.resize(pixels);
    l.depth.resize(pixels);
    l.id.resize(pixels);
  }
  auto layer = [&](int t) {
    if (t == 0)
      return Target{frame.colour.data(), frame.depth.data(), frame.id.data(), width, height};
    Frame::Layer& l = frame.layers[t - 1];
    return Target{l.colour.data(), l.depth.data(), l.id.data(), width, height};
  };

  const Affine view = ViewMatrix(camera);
  Screen sc{};
  sc.cx = width * 0.5f;
  sc.cy = height * 0.5f;
  // Pixels per unit at distance 1: half the height over the tangent of half the vertical field.
  // Height 600 with a 40 degree field gives about 300 / 0.364, roughly 824.
  sc.focal = height * 0.5f / std::tan(camera.fovYDegrees * kPi / 360.0f);
  // The near plane sits a thousandth of the orbit distance in front of the eye, and never closer
  // than 1e-6: distance 10 puts it at z -0.01.
  sc.nearZ = -std::max(camera.distance * 1e-3f, 1e-6f);
  const Vec3f light = Normalised(Vec3f{-0.35f, 0.55f, 0.75f});  // view space, upper left

  // Every object's vertices, faces and triangles in one index space each, so that the
  // work splits evenly between the threads whatever the sizes of the objects.
  struct Prepared {
    Affine modelView;
    float normals[3][3];
    std::size_t firstVertex, firstFace, firstTriangle;
  };
  std::vector<Prepared> prep(objects.size());
  std::size_t totalVertices = 0, totalFaces = 0, totalTriangles = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    prep[i].modelView = Multiply(view, objects[i].transform);
    Cofactors(prep[i].modelView, prep[i].normals);
    prep[i].firstVertex = totalVertices;
    prep[i].firstFace = totalFaces;
    prep[i].firstTriangle = totalTriangles;
    totalVertices += objects[i].mesh->vertices.size();
    totalFaces += objects[i].mesh->faceCount();
    totalTriangles += objects[i].mesh->triangleFace.size();
  }
  frame.projected.resize(totalVertices);
  frame.shades.resize(totalFaces);
  Projected* const projected = frame.projected.data();
  uint32_t* const shades = frame.shades.data();
  // The part [begin, end) of thread t's share of n items that falls in [first, first + count).
  auto share = [threads](int t, std::size_t n, std::size_t first, std::size_t count) {
    // Thread t's global range is [n*t/threads, n*(t+1)/threads), clamped to the object's range.
    // With 10 items, 3 threads and an object at [4, 8), thread 1 has global [3, 6), which is local
    // [0, 2).
    const std::size_t lo = n * t / threads, hi = n * (t + 1) / threads;
    const std::size_t begin = std::clamp(lo, first, first + count),
                      end = std::clamp(hi, first, first + count);
    return std::pair<std::size_t, std::size_t>{begin - first, end - first};
  };

  // Each thread writes only its own ranges of projected and shades, so no locks are needed. The
  // join before the next pass makes every entry visible to all threads.
  RunParallel(threads, [&](int t) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const MeshCache& m = *objects[i].mesh;
      const Prepared& p = prep[i];
      const auto [v0, v1] = share(t, totalVertices, p.firstVertex, m.vertices.size());
      for (std::size_t v = v0; v < v1; ++v)
        projected[p.firstVertex + v] = sc.Project(Apply(p.modelView.m, m.vertices[v]));
      const bool sel = objects[i].selected;
      const auto [f0, f1] = share(t, totalFaces, p.firstFace, m.faceCount());
      for (std::size_t f = f0; f < f1; ++f) {
        const Vec3f n0 = m.faceNormals[f];
        const auto& nm = p.normals;
        // A degenerate face's zero normal stays zero here and gets the ambient shade 0.25.
        const Vec3f n = Normalised({nm[0][0] * n0.x + nm[0][1] * n0.y + nm[0][2] * n0.z,
                                    nm[1][0] * n0.x + nm[1][1] * n0.y + nm[1][2] * n0.z,
                                    nm[2][0] * n0.x + nm[2][1] * n0.y + nm[2][2] * n0.z});
        // fabs lights back faces like front ones. Shading runs from 0.25 to 1, for example 0.25
        // when the normal is perpendicular to the light.
        const float s = 0.25f + 0.75f * std::fabs(Dot(n, light));  // two-sided
        const uint32_t c = m.faceColours[f];
        float r = ((c >> 16) & 255) / 255.0f, g = ((c >> 8) & 255) / 255.0f, b = (c & 255) / 255.0f;
        if (sel) {  // pulled towards the selection colour, whatever the material
          r = r * 0.7f + kSelectedTint[0] * 0.3f;
          g = g * 0.7f + kSelectedTint[1] * 0.3f;
          b = b * 0.7f + kSelectedTint[2] * 0.3f;
        }
        shades[p.firstFace + f] = Pack(r * s, g * s, b * s);
      }
    }
  });

  // Each thread clears only the depth of its layer. The merge ignores colour and id wherever depth
  // is 0. Ids are object index + 1, which leaves 0 for the background.
  RunParallel(threads, [&](int t) {
    const Target tg = layer(t);
    std::fill_n(tg.depth, pixels, 0.0f);
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const MeshCache& m = *objects[i].mesh;
      const Projected* pv = projected + prep[i].firstVertex;
      const uint32_t* shade = shades + prep[i].firstFace;
      const uint32_t id = static_cast<uint32_t>(i + 1);
      const auto [k0, k1] = share(t, totalTriangles, prep[i].firstTriangle, m.triangleFace.size());
      for (std::size_t k = k0; k < k1; ++k) {
        const uint32_t* tri = m.triangles.data() + 3 * k;
        DrawTriangle(tg, sc, pv[tri[0]], pv[tri[1]], pv[tri[2]], shade[m.triangleFace[k]], id);
      }
    }
  });

  RunParallel(threads, [&](int t) {
    Target tg = layer(0);
    tg.t = t;
    tg.threads = threads;
    for (int y = 0; y < height; ++y) {
      if (!tg.Owns(y)) continue;
      const std::size_t row = static_cast<std::size_t>(y) * width;
      const uint32_t background = Background(y, height);
      for (std::size_t at = row; at < row + width; ++at) {
        // Layers are scanned in order and only strictly greater depth replaces a value. Since
        // share hands lower threads the earlier triangles, ties resolve as one thread would
        // resolve them.
        for (int l = 1; l < threads; ++l) {
          const Target other = layer(l);
          if (other.depth[at] > tg.depth[at]) {  // ties stay with the earlier triangles
            tg.depth[at] = other.depth[at];
            tg.colour[at] = other.colour[at];
            tg.id[at] = other.id[at];
          }
        }
        if (tg.depth[at] == 0.0f) {
          tg.colour[at] = background;
          tg.id[at] = 0;
        } else if (wireframe && Wired(objects[tg.id[at] - 1])) {
          tg.colour[at] = background;
        }
      }
    }
    // Every thread walks every edge but draws only into its own stripes. Line drawing is therefore
    // repeated per thread, while the writes never overlap.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i].drawEdges) continue;
      const MeshCache& m = *objects[i].mesh;
      const Projected* pv = projected + prep[i].firstVertex;
      const uint32_t colour = objects[i].selected ? kSelectedEdgeColour
                              : wireframe         ? kWireColour
                                                  : kEdgeColour;
      for (std::size_t e = 0; e + 1 < m.edges.size(); e += 2)
        DrawLine(tg, sc, pv[m.edges[e]], pv[m.edges[e + 1]], colour, !wireframe);
    }
  });

  // The focus mark, over everything: the rim of what is seen of the active object, where
  // a pixel within kOutlineWidth (across or down) shows something else.
  uint32_t activeId = 0;
  // If several objects are marked active, the last one gets the outline.
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (objects[i].active) activeId = static_cast<uint32_t>(i + 1);
  if (activeId == 0) return;
  // This pass reads ids and writes only colour, so the rim tests always see the merged ids.
  RunParallel(threads, [&](int t) {
    Target tg = layer(0);
    tg.t = t;
    tg.threads = threads;
    const uint32_t* ids = frame.id.data();
    for (int y = 0; y < height; ++y) {
      if (!tg.Owns(y)) continue;
      for (int x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        if (ids[at] != activeId) continue;
        bool rim = false;
        for (int d = 1; d <= kOutlineWidth && !rim; ++d) {
          // Pixels at the frame border count as rim, and the short-circuit skips reads outside the
          // frame. Only the four axis directions are checked, so a pixel whose only other-object
          // neighbour is diagonal is no rim.
          rim = x - d < 0 || x + d >= width || y - d < 0 || y + d >= height ||
                ids[at - d] != activeId || ids[at + d] != activeId ||
                ids[at - static_cast<std::size_t>(d) * width] != activeId ||
                ids[at + static_cast<std::size_t>(d) * width] != activeId;
        }
        if (rim) tg.colour[at] = kActiveOutline;
      }
    }
  });
}

// Transforms the eight corners of each local box. The result contains the objects, but under
// rotation it can be larger than their tight bounds. Empty meshes and non-finite corners are
// skipped.
bool WorldBounds(const std::vector<DrawObject>& objects, Vec3f& lo, Vec3f& hi) {
  bool any = false;
  for (const DrawObject& o : objects) {
    if (o.mesh->vertices.empty()) continue;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3f p{corner & 1 ? o.mesh->hi.x : o.mesh->lo.x,
                    corner & 2 ? o.mesh->hi.y : o.mesh->lo.y,
                    corner & 4 ? o.mesh->hi.z : o.mesh->lo.z};
      const Vec3f w = Apply(o.transform.m, p);
      if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) continue;
      if (!any) {
        lo = hi = w;
        any = true;
      }
      lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
      hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
  }
  return any;
}

void FrameBox(Camera& camera, Vec3f lo, Vec3f hi, float aspect) {
  camera.target = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  const Vec3f d = Sub(hi, lo);
  // The radius is half the box diagonal. The lower limit keeps the distance positive for a box
  // that is a single point.
  const float radius = std::max(0.5f * std::sqrt(Dot(d, d)), 1e-3f);
  const float halfY = camera.fovYDegrees * kPi / 360.0f;
  // Uses the narrower half-field. With aspect 0.5 and fov 40, the horizontal half-angle is
  // atan(0.182), about 10.3 degrees, which is used instead of 20.
  const float half = std::min(halfY, std::atan(std::tan(halfY) * std::max(aspect, 1e-3f)));
  // At radius / sin(half) a sphere of that radius just fits the half-angle; 5% is added as a
  // margin. Radius 1 with a 20 degree half-angle gives about 3.07.
  camera.distance = radius / std::sin(half) * 1.05f;
}

void Pan(Camera& camera, float dx, float dy, int height) {
  const Affine v = ViewMatrix(camera);
  // World units per pixel at the target's depth. Distance 10, fov 40 and height 600 give 2 * 10 *
  // 0.364 / 600, about 0.0121.
  const float perPixel =
      2.0f * camera.distance * std::tan(camera.fovYDegrees * kPi / 360.0f) / std::max(height, 1);
  const Vec3f right{v.m[0][0], v.m[0][1], v.m[0][2]}, up{v.m[1][0], v.m[1][1], v.m[1][2]};
  // The target moves against a horizontal drag and up for a downward drag, since screen y grows
  // down. The scene therefore follows the cursor.
  camera.target.x += (-dx * right.x + dy * up.x) * perPixel;
  camera.target.y += (-dx * right.y + dy * up.y) * perPixel;
  camera.target.z += (-dx * right.z + dy * up.z) * perPixel;
}

}  // namespace hostview
