// The reading path of every format but OBJ, over bytes: the first byte picks the format,
// the rest is the file.
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fuzz_checks.hpp"
#include "io/formats.hpp"
#include "io/triangulate.hpp"
#include "meshreport.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"

namespace meldra_fuzz {
namespace {

// Indexed by the input's first byte modulo the count, so every byte value picks one of the seven
// formats.
constexpr const char* kFormats[] = {"glb", "gltf", "ply", "stl", "fbx", "dae", "3ds"};

// Returns the first defect of one part, or an empty string; lists are checked first, then
// vertices, texture coordinates, each face's corners and triangles, and last a host object built
// from the part.
std::string CheckPart(const tsxhost::MeshData& m) {
  if (m.faces.empty()) return "a part without faces";
  if (m.materials.empty()) return "faces without a material list";
  std::set<std::array<uint32_t, 3>> seen;
  for (const Vec3f& v : m.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      return "a vertex that is not finite";
    std::array<uint32_t, 3> bits;
    // Zero coordinates are folded to positive zero before the bit copy, so two vertices differing
    // only in the sign of a zero count as one position.
    const float xyz[3] = {v.x == 0 ? 0.0f : v.x, v.y == 0 ? 0.0f : v.y, v.z == 0 ? 0.0f : v.z};
    std::memcpy(bits.data(), xyz, sizeof xyz);
    if (!seen.insert(bits).second) return "two vertices at one position (the weld missed them)";
  }
  for (const tsxUV& uv : m.uvs)
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v))
      return "a texture coordinate that is not finite";
  // One triangulator serves every face; triangles is cleared before each face so only that face's
  // triangles are checked.
  tsxhost::Triangulator triangulator;
  std::vector<tsxhost::CornerTriangle> triangles;
  for (const tsxhost::FaceData& f : m.faces) {
    // 0x7FFF is the largest corner count an int16 holds, the type the host counts corners in.
    if (f.corners.size() < 3 || f.corners.size() > 0x7FFF)
      return "a face of " + std::to_string(f.corners.size()) + " corners";
    if (!f.holes.empty()) return "a face with holes from a format without holes";
    if (f.material >= m.materials.size()) return "a face whose material is not in the list";
    for (const tsxCORNER& c : f.corners) {
      if (c.vindex < 0 || static_cast<std::size_t>(c.vindex) >= m.vertices.size())
        return "a corner without its vertex";
      if (c.uvindex < -1 || (c.uvindex >= 0 && static_cast<std::size_t>(c.uvindex) >= m.uvs.size()))
        return "a corner without its texture coordinate";
    }
    // What a writer does with the face: its triangles use its own corners only.
    triangles.clear();
    if (!triangulator.Triangulate(m.vertices, f, &triangles))
      return "the face's triangulation was refused";
    for (const auto& t : triangles)
      for (const tsxCORNER& c : t) {
        // A corner belongs to the face only when both its vertex and its texture index match one
        // corner of the face.
        bool own = false;
        for (const tsxCORNER& k : f.corners)
          own = own || (k.vindex == c.vindex && k.uvindex == c.uvindex);
        if (!own) return "a triangle corner that is not one of the face's";
      }
  }
  // The host object lives only long enough to count its edges and is deleted before the counts are
  // judged, so no return path leaves it behind.
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m, false);
  if (!obj) return "the host refused the part";
  const meldra::EdgeReport edges = meldra::CountEdges(obj);
  tsxSobjDelete(obj);
  if (edges.boundaryEdges > edges.edges || edges.nonManifoldEdges > edges.edges)
    return "edge counts out of range";
  return {};
}

// The result of reading a file labelled label: an error naming it, or sound parts.
std::string CheckResult(const tsxhost::PartsResult& r, const std::string& label,
                        const std::string& ext) {
  if (!r.ok) {
    // rfind at position 0 tests that the error starts with the label; an error that is the label
    // alone carries no reason.
    if (r.error.rfind(label, 0) != 0 || r.error.size() == label.size())
      return "error without the file and a reason: " + r.error;
    // A refused read must not also hand back parts.
    if (!r.parts.empty()) return "parts left after an error";
    return {};
  }
  if (r.parts.empty()) return "read without parts";
  for (const tsxhost::MeshData& part : r.parts)
    if (std::string why = CheckPart(part); !why.empty()) return ext + ": " + why;
  return {};
}

namespace fs = std::filesystem;

// A folder of the process for the glTF check: models/ holds the file under test.
struct GltfFolder {
  // Built once per process as a local static of CheckGltfFolderBytes, so every input reuses one
  // folder; mkdtemp gives it a unique name.
  GltfFolder() {
    std::string tmpl = (fs::temp_directory_path() / "meldra-fuzz-gltf-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    models = root / "models";
    fs::create_directories(models);
    // The buffer outside models/ holds only 777s, so any vertex at 777 shows the reader took data
    // from outside the folder.
    const float secret[9] = {777, 777, 777, 777, 777, 777, 777, 777, 777};
    Put(root / "secret.bin", secret, sizeof secret);
    // The link is relative, pointing from models/ up to the buffer beside it.
    fs::create_symlink("../secret.bin", models / "link.bin");
  }
  ~GltfFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void Put(const fs::path& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  fs::path root, models;
};

}  // namespace

std::string CheckFormatBytes(const uint8_t* data, std::size_t size) {
  // An empty input has no format byte and is accepted unchecked.
  if (size == 0) return {};
  const std::string ext = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  return CheckResult(tsxhost::ReadPartsFromMemory(data + 1, size - 1, ext), "memory." + ext + ": ",
                     ext);
}

std::string CheckPlyBytes(const uint8_t* data, std::size_t size) {
  const tsxhost::PartsResult r = tsxhost::ReadPartsFromMemory(data, size, "ply");
  if (std::string why = CheckResult(r, "memory.ply: ", "ply"); !why.empty()) return why;
  std::size_t vertices = 0;
  for (const tsxhost::MeshData& part : r.parts) vertices += part.vertices.size();
  // Each vertex costs at least one byte of file, so more vertices than bytes means the reader made
  // up data.
  if (vertices > size) return "more vertices than the file has bytes";
  return {};
}

std::string CheckGltfFolderBytes(const uint8_t* data, std::size_t size) {
  static const GltfFolder folder;
  // With no zero byte the whole input is the JSON and data.bin is written empty.
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::size_t jsonSize = zero ? static_cast<std::size_t>(zero - data) : size;
  const fs::path gltf = folder.models / "in.gltf";
  GltfFolder::Put(gltf, data, jsonSize);
  // The zero byte itself belongs to neither file. Example: size 10 with the zero at offset 4 gives
  // 4 bytes of JSON and 5 of buffer.
  const std::size_t rest = zero ? size - jsonSize - 1 : 0;
  GltfFolder::Put(folder.models / "data.bin", zero ? zero + 1 : data, rest);
  const tsxhost::PartsResult r = tsxhost::ReadParts(gltf.string());
  // The canonical path with a trailing slash, so a sibling folder whose name merely starts the
  // same does not pass the prefix test.
  const std::string inside = fs::canonical(folder.models).string() + "/";
  for (const std::string& c : r.companions)
    if (c.compare(0, inside.size(), inside) != 0) return "read a file outside the folder: " + c;
  if (std::string why = CheckResult(r, gltf.string() + ": ", "gltf"); !why.empty()) return why;
  for (const tsxhost::MeshData& part : r.parts)
    for (const Vec3f& v : part.vertices)
      if (v.x == 777 || v.y == 777 || v.z == 777)
        return "a position from the buffer outside the folder";
  return {};
}

}  // namespace meldra_fuzz
