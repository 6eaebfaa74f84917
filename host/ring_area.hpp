// Whether a ring of corners encloses an area: the one rule for the readers, which leave
// faces without area out, and the assembly, where such faces join nothing.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tsxapi.h"

namespace meldra_ring {

// False when the n points (n < 3 included) all lie on one line, two or more at one place
// included, within the precision a float keeps of them: a point rounded onto a line
// strays by a few units in the last place of its own coordinates and of those of the
// points that carry the line (2^-23 of each, twice a float's rounding, for margin).
// point(k) gives the k-th point, k in [0, n).
template <class PointAt>
bool EnclosesArea(int64_t n, PointAt point) {
  if (n < 3) return false;
  constexpr double kUnits = 0x1p-23;
  auto at = [&](int64_t k) {
    const Vec3f p = point(k);
    return std::array<double, 3>{p.x, p.y, p.z};
  };
  // The line: from the first point to the point farthest from it.
  const std::array<double, 3> o = at(0);
  std::array<double, 3> far = o, d = {0, 0, 0};
  double far2 = 0;
  for (int64_t k = 1; k < n; ++k) {
    const std::array<double, 3> p = at(k);
    const double v[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > far2) {
      far2 = l2;
      far = p;
      d = {v[0], v[1], v[2]};
    }
  }
  // How far each coordinate of the line's direction may be off.
  double ed[3];
  for (int i = 0; i < 3; ++i) ed[i] = kUnits * (std::fabs(far[i]) + std::fabs(o[i]));
  // A point is off the line when a component of (point - o) x d is larger than what the
  // coordinates' own imprecision can make of it.
  for (int64_t k = 1; k < n; ++k) {
    const std::array<double, 3> p = at(k);
    double v[3], ev[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = p[i] - o[i];
      ev[i] = kUnits * (std::fabs(p[i]) + std::fabs(o[i]));
    }
    for (int i = 0; i < 3; ++i) {
      const int a = (i + 1) % 3, b = (i + 2) % 3;
      const double c = v[a] * d[b] - v[b] * d[a];
      const double bound = std::fabs(v[a]) * ed[b] + ev[a] * std::fabs(d[b]) +
                           std::fabs(v[b]) * ed[a] + ev[b] * std::fabs(d[a]);
      if (std::fabs(c) > bound) return true;
    }
  }
  return false;
}

}  // namespace meldra_ring
