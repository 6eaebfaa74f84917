// The meldrakit program run in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace meldra_fault {

// Exit code and captured streams of one Run; status stays -1 when the shell did not exit normally,
// for example when killed by a signal.
struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Wraps s in single quotes for the shell, each embedded quote becoming '\''; for example it's
// becomes 'it'\''s'.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable; the changed
    // string then names the folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "meldrakit-fault-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  // Full paths of every file and folder below dir, sorted by the set.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      names.insert(e.path().string());
    return names;
  }

  // Runs the program in the folder, stopped after `limit` seconds. Its output goes
  // beside the folder, so that the folder holds only what the program wrote.
  Result Run(const std::vector<std::string>& args, int limit = 60) const {
    std::string cmd = "cd " + Quote(dir.string()) + " && timeout " + std::to_string(limit) + " " +
                      Quote(MELDRAKIT_BIN);
    for (const auto& a : args) cmd.append(" ").append(Quote(a));
    // Siblings of the folder, such as meldrakit-fault-abc123.out, so Listing never sees them.
    const std::filesystem::path out = dir.string() + ".out", err = dir.string() + ".err";
    cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    Result r;
    const int raw = std::system(cmd.c_str());
    // A run cut off by timeout still exits normally, with timeout's own code 124.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }

  // Set by SetUp; TearDown removes it with everything inside.
  std::filesystem::path dir;
};

}  // namespace meldra_fault
