// What the OBJ reader and writer of this library need from the scene beyond the public
// C++ side. Not installed; used inside hostlib only.
#pragma once

#include <vector>

#include "tsxhost.hpp"

namespace tsxhost {

// The object's material list, nil when the handle is stale or no polyhedron.
const std::vector<Material>* MaterialList(tsxSOBJ obj);

}  // namespace tsxhost
