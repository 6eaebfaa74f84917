// Small glTF files for the tests of what a reader opens on a file's behalf.
#pragma once

#include <string>

namespace testfix {

// A triangle whose three positions (36 bytes, TriangleBytes) are in the buffer `uri`.
inline std::string TriangleGltf(const std::string& uri) {
  return "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}],"
         " \"nodes\": [{\"mesh\": 0}], \"meshes\": [{\"primitives\": [{\"attributes\": "
         "{\"POSITION\": 0}}]}],"
         " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": "
         "\"VEC3\","
         " \"min\": [0, 0, 0], \"max\": [1, 1, 0]}],"
         " \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}],"
         " \"buffers\": [{\"byteLength\": 36, \"uri\": \"" +
         uri + "\"}]}\n";
}

inline std::string TriangleBytes() {
  const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  return std::string(reinterpret_cast<const char*>(xyz), sizeof xyz);
}

}  // namespace testfix
