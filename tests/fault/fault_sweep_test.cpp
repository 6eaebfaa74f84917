// Every way a join can stop, swept one by one: an abort at each tick, the host allocator
// refusing each allocation, each face copy failing, and a host copy that yields nothing.
// Each stop must show its message (as often as the engine reports it), leave LastError,
// add no object, leak no host block, face copy or material, leave both objects as they
// were and empty the picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "fault_support.hpp"
#include "fixtures.hpp"
#include "join.hpp"
#include "progress.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace {

using meldra_fault::HostSnapshot;
using meldra_fault::ObjectHash;
using meldra_fault::Pair;
using meldra_test::ShownMessage;

struct Fixture {
  const char* name;
  Pair (*make)();
};

// What one join left behind.
struct Outcome {
  int32_t lastError = 0;
  std::vector<ShownMessage> shown;
  long ticks = 0, mallocs = 0, faceCopies = 0;
  std::vector<long> openingTicks;     // processed-call numbers of ticks that showed a caption
  std::vector<std::string> captions;  // caption shown at each processed call
};

class FaultSweep : public meldra_test::EngineTest, public ::testing::WithParamInterface<Fixture> {
 protected:
  // One join from fresh objects, as the window runs it: picks, then the join handler.
  // abortAt: the processed-message call that clicks "Abort" (0 = none).
  Outcome Join(const tsxhost::Faults& faults, long abortAt) {
    tsxhost::ResetScene();
    ctx.ClearError();
    ctx.SetStepsToGo(0);
    ctx.ClearAbort();
    state.ThirdObject = 0;  // a finished join leaves its handle there
    pair_ = GetParam().make();
    EXPECT_NE(pair_.first, 0u);
    EXPECT_NE(pair_.second, 0u);
    hash1_ = ObjectHash(pair_.first);
    hash2_ = ObjectHash(pair_.second);
    before_ = HostSnapshot::Take();

    tsxhost::SetSelection(pair_.first);
    meldra::PickFirstObject(state, ctx);
    tsxhost::SetSelection(pair_.second);
    meldra::PickSecondObject(state, ctx);
    EXPECT_EQ(ctx.LastError(), 0);
    display.shown.clear();

    Outcome o;
    progress.processed = 0;
    progress.onProcess = [&] {
      o.captions.push_back(progress.caption);
      if (progress.processed == abortAt) ctx.RequestAbort();
    };
    tsxhost::SetFaults(faults);
    meldra::RunJoinHandler(state, ctx);
    o.mallocs = tsxhost::MallocCalls();
    o.faceCopies = tsxhost::FaceCopyCalls();
    tsxhost::SetFaults({});
    progress.onProcess = nullptr;
    o.ticks = progress.processed;
    o.lastError = ctx.LastError();
    o.shown = display.shown;
    return o;
  }

  // What every join leaves, stopped or not.
  void ExpectHandlerEnd() {
    EXPECT_EQ(state.FirstObject, 0u);
    EXPECT_EQ(state.SecondObject, 0u);
    EXPECT_EQ(ctx.StepsToGo(), 0);
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_FALSE(progress.abortEnabled);
    EXPECT_EQ(ObjectHash(pair_.first), hash1_) << "first object changed";
    EXPECT_EQ(ObjectHash(pair_.second), hash2_) << "second object changed";
    const HostSnapshot after = HostSnapshot::Take();
    EXPECT_EQ(after.blocks, before_.blocks) << "host blocks leaked";
    EXPECT_EQ(after.faceCopies, before_.faceCopies) << "face copies leaked";
    EXPECT_EQ(after.materials, before_.materials) << "material objects leaked";
  }

  // A stopped join: the given messages, LastError, and nothing left of it.
  void ExpectStopped(const Outcome& o, int32_t code, int times) {
    EXPECT_EQ(o.lastError, code);
    const ShownMessage message{meldra::MessageFor(code).type,
                               std::string(meldra::MessageFor(code).text)};
    EXPECT_EQ(o.shown, std::vector<ShownMessage>(static_cast<std::size_t>(times), message));
    EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{pair_.first, pair_.second}));
    EXPECT_EQ(state.ThirdObject, 0u);
    ExpectHandlerEnd();
  }

  // A clean join, checked, with its counts.
  Outcome Clean() {
    const Outcome o = Join({}, 0);
    EXPECT_EQ(o.lastError, 0);
    EXPECT_TRUE(o.shown.empty());
    const std::vector<tsxSOBJ> all = tsxhost::AllObjects();
    EXPECT_EQ(all.size(), 3u);
    if (all.size() == 3) {
      EXPECT_TRUE(tsxhost::InScene(all[2]));
    }
    ExpectHandlerEnd();
    f1_ = tsxPolyhGetNbrFaces(pair_.first);
    f2_ = tsxPolyhGetNbrFaces(pair_.second);
    return o;
  }

  Pair pair_;
  uint64_t hash1_ = 0, hash2_ = 0;
  HostSnapshot before_;
  int32_t f1_ = 0, f2_ = 0;
};

// An abort clicked during the k-th tick's message processing is noticed by the next
// Tick, which reports -1100. Tick keeps reporting while AbortRequested stays set (only
// the handler clears it), so the message comes once more whenever that next tick opens
// a stage (such ticks are not followed by a test of LastError) and the tick after it
// reports again before the stage stops. In the order of a join:
//   1                 "Preparing..."                 next: opening of "Sorting faces(1)..."
//   2 + F1            last tick of "Sorting faces(1)" next: opening of "Sorting faces(2)..."
//   found             "Faces found!"                 next: the merge's opening tick
//   lastMerge         "Merging objects done!"        next: opening of "Copying materials(1)..."
//   lastMaterials1    last tick of the first paint   next: opening of "Copying materials(2)..."
// An abort clicked during the last tick ("Finishing...") is never noticed: no tick
// follows, the join completes and the handler clears the request.
TEST_P(FaultSweep, AbortAtEveryTick) {
  const Outcome clean = Clean();
  const long T = clean.ticks;
  // Ticks: 1 + (1 + F1) + (1 + F2) + pairing (m + 1) + 1 + 6 merge + (1 + F1) + (1 + F2) + 1.
  const long pairing = T - 13 - 2 * f1_ - 2 * f2_;
  ASSERT_GE(pairing, 1);
  const long found = 4 + f1_ + f2_ + pairing;
  const long lastMerge = found + 6;
  const long lastMaterials1 = lastMerge + 1 + f1_;
  // The model of the tick sequence against the captions that the clean join showed.
  ASSERT_EQ(clean.captions.size(), static_cast<std::size_t>(T));
  auto captionAt = [&](long k) { return clean.captions[static_cast<std::size_t>(k - 1)]; };
  EXPECT_EQ(captionAt(1), "Preparing...");
  EXPECT_EQ(captionAt(2), "Sorting faces(1)...");
  EXPECT_EQ(captionAt(3 + f1_), "Sorting faces(2)...");
  EXPECT_EQ(captionAt(4 + f1_ + f2_), "Searching faces...");
  EXPECT_EQ(captionAt(found), "Faces found!");
  EXPECT_EQ(captionAt(found + 1), "Merging vertices...");
  EXPECT_EQ(captionAt(lastMerge), "Merging objects done!");
  EXPECT_EQ(captionAt(lastMerge + 1), "Copying materials(1)...");
  EXPECT_EQ(captionAt(lastMaterials1 + 1), "Copying materials(2)...");
  EXPECT_EQ(captionAt(T), "Finishing...");

  const std::vector<long> twice = {1, 2 + f1_, found, lastMerge, lastMaterials1};
  for (long k = 1; k <= T; ++k) {
    SCOPED_TRACE("abort at tick " + std::to_string(k) + " of " + std::to_string(T));
    const Outcome o = Join({}, k);
    if (k == T) {
      EXPECT_EQ(o.lastError, 0);
      EXPECT_TRUE(o.shown.empty());
      EXPECT_EQ(tsxhost::AllObjects().size(), 3u);
      ExpectHandlerEnd();
      continue;
    }
    const bool reportedTwice = std::find(twice.begin(), twice.end(), k) != twice.end();
    ExpectStopped(o, meldra::kErrAborted, reportedTwice ? 2 : 1);
    // The join stops at the first tick after the click: nothing more is processed.
    EXPECT_EQ(o.ticks, k);
    if (HasFailure()) break;
  }
}

TEST_P(FaultSweep, AllocationFailsAtEveryCall) {
  const Outcome clean = Clean();
  // Four work arrays of the search, four arrays of the merge.
  EXPECT_EQ(clean.mallocs, 8);
  for (long n = 1; n <= clean.mallocs; ++n) {
    SCOPED_TRACE("tsxMalloc fails at call " + std::to_string(n));
    tsxhost::Faults faults;
    faults.mallocFailAt = n;
    const Outcome o = Join(faults, 0);
    ExpectStopped(o, meldra::kErrNoMemory, 1);
    EXPECT_EQ(o.mallocs, n);
    if (HasFailure()) break;
  }
}

TEST_P(FaultSweep, FaceCopyFailsAtEveryFace) {
  const Outcome clean = Clean();
  EXPECT_EQ(clean.faceCopies, f1_ + f2_ - 2);
  for (const int code : {-1, -16, -51, -7}) {
    for (long i = 1; i <= clean.faceCopies; ++i) {
      SCOPED_TRACE("face copy " + std::to_string(i) + " fails with " + std::to_string(code));
      tsxhost::Faults faults;
      faults.faceCopyFailAt = i;
      faults.faceCopyCode = code;
      const Outcome o = Join(faults, 0);
      ExpectStopped(o, code, 1);
      EXPECT_EQ(o.faceCopies, i);
      if (HasFailure()) return;
    }
  }
}

TEST_P(FaultSweep, HostCopyYieldsNothing) {
  Clean();
  tsxhost::Faults faults;
  faults.nodeCopyYieldsNothing = true;
  const Outcome o = Join(faults, 0);
  ExpectStopped(o, meldra::kErrNoThirdObject, 1);
  EXPECT_EQ(o.faceCopies, 0);
  EXPECT_EQ(o.mallocs, 4);  // the search's only
}

// A failing material fetch is no stop: every face falls back to a copy of the active
// material, and each replaced copy is released.
TEST_P(FaultSweep, MaterialFetchFails) {
  tsxhost::Faults faults;
  faults.getMaterialFails = true;
  const Outcome o = Join(faults, 0);
  EXPECT_EQ(o.lastError, 0);
  EXPECT_TRUE(o.shown.empty());
  ASSERT_EQ(tsxhost::AllObjects().size(), 3u);
  const tsxhost::MeshData third = tsxhost::ReadMesh(tsxhost::AllObjects()[2]);
  ASSERT_FALSE(third.faces.empty());
  for (const tsxhost::FaceData& f : third.faces)
    EXPECT_EQ(third.materials.at(f.material).name, "active");
  ExpectHandlerEnd();
}

INSTANTIATE_TEST_SUITE_P(Pairs, FaultSweep,
                         ::testing::Values(Fixture{"Demo", &meldra_fault::LoadDemoPair},
                                           Fixture{"Holed", &meldra_fault::MakeHoledPair}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
