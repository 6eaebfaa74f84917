// The checks behind the fuzz targets, as plain functions: the libFuzzer wrappers abort on
// a failure, and the regression test of the normal build runs the kept inputs through
// the same functions. Each returns an empty string when the input behaved, otherwise
// what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meldra_fuzz {

// The bytes as an OBJ file: either refused with "FILE:LINE: ..." or read into a valid
// mesh that survives an export and a second import unchanged.
std::string CheckObjBytes(const uint8_t* data, std::size_t size);

// The bytes as the material library of a small OBJ: the import never fails, the
// materials keep their names, and a library refused as malformed leaves default values.
std::string CheckMtlBytes(const uint8_t* data, std::size_t size);

// The bytes describe two small objects, their placements, the tolerance and the faults
// to inject; the whole join runs as the window runs it. Its search must match the
// literal search (junction, ticks, reports), and whatever the outcome, nothing leaks,
// the sources are unchanged, and a finished join has the merged counts.
std::string CheckJoinBytes(const uint8_t* data, std::size_t size);

// The first byte picks a format the reading library reads (glb, gltf, ply, stl, fbx,
// dae, 3ds), the rest is the file: either refused with "memory.EXT: reason", or read into
// parts whose corners all have their vertex, texture coordinate and material, whose
// vertices are finite and welded (no two at one position), and whose faces triangulate
// into triangles of their own corners.
std::string CheckFormatBytes(const uint8_t* data, std::size_t size);

// The bytes up to the first zero are a .gltf file, the rest its buffer `data.bin`
// beside it; beside them lie `link.bin` (a link out of the folder) and, outside the
// folder, a buffer whose positions are all 777. The read is refused with
// "FILE: reason", or gives parts as CheckFormatBytes asks; either way every file it
// says it read is inside the folder, and no position is 777.
std::string CheckGltfFolderBytes(const uint8_t* data, std::size_t size);

// The bytes as a PLY file: refused with "memory.ply: reason", or read into parts as
// CheckFormatBytes asks, with no more vertices than the file has bytes.
std::string CheckPlyBytes(const uint8_t* data, std::size_t size);

}  // namespace meldra_fuzz
