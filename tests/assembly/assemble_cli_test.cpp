// meldrakit assemble run as a program on kits written as OBJ files; the output read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.hpp"
#include "io/formats.hpp"
#include "kits.hpp"
#include "meshreport.hpp"
#include "io/obj.hpp"

namespace {

namespace fs = std::filesystem;
using meldra_test::Cube;
using ::testing::HasSubstr;

using meldra_fault::Result;
using meldra_fault::Slurp;

// Each test runs the command in CliFolder's folder `dir`, and the scene is reset before and after.
// Objects that Load puts in the scene therefore cannot leak into the next test.
class Assemble : public meldra_fault::CliFolder {
 protected:
  void SetUp() override {
    tsxhost::ResetScene();
    CliFolder::SetUp();
  }
  void TearDown() override {
    CliFolder::TearDown();
    tsxhost::ResetScene();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Writes the meshes as one file, one o group each.
  void WriteParts(const std::string& name, const std::vector<tsxhost::MeshData>& meshes) {
    // The meshes are made as host objects only so they can be exported. They are deleted once the
    // file is written.
    std::vector<tsxSOBJ> objs;
    for (const auto& m : meshes) objs.push_back(tsxhost::CreatePolyhedron(m, false));
    // An ASSERT inside a void helper returns only from WriteParts; the calling test goes on and
    // fails later on the missing file.
    ASSERT_TRUE(tsxhost::ExportObjs(objs, Path(name)).ok);
    for (tsxSOBJ o : objs) tsxSobjDelete(o);
  }

  Result Run(std::vector<std::string> args) const {
    // Prepends the subcommand so tests pass only its arguments; the convert tests call
    // CliFolder::Run directly instead.
    args.insert(args.begin(), "assemble");
    return CliFolder::Run(args);
  }

  // The file's parts, each in the scene.
  std::vector<tsxSOBJ> Load(const std::string& name) {
    tsxhost::PartsResult read = tsxhost::ReadObjParts(Path(name));
    // EXPECT rather than ASSERT, because this helper returns a value. A failed read is still
    // reported, and the loop then builds from whatever parts the result holds.
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<tsxSOBJ> objs;
    for (const auto& m : read.parts) objs.push_back(tsxhost::CreatePolyhedron(m));
    return objs;
  }
};

// x varies fastest, so the first cube is cube_0_0_0, the name the joined object carries in the
// checks below.
std::vector<tsxhost::MeshData> Stack3() {
  std::vector<tsxhost::MeshData> cubes;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) cubes.push_back(Cube(x, y, z));
  return cubes;
}

// The same stack given as one file of 27 objects and as 27 files: one closed box of 56
// vertices and 54 faces, every face as its cube had it.
TEST_F(Assemble, StackOfCubesInOneFileAndInManyFiles) {
  const auto cubes = Stack3();
  WriteParts("stack.obj", cubes);
  std::vector<std::string> files;
  for (const auto& c : cubes) {
    WriteParts(c.name + ".obj", {c});
    files.push_back(c.name + ".obj");
  }
  // Both inputs must give identical figures. 27 cubes of 8 vertices are 216 points on 64 lattice
  // positions: 216 - 64 = 152 welded. The 8 inner lattice points end up unused, leaving 56. The 54
  // junctions are 3 axes × 2 inner planes × 9 faces, and 6 × 9 = 54 outer faces remain. The 216
  // UVs come to 4 per remaining face.
  for (const bool oneFile : {true, false}) {
    SCOPED_TRACE(oneFile ? "one file" : "27 files");
    std::vector<std::string> args = oneFile ? std::vector<std::string>{"stack.obj"} : files;
    args.insert(args.end(), {"-o", "out.obj", "--json"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(
        r.out,
        HasSubstr("\"parts\": 27, \"junctions\": 54, \"contacts\": 0, \"welded_vertices\": 152, "
                  "\"ambiguous_faces\": 0, \"objects\": [{\"name\": \"cube_0_0_0\", "
                  "\"vertices\": 56, \"uvs\": 216, \"faces\": 54, \"boundary_edges\": 0, "
                  "\"nonmanifold_edges\": 0, \"closed\": true}]"));
    // Timing and memory vary from run to run, so only the start of these fields is checked.
    EXPECT_THAT(r.out, HasSubstr("\"seconds\": {\"import\": "));
    EXPECT_THAT(r.out, HasSubstr("\"peak_rss_mb\": "));
    // Reset before reading back, so this pass's loaded objects do not pile up in the scene across
    // iterations.
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> out = Load("out.obj");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(tsxPolyhGetNbrVxs(out[0]), 56);
    EXPECT_EQ(tsxPolyhGetNbrFaces(out[0]), 54);
    EXPECT_TRUE(meldra::CountEdges(out[0]).Closed());
    // The last argument is the junction count, as the Kits test passes it.
    meldra_test::ExpectFacesTraced(Load("stack.obj"), out, 54);
  }
}

// Objects without a junction are written too, each its own o group, with one MTL.
TEST_F(Assemble, SeveralObjectsInOneOutput) {
  // Two pairs of touching cubes, each pair apart from the other: 2 junctions and two objects. Each
  // object has 8 + 8 - 4 = 12 vertices and 12 - 2 = 10 faces, and takes the name of its pair's
  // first cube.
  WriteParts("kit.obj", {Cube(0, 0, 0), Cube(1, 0, 0), Cube(5, 0, 0), Cube(5, 0, 1)});
  const Result r = Run({"kit.obj", "-o", "out.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without --json the summary goes to stdout as text.
  EXPECT_THAT(r.out, HasSubstr("2 junctions"));
  EXPECT_THAT(Slurp(dir / "out.obj"), HasSubstr("mtllib out.mtl\n"));
  EXPECT_TRUE(fs::exists(dir / "out.mtl"));
  tsxhost::PartsResult read = tsxhost::ReadObjParts(Path("out.obj"));
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.parts.size(), 2u);
  EXPECT_EQ(read.parts[0].name, "cube_0_0_0");
  EXPECT_EQ(read.parts[1].name, "cube_5_0_0");
  for (const auto& p : read.parts) {
    EXPECT_EQ(p.vertices.size(), 12u);
    EXPECT_EQ(p.faces.size(), 10u);
  }
  meldra_test::ExpectFacesTraced(Load("kit.obj"), Load("out.obj"), 2);
}

TEST_F(Assemble, ExitStatusAndMessages) {
  WriteParts("apart.obj", {Cube(0, 0, 0), Cube(3, 0, 0)});
  WriteParts("pair.obj", {Cube(0, 0, 0), Cube(1, 0, 0)});
  // A face referring to vertices 2 and 3 when only vertex 1 exists; the error names the face's
  // line, 2.
  std::ofstream(dir / "bad.obj") << "v 0 0 0\nf 1 2 3\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-o", "out.obj"}, 2, "assemble needs at least one file"},
      {{"missing.obj"}, 2, "meldrakit: missing.obj: No such file or directory"},
      {{"pair.obj", "bad.obj"}, 2, "bad.obj:2: vertex index 2 out of range"},
      {{"pair.obj", "-o", "pair.obj"}, 2, "refusing to write"},
      {{"pair.obj", "--first-scale", "1,1,1"}, 2, "is not for assemble"},
      {{"pair.obj", "--accuracy", "abc"}, 2, "error: "},
      {{"pair.obj", "-o", "nowhere/out.obj"}, 2, "no folder"},
  };
  // Every case exits 2, and none may leave out.obj behind, even those that name no output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_FALSE(fs::exists(dir / "out.obj"));
  }
  // --help is the one non-error exit here; the usage goes to stdout.
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("meldrakit assemble PART..."));
}

// An accuracy text decides what coincides by the tool window's rule; without one the
// tolerance follows the parts, far below 0.0106.
TEST_F(Assemble, AccuracyText) {
  // The second cube sits 0.0106 away along x, just past 0.01.
  tsxhost::MeshData moved = Cube(1, 0, 0);
  for (Vec3f& v : moved.vertices) v.x += 0.0106f;
  WriteParts("near.obj", {Cube(0, 0, 0), moved});
  // No accuracy, auto, and 0.01 all leave the gap unjoined.
  for (const char* accuracy : {"", "auto", "0.01"}) {
    SCOPED_TRACE(accuracy);
    std::vector<std::string> args = {"near.obj", "-o", "out.obj", "--json"};
    if (*accuracy) args.insert(args.end(), {"--accuracy", accuracy});
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"junctions\": 0"));
  }
  // 0.011 takes the 0.0106 gap. The echo shows the explicit value in both accuracy and
  // tolerance.value, and a finest edge of 1 for unit cubes.
  const Result r = Run({"near.obj", "-o", "out.obj", "--accuracy", "0.011", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"junctions\": 1"));
  EXPECT_THAT(
      r.out,
      HasSubstr("\"accuracy\": 0.011, \"tolerance\": {\"automatic\": false, \"value\": 0.011, "
                "\"finest_edge\": 1,"));
}

// Kits finer than the tool window's default accuracy: without --accuracy (or with
// auto) they are joined exactly; an accuracy under which a part's finest edge would
// collapse is refused with the numbers, exit 2 and nothing written.
TEST_F(Assemble, ToleranceFollowsTheParts) {
  // Each GridBox has 8 cells per side, so s = 0.036 and every cell edge is 0.0045.
  const float s = 8 * 0.0045f;
  WriteParts("fine.obj", {meldra_test::GridBox({0, 0, 0}, {s, s, s}, 8, "left"),
                          meldra_test::GridBox({s, 0, 0}, {2 * s, s, s}, 8, "right")});
  tsxhost::MeshData a = meldra_test::MakeBox({0, 0, 0}, {0.01f, 0.01f, 0.01f}), b = a;
  a.name = "a";
  b.name = "b";
  for (Vec3f& v : b.vertices) v.z += 0.01f;
  WriteParts("centimetre.obj", {a, b});
  struct Case {
    std::string file;
    int junctions, vertices, faces;
  };
  // For fine.obj, 8 × 8 = 64 shared cells. Each box has 6 × 64 + 2 = 386 vertices. Of the 772 in
  // total, 81 (the shared 9 × 9 grid) are welded and 49 (its 7 × 7 inner points) are left unused,
  // giving 642. Faces: 2 × 6 × 64 - 2 × 64 = 640. The centimetre boxes share one face: 12 vertices
  // and 10 faces.
  for (const Case& c : {Case{"fine.obj", 64, 2 * (6 * 64 + 2) - 81 - 49, 10 * 64},
                        Case{"centimetre.obj", 1, 12, 10}}) {
    SCOPED_TRACE(c.file);
    for (const char* accuracy : {"", "auto"}) {
      std::vector<std::string> args = {c.file, "-o", "out.obj", "--json"};
      if (*accuracy) args.insert(args.end(), {"--accuracy", accuracy});
      const Result r = Run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out, HasSubstr("\"junctions\": " + std::to_string(c.junctions) + ","));
      EXPECT_THAT(r.out, HasSubstr("\"vertices\": " + std::to_string(c.vertices) + ", \"uvs\": "));
      EXPECT_THAT(r.out, HasSubstr("\"faces\": " + std::to_string(c.faces) +
                                   ", \"boundary_edges\": 0, "
                                   "\"nonmanifold_edges\": 0, \"closed\": true}]"));
      EXPECT_THAT(
          r.out, HasSubstr("\"accuracy\": null, \"tolerance\": {\"automatic\": true, \"value\": "));
    }
    // Removed so that the refused run's nothing-written check means something.
    fs::remove(dir / "out.obj");
    fs::remove(dir / "out.mtl");
    // 0.01 is refused for both files, and the message gives the finest edge (0.0045 or 0.01) with
    // a value that works. The run that follows uses that value and must succeed.
    const Result refused = Run({c.file, "-o", "out.obj", "--accuracy", "0.01"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err,
                HasSubstr("meldrakit: error: tolerance 0.01 is too coarse: the finest edge, " +
                          std::string(c.junctions > 1 ? "0.0045" : "0.01") + " long"));
    EXPECT_THAT(refused.err, HasSubstr(c.junctions > 1 ? "--accuracy 0.003 or auto would work"
                                                       : "--accuracy 0.009 or auto would work"));
    EXPECT_FALSE(fs::exists(dir / "out.obj"));
    const Result works =
        Run({c.file, "-o", "out.obj", "--accuracy", c.junctions > 1 ? "0.003" : "0.009"});
    EXPECT_EQ(works.status, 0) << works.err;
  }
}

// Parts without any junction, from one file or several, are written as they are, with
// a notice, exit 0.
TEST_F(Assemble, NoJunctionWritesThePartsUnchanged) {
  // The same two unjoined cubes, first from one file and then from two files.
  WriteParts("apart.obj", {Cube(0, 0, 0), Cube(3, 0, 0)});
  WriteParts("one.obj", {Cube(0, 0, 0)});
  WriteParts("other.obj", {Cube(5, 0, 0)});
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"apart.obj"}, std::vector<std::string>{"one.obj", "other.obj"}}) {
    SCOPED_TRACE(files.front());
    std::vector<std::string> args = files;
    args.insert(args.end(), {"-o", "out.obj", "--json"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole stderr is this one notice, with "parts" in the plural.
    EXPECT_EQ(r.err, "meldrakit: no junction: the 2 parts are written unchanged\n");
    EXPECT_THAT(r.out, HasSubstr("\"parts\": 2, \"junctions\": 0, \"contacts\": 0"));
    EXPECT_THAT(r.out,
                HasSubstr("{\"name\": \"cube_0_0_0\", \"vertices\": 8, \"uvs\": 24, \"faces\": 6"));
    std::vector<tsxSOBJ> in;
    for (const std::string& f : files)
      for (tsxSOBJ o : Load(f)) in.push_back(o);
    const std::vector<tsxSOBJ> out = Load("out.obj");
    ASSERT_EQ(out.size(), 2u);
    meldra_test::ExpectFacesTraced(in, out, 0);
  }
  // With a single part the notice reads "1 part", and writing to STL works on this path too.
  const Result text = Run({"one.obj", "-o", "single.stl"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "meldrakit: no junction: the 1 part is written unchanged\n");
  EXPECT_TRUE(fs::exists(dir / "single.stl"));
}

// convert rewrites a file in another format: the same world points, one object per part
// under its name where the format has objects, polygons where it keeps them.
TEST_F(Assemble, ConvertKeepsTheParts) {
  tsxhost::MeshData turned = meldra_test::HexPrism(2, 3, "prism");
  WriteParts("kit.obj", {Cube(0, 0, 0), turned});
  // Compares sets of world points, so order, and formats that repeat a point for each face, do not
  // matter.
  auto points = [](const std::vector<tsxhost::MeshData>& parts) {
    std::set<std::array<float, 3>> out;
    for (const auto& p : parts)
      for (const Vec3f& v : p.vertices) out.insert({v.x, v.y, v.z});
    return out;
  };
  const tsxhost::PartsResult in = tsxhost::ReadParts(Path("kit.obj"));
  ASSERT_TRUE(in.ok) << in.error;
  struct Case {
    std::string out;
    std::vector<std::string> names;  // empty: one mesh of every part
    std::vector<std::size_t> faces;  // per object
  };
  // The cube's 6 quads, the prism's 2 hexagons and 6 quads; as triangles 12 and 20.
  const std::vector<Case> cases = {
      {"kit.ply", {}, {14}},
      {"kit.stl", {}, {32}},
      {"kit.glb", {"cube_0_0_0", "prism"}, {12, 20}},
      {"kit.gltf", {"cube_0_0_0", "prism"}, {12, 20}},
      {"again.obj", {"cube_0_0_0", "prism"}, {6, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Result r = CliFolder::Run({"convert", "kit.obj", c.out});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.names.empty())
      EXPECT_THAT(r.err, HasSubstr("meldrakit: " + c.out + ": warning: a " + c.out.substr(4) +
                                   " file holds one mesh: the 2 objects are written as one"));
    else
      EXPECT_EQ(r.err, "");
    const tsxhost::PartsResult back = tsxhost::ReadParts(Path(c.out));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(points(back.parts), points(in.parts));
    ASSERT_EQ(back.parts.size(), c.faces.size());
    for (std::size_t i = 0; i < back.parts.size(); ++i) {
      EXPECT_EQ(back.parts[i].faces.size(), c.faces[i]);
      if (!c.names.empty()) EXPECT_EQ(back.parts[i].name, c.names[i]);
    }
  }
  // Reads the kit.glb that the loop above wrote, so this check depends on running after it.
  const Result json = CliFolder::Run({"convert", "kit.glb", "from-glb.obj", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out,
              HasSubstr("{\"input\": \"kit.glb\", \"output\": \"from-glb.obj\", \"objects\": "
                        "[{\"name\": \"cube_0_0_0\", \"vertices\": 8,"));
  // Usage errors exit 2 and must not create x.obj.
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"convert", "kit.obj"}, "meldrakit: convert needs a file to read and a file to write"},
           {{"convert", "kit.obj", "kit.obj"}, "meldrakit: refusing to write kit.obj"},
           {{"convert", "missing.obj", "x.obj"}, "meldrakit: missing.obj: "},
           {{"convert", "kit.obj", "x.fbx"}, "meldrakit: cannot write x.fbx"},
           {{"convert", "kit.obj", "x.obj", "--accuracy", "1"}, "does not apply to convert"}}) {
    SCOPED_TRACE(message);
    const Result r = CliFolder::Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(message));
    EXPECT_FALSE(fs::exists(dir / "x.obj"));
  }
}

}  // namespace
