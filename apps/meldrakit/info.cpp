#include "info.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "console.hpp"
#include "io/formats.hpp"
#include "json.hpp"
#include "meshreport.hpp"

namespace meldrakit {
namespace {

// The shortest text that reads back as the same float (a valid JSON number: the
// coordinates are finite).
std::string FloatText(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Triple(const std::array<float, 3>& v, const char* open, const char* close) {
  return open + FloatText(v[0]) + ", " + FloatText(v[1]) + ", " + FloatText(v[2]) + close;
}

void PrintText(const std::string& path, const std::vector<ObjectInfo>& objects) {
  std::printf("%s: %zu object%s\n", path.c_str(), objects.size(), objects.size() == 1 ? "" : "s");
  for (const ObjectInfo& o : objects) {
    std::string materials;
    for (const std::string& m : o.materials) materials += (materials.empty() ? "" : ", ") + m;
    std::printf(
        "  %s: %lld vertices, %lld texture coordinates, %lld faces (%lld triangles, %lld quads, "
        "%lld with more corners; %lld holes)\n",
        o.name.c_str(), static_cast<long long>(o.vertices), static_cast<long long>(o.uvs),
        static_cast<long long>(o.faces), static_cast<long long>(o.triangles),
        static_cast<long long>(o.quads), static_cast<long long>(o.ngons),
        static_cast<long long>(o.holes));
    std::printf("    materials: %s\n", materials.empty() ? "none" : materials.c_str());
    std::printf("    bounding box: %s to %s\n", Triple(o.bboxMin, "(", ")").c_str(),
                Triple(o.bboxMax, "(", ")").c_str());
    std::printf("    %lld boundary edges, %lld non-manifold edges: %s\n",
                static_cast<long long>(o.boundaryEdges), static_cast<long long>(o.nonManifoldEdges),
                o.closed ? "closed" : "not closed");
  }
}

}  // namespace

ObjectInfo DescribeMesh(const tsxhost::MeshData& mesh) {
  ObjectInfo info;
  info.name = mesh.name;
  info.vertices = static_cast<int64_t>(mesh.vertices.size());
  info.uvs = static_cast<int64_t>(mesh.uvs.size());
  info.faces = static_cast<int64_t>(mesh.faces.size());
  for (const tsxhost::FaceData& f : mesh.faces) {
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
      info.bboxMin[k] = i == 0 ? xyz[k] : std::min(info.bboxMin[k], xyz[k]);
      info.bboxMax[k] = i == 0 ? xyz[k] : std::max(info.bboxMax[k], xyz[k]);
    }
  }
  // The edge report reads the host's face records: the mesh goes in as an object
  // outside the scene for the count.
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(mesh, false);
  const meldra::EdgeReport edges = meldra::CountEdges(obj);
  if (obj) tsxSobjDelete(obj);
  info.boundaryEdges = edges.boundaryEdges;
  info.nonManifoldEdges = edges.nonManifoldEdges;
  info.closed = edges.Closed();
  return info;
}

std::string ObjectInfoJson(const ObjectInfo& o) {
  std::string j = "{\"name\": " + JsonString(o.name);
  j += ", \"vertices\": " + std::to_string(o.vertices) + ", \"uvs\": " + std::to_string(o.uvs);
  j += ", \"faces\": " + std::to_string(o.faces) +
       ", \"triangles\": " + std::to_string(o.triangles) +
       ", \"quads\": " + std::to_string(o.quads) + ", \"ngons\": " + std::to_string(o.ngons) +
       ", \"holes\": " + std::to_string(o.holes);
  j += ", \"materials\": [";
  for (std::size_t i = 0; i < o.materials.size(); ++i)
    j += (i ? ", " : "") + JsonString(o.materials[i]);
  j += "], \"bbox\": {\"min\": " + Triple(o.bboxMin, "[", "]") +
       ", \"max\": " + Triple(o.bboxMax, "[", "]") + "}";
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

int RunInfoCommand(const Options& options) {
  int status = 0;
  for (const std::string& path : options.files) {
    tsxhost::PartsResult read = tsxhost::ReadParts(path);
    for (const std::string& w : read.warnings) PrintWarning(stderr, path, w);
    if (!read.ok) {
      PrintLine(stderr, read.error);
      status = 2;
      continue;
    }
    std::vector<ObjectInfo> objects;
    for (const tsxhost::MeshData& part : read.parts) objects.push_back(DescribeMesh(part));
    read = tsxhost::PartsResult();
    if (options.json) {
      const std::string j = FileInfoJson(path, objects) + "\n";
      std::fwrite(j.data(), 1, j.size(), stdout);
    } else {
      PrintText(path, objects);
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace meldrakit
