// What the OBJ reader and writer of this library need from the scene beyond the public
// C++ side. Not installed; used inside hostlib only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "objio.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// The object's material list, nil when the handle is stale or no polyhedron.
const std::vector<Material>* MaterialList(tsxSOBJ obj);

// A polyhedron without holes as flat arrays: face i has the corners
// faceStart[i] .. faceStart[i + 1] - 1 and the material faceMaterial[i].
struct FlatMesh {
  std::string name;
  std::vector<Vec3f> vertices;
  std::vector<tsxUV> uvs;
  std::vector<tsxCORNER> corners;
  std::vector<std::size_t> faceStart{0};
  std::vector<uint16_t> faceMaterial;
  std::vector<Material> materials;
  std::vector<ObjObject> objects;  // the file's `o` statements
};
tsxSOBJ CreatePolyhedron(const FlatMesh& mesh, bool addToScene);

// Asks the kernel for huge pages over the block's aligned interior (large blocks only).
void AdviseHuge(void* block, std::size_t bytes);

}  // namespace tsxhost
