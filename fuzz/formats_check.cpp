// The reading path of every format but OBJ, over bytes: the first byte picks the format,
// the rest is the file.
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "fuzz_checks.hpp"
#include "io/formats.hpp"
#include "io/triangulate.hpp"
#include "meshreport.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"

namespace meldra_fuzz {
namespace {

constexpr const char* kFormats[] = {"glb", "gltf", "ply", "stl", "fbx", "dae", "3ds"};

std::string CheckPart(const tsxhost::MeshData& m) {
  if (m.faces.empty()) return "a part without faces";
  if (m.materials.empty()) return "faces without a material list";
  std::set<std::array<uint32_t, 3>> seen;
  for (const Vec3f& v : m.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return "a vertex that is not finite";
    std::array<uint32_t, 3> bits;
    const float xyz[3] = {v.x == 0 ? 0.0f : v.x, v.y == 0 ? 0.0f : v.y, v.z == 0 ? 0.0f : v.z};
    std::memcpy(bits.data(), xyz, sizeof xyz);
    if (!seen.insert(bits).second) return "two vertices at one position (the weld missed them)";
  }
  for (const tsxUV& uv : m.uvs)
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) return "a texture coordinate that is not finite";
  tsxhost::Triangulator triangulator;
  std::vector<tsxhost::CornerTriangle> triangles;
  for (const tsxhost::FaceData& f : m.faces) {
    if (f.corners.size() < 3 || f.corners.size() > 0x7FFF) return "a face of " + std::to_string(f.corners.size()) + " corners";
    if (!f.holes.empty()) return "a face with holes from a format without holes";
    if (f.material >= m.materials.size()) return "a face whose material is not in the list";
    for (const tsxCORNER& c : f.corners) {
      if (c.vindex < 0 || static_cast<std::size_t>(c.vindex) >= m.vertices.size()) return "a corner without its vertex";
      if (c.uvindex < -1 || (c.uvindex >= 0 && static_cast<std::size_t>(c.uvindex) >= m.uvs.size()))
        return "a corner without its texture coordinate";
    }
    // What a writer does with the face: its triangles use its own corners only.
    triangles.clear();
    if (!triangulator.Triangulate(m.vertices, f, &triangles)) return "the face's triangulation was refused";
    for (const auto& t : triangles)
      for (const tsxCORNER& c : t) {
        bool own = false;
        for (const tsxCORNER& k : f.corners) own = own || (k.vindex == c.vindex && k.uvindex == c.uvindex);
        if (!own) return "a triangle corner that is not one of the face's";
      }
  }
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m, false);
  if (!obj) return "the host refused the part";
  const meldra::EdgeReport edges = meldra::CountEdges(obj);
  tsxSobjDelete(obj);
  if (edges.boundaryEdges > edges.edges || edges.nonManifoldEdges > edges.edges) return "edge counts out of range";
  return {};
}

}  // namespace

std::string CheckFormatBytes(const uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::string ext = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const tsxhost::PartsResult r = tsxhost::ReadPartsFromMemory(data + 1, size - 1, ext);
  const std::string label = "memory." + ext + ": ";
  if (!r.ok) {
    if (r.error.rfind(label, 0) != 0 || r.error.size() == label.size()) return "error without the file and a reason: " + r.error;
    if (!r.parts.empty()) return "parts left after an error";
    return {};
  }
  if (r.parts.empty()) return "read without parts";
  for (const tsxhost::MeshData& part : r.parts)
    if (std::string why = CheckPart(part); !why.empty()) return ext + ": " + why;
  return {};
}

}  // namespace meldra_fuzz
