// A 100 MB OBJ through the command line: read, joined and written in seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_runner.hpp"

namespace {

using ::testing::HasSubstr;

class BigFile : public meldra_fault::CliFolder {};

// A grid of 1550 x 1550 vertices and its quads, and a box standing on one of them.
TEST_F(BigFile, HundredMegabytes) {
  const int n = 1550;
  {
    std::FILE* f = std::fopen((dir / "big.obj").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) std::fprintf(f, "v %d %d 0\n", x, y);
    for (int y = 0; y + 1 < n; ++y)
      for (int x = 0; x + 1 < n; ++x) {
        const int v = y * n + x + 1;
        std::fprintf(f, "f %d %d %d %d\n", v, v + 1, v + n + 1, v + n);
      }
    std::fclose(f);
  }
  const auto size = std::filesystem::file_size(dir / "big.obj");
  EXPECT_GE(size, 100u << 20);
  // Its bottom runs the other way round from the grid's quad at (700, 700).
  Write("post.obj",
        "v 700 700 0\nv 701 700 0\nv 701 701 0\nv 700 701 0\n"
        "v 700 700 1\nv 701 700 1\nv 701 701 1\nv 700 701 1\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
  const auto start = std::chrono::steady_clock::now();
  const meldra_fault::Result r =
      Run({"join", "big.obj", "post.obj", "-o", "out.obj", "--json"}, 600);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ timing ] %.1f MB file joined and written in %.2f s: %s",
              static_cast<double>(size) / (1 << 20), seconds, r.out.c_str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_LT(seconds, 60.0);
  EXPECT_THAT(r.out, HasSubstr("\"vertices\": " + std::to_string(n * n + 8 - 4)));
  EXPECT_THAT(r.out, HasSubstr("\"faces\": " + std::to_string((n - 1) * (n - 1) + 6 - 2)));
}

}  // namespace
