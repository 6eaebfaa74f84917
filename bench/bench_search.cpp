// The junction search on two grids of quads, N faces each:
//   touching - the grids share a column of faces (the second one's reversed) right at
//              the reference point: the junction is among the nearest faces;
//   apart    - the second grid stands off to the side: no junction, the full search;
//   overlap  - the grids overlap, offset by half a cell: no junction, and every face
//              tried has the second grid's corners around it.
// Fast = the engine's FindJunction; Literal = the literal search of the tests, quadratic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "errors.hpp"
#include "progress.hpp"
#include "reference_search.hpp"
#include "search.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"
#include "grids.hpp"

namespace {

enum Case { kTouching, kApart, kOverlap };

struct Scene {
  tsxSOBJ first = 0, second = 0;
};

// Scenes are made once per size and case: making a million-face grid costs more than
// searching it.
const Scene& SceneFor(int faces, Case c) {
  static std::map<std::pair<int, int>, Scene> scenes;
  auto it = scenes.find({faces, c});
  if (it != scenes.end()) return it->second;
  const int g = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces))));
  Scene s;
  // First grid: x from -g to 0, axes at the origin.
  s.first = tsxhost::CreatePolyhedron(meldra_bench::Grid(g, static_cast<float>(-g), false));
  // Second grid: x from 0 to g in its own frame, reversed, then placed.
  s.second = tsxhost::CreatePolyhedron(meldra_bench::Grid(g, 0.0f, true));
  tsxhost::Placement p;
  switch (c) {
    case kTouching:
      p.translation = {-1.0f, 0.0f, 0.0f};
      break;  // shares the column x in [-1, 0]
    case kApart:
      p.translation = {10.0f, 0.0f, 0.0f};
      break;
    case kOverlap:
      p.translation = {-0.5f * static_cast<float>(g) + 0.5f, 0.5f, 0.0f};
      break;
  }
  tsxhost::SetPlacement(s.second, p);
  return scenes.emplace(std::make_pair(faces, c), s).first->second;
}

void Search(benchmark::State& state, Case c,
            void (*search)(meldra::ToolState&, meldra::RunContext&)) {
  const int faces = static_cast<int>(state.range(0));
  const Scene& scene = SceneFor(faces, c);
  meldra::RunContext ctx;  // nothing shown
  meldra::ToolState tool;
  tool.FirstObject = scene.first;
  tool.SecondObject = scene.second;
  tool.Accuracy = 0.01;
  for (auto _ : state) {
    ctx.ClearError();
    tool.JunctionFace1 = tool.JunctionFace2 = tool.JunctionStart = -1;
    ctx.SetStepsToGo(2147483647);
    ctx.ResetTickCount();
    ctx.ClearAbort();
    search(tool, ctx);
  }
  const bool expectJunction = c == kTouching;
  if (expectJunction ? tool.JunctionFace1 < 0 || ctx.LastError() != 0
                     : ctx.LastError() != meldra::kErrJunctionNotFound)
    state.SkipWithError("unexpected search result");
  state.counters["faces"] = tsxPolyhGetNbrFaces(scene.first);
}

void Fast(benchmark::State& state, Case c) { Search(state, c, &meldra::FindJunction); }
void Literal(benchmark::State& state, Case c) { Search(state, c, &meldra_reference::FindJunction); }

BENCHMARK_CAPTURE(Fast, touching, kTouching)
    ->Unit(benchmark::kMillisecond)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000);
BENCHMARK_CAPTURE(Fast, apart, kApart)
    ->Unit(benchmark::kMillisecond)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000);
BENCHMARK_CAPTURE(Fast, overlap, kOverlap)
    ->Unit(benchmark::kMillisecond)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000);
// The literal search is quadratic: the full search is measured on small grids only, to
// be extrapolated (time grows with the square of N).
BENCHMARK_CAPTURE(Literal, touching, kTouching)
    ->Unit(benchmark::kMillisecond)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1);
BENCHMARK_CAPTURE(Literal, apart, kApart)
    ->Unit(benchmark::kMillisecond)
    ->Arg(1024)
    ->Arg(2025)
    ->Arg(4096)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
