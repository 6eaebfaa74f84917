// Every seed and every kept input of the fuzz targets, through the same checks the
// targets run, without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"

namespace {

namespace fs = std::filesystem;

using Check = std::string (*)(const uint8_t*, std::size_t);

// Runs check over fuzz/corpus/<target>/ and fuzz/regressions/<target>/; returns the
// number of inputs.
int RunAll(const std::string& target, Check check) {
  int inputs = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(MELDRA_FUZZ_DIR) / kind / target;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
      EXPECT_EQ(check(bytes.data(), bytes.size()), "") << entry.path();
      ++inputs;
    }
  }
  return inputs;
}

TEST(FuzzRegressions, Obj) { EXPECT_GT(RunAll("obj", &meldra_fuzz::CheckObjBytes), 0); }
TEST(FuzzRegressions, Mtl) { EXPECT_GT(RunAll("mtl", &meldra_fuzz::CheckMtlBytes), 0); }
TEST(FuzzRegressions, Join) { EXPECT_GT(RunAll("join", &meldra_fuzz::CheckJoinBytes), 0); }
TEST(FuzzRegressions, Formats) { EXPECT_GT(RunAll("formats", &meldra_fuzz::CheckFormatBytes), 0); }
TEST(FuzzRegressions, GltfWithItsBuffers) {
  EXPECT_GT(RunAll("gltf", &meldra_fuzz::CheckGltfFolderBytes), 0);
}
TEST(FuzzRegressions, PlyHeader) { EXPECT_GT(RunAll("ply", &meldra_fuzz::CheckPlyBytes), 0); }

}  // namespace
