// What a model's objects hold, object by object, as `info` prints it and the Python
// package hands it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tsxhost.hpp"

namespace meldrakit {

// What info says about one object.
struct ObjectInfo {
  std::string name;
  int64_t vertices = 0;
  int64_t uvs = 0;
  int64_t faces = 0;
  int64_t triangles = 0;                                    // faces with 3 corners
  int64_t quads = 0;                                        // 4 corners
  int64_t ngons = 0;                                        // more than 4 corners
  int64_t holes = 0;                                        // holes of all faces
  std::vector<std::string> materials;                       // the material list's names, in order
  std::array<float, 3> bboxMin{0, 0, 0}, bboxMax{0, 0, 0};  // of the vertices; 0 when none
  int64_t boundaryEdges = 0;
  int64_t nonManifoldEdges = 0;
  bool closed = false;
};

// Describes a mesh (edge counts by the mesh report shared with every command).
ObjectInfo DescribeMesh(const tsxhost::MeshData& mesh);

// {"name", "vertices", ...} for one object.
std::string ObjectInfoJson(const ObjectInfo& info);

// {"path", "objects": [...]}: one file's line of `info --json`, without its line break.
std::string FileInfoJson(const std::string& path, const std::vector<ObjectInfo>& objects);

// Three coordinates between open and close, each the shortest text that reads back as
// the same float: "(1, 2.5, 0)".
std::string CoordinatesText(const std::array<float, 3>& v, const char* open, const char* close);

}  // namespace meldrakit
