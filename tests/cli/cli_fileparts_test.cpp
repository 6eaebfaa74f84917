// Files of many parts kept in ranges: which files are, and that everything read from the
// ranges (the parts' views, objects made late, assemblies) is what reading the parts as
// objects gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "fileparts.hpp"
#include "io/obj.hpp"
#include "mesh_compare.hpp"
#include "runcontext.hpp"
#include "temp_folder.hpp"

namespace {

using meldra_test::ExpectSameMesh;

// A cube's faces on its vertices i = 4x + 2y + z, counter-clockwise seen from outside.
constexpr int kCubeFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};

// A unit cube at x0 as an `o` object: its own 8 vertices and 4 texture coordinates, each
// face's corners on them; the -x and +x sides (where neighbours touch) are painted
// sideMaterial, the others material.
std::string Cube(const std::string& name, float x0, int base, int uvBase,
                 const std::string& material, const std::string& sideMaterial) {
  std::string s = "o " + name + "\n";
  for (int i = 0; i < 8; ++i)
    s += "v " + std::to_string(x0 + (i >> 2 & 1)) + " " + std::to_string(i >> 1 & 1) + " " +
         std::to_string(i & 1) + "\n";
  s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (int f = 0; f < 6; ++f) {
    s += "usemtl " + (f < 2 ? sideMaterial : material) + "\nf";
    for (int k = 0; k < 4; ++k)
      s += " " + std::to_string(base + kCubeFaces[f][k] + 1) + "/" + std::to_string(uvBase + k + 1);
    s += "\n";
  }
  return s;
}

struct Case {
  const char* name;
  std::string text;
  bool ranges;  // kept in ranges
};

// A row of n textured cubes apart from each other: parts enough to be checked on two
// threads.
std::string Row(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += Cube("r" + std::to_string(i), 2.0f * i, 8 * i, 4 * i, i % 3 ? "red" : "blue", "red");
  return s;
}

std::vector<Case> Cases() {
  const std::string kit = Cube("a", 0, 0, 0, "red", "red") + Cube("b", 1, 8, 4, "blue", "red") +
                          Cube("c", 5, 16, 8, "red", "red");
  const std::string row = Row(13000);  // 312 000 corners, 4.6 MB: read in two halves
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n";
  return {
      {"stretches", kit, true},
      {"untextured stretches",
       "o a\n" + quad + "f 1 2 3 4\no b\nv 5 5 5\nv 6 5 5\nv 6 6 5\nf 5 6 7\n", true},
      {"shared vertices", quad + "o a\nf 4 3 2 1\no b\nf 2 3 6 5\n", false},
      {"a gap in a part's vertices", quad + "o a\nf 1 2 4\no b\nf 2 5 6\n", false},
      {"shared texture coordinates",
       quad + "vt 0 0\nvt 1 0\nvt 1 1\no a\nf 1/1 2/2 4/3\no b\nf 3/1 5/2 6/3\n", false},
      {"normals", quad + "vn 0 0 1\no a\nf 1//1 2//1 3//1\no b\nf 4//1 5//1 6//1\n", false},
      {"one part", quad + "f 1 2 3 4\n", false},
      // Normals and texture coordinates the quick count misses (a form feed before the
      // statement): the corners that name them keep them all the same.
      {"normals counted late",
       quad + "\fvn 0 0 1\no a\nf 1//1 2//1 3//1 4//1\no b\nf 2//1 5//1 6//1 3//1\n", false},
      {"texture coordinates counted late",
       quad + "\fvt 0 0\n\fvt 1 0\n\fvt 1 1\no a\nf 1/1 2/2 3/3\no b\nf 4/1 5/2 6/3\n", true},
      // A corner naming a normal that is not there: its part is left out.
      {"a normal that is not there",
       quad + "o a\nf 1 2 3 4\no b\nv 5 5 5\nv 6 5 5\nv 6 6 5\nf 7//1 8//1 9//1\no c\nf 2 5 6 3\n",
       false},
      {"many parts", row, true},
      // The part that is no stretch is checked by the second thread.
      {"many parts, the last with a gap", row + "o z\nf 1 2 4\n", false},
  };
}

class FileParts : public meldra_test::TempFolderTest {};

// Two objects read from one file alike: the corners' data name each object's own tables,
// so they are compared through what they name.
void ExpectSameObject(tsxSOBJ a, tsxSOBJ b) {
  EXPECT_EQ(tsxhost::ObjectName(a), tsxhost::ObjectName(b));
  tsxhost::MeshData x = tsxhost::ReadMesh(a), y = tsxhost::ReadMesh(b);
  const tsxhost::CornerAttributes &s = x.attributes, &t = y.attributes;
  ASSERT_EQ(s.normals.size(), t.normals.size());
  EXPECT_TRUE(s.normals.empty() || std::memcmp(s.normals.data(), t.normals.data(),
                                               s.normals.size() * sizeof(Vec3f)) == 0);
  EXPECT_EQ(s.colors, t.colors);
  EXPECT_EQ(s.uvChannels.size(), t.uvChannels.size());
  for (tsxhost::MeshData* m : {&x, &y})
    for (tsxhost::FaceData& f : m->faces)
      for (tsxCORNER& c : f.corners) std::memset(c.data, 0, sizeof c.data);
  ExpectSameMesh(x, y);
}

// The part of the objects' source and of the ranges' source hold the same arrays.
void ExpectSameView(const meldra::PartView& r, const meldra::PartView& o) {
  ASSERT_TRUE(r.polyhedron && o.polyhedron);
  ASSERT_EQ(r.vertexCount, o.vertexCount);
  EXPECT_EQ(std::memcmp(r.vertices, o.vertices, sizeof(Vec3f) * r.vertexCount), 0);
  ASSERT_EQ(r.uvCount, o.uvCount);
  EXPECT_TRUE(r.uvCount == 0 || std::memcmp(r.uvs, o.uvs, sizeof(tsxUV) * r.uvCount) == 0);
  EXPECT_EQ(std::memcmp(&r.transform, &o.transform, sizeof(tsxTXMX)), 0);
  ASSERT_EQ(r.faceCount, o.faceCount);
  ASSERT_TRUE(r.faceStart && !r.records && o.records);
  for (int32_t f = 0; f < r.faceCount; ++f) {
    const tsxFACE* face = o.records[f];
    EXPECT_EQ(r.faceMaterial[f], face->materialIndex);
    ASSERT_EQ(r.faceStart[f + 1] - r.faceStart[f], static_cast<std::size_t>(face->nbrCorners));
    for (int k = 0; k < face->nbrCorners; ++k) {
      const std::size_t c = r.faceStart[f] + static_cast<std::size_t>(k);
      const int32_t uv = r.cornerUv ? r.cornerUv[c] : -1;
      EXPECT_EQ(r.cornerVertex[c] - r.vertexBase, face->corners[k].vindex);
      EXPECT_EQ(uv < 0 ? -1 : uv - r.uvBase, face->corners[k].uvindex);
      const uint8_t none[sizeof face->corners[k].data] = {};
      EXPECT_EQ(std::memcmp(none, face->corners[k].data, sizeof none), 0);
    }
  }
}

// A file read for ranges (kept) and plainly (read) alike: the same warnings, and the
// same objects where it was not kept in ranges; else the same parts, added to ranges and
// objects. True when it was kept in ranges.
bool ExpectReadAlike(const tsxhost::PartsImport& kept, const tsxhost::PartsImport& read,
                     meldrakit::FileParts& ranges, meldrakit::FileParts& objects) {
  EXPECT_EQ(kept.warnings, read.warnings);
  if (!kept.ranges) {
    EXPECT_EQ(kept.parts.size(), read.parts.size());
    for (std::size_t p = 0; p < std::min(kept.parts.size(), read.parts.size()); ++p)
      ExpectSameObject(kept.parts[p], read.parts[p]);
    return false;
  }
  ranges.Add(kept);
  objects.Add(read);
  EXPECT_EQ(ranges.Count(), objects.Count());
  for (int32_t p = 0; p < std::min(ranges.Count(), objects.Count()); ++p) {
    EXPECT_EQ(ranges.Name(p), objects.Name(p));
    ExpectSameView(ranges.View(p), objects.View(p));
  }
  return true;
}

TEST_F(FileParts, RangesReadAsTheObjectsDo) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    tsxhost::ResetScene();
    const std::string path = Write(std::string(c.name) + ".obj", c.text);
    const std::vector<tsxhost::PartsImport> kept = tsxhost::ImportObjPartFiles({path}, true);
    const std::vector<tsxhost::PartsImport> read = tsxhost::ImportObjPartFiles({path});
    ASSERT_TRUE(kept[0].error.empty() && read[0].error.empty()) << kept[0].error;
    EXPECT_EQ(kept[0].ranges != nullptr, c.ranges);
    EXPECT_EQ(kept[0].parts.empty(), c.ranges);
    meldrakit::FileParts ranges, objects;
    if (!ExpectReadAlike(kept[0], read[0], ranges, objects)) continue;

    // An assembly: the same report and objects, with no object made for a part but
    // those the writing copies or reads materials from.
    meldra::RunContext ctx;
    const meldra::Assembly a = meldra::Assemble(ranges, {}, ctx);
    const meldra::Assembly b = meldra::Assemble(objects, {}, ctx);
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(a.report.junctions, b.report.junctions);
    EXPECT_EQ(a.report.weldedVertices, b.report.weldedVertices);
    ASSERT_EQ(a.report.objects.size(), b.report.objects.size());
    for (std::size_t i = 0; i < a.report.objects.size(); ++i) {
      EXPECT_EQ(tsxhost::ObjectName(a.report.objects[i].handle),
                tsxhost::ObjectName(b.report.objects[i].handle));
      ExpectSameMesh(tsxhost::ReadMesh(a.report.objects[i].handle),
                     tsxhost::ReadMesh(b.report.objects[i].handle));
    }

    // Every part made late is the part read as an object, materials shared alike (read
    // again: the joined parts above gave their faces up).
    const std::vector<tsxhost::PartsImport> again = tsxhost::ImportObjPartFiles({path});
    const std::vector<tsxSOBJ> made = ranges.Objects(), first = again[0].parts;
    ASSERT_EQ(made.size(), first.size());
    // Parts share a material list exactly when they hold the same materials.
    std::map<uint64_t, std::vector<tsxhost::Material>> byList;
    for (std::size_t p = 0; p < made.size(); ++p) {
      ASSERT_NE(made[p], 0);
      EXPECT_EQ(tsxhost::ObjectName(made[p]), tsxhost::ObjectName(first[p]));
      ExpectSameMesh(tsxhost::ReadMesh(made[p]), tsxhost::ReadMesh(first[p]));
      const std::vector<tsxhost::Material> materials = tsxhost::ReadMaterials(made[p]);
      const auto [at, fresh] =
          byList.emplace(ranges.MaterialList(static_cast<int32_t>(p)), materials);
      if (!fresh) EXPECT_EQ(at->second, materials);
    }
    for (auto a = byList.begin(); a != byList.end(); ++a)
      for (auto b = std::next(a); b != byList.end(); ++b) EXPECT_NE(a->second, b->second);
  }
}

// n cubes apart, one part each, without texture coordinates; extra(i) comes before cube i.
std::string Cubes(int n, const std::function<std::string(int)>& extra) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += extra(i) + "o k" + std::to_string(i) + "\n";
    for (int v = 0; v < 8; ++v)
      s += "v " + std::to_string(2 * i + (v >> 2 & 1)) + " " + std::to_string(v >> 1 & 1) + " " +
           std::to_string(v & 1) + "\n";
    for (const auto& f : kCubeFaces) {
      s += "f";
      for (int k : f) s += " " + std::to_string(8 * i + k + 1);
      s += "\n";
    }
  }
  return s;
}

// A large file of parts is read in two halves at once when it reads as indices: whatever
// its second half holds, the parts, materials, warnings and failures are those of a
// plain read, line numbers included.
TEST_F(FileParts, LargeFilesReadInTwoHalvesAsInOne) {
  constexpr int n = 20000;  // 4.4 MB
  const auto none = [](int) { return std::string(); };
  const auto late = [](const char* text) {
    return [text](int i) { return i == 3 * n / 4 ? std::string(text) : std::string(); };
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no materials", Cubes(n, none)},
      {"one usemtl before all", "usemtl red\n" + Cubes(n, none)},
      {"materials in both halves",
       Cubes(n,
             [](int i) {
               return i % 5000 == 0 ? "usemtl m" + std::to_string(i % 15000) + "\n" : std::string();
             })},
      {"a material first named in the second half", Cubes(n, late("usemtl green\n"))},
      {"a texture coordinate", Cubes(n, late("vt 0.5 0.5\n"))},
      {"lines and points", Cubes(n, late("l 1 2\n"))},
      {"a library", Cubes(n, late("mtllib none.mtl\n"))},
      {"an unknown statement", Cubes(n, late("frobnicate 1\n"))},
      {"a bad vertex", Cubes(n, late("v 1 2\n"))},
      {"a forward index", Cubes(n, late("o fwd\nf 1 2 159999\n"))},
      {"a normal the count missed", Cubes(n, late("\fvn 0 0 1\no nrm\nf 1//1 2//1 3//1\n"))},
      {"a part left out", Cubes(n, late("o bad\nf 1 2\n"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tsxhost::ResetScene();
    const std::string path = Write("big.obj", c.text);
    const std::vector<tsxhost::PartsImport> kept = tsxhost::ImportObjPartFiles({path}, true);
    const std::vector<tsxhost::PartsImport> read = tsxhost::ImportObjPartFiles({path});
    EXPECT_EQ(kept[0].error, read[0].error);
    EXPECT_EQ(kept[0].warnings, read[0].warnings);
    if (!read[0].error.empty()) continue;
    meldrakit::FileParts ranges, objects;
    if (!ExpectReadAlike(kept[0], read[0], ranges, objects)) continue;
    for (int32_t p = 0; p < ranges.Count(); ++p)
      if (p % 1000 == 0 || p + 1 == ranges.Count())  // a part made late: its materials
        EXPECT_EQ(tsxhost::ReadMaterials(ranges.Object(p)),
                  tsxhost::ReadMaterials(objects.Object(p)));
  }
}

// The file read into parts as the command line reads it (in ranges where it can be:
// ranges tells whether it was) and assembled.
meldra::Assembly AssembleRead(const std::string& path, bool ranges, meldrakit::FileParts& parts) {
  const std::vector<tsxhost::PartsImport> read = tsxhost::ImportObjPartFiles({path}, true);
  EXPECT_TRUE(read[0].error.empty()) << read[0].error;
  EXPECT_EQ(read[0].ranges != nullptr, ranges);
  parts.Add(read[0]);
  meldra::RunContext ctx;
  return meldra::Assemble(parts, {}, ctx);
}

// The stretches case: two cubes joined, the third apart; b's blue faces keep blue.
TEST_F(FileParts, AKitKeptInRangesAssembles) {
  meldrakit::FileParts parts;
  const meldra::Assembly a = AssembleRead(Write("kit.obj", Cases()[0].text), true, parts);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.report.junctions, 1);
  ASSERT_EQ(a.report.objects.size(), 2u);
  const tsxhost::MeshData ab = tsxhost::ReadMesh(a.report.objects[0].handle);
  EXPECT_EQ(tsxhost::ObjectName(a.report.objects[0].handle), "a");
  EXPECT_EQ(ab.faces.size(), 10u);
  EXPECT_EQ(ab.vertices.size(), 12u);
  ASSERT_EQ(ab.materials.size(), 2u);
  EXPECT_EQ(ab.materials[0].name, "red");
  EXPECT_EQ(ab.materials[1].name, "blue");
  EXPECT_EQ(tsxhost::ObjectName(a.report.objects[1].handle), "c");
}

// Once joined, the parts read as objects give their faces up (nothing writes them), but
// not the attributes their corners named: the joined object keeps its normals.
TEST_F(FileParts, JoinedPartsGiveTheirFacesUpButNotTheirNormals) {
  const std::string path = Write("normals.obj",
                                 "vn 0 0 1\nvn 0 -1 0\n"
                                 "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 -1\n"
                                 "f 1//1 2//1 3//1 4//1\nf 1//2 2//2 5//2\n"
                                 "o b\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                                 "f 9//1 8//1 7//1 6//1\nf 6//2 7//2 10//2\n");
  meldrakit::FileParts parts;
  const meldra::Assembly a = AssembleRead(path, false, parts);  // normals: read as objects
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.report.junctions, 1);
  ASSERT_EQ(a.report.objects.size(), 1u);
  const tsxhost::MeshData joined = tsxhost::ReadMesh(a.report.objects[0].handle);
  ASSERT_EQ(joined.faces.size(), 2u);
  ASSERT_EQ(joined.attributes.normals.size(), 6u);
  for (const Vec3f& n : joined.attributes.normals) {
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, -1.0f);
    EXPECT_EQ(n.z, 0.0f);
  }
  for (int32_t p = 0; p < parts.Count(); ++p) {
    EXPECT_EQ(tsxPolyhGetNbrFaces(parts.Object(p)), 0);
    EXPECT_EQ(tsxPolyhGetNbrVxs(parts.Object(p)), 5);
  }
}

}  // namespace
