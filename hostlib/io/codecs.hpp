// The readers and writers behind formats.hpp, one source file per format. Inside the
// host library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/outputset.hpp"
#include "io/formats.hpp"

namespace tsxhost {

// assimpread.cpp: everything the Open Asset Import Library reads. name is the file's
// name without folder and extension (parts without a node name are named after it);
// asParts false gives one part holding every mesh.
PartsResult ReadWithAssimp(const std::string& path, bool asParts);
PartsResult ReadWithAssimpMemory(const void* data, std::size_t size, const std::string& extension,
                                 const std::string& name, bool asParts);
// The extensions it reads, lower case, without dot.
std::vector<std::string> AssimpExtensions();

// gltf.cpp, ply.cpp, stl.cpp: meshes whose vertices are already where they are written.
// Every face index and texture coordinate index is in range (the caller checks).
ExportResult WriteGltf(const std::vector<MeshData>& meshes, const std::string& path, bool binary);
ExportResult WritePly(const std::vector<MeshData>& meshes, const std::string& path);
ExportResult WriteStl(const std::vector<MeshData>& meshes, const std::string& path);

// The text with A-Z lowered (file extensions, the library's format names).
std::string LowerAscii(std::string s);
// The path's extension without the dot, lowered; empty when it has none.
std::string ExtensionOf(const std::string& path);

// A mesh for writing carries in each corner's data its index into the lists of the
// mesh's attributes (corners in face order, outer ring then holes), so that the
// triangles a writer makes still find their corners' attributes.
inline uint32_t AttributeIndex(const tsxCORNER& c) {
  uint32_t i;
  std::memcpy(&i, c.data, sizeof i);
  return i;
}

// The corner's texture coordinate; (0, 0) for a corner without one, in formats where
// every vertex has one.
tsxUV UvOf(const MeshData& mesh, const tsxCORNER& corner);

// Little-endian binary output into a byte string.
void PutU8(std::string& out, uint8_t v);
void PutU16(std::string& out, uint16_t v);
void PutU32(std::string& out, uint32_t v);
void PutF32(std::string& out, float v);
void PutVec3(std::string& out, const Vec3f& v);

}  // namespace tsxhost
