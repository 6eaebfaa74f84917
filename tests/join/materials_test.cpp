// The material transfer after a merge with the junction set by hand.
#include <gtest/gtest.h>

#include <vector>

#include "join_support.hpp"
#include "materials.hpp"
#include "merge.hpp"

namespace meldra_test {
namespace {

using tsxhost::Material;
using tsxhost::MeshData;

class MaterialsTest : public EngineTest {
 protected:
  // Merges second into a copy of first at the given junction faces and returns the
  // live material count just before the transfer.
  std::size_t Prepare(const MeshData& first, const MeshData& second, int32_t jf1, int32_t jf2) {
    first_ = tsxhost::CreatePolyhedron(first);
    second_ = tsxhost::CreatePolyhedron(second);
    firstMesh = tsxhost::ReadMesh(first_);
    secondMesh = tsxhost::ReadMesh(second_);
    tsxGNodeCopy(first_, &third);
    state.JunctionFace1 = jf1;
    state.JunctionFace2 = jf2;
    state.JunctionStart = 0;
    meldra::MergeObjects(state, ctx, third, second_);
    EXPECT_EQ(ctx.LastError(), 0);
    tsxPolyhInitializeMaterials(third);
    return tsxhost::LiveMaterials();
  }

  Material MaterialOf(const MeshData& m, std::size_t face) {
    return m.materials.at(m.faces.at(face).material);
  }

  tsxSOBJ first_ = 0, second_ = 0, third = 0;
  MeshData firstMesh, secondMesh;
};

TEST_F(MaterialsTest, EveryFaceTakesTheMaterialOfItsSourceFace) {
  struct Case {
    int32_t jf1, jf2;
    std::vector<int> fromFirst, fromSecond;
  };
  const Case cases[] = {{2, 5, {0, 1, 3, 4, 5}, {0, 1, 2, 3, 4}},
                        {0, 0, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
                        {5, 2, {0, 1, 2, 3, 4}, {0, 1, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jf1 * 10 + c.jf2);
    tsxhost::ResetScene();
    Prepare(WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f), MakeSecondCube(1.0f), c.jf1,
            c.jf2);
    meldra::CopyMaterials(state, ctx, third, first_, second_);
    ASSERT_EQ(ctx.LastError(), 0);
    const MeshData result = tsxhost::ReadMesh(third);
    ASSERT_EQ(result.faces.size(), 10u);
    for (std::size_t t = 0; t < 5; ++t) {
      EXPECT_EQ(MaterialOf(result, t), MaterialOf(firstMesh, c.fromFirst[t])) << t;
      EXPECT_EQ(MaterialOf(result, 5 + t), MaterialOf(secondMesh, c.fromSecond[t])) << 5 + t;
    }
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
  }
}

// Material objects are released only on hosts of 4.1 and later: the working material
// at the end, and one that a fallback copy of the active material replaces.
TEST_F(MaterialsTest, ReleaseFollowsTheHostVersion) {
  struct Case {
    int16_t version;
    bool getMaterialFails;
    std::size_t leftAlive;
  };
  const Case cases[] = {
      {320, false, 1},  {410, false, 0}, {409, false, 1},
      {-320, false, 1}, {320, true, 11},  // the created one and ten fallback copies
      {410, true, 0}};
  Material active;
  active.name = "the active one";
  active.kd[2] = 0.75f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.getMaterialFails);
    tsxhost::ResetScene();
    tsxhost::SetActiveMaterial(active);
    state.HostVersion = c.version;
    const std::size_t before = Prepare(WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f),
                                       MakeSecondCube(1.0f), 2, 5);
    tsxhost::SetFaults({.getMaterialFails = c.getMaterialFails});
    meldra::CopyMaterials(state, ctx, third, first_, second_);
    tsxhost::SetFaults({});
    ASSERT_EQ(ctx.LastError(), 0);
    EXPECT_EQ(tsxhost::LiveMaterials(), before + c.leftAlive);
    const MeshData result = tsxhost::ReadMesh(third);
    if (c.getMaterialFails) {
      for (std::size_t t = 0; t < result.faces.size(); ++t)
        EXPECT_EQ(MaterialOf(result, t), active) << t;
    }
  }
}

TEST_F(MaterialsTest, AbortDeletesTheThirdObject) {
  // Processing 1 is the opening tick, 2 to 7 the first object's faces, 8 the second
  // opening tick, 9 to 14 the second object's faces. An abort requested at 7 is reported
  // by the second opening tick, which no test follows, and again by the next tick.
  struct Case {
    long abortAt;
    std::size_t messages;
  };
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{7, 2}, Case{8, 1}, Case{11, 1}}) {
    for (int16_t version : {int16_t{320}, int16_t{410}}) {
      const long abortAt = c.abortAt;
      SCOPED_TRACE(testing::Message() << abortAt << " " << version);
      tsxhost::ResetScene();
      display.shown.clear();
      ctx.ClearError();
      ctx.ClearAbort();
      state.HostVersion = version;
      const std::size_t before = Prepare(WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f),
                                         MakeSecondCube(1.0f), 2, 5);
      TickLog log;
      Record(ctx, progress, log, abortAt);
      meldra::CopyMaterials(state, ctx, third, first_, second_);
      progress.onProcess = nullptr;
      EXPECT_EQ(ctx.LastError(), meldra::kErrAborted);
      ASSERT_EQ(display.shown.size(), c.messages);
      for (const ShownMessage& m : display.shown)
        EXPECT_EQ(m.text, meldra::MessageFor(meldra::kErrAborted).text);
      EXPECT_FALSE(tsxhost::Exists(third));
      EXPECT_EQ(tsxhost::LiveMaterials(), before + (version >= 410 ? 0 : 1));
      EXPECT_EQ(tsxhost::AllObjects().size(), 2u);
      EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
      EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
    }
  }
}

// One tick per source face, the junction face included, deducting 20 per 20 calls.
TEST_F(MaterialsTest, TicksCountEverySourceFace) {
  struct Case {
    int f1, f2;
    int32_t deducted;
  };
  const Case cases[] = {{20, 20, 40}, {19, 20, 20}, {19, 19, 0}, {25, 40, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f1 << " " << c.f2);
    tsxhost::ResetScene();
    Prepare(MakeFan(c.f1, 0.25f), MakeFan(c.f2, 0.5f), 0, 0);
    ctx.SetStepsToGo(1000);
    meldra::CopyMaterials(state, ctx, third, first_, second_);
    ASSERT_EQ(ctx.LastError(), 0);
    EXPECT_EQ(1000 - ctx.StepsToGo(), c.deducted);
    const MeshData result = tsxhost::ReadMesh(third);
    ASSERT_EQ(result.faces.size(), static_cast<std::size_t>(c.f1 + c.f2 - 2));
    EXPECT_EQ(MaterialOf(result, c.f1 - 2), MaterialOf(firstMesh, c.f1 - 1));
    EXPECT_EQ(MaterialOf(result, c.f1 - 1), MaterialOf(secondMesh, 1));
  }
}

}  // namespace
}  // namespace meldra_test
