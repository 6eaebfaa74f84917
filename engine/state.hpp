// Program-wide state of the tool: one instance each, living as long as the module.
#pragma once

#include <cstdint>

#include "tsxapi.h"

namespace meldra {

inline tsxSOBJ FirstObject = 0;     // first pick, 0 = none
inline tsxSOBJ SecondObject = 0;    // second pick, 0 = none
inline tsxSOBJ ThirdObject = 0;     // the copy a join builds, 0 = none
inline double Accuracy = 0.01;      // tolerance in scene units
inline int32_t JunctionFace1 = -1;  // junction face of the first object, -1 = none
inline int32_t JunctionFace2 = -1;  // junction face of the second object, -1 = none
inline int32_t JunctionStart = -1;  // corner of face 2 that pairs with corner 0 of face 1
inline bool HolesSupported = true;  // host version at least 320
inline int16_t HostVersion = 0;     // first host version number: 320 = 3.2, 410 = 4.1

}  // namespace meldra
