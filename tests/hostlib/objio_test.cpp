// OBJ + MTL import and export.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "io/faces.hpp"
#include "io/obj.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"
#include "mesh_compare.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tsxhost::ExportObj;
using tsxhost::ImportObj;
using tsxhost::Material;
using tsxhost::MeshData;
using tsxhost::ReadObjFile;

// Each test gets a temporary folder `dir`; Write returns the path of the file it writes there.
class ObjTest : public meldra_test::TempFolderTest {};

Material Named(const char* name) {
  Material m;
  m.name = name;
  return m;
}

// Zero-initialised, so the other fields (the host bytes among them) compare equal between corners
// built here and corners read.
tsxCORNER C(int v, int uv) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = uv;
  return c;
}

using meldra_test::ExpectSameMesh;

// Materials take list entries in order of first use: "default" at 0 for the face before any
// usemtl, red at 1 and plain at 2. A second `usemtl red` reuses 1. `o first` does not name the
// mesh; the file stem does. Normals are dropped, as corner 4//1 shows with uv -1.
TEST_F(ObjTest, ReadsPolygonsIndicesAndMaterials) {
  Write("lib.mtl",
        "newmtl red\nKd 1 0 0\nKa 0.1 0.2 0.3\nKs 0.5 0.5 0.5\nNs 20\nd 0.5\nmap_Kd red.png\n"
        "newmtl plain\nNs 3\n");
  const std::string path = Write("shape.obj",
                                 "# comment\nmtllib lib.mtl\no first\n"
                                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
                                 "f 1 2 5\n"  // before any usemtl
                                 "usemtl red\ng part\nf 1/1/1 2/2/1 3/3/1 4//1\n"
                                 "usemtl plain\nf 4 3 5\n"
                                 "usemtl red\nf 2 3 5\n");
  const tsxhost::ImportResult r = ReadObjFile(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  const MeshData& m = r.mesh;
  EXPECT_EQ(m.name, "shape");
  EXPECT_EQ(m.vertices.size(), 5u);
  EXPECT_EQ(m.uvs.size(), 3u);
  ASSERT_EQ(m.faces.size(), 4u);
  tsxhost::FaceData quad;
  quad.corners = {C(0, 0), C(1, 1), C(2, 2), C(3, -1)};
  quad.material = 1;
  EXPECT_EQ(m.faces[1], quad);
  ASSERT_EQ(m.materials.size(), 3u);
  EXPECT_EQ(m.materials[0].name, "default");
  // The default material is a Material whose only non-default field is its name.
  EXPECT_EQ(m.materials[0], Named("default"));
  Material red;
  red.name = "red";
  const float kd[3] = {1, 0, 0}, ka[3] = {0.1f, 0.2f, 0.3f}, ks[3] = {0.5f, 0.5f, 0.5f};
  std::memcpy(red.kd, kd, sizeof kd);
  std::memcpy(red.ka, ka, sizeof ka);
  std::memcpy(red.ks, ks, sizeof ks);
  red.ns = 20;
  red.d = 0.5f;
  red.mapKd = "red.png";
  EXPECT_EQ(m.materials[1], red);
  Material plain;
  plain.name = "plain";
  plain.ns = 3;  // everything else at its default
  EXPECT_EQ(m.materials[2], plain);
  EXPECT_EQ(m.faces[0].material, 0);
  EXPECT_EQ(m.faces[2].material, 2);
  EXPECT_EQ(m.faces[3].material, 1);
}

// The same text is read twice, once with LF line ends and once with CRLF and a UTF-8 byte-order
// mark; both must give the same mesh. In `f -3/-1 -2 -1` with three vertices and one uv, -3 is
// vertex 0 with uv 0, and -2 and -1 are vertices 1 and 2 without a uv.
TEST_F(ObjTest, CrlfByteOrderMarkAndRelativeIndices) {
  const std::string plain =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nf 1/1 2/1 3/1\nf -3/-1 -2 -1\n";
  std::string crlf;
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = ReadObjFile(Write("plain.obj", plain));
  std::string withBom = "\xEF\xBB\xBF";
  withBom += crlf;
  const auto b = ReadObjFile(Write("crlf.obj", withBom));
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  ExpectSameMesh(a.mesh, b.mesh);
  ASSERT_EQ(a.mesh.faces.size(), 2u);
  tsxhost::FaceData rel;
  rel.corners = {C(0, 0), C(1, -1), C(2, -1)};
  EXPECT_EQ(a.mesh.faces[1], rel);
  EXPECT_EQ(a.mesh.uvs[0].v, 0.25f);
}

// `line` is the 1-based line the error must name, and `problem` is a part of its message.
struct BadFile {
  const char* name;
  std::string content;
  int line;
  const char* problem;
};

// Each bad file makes ImportObj return 0, with one error line that starts "PATH:LINE: ", and adds
// nothing to the scene. A file with no faces is reported at its last line. The control bytes tab,
// CR, form feed and vertical tab are accepted as space, while \x01, NUL, ESC and DEL are binary
// data wherever they stand.
TEST_F(ObjTest, BadFilesGiveOneLineNumberedErrorAndNothingEntersTheScene) {
  const BadFile cases[] = {
      {"empty", "", 1, "empty file"},
      {"only comments", "# nothing\n\n", 2, "no faces"},
      {"vertices only", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", 3, "no faces"},
      {"bad number", "v 0 0 0\nv 1 abc 0\nv 0 1 0\nf 1 2 3\n", 2, "bad number 'abc'"},
      {"trailing junk", "v 0 0 0\nv 1 0 0x\nv 0 1 0\nf 1 2 3\n", 2, "bad number '0x'"},
      {"short vertex", "v 0 0\n", 1, "fewer than 3 coordinates"},
      {"infinite", "v 0 0 0\nv 1 0 0\nv 0 inf 0\nf 1 2 3\n", 3, "non-finite coordinate"},
      {"nan", "v nan 0 0\n", 1, "non-finite coordinate"},
      {"overflow", "v 1e39 0 0\n", 1, "non-finite coordinate"},
      {"bad uv", "vt 0.5 x\n", 1, "bad number 'x'"},
      {"two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2\n", 5, "fewer than 3 corners"},
      {"index past end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\n", 5,
       "vertex index 4 out of range"},
      {"relative too far", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", 4,
       "vertex index -4 out of range"},
      {"index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", 4, "vertex index 0"},
      {"uv past end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", 5,
       "texture coordinate index 2 out of range"},
      {"bad index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 three\n", 4, "bad index 'three'"},
      {"too many slashes", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1/1 2 3\n", 4, "bad corner"},
      {"binary", "v 0 0 0\nv 1\x01\x02\x03 0 0\n", 2, "binary data"},
      {"nul byte", std::string("v 0 0 0\n\0\0\0\n", 12), 2, "binary data"},
      {"escape late in a line", "v 0 0 0\nv 1 0 0\nv 0 1 0\n# a long comment line\tand more \x1b\n",
       4, "binary data"},
      {"delete byte after whole blocks", std::string(40, ' ') + "\n\n# ok\t\r\f\v\n\x7f", 4,
       "binary data"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    // The nul-byte case is built with an explicit length of 12, so its embedded NULs stay in the
    // string; a plain literal would end at the first one.
    const std::string path = Write("bad.obj", c.content);
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_EQ(ImportObj(path, &error, &warnings), 0u);
    const std::string prefix = path + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(tsxhost::AllObjects().empty());
  }
  // A file that cannot be opened also fails, and its error names the file.
  std::string error;
  EXPECT_EQ(ImportObj((dir / "missing.obj").string(), &error), 0u);
  EXPECT_NE(error.find("missing.obj"), std::string::npos);
}

// A part (an `o` object, or the faces before the first) with a face of fewer than 3
// corners or an index out of range is skipped, named in a warning; the others are read.
TEST_F(ObjTest, ABrokenPartIsSkippedByNameAndTheOthersRead) {
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> kept;
    std::string warning;  // after "PATH:"
  };
  // Worked line numbers: the four v lines are 1-4, so in the first case `o good` is 5, its face 6,
  // `o bad` 7 and `f 1 2 9` 8. In the third case the faces before the `o` are kept under the file
  // stem "broken". Out-of-range warnings also give the count present in the file.
  const std::vector<Case> cases = {
      {"index past the end, named later",
       square + "o good\nf 1 2 3 4\no bad\nf 1 2 9\nf 1 3 4\n",
       {"good"},
       "8: part 'bad' skipped: vertex index 9 out of range (4 in the file)"},
      {"index zero",
       square + "o bad\nf 0 1 2\no good\nf 1 2 3 4\n",
       {"good"},
       "6: part 'bad' skipped: vertex index 0 in '0'"},
      {"two corners, after faces named after the file",
       square + "f 1 2 3 4\no bad\nf 1 2\n",
       {"broken"},
       "7: part 'bad' skipped: face with fewer than 3 corners"},
      {"texture coordinate out of range",
       square + "vt 0 0\no a\nf 1/1 2/1 3/1\no b\nf 1/2 3/1 4/1\no c\nf 1 3 4\n",
       {"a", "c"},
       "9: part 'b' skipped: texture coordinate index 2 out of range (1 in the file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("broken.obj", c.text);
    const tsxhost::PartsResult r = tsxhost::ReadObjParts(path);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> names;
    for (const MeshData& p : r.parts) names.push_back(p.name);
    EXPECT_EQ(names, c.kept);
    // Exactly one warning per file, the path and a colon before the line number.
    EXPECT_EQ(r.warnings, std::vector<std::string>{path + ":" + c.warning});
    // As one object: the same faces, the same warning.
    const tsxhost::ImportResult one = ReadObjFile(path);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.warnings, r.warnings);
  }
}

// A bare `usemtl` selects a material named "default". Since nothing used it before, it is added
// after red, at index 1.
TEST_F(ObjTest, UsemtlWithoutANameIsTheDefaultMaterial) {
  const auto r = ReadObjFile(
      Write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl\nf 3 2 1\n"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.mesh.materials.size(), 2u);
  EXPECT_EQ(r.mesh.materials[1].name, "default");
  EXPECT_EQ(r.mesh.faces[1].material, 1);
}

TEST_F(ObjTest, Utf16TextReadsAndUtf16WithoutItsMarkIsNamed) {
  const std::string text = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // Each ASCII byte becomes two bytes with a zero high byte: little-endian puts the character
  // first and big-endian puts the zero first; the mark is FF FE or FE FF.
  auto utf16 = [&](bool bigEndian, bool mark) {
    std::string out = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
      out += bigEndian ? '\0' : c;
      out += bigEndian ? c : '\0';
    }
    return out;
  };
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const auto r = ReadObjFile(Write("wide.obj", utf16(bigEndian, true)));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mesh.faces.size(), 1u);
    EXPECT_EQ(r.mesh.vertices[1].x, 1.0f);
    // Without the mark, the same bytes fail with an error that names UTF-16.
    const auto bare = ReadObjFile(Write("bare.obj", utf16(bigEndian, false)));
    EXPECT_FALSE(bare.ok);
    EXPECT_NE(bare.error.find("UTF-16 text without a byte-order mark"), std::string::npos)
        << bare.error;
  }
}

// Three library problems each give one warning and the mesh still reads. A missing library keeps
// the usemtl names with default values. One bad number drops all of that library's values, so red
// also loses Kd 1. A name missing from the library is reported while the others keep their values.
TEST_F(ObjTest, MissingOrMalformedLibraryWarnsAndKeepsNames) {
  const std::string body = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl blue\nf 3 2 1\n";
  {
    const auto r = ReadObjFile(Write("a.obj", "mtllib nowhere.mtl\n" + body));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("nowhere.mtl"), std::string::npos) << r.warnings[0];
    ASSERT_EQ(r.mesh.materials.size(), 2u);
    EXPECT_EQ(r.mesh.materials[0], Named("red"));
    EXPECT_EQ(r.mesh.materials[1], Named("blue"));
  }
  {
    Write("bad.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 zero\n");
    const auto r = ReadObjFile(Write("b.obj", "mtllib bad.mtl\n" + body));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("bad.mtl:4: bad number 'zero'"), std::string::npos)
        << r.warnings[0];
    EXPECT_EQ(r.mesh.materials[0], Named("red")) << "a malformed library gives no values";
  }
  {
    Write("part.mtl", "newmtl red\nKd 1 0 0\n");
    const auto r = ReadObjFile(Write("c.obj", "mtllib part.mtl\n" + body));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mesh.materials[0].kd[0], 1.0f);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("'blue' not found"), std::string::npos) << r.warnings[0];
  }
}

// A mesh whose floats are arbitrary bit patterns (finite), to show exact round trips.
MeshData RandomMesh(int nv, int nf, unsigned seed) {
  // Every draw below comes from this one generator, so a seed always yields the same mesh even
  // though the face loop may redraw.
  std::mt19937 rng(seed);
  auto anyFloat = [&rng] {
    for (;;) {
      const uint32_t bits = rng();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (std::isfinite(f)) return f;
    }
  };
  MeshData m;
  m.name = "random";
  for (int i = 0; i < nv; ++i) m.vertices.push_back({anyFloat(), anyFloat(), anyFloat()});
  // One extra vertex with negative zero, the smallest subnormal and the largest finite float.
  m.vertices.push_back({-0.0f, 1e-45f, 3.4028235e38f});
  for (int i = 0; i < nv / 2; ++i) m.uvs.push_back({anyFloat(), anyFloat()});
  const int nvAll = static_cast<int>(m.vertices.size());
  for (int f = 0; f < nf; ++f) {
    tsxhost::FaceData face;
    // Faces that enclose an area: the reader leaves out the others (with corners this
    // far apart in size, some faces lie on one line as far as floats can tell).
    const int n = 3 + static_cast<int>(rng() % 4);
    do {
      face.corners.clear();
      for (int k = 0; k < n; ++k)
        face.corners.push_back(C(static_cast<int>(rng() % nvAll),
                                 rng() % 3 == 0 ? -1 : static_cast<int>(rng() % m.uvs.size())));
    } while (!tsxhost::EnclosesArea(m.vertices.data(), face.corners.data(), face.corners.size()));
    // Materials change every 7 faces: faces 0-6 use 0, 7-13 use 1, 14-20 use 2, then back to 0.
    face.material = static_cast<uint16_t>((f / 7) % 3);
    m.faces.push_back(face);
  }
  for (const char* name : {"alpha", "beta", "gamma"}) {
    Material mat;
    mat.name = name;
    // abs keeps the red component non-negative, while ns takes any finite value.
    mat.kd[0] = std::abs(anyFloat());
    mat.ns = anyFloat();
    mat.d = 0.3f;
    mat.mapKd = std::string(name) + ".png";
    m.materials.push_back(mat);
  }
  return m;
}

// With `.local` the placement is not applied, so the read mesh must equal the one given. The MTL
// goes beside the OBJ under the same stem.
TEST_F(ObjTest, LocalRoundTripIsExact) {
  const MeshData m = RandomMesh(500, 800, 7);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  tsxhost::SetPlacement(obj, {{2, 2, 2}, {0, 0, 45}, {1, 1, 1}});  // ignored when local
  const std::string out = (dir / "round.obj").string();
  const auto e = ExportObj(obj, out, {.local = true});
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(e.mtlPath, (dir / "round.mtl").string());
  const auto r = ReadObjFile(out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  ExpectSameMesh(r.mesh, m);
  // And once more through the import: the files are the same.
  const tsxSOBJ again = tsxhost::CreatePolyhedron(r.mesh);
  const std::string out2 = (dir / "round2.obj").string();
  ASSERT_TRUE(ExportObj(again, out2, {.local = true}).ok);
  // Same text after the header lines (which name the files and the object).
  const std::string a = Read(out), b = Read(out2);
  // The body is taken from the first "\nv " on, so the header lines that differ between the two
  // files are skipped. Equal bodies show that export, import and export again is a fixed point.
  const auto body = [](const std::string& text) { return text.substr(text.find("\nv ")); };
  EXPECT_TRUE(body(a) == body(b));
  EXPECT_TRUE(Read(e.mtlPath) == Read((dir / "round2.mtl").string()));
}

// A mesh of many thousand lines of each kind goes out in many pieces: it reads back the
// same, the material in effect carried across where one piece of faces ends.
TEST_F(ObjTest, ALargeMeshRoundTripsWhole) {
  // 70000 vertices and 90000 faces: material changes every 7 faces recur throughout, across every
  // point where the written faces are split.
  const MeshData m = RandomMesh(70000, 90000, 11);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  const std::string out = (dir / "large.obj").string();
  const auto e = ExportObj(obj, out, {.local = true});
  ASSERT_TRUE(e.ok) << e.error;
  const auto r = ReadObjFile(out);
  ASSERT_TRUE(r.ok) << r.error;
  ExpectSameMesh(r.mesh, m);
}

// A vertex or texture coordinate that is no finite number: the first in file order is
// named, and neither the OBJ nor its MTL is placed (an existing file stays).
TEST_F(ObjTest, ANumberThatIsNotFiniteIsNamedAndNothingIsWritten) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> vertices;  // (index, x)
    std::vector<std::pair<int, float>> uvs;       // (index, u)
    const char* expected;
  };
  // The far-apart case expects vertex 40000 although 60001 is listed first, so the order of the
  // file decides, not the order of the list. The "both" case expects vertex 65000 over texture
  // coordinate 5, so the vertices come before the texture coordinates in that order.
  const Case cases[] = {
      {"one vertex", {{3, nan}}, {}, ": vertex 3 is not finite"},
      {"vertices far apart", {{60001, inf}, {40000, nan}}, {}, ": vertex 40000 is not finite"},
      {"a coordinate", {}, {{20001, -inf}}, ": texture coordinate 20001 is not finite"},
      {"both", {{65000, nan}}, {{5, nan}}, ": vertex 65000 is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData m = RandomMesh(70000, 2000, 5);
    for (const auto& [i, x] : c.vertices) m.vertices[static_cast<std::size_t>(i)].x = x;
    for (const auto& [i, u] : c.uvs) m.uvs[static_cast<std::size_t>(i)].u = u;
    const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
    // The target holds "old" before the export; after the failure it must still hold it, with no
    // MTL and no leftover .tmp file in the folder.
    const std::string out = Write("bad.obj", "old");
    const auto e = ExportObj(obj, out, {.local = true});
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, out + c.expected);
    EXPECT_EQ(Read(out), "old");
    EXPECT_FALSE(fs::exists(dir / "bad.mtl"));
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    // Each round makes a new object from the mesh; it is deleted before the next round.
    tsxSobjDelete(obj);
  }
}

// Worked for vertex 0: (1,0,0) scaled by (2,3,4) is (2,0,0), turned 90 degrees about z is (0,2,0),
// plus (10,20,30) is (10,22,30). Quarter turns are exact, so the comparisons use EXPECT_EQ.
TEST_F(ObjTest, WorldExportAppliesTheTransform) {
  MeshData m;
  m.name = "tri";
  m.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tsxhost::FaceData f;
  f.corners = {C(0, -1), C(1, -1), C(2, -1)};
  m.faces = {f};
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  tsxhost::SetPlacement(obj, {{2, 3, 4}, {0, 0, 90}, {10, 20, 30}});
  const std::string out = (dir / "world.obj").string();
  ASSERT_TRUE(ExportObj(obj, out).ok);
  const auto r = ReadObjFile(out);
  ASSERT_TRUE(r.ok) << r.error;
  // Scale, then 90 degrees about z ((x, y) -> (-y, x)), then translate.
  const std::vector<Vec3f> want = {{10, 22, 30}, {7, 20, 30}, {10, 20, 34}};
  ASSERT_EQ(r.mesh.vertices.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.mesh.vertices[i].x, want[i].x) << i;
    EXPECT_EQ(r.mesh.vertices[i].y, want[i].y) << i;
    EXPECT_EQ(r.mesh.vertices[i].z, want[i].z) << i;
  }
  ASSERT_EQ(r.mesh.faces.size(), 1u);
  EXPECT_EQ(r.mesh.faces[0], f);
  // Faces with no material list entry are written with a "default" material.
  EXPECT_EQ(r.mesh.materials.size(), 1u);
  EXPECT_EQ(r.mesh.materials[0].name, "default");
}

// Export keeps every list entry at its index, the unused entry 1 too, so face indices 2 and 0
// survive. The second "same" is renamed and keeps its kd, and the empty name gets one.
TEST_F(ObjTest, ExportKeepsTheListOrderAndMakesNamesUsable) {
  MeshData m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tsxhost::FaceData f;
  f.corners = {C(0, -1), C(1, -1), C(2, -1)};
  f.material = 2;  // faces use the list out of order, entry 1 not at all
  m.faces = {f};
  f.material = 0;
  m.faces.push_back(f);
  Material a, b, c;
  a.name = "same";
  b.name = "same";  // two entries of one name (a join can give that)
  b.kd[0] = 0.5f;
  c.name = "";
  m.materials = {a, b, c};
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  const std::string out = (dir / "names.obj").string();
  ASSERT_TRUE(ExportObj(obj, out).ok);
  const auto r = ReadObjFile(out);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.mesh.materials.size(), 3u);
  EXPECT_EQ(r.mesh.materials[0].name, "same");
  EXPECT_EQ(r.mesh.materials[1].kd[0], 0.5f);
  EXPECT_NE(r.mesh.materials[1].name, "same");
  EXPECT_FALSE(r.mesh.materials[2].name.empty());
  EXPECT_EQ(r.mesh.faces[0].material, 2);
  EXPECT_EQ(r.mesh.faces[1].material, 0);
}

// Three ways a write can fail; in none of them may a .tmp file remain in the folder.
TEST_F(ObjTest, FailedWriteLeavesNoFile) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(RandomMesh(10, 10, 1));
  // The target is a folder: the rename fails after the data was written.
  fs::create_directories(dir / "taken.obj");
  auto e = ExportObj(obj, (dir / "taken.obj").string());
  EXPECT_FALSE(e.ok);
  EXPECT_NE(e.error.find("taken.obj"), std::string::npos) << e.error;
  // A folder that does not exist.
  e = ExportObj(obj, (dir / "no" / "such.obj").string());
  EXPECT_FALSE(e.ok);
  EXPECT_FALSE(fs::exists(dir / "no"));
  // An existing file stays as it was when the MTL beside it cannot be written.
  Write("keep.obj", "old");
  fs::create_directories(dir / "keep.mtl");
  e = ExportObj(obj, (dir / "keep.obj").string());
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(Read((dir / "keep.obj").string()), "old");
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  // A stale handle writes nothing.
  tsxSobjDelete(obj);
  // The handle was deleted above, so export must fail without creating the file.
  EXPECT_FALSE(ExportObj(obj, (dir / "gone.obj").string()).ok);
  EXPECT_FALSE(fs::exists(dir / "gone.obj"));
}

// ImportObj puts the object in the scene and names it after the file stem "piece".
TEST_F(ObjTest, ImportEntersTheSceneNamedAfterTheFile) {
  std::string error;
  const tsxSOBJ obj = ImportObj(Write("piece.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), &error);
  ASSERT_NE(obj, 0u) << error;
  EXPECT_TRUE(tsxhost::InScene(obj));
  EXPECT_EQ(tsxhost::ObjectName(obj), "piece");
  EXPECT_EQ(tsxPolyhGetNbrFaces(obj), 1);
}

}  // namespace

// Files read at once: each that reads enters the scene in the order given, with the
// same mesh a single read gives; one that fails has its error and no object.
TEST_F(ObjTest, ImportsSeveralFilesAtOnceInOrder) {
  Write("lib.mtl", "newmtl red\nKd 1 0 0\n");
  const std::vector<std::string> paths = {
      Write("mixed.obj",
            "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\n"
            "f 1 2 5\nusemtl red\nf 1/1 2/2 3/1 4\nf -1 -2 -3\n"),
      Write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n"),
      Write("empty.obj", ""),
      Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
  };
  // One result per path, in the order given, whether or not that file read.
  const std::vector<tsxhost::ObjImport> read = tsxhost::ImportObjFiles(paths);
  ASSERT_EQ(read.size(), paths.size());
  struct Expected {
    bool reads;
    std::string error;  // start of the error when it does not
  };
  const Expected expected[] = {{true, ""},
                               {false, paths[1] + ":4: vertex index 4 out of range"},
                               {false, paths[2] + ":1: empty file"},
                               {true, ""}};
  std::vector<tsxSOBJ> added;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    if (!expected[i].reads) {
      EXPECT_EQ(read[i].obj, 0u);
      EXPECT_EQ(read[i].error.rfind(expected[i].error, 0), 0u) << read[i].error;
      continue;
    }
    ASSERT_NE(read[i].obj, 0u) << read[i].error;
    added.push_back(read[i].obj);
    const tsxhost::ImportResult single = ReadObjFile(paths[i]);
    ASSERT_TRUE(single.ok);
    // The object in the scene must hold the same mesh that a single ReadObjFile gives.
    ExpectSameMesh(tsxhost::ReadMesh(read[i].obj), single.mesh);
    EXPECT_EQ(tsxhost::ObjectName(read[i].obj), fs::path(paths[i]).stem().string());
  }
  // The scene holds exactly the two objects that read, in path order; the failed files added
  // nothing.
  EXPECT_EQ(tsxhost::SceneObjects(), added);
  // An object made from a file copies and releases like any other.
  tsxSOBJ copy = 0;
  ASSERT_EQ(tsxGNodeCopy(added[0], &copy), tsxERR_SUCCESS);
  ExpectSameMesh(tsxhost::ReadMesh(copy), tsxhost::ReadMesh(added[0]));
  EXPECT_EQ(tsxSobjDelete(added[0]), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::ReadMesh(copy).faces.size(), 3u);
}

// Values that repeat, and more distinct ones than any memory of recent numbers holds:
// every number is written in its shortest form and reads back to the same bits, on
// both halves of the file.
TEST_F(ObjTest, RepeatedAndDistinctNumbersKeepTheirShortestText) {
  // 40000 values of the form k/1000 - 50 drawn from 100000 steps, so many repeat. y takes only the
  // first 64 and u only the first 16, so they repeat heavily, while z runs through the pool in
  // order.
  std::mt19937 rng(11);
  std::vector<float> pool;
  for (int i = 0; i < 40000; ++i)
    pool.push_back(static_cast<float>(rng() % 100000) / 1000.0f - 50.0f);
  MeshData m;
  m.name = "pool";
  for (int i = 0; i < 30000; ++i)
    m.vertices.push_back({pool[rng() % pool.size()], pool[rng() % 64], pool[i % pool.size()]});
  for (int i = 0; i < 20000; ++i) m.uvs.push_back({pool[rng() % 16], pool[rng() % pool.size()]});
  // 10000 triangles over consecutive vertices, with uv index (f+k) mod 20000.
  for (int f = 0; f + 2 < 30000; f += 3) {
    tsxhost::FaceData face;
    for (int k = 0; k < 3; ++k) face.corners.push_back(C(f + k, (f + k) % 20000));
    m.faces.push_back(face);
  }
  m.materials.push_back(Named("only"));
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  const std::string out = (dir / "pool.obj").string();
  ASSERT_TRUE(ExportObj(obj, out, {.local = true}).ok);
  std::istringstream text(Read(out));
  std::string line;
  std::size_t v = 0, vt = 0;
  // std::to_chars without a precision writes the shortest text that reads back to the same float;
  // each written line must match that text exactly.
  auto shortest = [](float f) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, f).ptr);
  };
  while (std::getline(text, line)) {
    if (line.rfind("v ", 0) == 0) {
      const Vec3f& p = m.vertices[v++];
      EXPECT_EQ(line, "v " + shortest(p.x) + " " + shortest(p.y) + " " + shortest(p.z));
    } else if (line.rfind("vt ", 0) == 0) {
      const tsxUV& uv = m.uvs[vt++];
      EXPECT_EQ(line, "vt " + shortest(uv.u) + " " + shortest(uv.v));
    }
  }
  EXPECT_EQ(v, m.vertices.size());
  EXPECT_EQ(vt, m.uvs.size());
  const auto r = ReadObjFile(out);
  ASSERT_TRUE(r.ok) << r.error;
  ExpectSameMesh(r.mesh, m);
}

// Face lines of every form a reader meets, common and odd, read to the same corners.
TEST_F(ObjTest, FaceCornerForms) {
  const std::string head = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
  struct Case {
    const char* name;
    std::string body;                          // after head
    std::vector<std::pair<int, int>> corners;  // (vertex, texture coordinate) of face 0
  };
  // With 4 vertices and 3 uvs, `-4/-3` is vertex 0 with uv 0. `002/0002` is vertex 1 with uv 1.
  // `1/` leaves uv -1. A face may name vertex 5 before its `v` line.
  const Case cases[] = {
      {"plain", "f 1 2 3\n", {{0, -1}, {1, -1}, {2, -1}}},
      {"with uv", "f 1/1 2/2 3/3 4/1\n", {{0, 0}, {1, 1}, {2, 2}, {3, 0}}},
      {"uv and normal", "f 1/1/1 2/2/1 3/3/1\n", {{0, 0}, {1, 1}, {2, 2}}},
      {"normal only", "f 1//1 2//1 3//1\n", {{0, -1}, {1, -1}, {2, -1}}},
      {"empty uv", "f 1/ 2/ 3/3\n", {{0, -1}, {1, -1}, {2, 2}}},
      {"tabs, CR, spaces", "f\t1/1  2/2\t 3/3 \r\n", {{0, 0}, {1, 1}, {2, 2}}},
      {"leading zeros", "f 01 002/0002 0000000003/1\n", {{0, -1}, {1, 1}, {2, 0}}},
      {"relative", "f -4/-3 -3/-2 -2/-1\n", {{0, 0}, {1, 1}, {2, 2}}},
      {"plus sign", "f +1 +2/+2 3\n", {{0, -1}, {1, 1}, {2, -1}}},
      {"forward reference", "f 1 2 5\nv 0 0 1\n", {{0, -1}, {1, -1}, {4, -1}}},
      {"before any usemtl, then after",
       "f 3 2 1\nusemtl red\nf 1 2 3\n",
       {{2, -1}, {1, -1}, {0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = ReadObjFile(Write("forms.obj", head + c.body));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_FALSE(r.mesh.faces.empty());
    std::vector<std::pair<int, int>> got;
    for (const tsxCORNER& k : r.mesh.faces[0].corners) got.emplace_back(k.vindex, k.uvindex);
    EXPECT_EQ(got, c.corners);
  }
}

namespace {

// Parts of one file: faces before the first `o`, an `o` without faces, parts that share
// vertices, texture coordinates and materials, and a vertex no face uses.
TEST_F(ObjTest, PartsKeepWhatTheirFacesUseInTheFilesOrderAndEnterTheSceneAlike) {
  // The part before any `o` is named after the file and keeps only vertices 1-3. `o empty` gives
  // no part. The unnamed `o` is also named "kit". Vertex 5 (9 9 9) is used by no face, so it is in
  // no part.
  Write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  const std::string path = Write("kit.obj",
                                 "mtllib lib.mtl\n"
                                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 9 9 9\nv 2 0 0\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\n"
                                 "usemtl blue\nf 1 2 3\n"  // before any `o`
                                 "o empty\n"
                                 "o second\nusemtl red\nf 4/3 2/2 6/1\nusemtl blue\nf 4 3 2\n"
                                 "o \nf 6 3 1\n");  // an unnamed `o`
  const tsxhost::PartsResult r = tsxhost::ReadObjParts(path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.parts.size(), 3u);
  const Vec3f v1{0, 0, 0}, v2{1, 0, 0}, v3{1, 1, 0}, v4{0, 1, 0}, v6{2, 0, 0};
  auto same = [](const Vec3f& a, const Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };

  const MeshData& first = r.parts[0];
  EXPECT_EQ(first.name, "kit");
  ASSERT_EQ(first.vertices.size(), 3u);
  EXPECT_TRUE(same(first.vertices[0], v1) && same(first.vertices[1], v2) &&
              same(first.vertices[2], v3));
  EXPECT_TRUE(first.uvs.empty());
  ASSERT_EQ(first.materials.size(), 1u);
  EXPECT_EQ(first.materials[0].name, "blue");

  const MeshData& second = r.parts[1];
  EXPECT_EQ(second.name, "second");
  ASSERT_EQ(second.vertices.size(), 4u);  // 2, 3, 4, 6 in the file's order
  EXPECT_TRUE(same(second.vertices[0], v2) && same(second.vertices[1], v3) &&
              same(second.vertices[2], v4) && same(second.vertices[3], v6));
  ASSERT_EQ(second.uvs.size(), 3u);
  // The material order follows first use in the whole file: blue was used before any `o`, so it is
  // 0 even though this part uses red first.
  ASSERT_EQ(second.materials.size(), 2u);  // blue before red, as the file first used them
  EXPECT_EQ(second.materials[0].name, "blue");
  EXPECT_EQ(second.materials[1].name, "red");
  auto face = [](std::vector<tsxCORNER> corners, uint16_t material) {
    tsxhost::FaceData f;
    f.corners = std::move(corners);
    f.material = material;
    return f;
  };
  ASSERT_EQ(second.faces.size(), 2u);
  // The part renumbers its vertices 2, 3, 4, 6 as 0-3, so `f 4/3 2/2 6/1` becomes corners (2,2),
  // (0,1), (3,0).
  EXPECT_TRUE(second.faces[0] == face({C(2, 2), C(0, 1), C(3, 0)}, 1));
  EXPECT_TRUE(second.faces[1] == face({C(2, -1), C(1, -1), C(0, -1)}, 0));

  const MeshData& third = r.parts[2];
  EXPECT_EQ(third.name, "kit");
  ASSERT_EQ(third.faces.size(), 1u);
  // The third part keeps vertices 1, 3, 6 as 0-2, so `f 6 3 1` becomes 2, 1, 0.
  EXPECT_TRUE(third.faces[0] == face({C(2, -1), C(1, -1), C(0, -1)}, 0));
  ASSERT_EQ(third.vertices.size(), 3u);  // 1, 3, 6
  EXPECT_TRUE(same(third.vertices[0], v1) && same(third.vertices[1], v3) &&
              same(third.vertices[2], v6));

  // Into the scene, the same parts in the same order.
  const std::vector<tsxhost::PartsImport> imported = tsxhost::ImportObjPartFiles({path});
  ASSERT_EQ(imported.size(), 1u);
  ASSERT_TRUE(imported[0].error.empty()) << imported[0].error;
  ASSERT_EQ(imported[0].parts.size(), r.parts.size());
  for (std::size_t i = 0; i < r.parts.size(); ++i) {
    EXPECT_EQ(tsxhost::ObjectName(imported[0].parts[i]), r.parts[i].name);
    ExpectSameMesh(tsxhost::ReadMesh(imported[0].parts[i]), r.parts[i]);
  }
}

// Parts of one file that use the same materials share one list of them until one is
// painted with another material: the others keep theirs as read.
TEST_F(ObjTest, PartsThatShareMaterialsArePaintedApart) {
  // Both parts use blue then red, so both read the same two materials.
  const std::string path = Write("shared.obj",
                                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                 "o a\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 3 4\n"
                                 "o b\nusemtl blue\nf 1 2 4\nusemtl red\nf 2 3 4\n");
  const std::vector<tsxhost::PartsImport> imported = tsxhost::ImportObjPartFiles({path});
  ASSERT_EQ(imported.size(), 1u);
  ASSERT_TRUE(imported[0].error.empty()) << imported[0].error;
  ASSERT_EQ(imported[0].parts.size(), 2u);
  const tsxSOBJ a = imported[0].parts[0], b = imported[0].parts[1];
  const std::vector<tsxhost::Material> read = tsxhost::ReadMaterials(b);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(tsxhost::ReadMaterials(a), read);

  tsxMATERIAL other = nullptr;
  ASSERT_EQ(tsxMaterialCreate(&other), tsxERR_SUCCESS);
  // Painting face 0 of a with a new material appends it to a's list at index 2. b keeps the list
  // as read, its face 0 still at index 0.
  ASSERT_EQ(tsxPolyhPaintFace(a, 0, other, 0), tsxERR_SUCCESS);
  // The material is destroyed right after painting, and a still lists three materials.
  tsxMaterialDestroy(other);
  EXPECT_EQ(tsxhost::ReadMaterials(a).size(), 3u);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(a)[0]->materialIndex, 2);
  EXPECT_EQ(tsxhost::ReadMaterials(b), read);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(b)[0]->materialIndex, 0);
}

TEST_F(ObjTest, AFileOfOnePartKeepsEverythingItHas) {
  const std::string path =
      Write("one.obj", "o only\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 5 5 5\nvt 0 0\nf 1 2 3\n");
  const tsxhost::PartsResult r = tsxhost::ReadObjParts(path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].name, "only");
  EXPECT_EQ(r.parts[0].vertices.size(), 4u);
  EXPECT_EQ(r.parts[0].uvs.size(), 1u);
  const std::vector<tsxhost::PartsImport> imported =
      tsxhost::ImportObjPartFiles({path, Write("bad.obj", "f 1 2 3\n")});
  ASSERT_EQ(imported.size(), 2u);
  ASSERT_EQ(imported[0].parts.size(), 1u);
  ExpectSameMesh(tsxhost::ReadMesh(imported[0].parts[0]), r.parts[0]);
  EXPECT_TRUE(imported[1].parts.empty());
  EXPECT_NE(imported[1].error.find("bad.obj:1:"), std::string::npos) << imported[1].error;
}

}  // namespace
