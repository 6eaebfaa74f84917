// When two points of an assembly coincide: the join's rule in thousandths at a given
// "Accuracy :" value, or a distance in world units. No global state: the assembly's
// stages take one of these as an argument.
#pragma once

#include <cstdint>

#include "tsxapi.h"

namespace meldra {

class PointTolerance {
 public:
  // The join's rule: two points coincide when ToMilli of their distance (the host's,
  // single precision) is at most ToMilli(accuracy). Throws ConversionError where ToMilli
  // of the accuracy does; a negative accuracy lets nothing coincide.
  static PointTolerance Thousandths(double accuracy);
  // Distances of at most `units` (world units, compared in double precision). Below 0
  // nothing coincides; 0 only the very same point.
  static PointTolerance Distance(double units);

  bool InThousandths() const { return thousandths_; }
  // The value it was made from: the accuracy, or the distance.
  double Value() const { return value_; }
  // False when nothing can coincide.
  bool Any() const { return reach_ >= 0; }
  // Every distance Within accepts is at most this (the thousandths rule rounds: an
  // accuracy of 0.01 takes up to 0.0105).
  double Reach() const { return reach_; }

  bool Within(double distance) const;
  bool Coincide(const Vec3f& a, const Vec3f& b) const;

 private:
  bool thousandths_ = false;
  double value_ = 0;
  int32_t milli_ = 0;
  double reach_ = 0;
};

// The radius of a look for points that may coincide by the tolerance: every pair that
// Coincide or Within accepts is at most this far apart (the thousandths rule gets slack
// for its single-precision distance). Below 0 when nothing coincides.
inline double LookRadius(const PointTolerance& tolerance) {
  return tolerance.InThousandths() && tolerance.Any() ? tolerance.Reach() * (1.0 + 1e-4) + 1e-9
                                                      : tolerance.Reach();
}

// What the parts' world-space geometry says about a tolerance.
struct PartsScale {
  double magnitude = 0;         // the largest absolute coordinate of any vertex
  double finestEdge = 0;        // the shortest edge of nonzero length of any face; 0: none
  int32_t finestEdgePart = -1;  // the part that has it, -1: none
};

// The automatic tolerance: a hundred-thousandth of the magnitude (the rounding that
// coordinates written with six significant digits carry), at most a tenth of the finest
// edge (so that no ring pairs a neighbour's corner), and at least 2^-21 of the magnitude
// (a few steps of single precision there). A distance in world units.
PointTolerance AutoTolerance(const PartsScale& scale);

// True when the tolerance lets the two ends of the finest edge coincide: it would merge
// a part's own vertices, and an assembly refuses it.
bool TooCoarse(const PointTolerance& tolerance, const PartsScale& scale);

// The largest accuracy in thousandths (a multiple of 0.001) that is not too coarse for
// the scale; below 0 when there is none (the finest edge is under half a thousandth).
double CoarsestAccuracyFor(const PartsScale& scale);

}  // namespace meldra
