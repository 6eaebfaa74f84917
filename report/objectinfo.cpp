/*
 * Builds the per-object figures of the info report from host mesh data and renders them, and whole
 * files, as one-line JSON. DescribeMesh reads counts, corner-count classes, holes, materials and
 * the vertex bounding box straight from the MeshData. For edge figures it builds a temporary host
 * polyhedron, passes it to meldra::CountEdges, and deletes it at once. ObjectInfoJson writes the
 * fields in a fixed order, escaping strings with JsonString. FileInfoJson wraps those objects
 * under a path, and CoordinatesText prints the bounding box both here and in plain text.
 */
#include "objectinfo.hpp"

#include <algorithm>
#include <charconv>

#include "jsontext.hpp"
#include "meshreport.hpp"

namespace meldrakit {
namespace {

// The shortest text that reads back as the same float (a valid JSON number: the
// coordinates are finite).
std::string FloatText(float v) {
  // 32 bytes is more than the longest shortest-form float text, such as "-1.17549435e-38", so
  // to_chars has room and r.ptr marks the end of the digits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Example: CoordinatesText({1, 2.5f, 0}, "[", "]") gives "[1, 2.5, 0]", with no trailing zeros
// added.
std::string CoordinatesText(const std::array<float, 3>& v, const char* open, const char* close) {
  return open + FloatText(v[0]) + ", " + FloatText(v[1]) + ", " + FloatText(v[2]) + close;
}

ObjectInfo DescribeMesh(const tsxhost::MeshData& mesh) {
  ObjectInfo info;
  info.name = mesh.name;
  info.vertices = static_cast<int64_t>(mesh.vertices.size());
  // The size of the UV array, not a count of faces that carry UVs.
  info.uvs = static_cast<int64_t>(mesh.uvs.size());
  info.faces = static_cast<int64_t>(mesh.faces.size());
  for (const tsxhost::FaceData& f : mesh.faces) {
    // Each bool adds 0 or 1, so a face lands in at most one of triangles, quads or ngons; faces
    // with fewer than 3 corners count only in faces.
    const std::size_t n = f.corners.size();
    info.triangles += n == 3;
    info.quads += n == 4;
    info.ngons += n > 4;
    info.holes += static_cast<int64_t>(f.holes.size());
  }
  for (const tsxhost::Material& m : mesh.materials) info.materials.push_back(m.name);
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3f& p = mesh.vertices[i];
    const float xyz[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      // The first vertex seeds both corners of the box. With no vertices the loop never runs and
      // both keep their zero defaults. Example: (0,0,0) and (1,2,-1) give min (0,0,-1) and max
      // (1,2,0).
      info.bboxMin[k] = i == 0 ? xyz[k] : std::min(info.bboxMin[k], xyz[k]);
      info.bboxMax[k] = i == 0 ? xyz[k] : std::max(info.bboxMax[k], xyz[k]);
    }
  }
  // The edge report reads the host's face records: the mesh goes in as an object
  // outside the scene for the count.
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(mesh, false);
  // The edge figures come from the temporary object. It is deleted before the report is used, and
  // only if creation returned a handle.
  const meldra::EdgeReport edges = meldra::CountEdges(obj);
  if (obj) tsxSobjDelete(obj);
  info.boundaryEdges = edges.boundaryEdges;
  info.nonManifoldEdges = edges.nonManifoldEdges;
  info.closed = edges.Closed();
  return info;
}

std::string ObjectInfoJson(const ObjectInfo& o) {
  // The key order written here is the order the JSON prints; names are quoted and escaped by
  // JsonString.
  std::string j = "{\"name\": " + JsonString(o.name);
  j += ", \"vertices\": " + std::to_string(o.vertices) + ", \"uvs\": " + std::to_string(o.uvs);
  j += ", \"faces\": " + std::to_string(o.faces) +
       ", \"triangles\": " + std::to_string(o.triangles) +
       ", \"quads\": " + std::to_string(o.quads) + ", \"ngons\": " + std::to_string(o.ngons) +
       ", \"holes\": " + std::to_string(o.holes);
  j += ", \"materials\": [";
  for (std::size_t i = 0; i < o.materials.size(); ++i)
    j += (i ? ", " : "") + JsonString(o.materials[i]);
  j += "], \"bbox\": {\"min\": " + CoordinatesText(o.bboxMin, "[", "]") +
       ", \"max\": " + CoordinatesText(o.bboxMax, "[", "]") + "}";
  j += ", \"boundary_edges\": " + std::to_string(o.boundaryEdges) +
       ", \"nonmanifold_edges\": " + std::to_string(o.nonManifoldEdges) +
       ", \"closed\": " + (o.closed ? "true" : "false") + "}";
  return j;
}

std::string FileInfoJson(const std::string& path, const std::vector<ObjectInfo>& objects) {
  std::string j = "{\"path\": " + JsonString(path) + ", \"objects\": [";
  for (std::size_t i = 0; i < objects.size(); ++i)
    j += (i ? ", " : "") + ObjectInfoJson(objects[i]);
  return j + "]}";
}

}  // namespace meldrakit
