// The join's step estimate, from the counts of both objects.
#pragma once

#include "runcontext.hpp"
#include "tsxapi.h"

namespace meldra {

// Starts ctx's countdown (RunContext::StartSteps) at the join's estimate:
// F1·F2 + 3·F1 + 6·F2 + 2·V1 + 3·V2 + UV1 + UV2 − 3 from the counts of first and second.
// Beyond the int32 range: 2147483647, warning -1101, then LastError back to 0.
void InitSteps(RunContext& ctx, tsxSOBJ first, tsxSOBJ second);

}  // namespace meldra
