/*
 * Checks the step counter held in `ctx`. InitSteps estimates the steps from two objects' vertex,
 * face and UV counts, clears the tick counter and any pending abort, and writes the estimate to
 * the progress display. Tick deducts steps once every given number of calls, updates the caption
 * and steps, runs the message loop, and reports -1100 once an abort is pending. The `progress`
 * recorder notes what was shown, how often the steps were written, how often messages were
 * processed, and whether Show Info is set, and its onProcess hook runs during message processing.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

using meldra_test::EngineTest;

class ProgressTest : public EngineTest {
 protected:
  // A polyhedron with the given counts (faces are triangles on vertices 0, 1, 2).
  static tsxSOBJ Object(int vertices, int faces, int uvs) {
    tsxhost::MeshData m;
    m.vertices.resize(static_cast<std::size_t>(vertices), Vec3f{0, 0, 0});
    m.uvs.resize(static_cast<std::size_t>(uvs), tsxUV{0, 0});
    tsxhost::FaceData f;
    for (int k = 0; k < 3; ++k) f.corners.push_back(tsxCORNER{k, -1, {}});
    m.faces.assign(static_cast<std::size_t>(faces), f);
    m.materials.push_back({});
    return tsxhost::CreatePolyhedron(m);
  }
};

// Swapping the two objects changes the estimate from 221 to 205, so the first and second objects'
// counts are weighted differently.
TEST_F(ProgressTest, EstimatesFromBothObjectsCounts) {
  const struct {
    int v1, f1, uv1, v2, f2, uv2;
    int32_t steps;
  } cases[] = {{8, 6, 0, 8, 6, 0, 127}, {8, 6, 14, 12, 10, 20, 221}, {12, 10, 20, 8, 6, 14, 205}};
  for (const auto& c : cases) {
    meldra::InitSteps(ctx, Object(c.v1, c.f1, c.uv1), Object(c.v2, c.f2, c.uv2));
    EXPECT_EQ(ctx.StepsToGo(), c.steps);
    EXPECT_EQ(progress.steps, std::to_string(c.steps));
    EXPECT_EQ(progress.caption, "");
    EXPECT_TRUE(progress.abortEnabled);
  }
  EXPECT_TRUE(display.shown.empty());
}

// With an interval of 100, nine calls deduct nothing and leave the tick counter at 9 for InitSteps
// to clear.
TEST_F(ProgressTest, InitStepsClearsTheCounterAndAPendingAbort) {
  for (int i = 0; i < 9; ++i) ctx.Tick(0, "", 100);
  ASSERT_EQ(ctx.TickCount(), 9);
  ctx.RequestAbort();
  meldra::InitSteps(ctx, Object(3, 3, 0), Object(3, 3, 0));
  EXPECT_EQ(ctx.TickCount(), 0);
  EXPECT_FALSE(ctx.AbortRequested());
}

// Two objects of 50000 faces push the estimate past int32. It is capped at 2147483647 and warning
// 12 is shown, but the last error stays 0, so the run goes on.
TEST_F(ProgressTest, AnEstimateBeyondInt32WarnsCapsAndGoesOn) {
  meldra::InitSteps(ctx, Object(3, 50000, 0), Object(3, 50000, 0));
  EXPECT_EQ(ctx.StepsToGo(), 2147483647);
  EXPECT_EQ(ctx.LastError(), 0);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0].type, meldra::MessageType::Warning);
  EXPECT_EQ(display.shown[0].text, "MDR : 12 - \"Steps To Go\" may not be correct.");
  EXPECT_EQ(progress.steps, "2147483647");
}

// With an interval of 10, calls 10 and 20 each deduct 10: 1000 - 20 = 980. That makes two writes
// of the steps, with call 20's caption, and leaves 5 calls counted toward the next deduction.
TEST_F(ProgressTest, DeductsOncePerEveryCallsWithTheCaptionOfTheNthCall) {
  ctx.SetStepsToGo(1000);
  for (int i = 1; i <= 25; ++i) ctx.Tick(10, "call " + std::to_string(i), 10);
  EXPECT_EQ(ctx.StepsToGo(), 980);
  EXPECT_EQ(ctx.TickCount(), 5);
  EXPECT_EQ(progress.caption, "call 20");
  EXPECT_EQ(progress.steps, "980");
  EXPECT_EQ(progress.stepsWrites, 2);
  EXPECT_EQ(progress.processed, 25);  // every call lets the message loop run
}

TEST_F(ProgressTest, AStageOpeningTickShowsItsCaptionAndDeductsNothing) {
  ctx.SetStepsToGo(77);
  ctx.Tick(0, "Preparing...", 1);
  EXPECT_EQ(ctx.StepsToGo(), 77);
  EXPECT_EQ(progress.caption, "Preparing...");
  EXPECT_EQ(progress.steps, "77");
  EXPECT_EQ(ctx.TickCount(), 0);
}

// With Show Info clear, steps are still deducted, but nothing is written. The "0" and empty
// caption are the recorder's untouched starting values, which shows that InitSteps did not write
// either.
TEST_F(ProgressTest, WithShowInfoClearTheDisplaysKeepWhatTheyShowed) {
  progress.showInfo = false;
  meldra::InitSteps(ctx, Object(3, 3, 0), Object(3, 3, 0));
  const int32_t start = ctx.StepsToGo();
  ctx.Tick(5, "Searching faces...", 1);
  EXPECT_EQ(ctx.StepsToGo(), start - 5);
  EXPECT_EQ(progress.steps, "0");
  EXPECT_EQ(progress.caption, "");
  EXPECT_EQ(progress.stepsWrites, 0);
  // "Show Info" is read at every update.
  progress.showInfo = true;
  ctx.Tick(5, "Searching faces...", 1);
  EXPECT_EQ(progress.steps, std::to_string(start - 10));
  EXPECT_EQ(progress.caption, "Searching faces...");
}

// The hook requests the abort during the first tick's message processing, so that tick still
// deducts its step. Each later tick reports -1100 again, even after ClearError, and it neither
// deducts steps, counts ticks nor processes messages; each report shows a warning.
TEST_F(ProgressTest, AnAbortIsNoticedAtTheNextTickAndAtEveryLaterOne) {
  ctx.SetStepsToGo(100);
  progress.onProcess = [this] { ctx.RequestAbort(); };  // "Abort" clicked
  ctx.Tick(1, "a", 1);
  EXPECT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(ctx.StepsToGo(), 99);
  for (int i = 0; i < 3; ++i) {
    ctx.ClearError();
    ctx.Tick(1, "b", 1);
    EXPECT_EQ(ctx.LastError(), -1100);
  }
  EXPECT_EQ(ctx.StepsToGo(), 99);  // no count
  EXPECT_EQ(ctx.TickCount(), 0);
  EXPECT_EQ(progress.processed, 1);  // no message processing
  ASSERT_EQ(display.shown.size(), 3u);
  EXPECT_EQ(display.shown[0].type, meldra::MessageType::Warning);
  EXPECT_EQ(display.shown[0].text, "MDR : 11 - MELDRAKIT operation aborted by user.");
}

}  // namespace
