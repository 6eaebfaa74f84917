// Binary PLY output: polygons kept as polygons (faces with holes become triangles, PLY
// has no holes). Texture coordinates are per vertex in PLY (s, t), so a vertex is
// written once per distinct texture coordinate its corners use; reading welds them back.
// PLY has no materials.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "io/codecs.hpp"
#include "io/triangulate.hpp"

namespace tsxhost {

ExportResult WritePly(const std::vector<MeshData>& meshes, const std::string& path) {
  ExportResult result;
  bool withUvs = false;
  for (const MeshData& m : meshes) withUvs = withUvs || !m.uvs.empty();
  std::string vertices, faces;
  uint32_t vertexCount = 0, faceCount = 0;
  std::size_t longest = 0;
  for (const MeshData& original : meshes) {
    const bool holes = std::any_of(original.faces.begin(), original.faces.end(),
                                   [](const FaceData& f) { return !f.holes.empty(); });
    MeshData holeFree;
    if (holes) holeFree = WithoutHoles(original);
    const MeshData& mesh = holes ? holeFree : original;
    // (vertex, texture coordinate) of this mesh -> written vertex
    std::unordered_map<uint64_t, uint32_t> written;
    for (const FaceData& f : mesh.faces) {
      if (f.corners.size() < 3) continue;
      longest = std::max(longest, f.corners.size());
      ++faceCount;
      PutU32(faces, static_cast<uint32_t>(f.corners.size()));  // the count, narrowed below
      for (const tsxCORNER& c : f.corners) {
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(c.vindex)) << 32) |
                             static_cast<uint32_t>(withUvs ? c.uvindex : -1);
        auto [it, fresh] = written.try_emplace(key, vertexCount);
        if (fresh) {
          ++vertexCount;
          PutVec3(vertices, mesh.vertices[static_cast<std::size_t>(c.vindex)]);
          if (withUvs) {
            const tsxUV uv = UvOf(mesh, c);
            PutF32(vertices, uv.u);
            PutF32(vertices, uv.v);
          }
        }
        PutU32(faces, it->second);
      }
    }
  }
  if (faceCount == 0) {
    result.error = path + ": no faces to write";
    return result;
  }
  // Corner counts as uchar when every face fits, as most readers expect.
  const bool small = longest <= 0xFF;
  OutputSet output;
  OutputFile* file = AddFile(output, path, &result);
  if (!file) return result;
  std::string& out = file->buffer();
  out += "ply\nformat binary_little_endian 1.0\ncomment written by MELDRAKIT\n";
  out += "element vertex " + std::to_string(vertexCount) + "\n";
  out += "property float x\nproperty float y\nproperty float z\n";
  if (withUvs) out += "property float s\nproperty float t\n";
  out += "element face " + std::to_string(faceCount) + "\n";
  out += small ? "property list uchar int vertex_indices\n"
               : "property list ushort int vertex_indices\n";
  out += "end_header\n";
  out += vertices;
  vertices = std::string();
  for (std::size_t p = 0; p < faces.size();) {
    uint32_t n;
    std::memcpy(&n, faces.data() + p, 4);
    if (small) {
      PutU8(out, static_cast<uint8_t>(n));
    } else {
      PutU16(out, static_cast<uint16_t>(n));
    }
    out.append(faces, p + 4, 4 * static_cast<std::size_t>(n));
    p += 4 + 4 * static_cast<std::size_t>(n);
    if (!file->MaybeFlush()) break;
  }
  CommitOutput(output, &result);
  return result;
}

}  // namespace tsxhost
