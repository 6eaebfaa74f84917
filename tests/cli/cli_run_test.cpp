// The command line run as a program on files written into a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Corners of an axis-aligned box: lo holds the minimum and hi the maximum on x, y and z.
struct Box {
  float lo[3];
  float hi[3];
};

// An axis-aligned box: 8 vertices, 6 outward quads (counter-clockwise seen from
// outside), one texture coordinate per corner, two materials.
std::string BoxObj(const Box& b, const std::string& mtl) {
  // The text comes out as the material library line, 8 vertices, 24 texture coordinates, then a
  // material line and an "f" line per face, 45 lines in all.
  std::ostringstream s;
  s << "mtllib " << mtl << "\n";
  // Bit 0 of the vertex index picks x, bit 1 y and bit 2 z from hi or lo: vertex 5, binary 101, is
  // (hi x, lo y, hi z).
  for (int i = 0; i < 8; ++i)
    s << "v " << ((i & 1) ? b.hi[0] : b.lo[0]) << ' ' << ((i & 2) ? b.hi[1] : b.lo[1]) << ' '
      << ((i & 4) ? b.hi[2] : b.lo[2]) << "\n";
  // Quads count vertices from 0 and are shifted to OBJ's 1-based indices on output; entry 5, {1,
  // 3, 7, 5}, holds the vertices with x at hi, the +x face.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Four coordinates per face give every face corner its own texture index, f * 4 + k + 1: the
  // last corner of face 2 uses 12.
  for (int f = 0; f < 6; ++f) s << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (int f = 0; f < 6; ++f) {
    // Odd faces take red and even faces blue, so both materials of kMtl are used.
    s << "usemtl " << (f % 2 ? "red" : "blue") << "\nf";
    for (int k = 0; k < 4; ++k) s << ' ' << quads[f][k] + 1 << '/' << f * 4 + k + 1;
    s << "\n";
  }
  return s.str();
}

const char* kMtl = "newmtl red\nKd 1 0 0\n\nnewmtl blue\nKd 0 0 1\n";

// status stays -1 unless the shell exits normally; out and err hold what the run wrote to stdout
// and stderr.
struct Result {
  int status = -1;
  std::string out, err;
};

// minX and maxX start at opposite extremes so the first vertex sets both; with no vertices they
// keep those extremes.
struct ObjCounts {
  int vertices = 0, uvs = 0, faces = 0;
  float minX = 1e30f, maxX = -1e30f;
};

std::string Slurp(const fs::path& p) {
  // Binary mode, so comparisons see the bytes exactly, line endings included.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ObjCounts Count(const fs::path& p) {
  ObjCounts c;
  std::ifstream in(p);
  std::string line;
  // Only lines starting "v ", "vt " or "f " count; "vt" lines never match "v " because the second
  // character differs. std::stof reads x, the first number after "v ".
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) == 0) {
      ++c.vertices;
      const float x = std::stof(line.substr(2));
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
    } else if (line.rfind("vt ", 0) == 0) {
      ++c.uvs;
    } else if (line.rfind("f ", 0) == 0) {
      ++c.faces;
    }
  }
  return c;
}

// Wraps the text in single quotes for the shell and writes each embedded quote as '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the writable buffer with a unique name and creates the
    // folder, so dir is taken from tmpl only after the call.
    std::string tmpl = (fs::temp_directory_path() / "meldrakit-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    Write("boxes.mtl", kMtl);
    Write("a.obj", BoxObj({{0, 0, 0}, {1, 1, 1}}, "boxes.mtl"));
    Write("b.obj", BoxObj({{1, 0, 0}, {2, 1, 1}}, "boxes.mtl"));    // touches a at x = 1
    Write("far.obj", BoxObj({{3, 0, 0}, {4, 1, 1}}, "boxes.mtl"));  // touches nothing
    // two.obj holds only two triangles making a flat square, the object the tool refuses in
    // PickFailures.
    Write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n");
  }
  // Removes the folder with everything the runs wrote.
  void TearDown() override { fs::remove_all(dir); }

  void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // any run reads the file.
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Runs the program in the temporary folder.
  Result Run(const std::vector<std::string>& args) const {
    // The shell first changes into the temporary folder, so relative names and the default output
    // land there; every argument goes through Quote so spaces or quotes reach the program
    // unchanged.
    std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(MELDRAKIT_BIN);
    for (const auto& a : args) cmd.append(" ").append(Quote(a));
    // Reading stdin from /dev/null keeps the program from waiting on input; stdout and stderr go
    // to files in the folder and are read back after the run.
    cmd += " >" + Quote(Path("stdout.txt")) + " 2>" + Quote(Path("stderr.txt")) + " </dev/null";
    Result r;
    const int raw = std::system(cmd.c_str());
    // WIFEXITED and WEXITSTATUS decode the raw result of std::system; a run ended by a signal
    // reports -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir / "stdout.txt");
    r.err = Slurp(dir / "stderr.txt");
    return r;
  }

  fs::path dir;
};

TEST_F(CommandLine, JoinsTwoTouchingBoxes) {
  // a and b share the face at x = 1, so the joined mesh holds 8 + 8 - 4 = 12 vertices and 6 + 6 -
  // 2 = 10 faces, spans x from 0 to 2, and gets out.mtl beside out.obj.
  const Result r = Run({"join", "a.obj", "b.obj", "-o", "out.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("wrote out.obj"));
  const ObjCounts c = Count(dir / "out.obj");
  EXPECT_EQ(c.vertices, 8 + 8 - 4);
  EXPECT_EQ(c.faces, 6 + 6 - 2);
  EXPECT_FLOAT_EQ(c.minX, 0.0f);
  EXPECT_FLOAT_EQ(c.maxX, 2.0f);
  EXPECT_TRUE(fs::exists(dir / "out.mtl"));
  // The default output name.
  EXPECT_EQ(Run({"join", "a.obj", "b.obj"}).status, 0);
  EXPECT_EQ(Count(dir / "joined.obj").faces, 10);
}

TEST_F(CommandLine, JsonReport) {
  const Result r = Run({"join", "a.obj", "b.obj", "-o", "out.obj", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& j = r.out;
  // The report is one JSON object on stdout ending in a newline.
  EXPECT_EQ(j.front(), '{');
  EXPECT_EQ(j.back(), '\n');
  EXPECT_THAT(j, HasSubstr("\"joined\": true"));
  EXPECT_THAT(j, HasSubstr("\"last_error\": 0"));
  EXPECT_THAT(j, HasSubstr("\"messages\": []"));
  // The estimate checked next traces as 6·6 + 3·6 + 6·6 + 2·8 + 3·8 + 24 + 24 - 3 = 175, and
  // junction faces count from 0, so a's 6th face is 5 and b's 5th is 4.
  EXPECT_THAT(j, HasSubstr("\"accuracy\": 0.01"));
  // F1F2 + 3F1 + 6F2 + 2V1 + 3V2 + UV1 + UV2 - 3 with 6 faces, 8 vertices, 24 pairs each.
  EXPECT_THAT(j, HasSubstr("\"steps_estimate\": 175"));
  // a's +x face is its 6th, b's -x face its 5th.
  EXPECT_THAT(j, HasSubstr("\"junction\": {\"face1\": 5, \"face2\": 4, \"start\": "));
  EXPECT_THAT(j, HasSubstr("\"output\": {\"path\": \"out.obj\", \"vertices\": 12, \"uvs\": "));
  // The output counts repeat the join arithmetic: 12 vertices and 10 faces.
  EXPECT_THAT(j, HasSubstr("\"faces\": 10}"));
  EXPECT_THAT(j, HasSubstr("\"seconds\": {\"import\": "));
  EXPECT_THAT(j, HasSubstr("\"holes_supported\": true"));
}

TEST_F(CommandLine, NoJunction) {
  // far.obj lies 2 away from a, so no junction is found: status 1, the numbered error on stderr,
  // no output file, yet the JSON report is still written with -1 for each junction field and null
  // output; message 06 pairs with last_error -1006.
  const Result r = Run({"join", "a.obj", "far.obj", "-o", "out.obj", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: MDR : 06 - Faces (Junction) not found.\n");
  EXPECT_FALSE(fs::exists(dir / "out.obj"));
  EXPECT_THAT(r.out, HasSubstr("\"joined\": false"));
  EXPECT_THAT(r.out, HasSubstr("\"last_error\": -1006"));
  EXPECT_THAT(r.out, HasSubstr("\"messages\": [{\"type\": \"error\", \"text\": \"MDR : 06 - Faces "
                               "(Junction) not found.\"}]"));
  EXPECT_THAT(r.out, HasSubstr("\"steps_estimate\": 175"));
  EXPECT_THAT(r.out, HasSubstr("\"junction\": {\"face1\": -1, \"face2\": -1, \"start\": -1}"));
  EXPECT_THAT(r.out, HasSubstr("\"output\": null"));
}

TEST_F(CommandLine, PickFailures) {
  // Picking fails before any join, so no estimate exists and it is reported as null; message 03
  // pairs with last_error -1003.
  Result r = Run({"join", "two.obj", "b.obj", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: MDR : 03 - 1st object is not suitable for MELDRA.\n");
  EXPECT_THAT(r.out, HasSubstr("\"steps_estimate\": null"));
  EXPECT_THAT(r.out, HasSubstr("\"last_error\": -1003"));
  r = Run({"join", "a.obj", "two.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: MDR : 04 - 2nd object is not suitable for MELDRA.\n");
  // Without --json, stdout stays empty on failure.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "joined.obj"));
}

TEST_F(CommandLine, AccuracyText) {
  // Text that is not a number ends the run with status 2 and the "meldrakit: " prefix before any
  // output file is written.
  Result r = Run({"join", "a.obj", "b.obj", "--accuracy", "abc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "meldrakit: error: 'abc' は浮動小数点数ではありません\n");
  EXPECT_FALSE(fs::exists(dir / "joined.obj"));
  // This text reads as a float but fails as an integer, still with status 2.
  r = Run({"join", "a.obj", "b.obj", "--accuracy", "99999999999"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("' は整数ではありません"));
  // 5 is accepted but reported as 1, the top of the accuracy range.
  r = Run({"join", "a.obj", "b.obj", "--accuracy", "5", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"accuracy\": 1,"));
  r = Run({"join", "a.obj", "b.obj", "--accuracy=0.0101", "--json"});
  EXPECT_THAT(r.out, HasSubstr("\"accuracy\": 0.0101,"));
}

TEST_F(CommandLine, AccuracyDecidesTheJunction) {
  // b moved 0.02 away: no junction at 0.01, one at 0.02.
  const std::vector<std::string> args = {"join", "a.obj", "b.obj", "--second-translate",
                                         "0.02,0,0"};
  // The gap of 0.02 along x lies within an accuracy of 0.02 but not within the default 0.01, so
  // only the second run joins.
  EXPECT_EQ(Run(args).status, 1);
  auto wider = args;
  wider.insert(wider.end(), {"--accuracy", "0.02"});
  EXPECT_EQ(Run(wider).status, 0);
}

TEST_F(CommandLine, UnreadableInputs) {
  Result r = Run({"join", "missing.obj", "b.obj"});
  EXPECT_EQ(r.status, 2);
  // A missing file gives the system's error text after the file name.
  EXPECT_EQ(r.err, "meldrakit: missing.obj: No such file or directory\n");
  Write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  r = Run({"join", "a.obj", "bad.obj"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("bad.obj:4"));
  EXPECT_FALSE(fs::exists(dir / "joined.obj"));
}

TEST_F(CommandLine, RefusesToOverwriteAnInput) {
  const std::string before = Slurp(dir / "a.obj");
  // Relative, dot-prefixed, absolute and through sub/.., all four spellings must be recognised as
  // the first input: status 2, and a.obj stays byte for byte the same.
  for (const std::string& out :
       std::vector<std::string>{"a.obj", "./a.obj", Path("a.obj"), "sub/../a.obj"}) {
    SCOPED_TRACE(out);
    // sub must exist for "sub/../a.obj" to resolve; creating it again on later passes does
    // nothing.
    fs::create_directories(dir / "sub");
    const Result r = Run({"join", "a.obj", "b.obj", "-o", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("refusing"));
    EXPECT_EQ(Slurp(dir / "a.obj"), before);
  }
  // The MTL written beside the output must not be an input either.
  fs::copy_file(dir / "a.obj", dir / "c.mtl");
  const Result r = Run({"join", "c.mtl", "b.obj", "-o", "c.obj"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("refusing"));
  EXPECT_EQ(Slurp(dir / "c.mtl"), before);
  EXPECT_FALSE(fs::exists(dir / "c.obj"));
}

TEST_F(CommandLine, OutputThatCannotBeWritten) {
  // A missing parent folder and a folder in the output's place both end with status 2; the first
  // error names the folder.
  Result r = Run({"join", "a.obj", "b.obj", "-o", "nowhere/out.obj"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("nowhere"));
  fs::create_directories(dir / "folder.obj");
  r = Run({"join", "a.obj", "b.obj", "-o", "folder.obj"});
  EXPECT_EQ(r.status, 2);
}

TEST_F(CommandLine, HostVersion) {
  // The host version decides holes_supported: false at 310, true at 320.
  Result r = Run({"join", "a.obj", "b.obj", "--host-version", "310", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"host_version\": 310"));
  EXPECT_THAT(r.out, HasSubstr("\"holes_supported\": false"));
  r = Run({"join", "a.obj", "b.obj", "--host-version", "320", "--json"});
  EXPECT_THAT(r.out, HasSubstr("\"holes_supported\": true"));
  // 40000 is a usage error with status 2, just as the parser refuses 32768.
  EXPECT_EQ(Run({"join", "a.obj", "b.obj", "--host-version", "40000"}).status, 2);
}

TEST_F(CommandLine, WorldAndLocalExport) {
  // Both objects move 5 along x, so they still touch; the world export spans 5 to 7, while --local
  // writes in the first object's frame, 0 to 2, with the same faces.
  const std::vector<std::string> placed = {
      "join", "a.obj", "b.obj", "--first-translate", "5,0,0", "--second-translate", "5,0,0"};
  auto world = placed;
  world.insert(world.end(), {"-o", "world.obj"});
  ASSERT_EQ(Run(world).status, 0);
  auto local = placed;
  local.insert(local.end(), {"-o", "local.obj", "--local"});
  ASSERT_EQ(Run(local).status, 0);
  const ObjCounts w = Count(dir / "world.obj"), l = Count(dir / "local.obj");
  EXPECT_FLOAT_EQ(w.minX, 5.0f);
  EXPECT_FLOAT_EQ(w.maxX, 7.0f);
  EXPECT_FLOAT_EQ(l.minX, 0.0f);  // the first object's own frame
  EXPECT_FLOAT_EQ(l.maxX, 2.0f);
  EXPECT_EQ(w.faces, l.faces);
}

TEST_F(CommandLine, RotatedSecondObject) {
  // b turned half a turn about z around the origin lands at x -2..-1; moved back by
  // (3, 1, 0) it touches a again.
  const Result r = Run({"join", "a.obj", "b.obj", "--second-rotate", "0,0,180",
                        "--second-translate", "3,1,0", "-o", "out.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(dir / "out.obj").vertices, 12);
}

TEST_F(CommandLine, ShowInfo) {
  // With --show-info each shown state is one stderr line; the first carries the whole estimate of
  // 175 with an empty caption, hence the space before the newline.
  const Result r = Run({"join", "a.obj", "b.obj", "--show-info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[Steps To Go: 175] \n"));
  EXPECT_THAT(r.err, HasSubstr("] Sorting faces(1)...\n"));
  EXPECT_THAT(r.err, HasSubstr("] Copying materials(2)...\n"));
  EXPECT_THAT(r.err, HasSubstr("] Finishing...\n"));
  // The handler's reset after the join is the last state shown.
  EXPECT_TRUE(r.err.ends_with("[Steps To Go: 0] \n")) << r.err;
  // Without it, nothing but messages reaches stderr.
  EXPECT_EQ(Run({"join", "a.obj", "b.obj"}).err, "");
}

TEST_F(CommandLine, Demo) {
  // The demo joins a 20-vertex, 18-face object with a 16-vertex, 14-face one: 20 + 16 - 4 = 32
  // vertices and 18 + 14 - 2 = 30 faces, and the JSON form reports the same 32.
  const Result r = Run({"demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("pedestal.obj (20 vertices, 18 faces)"));
  EXPECT_THAT(r.out, HasSubstr("column.obj (16 vertices, 14 faces)"));
  EXPECT_THAT(r.out, HasSubstr("wrote joined.obj"));
  const ObjCounts c = Count(dir / "joined.obj");
  EXPECT_EQ(c.vertices, 20 + 16 - 4);
  EXPECT_EQ(c.faces, 18 + 14 - 2);
  EXPECT_TRUE(fs::exists(dir / "joined.mtl"));
  const std::string mtl = Slurp(dir / "joined.mtl");
  for (const char* m : {"granite", "marble", "brass", "limestone", "gilding"})
    EXPECT_THAT(mtl, HasSubstr(m));
  const Result j = Run({"demo", "--json", "-o", "d.obj"});
  EXPECT_EQ(j.status, 0);
  EXPECT_THAT(j.out, HasSubstr("\"vertices\": 32"));
}

TEST_F(CommandLine, Usage) {
  // --help and --version exit 0; every malformed line below exits 2 with a "meldrakit: " message
  // and writes no joined.obj.
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("meldrakit join FIRST SECOND"));
  EXPECT_THAT(help.out, HasSubstr("meldrakit info FILE... [--json]"));
  EXPECT_EQ(Run({"--version"}).status, 0);
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"join", "a.obj"},
      {"join", "a.obj", "b.obj", "c.obj"},
      {"join", "a.obj", "b.obj", "--bogus"},
      {"join", "a.obj", "b.obj", "-o"},
      {"join", "a.obj", "b.obj", "--first-scale", "1,2"},
      {"join", "a.obj", "b.obj", "--first-rotate", "1,x,3"},
      {"join", "a.obj", "b.obj", "--json=yes"},
      {"demo", "a.obj"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("meldrakit: "));
    EXPECT_FALSE(fs::exists(dir / "joined.obj"));
  }
}

// Every line the program writes on stderr is one line: the tool's numbered messages in
// their own form, every other line starting with "meldrakit: ", then the file where a
// file is concerned and "warning: " where it warns.
TEST_F(CommandLine, EveryMessageLineHasItsPrefix) {
  Write("odd.obj", BoxObj({{1, 0, 0}, {2, 1, 1}}, "boxes.mtl") + "frobnicate 1 2\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;  // one of the lines, whole
  };
  const std::vector<Case> cases = {
      {{"join", "a.obj", "b.obj", "--accuracy", "abc"},
       "meldrakit: error: 'abc' は浮動小数点数ではありません"},
      {{"join", "a.obj", "b.obj", "--bogus"},
       "meldrakit: unknown option --bogus (try 'meldrakit --help')"},
      {{"join", "a.obj", "far.obj", "-o", "x.obj"},
       "error: MDR : 06 - Faces (Junction) not found."},
      {{"join", "a.obj", "odd.obj", "-o", "x.obj"},
       "meldrakit: odd.obj:46: warning: statement 'frobnicate' ignored"},
      {{"info", "odd.obj"}, "meldrakit: odd.obj:46: warning: statement 'frobnicate' ignored"},
      {{"assemble", "a.obj", "far.obj", "-o", "x.obj"},
       "meldrakit: no junction: the 2 parts are written unchanged"},
      {{"assemble", "a.obj", "missing.obj", "-o", "x.obj"},
       "meldrakit: missing.obj: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    std::istringstream lines(r.err);
    bool found = false;
    // Every stderr line is checked for a prefix, and at least one must equal the expected line in
    // full.
    for (std::string line; std::getline(lines, line);) {
      found |= line == c.line;
      // Numbered messages begin with their type instead of "meldrakit: ".
      const bool numbered = line.rfind("error: MDR : ", 0) == 0 ||
                            line.rfind("warning: MDR : ", 0) == 0 ||
                            line.rfind("information: MDR : ", 0) == 0;
      EXPECT_TRUE(numbered || line.rfind("meldrakit: ", 0) == 0) << line;
    }
    EXPECT_TRUE(found) << r.err;
  }
}

}  // namespace
