// Vector and matrix operations of the host interface, and the placement transform.
//
// Everything is computed in double and rounded to single once per result component,
// so the results are deterministic and as close to exact as single precision allows.
#include <array>
#include <cmath>

#include "transform.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"

namespace {

using V3 = std::array<double, 3>;

double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V3 Cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Norm(const V3& a) { return std::sqrt(Dot(a, a)); }

V3 Scaled(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

V3 Column(const tsxTXMX& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

// Sine and cosine of an angle in degrees, exact at multiples of 90 degrees so that
// quarter turns produce clean 0 and 1 entries.
void SinCosDegrees(double degrees, double* s, double* c) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r == 0.0) {
    *s = 0.0;
    *c = 1.0;
    return;
  }
  if (r == 90.0) {
    *s = 1.0;
    *c = 0.0;
    return;
  }
  if (r == 180.0) {
    *s = 0.0;
    *c = -1.0;
    return;
  }
  if (r == 270.0) {
    *s = -1.0;
    *c = 0.0;
    return;
  }
  const double rad = r * (3.14159265358979323846 / 180.0);
  *s = std::sin(rad);
  *c = std::cos(rad);
}

using M3 = std::array<std::array<double, 3>, 3>;

M3 Multiply(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// A unit vector perpendicular to the unit vector u.
V3 AnyPerpendicular(const V3& u) {
  // Cross with the coordinate axis least aligned with u.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(u[i]) < std::fabs(u[k])) k = i;
  V3 axis{0, 0, 0};
  axis[k] = 1.0;
  const V3 p = Cross(u, axis);
  return Scaled(p, 1.0 / Norm(p));
}

}  // namespace

namespace tsxhost {

tsxTXMX MakeTransform(const Placement& placement) {
  double sx, cx, sy, cy, sz, cz;
  SinCosDegrees(placement.rotationDegrees.x, &sx, &cx);
  SinCosDegrees(placement.rotationDegrees.y, &sy, &cy);
  SinCosDegrees(placement.rotationDegrees.z, &sz, &cz);
  const M3 rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const M3 ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const M3 rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  // x first, then y, then z: R = Rz * Ry * Rx.
  const M3 r = Multiply(rz, Multiply(ry, rx));
  const double scale[3] = {placement.scale.x, placement.scale.y, placement.scale.z};
  const double t[3] = {placement.translation.x, placement.translation.y, placement.translation.z};
  tsxTXMX out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.m[i][j] = static_cast<float>(r[i][j] * scale[j]);
    out.m[i][3] = static_cast<float>(t[i]);
  }
  return out;
}

}  // namespace tsxhost

extern "C" {

void tsxAddVec3f(Vec3f* a, const Vec3f* b) {
  if (!a || !b) return;
  a->x += b->x;
  a->y += b->y;
  a->z += b->z;
}

void tsxMulScalar3f(Vec3f* a, float s) {
  if (!a) return;
  a->x *= s;
  a->y *= s;
  a->z *= s;
}

float tsxDistanceToPoint3f(const Vec3f* a, const Vec3f* b) {
  if (!a || !b) return 0.0f;
  const double dx = static_cast<double>(a->x) - b->x;
  const double dy = static_cast<double>(a->y) - b->y;
  const double dz = static_cast<double>(a->z) - b->z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Scale = column norms; rotation = the columns normalised and made orthonormal in
// column order. A column of zero length (or not finite) has scale exactly 0 and its
// rotation column is completed from the others, so the rotation never holds NaN.
// A mirroring matrix keeps its mirror in the rotation (determinant -1), so that
// rotation * diag(scale) still gives back the linear part.
void tsxUnMatrix3f(const tsxTXMX* m, tsxTXMX* rotation, Vec3f* scale) {
  if (!m) return;
  V3 cols[3];
  double norms[3];
  bool good[3];
  for (int c = 0; c < 3; ++c) {
    cols[c] = Column(*m, c);
    norms[c] = Norm(cols[c]);
    good[c] = std::isfinite(norms[c]) && norms[c] > 0.0;
    if (!good[c]) norms[c] = 0.0;
  }
  // Gram-Schmidt over the usable columns, in column order.
  V3 u[3];
  bool have[3] = {false, false, false};
  for (int c = 0; c < 3; ++c) {
    if (!good[c]) continue;
    V3 v = Scaled(cols[c], 1.0 / norms[c]);
    for (int p = 0; p < c; ++p) {
      if (!have[p]) continue;
      const double d = Dot(u[p], v);
      for (int k = 0; k < 3; ++k) v[k] -= d * u[p][k];
    }
    const double n = Norm(v);
    if (n > 1e-9) {
      u[c] = Scaled(v, 1.0 / n);
      have[c] = true;
    }
  }
  const int count = have[0] + have[1] + have[2];
  if (count == 0) {
    u[0] = {1, 0, 0};
    u[1] = {0, 1, 0};
    u[2] = {0, 0, 1};
  } else if (count == 1) {
    const int k = have[0] ? 0 : (have[1] ? 1 : 2);
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    u[a] = AnyPerpendicular(u[k]);
    u[b] = Cross(u[k], u[a]);
  } else if (count == 2) {
    const int k = !have[0] ? 0 : (!have[1] ? 1 : 2);
    u[k] = Cross(u[(k + 1) % 3], u[(k + 2) % 3]);
  }
  if (rotation) {
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < 3; ++c) rotation->m[i][c] = static_cast<float>(u[c][i]);
      rotation->m[i][3] = 0.0f;
    }
  }
  if (scale) {
    scale->x = static_cast<float>(norms[0]);
    scale->y = static_cast<float>(norms[1]);
    scale->z = static_cast<float>(norms[2]);
  }
}

void tsxRotateVecs3f(int count, const Vec3f* in, Vec3f* out, const tsxTXMX* rotation) {
  if (count <= 0 || !in || !out || !rotation) return;
  const tsxTXMX r = *rotation;
  for (int i = 0; i < count; ++i) out[i] = meldra_transform::TransformVector(r, in[i]);
}

void tsxGetMxTranslation3f(Vec3f* translation, const tsxTXMX* m) {
  if (!translation || !m) return;
  *translation = {m->m[0][3], m->m[1][3], m->m[2][3]};
}

// General inverse: linear part inverted, translation -inverse * t. A singular or
// non-finite linear part gives the identity (with translation -t) rather than NaN.
void tsxInvertMx3f(tsxTXMX* out, const tsxTXMX* m) {
  if (!out || !m) return;
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m->m[i][j];
  const double t[3] = {m->m[0][3], m->m[1][3], m->m[2][3]};
  double inv[3][3];
  inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const double det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
  bool usable = std::isfinite(det) && det != 0.0;
  if (usable) {
    for (auto& row : inv)
      for (double& v : row) {
        v /= det;
        if (!std::isfinite(v)) usable = false;
      }
  }
  if (!usable) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inv[i][j] = i == j ? 1.0 : 0.0;
  }
  tsxTXMX r{};
  for (int i = 0; i < 3; ++i) {
    double ti = 0.0;
    for (int j = 0; j < 3; ++j) {
      r.m[i][j] = static_cast<float>(inv[i][j]);
      ti -= inv[i][j] * t[j];
    }
    r.m[i][3] = static_cast<float>(ti);
  }
  *out = r;  // out may be m
}

}  // extern "C"
