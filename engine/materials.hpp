// Material transfer: each face of the third object gets its source face's material.
#pragma once

#include <cstdint>

#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"

namespace meldra {

// The one material object that is filled afresh for each face and painted with. Material
// objects it lets go of are released only where the host releases them (hostVersion, the
// host's first version number, at least 410).
class WorkingMaterial {
 public:
  explicit WorkingMaterial(int16_t hostVersion);
  ~WorkingMaterial();
  WorkingMaterial(const WorkingMaterial&) = delete;
  WorkingMaterial& operator=(const WorkingMaterial&) = delete;

  tsxMATERIAL Get() const { return material_; }
  // Fills it with entry index of source's material list. When the host has none, a
  // copy of the host's active material takes the working material's place: false.
  bool Load(tsxSOBJ source, int index);
  // A copy of the host's active material takes the working material's place.
  void ReplaceByActiveCopy();

 private:
  int16_t hostVersion_;
  tsxMATERIAL material_ = nullptr;
};

// Paints every face of third with its source face's material (JunctionFace1,
// JunctionFace2 and HostVersion of state). On abort the third object is deleted and
// ctx's LastError is -1100.
void CopyMaterials(const ToolState& state, RunContext& ctx, tsxSOBJ third, tsxSOBJ first,
                   tsxSOBJ second);

}  // namespace meldra
