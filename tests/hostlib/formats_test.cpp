// Reading and writing by extension: the triangulation of faces with holes, round trips
// through every written format, files of the other formats made here by the library's
// own exporters, the exact weld, bad files; where each format lands (files Blender
// wrote, in tests/formats), faces without area, broken parts and files that are no model.
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "box.hpp"
#include "io/faces.hpp"
#include "io/formats.hpp"
#include "io/triangulate.hpp"
#include "meshreport.hpp"
#include "temp_folder.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"

namespace {

namespace fs = std::filesystem;
using tsxhost::FaceData;
using tsxhost::MeshData;

// Tests the host's model reading and writing: meshes are built in memory or as hand-made bytes,
// written into the fixture's temporary folder with Path and Write, then read back with ReadFile,
// ReadParts or ImportFile. Results are judged by measures that do not depend on how a format
// orders vertices or faces. MeshArea and Volume triangulate every face and sum triangle areas or
// signed tetrahedron volumes, Edges counts boundary and non-manifold edges, and CornerPairs lists
// each corner's position and texture coordinate. Error cases compare whole messages, which start
// with the file's path. C builds a zero-filled corner, with -1 for no texture coordinate.
tsxCORNER C(int v, int uv = -1) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = uv;
  return c;
}

// Half the length of the cross product (b - a) x (c - a), worked in double; e.g. (0,0,0), (2,0,0),
// (0,2,0) gives n = (0,0,4) and area 2.
double Area(const Vec3f& a, const Vec3f& b, const Vec3f& c, Vec3f* normal = nullptr) {
  const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  // The normal handed back is unnormalised, twice the area long, and follows the corner order a,
  // b, c; callers use only its direction through a dot product.
  if (normal) *normal = {float(n[0]), float(n[1]), float(n[2])};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Area of a mesh's faces, each split as its own triangles (faces with holes included).
double MeshArea(const MeshData& m) {
  // All faces, holes included, append their triangles to one list, so the area is measured on the
  // mesh's own positions whatever corner order a format stored.
  tsxhost::Triangulator t;
  std::vector<tsxhost::CornerTriangle> tris;
  for (const FaceData& f : m.faces) t.Triangulate(m.vertices, f, &tris);
  double area = 0;
  for (const auto& tri : tris)
    area += Area(m.vertices[tri[0].vindex], m.vertices[tri[1].vindex], m.vertices[tri[2].vindex]);
  return area;
}

// Signed volume by the divergence theorem: positive when faces point outwards.
double Volume(const MeshData& m) {
  // Each triangle a, b, c adds det[a; b; c] / 6, the signed volume of its tetrahedron with the
  // origin; over a closed mesh the parts outside cancel, so the placement doesn't matter. The 4 x
  // 4 x 2 HoledBox gives 32, or -32 with every face turned inwards.
  tsxhost::Triangulator t;
  std::vector<tsxhost::CornerTriangle> tris;
  for (const FaceData& f : m.faces) t.Triangulate(m.vertices, f, &tris);
  double v = 0;
  for (const auto& tri : tris) {
    const Vec3f& a = m.vertices[tri[0].vindex];
    const Vec3f& b = m.vertices[tri[1].vindex];
    const Vec3f& c = m.vertices[tri[2].vindex];
    // a . (b x c), the scalar triple product, expanded in double.
    v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
          double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
          double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
         6.0;
  }
  return v;
}

meldra::EdgeReport Edges(const MeshData& m) {
  // Counting works on a scene object, so one is made for the mesh and deleted after CountEdges,
  // which keeps later SceneObjects checks from seeing it.
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m, false);
  const meldra::EdgeReport r = meldra::CountEdges(obj);
  tsxSobjDelete(obj);
  return r;
}

// ---- triangulation ---------------------------------------------------------------------

struct TriangulationCase {
  const char* name;
  std::vector<Vec3f> points;
  // outer and each hole list indices into points in walking order; area is the expected total once
  // the holes are taken out.
  std::vector<int> outer;
  std::vector<std::vector<int>> holes;
  double area;
};

// A square 0..4 in the plane z = 1 (corners 0-3), inner squares for holes (4-7, 8-11).
std::vector<Vec3f> SquareWithInnerSquares() {
  // The outer square is 4 x 4 = 16; hole 4-7 spans 1..2 and hole 8-11 spans 2.5..3.5, each of area
  // 1, so one hole leaves 15 and both leave 14.
  return {{0, 0, 1}, {4, 0, 1}, {4, 4, 1},       {0, 4, 1},       {1, 1, 1},       {2, 1, 1},
          {2, 2, 1}, {1, 2, 1}, {2.5f, 2.5f, 1}, {3.5f, 2.5f, 1}, {3.5f, 3.5f, 1}, {2.5f, 3.5f, 1}};
}

std::vector<Vec3f> Tilted(std::vector<Vec3f> p) {  // the same shapes in a sloping plane
  // y is carried along (0, 0.6, 0.8), a unit vector since 0.36 + 0.64 = 1, so lengths and areas
  // are unchanged and the tilted square with a hole still has area 15.
  for (Vec3f& v : p) v = {v.x, 0.6f * v.y, 0.8f * v.y + v.z};
  return p;
}

TEST(Triangulate, CoversTheFaceWithTrianglesOfItsOwnCornersFacingTheSameWay) {
  const std::vector<TriangulationCase> cases = {
      {"triangle", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2}, {}, 2.0},
      {"convex quad", {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}}, {0, 1, 2, 3}, {}, 6.0},
      {"concave L",
       {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
       {0, 1, 2, 3, 4, 5},
       {},
       3.0},
      {"concave quad whose fan from corner 0 leaves the face",
       {{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}},
       {0, 1, 2, 3},
       {},
       6.0},
      {"concave quad starting at its inner corner",
       {{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}},
       {3, 0, 1, 2},
       {},
       6.0},
      {"quad without area", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 1, 2, 3}, {}, 0.0},
      {"square with a hole", SquareWithInnerSquares(), {0, 1, 2, 3}, {{7, 6, 5, 4}}, 15.0},
      {"hole walked the same way as the face",
       SquareWithInnerSquares(),
       {0, 1, 2, 3},
       {{4, 5, 6, 7}},
       15.0},
      {"two holes", SquareWithInnerSquares(), {0, 1, 2, 3}, {{7, 6, 5, 4}, {11, 10, 9, 8}}, 14.0},
      {"clockwise face with a hole", SquareWithInnerSquares(), {3, 2, 1, 0}, {{4, 5, 6, 7}}, 15.0},
      {"hole in a sloping plane",
       Tilted(SquareWithInnerSquares()),
       {0, 1, 2, 3},
       {{7, 6, 5, 4}},
       15.0},
  };
  // One Triangulator is reused for every case, as MeshArea reuses one for all faces of a mesh.
  tsxhost::Triangulator triangulator;
  for (const TriangulationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tsxCORNER> outer;
    // Each corner's texture index is 100 + its vertex index: a triangle corner whose uvindex isn't
    // 100 + vindex was not taken from the face.
    for (int i : c.outer) outer.push_back(C(i, 100 + i));
    std::vector<std::vector<tsxCORNER>> holes;
    for (const auto& h : c.holes) {
      holes.emplace_back();
      for (int i : h) holes.back().push_back(C(i, 100 + i));
    }
    // RingView points into holes' arrays, so the views are built only after holes has stopped
    // growing; a later push_back could move the arrays they point at.
    std::vector<tsxhost::RingView> views;
    for (const auto& h : holes) views.push_back({h.data(), int(h.size())});
    std::vector<tsxhost::CornerTriangle> tris;
    ASSERT_TRUE(triangulator.Triangulate(c.points.data(), int(c.points.size()),
                                         {outer.data(), int(outer.size())}, views, &tris));
    // A ring of n corners with h holes needs n + 2h - 2 triangles: a 4-corner square with one
    // 4-corner hole gives 8 + 2 - 2 = 8, with two holes 12 + 4 - 2 = 14, a plain quad 2.
    std::size_t corners = outer.size();
    for (const auto& h : holes) corners += h.size();
    EXPECT_EQ(tris.size(), corners + 2 * holes.size() - 2);  // every polygon with h holes
    // The reference is the outer ring's own normal, so clockwise faces and holes walked either way
    // are checked against the face's facing, not a fixed axis.
    const Vec3f n = tsxhost::FaceNormal(c.points.data(), int(c.points.size()),
                                        {outer.data(), int(outer.size())});
    double area = 0;
    for (const auto& t : tris) {
      Vec3f tn;
      const double a =
          Area(c.points[t[0].vindex], c.points[t[1].vindex], c.points[t[2].vindex], &tn);
      area += a;
      // A sliver of three corners in a line may come out; it has no side to face.
      if (a > 1e-9) {
        EXPECT_GT(tn.x * n.x + tn.y * n.y + tn.z * n.z, 0.0f) << "a triangle faces the other way";
      }
      for (const tsxCORNER& k : t)
        EXPECT_EQ(k.uvindex, 100 + k.vindex) << "a corner that is not the face's";
    }
    // The summed areas match only if the triangles neither overlap nor leave gaps and the holes
    // stay uncovered.
    EXPECT_NEAR(area, c.area, 1e-5);
  }
}

TEST(Triangulate, RefusesCornersOutsideTheVertexArray) {
  const std::vector<Vec3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<tsxCORNER> outer = {C(0), C(1), C(2), C(3)};
  // Vertex 9 is outside the four points: the call must fail and leave the output list empty, with
  // no triangles made before the bad corner was found.
  const std::vector<tsxCORNER> hole = {C(0), C(9), C(2)};
  tsxhost::Triangulator t;
  std::vector<tsxhost::CornerTriangle> tris;
  EXPECT_FALSE(t.Triangulate(p.data(), 4, {outer.data(), 4}, {{hole.data(), 3}}, &tris));
  EXPECT_TRUE(tris.empty());
}

// ---- meshes for the files ----------------------------------------------------------------

// A box with a distinct texture coordinate per corner, two materials, and on top a face
// with a square hole that a plug face fills: closed, and the holed face must survive
// every format as faces covering its area.
MeshData HoledBox() {
  MeshData m;
  m.name = "holed";
  // The 8 corners of a box from 0,0,0 to 4,4,2; faces and corner orders come from kBoxQuads.
  m.vertices = meldra_test::BoxVertices({0, 0, 0}, {4, 4, 2});
  for (int f = 0; f < 6; ++f) {
    FaceData face;
    for (int k = 0; k < 4; ++k) {
      // Each corner gets its own texture coordinate, different for every face and corner, so
      // merging corners by position alone would lose some and fail the uv check.
      face.corners.push_back(C(meldra_test::kBoxQuads[f][k], int(m.uvs.size())));
      m.uvs.push_back({0.05f + 0.1f * k, 0.02f + 0.1f * f});
    }
    // Even faces take material 0, red, and odd faces 1, blue: faces 0, 2 and 4 are red.
    face.material = uint16_t(f % 2);
    m.faces.push_back(face);
  }
  // The four hole corners, a 2 x 2 square at z = 2, the box's upper height; with the box's 8 they
  // are the 12 vertices every round trip must end with.
  const int base = int(m.vertices.size());
  for (Vec3f p : {Vec3f{1, 1, 2}, Vec3f{3, 1, 2}, Vec3f{3, 3, 2}, Vec3f{1, 3, 2}})
    m.vertices.push_back(p);
  FaceData plug;
  std::vector<tsxCORNER> hole;
  for (int k = 0; k < 4; ++k) {
    plug.corners.push_back(C(base + k, int(m.uvs.size())));
    m.uvs.push_back({0.5f + 0.1f * k, 0.9f});
  }
  // The hole walks the same four vertices in the opposite order to the plug, with texture
  // coordinates of its own, so each edge they share is walked once each way.
  for (int k = 3; k >= 0; --k) {
    hole.push_back(C(base + k, int(m.uvs.size())));
    m.uvs.push_back({0.5f + 0.1f * k, 0.8f});
  }
  // The hole takes 2 x 2 = 4 from faces[1] and the plug adds it back, so the surface still totals
  // 2 x 16 + 4 x 8 = 64 and encloses 4 x 4 x 2 = 32.
  m.faces[1].holes.push_back(hole);
  plug.material = 1;
  m.faces.push_back(plug);
  tsxhost::Material red, blue;
  red.name = "red";
  red.kd[0] = 0.9f;
  red.kd[1] = 0.125f;
  blue.name = "blue";
  blue.kd[2] = 0.75f;
  // blue's d = 0.5 lets the material check cover opacity as well as colour.
  blue.d = 0.5f;
  m.materials = {red, blue};
  return m;
}

// Every corner of the mesh as (position, texture coordinate); (nan, nan) for none.
std::multiset<std::tuple<float, float, float, float, float>> CornerPairs(const MeshData& m) {
  std::multiset<std::tuple<float, float, float, float, float>> s;
  auto add = [&](const std::vector<tsxCORNER>& ring) {
    for (const tsxCORNER& c : ring) {
      const Vec3f& p = m.vertices[c.vindex];
      // A corner without a texture coordinate becomes (nan, nan); since nan equals nothing, the
      // match below tests for it with isnan on both sides.
      const tsxUV uv = c.uvindex >= 0 ? m.uvs[c.uvindex] : tsxUV{NAN, NAN};
      s.insert({p.x, p.y, p.z, uv.u, uv.v});
    }
  };
  for (const FaceData& f : m.faces) {
    add(f.corners);
    for (const auto& h : f.holes) add(h);
  }
  return s;
}

class FormatsTest : public meldra_test::TempFolderTest {};

// ---- round trips ---------------------------------------------------------------------------

struct WrittenFormat {
  const char* ext;
  bool polygons;   // faces without holes keep their corners
  bool uvs;        // texture coordinates kept
  bool materials;  // names and colours kept
};

TEST_F(FormatsTest, EveryWrittenFormatReadsBackWithTheShapeWeldedAndClosed) {
  // What each writer keeps: OBJ and PLY keep polygons, OBJ and both glTF forms keep materials, STL
  // keeps positions only.
  const std::vector<WrittenFormat> formats = {
      {"obj", true, true, true},  {"glb", false, true, true},   {"gltf", false, true, true},
      {"ply", true, true, false}, {"stl", false, false, false},
  };
  const MeshData original = HoledBox();
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(original);
  tsxhost::Placement place;
  // The 90 degree turn about z and the move make world positions differ from the mesh's, so a
  // writer that ignored the placement would fail the position check; area and volume stay 64 and
  // 32.
  place.rotationDegrees = {0, 0, 90};
  place.translation = {10, -3, 0.5f};
  tsxhost::SetPlacement(obj, place);
  // Where the writers put the vertices: the world placement, as the OBJ writer does.
  MeshData world = original;
  {
    const std::string p = Path("world.obj");
    ASSERT_TRUE(tsxhost::WriteFile({obj}, p).ok);
    const tsxhost::ImportResult r = tsxhost::ReadFile(p);
    ASSERT_TRUE(r.ok) << r.error;
    // world keeps the original faces, which index these vertices in the same order, so MeshArea,
    // Volume and CornerPairs of world describe the placed box.
    world.vertices = r.mesh.vertices;  // OBJ keeps the vertex order
  }
  const double area = MeshArea(world);
  const double volume = Volume(world);
  // A rigid placement keeps the volume at 4 x 4 x 2 = 32; faces written inside out would give -32.
  ASSERT_NEAR(volume, 32.0, 1e-4);
  for (const WrittenFormat& f : formats) {
    SCOPED_TRACE(f.ext);
    const std::string path = Path(std::string("out.") + f.ext);
    const tsxhost::ExportResult w = tsxhost::WriteFile({obj}, path);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_TRUE(w.warnings.empty());
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    const MeshData& m = r.mesh;
    // A single part read by ReadFile takes the file's stem, out, not the object's name holed.
    EXPECT_EQ(m.name, "out");
    EXPECT_EQ(m.vertices.size(), 12u) << "corners at one position share one vertex";
    const meldra::EdgeReport edges = Edges(m);
    EXPECT_TRUE(edges.Closed()) << edges.boundaryEdges << " boundary, " << edges.nonManifoldEdges
                                << " non-manifold";
    EXPECT_NEAR(MeshArea(m), area, 1e-4);
    EXPECT_NEAR(Volume(m), volume, 1e-4) << "faces turned inside out";
    // The holed face has 4 outer and 4 hole corners, so 4 + 4 + 2 - 2 = 8 triangles; the plug and
    // five plain faces add 6 polygons or 12 triangles, giving 14 or 20.
    for (const FaceData& face : m.faces) EXPECT_TRUE(face.holes.empty());
    // The holed top becomes 8 triangles; the other 6 faces stay quads or become 2 triangles.
    EXPECT_EQ(m.faces.size(), f.polygons ? 6u + 8u : 12u + 8u);
    // Positions are written as they are: every vertex is exactly one of the world box's.
    for (const Vec3f& v : m.vertices)
      EXPECT_NE(
          std::find_if(world.vertices.begin(), world.vertices.end(),
                       [&](const Vec3f& w) { return w.x == v.x && w.y == v.y && w.z == v.z; }),
          world.vertices.end())
          << v.x << " " << v.y << " " << v.z;
    if (f.uvs) {
      // Every corner keeps its own texture coordinate (v flipped twice in glTF: near).
      const auto expected = CornerPairs(world);
      // Each read corner needs an original corner at the bit-identical position whose texture
      // coordinate lies within 1e-6, or with none on both sides.
      for (const auto& [x, y, z, u, v] : CornerPairs(m)) {
        bool found = false;
        for (const auto& [ex, ey, ez, eu, ev] : expected)
          found = found || (ex == x && ey == y && ez == z &&
                            ((std::isnan(eu) && std::isnan(u)) ||
                             (std::fabs(eu - u) < 1e-6f && std::fabs(ev - v) < 1e-6f)));
        EXPECT_TRUE(found) << "corner at " << x << " " << y << " " << z << " has uv " << u << " "
                           << v;
      }
    } else {
      EXPECT_TRUE(m.uvs.empty());
    }
    if (f.materials) {
      // Materials are looked up by name, since a format may list them in another order.
      ASSERT_EQ(m.materials.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        const auto& want = original.materials[i];
        const auto it =
            std::find_if(m.materials.begin(), m.materials.end(),
                         [&](const tsxhost::Material& x) { return x.name == want.name; });
        ASSERT_NE(it, m.materials.end()) << want.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(it->kd[k], want.kd[k], 1e-6);
        EXPECT_NEAR(it->d, want.d, 1e-6);
      }
      // Faces keep their material: the red ones are the box's even sides.
      int red = 0;
      // Face 1, the holed one, is blue, so red counts only faces 0, 2 and 4: 3 quads, or 6
      // triangles where quads are split.
      for (const FaceData& face : m.faces) red += m.materials[face.material].name == "red";
      EXPECT_EQ(red, f.polygons ? 3 : 6);
    } else {
      // Formats without materials come back with a single material named default.
      ASSERT_EQ(m.materials.size(), 1u);
      EXPECT_EQ(m.materials[0].name, "default");
    }
  }
}

TEST_F(FormatsTest, SeveralObjectsAreSeveralPartsInObjAndGltfAndOneMeshInPlyAndStl) {
  const tsxSOBJ a = tsxhost::CreatePolyhedron(HoledBox());
  // The copy sits 10 along x and has its own name, so parts can be told apart by name and vertex
  // count.
  MeshData second = HoledBox();
  second.name = "second";
  for (Vec3f& v : second.vertices) v.x += 10;
  const tsxSOBJ b = tsxhost::CreatePolyhedron(second);
  for (const char* ext : {"glb", "gltf", "ply", "stl"}) {
    SCOPED_TRACE(ext);
    const std::string path = Path(std::string("two.") + ext);
    ASSERT_TRUE(tsxhost::WriteFile({a, b}, path).ok);
    const tsxhost::PartsResult parts = tsxhost::ReadParts(path);
    ASSERT_TRUE(parts.ok) << parts.error;
    // Of the four extensions only glb and gltf begin with g; they keep two parts, while PLY and
    // STL merge both objects into one mesh of 2 x 12 = 24 vertices.
    const bool gltf = ext[0] == 'g';
    ASSERT_EQ(parts.parts.size(), gltf ? 2u : 1u);
    if (gltf) {
      EXPECT_EQ(parts.parts[0].name, "holed");
      EXPECT_EQ(parts.parts[1].name, "second");
      EXPECT_EQ(parts.parts[1].vertices.size(), 12u);
    } else {
      EXPECT_EQ(parts.parts[0].vertices.size(), 24u);
    }
  }
  ASSERT_TRUE(tsxhost::WriteFile({a, b}, Path("two.obj")).ok);
  const tsxhost::PartsResult obj = tsxhost::ReadParts(Path("two.obj"));
  ASSERT_TRUE(obj.ok) << obj.error;
  ASSERT_EQ(obj.parts.size(), 2u);
  EXPECT_EQ(obj.parts[1].name, "second");
  EXPECT_EQ(obj.parts[1].vertices.size(), 12u);
  // FilesWritten lists every file a path produces: a .gltf puts its buffer beside it as .bin, an
  // .obj its materials in .mtl, a .glb holds everything in one file.
  EXPECT_EQ(tsxhost::FilesWritten(Path("x.gltf")),
            (std::vector<std::string>{Path("x.gltf"), Path("x.bin")}));
  EXPECT_EQ(tsxhost::FilesWritten(Path("x.obj")),
            (std::vector<std::string>{Path("x.obj"), Path("x.mtl")}));
  EXPECT_EQ(tsxhost::FilesWritten(Path("x.glb")), (std::vector<std::string>{Path("x.glb")}));
}

// The glb's own structure, as a glTF validator checks it: header, chunk lengths and
// alignment, and the accessors' bounds.
TEST_F(FormatsTest, GlbChunksAreAlignedAndPositionsHaveBounds) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(HoledBox());
  const std::string path = Path("box.glb");
  ASSERT_TRUE(tsxhost::WriteFile({obj}, path).ok);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads 4 bytes at an offset into a uint32_t in the machine's byte order; memcpy avoids an
  // unaligned read.
  auto u32 = [&](std::size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // 28 bytes is the least a glb with both chunks can have: the 12-byte header (magic, version,
  // total length) and two 8-byte chunk headers (length, type).
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(bytes.substr(0, 4), "glTF");
  EXPECT_EQ(u32(4), 2u);
  EXPECT_EQ(u32(8), bytes.size());
  // The JSON chunk's length is at 12, its type at 16, its text from 20; both chunk lengths must be
  // multiples of 4 so the binary chunk and its data start aligned.
  const uint32_t jsonLength = u32(12);
  EXPECT_EQ(jsonLength % 4, 0u);
  EXPECT_EQ(bytes.substr(16, 4), "JSON");
  const std::string json = bytes.substr(20, jsonLength);
  const std::size_t binAt = 20 + jsonLength;
  EXPECT_EQ(u32(binAt) % 4, 0u);
  EXPECT_EQ(bytes.substr(binAt + 4, 4), std::string("BIN\0", 4));
  // The binary chunk must end exactly at the file's end: 20 + JSON length + 8 + binary length
  // equals the total.
  EXPECT_EQ(binAt + 8 + u32(binAt), bytes.size());
  // The box spans x 0..4, y 0..4, z 0..2 with +Z up; with +Y up our z becomes y (0..2) and our y
  // becomes -z (-4..0), hence min [0, 0, -4] and max [4, 2, 0]. The search relies on this exact
  // spacing of the JSON text.
  EXPECT_NE(json.find("\"min\": [0, 0, -4], \"max\": [4, 2, 0]"), std::string::npos)
      << "POSITION bounds in glTF axes (+Y up): " << json;
  EXPECT_NE(json.find("\"NORMAL\""), std::string::npos);
  EXPECT_NE(json.find("\"TEXCOORD_0\""), std::string::npos);
  EXPECT_EQ(json.find("\"uri\""), std::string::npos) << "a glb holds its buffer";
}

// ---- reading files of other formats ---------------------------------------------------------

// A box as the library's exporters take it: 6 quads with texture coordinates in one
// mesh under a node placed by `transform`, one material.
aiScene* LibraryBox(const aiMatrix4x4& transform) {
  // The caller owns the returned scene and wraps it in a unique_ptr; aiScene's destructor deletes
  // the nodes, meshes, materials and arrays, so each of them is allocated with new.
  auto* scene = new aiScene;
  scene->mRootNode = new aiNode;
  scene->mRootNode->mName = "root";
  auto* child = new aiNode;
  child->mName = "brick";
  child->mTransformation = transform;
  child->mParent = scene->mRootNode;
  child->mNumMeshes = 1;
  child->mMeshes = new unsigned[1]{0};
  scene->mRootNode->mNumChildren = 1;
  scene->mRootNode->mChildren = new aiNode* [1] { child };
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { new aiMaterial };
  aiString name("clay");
  scene->mMaterials[0]->AddProperty(&name, AI_MATKEY_NAME);
  aiColor3D clay(0.5f, 0.25f, 0.125f);
  scene->mMaterials[0]->AddProperty(&clay, 1, AI_MATKEY_COLOR_DIFFUSE);
  scene->mNumMeshes = 1;
  auto* mesh = new aiMesh;
  scene->mMeshes = new aiMesh* [1] { mesh };
  mesh->mPrimitiveTypes = aiPrimitiveType_POLYGON;
  mesh->mNumVertices = 24;  // split per face, as these formats store it
  mesh->mVertices = new aiVector3D[24];
  mesh->mNormals = new aiVector3D[24];
  mesh->mTextureCoords[0] = new aiVector3D[24];
  mesh->mNumUVComponents[0] = 2;
  mesh->mNumFaces = 6;
  mesh->mFaces = new aiFace[6];
  // A 1 x 2 x 3 box, volume 6; with the node moved 5 along x it spans x 5..6.
  const std::vector<Vec3f> corners = meldra_test::BoxVertices({0, 0, 0}, {1, 2, 3});
  for (unsigned f = 0; f < 6; ++f) {
    mesh->mFaces[f].mNumIndices = 4;
    mesh->mFaces[f].mIndices = new unsigned[4];
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned i = f * 4 + k;
      const Vec3f& p = corners[meldra_test::kBoxQuads[f][k]];
      mesh->mVertices[i] = aiVector3D(p.x, p.y, p.z);
      mesh->mNormals[i] = aiVector3D(0, 0, 1);
      // u steps with the corner and v with the face, so each of the 24 vertices has a texture
      // coordinate of its own.
      mesh->mTextureCoords[0][i] = aiVector3D(0.25f * k, 0.125f * f, 0);
      mesh->mFaces[f].mIndices[k] = i;
    }
  }
  return scene;
}

// The binary FBX that this library version exports does not read back with it ("block
// offset is out of range"), so FBX is made as ASCII FBX here.
struct LibraryFormat {
  const char* id;  // the exporter's id
  const char* ext;
  bool polygons;  // reads back as quads
  bool uvs;
  bool placed = true;  // the exporter writes the node's placement as it was given
  float unit = 1.0f;   // size of the file's unit in ours
  float x = 1.0f;  // where the file's +x lands along ours: X3D's front (+Z) becomes +Y, its +X -X
};

TEST_F(FormatsTest, FilesOfEveryReadFormatAreWeldedPlacedAndClosed) {
  const std::vector<LibraryFormat> formats = {
      {"fbxa", "fbx", true, true, true, 0.01f},  // FBX counts in centimetres; read in metres
      {"collada", "dae", true, true},
      {"ply", "ply", true, true},
      {"plyb", "ply", true, true},
      {"stl", "stl", false, false},
      {"stlb", "stl", false, false},
      {"gltf2", "gltf", false, true},
      {"glb2", "glb", false, true},
      {"x3d", "x3d", false, false, true, 1.0f, -1.0f},
      // This library version's 3DS exporter moves the node to -x, its 3MF exporter
      // leaves the node's placement out: their files are checked for the weld alone.
      {"3ds", "3ds", false, true, false},
      {"3mf", "3mf", false, false, false},
  };
  // Moving the node 5 along x checks that readers apply the node transform: the box must span x
  // 5..6, 0.05..0.06 from FBX, and -6..-5 from X3D, whose x is flipped.
  aiMatrix4x4 place;
  aiMatrix4x4::Translation(aiVector3D(5, 0, 0), place);
  std::unique_ptr<aiScene> scene(LibraryBox(place));
  Assimp::Exporter exporter;
  for (const LibraryFormat& f : formats) {
    SCOPED_TRACE(f.id);
    const std::string path = Path(std::string("brick_") + f.id + "." + f.ext);
    // STL and PLY hold no scene: the exporters bake the node in; the triangle-only
    // formats are asked to triangulate.
    const unsigned steps = f.polygons ? 0u : unsigned(aiProcess_Triangulate);
    ASSERT_EQ(exporter.Export(scene.get(), f.id, path, steps), AI_SUCCESS)
        << exporter.GetErrorString();
    const tsxhost::PartsResult r = tsxhost::ReadParts(path);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.parts.size(), 1u);
    const MeshData& m = r.parts[0];
    // Whatever the exporter splits, the 8 box corners must come back as 8 vertices, welded by
    // position.
    EXPECT_EQ(m.vertices.size(), 8u);
    EXPECT_TRUE(Edges(m).Closed());
    // Volume grows with the cube of the unit: 6 as written, 6 x 0.01^3 = 6e-6 for FBX, with the
    // tolerance scaled the same way.
    EXPECT_NEAR(Volume(m), 6.0 * f.unit * f.unit * f.unit, 1e-5 * f.unit * f.unit * f.unit);
    EXPECT_EQ(m.faces.size(), f.polygons ? 6u : 12u);
    float lo = 1e9f, hi = -1e9f;
    for (const Vec3f& v : m.vertices) {
      lo = std::min(lo, v.x);
      hi = std::max(hi, v.x);
    }
    if (f.placed) {
      // For f.x = -1 the box is mirrored in x, so -hi and -lo take the places of lo and hi: the
      // X3D box must span x -6..-5.
      EXPECT_FLOAT_EQ(f.x > 0 ? lo : -hi, 5.0f * f.unit) << "node placement applied";
      EXPECT_FLOAT_EQ(f.x > 0 ? hi : -lo, 6.0f * f.unit);
    }
    if (f.uvs) {
      EXPECT_FALSE(m.uvs.empty());
    }
  }
}

TEST_F(FormatsTest, AMirroringNodeKeepsFacesPointingOutwards) {
  aiMatrix4x4 mirror;
  // Scaling x by -1 reverses the handedness of every face; kept as stored, the faces would point
  // inwards and Volume would give -6.
  aiMatrix4x4::Scaling(aiVector3D(-1, 1, 1), mirror);
  std::unique_ptr<aiScene> scene(LibraryBox(mirror));
  Assimp::Exporter exporter;
  const std::string path = Path("mirrored.dae");
  ASSERT_EQ(exporter.Export(scene.get(), "collada", path), AI_SUCCESS);
  const tsxhost::ImportResult r = tsxhost::ReadFile(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(Volume(r.mesh), 6.0, 1e-5);
  EXPECT_EQ(r.mesh.materials.size(), 1u);
  EXPECT_EQ(r.mesh.materials[0].name, "clay");
  // 0.25 is the green of the clay colour set in LibraryBox.
  EXPECT_NEAR(r.mesh.materials[0].kd[1], 0.25f, 1e-6);
}

// ---- the weld --------------------------------------------------------------------------------

std::string AsciiStl(const std::vector<std::array<Vec3f, 3>>& triangles) {
  std::ostringstream s;
  // Nine significant digits make every float read back as the same float, which the bit-exact weld
  // cases need.
  s.precision(9);
  s << "solid cube\n";
  for (const auto& t : triangles) {
    s << "facet normal 0 0 0\nouter loop\n";
    for (const Vec3f& p : t) s << "vertex " << p.x << ' ' << p.y << ' ' << p.z << "\n";
    s << "endloop\nendfacet\n";
  }
  s << "endsolid cube\n";
  return s.str();
}

std::vector<std::array<Vec3f, 3>> CubeTriangles() {
  const std::vector<Vec3f> v = meldra_test::BoxVertices({0, 0, 0}, {1, 1, 1});
  std::vector<std::array<Vec3f, 3>> t;
  for (const auto& q : meldra_test::kBoxQuads) {
    // Each quad is split along its 0-2 diagonal; STL keeps no indices, so the 12 triangles share
    // corners only by equal positions.
    t.push_back({v[q[0]], v[q[1]], v[q[2]]});
    t.push_back({v[q[0]], v[q[2]], v[q[3]]});
  }
  return t;
}

TEST_F(FormatsTest, WeldJoinsBitEqualPositionsOnly) {
  struct Case {
    const char* name;
    float replaceZeroBy;  // what the first triangle's corner at the origin becomes
    std::size_t vertices;
    bool closed;
  };
  // Negative zero compares equal to zero and joins the corner at the origin; the smallest positive
  // float is another position, making 9 vertices and edges without a partner.
  const std::vector<Case> cases = {
      {"split cube", 0.0f, 8, true},
      {"negative zero is the same place", -0.0f, 8, true},
      {"one step apart is another vertex", std::nextafter(0.0f, 1.0f), 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tris = CubeTriangles();
    // Only the first triangle's corner at the origin changes; the origin's other triangles keep
    // exact zero.
    for (Vec3f& p : tris[0])
      if (p.x == 0 && p.y == 0 && p.z == 0) p.x = c.replaceZeroBy;
    const std::string path = Write("cube.stl", AsciiStl(tris));
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mesh.vertices.size(), c.vertices);
    EXPECT_EQ(r.mesh.faces.size(), 12u);
    EXPECT_EQ(Edges(r.mesh).Closed(), c.closed);
  }
}

// ---- bad files -----------------------------------------------------------------------------

TEST_F(FormatsTest, BadFilesGiveTheFileAndAReasonAndNothingEntersTheScene) {
  // Good files are written first so that truncated and altered copies can be made from their
  // bytes.
  const tsxSOBJ good = tsxhost::CreatePolyhedron(HoledBox(), false);
  ASSERT_TRUE(tsxhost::WriteFile({good}, Path("good.glb")).ok);
  ASSERT_TRUE(tsxhost::WriteFile({good}, Path("good.ply")).ok);
  tsxSobjDelete(good);
  auto bytesOf = [&](const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string glb = bytesOf("good.glb");
  const std::string ply = bytesOf("good.ply");
  std::string wrongIndex = ply;  // the last index of the last face points far away
  wrongIndex[wrongIndex.size() - 1] = '\x7F';
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty glb", "empty.glb", ""},
      {"truncated glb", "cut.glb", glb.substr(0, glb.size() / 2)},
      {"glb of text", "text.glb", "this is no model\n"},
      {"fbx of noise", "noise.fbx", std::string(300, '\x13')},
      {"ply header only", "header.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n"},
      {"truncated binary ply", "cut.ply", ply.substr(0, ply.size() - 40)},
      // The library's own reader never returns on these two: the header is checked first.
      {"ply header without its end", "endless.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty list "
       "uchar\xff\xff_header\n0\n"},
      {"ply property of an unknown type", "type.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty quad y\nend_header\n0 "
       "0\n"},
      {"ply face refers to a missing vertex", "index.ply", wrongIndex},
      // The library's COLLADA reader allocates for ever on bytes no XML text holds.
      {"dae with bytes that are no text", "bytes.dae",
       "<?xml version=\"1.0\"?><COLLADA><library_geometries><p>0 1 \xff\xff 2</p>"
       "</library_geometries></COLLADA>\n"},
      {"missing dae", "", ""},
      {"stl with points and no faces", "flat.stl", "solid x\nendsolid x\n"},
      {"unknown extension", "model.xyz", "v 0 0 0\n"},
      {"no extension", "model", "v 0 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file name marks the missing file: missing.dae is never written.
    const std::string path = c.file.empty() ? Path("missing.dae") : Write(c.file, c.bytes);
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    EXPECT_FALSE(r.ok);
    // rfind from position 0 can match only at the start, so this checks that the error begins with
    // the path and ': '.
    EXPECT_EQ(r.error.rfind(path + ": ", 0), 0u) << r.error;
    EXPECT_GT(r.error.size(), path.size() + 2) << "a reason follows";
    std::string error;
    // ImportFile must refuse the same file with the same message, return 0 and add nothing to the
    // scene.
    EXPECT_EQ(tsxhost::ImportFile(path, &error), 0u);
    EXPECT_EQ(error, r.error);
    EXPECT_TRUE(tsxhost::SceneObjects().empty());
  }
  // A missing glb and a folder named like a glb are both refused with the path first; the folder
  // exists before either read.
  for (const std::string& missing : {Path("missing.glb"), dir.string() + "/folder.glb"}) {
    fs::create_directories(dir / "folder.glb");
    const tsxhost::ImportResult r = tsxhost::ReadFile(missing);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(missing + ": ", 0), 0u) << r.error;
  }
}

TEST_F(FormatsTest, UnwritableOutputsLeaveNothing) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(HoledBox());
  // FBX can't be written at all; the other four fail because nofolder doesn't exist. No file may
  // remain in either case.
  for (const char* name : {"out.fbx", "nofolder/out.glb", "nofolder/out.gltf", "nofolder/out.ply",
                           "nofolder/out.stl"}) {
    SCOPED_TRACE(name);
    const tsxhost::ExportResult r = tsxhost::WriteFile({obj}, Path(name));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(fs::exists(Path(name)));
  }
  // Extensions are matched without regard to case: a.GLB counts as glb and a.FBX as fbx.
  EXPECT_FALSE(tsxhost::CanWrite("a.fbx"));
  EXPECT_TRUE(tsxhost::CanWrite("a.GLB"));
  EXPECT_TRUE(tsxhost::CanRead("a.FBX"));
  EXPECT_TRUE(tsxhost::CanRead("a.dae"));
  EXPECT_FALSE(tsxhost::CanRead("a.mtl"));
  // The folder must be empty afterwards, so a failed write leaves no staged or partial file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0)
      << "no temporary left";
}

TEST_F(FormatsTest, ImportFileEntersTheSceneNamedAfterTheFile) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(HoledBox(), false);
  // The object takes the file's stem as its name, space kept and .glb dropped.
  ASSERT_TRUE(tsxhost::WriteFile({obj}, Path("Brick Wall.glb")).ok);
  tsxSobjDelete(obj);
  std::string error;
  const tsxSOBJ h = tsxhost::ImportFile(Path("Brick Wall.glb"), &error);
  ASSERT_NE(h, 0u) << error;
  EXPECT_EQ(tsxhost::ObjectName(h), "Brick Wall");
  EXPECT_EQ(tsxhost::SceneObjects(), std::vector<tsxSOBJ>{h});
  // 12 vertices: the 8 box corners and the 4 hole corners, welded.
  EXPECT_EQ(tsxPolyhGetNbrVxs(h), 12);
}

}  // namespace

namespace {

// Appends v low byte first, the little-endian order the 3DS chunks below use.
void Put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

// ---- orientation ---------------------------------------------------------------------------

struct Box3 {
  // Starts inverted so the first Add sets both corners; with no vertices lo stays above hi.
  Vec3f lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  void Add(const Vec3f& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

Box3 BoxOf(const std::vector<MeshData>& parts) {
  Box3 b;
  for (const MeshData& m : parts)
    for (const Vec3f& v : m.vertices) b.Add(v);
  return b;
}

// Files Blender wrote of one asymmetric, turned object (tests/formats/make_orientation.py)
// and a hand-written COLLADA file (+Y up, centimetres), each read here and by Blender's own
// importer: the two bounding boxes agree.
TEST(Orientation, EveryFormatLandsWhereBlenderPutsIt) {
  const fs::path folder = fs::path(MELDRA_FORMATS_FIXTURES) / "orientation";
  // Without the list the test stops here, naming the folder.
  std::ifstream list(folder / "blender_bbox.txt");
  ASSERT_TRUE(list) << folder;
  std::set<std::string> extensions;
  std::string line;
  // Each line holds a file name, then Blender's box as lo x y z and hi x y z; blank lines and
  // lines starting with # are skipped.
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name;
    Box3 want;
    in >> name >> want.lo.x >> want.lo.y >> want.lo.z >> want.hi.x >> want.hi.y >> want.hi.z;
    SCOPED_TRACE(name);
    const tsxhost::PartsResult r = tsxhost::ReadParts((folder / name).string());
    ASSERT_TRUE(r.ok) << r.error;
    const Box3 got = BoxOf(r.parts);
    // The tolerance is 1e-4 of the box's largest side, so fixtures in centimetres and in metres
    // are held to the same relative accuracy.
    const float size =
        std::max({want.hi.x - want.lo.x, want.hi.y - want.lo.y, want.hi.z - want.lo.z});
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR((&got.lo.x)[i], (&want.lo.x)[i], 1e-4f * size) << "axis " << i;
      EXPECT_NEAR((&got.hi.x)[i], (&want.hi.x)[i], 1e-4f * size) << "axis " << i;
    }
    extensions.insert(fs::path(name).extension().string());
  }
  // Every fixture format must be listed at least once, so a list that loses a format fails instead
  // of checking less.
  EXPECT_EQ(extensions, (std::set<std::string>{".dae", ".dxf", ".fbx", ".glb", ".gltf", ".obj",
                                               ".ply", ".stl", ".x3d"}));
}

// A 3DS file is stored +Z up, as its maker's program has it: read as stored. (Blender
// 3.4 writes no 3DS; this one is made here, chunk by chunk.)
TEST_F(FormatsTest, A3dsFileIsReadAsStored) {
  // A chunk is a 16-bit id, a 32-bit little-endian size that counts its 6-byte header and its
  // body, then the body; nesting chunks builds the file.
  auto chunk = [](uint16_t id, const std::string& body) {
    std::string c;
    Put16(c, id);
    const uint32_t size = uint32_t(6 + body.size());
    for (int k = 0; k < 4; ++k) c.push_back(char((size >> (8 * k)) & 0xFF));
    return c + body;
  };
  // The box runs from 1,2,3 to 2,4,7, volume 1 x 2 x 4 = 8, with every bound different so a
  // swapped or flipped axis shows in the bounds.
  const std::vector<Vec3f> v = meldra_test::BoxVertices({1, 2, 3}, {2, 4, 7});
  std::string vertices, faces;
  // The vertex list is a 16-bit count, then each position as three little-endian floats.
  Put16(vertices, uint16_t(v.size()));
  for (const Vec3f& p : v)
    for (float f : {p.x, p.y, p.z}) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int k = 0; k < 4; ++k) vertices.push_back(char((bits >> (8 * k)) & 0xFF));
    }
  // 12 triangles, each quad split along its 0-2 diagonal; each entry is three 16-bit indices and a
  // 16-bit word set to 0.
  Put16(faces, 12);
  for (const auto& q : meldra_test::kBoxQuads)
    for (const std::array<int, 3>& t :
         {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      for (int i : t) Put16(faces, uint16_t(i));
      Put16(faces, 0);
    }
  const std::string mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces));
  const std::string file =
      chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, std::string("block", 6) + mesh)));
  const tsxhost::PartsResult r = tsxhost::ReadParts(Write("block.3ds", file));
  ASSERT_TRUE(r.ok) << r.error;
  const Box3 b = BoxOf(r.parts);
  EXPECT_NEAR(b.lo.x, 1, 1e-6);
  EXPECT_NEAR(b.lo.y, 2, 1e-6);
  EXPECT_NEAR(b.lo.z, 3, 1e-6);
  EXPECT_NEAR(b.hi.x, 2, 1e-6);
  EXPECT_NEAR(b.hi.y, 4, 1e-6);
  EXPECT_NEAR(b.hi.z, 7, 1e-6);
  EXPECT_NEAR(Volume(r.parts[0]), 8.0, 1e-5) << "faces point outwards";
}

// ---- faces without area, broken parts, files that are no model -----------------------------

// A unit square of two triangles, then a triangle whose corners lie on one line and one
// through a vertex twice: as STL, PLY and OBJ.
TEST_F(FormatsTest, FacesWithoutAreaAreLeftOutWithTheirNumberInEveryFormat) {
  const std::vector<std::array<Vec3f, 3>> tris = {
      {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{1, 1, 0}},
      {Vec3f{0, 0, 0}, Vec3f{1, 1, 0}, Vec3f{0, 1, 0}},
      {Vec3f{0, 0, 0}, Vec3f{0.5f, 0.5f, 0}, Vec3f{1, 1, 0}},  // on the diagonal
      {Vec3f{1, 0, 0}, Vec3f{1, 1, 0}, Vec3f{1, 0, 0}},        // one corner twice
  };
  // Each triangle has its own 3 vertices, 12 in all; PLY indexes them from 0.
  std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 12\nproperty float x\nproperty float y\n"
      "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n";
  std::string obj;
  for (const auto& t : tris)
    for (const Vec3f& p : t) {
      std::ostringstream s;
      s << p.x << ' ' << p.y << ' ' << p.z << '\n';
      ply += s.str();
      obj += "v " + s.str();
    }
  for (int f = 0; f < 4; ++f) {
    ply += "3 " + std::to_string(3 * f) + " " + std::to_string(3 * f + 1) + " " +
           std::to_string(3 * f + 2) + "\n";
    // OBJ indexes from 1, so face f uses 3f + 1 to 3f + 3.
    obj += "f " + std::to_string(3 * f + 1) + " " + std::to_string(3 * f + 2) + " " +
           std::to_string(3 * f + 3) + "\n";
  }
  const std::vector<std::pair<std::string, std::string>> files = {
      {"flat.stl", AsciiStl(tris)}, {"flat.ply", ply}, {"flat.obj", obj}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, bytes);
    const tsxhost::PartsResult r = tsxhost::ReadParts(path);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].faces.size(), 2u);
    EXPECT_NEAR(MeshArea(r.parts[0]), 1.0, 1e-6);
    // The two faces without area are reported once, as a count, and the file still reads with area
    // 1.
    EXPECT_EQ(r.warnings, std::vector<std::string>{path + ": 2 faces without area left out"});
  }
  // Nothing but such faces: no model.
  const std::string path = Write("line.stl", AsciiStl({tris[2], tris[3]}));
  const tsxhost::PartsResult r = tsxhost::ReadParts(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, path + ": no faces: its 2 faces enclose no area");
}

TEST(FacesWithoutArea, AreTheFacesOnOneLineAsFarAsFloatsTell) {
  struct Case {
    const char* name;
    std::vector<Vec3f> points;
    bool area;
  };
  const std::vector<Case> cases = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      {"needle a float step wide",
       {{0, 0, 0}, {1, 0, 0}, {0.5f, std::nextafter(0.0f, 1.0f), 0}},
       true},
      {"corner rounded onto a long edge", {{0, 0, 0}, {3, 1, 0}, {1, 1.0f / 3, 0}}, false},
      {"corner a float step off an edge along an axis",
       {{0, 0, 0}, {3, 0, 0}, {1, 0, 1e-7f}},
       true},
      {"third of the way, rounded",
       {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.2f, 0.3f, 0.4f}},
       false},
      {"all at one place", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, false},
      {"quad folded onto a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}}, false},
      {"quad with one corner off the line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1.5f}}, true},
      {"tiny triangle far from the origin",
       {{1000, 1000, 0}, {1000.001f, 1000, 0}, {1000, 1000.001f, 0}},
       true},
      {"large and small coordinates", {{1e30f, 0, 0}, {0, 1e-10f, 0}, {0, 0, 1e-10f}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tsxCORNER> ring;
    // Corners 0..n-1 walk the points in order.
    for (int i = 0; i < int(c.points.size()); ++i) ring.push_back(C(i));
    EXPECT_EQ(tsxhost::EnclosesArea(c.points.data(), ring.data(), ring.size()), c.area);
  }
}

// A glTF file of two nodes whose second mesh holds a vertex that is no number: the first
// part is read, the second skipped by name.
std::string GltfWithTwoMeshes(bool secondBroken) {
  std::string buffer;
  const float good[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  float bad[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // bad[4] is the y of the second triangle's second vertex.
  if (secondBroken) bad[4] = NAN;
  buffer.append(reinterpret_cast<const char*>(good), sizeof good);
  buffer.append(reinterpret_cast<const char*>(bad), sizeof bad);
  // Each 3 bytes become four 6-bit digits, high bits first; the 72-byte buffer is 24 whole groups,
  // so no padding is needed and the reads at i + 1 and i + 2 stay inside.
  static const char* const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < buffer.size(); i += 3) {
    const uint32_t n = (uint32_t(uint8_t(buffer[i])) << 16) |
                       (uint32_t(uint8_t(buffer[i + 1])) << 8) | uint8_t(buffer[i + 2]);
    for (int k = 3; k >= 0; --k) b64 += kDigits[(n >> (6 * k)) & 63];
  }
  // Each node's triangle is 9 floats, 36 bytes: the first view covers bytes 0..35, the second
  // 36..71.
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "keel", "mesh": 0}, {"name": "mast", "mesh": 1}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}, {"primitives": [{"attributes": {"POSITION": 1}}]}],
  "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,)" +
         b64 + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}]})";
}

// The bad vertex is in mast's mesh, so mast is named in the warning and keel alone is read.
TEST_F(FormatsTest, ABrokenPartIsSkippedByNameAndTheOthersRead) {
  const std::string path = Write("boat.gltf", GltfWithTwoMeshes(true));
  const tsxhost::PartsResult parts = tsxhost::ReadParts(path);
  ASSERT_TRUE(parts.ok) << parts.error;
  ASSERT_EQ(parts.parts.size(), 1u);
  EXPECT_EQ(parts.parts[0].name, "keel");
  EXPECT_EQ(parts.warnings,
            std::vector<std::string>{
                path + ": part 'mast' skipped: a vertex that is not a finite number"});
  // ReadFile joins the readable parts into one mesh, keel's single triangle, with the same
  // warning.
  const tsxhost::ImportResult whole = tsxhost::ReadFile(path);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.mesh.faces.size(), 1u);
  EXPECT_EQ(whole.warnings, parts.warnings);
  // The same file without the NaN reads, so the skip comes from the bad value and not from the
  // file's layout.
  ASSERT_TRUE(tsxhost::ReadParts(Write("sound.gltf", GltfWithTwoMeshes(false))).ok);
}

// Text files as other programs write them: a PLY header with lines of no keyword
// (Blender's old exporter), byte-order marks, UTF-16.
TEST_F(FormatsTest, TextWithAByteOrderMarkOrInUtf16Reads) {
  const std::string ply =
      "ply\nformat ascii 1.0\nobj_info made by hand\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
      "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  const std::string stl = AsciiStl({{Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}}});
  // After the byte-order mark each byte becomes a 16-bit unit with a zero high byte; this encodes
  // only ASCII, which both texts are.
  auto utf16 = [](const std::string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
      out += bigEndian ? '\0' : c;
      out += bigEndian ? c : '\0';
    }
    return out;
  };
  // remark.ply keeps the first two lines, 4 + 17 = 21 characters, adds a line of free text, then
  // the rest of ply, which already holds the obj_info line.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"plain.ply", ply},
      {"remark.ply",
       "ply\nformat ascii 1.0\nCreated by Blender3D 247 - www.blender.org, source file: \n" +
           ply.substr(21)},
      {"marked.ply", "\xEF\xBB\xBF" + ply},
      {"marked.stl", "\xEF\xBB\xBF" + stl},
      {"little.stl", utf16(stl, false)},
      {"big.ply", utf16(ply, true)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const tsxhost::ImportResult r = tsxhost::ReadFile(Write(name, bytes));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mesh.faces.size(), 1u);
    EXPECT_EQ(r.mesh.vertices.size(), 3u);
  }
}

// Files that are no model, or not a whole one, which the library would read as one: each
// is refused with the file's name and what is wrong, quoting at most a short excerpt.
TEST_F(FormatsTest, GarbageTheLibraryWouldTakeIsRefusedSayingWhatIsWrong) {
  const std::string plyHead =
      "ply\nformat ascii 1.0\nelement vertex 40\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  // Three vertices of three zero floats fill 36 bytes; then one face, a count byte of 3 and three
  // 4-byte indices; the second declared face is missing.
  std::string binaryPly =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n" +
      std::string(36, '\0') + std::string("\x03", 1) + std::string(12, '\0');
  const std::string amf =
      "<?xml version=\"1.0\"?>\n<amf><object id=\"0\"><mesh><vertices>\n"
      "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>\n"
      "<vertex><coordinates><x>1</x><y>a</y><z>0</z></coordinates></vertex>\n"
      "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>\n"
      "</vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume></mesh></"
      "object></amf>\n";
  struct Case {
    const char* file;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"cut.ply", plyHead + "0 0 0\n1 0 0\n", "truncated: 2 of 40 vertices"},
      {"cut_binary.ply", binaryPly, "truncated: 1 of 2 faces"},
      {"cut_large.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 1200\nproperty float x\nproperty "
       "float y\n"
       "property float z\nend_header\n" +
           std::string(120 * 12 + 5, '\0'),
       "truncated: 120 of 1,200 vertices"},
      {"letter.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty "
       "float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 zero 0\n0 1 "
       "0\n3 0 1 2\n",
       "'zero' where a number goes (line 11)"},
      {"count.off", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "truncated: 0 of 1 faces"},
      {"short vertex.off", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
       "a vertex of 2 coordinates (line 4)"},
      {"short.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "truncated: 1 of 2 faces"},
      {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "vertex index 3 out of range (3 vertices) (line 6)"},
      {"letter.amf", amf, "'a' where a number of <y> goes (line 4)"},
      {"long.ply", plyHead + std::string(400, 'x') + "\n",
       "'" + std::string(40, 'x') + "...' where a number goes (line 10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Write(c.file, c.bytes);
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    EXPECT_FALSE(r.ok);
    // The whole message is compared: path, ': ', then the reason.
    EXPECT_EQ(r.error, path + ": " + c.reason);
  }
}

}  // namespace

namespace {

// A binary PLY body whose first byte is a line feed (-0.005 as a float starts with 0x0A):
// the reading library would take it for the header's end and read every value a byte
// late. Written by our own writer, it reads back where it was.
TEST_F(FormatsTest, ABinaryPlyWhoseBodyStartsWithALineFeedReadsBack) {
  MeshData m;
  m.name = "small";
  // A cube of side 0.01 centred on the origin, so its first coordinate is -0.005.
  m.vertices = meldra_test::BoxVertices({-0.005f, -0.005f, -0.005f}, {0.005f, 0.005f, 0.005f});
  for (const auto& q : meldra_test::kBoxQuads) {
    FaceData f;
    for (int k : q) f.corners.push_back(C(k));
    m.faces.push_back(f);
  }
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  const std::string path = Path("small.ply");
  ASSERT_TRUE(tsxhost::WriteFile({obj}, path).ok);
  const std::string bytes = Read(path);
  // end_header\n is 11 characters, so this is the first body byte; if it isn't a line feed the
  // case below isn't exercised.
  ASSERT_EQ(bytes[bytes.find("end_header\n") + 11], '\n') << "the case this test is about";
  const tsxhost::ImportResult r = tsxhost::ReadFile(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.mesh.faces.size(), 6u);
  // The cube's volume is 0.01^3 = 1e-6, within 1e-9, so values read a byte late would show.
  EXPECT_NEAR(Volume(r.mesh), 1e-6, 1e-9);
}

}  // namespace
