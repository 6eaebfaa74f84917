// The assembly's working mesh: every part read into world space, and the parts' scale.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "assembly.hpp"
#include "assembly_stage.hpp"
#include "errors.hpp"
#include "convert.hpp"

namespace meldra {

using namespace assemblystage;

namespace {

// True only when n is below INT32_MAX, so each count and every index under it still fits the
// int32_t casts and fields used later. A count of exactly INT32_MAX is rejected as well.
bool FitsIndex(std::size_t n) {
  return n < static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

}  // namespace

// Appends one ring and closes it by pushing the new corner total, so ring r spans
// ringCornerStart[r] up to ringCornerStart[r + 1]. A negative count gives an empty ring.
void WorkingMesh::AddRing(const tsxCORNER* ring, int32_t count) {
  const int32_t n = std::max(0, count);
  // Per-corner bytes are only worth storing once some corner carries a nonzero byte. An all-zero
  // ring does not start cornerData.
  const bool hasData = std::any_of(ring, ring + n, [](const tsxCORNER& c) {
    return std::any_of(std::begin(c.data), std::end(c.data), [](uint8_t b) { return b != 0; });
  });
  StartData(hasData);
  for (int32_t k = 0; k < n; ++k) corners.push_back({ring[k].vindex, ring[k].uvindex});
  // Once cornerData exists it must grow with corners, so this ring's bytes are copied even when
  // they are all zero.
  if (!cornerData.empty() || hasData)
    for (int32_t k = 0; k < n; ++k) {
      CornerData d;
      std::memcpy(d.bytes, ring[k].data, sizeof d.bytes);
      cornerData.push_back(d);
    }
  ringCornerStart.push_back(static_cast<uint32_t>(corners.size()));
}

// Copies ring r of another mesh, which needs r + 1 to be a valid entry of from.ringCornerStart.
// When from has no data but this mesh does, zero entries keep cornerData parallel to corners.
void WorkingMesh::AddRingOf(const WorkingMesh& from, uint32_t r) {
  const uint32_t c0 = from.ringCornerStart[r], c1 = from.ringCornerStart[r + 1];
  StartData(!from.cornerData.empty());
  corners.insert(corners.end(), from.corners.begin() + c0, from.corners.begin() + c1);
  if (!from.cornerData.empty())
    cornerData.insert(cornerData.end(), from.cornerData.begin() + c0, from.cornerData.begin() + c1);
  else if (!cornerData.empty())
    cornerData.resize(corners.size(), CornerData{});
  ringCornerStart.push_back(static_cast<uint32_t>(corners.size()));
}

// Starts cornerData lazily, filling zero entries for the corners already added so that index c
// still means the same corner in both arrays. It does nothing when there is no data or the array
// has already been started.
void WorkingMesh::StartData(bool hasData) {
  if (!hasData || !cornerData.empty()) return;
  cornerData.reserve(corners.capacity());
  cornerData.resize(corners.size(), CornerData{});  // the corners so far carry none
}

// Face with rings: the outer ring comes first, then each non-null hole as a further ring. Null
// hole pointers are skipped.
void WorkingMesh::AddFace(int32_t part, uint16_t material, const tsxCORNER* outer,
                          int32_t outerCount, const tsxHOLE* const* holes, int32_t holeCount) {
  AddRing(outer, outerCount);
  for (int32_t h = 0; h < holeCount; ++h)
    if (holes[h]) AddRing(holes[h]->corners, holes[h]->nbrCorners);
  EndFace(part, material);
}

// Face with a single ring. With uvs null, every corner gets uvindex -1.
void WorkingMesh::AddFace(int32_t part, uint16_t material, const int32_t* vertices,
                          const int32_t* uvs, int32_t count) {
  for (int32_t k = 0; k < count; ++k) corners.push_back({vertices[k], uvs ? uvs[k] : -1});
  if (!cornerData.empty()) cornerData.resize(corners.size(), CornerData{});
  ringCornerStart.push_back(static_cast<uint32_t>(corners.size()));
  EndFace(part, material);
}

// The ring count so far closes the face, so face f spans rings faceRingStart[f] up to
// faceRingStart[f + 1]. For example, a first face with an outer ring and one hole leaves
// ringCornerStart {0,4,7}, and faceRingStart becomes {0,2}.
void WorkingMesh::EndFace(int32_t part, uint16_t material) {
  faceRingStart.push_back(static_cast<uint32_t>(ringCornerStart.size() - 1));
  facePart.push_back(part);
  faceMaterial.push_back(material);
}

PartView ObjectView(tsxSOBJ obj) {
  PartView v;
  // Only the low byte of the type is compared. A non-polyhedron returns the view without any
  // counts or arrays filled.
  v.polyhedron = (tsxSobjGetType(obj) & 0xFF) == tsxSOBJ_POLYHEDRON;
  if (!v.polyhedron) return v;
  v.transform = TransformOf(obj);
  v.vertices = tsxPolyhGetVxArray(obj);
  // Negative counts from the host are clamped to zero.
  v.vertexCount = std::max(0, tsxPolyhGetNbrVxs(obj));
  v.uvs = tsxPolyhGetUVArray(obj);
  v.uvCount = std::max(0, tsxPolyhGetNbrUV(obj));
  v.faceCount = std::max(0, tsxPolyhGetNbrFaces(obj));
  v.records = tsxPolyhGetFaceptrArray(obj);
  return v;
}

// Runs two passes. The first sums sizes to check the limits and reserve storage; the second
// copies, transforms and renumbers. It returns false after reporting an overflow, a bad index or a
// stop.
bool BuildWorkingMesh(const PartSource& parts, WorkingMesh& m, RunContext& ctx) {
  m = WorkingMesh();
  const int32_t partCount = parts.Count();
  std::size_t vertices = 0, uvs = 0, faces = 0, rings = 0, corners = 0;
  for (int32_t p = 0; p < partCount; ++p) {
    const PartView v = parts.View(p);
    vertices += static_cast<std::size_t>(v.vertexCount);
    uvs += static_cast<std::size_t>(v.uvCount);
    faces += static_cast<std::size_t>(v.faceCount);
    // Without face records, faces come from faceStart offsets. For example, faceStart {0,3,7}
    // gives two faces of 3 and 4 corners, each with a single ring.
    if (!v.records) {
      rings += static_cast<std::size_t>(v.faceCount);
      if (v.faceCount > 0) corners += v.faceStart[v.faceCount] - v.faceStart[0];
      continue;
    }
    for (int32_t f = 0; f < v.faceCount; ++f) {
      const tsxFACE* face = v.records[f];
      rings += 1;
      corners += std::max<int>(0, face->nbrCorners);
      const int32_t nh = tsxFaceGetNbrHoles(v.records[f]);
      tsxHOLE** holes = nh > 0 ? tsxFaceGetHoleptrArray(v.records[f]) : nullptr;
      for (int32_t h = 0; h < nh; ++h) {
        if (!holes[h]) continue;
        ++rings;
        corners += std::max<int>(0, holes[h]->nbrCorners);
      }
    }
  }
  if (!FitsIndex(vertices) || !FitsIndex(uvs) || !FitsIndex(faces) || !FitsIndex(rings) ||
      corners >= std::numeric_limits<uint32_t>::max()) {
    ctx.Report(kErrNoMemory);
    return false;
  }
  m.vertices.reserve(vertices);
  m.uvs.reserve(uvs);
  m.faceRingStart.reserve(faces + 1);
  m.ringCornerStart.reserve(rings + 1);
  m.corners.reserve(corners);
  m.facePart.reserve(faces);
  m.faceMaterial.reserve(faces);
  // The leading zeros turn the start arrays into prefix sums: entry i + 1 ends item i.
  m.faceRingStart.push_back(0);
  m.ringCornerStart.push_back(0);
  m.partVertexStart.reserve(static_cast<std::size_t>(partCount) + 1);
  m.partUvStart.reserve(static_cast<std::size_t>(partCount) + 1);
  m.partVertexStart.push_back(0);
  m.partUvStart.push_back(0);

  ChunkTicks ticks = Chunks(ctx, kCaptionRead);
  // Parts of one file share one transform: its frame is split and inverted once.
  std::optional<ObjectFrame> frame;
  tsxTXMX frameTransform{};
  for (int32_t p = 0; p < partCount; ++p) {
    const PartView v = parts.View(p);
    const int32_t nv = v.vertexCount, nuv = v.uvCount;
    const int32_t vbase = static_cast<int32_t>(m.vertices.size());
    const int32_t uvbase = static_cast<int32_t>(m.uvs.size());
    if (nv > 0) {
      m.vertices.insert(m.vertices.end(), v.vertices, v.vertices + nv);
      // The transform is compared byte for byte with the previous part only. Equal transforms that
      // are not adjacent rebuild the frame.
      if (!frame || std::memcmp(&frameTransform, &v.transform, sizeof frameTransform) != 0) {
        frame.emplace(v.transform);
        frameTransform = v.transform;
      }
      // Converts in place, over the copy just appended.
      frame->LocalToWorld(m.vertices.data() + vbase, nv);
    }
    if (nuv > 0) m.uvs.insert(m.uvs.end(), v.uvs, v.uvs + nuv);
    m.partVertexStart.push_back(vbase + nv);
    m.partUvStart.push_back(uvbase + nuv);

    for (int32_t f = 0; f < v.faceCount; ++f) {
      if (v.records) {
        tsxFACE* face = v.records[f];
        const int32_t nh = tsxFaceGetNbrHoles(face);
        m.AddFace(p, face->materialIndex, face->corners, face->nbrCorners,
                  nh > 0 ? tsxFaceGetHoleptrArray(face) : nullptr, nh);
      } else {
        const std::size_t c0 = v.faceStart[f];
        m.AddFace(p, v.faceMaterial[f], v.cornerVertex + c0, v.cornerUv ? v.cornerUv + c0 : nullptr,
                  static_cast<int32_t>(v.faceStart[f + 1] - c0));
      }
      // Into the working numbering; an index outside the part's arrays is bad input.
      for (uint32_t c = m.ringCornerStart[m.faceRingStart[m.FaceCount() - 1]]; c < m.corners.size();
           ++c) {
        MeshCorner& corner = m.corners[c];
        const int64_t vertex = int64_t{corner.vindex} - v.vertexBase;
        const int64_t uv = corner.uvindex < 0 ? -1 : int64_t{corner.uvindex} - v.uvBase;
        if (vertex < 0 || vertex >= nv || uv >= nuv || (corner.uvindex >= 0 && uv < 0)) {
          ctx.Report(tsxERR_BAD_INPUT);
          return false;
        }
        corner.vindex = static_cast<int32_t>(vertex) + vbase;
        if (corner.uvindex >= 0) corner.uvindex = static_cast<int32_t>(uv) + uvbase;
      }
      // One tick per face. A stopped run ends the build with false.
      if (!ticks.Step()) return false;
    }
  }
  // The build's result is whether the run may go on to the search stage.
  return Stage(ctx, kCaptionSearch);
}

PartsScale MeasureParts(const WorkingMesh& m) {
  PartsScale s;
  // The magnitude is the largest absolute finite coordinate. NaN and infinite values are ignored.
  for (std::size_t v = 0; v < m.vertices.size(); ++v) {
    const Vec3f& p = m.vertices[v];
    for (const float c : {p.x, p.y, p.z})
      if (std::isfinite(c)) s.magnitude = std::max(s.magnitude, double{std::fabs(c)});
  }
  // Squared lengths, every ring's edges; the root once at the end.
  double finest = std::numeric_limits<double>::infinity();
  int32_t finestFace = -1;
  for (int32_t f = 0; f < m.FaceCount(); ++f)
    for (uint32_t r = m.faceRingStart[f]; r < m.faceRingStart[f + 1]; ++r) {
      const uint32_t c0 = m.ringCornerStart[r], c1 = m.ringCornerStart[r + 1];
      for (uint32_t c = c0; c < c1; ++c) {
        const Vec3f& p = m.vertices[m.corners[c].vindex];
        // The last corner pairs with the ring's first corner, so a ring of n corners has n edges.
        // A one-corner ring yields only a zero-length edge.
        const Vec3f& q = m.vertices[m.corners[c + 1 < c1 ? c + 1 : c0].vindex];
        const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
        const double d2 = dx * dx + dy * dy + dz * dz;
        // Zero-length edges are skipped, and the strict comparison keeps the earliest face on
        // ties.
        if (d2 > 0 && d2 < finest) {
          finest = d2;
          finestFace = f;
        }
      }
    }
  // When no edge has positive length, finestEdge and finestEdgePart keep PartsScale's defaults.
  if (finestFace >= 0) {
    s.finestEdge = std::sqrt(finest);
    s.finestEdgePart = m.facePart[finestFace];
  }
  return s;
}

}  // namespace meldra
