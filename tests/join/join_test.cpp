// The pick check, the join driver and the pick and join handlers, over the real search.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "join.hpp"
#include "join_support.hpp"

namespace meldra_test {
namespace {

using tsxhost::MeshData;

class JoinTest : public EngineTest {
 protected:
  // The unit box and the cube that touches its face 5 (x = 1) with its face 2.
  void AddPair(float secondX = 1.0f) {
    first_ = tsxhost::CreatePolyhedron(WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f));
    second_ = tsxhost::CreatePolyhedron(MakeSecondCube(secondX));
    firstMesh = tsxhost::ReadMesh(first_);
    secondMesh = tsxhost::ReadMesh(second_);
    materialsBefore = tsxhost::LiveMaterials();  // the count survives scene resets
    Pick();
  }
  void Pick() {
    state.FirstObject = first_;
    state.SecondObject = second_;
  }

  // What the handler leaves after every join that started.
  void ExpectJoinEnded() {
    EXPECT_EQ(state.FirstObject, 0u);
    EXPECT_EQ(state.SecondObject, 0u);
    EXPECT_EQ(ctx.StepsToGo(), 0);
    EXPECT_EQ(progress.steps, "0");
    EXPECT_EQ(progress.caption, "");
    EXPECT_FALSE(progress.abortEnabled);
    EXPECT_FALSE(ctx.AbortRequested());
  }

  // A stopped join: no object added or left over, nothing held, sources unchanged.
  void ExpectNothingLeft() {
    EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{first_, second_}));
    EXPECT_EQ(tsxhost::SceneObjects(), (std::vector<tsxSOBJ>{first_, second_}));
    EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
    EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
    EXPECT_EQ(tsxhost::LiveMaterials(), materialsBefore);
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
  }

  void ExpectOnlyMessages(int32_t code) {
    ASSERT_FALSE(display.shown.empty());
    for (const ShownMessage& m : display.shown) EXPECT_EQ(m.text, meldra::MessageFor(code).text);
  }

  // One join from a clean error state; the picks are set again first.
  void Join() {
    display.shown.clear();
    progress.processed = 0;
    Pick();
    meldra::RunJoinHandler(state, ctx);
  }

  tsxSOBJ first_ = 0, second_ = 0;
  MeshData firstMesh, secondMesh;
  std::size_t materialsBefore = 0;
};

TEST_F(JoinTest, CheckObjectAcceptsPolyhedraOfThreeFacesOrMore) {
  const tsxSOBJ light = tsxhost::CreateLight();
  const tsxSOBJ two = tsxhost::CreatePolyhedron(MakeFan(2, 0.1f));
  const tsxSOBJ three = tsxhost::CreatePolyhedron(MakeFan(3, 0.1f));
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  struct Case {
    tsxSOBJ obj;
    int32_t which;
    int32_t code;
  };
  const Case cases[] = {{0, 1, meldra::kErrFirstNotSelected},
                        {0, 2, meldra::kErrSecondNotSelected},
                        {0, 0, meldra::kErrSecondNotSelected},
                        {light, 1, meldra::kErrFirstNotSuitable},
                        {light, 2, meldra::kErrSecondNotSuitable},
                        {two, 1, meldra::kErrFirstNotSuitable},
                        {two, 0, meldra::kErrSecondNotSuitable},
                        {three, 1, 0},
                        {three, 2, 0},
                        {box, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.obj << " " << c.which);
    ctx.ClearError();
    display.shown.clear();
    meldra::CheckObject(ctx, c.obj, c.which);
    EXPECT_EQ(ctx.LastError(), c.code);
    EXPECT_EQ(display.shown.size(), c.code == 0 ? 0u : 1u);
  }
}

TEST_F(JoinTest, PicksTakeTheSelectionAndRefuseTheOtherPick) {
  AddPair();
  state.FirstObject = state.SecondObject = 0;
  const tsxSOBJ light = tsxhost::CreateLight();

  tsxhost::SetSelection(0);
  meldra::PickFirstObject(state, ctx);
  EXPECT_EQ(ctx.LastError(), meldra::kErrFirstNotSelected);
  EXPECT_EQ(state.FirstObject, 0u);

  tsxhost::SetSelection(first_);
  meldra::PickFirstObject(state, ctx);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(state.FirstObject, first_);

  meldra::PickSecondObject(state, ctx);  // the same object
  EXPECT_EQ(ctx.LastError(), meldra::kErrSameObject);
  EXPECT_EQ(state.SecondObject, 0u);
  EXPECT_EQ(state.FirstObject, first_);

  tsxhost::SetSelection(second_);
  meldra::PickSecondObject(state, ctx);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(state.SecondObject, second_);

  tsxhost::SetSelection(light);  // a failed pick empties the pick it tried
  meldra::PickSecondObject(state, ctx);
  EXPECT_EQ(ctx.LastError(), meldra::kErrSecondNotSuitable);
  EXPECT_EQ(state.SecondObject, 0u);
  EXPECT_EQ(state.FirstObject, first_);

  const std::vector<std::string> texts = {
      std::string(meldra::MessageFor(meldra::kErrFirstNotSelected).text),
      std::string(meldra::MessageFor(meldra::kErrSameObject).text),
      std::string(meldra::MessageFor(meldra::kErrSecondNotSuitable).text)};
  ASSERT_EQ(display.shown.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(display.shown[i].text, texts[i]);
}

TEST_F(JoinTest, HandlerWithoutPicksReportsBothAndRunsNothing) {
  AddPair();
  state.FirstObject = state.SecondObject = 0;
  ctx.SetStepsToGo(7);
  ctx.Report(-1);  // left over from before: the handler clears it
  display.shown.clear();
  progress.steps = "7";
  meldra::RunJoinHandler(state, ctx);
  ASSERT_EQ(display.shown.size(), 2u);
  EXPECT_EQ(display.shown[0].text, meldra::MessageFor(meldra::kErrFirstNotSelected).text);
  EXPECT_EQ(display.shown[1].text, meldra::MessageFor(meldra::kErrSecondNotSelected).text);
  EXPECT_EQ(ctx.StepsToGo(), 7);
  EXPECT_EQ(progress.steps, "7");
  EXPECT_EQ(tsxhost::AllObjects().size(), 2u);
}

TEST_F(JoinTest, HandlerEmptiesThePickOfAVanishedObject) {
  struct Case {
    bool deleteFirst, deleteSecond;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {{true, false, {meldra::kErrFirstGone}},
                        {false, true, {meldra::kErrSecondGone}},
                        {true, true, {meldra::kErrFirstGone, meldra::kErrSecondGone}}};
  for (const Case& c : cases) {
    tsxhost::ResetScene();
    display.shown.clear();
    AddPair();
    if (c.deleteFirst) tsxSobjDelete(first_);
    if (c.deleteSecond) tsxSobjDelete(second_);
    meldra::RunJoinHandler(state, ctx);
    ASSERT_EQ(display.shown.size(), c.codes.size());
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(display.shown[i].text, meldra::MessageFor(c.codes[i]).text);
    EXPECT_EQ(state.FirstObject, c.deleteFirst ? 0u : first_);
    EXPECT_EQ(state.SecondObject, c.deleteSecond ? 0u : second_);
    EXPECT_EQ(tsxhost::AllObjects().size(), 2u - c.deleteFirst - c.deleteSecond);
  }
}

TEST_F(JoinTest, JoinOfTwoTouchingBoxesAddsOneObject) {
  AddPair();
  progress.steps = "x";
  meldra::RunJoinHandler(state, ctx);
  ASSERT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(display.shown.empty());
  EXPECT_EQ(state.JunctionFace1, 5);
  EXPECT_EQ(state.JunctionFace2, 2);
  EXPECT_EQ(state.JunctionStart, 2);

  const std::vector<tsxSOBJ> scene = tsxhost::SceneObjects();
  ASSERT_EQ(scene.size(), 3u);
  EXPECT_EQ(tsxhost::AllObjects().size(), 3u);
  EXPECT_EQ(scene[2], state.ThirdObject);
  const MeshData result = tsxhost::ReadMesh(scene[2]);
  EXPECT_EQ(result.vertices.size(), 12u);
  EXPECT_EQ(result.uvs.size(), 48u);
  ASSERT_EQ(result.faces.size(), 10u);
  const int fromFirst[5] = {0, 1, 2, 3, 4};
  const int fromSecond[5] = {0, 1, 3, 4, 5};
  for (int t = 0; t < 5; ++t) {
    const auto& a = result.materials.at(result.faces[t].material);
    EXPECT_EQ(a, firstMesh.materials.at(firstMesh.faces[fromFirst[t]].material));
    const auto& b = result.materials.at(result.faces[5 + t].material);
    EXPECT_EQ(b, secondMesh.materials.at(secondMesh.faces[fromSecond[t]].material));
  }

  ExpectJoinEnded();
  EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
  EXPECT_EQ(tsxhost::LiveMaterials(), materialsBefore);
  EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
  EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
}

TEST_F(JoinTest, StopsBeforeTheCopyMakeNoObject) {
  struct Case {
    float secondX;  // 1: touching, 3: apart
    bool copyYieldsNothing;
    int32_t code;
  };
  const Case cases[] = {{3.0f, false, meldra::kErrJunctionNotFound},
                        {1.0f, true, meldra::kErrNoThirdObject}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tsxhost::ResetScene();
    AddPair(c.secondX);
    tsxhost::SetFaults({.nodeCopyYieldsNothing = c.copyYieldsNothing});
    Join();
    tsxhost::SetFaults({});
    EXPECT_EQ(ctx.LastError(), c.code);
    ASSERT_EQ(display.shown.size(), 1u);
    ExpectOnlyMessages(c.code);
    ExpectNothingLeft();
    ExpectJoinEnded();
  }
}

// A clean join first counts the calls; then a fault at each of them in turn.
TEST_F(JoinTest, EveryAllocationAndFaceCopyFailureLeavesNothing) {
  AddPair();
  Join();
  ASSERT_EQ(ctx.LastError(), 0);
  const long mallocs = tsxhost::MallocCalls();
  const long copies = tsxhost::FaceCopyCalls();
  EXPECT_GE(mallocs, 4);
  EXPECT_EQ(copies, 10);
  tsxSobjDelete(state.ThirdObject);

  for (long n = 1; n <= mallocs; ++n) {
    SCOPED_TRACE(testing::Message() << "malloc " << n);
    tsxhost::SetFaults({.mallocFailAt = n});
    Join();
    EXPECT_EQ(ctx.LastError(), meldra::kErrNoMemory);
    EXPECT_EQ(display.shown.size(), 1u);
    ExpectOnlyMessages(meldra::kErrNoMemory);
    ExpectNothingLeft();
    ExpectJoinEnded();
  }
  for (long n = 1; n <= copies; ++n) {
    SCOPED_TRACE(testing::Message() << "face copy " << n);
    tsxhost::SetFaults({.faceCopyFailAt = n, .faceCopyCode = tsxERR_OUT_OF_RANGE});
    Join();
    EXPECT_EQ(ctx.LastError(), tsxERR_OUT_OF_RANGE);
    EXPECT_EQ(display.shown.size(), 1u);
    ExpectOnlyMessages(tsxERR_OUT_OF_RANGE);
    ExpectNothingLeft();
    ExpectJoinEnded();
  }
  tsxhost::SetFaults({});
}

// An abort requested at any message processing but the last stops the join and leaves
// nothing; the one at the "Finishing..." tick's own processing comes after the last
// test, so that join completes.
TEST_F(JoinTest, AbortAtEveryTickLeavesNothing) {
  for (int16_t version : {int16_t{320}, int16_t{410}}) {
    SCOPED_TRACE(version);
    tsxhost::ResetScene();
    state.HostVersion = version;
    AddPair();
    Join();
    ASSERT_EQ(ctx.LastError(), 0);
    const long processings = progress.processed;
    tsxSobjDelete(state.ThirdObject);
    const std::size_t materials = tsxhost::LiveMaterials();

    for (long n = 1; n < processings; ++n) {
      SCOPED_TRACE(n);
      TickLog log;
      Record(ctx, progress, log, n);
      Join();
      progress.onProcess = nullptr;
      EXPECT_EQ(ctx.LastError(), meldra::kErrAborted);
      EXPECT_LE(display.shown.size(), 2u);  // once more when a stage's opening tick met it
      ExpectOnlyMessages(meldra::kErrAborted);
      EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{first_, second_}));
      EXPECT_EQ(tsxhost::LiveBlocks(), blocksBefore);
      EXPECT_EQ(tsxhost::LiveFaceCopies(), 0u);
      if (version >= 410) {
        EXPECT_EQ(tsxhost::LiveMaterials(), materialsBefore);
      }
      EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
      EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
      ExpectJoinEnded();
    }
    // At 320 the working material of each transfer that ran stays, as the host wants.
    if (version < 410) {
      EXPECT_GT(tsxhost::LiveMaterials(), materials);
    }

    TickLog log;
    Record(ctx, progress, log, processings);
    Join();
    progress.onProcess = nullptr;
    EXPECT_EQ(ctx.LastError(), 0);
    EXPECT_EQ(log.ticks.back().first, "Finishing...");
    EXPECT_EQ(tsxhost::SceneObjects().size(), 3u);
    ExpectJoinEnded();
  }
}

// A zero scale factor in the first object's transform (and so in the copy's): the
// faces still meet in world space, the merge reports once and the copy goes.
TEST_F(JoinTest, ZeroScaleStopsTheMergeWithOneMessage) {
  AddPair(0.0f);
  tsxhost::SetPlacement(first_, {{0.0f, 1.0f, 1.0f}, {}, {}});
  Join();
  EXPECT_EQ(ctx.LastError(), meldra::kErrZeroScale);
  ASSERT_EQ(display.shown.size(), 1u);
  ExpectOnlyMessages(meldra::kErrZeroScale);
  ExpectNothingLeft();
  ExpectJoinEnded();
}

// The conversion error passes out of the handler after the same clean-up as any stop.
TEST_F(JoinTest, ConversionErrorPassesOutAfterTheCleanUp) {
  AddPair();
  state.Accuracy = 1e7;  // its thousandths leave the int32 range
  Pick();
  EXPECT_THROW(meldra::RunJoinHandler(state, ctx), meldra::ConversionError);
  EXPECT_TRUE(display.shown.empty());
  ExpectNothingLeft();
  ExpectJoinEnded();
}

// Memory that runs out while a stage shows its caption ends the join as any stop does,
// with message 13, whichever stage it was; nothing escapes the handler.
TEST_F(JoinTest, MemoryRunningOutAtACaptionStopsCleanly) {
  struct FailingCaption : RecordingProgress {
    void SetCaptionText(const std::string& text) override {
      if (text == failAt) throw std::bad_alloc();
      RecordingProgress::SetCaptionText(text);
    }
    std::string failAt;
  };
  for (const char* caption :
       {"Preparing...", "Sorting faces(2)...", "Merging faces...", "Copying materials(1)...",
        "Copying materials(2)...", "Finishing..."}) {
    SCOPED_TRACE(caption);
    tsxhost::ResetScene();
    AddPair();
    FailingCaption view;
    view.failAt = caption;
    ctx.SetProgress(&view);
    display.shown.clear();
    EXPECT_NO_THROW(meldra::RunJoinHandler(state, ctx));
    ctx.SetProgress(&progress);
    EXPECT_EQ(ctx.LastError(), meldra::kErrNoMemory);
    EXPECT_EQ(display.shown.size(), 1u);
    ExpectOnlyMessages(meldra::kErrNoMemory);
    ExpectNothingLeft();
    EXPECT_EQ(state.FirstObject, 0u);
    EXPECT_EQ(state.SecondObject, 0u);
    EXPECT_EQ(view.steps, "0");
    EXPECT_EQ(view.caption, "");
    EXPECT_FALSE(view.abortEnabled);
  }
}

}  // namespace
// The join as one call: the window's picks, checks and join on a request, every outcome
// in the result, the objects only read, nothing left behind by a stop.
TEST_F(JoinTest, OneCallReportsEveryOutcomeInItsResult) {
  struct Case {
    const char* what;
    float secondX;                    // where the second cube stands (1: touching)
    std::optional<std::string> text;  // the accuracy as typed, or the value 0.01
    std::optional<int16_t> hostVersion;
    int which;  // 0: first and second, 1: a light as the first, 2: the first twice
    int32_t code;
    bool joined;
    std::optional<int32_t> steps;
    double accuracy;
    int16_t version;
    std::vector<std::string> shown;
  };
  const std::string noJunction(meldra::MessageFor(meldra::kErrJunctionNotFound).text);
  const std::vector<Case> cases = {
      {"touching", 1, {}, {}, 0, 0, true, 175, 0.01, 410, {}},
      {"typed 0.0125 reads as 0.013", 1, "0.0125", {}, 0, 0, true, 175, 0.013, 410, {}},
      {"a 3.1 host", 1, {}, int16_t{310}, 0, 0, true, 175, 0.01, 310, {}},
      {"apart", 3, {}, {}, 0, meldra::kErrJunctionNotFound, false, 175, 0.01, 410, {noJunction}},
      {"letters", 1, "abc", {}, 0, 0, false, {}, 0, 410, {"'abc' は浮動小数点数ではありません"}},
      {"a light",
       1,
       {},
       {},
       1,
       meldra::kErrFirstNotSuitable,
       false,
       {},
       0.01,
       410,
       {std::string(meldra::MessageFor(meldra::kErrFirstNotSuitable).text)}},
      {"the same object",
       1,
       {},
       {},
       2,
       meldra::kErrSameObject,
       false,
       {},
       0.01,
       410,
       {std::string(meldra::MessageFor(meldra::kErrSameObject).text)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tsxhost::ResetScene();
    tsxhost::SetVersion(410, 0);
    display.shown.clear();
    AddPair(c.secondX);
    const tsxSOBJ light = tsxhost::CreateLight();
    const std::size_t before = tsxhost::AllObjects().size();
    meldra::JoinRequest request;
    request.first = c.which == 1 ? light : first_;
    request.second = c.which == 2 ? first_ : second_;
    request.accuracyText = c.text;
    request.options.hostVersion = c.hostVersion;
    const meldra::JoinResult r = meldra::Join(request, ctx);

    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.object != 0, c.joined);
    EXPECT_EQ(r.stepsEstimate, c.steps);
    // The conversion error is the one message that comes without a code.
    EXPECT_EQ(r.conversionError.empty(), c.shown.empty() || c.code != 0);
    std::vector<std::string> shown;
    for (const ShownMessage& m : display.shown) shown.push_back(m.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(first_), firstMesh));
    EXPECT_TRUE(SameMesh(tsxhost::ReadMesh(second_), secondMesh));
    if (!c.text || r.conversionError.empty()) {
      EXPECT_DOUBLE_EQ(r.accuracy, c.accuracy);
      EXPECT_EQ(r.hostVersion, c.version);
      EXPECT_EQ(r.holesSupported, c.version >= 320);
    }
    if (c.joined) {
      // Box face 5 meets the cube's face 2, corner 0 on the cube's corner 2; 8 + 8 - 4
      // vertices, 6 + 6 - 2 faces, every texture coordinate kept.
      EXPECT_EQ(std::vector<int32_t>({r.junctionFace1, r.junctionFace2, r.junctionStart}),
                std::vector<int32_t>({5, 2, 2}));
      EXPECT_EQ(std::vector<int32_t>({r.vertices, r.uvs, r.faces}),
                std::vector<int32_t>({12, 48, 10}));
      EXPECT_EQ(tsxhost::SceneObjects().back(), r.object);
      EXPECT_EQ(tsxhost::AllObjects().size(), before + 1);
    } else {
      EXPECT_EQ(r.junctionFace1, -1);
      EXPECT_EQ(tsxhost::AllObjects().size(), before);
    }
    EXPECT_FALSE(ctx.AbortRequested());
  }
}

}  // namespace meldra_test
