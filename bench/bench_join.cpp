// A whole join, engine only (no file I/O, no window): two grids of N quads each with
// texture coordinates and two materials, the second sharing a column of faces with the
// first right at the reference point. Each iteration makes, merges, paints and adds one
// third object; it is deleted outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "errors.hpp"
#include "grids.hpp"
#include "join.hpp"
#include "progress.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace {

void Join(benchmark::State& state) {
  const int g = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
  tsxhost::ResetScene();
  const tsxSOBJ first =
      tsxhost::CreatePolyhedron(meldra_bench::Grid(g, static_cast<float>(-g), false, true));
  const tsxSOBJ second = tsxhost::CreatePolyhedron(meldra_bench::Grid(g, 0.0f, true, true));
  tsxhost::Placement p;
  p.translation = {-1.0f, 0.0f, 0.0f};
  tsxhost::SetPlacement(second, p);
  meldra::RunContext ctx;  // nothing shown
  meldra::ToolState tool;
  tool.Accuracy = 0.01;
  tool.HostVersion = 410;
  tool.HolesSupported = true;
  for (auto _ : state) {
    ctx.ClearError();
    tool.FirstObject = first;
    tool.SecondObject = second;
    meldra::RunJoin(tool, ctx);
    state.PauseTiming();
    if (ctx.LastError() != 0 || tsxhost::SceneObjects().size() != 3) {
      state.SkipWithError("the join stopped");
      break;
    }
    state.counters["faces_out"] = tsxPolyhGetNbrFaces(tsxhost::SceneObjects()[2]);
    tsxSobjDelete(tsxhost::SceneObjects()[2]);
    state.ResumeTiming();
  }
  tsxhost::ResetScene();
}

BENCHMARK(Join)->Unit(benchmark::kMillisecond)->Arg(100000)->Arg(1000000)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
