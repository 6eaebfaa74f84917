// Peak memory of one join of two large objects, against what the sources and the result
// need. Not a test: run by hand, prints the figures (and fails above 3 times).
//   mem_join [FACES_PER_OBJECT]   (default 1000000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "errors.hpp"
#include "join.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace {

// Resident and peak resident set, from the kernel, in KiB.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return -1;
}

// Resets the peak to the current resident set (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out);
}

// A strip of n quads in the plane z = z0, two rows of vertices, one texture coordinate
// per vertex, closed by a cap at x = 0 that the other strip shares.
tsxhost::MeshData Strip(int n, float z0, bool flip) {
  tsxhost::MeshData m;
  m.vertices.reserve(2 * static_cast<std::size_t>(n) + 2);
  for (int i = 0; i <= n; ++i) {
    m.vertices.push_back({static_cast<float>(i), 0, z0});
    m.vertices.push_back({static_cast<float>(i), 1, z0});
    m.uvs.push_back({static_cast<float>(i) / n, 0});
    m.uvs.push_back({static_cast<float>(i) / n, 1});
  }
  m.faces.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    tsxhost::FaceData f;
    const int a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
    const int forward[4] = {a, b, c, d}, backward[4] = {a, d, c, b};
    for (int v : flip ? backward : forward) {
      tsxCORNER corner{};
      corner.vindex = v;
      corner.uvindex = v;
      f.corners.push_back(corner);
    }
    f.material = static_cast<uint16_t>(i % 2);
    m.faces.push_back(std::move(f));
  }
  m.materials.resize(2);
  m.materials[0].name = "one";
  m.materials[1].name = "two";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  tsxhost::ResetScene();
  tsxSOBJ first = 0, second = 0;
  {
    // Two strips lying on each other in reverse: the first quad pair meets at once.
    tsxhost::MeshData a = Strip(n, 0, false), b = Strip(n, 0, true);
    first = tsxhost::CreatePolyhedron(a);
    second = tsxhost::CreatePolyhedron(b);
  }
  const long sourcesKb = StatusKb("VmRSS:");
  const bool reset = ResetPeak();
  const long startKb = StatusKb("VmRSS:");

  meldra::ToolState state;
  meldra::RunContext ctx;  // nothing shown
  tsxhost::SetSelection(first);
  meldra::PickFirstObject(state, ctx);
  tsxhost::SetSelection(second);
  meldra::PickSecondObject(state, ctx);
  meldra::RunJoinHandler(state, ctx);
  const long peakKb = StatusKb("VmHWM:");
  const long afterKb = StatusKb("VmRSS:");
  if (ctx.LastError() != 0 || tsxhost::SceneObjects().size() != 3) {
    std::fprintf(stderr, "the join stopped with %d\n", ctx.LastError());
    return 1;
  }
  const tsxSOBJ third = tsxhost::SceneObjects()[2];
  // What the sources and the result need: their vertex, texture coordinate and face
  // records as the host holds them (corner records of 16 bytes, a face record and its
  // pointer per face).
  auto needs = [](tsxSOBJ obj) {
    const double faces = tsxPolyhGetNbrFaces(obj);
    return tsxPolyhGetNbrVxs(obj) * sizeof(Vec3f) + tsxPolyhGetNbrUV(obj) * sizeof(tsxUV) +
           faces * (sizeof(tsxFACE) + sizeof(tsxFACE*) + 4 * sizeof(tsxCORNER));
  };
  const double needKb = (needs(first) + needs(second) + needs(third)) / 1024.0;
  const double joinPeakKb = static_cast<double>(peakKb - startKb);
  std::printf("faces per object %d, third object %d faces\n", n, tsxPolyhGetNbrFaces(third));
  std::printf("resident with the sources %.1f MB; peak reset %s\n", sourcesKb / 1024.0,
              reset ? "yes" : "no");
  std::printf("records of sources + result %.1f MB\n", needKb / 1024.0);
  std::printf("peak resident during the join %.1f MB (%.1f MB above the start), after %.1f MB\n",
              peakKb / 1024.0, joinPeakKb / 1024.0, afterKb / 1024.0);
  const double ratio = peakKb / needKb;
  std::printf("peak / (sources + result) = %.2f\n", ratio);
  return ratio <= 3.0 ? 0 : 2;
}
