// A test with a clean scene and a folder of its own for files, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tsxhost.hpp"

namespace meldra_test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsxhost::ResetScene();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() / ("meldra_" + std::to_string(::getpid()) + "_" +
                                                    test->test_suite_name() + "_" + test->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    tsxhost::ResetScene();
  }
  // Writes the bytes to a file of the folder; returns its path.
  std::string Write(const std::string& name, const std::string& content) {
    const std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

}  // namespace meldra_test
