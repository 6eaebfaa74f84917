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

// What the parts' world-space geometry says about a tolerance.
struct PartsScale {
  double magnitude = 0;       // the largest absolute coordinate of any vertex
  double finestEdge = 0;      // the shortest edge of nonzero length of any face; 0: none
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

// A face of at least three corners encloses an area: its vector area is more than
// single precision's rounding of its longest edge's square. Faces below that ("zero
// area", all corners on one line or point) take part in no junction and no contact.
// corner(k) gives the k-th corner's point, world space.
template <class CornerAt>
bool RingHasArea(int32_t n, CornerAt corner) {
  if (n < 3) return false;
  const Vec3f o = corner(0);
  double nx = 0, ny = 0, nz = 0, longest = 0;
  Vec3f prev = o;
  for (int32_t k = 1; k <= n; ++k) {
    const Vec3f p = k < n ? corner(k) : o;
    const double ax = double{prev.x} - o.x, ay = double{prev.y} - o.y, az = double{prev.z} - o.z;
    const double bx = double{p.x} - o.x, by = double{p.y} - o.y, bz = double{p.z} - o.z;
    nx += ay * bz - az * by;
    ny += az * bx - ax * bz;
    nz += ax * by - ay * bx;
    const double ex = double{p.x} - prev.x, ey = double{p.y} - prev.y, ez = double{p.z} - prev.z;
    const double e2 = ex * ex + ey * ey + ez * ez;
    if (e2 > longest) longest = e2;
    prev = p;
  }
  // |N| is twice the area; 2^-20 of the longest edge squared is a sliver a millionth as
  // wide as it is long, below what single precision places reliably.
  const double n2 = nx * nx + ny * ny + nz * nz;
  const double limit = longest * 0x1p-20;
  return n2 > limit * limit;
}

}  // namespace meldra
