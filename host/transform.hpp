// A point through a transform record (a 3x4 matrix: the linear part, then the
// translation in column 3): the one matrix-times-point of the host library, its writers
// and readers. Computed in double from the single-precision entries, rounded to single
// precision once per coordinate, so every place that moves a point gets the same bits.
#pragma once

#include "tsxapi.h"

namespace meldra_transform {

// m times p: the linear part, plus the translation when withTranslation.
inline Vec3f Apply(const tsxTXMX& m, const Vec3f& p, bool withTranslation) {
  const double x = p.x, y = p.y, z = p.z;  // read fully first: the result may replace p
  float q[3];
  for (int k = 0; k < 3; ++k) {
    double s = m.m[k][0] * x + m.m[k][1] * y + m.m[k][2] * z;
    if (withTranslation) s += m.m[k][3];
    q[k] = static_cast<float>(s);
  }
  return {q[0], q[1], q[2]};
}

// A position: linear part and translation.
inline Vec3f TransformPoint(const tsxTXMX& m, const Vec3f& p) { return Apply(m, p, true); }

// A direction: the linear part alone (the host's rotation of vectors).
inline Vec3f TransformVector(const tsxTXMX& m, const Vec3f& v) { return Apply(m, v, false); }

}  // namespace meldra_transform
