// A join of two big grids of quads (1 000 000 faces each by default) through the tool
// window, "Show Info" ticked, against the engine's join with no progress view.
//
//   bench_ui_join [FACES] [REPEATS] [both|engine|window]
//
// engine / window run one side only (for a profiler).
// The grids share a column of faces (the second one's reversed) next to the midpoint of
// their axes. The step estimate of such a pair is beyond the int32 range, so every join
// shows warning 12; a recorder takes it instead of a box.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include "errors.hpp"
#include "fixtures.hpp"
#include "join.hpp"
#include "progress.hpp"
#include "qt_test_app.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"
#include "tsxmain.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// g x g quads in the plane z = 0, x from x0, y centred on 0.
tsxhost::MeshData Grid(int g, float x0, bool reversed) {
  tsxhost::MeshData m;
  m.vertices.reserve(static_cast<size_t>(g + 1) * (g + 1));
  for (int j = 0; j <= g; ++j)
    for (int i = 0; i <= g; ++i)
      m.vertices.push_back({x0 + static_cast<float>(i), static_cast<float>(j - g / 2), 0.0f});
  m.faces.resize(static_cast<size_t>(g) * g);
  size_t f = 0;
  for (int j = 0; j < g; ++j)
    for (int i = 0; i < g; ++i, ++f) {
      const int32_t v = j * (g + 1) + i;
      int32_t ring[4] = {v, v + 1, v + g + 2, v + g + 1};
      if (reversed) std::swap(ring[1], ring[3]);
      for (int32_t c : ring) m.faces[f].corners.push_back(tsxCORNER{c, -1, {}});
    }
  return m;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of this thread: on a loaded machine the wall time mostly measures the others.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Timing {
  double wall = 0, cpu = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int faces = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string mode = argc > 3 ? argv[3] : "both";
  const int g = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces))));
  meldra_test::EnsureQtApplication();

  const tsxSOBJ first = tsxhost::CreatePolyhedron(Grid(g, static_cast<float>(-g), false));
  const tsxSOBJ second = tsxhost::CreatePolyhedron(Grid(g, 0.0f, true));
  tsxhost::Placement p;
  p.translation = {-1.0f, 0.0f, 0.0f};  // shares the column x in [-1, 0]
  tsxhost::SetPlacement(second, p);

  TTsxMainForm form;
  form.ShowTool();
  form.CheckBox1->setChecked(true);
  meldra_test::RecordingDisplay display;
  form.Run().SetMessages(&display);  // messages recorded, not shown in boxes

  auto finish = [&](const char* what) {
    const std::vector<tsxSOBJ> scene = tsxhost::SceneObjects();
    if (scene.size() != 3) {
      std::fprintf(stderr, "%s: no third object (%zu messages, last: %s)\n", what,
                   display.shown.size(),
                   display.shown.empty() ? "-" : display.shown.back().text.c_str());
      std::exit(1);
    }
    tsxSobjDelete(scene.back());
    display.shown.clear();
  };

  auto engineJoin = [&] {
    meldra::RunContext ctx(nullptr, &display);
    meldra::ToolState state;
    meldra::ReadHostVersion(state);  // as the window's creation reads it
    state.Accuracy = 0.01;
    state.FirstObject = first;
    state.SecondObject = second;
    const double c0 = ThreadSeconds();
    const Clock::time_point t0 = Clock::now();
    meldra::RunJoinHandler(state, ctx);
    const Timing t{Seconds(Clock::now() - t0), ThreadSeconds() - c0};
    finish("engine");
    return t;
  };
  // The picks and the join button clicked, "Show Info" ticked.
  auto windowJoin = [&] {
    tsxhost::SetSelection(first);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    tsxhost::SetSelection(second);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    const double c0 = ThreadSeconds();
    const Clock::time_point t0 = Clock::now();
    QTest::mouseClick(form.Button6, Qt::LeftButton);
    const Timing t{Seconds(Clock::now() - t0), ThreadSeconds() - c0};
    finish("window");
    return t;
  };

  engineJoin();  // warm-up: the first join pays for the heap's growth
  std::vector<Timing> bare, window;
  if (mode != "both") {
    for (int r = 0; r < repeats; ++r) {
      const Timing t = mode == "engine" ? engineJoin() : windowJoin();
      std::printf("%s run %d: %.3f s (cpu %.3f s)\n", mode.c_str(), r + 1, t.wall, t.cpu);
    }
    return 0;
  }
  for (int r = 0; r < repeats; ++r) {
    // Alternate which goes first, so that neither always inherits the other's heap.
    if (r % 2 == 0) {
      bare.push_back(engineJoin());
      window.push_back(windowJoin());
    } else {
      window.push_back(windowJoin());
      bare.push_back(engineJoin());
    }
    std::printf("run %d: engine %.3f s (cpu %.3f s), window %.3f s (cpu %.3f s)\n", r + 1,
                bare.back().wall, bare.back().cpu, window.back().wall, window.back().cpu);
  }
  auto report = [&](const char* what, double Timing::*field) {
    std::vector<double> b, w;
    for (const Timing& t : bare) b.push_back(t.*field);
    for (const Timing& t : window) w.push_back(t.*field);
    const double bMed = Median(b), wMed = Median(w);
    const double bMin = *std::min_element(b.begin(), b.end());
    const double wMin = *std::min_element(w.begin(), w.end());
    std::printf(
        "%s: engine median %.3f s (min %.3f), window median %.3f s (min %.3f), "
        "ratio of medians %.3f, of minima %.3f\n",
        what, bMed, bMin, wMed, wMin, wMed / bMed, wMin / bMin);
  };
  std::printf("faces %d x %d, %d runs each\n", g * g, g * g, repeats);
  report("wall", &Timing::wall);
  report("cpu ", &Timing::cpu);
  return 0;
}
