/*
 * Runs the info command: each file is read into meshes, each mesh is summarised, and the summaries
 * are printed as text or as one JSON line per file. A file that cannot be read prints its error
 * and sets exit status 2, and the loop moves on to the next file.
 */
#include "info.hpp"

#include <cstdio>

#include "console.hpp"
#include "io/formats.hpp"

namespace meldrakit {
namespace {

void PrintText(const std::string& path, const std::vector<ObjectInfo>& objects) {
  // "1 object" in the singular; any other count, including 0, is plural.
  std::printf("%s: %zu object%s\n", path.c_str(), objects.size(), objects.size() == 1 ? "" : "s");
  for (const ObjectInfo& o : objects) {
    std::string materials;
    // Material names are joined with ", "; an object with none prints "none".
    for (const std::string& m : o.materials) materials += (materials.empty() ? "" : ", ") + m;
    std::printf(
        "  %s: %lld vertices, %lld texture coordinates, %lld faces (%lld triangles, %lld quads, "
        "%lld with more corners; %lld holes)\n",
        o.name.c_str(), static_cast<long long>(o.vertices), static_cast<long long>(o.uvs),
        static_cast<long long>(o.faces), static_cast<long long>(o.triangles),
        static_cast<long long>(o.quads), static_cast<long long>(o.ngons),
        static_cast<long long>(o.holes));
    std::printf("    materials: %s\n", materials.empty() ? "none" : materials.c_str());
    std::printf("    bounding box: %s to %s\n", CoordinatesText(o.bboxMin, "(", ")").c_str(),
                CoordinatesText(o.bboxMax, "(", ")").c_str());
    std::printf("    %lld boundary edges, %lld non-manifold edges: %s\n",
                static_cast<long long>(o.boundaryEdges), static_cast<long long>(o.nonManifoldEdges),
                o.closed ? "closed" : "not closed");
  }
}

}  // namespace

int RunInfoCommand(const Options& options) {
  int status = 0;
  for (const std::string& path : options.files) {
    tsxhost::PartsResult read = tsxhost::ReadParts(path);
    // Warnings are printed before the failure check, so a failed read still shows them.
    for (const std::string& w : read.warnings) PrintWarning(stderr, path, w);
    if (!read.ok) {
      PrintLine(stderr, read.error);
      status = 2;
      continue;
    }
    std::vector<ObjectInfo> objects;
    for (const tsxhost::MeshData& part : read.parts) objects.push_back(DescribeMesh(part));
    // Frees the meshes once they are summarised, so only the summaries are held while printing.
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
