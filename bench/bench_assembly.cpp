// The assembly, engine only (no file I/O, no window): two subdivided boxes sharing a
// whole side, and a block of unit cubes given as one part each. Each iteration builds
// the working mesh, finds and welds every junction and makes the result objects; they
// are deleted outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "assembly.hpp"
#include "kits.hpp"
#include "runcontext.hpp"

namespace {

void Run(benchmark::State& state, const std::vector<tsxSOBJ>& parts, int junctions) {
  meldra::RunContext ctx;  // nothing shown
  for (auto _ : state) {
    meldra::Assembly assembly = meldra::Assemble(parts, {}, ctx);
    if (assembly.code != 0 || assembly.report.junctions != junctions) {
      state.SkipWithError("wrong assembly");
      break;
    }
    state.PauseTiming();
    assembly.objects = meldra::AssembledObjects();
    state.ResumeTiming();
  }
}

// Two boxes of 6 n^2 quads each, touching over a whole side of n^2 faces.
void TwoBoxes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tsxhost::ResetScene();
  const float s = static_cast<float>(n) * 0.1f;
  const std::vector<tsxSOBJ> parts = {
      tsxhost::CreatePolyhedron(meldra_test::GridBox({0, 0, 0}, {s, s, s}, n, "a")),
      tsxhost::CreatePolyhedron(meldra_test::GridBox({s, 0, 0}, {2 * s, s, s}, n, "b"))};
  Run(state, parts, n * n);
  state.counters["faces"] = 12.0 * n * n;
  tsxhost::ResetScene();
}
BENCHMARK(TwoBoxes)->Arg(32)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);

// n^3 unit cubes, each a part.
void CubeKit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tsxhost::ResetScene();
  std::vector<tsxSOBJ> parts;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        parts.push_back(tsxhost::CreatePolyhedron(meldra_test::Cube(x, y, z)));
  Run(state, parts, 3 * n * n * (n - 1));
  state.counters["parts"] = static_cast<double>(parts.size());
  tsxhost::ResetScene();
}
BENCHMARK(CubeKit)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
