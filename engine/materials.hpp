// Material transfer: each face of the third object gets its source face's material.
#pragma once

#include "tsxapi.h"

namespace meldra {

// The one material object that is filled afresh for each face and painted with.
class WorkingMaterial {
 public:
  WorkingMaterial();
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
  tsxMATERIAL material_ = nullptr;
};

// On abort the third object is deleted and LastError is -1100.
void CopyMaterials(tsxSOBJ third, tsxSOBJ first, tsxSOBJ second);

}  // namespace meldra
