// Binary STL output: every face as triangles with the face's normal. STL keeps neither
// texture coordinates nor materials.
#include "io/atomicfile.hpp"
#include "io/codecs.hpp"
#include "io/triangulate.hpp"

namespace tsxhost {

ExportResult WriteStl(const std::vector<MeshData>& meshes, const std::string& path) {
  ExportResult result;
  std::string body;
  uint64_t count = 0;
  Triangulator triangulator;
  std::vector<CornerTriangle> triangles;
  for (const MeshData& mesh : meshes) {
    for (const FaceData& f : mesh.faces) {
      if (f.corners.size() < 3) continue;
      triangles.clear();
      triangulator.Triangulate(mesh.vertices, f, &triangles);
      const Vec3f n = FaceNormal(mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                                 {f.corners.data(), static_cast<int>(f.corners.size())});
      for (const CornerTriangle& t : triangles) {
        for (float v : {n.x, n.y, n.z}) PutF32(body, v);
        for (const tsxCORNER& c : t) {
          const Vec3f& p = mesh.vertices[static_cast<std::size_t>(c.vindex)];
          for (float v : {p.x, p.y, p.z}) PutF32(body, v);
        }
        PutU16(body, 0);
        ++count;
      }
    }
  }
  if (count == 0) {
    result.error = path + ": no faces to write";
    return result;
  }
  if (count > 0xFFFFFFFFu) {
    result.error = path + ": more triangles than STL can count";
    return result;
  }
  AtomicFile file(path);
  if (!file.Open()) {
    result.error = file.error();
    return result;
  }
  std::string& out = file.buffer();
  // The header must not start with "solid", or readers take the file for text.
  std::string header = "binary STL written by MELDRAKIT";
  header.resize(80, ' ');
  out += header;
  PutU32(out, static_cast<uint32_t>(count));
  out += body;
  if (!file.Commit()) {
    result.error = file.error();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace tsxhost
