// The command line on files of every format: info, join reading and writing by
// extension, and bad files (exit 2, the file and a reason, nothing written).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "box.hpp"
#include "cli_runner.hpp"

namespace {

using meldra_fault::CliFolder;
using ::testing::HasSubstr;

// A box from lo to hi as OBJ, its faces outward, one material.
std::string BoxObj(Vec3f lo, Vec3f hi) {
  std::ostringstream s;
  for (const Vec3f& v : meldra_test::BoxVertices(lo, hi))
    s << "v " << v.x << ' ' << v.y << ' ' << v.z << "\n";
  s << "usemtl stone\n";
  for (const auto& q : meldra_test::kBoxQuads)
    s << "f " << q[0] + 1 << ' ' << q[1] + 1 << ' ' << q[2] + 1 << ' ' << q[3] + 1 << "\n";
  return s.str();
}

class CliFormats : public CliFolder {
 protected:
  void SetUp() override {
    CliFolder::SetUp();
    Write("low.obj", BoxObj({0, 0, 0}, {1, 1, 1}));
    Write("high.obj", BoxObj({0, 0, 1}, {1, 1, 2}));
  }
};

TEST_F(CliFormats, InfoDescribesEachObjectAsTextAndJson) {
  const meldra_fault::Result text = Run({"info", "low.obj"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("low.obj: 1 object"));
  EXPECT_THAT(text.out,
              HasSubstr("low: 8 vertices, 0 texture coordinates, 6 faces (0 triangles, 6 quads"));
  EXPECT_THAT(text.out, HasSubstr("materials: stone"));
  EXPECT_THAT(text.out, HasSubstr("0 boundary edges, 0 non-manifold edges: closed"));
  const meldra_fault::Result json = Run({"info", "--json", "low.obj"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(
      json.out,
      "{\"path\": \"low.obj\", \"objects\": [{\"name\": \"low\", \"vertices\": 8, \"uvs\": 0, "
      "\"faces\": 6, "
      "\"triangles\": 0, \"quads\": 6, \"ngons\": 0, \"holes\": 0, \"materials\": [\"stone\"], "
      "\"bbox\": {\"min\": [0, 0, 0], \"max\": [1, 1, 1]}, \"boundary_edges\": 0, "
      "\"nonmanifold_edges\": 0, \"closed\": true}]}\n");
}

TEST_F(CliFormats, JoinReadsAndWritesByExtension) {
  // OBJ in, every written format out; each output then read as an input.
  for (const char* out : {"joined.glb", "joined.gltf", "joined.ply", "joined.stl"}) {
    SCOPED_TRACE(out);
    const meldra_fault::Result r = Run({"join", "low.obj", "high.obj", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const meldra_fault::Result info = Run({"info", "--json", out});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("\"vertices\": 12"));
    EXPECT_THAT(info.out, HasSubstr("\"closed\": true"));
    EXPECT_THAT(info.out, HasSubstr("\"max\": [1, 1, 2]"));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "joined.bin"));
  // PLY keeps the quads, so the joined box still meets a third at a quad.
  Write("top.obj", BoxObj({0, 0, 2}, {1, 1, 3}));
  const meldra_fault::Result again =
      Run({"join", "joined.ply", "top.obj", "-o", "stack.glb", "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("\"vertices\": 16"));
}

TEST_F(CliFormats, BadFilesAndOutputsExitTwoNamingTheFileAndWriteNothing) {
  Write("bad.glb", "glTF but not really");
  Write("bad.fbx", std::string(64, '\x01'));
  // A face that claims two thousand million corners: the reading library would grow its
  // arrays for a minute and gigabytes before it found the file short. The body is
  // checked first: the file holds no whole face.
  Write("huge.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty "
        "float z\n"
        "element face 1\nproperty list uint int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n2000000000 0 1 2\n");
  // Garbage the reading library would take for a model: a letter where a number goes.
  Write("letter.amf",
        "<?xml version=\"1.0\"?>\n<amf><object id=\"0\"><mesh><vertices>\n"
        "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>\n"
        "<vertex><coordinates><x>1</x><y>a</y><z>0</z></coordinates></vertex>\n"
        "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>\n"
        "</vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume></mesh></"
        "object></amf>\n");
  const auto before = Listing();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"join", "bad.glb", "high.obj", "-o", "out.glb"}, "meldrakit: bad.glb: "},
      {{"join", "low.obj", "bad.fbx", "-o", "out.glb"}, "meldrakit: bad.fbx: "},
      {{"join", "low.obj", "missing.ply", "-o", "out.glb"}, "meldrakit: missing.ply: "},
      {{"join", "low.obj", "high.obj", "-o", "out.fbx"}, "meldrakit: cannot write out.fbx: "},
      {{"join", "low.obj", "bad.glb", "-o", "bad.glb"}, "meldrakit: refusing to write bad.glb"},
      {{"info", "bad.glb"}, "meldrakit: bad.glb: "},
      {{"join", "low.obj", "huge.ply", "-o", "out.obj"},
       "meldrakit: huge.ply: truncated: 0 of 1 faces"},
      {{"join", "low.obj", "letter.amf", "-o", "out.obj"},
       "meldrakit: letter.amf: 'a' where a number of <y> goes (line 4)"},
      {{"info", "letter.amf"}, "meldrakit: letter.amf: 'a' where a number"},
      {{"info", "low.obj", "--accuracy", "1"},
       "meldrakit: option --accuracy does not apply to info"},
      {{"info"}, "meldrakit: info needs at least one file"},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& a : c.args) command += a + " ";
    SCOPED_TRACE(command);
    const meldra_fault::Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(Listing(), before) << "nothing written";
  }
  // info goes on past a bad file and still says so in its status.
  const meldra_fault::Result mixed = Run({"info", "bad.glb", "low.obj"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_THAT(mixed.out, HasSubstr("low.obj: 1 object"));
}

}  // namespace
