// Contact regions: faces that lie in one plane within the tolerance, face opposite ways
// and overlap in an area. The touching area is cut out of both sides in their common
// plane; what lies outside it stays as faces (with holes, or smaller), and the vertices
// of each side are inserted into the other side's edges that run along them, so the
// result has no T-junction. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "huge_blocks.hpp"
#include "runcontext.hpp"
#include "tolerance.hpp"
#include "tsxapi.h"

namespace meldra {

// One face of the flat world-space mesh the stage works on.
struct ContactFace {
  std::vector<tsxCORNER> corners;             // outer ring, counter-clockwise seen from outside
  std::vector<std::vector<tsxCORNER>> holes;  // each wound against the outer ring
  uint16_t material = 0;                      // carried unchanged to every piece
  int32_t part = 0;                           // the part the face came from, carried unchanged
  int32_t source = -1;  // the caller's number for the face, carried to every piece
};

// Makes the host data of a corner the stage adds to a face from corners of that face
// and weights summing to 1 (the face's own mapping at the new corner: along the edge it
// lies on, else the affine fit of the face's corners), so that whatever the host keeps
// per corner (normals, further texture coordinates, colours) is interpolated as the
// first texture coordinate is. Without one, new corners carry zero data.
using CornerBlend =
    std::function<void(const tsxCORNER* from, const double* weights, int count, tsxCORNER& out)>;

struct ContactMesh {
  hugeblocks::Vector<Vec3f> vertices;  // world space
  hugeblocks::Vector<tsxUV> uvs;
  std::vector<ContactFace> faces;
  CornerBlend blend;  // may be empty
  // Optional: part p's own vertices are [partVertexStart[p], partVertexStart[p + 1]).
  // A vertex belongs to its own part and to the parts of the faces that use it.
  std::vector<int32_t> partVertexStart;
};

struct ContactReport {
  int32_t contacts =
      0;  // regions joined (each side's faces in it grouped by shared corners: the larger count)
  int32_t facesRemoved = 0;  // faces wholly inside a region
  int32_t facesCut = 0;      // faces that kept the part outside a region
  int32_t verticesWelded =
      0;  // vertices of a region's faces merged into another within the tolerance
  int32_t verticesAdded = 0;    // new vertices where the two sides' edges cross
  int32_t cornersInserted = 0;  // corners added to edges that run along vertices of the other side
  int32_t contactsSkipped = 0;  // contacts left alone: their plane coordinates exceed 1e10 units
  std::vector<std::pair<int32_t, int32_t>>
      partLinks;  // parts joined by a region, (lower, higher), each once
};

// A corner as the assembly's working mesh keeps it: the host's record without its data.
struct MeshCorner {
  int32_t vindex;   // vertex index
  int32_t uvindex;  // texture coordinate index; below 0: none
};
// A corner's host data, kept apart from its MeshCorner.
struct CornerData {
  uint8_t bytes[8];
};

// Finds every contact of the mesh and joins it at the tolerance. Faces without area
// (meldra_ring::EnclosesArea) are in no contact. Corners of the two sides are welded within the
// tolerance, except two vertices of one part (below), unless they are one point. Faces in no
// contact keep their records; pieces of a cut face follow it in face order and keep its material,
// part and source. Existing vertices and texture coordinates keep their numbers (new ones are
// appended); those no face uses any more stay (the assembly's writing leaves them out). Near-linear
// in the face count: faces are paired through their planes and a grid of their bounds, never all
// against all. Ticks ctx's progress (caption "Joining contacts..."); false when an abort
// stopped it (ctx's LastError set), the mesh then half done, for the caller to discard.
bool CutContacts(ContactMesh& mesh, const PointTolerance& tolerance, ContactReport& report,
                 RunContext& ctx);

// Which faces may lie in a contact: a face facing the opposite way has the same plane
// within the tolerance (planes of outer rings). For callers that keep faces in records of
// their own and hand CutContacts only these faces and the faces sharing a vertex with
// them. outerRing(f, count) gives face f's outer ring and its corner count.
std::vector<uint8_t> FacesThatMayTouch(
    const hugeblocks::Vector<Vec3f>& vertices, int32_t faceCount,
    const std::function<const MeshCorner*(int32_t face, int32_t& count)>& outerRing,
    const PointTolerance& tolerance);

}  // namespace meldra
