// Vector and matrix operations and the placement transform.
#include <gtest/gtest.h>

#include <cmath>

#include "tsxapi.h"
#include "tsxhost.hpp"

namespace {

using tsxhost::MakeTransform;
using tsxhost::Placement;

// Treats m as 3x4: tsxRotateVecs3f applies only the 3x3 linear part, and the translation from the
// fourth column is added after it.
Vec3f Apply(const tsxTXMX& m, Vec3f p) {  // linear part and translation
  Vec3f out;
  tsxRotateVecs3f(1, &p, &out, &m);
  Vec3f t;
  tsxGetMxTranslation3f(&t, &m);
  tsxAddVec3f(&out, &t);
  return out;
}

void ExpectNear(Vec3f a, Vec3f b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The sum over k of r.m[k][a]*r.m[k][b] is the dot product of columns a and b: 1 on the diagonal,
// 0 elsewhere. The fourth column must be zero, so a split-off rotation carries no translation.
void ExpectOrthonormal(const tsxTXMX& r) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      for (int k = 0; k < 3; ++k) dot += r.m[k][a] * r.m[k][b];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << "," << b;
    }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.m[i][3], 0.0f);
}

// Exact equality: a cosine taken of a rounded pi/2 would leave a tiny nonzero x, so a quarter turn
// must come out as exact 0 and 1.
TEST(MakeTransform, QuarterTurnsAreExact) {
  const tsxTXMX z90 = MakeTransform({{1, 1, 1}, {0, 0, 90}, {0, 0, 0}});
  const Vec3f x{1, 0, 0};
  const Vec3f r = Apply(z90, x);
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.y, 1.0f);
  EXPECT_EQ(r.z, 0.0f);
}

TEST(MakeTransform, ScaleThenXThenYThenZThenTranslate) {
  // x 90 takes y to z, then y 90 takes z to x.
  const Vec3f r = Apply(MakeTransform({{1, 1, 1}, {90, 90, 0}, {0, 0, 0}}), {0, 1, 0});
  ExpectNear(r, {1, 0, 0});
  // y 90 then z 90: x -> -z (stays under z).
  ExpectNear(Apply(MakeTransform({{1, 1, 1}, {0, 90, 90}, {0, 0, 0}}), {1, 0, 0}), {0, 0, -1});
  // Scale before rotation, translation last.
  ExpectNear(Apply(MakeTransform({{2, 1, 1}, {0, 0, 90}, {1, 2, 3}}), {1, 0, 0}), {1, 4, 3});
}

// For each placement, tsxUnMatrix3f must give each axis scale within 1e-5 of it relative to its
// size, plus an orthonormal rotation equal to MakeTransform's with unit scale. The third case sets
// 0.001 beside 1000 on one matrix.
TEST(UnMatrix, SplitsRotationAndScale) {
  const Placement cases[] = {
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{2, 3, 4}, {30, -45, 60}, {1, 2, 3}},
      {{0.001f, 1000, 1}, {170, 10, -95}, {0, 0, 0}},
      {{5, 5, 5}, {0, 0, 90}, {-4, 0, 0}},
  };
  for (const Placement& p : cases) {
    SCOPED_TRACE(p.rotationDegrees.x);
    const tsxTXMX m = MakeTransform(p);
    tsxTXMX rot;
    Vec3f scale;
    tsxUnMatrix3f(&m, &rot, &scale);
    // The tolerance scales with the value: 1e-8 for the 0.001 axis and 1e-2 for the 1000 axis.
    EXPECT_NEAR(scale.x, p.scale.x, 1e-5f * p.scale.x);
    EXPECT_NEAR(scale.y, p.scale.y, 1e-5f * p.scale.y);
    EXPECT_NEAR(scale.z, p.scale.z, 1e-5f * p.scale.z);
    ExpectOrthonormal(rot);
    const tsxTXMX expected = MakeTransform({{1, 1, 1}, p.rotationDegrees, {0, 0, 0}});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rot.m[i][j], expected.m[i][j], 1e-5f);
    // Scale, rotate, translate gives the transform's own result back.
    const Vec3f local{0.3f, -1.5f, 2.0f};
    // Rebuilds the point by scaling, rotating and translating, and compares it with applying the
    // whole matrix at once.
    Vec3f s{local.x * scale.x, local.y * scale.y, local.z * scale.z};
    tsxRotateVecs3f(1, &s, &s, &rot);
    Vec3f t;
    tsxGetMxTranslation3f(&t, &m);
    tsxAddVec3f(&s, &t);
    ExpectNear(s, Apply(m, local), 1e-3f);
  }
}

// A zero scale leaves a zero column in the matrix. The split must return +0 for that axis (signbit
// false) and still a rotation whose entries are all finite and whose columns are all unit and
// orthogonal, with six cases covering one, two or three zero axes.
TEST(UnMatrix, ZeroScaleAxesComeBackAsZeroWithoutNaN) {
  const Vec3f scales[] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 2}, {0, 0, 0}, {3, 0, 0}};
  for (const Vec3f& sc : scales) {
    SCOPED_TRACE(::testing::Message() << sc.x << " " << sc.y << " " << sc.z);
    const tsxTXMX m = MakeTransform({sc, {20, 40, 60}, {1, 1, 1}});
    tsxTXMX rot;
    Vec3f scale;
    tsxUnMatrix3f(&m, &rot, &scale);
    for (int a = 0; a < 3; ++a) {
      // Reads x, y and z by index through the address of the first member.
      const float want = (&sc.x)[a];
      const float got = (&scale.x)[a];
      if (want == 0.0f) {
        EXPECT_EQ(std::signbit(got), false);
        EXPECT_EQ(got, 0.0f);
      } else {
        EXPECT_NEAR(got, want, 1e-5f * want);
      }
    }
    for (auto& row : rot.m)
      for (float v : row) EXPECT_TRUE(std::isfinite(v));
    ExpectOrthonormal(rot);
  }
}

// A negative x scale comes back as +2, so the mirror has to sit in `rot`. ExpectOrthonormal checks
// only unit, orthogonal columns, so a matrix with determinant -1 passes it, and the rebuilt point
// must still match.
TEST(UnMatrix, MirrorStaysInTheRotation) {
  const tsxTXMX m = MakeTransform({{-2, 1, 1}, {0, 0, 30}, {0, 0, 0}});
  tsxTXMX rot;
  Vec3f scale;
  tsxUnMatrix3f(&m, &rot, &scale);
  EXPECT_NEAR(scale.x, 2.0f, 1e-6f);
  ExpectOrthonormal(rot);
  const Vec3f p{1, 2, 3};
  Vec3f s{p.x * scale.x, p.y * scale.y, p.z * scale.z};
  tsxRotateVecs3f(1, &s, &s, &rot);
  ExpectNear(s, Apply(m, p));
}

// A matrix with shear is neither rotation nor scale; its inverse must undo it for three points,
// the origin among them, which checks the translation part alone.
TEST(InvertMx, UndoesAGeneralTransform) {
  tsxTXMX m{};
  const float v[3][4] = {{2, 0.5f, 0, 1}, {0.25f, 3, -1, -2}, {0, 1, 1.5f, 4}};  // with shear
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = v[i][j];
  tsxTXMX inv;
  tsxInvertMx3f(&inv, &m);
  for (Vec3f p : {Vec3f{1, 2, 3}, Vec3f{-5, 0.5f, 8}, Vec3f{0, 0, 0}})
    ExpectNear(Apply(inv, Apply(m, p)), p, 1e-4f);
  // In place, and on a rotation: the inverse rotation.
  tsxTXMX r = MakeTransform({{1, 1, 1}, {10, 20, 30}, {0, 0, 0}});
  // The copy is kept because an in-place inversion, with the same pointer as input and output,
  // overwrites r.
  const tsxTXMX r0 = r;
  tsxInvertMx3f(&r, &r);
  ExpectNear(Apply(r, Apply(r0, {1, 2, 3})), {1, 2, 3});
}

// The matrix has rank 1 and no true inverse; every entry of the result must still be finite,
// whatever values it holds.
TEST(InvertMx, SingularGivesNoNaN) {
  tsxTXMX m{};
  m.m[0][0] = 1;
  m.m[0][3] = 2;  // rank 1
  tsxTXMX inv;
  tsxInvertMx3f(&inv, &m);
  for (auto& row : inv.m)
    for (float x : row) EXPECT_TRUE(std::isfinite(x));
}

// Worked: (1,2,3)+(0.5,-2,1) = (1.5,0,4), and halving gives 0.75 and 2. All are exact in float, as
// is 13 from the 3-4-12 distance, so EXPECT_EQ holds.
TEST(VectorOps, InPlaceResults) {
  Vec3f a{1, 2, 3};
  const Vec3f b{0.5f, -2, 1};
  tsxAddVec3f(&a, &b);
  EXPECT_EQ(a.x, 1.5f);
  EXPECT_EQ(a.y, 0.0f);
  EXPECT_EQ(a.z, 4.0f);
  tsxMulScalar3f(&a, 0.5f);
  EXPECT_EQ(a.x, 0.75f);
  EXPECT_EQ(a.z, 2.0f);
  const Vec3f p{0, 0, 0}, q{3, 4, 12};
  EXPECT_EQ(tsxDistanceToPoint3f(&p, &q), 13.0f);
  // Several vectors rotated in place.
  Vec3f vs[2] = {{1, 0, 0}, {0, 1, 0}};
  // The translation (9,9,9) must not reach the rotated vectors: tsxRotateVecs3f uses the linear
  // part only, and the input and output arrays may be the same.
  const tsxTXMX z90 = MakeTransform({{1, 1, 1}, {0, 0, 90}, {9, 9, 9}});
  tsxRotateVecs3f(2, vs, vs, &z90);
  ExpectNear(vs[0], {0, 1, 0});
  ExpectNear(vs[1], {-1, 0, 0});
}

}  // namespace
