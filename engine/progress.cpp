#include "progress.hpp"

#include <cstdint>

namespace meldra {

void InitSteps(RunContext& ctx, tsxSOBJ first, tsxSOBJ second) {
  const int64_t v1 = tsxPolyhGetNbrVxs(first), v2 = tsxPolyhGetNbrVxs(second);
  const int64_t f1 = tsxPolyhGetNbrFaces(first), f2 = tsxPolyhGetNbrFaces(second);
  const int64_t uv1 = tsxPolyhGetNbrUV(first), uv2 = tsxPolyhGetNbrUV(second);
  // Each factor is below 2^31, so every term and the sum fit in 64 bits.
  ctx.StartSteps(f1 * f2 + 3 * f1 + 6 * f2 + 2 * v1 + 3 * v2 + uv1 + uv2 - 3);
}

}  // namespace meldra
