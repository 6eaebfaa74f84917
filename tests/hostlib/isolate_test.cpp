// The child process that runs a third-party reader: what it reads comes back whole, and
// a crash or a runaway allocation in it becomes an error while this process goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "io/isolate.hpp"

namespace {

using tsxhost::PartsResult;

// Compares the two vectors bit for bit with memcmp rather than element by element, so -0.0f and
// 0.0f count as different where == would call them equal. Two empty vectors count as equal without
// reaching memcmp, whose pointers could then be null.
template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Fills every field with a case that is easy to lose on the way: an empty warning, a path with a
// space, a non-ASCII name, a negative zero, a tiny uv value, a face with holes (one of them
// empty), an empty face, a default material and an empty second part.
PartsResult Sample() {
  PartsResult r;
  r.ok = true;
  r.warnings = {"first warning", ""};
  r.companions = {"/models/part.mtl", "/models/tex ture.png"};
  tsxhost::MeshData m;
  m.name = "part \xC3\xA9";
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, -0.0f}};
  m.uvs = {{0.25f, 0.5f}, {1e-30f, -3.0f}};
  tsxhost::FaceData square;
  // Only the first corner carries eight host bytes. -1 as the texture-coordinate index marks a
  // corner without one, as the OBJ tests read it.
  square.corners = {{0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 1, {}}, {2, -1, {}}, {3, -1, {}}};
  square.holes = {{{0, -1, {}}, {1, -1, {}}, {2, -1, {}}}, {}};
  square.material = 1;
  m.faces = {square, tsxhost::FaceData{}};
  tsxhost::Material red;
  red.name = "red";
  red.kd[0] = 1.0f;
  red.mapKd = "bricks.png";
  m.materials = {tsxhost::Material{}, red};
  r.parts = {m, tsxhost::MeshData{}};
  return r;
}

// The reader returns a copy of `sent` inside the child process, so each field that compares equal
// here has crossed the process boundary intact.
TEST(ReadIsolated, BringsBackEveryFieldOfTheResult) {
  const PartsResult sent = Sample();
  const PartsResult got =
      tsxhost::ReadIsolated("x.glb", tsxhost::BudgetFor(10), [&] { return sent; });
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.warnings, sent.warnings);
  EXPECT_EQ(got.companions, sent.companions);
  ASSERT_EQ(got.parts.size(), sent.parts.size());
  for (std::size_t i = 0; i < sent.parts.size(); ++i) {
    const auto& a = sent.parts[i];
    const auto& b = got.parts[i];
    EXPECT_EQ(b.name, a.name);
    // Compared by bits, so vertex 3's -0.0f must come back as -0.0f.
    EXPECT_TRUE(SameBytes(b.vertices, a.vertices));
    EXPECT_TRUE(SameBytes(b.uvs, a.uvs));
    EXPECT_EQ(b.faces, a.faces);
    EXPECT_EQ(b.materials, a.materials);
  }
  // The corners' host bytes travel too (FaceData's comparison may not look at them).
  EXPECT_EQ(0, std::memcmp(got.parts[0].faces[0].corners[0].data,
                           sent.parts[0].faces[0].corners[0].data, 8));
}

// An error result keeps its own message and its earlier warnings, and brings no parts.
TEST(ReadIsolated, ErrorsComeBackAsTheReaderGaveThem) {
  PartsResult sent;
  sent.error = "x.fbx: unexpected end of file";
  sent.warnings = {"a warning before it"};
  const PartsResult got =
      tsxhost::ReadIsolated("x.fbx", tsxhost::BudgetFor(10), [&] { return sent; });
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, sent.error);
  EXPECT_EQ(got.warnings, sent.warnings);
  EXPECT_TRUE(got.parts.empty());
}

// Each case puts the signal's action back to the default before raising it, so the child dies of
// it rather than running a handler it inherited. A crash message and a stop message differ, and
// each ends with the signal number.
TEST(ReadIsolated, ACrashOrAStopOfTheReaderIsAnErrorHere) {
  struct Case {
    int sig;
    const char* expected;
  };
  for (const Case& c :
       {Case{SIGSEGV, "bad.fbx: cannot read this file: the model reader crashed on it (signal 11)"},
        Case{SIGABRT, "bad.fbx: cannot read this file: the model reader crashed on it (signal 6)"},
        Case{SIGKILL, "bad.fbx: the model reader was stopped (signal 9)"}}) {
    const PartsResult got = tsxhost::ReadIsolated("bad.fbx", tsxhost::BudgetFor(10), [&] {
      signal(c.sig, SIG_DFL);
      raise(c.sig);
      // Reached only if the signal fails to end the child; it also gives the lambda its
      // PartsResult return type.
      return Sample();
    });
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.expected);
    EXPECT_TRUE(got.parts.empty());
  }
}

TEST(ReadIsolated, AReaderThatGrowsOrLoopsWithoutEndIsStopped) {
  // Touches pages until the watch stops it: 64 MiB allowed, the loop would go to 8 GiB.
  const PartsResult grown = tsxhost::ReadIsolated("huge.ply", {std::size_t{64} << 20, 60}, [] {
    std::vector<std::vector<char>> blocks;
    // Up to 128 blocks of 64 MiB (8 GiB in all), each filled with 1 so that its pages are really
    // touched; the 64 MiB budget is used up within the first blocks.
    for (int i = 0; i < 128; ++i) blocks.emplace_back(std::size_t{64} << 20, char(1));
    return Sample();
  });
  EXPECT_FALSE(grown.ok);
  EXPECT_EQ(grown.error, "huge.ply: out of memory");

  const PartsResult looped = tsxhost::ReadIsolated("loop.dae", {std::size_t{64} << 20, 1}, [] {
    // volatile keeps the compiler from removing the empty loop, so it burns processor time until
    // the 1 second processor budget ends it.
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
    return Sample();
  });
  EXPECT_FALSE(looped.ok);
  EXPECT_EQ(looped.error,
            "loop.dae: cannot read this file: the model reader found no end to it in 1 s");

  // A read that waits for ever uses no processor time: the clock stops it.
  char fifo[] = "/tmp/meldra-wait-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, giving a fresh folder to hold the FIFO.
  ASSERT_NE(mkdtemp(fifo), nullptr);
  const std::string pipe = std::string(fifo) + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const PartsResult waited =
      tsxhost::ReadIsolated("wait.gltf", {std::size_t{64} << 20, 60, 1}, [&] {
        // Opening a FIFO for reading blocks until a writer opens it. The child therefore sleeps
        // without using processor time, and only the third budget value (1 s of wall-clock time)
        // stops it, not the 60 s processor budget.
        const int fd = open(pipe.c_str(), O_RDONLY);  // no writer ever comes
        if (fd >= 0) close(fd);
        return Sample();
      });
  // The pipe is unlinked first because rmdir removes only an empty folder.
  unlink(pipe.c_str());
  rmdir(fifo);
  EXPECT_FALSE(waited.ok);
  EXPECT_EQ(waited.error,
            "wait.gltf: cannot read this file: the model reader found no end to it in 1 s");
}

// Worked numbers: a 1000-byte file gets 256 MiB plus 64 bytes per file byte (64000), 60 s of
// processor time and 30 s of wall time. A 100 MiB file gets 60+100 and 30+100 seconds, one more
// second per MiB, and 256 + 6400 MiB of memory, capped at half of physical memory but never below
// 256 MiB.
TEST(ReadIsolated, TheBudgetGrowsWithTheFile) {
  const tsxhost::ChildBudget small = tsxhost::BudgetFor(1000),
                             large = tsxhost::BudgetFor(std::size_t{100} << 20);
  EXPECT_EQ(small.memoryBytes, (std::size_t{256} << 20) + 64000);
  EXPECT_EQ(small.cpuSeconds, 60u);
  EXPECT_EQ(small.wallSeconds, 30u);
  EXPECT_EQ(large.cpuSeconds, 160u);
  EXPECT_EQ(large.wallSeconds, 130u);
  // Memory grows with the file up to half the machine's, never past it: a huge (sparse)
  // file must not let the reader take all memory.
  const std::size_t half =
      std::size_t(sysconf(_SC_PHYS_PAGES)) / 2 * std::size_t(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(large.memoryBytes,
            std::min(std::size_t{(256 + 6400)} << 20, std::max(std::size_t{256} << 20, half)));
  // 64 times 2 GiB, and SIZE_MAX times anything, would overflow a size_t; the budget must still
  // land between 256 MiB and the cap.
  for (const std::size_t huge : {std::size_t{2} << 30, SIZE_MAX}) {
    const std::size_t budget = tsxhost::BudgetFor(huge).memoryBytes;
    EXPECT_LE(budget, std::max(std::size_t{256} << 20, half));
    EXPECT_GE(budget, std::size_t{256} << 20);  // no wrap-around to a small budget
  }
}

// A std::bad_alloc thrown by the reader gives the same message as the memory watch. Any other
// exception, here an int, ends the child with exit code 4.
TEST(ReadIsolated, AnExceptionOfTheReaderIsAnError) {
  const PartsResult a = tsxhost::ReadIsolated("a.dae", tsxhost::BudgetFor(1),
                                              []() -> PartsResult { throw std::bad_alloc(); });
  EXPECT_EQ(a.error, "a.dae: out of memory");
  const PartsResult b =
      tsxhost::ReadIsolated("b.dae", tsxhost::BudgetFor(1), []() -> PartsResult { throw 42; });
  EXPECT_EQ(b.error, "b.dae: cannot read this file: the model reader failed (exit 4)");
}

}  // namespace
