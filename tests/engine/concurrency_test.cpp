// Two assemblies and two joins on four threads at once, each with a run context of its
// own, give what the same runs give one at a time: the same codes, reports, messages,
// progress and result meshes. Built under ThreadSanitizer in CI (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assembly.hpp"
#include "fixtures.hpp"
#include "join.hpp"
#include "join_support.hpp"
#include "kits.hpp"
#include "runcontext.hpp"
#include "tsxhost.hpp"

namespace meldra_test {
namespace {

// Everything a run shows of itself, as text: equal texts, equal runs.
std::string MeshText(tsxSOBJ obj) {
  const tsxhost::MeshData m = tsxhost::ReadMesh(obj);
  std::ostringstream s;
  s << m.name << " v" << m.vertices.size() << " uv" << m.uvs.size() << " f" << m.faces.size()
    << " m" << m.materials.size() << ":";
  for (const Vec3f& v : m.vertices) {
    uint32_t bits[3];
    std::memcpy(bits, &v, sizeof bits);
    s << " " << bits[0] << "," << bits[1] << "," << bits[2];
  }
  for (const tsxUV& t : m.uvs) s << " " << t.u << "," << t.v;
  for (const tsxhost::FaceData& f : m.faces) {
    s << " [" << f.material;
    for (const tsxCORNER& c : f.corners) s << " " << c.vindex << "/" << c.uvindex;
    s << " holes " << f.holes.size() << "]";
  }
  for (const tsxhost::Material& mat : m.materials) s << " " << mat.name << ":" << mat.kd[0];
  return s.str();
}

struct Outcome {
  std::string text;                   // codes, counts and result meshes
  std::vector<ShownMessage> shown;    // the messages, in order
  std::vector<std::string> captions;  // every caption written
  long processed = 0;                 // message processing calls (one per tick)
  int64_t stepsDone = 0;

  bool operator==(const Outcome&) const = default;
};

// One run on a context of its own; the objects it makes are read, then deleted.
using Job = std::function<std::string(meldra::RunContext&)>;

Outcome RunJob(const Job& job) {
  RecordingDisplay display;
  RecordingProgress progress;
  meldra::RunContext ctx(&progress, &display);
  Outcome o;
  o.text = job(ctx);
  o.shown = display.shown;
  o.captions = progress.captions;
  o.processed = progress.processed;
  o.stepsDone = ctx.StepsDone();
  return o;
}

Job JoinJob(tsxSOBJ first, tsxSOBJ second, const char* accuracyText) {
  return [=](meldra::RunContext& ctx) {
    meldra::JoinRequest request;
    request.first = first;
    request.second = second;
    request.accuracyText = accuracyText;
    request.options.hostVersion = 410;
    const meldra::JoinResult r = meldra::Join(request, ctx);
    std::ostringstream s;
    s << "code " << r.code << " accuracy " << r.accuracy << " steps "
      << r.stepsEstimate.value_or(-1) << " junction " << r.junctionFace1 << " " << r.junctionFace2
      << " " << r.junctionStart << " counts " << r.vertices << " " << r.uvs << " " << r.faces;
    if (r.object != 0) {
      s << " " << MeshText(r.object);
      tsxSobjDelete(r.object);
    }
    return s.str();
  };
}

Job AssembleJob(std::vector<tsxSOBJ> parts) {
  return [parts](meldra::RunContext& ctx) {
    meldra::AssembleOptions options;
    options.hostVersion = 410;
    meldra::Assembly a = meldra::Assemble(parts, options, ctx);
    std::ostringstream s;
    s << "code " << a.code << " parts " << a.report.parts << " junctions " << a.report.junctions
      << " welded " << a.report.weldedVertices << " contacts " << a.report.contacts << " tolerance "
      << a.report.tolerance;
    for (tsxSOBJ obj : a.objects.Handles()) s << " | " << MeshText(obj);
    return s.str();  // the objects go with the assembly
  };
}

class Concurrency : public EngineTest {};

TEST_F(Concurrency, FourRunsAtOnceGiveWhatTheyGiveOneAtATime) {
  // Two joins: two boxes meeting at one face, two finely cut boxes sharing a side.
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  const tsxSOBJ cube = tsxhost::CreatePolyhedron(MakeSecondCube(1.0f));
  const tsxSOBJ gridA = tsxhost::CreatePolyhedron(GridBox({0, 0, 0}, {1, 1, 1}, 10, "a"));
  const tsxSOBJ gridB = tsxhost::CreatePolyhedron(GridBox({1, 0, 0}, {2, 1, 1}, 10, "b"));
  // Two assemblies: a block of 4 x 3 x 2 unit cubes, two boxes of 16 x 16 quads a side.
  std::vector<tsxSOBJ> cubes;
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) cubes.push_back(tsxhost::CreatePolyhedron(Cube(x, y, z)));
  const std::vector<tsxSOBJ> boxes = {
      tsxhost::CreatePolyhedron(GridBox({0, 0, 0}, {1, 1, 1}, 16, "left")),
      tsxhost::CreatePolyhedron(GridBox({1, 0, 0}, {2, 1, 1}, 16, "right"))};

  const std::vector<Job> jobs = {JoinJob(box, cube, "0.01"), JoinJob(gridA, gridB, "0.0125"),
                                 AssembleJob(cubes), AssembleJob(boxes)};
  std::vector<Outcome> alone;
  for (const Job& job : jobs) alone.push_back(RunJob(job));
  const std::size_t objectsBefore = tsxhost::AllObjects().size();

  std::vector<Outcome> together(jobs.size());
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      threads.emplace_back([&, i] { together[i] = RunJob(jobs[i]); });
    for (std::thread& t : threads) t.join();
  }

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    // The runs did what they should, and did it the same way on four threads.
    EXPECT_EQ(alone[i].text.rfind("code 0 ", 0), 0u) << alone[i].text.substr(0, 200);
    EXPECT_GT(alone[i].processed, 0);
    EXPECT_EQ(together[i], alone[i]) << together[i].text.substr(0, 200);
  }
  EXPECT_NE(alone[0].text.find("junction 5 2 2"), std::string::npos) << alone[0].text.substr(0, 80);
  EXPECT_NE(alone[2].text.find("junctions 46 "), std::string::npos) << alone[2].text.substr(0, 80);
  EXPECT_NE(alone[3].text.find("junctions 256 "), std::string::npos) << alone[3].text.substr(0, 80);
  EXPECT_EQ(tsxhost::AllObjects().size(), objectsBefore);  // nothing left behind
}

// "Abort" from another thread: the run it is meant for stops with -1100 at its next tick
// and leaves nothing behind; a run beside it on its own context goes on to its end.
TEST_F(Concurrency, AnAbortFromAnotherThreadStopsOnlyItsRun) {
  std::vector<tsxSOBJ> cubes;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) cubes.push_back(tsxhost::CreatePolyhedron(Cube(x, y, 0)));
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  const tsxSOBJ cube = tsxhost::CreatePolyhedron(MakeSecondCube(1.0f));
  const std::size_t objectsBefore = tsxhost::AllObjects().size();

  RecordingDisplay stoppedDisplay;
  RecordingProgress stoppedProgress;
  meldra::RunContext stopped(&stoppedProgress, &stoppedDisplay);
  std::thread aborter;
  // The first message processing of the assembly asks another thread to abort it and
  // waits until that thread has.
  stoppedProgress.onProcess = [&] {
    if (stoppedProgress.processed == 1) {
      aborter = std::thread([&] { stopped.RequestAbort(); });
      aborter.join();
    }
  };
  meldra::Assembly assembly;
  Outcome beside;
  std::thread assembler([&] { assembly = meldra::Assemble(cubes, {}, stopped); });
  std::thread joiner([&] { beside = RunJob(JoinJob(box, cube, "0.01")); });
  assembler.join();
  joiner.join();

  EXPECT_EQ(assembly.code, meldra::kErrAborted);
  EXPECT_TRUE(assembly.objects.Handles().empty());
  ASSERT_EQ(stoppedDisplay.shown.size(), 1u);
  EXPECT_EQ(stoppedDisplay.shown[0].text, meldra::MessageFor(meldra::kErrAborted).text);
  EXPECT_FALSE(stopped.AbortRequested());  // cleared with the end of the run
  EXPECT_EQ(beside.text.rfind("code 0 ", 0), 0u) << beside.text.substr(0, 200);
  EXPECT_TRUE(beside.shown.empty());
  EXPECT_EQ(tsxhost::AllObjects().size(), objectsBefore);
}

}  // namespace
}  // namespace meldra_test
