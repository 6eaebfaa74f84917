// Hostile files and arguments given to the real meldrakit program: each is refused with
// a message naming the file (and line), status 2 and nothing written, or imported as a
// forgiving reader should.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.hpp"
#include "gltf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using meldra_fault::Result;
using meldra_fault::Slurp;
using ::testing::HasSubstr;

constexpr int kRefused = 2;

// A unit box at x0..x0+1 as OBJ text, six quads with texture coordinates, two materials.
std::string BoxObj(float x0, const std::string& mtllib, const std::string& eol = "\n") {
  std::ostringstream s;
  if (!mtllib.empty()) s << "mtllib " << mtllib << eol;
  for (int i = 0; i < 8; ++i)
    s << "v " << x0 + ((i & 1) ? 1 : 0) << ' ' << ((i & 2) ? 1 : 0) << ' ' << ((i & 4) ? 1 : 0)
      << eol;
  s << "vt 0 0" << eol << "vt 1 0" << eol << "vt 1 1" << eol << "vt 0 1" << eol;
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (int f = 0; f < 6; ++f) {
    s << "usemtl " << (f % 2 ? "red" : "blue") << eol << "f";
    for (int k = 0; k < 4; ++k) s << ' ' << quads[f][k] + 1 << '/' << k + 1;
    s << eol;
  }
  return s.str();
}

// red and blue for the first box, rust and navy for the second.
const char* kMtl =
    "newmtl red\nKd 1 0 0\n\nnewmtl blue\nKd 0 0 1\n"
    "newmtl rust\nKd 1 0 0\n\nnewmtl navy\nKd 0 0 1\n";

std::string SecondBox() {
  std::string s = BoxObj(1, "boxes.mtl");
  for (auto [from, to] :
       {std::pair{"usemtl red", "usemtl rust"}, std::pair{"usemtl blue", "usemtl navy"}})
    for (std::size_t at; (at = s.find(from)) != std::string::npos;)
      s.replace(at, std::string(from).size(), to);
  return s;
}

class HostileInput : public meldra_fault::CliFolder {
 protected:
  void SetUp() override {
    CliFolder::SetUp();
    Write("boxes.mtl", kMtl);
    Write("a.obj", BoxObj(0, "boxes.mtl"));
    Write("b.obj", SecondBox());
  }

  // Refused: status 2, one message naming `names`, the folder unchanged.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& names) {
    const std::set<std::string> before = Listing();
    const Result r = Run(args);
    EXPECT_EQ(r.status, kRefused) << r.err;
    EXPECT_THAT(r.err, HasSubstr(names));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing(), before) << "something was written";
  }
};

TEST_F(HostileInput, BadFilesAreRefusedWithFileAndLine) {
  std::mt19937 rng(7);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
  struct Case {
    const char* name;
    std::string text;
    const char* where;  // file:line the message must name
  };
  const std::vector<Case> cases = {
      {"empty", "", "bad.obj:1"},
      {"garbage", garbage, "bad.obj:"},
      {"text then binary", tri + "f 1 2 3\n\x01\x02\x03\x00\xff\n", "bad.obj:6"},
      {"vertex index too high", tri + "f 1 2 3\nf 1 2 5\n", "bad.obj:6"},
      {"vertex index zero", tri + "f 0 1 2\n", "bad.obj:5"},
      {"relative index too far back", tri + "f -1 -2 -5\n", "bad.obj:5"},
      {"texture index out of range", tri + "vt 0 0\nf 1/1 2/2 3/1\n", "bad.obj:6"},
      {"face of one corner", tri + "f 1 2 3\nf 1\n", "bad.obj:6"},
      {"face of two corners", tri + "f 1 2\nf 1 2 3\n", "bad.obj:5"},
      {"nan", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", "bad.obj:2"},
      {"inf", "v 0 0 0\nv 1 0 0\nv 0 -inf 0\nf 1 2 3\n", "bad.obj:3"},
      {"1e999", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "bad.obj:1"},
      {"beyond single precision", "v 0 0 0\nv 0 0 3.5e38\nv 0 1 0\nf 1 2 3\n", "bad.obj:2"},
      {"non-finite texture coordinate", tri + "vt 0 NaN\nf 1/1 2/1 3/1\n", "bad.obj:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("bad.obj", c.text);
    // In either position.
    ExpectRefused({"join", "bad.obj", "b.obj", "-o", "out.obj"}, c.where);
    ExpectRefused({"join", "a.obj", "bad.obj", "-o", "out.obj"}, c.where);
  }
}

TEST_F(HostileInput, BadPathsAreRefused) {
  ExpectRefused({"join", "missing.obj", "b.obj", "-o", "out.obj"}, "missing.obj");
  ExpectRefused({"join", "a.obj", "b.obj", "-o", "no/such/folder/out.obj"}, "no/such/folder");
  ExpectRefused({"join", "a.obj", ".", "-o", "out.obj"}, ".");
  // A device would be read for ever.
  ExpectRefused({"join", "/dev/zero", "b.obj", "-o", "out.obj"}, "/dev/zero");

  for (const std::string input : {"a.obj", "b.obj"}) {
    SCOPED_TRACE(input);
    const std::string before = Slurp(dir / input);
    ExpectRefused({"join", "a.obj", "b.obj", "-o", input}, input);
    EXPECT_EQ(Slurp(dir / input), before);
  }
}

struct Counts {
  int vertices = 0, uvs = 0, faces = 0;
};

Counts Count(const fs::path& p) {
  Counts c;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) == 0) ++c.vertices;
    if (line.rfind("vt ", 0) == 0) ++c.uvs;
    if (line.rfind("f ", 0) == 0) ++c.faces;
  }
  return c;
}

TEST_F(HostileInput, ForgivingImports) {
  // The reference join of the two plain boxes, under the same names.
  Write("in.obj", BoxObj(0, "boxes.mtl"));
  ASSERT_EQ(Run({"join", "in.obj", "b.obj", "-o", "out.obj"}).status, 0);
  const std::string plain = Slurp(dir / "out.obj");
  const Counts expected = Count(dir / "out.obj");
  EXPECT_EQ(expected.vertices, 12);
  EXPECT_EQ(expected.faces, 10);

  struct Case {
    const char* name;
    std::string text;
  };
  // The same box written with relative indices.
  std::string relative = BoxObj(0, "boxes.mtl");
  {
    std::ostringstream s;
    std::istringstream in(relative);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("f ", 0) != 0) {
        s << line << "\n";
        continue;
      }
      std::istringstream corners(line.substr(2));
      std::string corner;
      s << "f";
      while (corners >> corner) {
        const int v = std::stoi(corner), t = std::stoi(corner.substr(corner.find('/') + 1));
        s << ' ' << v - 9 << '/' << t - 5;  // 8 vertices and 4 pairs before: -8..-1, -4..-1
      }
      s << "\n";
    }
    relative = s.str();
  }
  const std::vector<Case> cases = {
      {"crlf", BoxObj(0, "boxes.mtl", "\r\n")},
      {"byte-order mark", "\xEF\xBB\xBF" + BoxObj(0, "boxes.mtl")},
      {"relative indices", relative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("in.obj", c.text);
    const Result r = Run({"join", "in.obj", "b.obj", "-o", "out.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Same geometry, same materials as the plain join, byte for byte.
    EXPECT_EQ(Slurp(dir / "out.obj"), plain);
  }
}

TEST_F(HostileInput, MissingOrBrokenMaterialLibrary) {
  struct Case {
    const char* name;
    std::string mtllib;
    std::string mtl;  // written as the library when not empty
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"missing", "gone.mtl", "", "gone.mtl"},
      {"malformed", "broken.mtl", "newmtl red\nKd 1 zero 0\n", "broken.mtl:2"},
      {"binary", "binary.mtl", std::string("newmtl red\n\x00\xff\x01", 14), "binary.mtl"},
      {"a folder", "folder.mtl", "", "folder.mtl"},
      {"a device", "/dev/zero", "", "/dev/zero"},
  };
  fs::create_directories(dir / "folder.mtl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.mtl.empty()) Write(c.mtllib, c.mtl);
    Write("in.obj", BoxObj(0, c.mtllib));
    const Result r = Run({"join", "in.obj", "b.obj", "-o", "out.obj"}, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.warning));
    EXPECT_EQ(Count(dir / "out.obj").faces, 10);
    // The first object's materials keep their names, with default values.
    const std::string mtl = Slurp(dir / "out.mtl");
    EXPECT_THAT(mtl, HasSubstr("newmtl red\nKd 0.8 0.8 0.8\n"));
    EXPECT_THAT(mtl, HasSubstr("newmtl blue\nKd 0.8 0.8 0.8\n"));
    EXPECT_THAT(mtl, HasSubstr("newmtl rust\nKd 1 0 0\n"));  // the second's, from its library
  }
}

// ---- files from elsewhere ------------------------------------------------------------------

using testfix::TriangleBytes;
using testfix::TriangleGltf;

TEST_F(HostileInput, AGltfBufferOutsideItsFolderIsNeverRead) {
  // A file the user can read, beside the folder: as geometry it would make a triangle.
  const fs::path secret = dir.string() + "-secret.bin";
  { std::ofstream(secret, std::ios::binary) << TriangleBytes(); }
  fs::create_directories(dir / "models");
  fs::create_symlink(secret, dir / "models" / "link.bin");
  const std::string up = "../../" + secret.filename().string();
  for (const std::string& uri : {up, secret.string(), std::string("link.bin")}) {
    SCOPED_TRACE(uri);
    Write("models/leak.gltf", TriangleGltf(uri));
    // The file named from the folder above, as from its own.
    ExpectRefused({"info", "models/leak.gltf", "--json"}, "'" + uri + "'");
    ExpectRefused({"join", "models/leak.gltf", "b.obj", "-o", "out.obj"}, "'" + uri + "'");
  }
  fs::remove(secret);
}

TEST_F(HostileInput, SpecialFilesAreRefusedAtOnceNotWaitedOn) {
  ASSERT_EQ(mkfifo((dir / "fifo.obj").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  Write("fifo.gltf", TriangleGltf("fifo.bin"));
  // Nothing ever writes into the FIFOs: a reader that opened one would wait until the
  // time limit of the run.
  const std::set<std::string> before = Listing();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "fifo.obj"},
                                               {"info", "fifo.gltf"},
                                               {"join", "fifo.obj", "b.obj", "-o", "out.obj"}}) {
    SCOPED_TRACE(args[1]);
    const Result r = Run(args, 20);
    EXPECT_EQ(r.status, kRefused) << r.err;
    EXPECT_THAT(r.err, HasSubstr("is a FIFO (named pipe), not a file"));
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(HostileInput, AnOutputIsNeverAFileAnInputReads) {
  // a.obj and b.obj read boxes.mtl; cube.obj reads cube.mtl; g.gltf reads data.bin.
  Write("cube.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  Write("cube.obj", BoxObj(2, "cube.mtl"));
  Write("data.bin", TriangleBytes());
  Write("g.gltf", TriangleGltf("data.bin"));
  // tex.obj's red is painted by out_1.png, the name an OBJ output out.obj gives its
  // first image beside it.
  Write("tex.mtl", "newmtl red\nKd 1 0 0\nmap_Kd out_1.png\nnewmtl blue\nKd 0 0 1\n");
  Write("tex.obj", BoxObj(2, "tex.mtl"));
  Write("out_1.png", "\x89PNG\r\n\x1a\n the user's own picture");
  const fs::path elsewhere = dir.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(dir / "boxes.mtl", elsewhere / "kit.mtl");
  struct Case {
    std::vector<std::string> args;
    const char* kept;  // the companion that must stay as it was
  };
  const std::vector<Case> cases = {
      {{"join", "a.obj", "b.obj", "-o", "boxes.obj"}, "boxes.mtl"},
      {{"assemble", "a.obj", "b.obj", "-o", "boxes.obj"}, "boxes.mtl"},
      {{"join", "cube.obj", "b.obj", "-o", "cube.OBJ"}, "cube.mtl"},
      {{"join", "a.obj", "b.obj", "-o", (elsewhere / "kit.obj").string()},
       "boxes.mtl"},  // through a link
      {{"assemble", "g.gltf", "a.obj", "-o", "data.gltf"}, "data.bin"},
      {{"join", "g.gltf", "a.obj", "-o", "./data.gltf"}, "data.bin"},
      {{"assemble", "tex.obj", "a.obj", "-o", "out.obj"}, "out_1.png"},
      {{"convert", "tex.obj", "out.obj"}, "out_1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string before = Slurp(dir / c.kept);
    ExpectRefused(c.args, "reads it");
    EXPECT_EQ(Slurp(dir / c.kept), before);
  }
  EXPECT_EQ(fs::read_symlink(elsewhere / "kit.mtl"), dir / "boxes.mtl");
  fs::remove_all(elsewhere);
}

TEST_F(HostileInput, AHugeSparseFileIsRefusedAtItsFirstBytes) {
  // 2 GB of zeros that take no room on disk; no XML text holds a zero byte.
  { std::ofstream(dir / "huge.dae").put('<'); }
  fs::resize_file(dir / "huge.dae", std::uintmax_t{2} << 30);
  const Result r = Run({"info", "huge.dae"}, 20);
  EXPECT_EQ(r.status, kRefused);
  EXPECT_THAT(r.err, HasSubstr("huge.dae: bytes that are no XML text"));
}

TEST_F(HostileInput, NamesWithNewlinesAndLongNamesAreWrittenAndReadBack) {
  for (const std::string& out : {std::string("two\nlines.obj"), std::string(246, 'n') + ".obj"}) {
    SCOPED_TRACE(out);
    const Result r = Run({"join", "a.obj", "b.obj", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Result info = Run({"info", out});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "") << "the written MTL was not found again";
    EXPECT_THAT(info.out, HasSubstr("materials: blue, red, navy, rust"));
  }
}

}  // namespace
