// Binary STL output: every face as triangles with the face's normal. STL keeps neither
// texture coordinates nor materials.
#include "io/codecs.hpp"
#include "io/triangulate.hpp"

namespace tsxhost {

ExportResult WriteStl(const std::vector<MeshData>& meshes, const std::string& path) {
  ExportResult result;
  std::string body;
  uint64_t count = 0;
  for (const MeshData& mesh : meshes) {
    ForEachTriangle(mesh, [&](const FaceData&, const CornerTriangle& t, const Vec3f& n) {
      PutVec3(body, n);
      for (const tsxCORNER& c : t) PutVec3(body, mesh.vertices[static_cast<std::size_t>(c.vindex)]);
      PutU16(body, 0);
      ++count;
    });
  }
  if (count == 0) {
    result.error = path + ": no faces to write";
    return result;
  }
  if (count > 0xFFFFFFFFu) {
    result.error = path + ": more triangles than STL can count";
    return result;
  }
  OutputSet output;
  OutputFile* file = AddFile(output, path, &result);
  if (!file) return result;
  std::string& out = file->buffer();
  // The header must not start with "solid", or readers take the file for text.
  std::string header = "binary STL written by MELDRAKIT";
  header.resize(80, ' ');
  out += header;
  PutU32(out, static_cast<uint32_t>(count));
  out += body;
  CommitOutput(output, &result);
  return result;
}

}  // namespace tsxhost
