// Material transfer: each face of the third object gets its source face's material.
#pragma once

#include "tsxapi.h"

namespace meldra {

// On abort the third object is deleted and LastError is -1100.
void CopyMaterials(tsxSOBJ third, tsxSOBJ first, tsxSOBJ second);

}  // namespace meldra
