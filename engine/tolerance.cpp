/*
 * Builds point tolerances in two forms, the join's rule in thousandths and a plain world distance,
 * and derives from a parts scale an automatic tolerance, a coarseness test and the coarsest usable
 * accuracy. Each PointTolerance stores its reach, so Within, Coincide and LookRadius agree on the
 * largest distance any of them accepts.
 */
#include "tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "convert.hpp"
#include "errors.hpp"

namespace meldra {
namespace {

// Distances that leave the int32 range of thousandths are apart.
constexpr double kFarThousandths = 2.0e6;

int32_t MilliOfDistance(double d) {
  // The negated test also catches NaN, so such distances map to int32 max and lie within no
  // tolerance instead of reaching ToMilli.
  if (!(d < kFarThousandths)) return std::numeric_limits<int32_t>::max();
  return ToMilli(static_cast<float>(d));
}

}  // namespace

PointTolerance PointTolerance::Thousandths(double accuracy) {
  PointTolerance t;
  t.thousandths_ = true;
  t.value_ = accuracy;
  t.milli_ = ToMilli(static_cast<float>(accuracy));
  // Example: accuracy 0.01 gives milli_ 10 and reach (10 + 0.5) / 1000 = 0.0105, the largest
  // distance that still rounds to 10 thousandths.
  t.reach_ = t.milli_ < 0 ? -1 : (t.milli_ + 0.5) / 1000.0;
  return t;
}

PointTolerance PointTolerance::Distance(double units) {
  PointTolerance t;
  t.value_ = units;
  t.reach_ = units >= 0 ? units : -1;
  return t;
}

bool PointTolerance::Within(double distance) const {
  if (!thousandths_) return distance <= reach_;
  return milli_ >= 0 && MilliOfDistance(distance) <= milli_;
}

bool PointTolerance::Coincide(const Vec3f& a, const Vec3f& b) const {
  if (!thousandths_) {
    const double dx = double{b.x} - a.x, dy = double{b.y} - a.y, dz = double{b.z} - a.z;
    // A negative reach squared is positive, so the trailing reach_ >= 0 test is what keeps a
    // negative tolerance from accepting anything.
    return dx * dx + dy * dy + dz * dz <= reach_ * reach_ && reach_ >= 0;
  }
  // The join's own rule: the host's distance, then thousandths.
  try {
    return ToMilli(tsxDistanceToPoint3f(&a, &b)) <= milli_;
  } catch (const ConversionError&) {
    return false;
  }
}

PointTolerance AutoTolerance(const PartsScale& s) {
  double units = 1e-5 * s.magnitude;
  if (s.finestEdge > 0) units = std::min(units, s.finestEdge / 10);
  // The floor applies even when a tiny finest edge pulled units lower; a magnitude that is not
  // finite falls back to 0 below.
  units = std::max(units, std::ldexp(s.magnitude, -21));
  return PointTolerance::Distance(std::isfinite(units) ? units : 0.0);
}

bool TooCoarse(const PointTolerance& t, const PartsScale& s) {
  return s.finestEdge > 0 && t.Within(s.finestEdge);
}

double CoarsestAccuracyFor(const PartsScale& s) {
  if (!(s.finestEdge > 0)) return 1.0;  // nothing to merge: the arrow's whole range
  const int32_t edge = MilliOfDistance(s.finestEdge);
  if (edge <= 0) return -1;
  // Example: when MilliOfDistance gives 4 for the edge, the answer is 3 / 1000 = 0.003; min caps
  // the result at 1.000.
  return std::min(1000, edge - 1) / 1000.0;
}

}  // namespace meldra
