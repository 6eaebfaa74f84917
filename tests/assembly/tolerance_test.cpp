// The assembly's tolerance: derived from the parts by default, an accuracy too coarse for
// them refused, and whatever the tolerance, no part's own vertices merged and no face
// without area joined.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "contact.hpp"
#include "fixtures.hpp"
#include "kits.hpp"

namespace {

using meldra_test::GridBox;
using tsxhost::MeshData;

MeshData Named(MeshData m, const std::string& name) {
  m.name = name;
  return m;
}

// A cube of side `size` with its low corner at lo.
// Corners on the vertices, in order, without texture coordinates.
std::vector<tsxCORNER> Ring(const std::vector<int32_t>& vertices) {
  std::vector<tsxCORNER> ring;
  for (int32_t v : vertices) {
    tsxCORNER c{};
    c.vindex = v;
    c.uvindex = -1;
    ring.push_back(c);
  }
  return ring;
}

// Appends a face of new vertices at the points, in their order or (forward false)
// reversed; no texture coordinates.
void AppendFace(MeshData& m, std::initializer_list<Vec3f> points, bool forward) {
  const auto base = static_cast<int32_t>(m.vertices.size());
  const auto n = static_cast<int32_t>(points.size());
  m.vertices.insert(m.vertices.end(), points);
  std::vector<int32_t> vertices;
  for (int32_t k = 0; k < n; ++k) vertices.push_back(base + (forward ? k : n - 1 - k));
  tsxhost::FaceData f;
  f.corners = Ring(vertices);
  m.faces.push_back(f);
}

MeshData SmallCube(Vec3f lo, float size, const std::string& name) {
  return Named(meldra_test::MakeBox(lo, {lo.x + size, lo.y + size, lo.z + size}), name);
}

struct AutoKit {
  std::string name;
  std::function<std::vector<MeshData>()> parts;
  int junctions;
  int vertices, faces;  // the one object made
};

class Tolerance : public meldra_test::EngineTest {
 protected:
  std::vector<tsxSOBJ> Place(const std::vector<MeshData>& meshes) {
    std::vector<tsxSOBJ> handles;
    for (const MeshData& m : meshes) handles.push_back(tsxhost::CreatePolyhedron(m));
    return handles;
  }
  // The parts placed and read into mesh, then the junction stage alone at tolerance.
  meldra::AssemblyReport Junctions(const std::vector<MeshData>& meshes,
                                   const meldra::PointTolerance& tolerance,
                                   meldra::WorkingMesh& mesh) {
    const std::vector<tsxSOBJ> parts = Place(meshes);
    meldra::AssemblyReport report;
    EXPECT_TRUE(meldra::BuildWorkingMesh(meldra::ObjectParts(parts), mesh, ctx));
    EXPECT_TRUE(meldra::JoinJunctions(mesh, tolerance, report, ctx));
    return report;
  }
};

// Kits whose edges are finer than the window's default accuracy (0.01) or than a
// thousandth: without an accuracy the tolerance follows them and joins them exactly,
// every small part whole.
TEST_F(Tolerance, FollowsTheParts) {
  const std::vector<AutoKit> kits = {
      {"two boxes of 224 x 224 quads a side sharing a side (quad edge 0.0045)",
       [] {
         const float s = 224 * 0.0045f;
         return std::vector<MeshData>{GridBox({0, 0, 0}, {s, s, s}, 224, "left"),
                                      GridBox({s, 0, 0}, {2 * s, s, s}, 224, "right")};
       },
       // The shared side's corners are welded, its inner vertices left unused.
       224 * 224, 2 * (6 * 224 * 224 + 2) - 225 * 225 - 223 * 223, 10 * 224 * 224},
      {"two 1 cm cubes modelled in metres",
       [] {
         return std::vector<MeshData>{SmallCube({0, 0, 0}, 0.01f, "a"),
                                      SmallCube({0.01f, 0, 0}, 0.01f, "b")};
       },
       1, 12, 10},
      {"two cubes of 0.0002, below what thousandths express",
       [] {
         return std::vector<MeshData>{SmallCube({0, 0, 0}, 0.0002f, "a"),
                                      SmallCube({0, 0, 0.0002f}, 0.0002f, "b")};
       },
       1, 12, 10},
      {"a millimetre cube on a centimetre box of millimetre quads",
       [] {
         return std::vector<MeshData>{GridBox({0, 0, 0}, {0.01f, 0.01f, 0.01f}, 10, "box"),
                                      SmallCube({0.004f, 0.004f, 0.01f}, 0.001f, "stud")};
       },
       1, 602 + 8 - 4, 600 + 6 - 2},
  };
  for (const AutoKit& kit : kits) {
    SCOPED_TRACE(kit.name);
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> parts = Place(kit.parts());
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, {}, ctx, report, objects), 0);
    EXPECT_TRUE(report.automaticTolerance);
    EXPECT_GT(report.tolerance, 0.0);
    EXPECT_LE(report.tolerance, report.scale.finestEdge / 10);
    EXPECT_EQ(report.junctions, kit.junctions);
    ASSERT_EQ(report.objects.size(), 1u);
    EXPECT_EQ(report.objects[0].vertices, kit.vertices);
    EXPECT_EQ(report.objects[0].faces, kit.faces);
    EXPECT_TRUE(report.objects[0].edges.Closed());
    if (kit.faces < 1000) meldra_test::ExpectFacesTraced(parts, objects.Handles(), kit.junctions);
  }
}

// An accuracy under which the ends of a part's finest edge coincide is refused before
// anything is joined: its code, no message box, no object; the report names the finest
// edge, and the coarsest accuracy that works joins the kit.
TEST_F(Tolerance, AnAccuracyTooCoarseIsRefused) {
  struct Case {
    std::string name;
    std::vector<MeshData> parts;
    double accuracy;
    double edge;   // the finest edge
    double works;  // CoarsestAccuracyFor
    int part;      // the part with the finest edge, -1: either
  };
  const float s = 8 * 0.0045f;
  const std::vector<Case> cases = {
      {"boxes of quads 0.0045 wide at 0.01",
       {GridBox({0, 0, 0}, {s, s, s}, 8, "left"), GridBox({s, 0, 0}, {2 * s, s, s}, 8, "right")},
       0.01,
       0.0045,
       0.003,
       -1},
      {"1 cm cubes at 0.01",
       {meldra_test::MakeBox({0, 0, 0}, {1, 1, 1}), SmallCube({1, 0, 0}, 0.01f, "small")},
       0.01,
       0.01,
       0.009,
       1},
      {"1 cm cubes at 0.0096, which the thousandths rule makes 0.01",
       {meldra_test::MakeBox({0, 0, 0}, {1, 1, 1}), SmallCube({1, 0, 0}, 0.01f, "small")},
       0.0096,
       0.01,
       0.009,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> parts = Place(c.parts);
    const auto before = tsxhost::AllObjects();
    display.shown.clear();
    meldra::AssembleOptions options;
    options.accuracy = c.accuracy;
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    EXPECT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects),
              meldra::kErrToleranceTooCoarse);
    EXPECT_TRUE(display.shown.empty());
    EXPECT_TRUE(objects.Handles().empty());
    EXPECT_EQ(tsxhost::AllObjects(), before);
    EXPECT_FALSE(report.automaticTolerance);
    EXPECT_EQ(report.tolerance, c.accuracy);
    EXPECT_NEAR(report.scale.finestEdge, c.edge, 1e-6);
    if (c.part >= 0) EXPECT_EQ(report.scale.finestEdgePart, c.part);
    const double works = meldra::CoarsestAccuracyFor(report.scale);
    EXPECT_DOUBLE_EQ(works, c.works);
    options.accuracy = works;
    ASSERT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects), 0);
    ASSERT_EQ(report.objects.size(), 1u);  // joined (a junction or a contact)
    EXPECT_TRUE(report.objects[0].edges.Closed());
  }
  // An edge under half a thousandth leaves no accuracy in thousandths that works.
  meldra::PartsScale fine;
  fine.finestEdge = 0.0004;
  EXPECT_LT(meldra::CoarsestAccuracyFor(fine), 0);
}

// Part "sheet" has two squares that do not share a corner: their near corners lie 0.008
// apart, at x = 0.996 and 1.004. Part "pair" has two squares sharing the edge x = 1,
// each within 0.01 of one of them. Welding both junctions would merge the sheet's two
// corners through the pair's shared ones: the second is no junction, and the sheet's
// corners stay where they were.
TEST_F(Tolerance, NoWeldMergesTwoVerticesOfOnePart) {
  auto square = [](MeshData& m, float x0, float x1, bool up) {
    AppendFace(m, {Vec3f{x0, 0, 0}, Vec3f{x1, 0, 0}, Vec3f{x1, 1, 0}, Vec3f{x0, 1, 0}}, up);
  };
  MeshData sheet, pair;
  sheet.name = "sheet";
  square(sheet, 0, 0.996f, true);
  square(sheet, 1.004f, 2, true);
  sheet.materials.push_back({});
  pair.name = "pair";
  pair.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  for (std::vector<int32_t> ring :
       {std::vector<int32_t>{3, 2, 1, 0}, std::vector<int32_t>{2, 5, 4, 1}}) {
    tsxhost::FaceData f;
    f.corners = Ring(ring);
    pair.faces.push_back(f);
  }
  pair.materials.push_back({});
  meldra::WorkingMesh mesh;
  const meldra::AssemblyReport report =
      Junctions({sheet, pair}, meldra::PointTolerance::Thousandths(0.01), mesh);
  EXPECT_EQ(report.junctions, 1);
  EXPECT_EQ(report.weldedVertices, 4);
  ASSERT_EQ(mesh.FaceCount(), 2);  // the sheet's second square and the pair's
  EXPECT_EQ(mesh.facePart[0], 0);
  for (uint32_t c = mesh.OuterBegin(0); c < mesh.OuterEnd(0); ++c) {
    const int32_t v = mesh.corners[c].vindex;
    EXPECT_TRUE(v >= 4 && v < 8) << "the sheet's second square keeps its own corners";
    EXPECT_NE(mesh.vertices[v].x, 0.996f);
  }
}

// Two quads one unit apart at a tolerance of one unit, just across 2^21 where single
// precision steps from 1/8 to 1/4: their centres, 2^21 - 0.59375 and 2^21 + 0.40625 in y,
// would round to 2^21 - 0.625 and 2^21 + 0.5 in single precision, farther apart than the
// tolerance. The rings pair all the same.
TEST_F(Tolerance, RingsPairWhereTheirCentresRoundApart) {
  constexpr float kTwo21 = 2097152.0f;
  const float ys[4] = {kTwo21 - 3, kTwo21 + 2.5f, kTwo21 + 1.5f, kTwo21 - 3.375f};
  const float zs[4] = {0, 0, 4, 4};
  MeshData lower, upper;
  lower.name = "lower";
  upper.name = "upper";
  auto ring = [&](float shift) {
    std::vector<Vec3f> points;
    for (int k = 0; k < 4; ++k) points.push_back({0, ys[k] + shift, zs[k]});
    return points;
  };
  const std::vector<Vec3f> a = ring(0), b = ring(1);
  AppendFace(lower, {a[0], a[1], a[2], a[3]}, true);
  AppendFace(upper, {b[0], b[1], b[2], b[3]}, false);
  lower.materials.push_back({});
  upper.materials.push_back({});
  meldra::WorkingMesh mesh;
  const meldra::AssemblyReport report =
      Junctions({lower, upper}, meldra::PointTolerance::Distance(1.0), mesh);
  EXPECT_EQ(report.junctions, 1);
  EXPECT_EQ(report.weldedVertices, 4);
  EXPECT_EQ(mesh.FaceCount(), 0);
}

// The contact stage at 0.01 on a square whose edge has a vertex 0.008 from its corner,
// under a smaller square of another part: the two close vertices of the first part stay
// apart, as two corners of the cut face.
TEST_F(Tolerance, TheContactStageKeepsAPartsCloseVerticesApart) {
  meldra::ContactMesh m;
  m.vertices = {{0, 0, 0},         {0.008f, 0, 0},    {1, 0, 0},
                {1, 1, 0},         {0, 1, 0},         {0.25f, 0.25f, 0},
                {0.75f, 0.25f, 0}, {0.75f, 0.75f, 0}, {0.25f, 0.75f, 0}};
  auto face = [](std::vector<int32_t> ring, int32_t part) {
    meldra::ContactFace f;
    f.corners = Ring(ring);
    f.part = part;
    return f;
  };
  m.faces = {face({0, 1, 2, 3, 4}, 0), face({8, 7, 6, 5}, 1)};
  m.partVertexStart = {0, 5, 9};
  meldra::ContactReport report;
  ASSERT_TRUE(meldra::CutContacts(m, meldra::PointTolerance::Thousandths(0.01), report, ctx));
  EXPECT_EQ(report.contacts, 1);
  EXPECT_EQ(report.verticesWelded, 0);
  bool both = false;
  for (const meldra::ContactFace& f : m.faces) {
    if (f.part != 0) continue;
    bool has0 = false, has1 = false;
    for (const tsxCORNER& c : f.corners) has0 |= c.vindex == 0, has1 |= c.vindex == 1;
    both |= has0 && has1;
  }
  EXPECT_TRUE(both);
}

// Coordinates far from the tolerance's scale, or no number at all, change nothing of
// what pairs: each kit joins its two touching cubes once and keeps the odd part apart.
TEST_F(Tolerance, FarAndBrokenCoordinates) {
  struct Case {
    std::string name;
    std::vector<MeshData> parts;
    std::optional<double> accuracy;
    std::vector<int> vertices;  // of each object made, in order
  };
  MeshData broken = SmallCube({5, 0, 0}, 1, "broken");
  broken.vertices[0].x = std::nanf("");
  const std::vector<Case> cases = {
      {"unit cubes 100 km out, at a thousandth",
       {SmallCube({1e5f, 0, 0}, 1, "a"), SmallCube({1e5f + 1, 0, 0}, 1, "b")},
       0.001,
       {12}},
      {"cubes of 1e28 at 1e30, the tolerance following them",
       {SmallCube({1e30f, 0, 0}, 1e28f, "a"), SmallCube({1e30f + 1e28f, 0, 0}, 1e28f, "b")},
       std::nullopt,
       {12}},
      {"cubes at 1e17 at a thousandth: beyond the cells the search counts in",
       {SmallCube({1e17f, 0, 0}, 1e15f, "a"), SmallCube({1e17f + 1e15f, 0, 0}, 1e15f, "b")},
       0.001,
       {12}},
      {"a third part with a corner that is no number",
       {SmallCube({0, 0, 0}, 1, "a"), SmallCube({1, 0, 0}, 1, "b"), broken},
       0.001,
       {12, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsxhost::ResetScene();
    const std::vector<tsxSOBJ> parts = Place(c.parts);
    meldra::AssembleOptions options;
    options.accuracy = c.accuracy;
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects), 0);
    EXPECT_EQ(report.junctions, 1);
    ASSERT_EQ(report.objects.size(), c.vertices.size());
    for (std::size_t i = 0; i < c.vertices.size(); ++i)
      EXPECT_EQ(report.objects[i].vertices, c.vertices[i]) << i;
    EXPECT_EQ(report.objects[0].faces, 10);
    EXPECT_TRUE(report.objects[0].edges.Closed());
  }
}

// Two boxes that touch only along an edge, each carrying a face of no area along it
// (three corners on the edge, as mesh repair leaves them): those faces pair corner for
// corner, but a face without area is no junction and no contact.
TEST_F(Tolerance, FacesWithoutAreaJoinNothing) {
  // Along a slanted edge, so the middle corner is only as much on the line as rounding
  // allows.
  const Vec3f a{0, 0, 0}, b{0.3f, 0.7f, 0.1f};
  const Vec3f mid{(a.x + b.x) / 3, (a.y + b.y) / 3, (a.z + b.z) / 3};
  auto withSliver = [&](MeshData m, bool forward) {
    AppendFace(m, {a, mid, b}, forward);
    return m;
  };
  // Boxes on either side of the edge's line, far enough not to touch elsewhere.
  const std::vector<tsxSOBJ> parts = Place({withSliver(SmallCube({-2, -2, -2}, 1, "one"), true),
                                            withSliver(SmallCube({1, 1, 1}, 1, "two"), false)});
  meldra::AssembleOptions options;
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic" : "0.01");
    if (!automatic) options.accuracy = 0.01;
    meldra::AssemblyReport report;
    meldra::AssembledObjects objects;
    ASSERT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects), 0);
    EXPECT_EQ(report.junctions, 0);
    EXPECT_EQ(report.contacts, 0);
    EXPECT_TRUE(objects.Handles().empty());
  }
}

}  // namespace
