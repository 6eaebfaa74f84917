/*
 * Checks ToMilli, which turns a float into whole thousandths, and the point-coincidence test that
 * relies on it. It also checks the local/world point conversions of host objects, one point at a
 * time and through an ObjectFrame. The EngineTest fixture supplies what the engine calls read and
 * write: `state` holds the accuracy setting, `ctx` records the last error code, and `display`
 * records each message shown. ConvertTest places a unit box with a scale, rotation and
 * translation, so each conversion can be checked against hand-worked numbers or against its
 * inverse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "convert.hpp"
#include "fixtures.hpp"

namespace {

using meldra::ToMilli;
using meldra_test::EngineTest;

TEST(ToMilliTest, RoundsHalvesAwayFromZero) {
  const struct {
    float value;
    int32_t milli;
  } cases[] = {{0.0625f, 63},
               {-0.0625f, -63},
               {0.1875f, 188},
               {0.0004f, 0},
               {-0.0004f, 0},
               {0.0005f, 1},
               {0.0025f, 2},
               {0.01f, 10},
               {1.0f, 1000},
               {-1.0f, -1000},
               {0.0f, 0},
               {-0.0f, 0},
               {2147483.5f, 2147483500}};
  for (const auto& c : cases) EXPECT_EQ(ToMilli(c.value), c.milli) << c.value;
}

// Once scaled, 2147484 becomes 2147484000, which is beyond int32 in either sign. Infinity and NaN
// must raise the same error type.
TEST(ToMilliTest, OutOfRangeAndNonFiniteRaiseTheIntegerConversionError) {
  for (float v : {2147484.0f, -2147484.0f, 1e30f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_THROW(ToMilli(v), meldra::ConversionError) << v;
  // The message quotes the scaled value, 1e7 times 1000, so the range test is made on the product
  // and not on the input.
  try {
    ToMilli(1e7f);
    FAIL();
  } catch (const meldra::ConversionError& e) {
    EXPECT_STREQ(e.what(), "'10000000000' は整数ではありません");
  }
}

using ToleranceTest = EngineTest;

// Judging by these cases, both the accuracy and the offset become thousandths before they are
// compared. With an accuracy of 0.01, an offset of 0.0104 gives 10 ≤ 10 and the points coincide,
// while 0.011 gives 11 and they do not. An accuracy of -0.0004 rounds to 0, so it still admits a
// zero offset, but -0.001 becomes -1 and admits nothing.
TEST_F(ToleranceTest, DecidesOnWholeThousandths) {
  const struct {
    double accuracy;
    float distance;
    bool coincide;
  } cases[] = {
      {0.01, 0.010f, true},      {0.01, 0.011f, false}, {0.01, 0.0104f, true},
      {0.0, 0.0f, true},         {0.0, 0.0004f, true},  {0.0, 0.0006f, false},
      {-0.001, 0.0f, false},     {-0.0004, 0.0f, true}, {-0.0004, 0.0004f, true},
      {-0.0004, 0.0006f, false}, {1.0, 1.0f, true},     {1.0, 1.001f, false},
  };
  for (const auto& c : cases) {
    state.Accuracy = c.accuracy;
    const Vec3f a{5.0f, -3.0f, 2.0f};
    // The second point differs from the first only in y, so the distance between them is the
    // case's offset.
    const Vec3f b{a.x, a.y + c.distance, a.z};
    EXPECT_EQ(meldra::PointsCoincide(a, b, state.Accuracy), c.coincide)
        << "accuracy " << c.accuracy << " distance " << c.distance;
  }
}

// An accuracy of 3e6 becomes 3e9 thousandths, which is beyond int32, so the call raises even
// though both points are equal.
TEST_F(ToleranceTest, AnAccuracyBeyondTheThousandthsRangeRaises) {
  state.Accuracy = 3e6;
  EXPECT_THROW(meldra::PointsCoincide({0, 0, 0}, {0, 0, 0}, state.Accuracy),
               meldra::ConversionError);
}

class ConvertTest : public EngineTest {
 protected:
  // Creates the box first and only then applies the placement, so each test object starts from the
  // same mesh.
  tsxSOBJ Box(const tsxhost::Placement& placement) {
    const tsxSOBJ obj = tsxhost::CreatePolyhedron(meldra_test::MakeBox({0, 0, 0}, {1, 1, 1}));
    tsxhost::SetPlacement(obj, placement);
    return obj;
  }
};

// An empty placement must act as identity in both directions, to the exact bit.
TEST_F(ConvertTest, IdentityLeavesPointsAlone) {
  const tsxSOBJ obj = Box({});
  const Vec3f p{1.5f, -2.25f, 3.0f};
  Vec3f w{}, l{};
  meldra::LocalToWorld(obj, p, w);
  // Unlike LocalToWorld, WorldToLocal takes `ctx` because it can report an error.
  meldra::WorldToLocal(ctx, obj, w, l);
  EXPECT_EQ(w.x, p.x);
  EXPECT_EQ(w.y, p.y);
  EXPECT_EQ(w.z, p.z);
  EXPECT_EQ(l.x, p.x);
  EXPECT_EQ(l.y, p.y);
  EXPECT_EQ(l.z, p.z);
}

// The placement fields run scale, rotation, translation. Scaling (1,1,1) by 2 gives (2,2,2), and
// the translation of 1 in x then gives (3,2,2).
TEST_F(ConvertTest, ScalesThenTranslates) {
  const tsxSOBJ obj = Box({{2, 2, 2}, {0, 0, 0}, {1, 0, 0}});
  Vec3f w{};
  meldra::LocalToWorld(obj, {1, 1, 1}, w);
  EXPECT_FLOAT_EQ(w.x, 3.0f);
  EXPECT_FLOAT_EQ(w.y, 2.0f);
  EXPECT_FLOAT_EQ(w.z, 2.0f);
}

// The fixed seed makes every run draw the same objects. Scales start at 0.2, which keeps the
// inverse away from a zero scale, and the allowed error is 0.002.
TEST_F(ConvertTest, WorldToLocalUndoesLocalToWorldUnderRotation) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-180, 180), scale(0.2f, 3), pos(-10, 10);
  for (int i = 0; i < 50; ++i) {
    const tsxSOBJ obj = Box({{scale(rng), scale(rng), scale(rng)},
                             {angle(rng), angle(rng), angle(rng)},
                             {pos(rng), pos(rng), pos(rng)}});
    const Vec3f p{pos(rng), pos(rng), pos(rng)};
    Vec3f w{}, back{};
    meldra::LocalToWorld(obj, p, w);
    meldra::WorldToLocal(ctx, obj, w, back);
    EXPECT_NEAR(back.x, p.x, 1e-4f * 20);
    EXPECT_NEAR(back.y, p.y, 1e-4f * 20);
    EXPECT_NEAR(back.z, p.z, 1e-4f * 20);
  }
  EXPECT_EQ(ctx.LastError(), 0);
}

// The y scale is zero, so the inverse does not exist. WorldToLocal must report -1009, show exactly
// one message and leave `out` as it was.
TEST_F(ConvertTest, ZeroScaleReportsOnceAndLeavesTheOutputAlone) {
  const tsxSOBJ obj = Box({{1, 0, 1}, {0, 0, 30}, {1, 2, 3}});
  Vec3f out{7, 8, 9};
  meldra::WorldToLocal(ctx, obj, {1, 1, 1}, out);
  EXPECT_EQ(ctx.LastError(), -1009);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0].text, "MDR : 09 - Zero(0) scaling factor found.");
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 8);
  EXPECT_EQ(out.z, 9);
  // LocalToWorld makes no such test: the point is flattened.
  Vec3f w{};
  meldra::LocalToWorld(obj, {1, 1, 1}, w);
  // The count is unchanged, so LocalToWorld reported nothing.
  EXPECT_EQ(display.shown.size(), 1u);
}

// memcmp compares the raw bytes, so any difference in float rounding between the frame's batch
// path and the single-point calls fails the test. The same points serve as local input for one
// direction and as world input for the other.
TEST_F(ConvertTest, ObjectFrameMatchesThePerPointConversionsBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> angle(-180, 180), scale(0.01f, 50), pos(-1000, 1000);
  for (int i = 0; i < 20; ++i) {
    const tsxSOBJ obj = Box({{scale(rng), scale(rng), scale(rng)},
                             {angle(rng), angle(rng), angle(rng)},
                             {pos(rng), pos(rng), pos(rng)}});
    const meldra::ObjectFrame frame(obj);
    std::vector<Vec3f> points(64);
    for (Vec3f& p : points) p = {pos(rng), pos(rng), pos(rng)};
    std::vector<Vec3f> bulk = points;
    frame.LocalToWorld(bulk.data(), static_cast<int>(bulk.size()));
    for (std::size_t k = 0; k < points.size(); ++k) {
      Vec3f w{}, l1{}, l2{};
      meldra::LocalToWorld(obj, points[k], w);
      EXPECT_EQ(std::memcmp(&w, &bulk[k], sizeof w), 0);
      meldra::WorldToLocal(ctx, obj, points[k], l1);
      // The frame's WorldToLocal takes `ctx` last and returns false when it fails.
      ASSERT_TRUE(frame.WorldToLocal(points[k], l2, ctx));
      EXPECT_EQ(std::memcmp(&l1, &l2, sizeof l1), 0);
    }
  }
}

}  // namespace
