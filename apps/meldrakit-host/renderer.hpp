// Software renderer of the host's 3D view: flat-shaded faces with a z-buffer, edges, and
// an object id per pixel for picking. It draws into plain buffers and needs no GPU, so the
// view behaves the same on a desktop, under Xvfb and on the offscreen platform.
//
// Work is split between threads without locks: each thread draws its share of the
// triangles into a layer of its own; the layers are then merged by depth, the threads
// taking every n-th stripe of rows, and the edges drawn over the merged frame the same
// way. Ties go to the lower layer, which holds the earlier triangles, so the frame is
// the same whatever the number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tsxapi.h"

namespace hostview {

// What the renderer keeps of one polyhedron: read once when the object enters the scene.
struct MeshCache {
  std::vector<Vec3f> vertices;         // object-local
  std::vector<uint32_t> triangles;     // 3 vertex indices each: fans of the faces' outer rings
  std::vector<uint32_t> triangleFace;  // face of each triangle
  std::vector<Vec3f> faceNormals;      // object-local, unit length (0 for degenerate faces)
  std::vector<uint32_t> faceColours;   // 0xRRGGBB from the face material's diffuse colour
  std::vector<uint32_t> edges;         // 2 vertex indices each, every edge once
  Vec3f lo{0, 0, 0}, hi{0, 0, 0};      // object-local bounds
  std::size_t faceCount() const { return faceNormals.size(); }
};

// Reads the object's mesh and materials from the host; edges only when withEdges.
std::shared_ptr<const MeshCache> BuildMeshCache(tsxSOBJ obj, bool withEdges);

// Orbit camera around a target; z is up, as in the modeller the host stands in for. Yaw 0
// and pitch 0 look along +y (the front view); yaw 90 looks along -x (the right view);
// pitch 90 looks down (the top view, +x to the right and +y up at yaw 0).
struct Camera {
  float yawDegrees = 35.0f;
  float pitchDegrees = 25.0f;
  float distance = 10.0f;
  Vec3f target{0, 0, 0};
  float fovYDegrees = 40.0f;
};

struct DrawObject {
  const MeshCache* mesh = nullptr;
  tsxTXMX transform{};    // object-local to world
  bool selected = false;  // tinted, its edges in the selection colour
  bool drawEdges = true;
  bool active = false;  // the focus mark: an outline around what is seen of it
};

// A vertex in view space (the camera looks down -z) and on the screen.
struct ProjectedVertex {
  Vec3f view;
  float sx, sy, iw;  // iw = 1/w; 0 when the vertex lies behind the near plane
};

// One frame: colour (0xFFRRGGBB), depth as 1/w (0 = nothing) and object number + 1 per
// pixel (0 = background), row after row.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> colour;
  std::vector<float> depth;
  std::vector<uint32_t> id;

  // Work space kept from frame to frame, so that a redraw allocates nothing.
  struct Layer {
    std::vector<uint32_t> colour;
    std::vector<float> depth;
    std::vector<uint32_t> id;
  };
  std::vector<Layer> layers;  // one per worker thread but the first
  std::vector<ProjectedVertex> projected;
  std::vector<uint32_t> shades;
};

// Draws the objects into frame (resized to width x height) from the camera. threads <= 0:
// as many as the machine has. In wireframe, every edge of every object is drawn, hidden
// ones too, over the background; the faces still fill the depth and the object ids, so a
// click inside an object picks it. An object drawn without edges is shaded even then.
void Render(const std::vector<DrawObject>& objects, const Camera& camera, int width, int height,
            Frame& frame, int threads = 0, bool wireframe = false);

// World bounds of the objects; false when there is nothing to bound.
bool WorldBounds(const std::vector<DrawObject>& objects, Vec3f& lo, Vec3f& hi);

// Camera distance and target that show the whole box for the camera's field of view.
void FrameBox(Camera& camera, Vec3f lo, Vec3f hi, float aspect);

// Moves the camera target in the view plane by a drag of (dx, dy) pixels in a view
// height pixels high.
void Pan(Camera& camera, float dx, float dy, int height);

}  // namespace hostview
