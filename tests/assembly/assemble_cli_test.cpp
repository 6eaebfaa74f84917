// meldrakit assemble run as a program on kits written as OBJ files; the output read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.hpp"
#include "kits.hpp"
#include "meshreport.hpp"
#include "objio.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using meldra_test::Cube;

using meldra_fault::Result;
using meldra_fault::Slurp;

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
    std::vector<tsxSOBJ> objs;
    for (const auto& m : meshes) objs.push_back(tsxhost::CreatePolyhedron(m, false));
    ASSERT_TRUE(tsxhost::ExportObjs(objs, Path(name)).ok);
    for (tsxSOBJ o : objs) tsxSobjDelete(o);
  }

  Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), "assemble");
    return CliFolder::Run(args);
  }

  // The file's parts, each in the scene.
  std::vector<tsxSOBJ> Load(const std::string& name) {
    tsxhost::PartsResult read = tsxhost::ReadObjParts(Path(name));
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<tsxSOBJ> objs;
    for (const auto& m : read.parts) objs.push_back(tsxhost::CreatePolyhedron(m));
    return objs;
  }
};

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
  for (const bool oneFile : {true, false}) {
    SCOPED_TRACE(oneFile ? "one file" : "27 files");
    std::vector<std::string> args = oneFile ? std::vector<std::string>{"stack.obj"} : files;
    args.insert(args.end(), {"-o", "out.obj", "--json"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"parts\": 27, \"junctions\": 54, \"welded_vertices\": 152, "
                                 "\"ambiguous_faces\": 0, \"objects\": [{\"name\": \"cube_0_0_0\", "
                                 "\"vertices\": 56, \"uvs\": 216, \"faces\": 54, \"boundary_edges\": 0, "
                                 "\"nonmanifold_edges\": 0, \"closed\": true}]"));
    EXPECT_THAT(r.out, HasSubstr("\"seconds\": {\"import\": "));
    EXPECT_THAT(r.out, HasSubstr("\"peak_rss_mb\": "));
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> out = Load("out.obj");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(tsxPolyhGetNbrVxs(out[0]), 56);
    EXPECT_EQ(tsxPolyhGetNbrFaces(out[0]), 54);
    EXPECT_TRUE(meldra::CountEdges(out[0]).Closed());
    meldra_test::ExpectFacesTraced(Load("stack.obj"), out, 54);
  }
}

// Objects without a junction are written too, each its own o group, with one MTL.
TEST_F(Assemble, SeveralObjectsInOneOutput) {
  WriteParts("kit.obj", {Cube(0, 0, 0), Cube(1, 0, 0), Cube(5, 0, 0), Cube(5, 0, 1)});
  const Result r = Run({"kit.obj", "-o", "out.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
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
  std::ofstream(dir / "bad.obj") << "v 0 0 0\nf 1 2 3\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"apart.obj", "-o", "out.obj"}, 1, "error: no junction found"},
      {{"-o", "out.obj"}, 2, "assemble needs at least one OBJ file"},
      {{"missing.obj"}, 2, "missing.obj: No such file or directory"},
      {{"pair.obj", "bad.obj"}, 2, "bad.obj:2: vertex index 2 out of range"},
      {{"pair.obj", "-o", "pair.obj"}, 2, "refusing to write"},
      {{"pair.obj", "--first-scale", "1,1,1"}, 2, "is not for assemble"},
      {{"pair.obj", "--accuracy", "abc"}, 2, "error: "},
      {{"pair.obj", "-o", "nowhere/out.obj"}, 2, "no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_FALSE(fs::exists(dir / "out.obj"));
  }
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("meldrakit assemble PART.obj..."));
}

// The accuracy text decides what coincides; --local writes each object in its own frame.
TEST_F(Assemble, AccuracyText) {
  tsxhost::MeshData moved = Cube(1, 0, 0);
  for (Vec3f& v : moved.vertices) v.y += 0.0106f;
  WriteParts("near.obj", {Cube(0, 0, 0), moved});
  EXPECT_EQ(Run({"near.obj", "-o", "out.obj"}).status, 1);
  const Result r = Run({"near.obj", "-o", "out.obj", "--accuracy", "0.011", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"junctions\": 1"));
  EXPECT_THAT(r.out, HasSubstr("\"accuracy\": 0.011"));
}

}  // namespace
