// Triangles of a polygon face, holes included: what every writer uses for a format that
// holds only triangles (glTF, STL) and for faces with holes in formats without holes
// (OBJ, PLY), so that the written faces cover exactly the face's area.
//
// The triangulation is constrained by the face's own edges (the GLU tessellator, in the
// face's plane), so concave outer rings and holes come out right, unlike a fan. Every
// triangle corner is one of the face's corners (its vertex, texture coordinate and host
// data unchanged); no vertex is added. Triangles keep the outer ring's orientation.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tsxhost.hpp"

namespace tsxhost {

// A ring of corners that someone else owns.
struct RingView {
  const tsxCORNER* corners = nullptr;
  int count = 0;
};

using CornerTriangle = std::array<tsxCORNER, 3>;

// The face's normal by Newell's method over its outer ring (unit length); (0, 0, 1)
// for a ring without area. Corners whose vertex index is outside the array are skipped.
Vec3f FaceNormal(const Vec3f* vertices, int nbrVertices, RingView outer);

// Reusable triangulator: holds one tessellator, so that a mesh of many faces does not
// set one up per face. Not shared between threads.
class Triangulator {
 public:
  Triangulator();
  ~Triangulator();
  Triangulator(const Triangulator&) = delete;
  Triangulator& operator=(const Triangulator&) = delete;

  // Appends the face's triangles to out. A triangle without holes is passed through.
  // Where the tessellator finds nothing to fill (a face without area) or gives up (a
  // ring that crosses itself so that a new vertex would be needed), the outer ring is
  // split as a fan instead, so that no face is lost. Corners whose vertex index is
  // outside [0, nbrVertices) make the face yield no triangle; false is returned then.
  bool Triangulate(const Vec3f* vertices, int nbrVertices, RingView outer,
                   const std::vector<RingView>& holes, std::vector<CornerTriangle>* out);

  // The same for a face of a mesh.
  bool Triangulate(const std::vector<Vec3f>& vertices, const FaceData& face,
                   std::vector<CornerTriangle>* out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Every triangle of every face of at least 3 corners, in face order, with its face and
// the face's normal: what the triangle-only writers write.
void ForEachTriangle(
    const MeshData& mesh,
    const std::function<void(const FaceData&, const CornerTriangle&, const Vec3f&)>& visit);

// The mesh with every face that has holes replaced by its triangles (same material);
// faces without holes are kept as they are, in order.
MeshData WithoutHoles(const MeshData& mesh);

}  // namespace tsxhost
