// What every reader does with the faces it has read, whatever the format: a face that
// encloses no area is left out, and the reader says how many went.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "scene_internal.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// Whether the corners enclose an area (meldra_ring::EnclosesArea, ring_area.hpp). Every
// corner's vindex is within vertices.
bool EnclosesArea(const Vec3f* vertices, const tsxCORNER* corners, std::size_t count);
// The same for corners given as vertex indices.
bool EnclosesArea(const Vec3f* vertices, const int32_t* vertexIndices, std::size_t count);

// Leaves out the faces whose outer ring encloses no area; returns how many. Faces keep
// their order; vertices and texture coordinates stay as they are.
std::size_t DropFacesWithoutArea(MeshData* mesh);
// The same for flat arrays (their corners as records or as indices); the `o`
// statements' first faces follow the faces.
std::size_t DropFacesWithoutArea(FlatMesh* mesh);

// Leaves out the faces for which drop(i) is true (i in the original numbering); the `o`
// statements' first faces follow. Returns how many went.
std::size_t DropFaces(FlatMesh* mesh, const std::function<bool(std::size_t)>& drop);

// "where: N faces without area left out" (one face: "1 face without area left out").
std::string FacesWithoutAreaWarning(const std::string& where, std::size_t count);

// A count as people write it: 4000 -> "4,000".
std::string CountText(std::size_t n);

}  // namespace tsxhost
