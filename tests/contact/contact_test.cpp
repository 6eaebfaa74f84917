#include "contact.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "box.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "fixtures.hpp"
#include "meshreport.hpp"
#include "io/obj.hpp"
#include "progress.hpp"
#include "runcontext.hpp"
#include "tsxhost.hpp"

namespace {

using meldra::ContactFace;
using meldra::ContactMesh;

// Every corner gets its own texture coordinate from one affine map of the world, so a
// cut face's new corners can be checked against the map at their position.
tsxUV MapUv(const Vec3f& p) {
  return {0.1f * p.x + 0.2f * p.y + 0.3f * p.z, 0.3f * p.x - 0.1f * p.y + 0.2f * p.z};
}

std::vector<const std::vector<tsxCORNER>*> RingsOf(const ContactFace& f) {
  std::vector<const std::vector<tsxCORNER>*> rings{&f.corners};
  for (const auto& h : f.holes) rings.push_back(&h);
  return rings;
}

// Leaves out vertices and texture coordinates that no corner uses, as the assembly's
// writing does; keeps the order of the rest.
void DropUnused(ContactMesh& mesh) {
  std::vector<int32_t> vmap(mesh.vertices.size(), -1), tmap(mesh.uvs.size(), -1);
  for (const auto& f : mesh.faces)
    for (const auto* r : RingsOf(f))
      for (const auto& c : *r) {
        if (c.vindex >= 0) vmap[c.vindex] = 0;
        if (c.uvindex >= 0) tmap[c.uvindex] = 0;
      }
  auto squeeze = [](auto& values, std::vector<int32_t>& map) {
    int32_t next = 0;
    for (size_t i = 0; i < map.size(); ++i)
      if (map[i] == 0) values[next] = values[i], map[i] = next++;
    values.resize(next);
  };
  squeeze(mesh.vertices, vmap);
  squeeze(mesh.uvs, tmap);
  for (auto& f : mesh.faces)
    for (const auto* r : RingsOf(f))
      for (auto& c : const_cast<std::vector<tsxCORNER>&>(*r)) {
        if (c.vindex >= 0) c.vindex = vmap[c.vindex];
        if (c.uvindex >= 0) c.uvindex = tmap[c.uvindex];
      }
}

struct V3 {
  double x, y, z;
};
V3 Sub(const Vec3f& a, const Vec3f& b) {
  return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Area vector of a face (outer ring plus holes, which wind against it).
V3 AreaVector(const ContactMesh& m, const ContactFace& f) {
  V3 a{0, 0, 0};
  auto ring = [&](const std::vector<tsxCORNER>& r) {
    const Vec3f& o = m.vertices[r[0].vindex];
    for (size_t i = 1; i + 1 < r.size(); ++i) {
      const V3 c = Cross(Sub(m.vertices[r[i].vindex], o), Sub(m.vertices[r[i + 1].vindex], o));
      a = {a.x + c.x / 2, a.y + c.y / 2, a.z + c.z / 2};
    }
  };
  ring(f.corners);
  for (auto& h : f.holes) ring(h);
  return a;
}

// Divergence theorem: each planar face adds (a point of it) . (its area vector) / 3.
double Volume(const ContactMesh& m) {
  double v = 0;
  for (const auto& f : m.faces) {
    const V3 a = AreaVector(m, f);
    const Vec3f& p = m.vertices[f.corners[0].vindex];
    v += (p.x * a.x + p.y * a.y + p.z * a.z) / 3;
  }
  return v;
}

int MaterialFor(int part, V3 n) {
  const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const double c[3] = {n.x / l, n.y / l, n.z / l};
  for (int a = 0; a < 3; ++a)
    if (std::fabs(c[a]) > 0.999) return 10 * part + 2 * a + (c[a] > 0);
  return 10 * part + 6;
}

// Parts are built by adding convex solids: vertices, and faces as rings of them; each
// face turned outward from the solid's centre, given its material and per-corner uvs.
class Kit {
 public:
  ContactMesh mesh;

  int Vertex(Vec3f p) {
    mesh.vertices.push_back(p);
    return static_cast<int>(mesh.vertices.size() - 1);
  }
  // Faces of one solid; rings of vertex indices; the solid's centre orients them.
  void Solid(int part, const std::vector<std::vector<int>>& rings, Vec3f centre) {
    for (auto ring : rings) {
      ContactFace f;
      f.part = part;
      f.source = static_cast<int32_t>(mesh.faces.size());
      for (int v : ring) f.corners.push_back({v, -1, {}});
      V3 n = AreaVector(mesh, f);
      const Vec3f& p = mesh.vertices[ring[0]];
      const V3 out = Sub(p, centre);
      if (n.x * out.x + n.y * out.y + n.z * out.z < 0) {
        std::reverse(f.corners.begin(), f.corners.end());
        n = {-n.x, -n.y, -n.z};
      }
      for (auto& c : f.corners) {
        c.uvindex = static_cast<int32_t>(mesh.uvs.size());
        mesh.uvs.push_back(MapUv(mesh.vertices[c.vindex]));
        c.data[0] = static_cast<uint8_t>(part + 1);
      }
      f.material = static_cast<uint16_t>(MaterialFor(part, n));
      mesh.faces.push_back(f);
    }
  }
  // A box; tri[k] splits face k of the box (box.hpp's order) into two triangles along
  // the diagonal from its corner 0 (1) or corner 1 (2).
  void Box(int part, Vec3f lo, Vec3f hi, std::vector<int> tri = {}) {
    const auto v = meldra_test::BoxVertices(lo, hi);
    int base = static_cast<int>(mesh.vertices.size());
    for (auto p : v) Vertex(p);
    std::vector<std::vector<int>> rings;
    for (int k = 0; k < 6; ++k) {
      const int* q = meldra_test::kBoxQuads[k];
      const int t = k < static_cast<int>(tri.size()) ? tri[k] : 0;
      if (t == 1) {
        rings.push_back({base + q[0], base + q[1], base + q[2]});
        rings.push_back({base + q[0], base + q[2], base + q[3]});
      } else if (t == 2) {
        rings.push_back({base + q[1], base + q[2], base + q[3]});
        rings.push_back({base + q[1], base + q[3], base + q[0]});
      } else {
        rings.push_back({base + q[0], base + q[1], base + q[2], base + q[3]});
      }
    }
    Solid(part, rings, Mid(lo, hi));
  }
  // An upright prism of n sides about (0, 0); each cap a fan of triangles from corner
  // `fan` (or one n-gon when fan < 0).
  void Prism(int part, int n, float z0, float z1, int fanBottom, int fanTop) {
    const int base = static_cast<int>(mesh.vertices.size());
    for (float z : {z0, z1})
      for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        Vertex({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), z});
      }
    std::vector<std::vector<int>> rings;
    for (int i = 0; i < n; ++i)
      rings.push_back({base + i, base + (i + 1) % n, base + n + (i + 1) % n, base + n + i});
    for (int cap = 0; cap < 2; ++cap) {
      const int fan = cap ? fanTop : fanBottom, off = base + cap * n;
      if (fan < 0) {
        std::vector<int> r;
        for (int i = 0; i < n; ++i) r.push_back(off + i);
        rings.push_back(r);
      } else {
        for (int i = 1; i + 1 < n; ++i)
          rings.push_back({off + fan, off + (fan + i) % n, off + (fan + i + 1) % n});
      }
    }
    Solid(part, rings, {0, 0, (z0 + z1) / 2});
  }
  // A wall x in [0, 4], y and z in [0, 2]: its end x = 0 a 4 x 4 grid of quads, each long
  // side four strips, the far end one 16-gon through the strips' corners.
  void Wall(int part) {
    int g[5][5];
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) g[j][i] = Vertex({0, 0.5f * i, 0.5f * j});
    std::vector<std::vector<int>> rings;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        rings.push_back({g[j][i], g[j][i + 1], g[j + 1][i + 1], g[j + 1][i]});
    // Ring of the end's boundary, walked once around, and its copy at x = 4.
    std::vector<int> edge;
    for (int i = 0; i < 4; ++i) edge.push_back(g[0][i]);
    for (int j = 0; j < 4; ++j) edge.push_back(g[j][4]);
    for (int i = 4; i > 0; --i) edge.push_back(g[4][i]);
    for (int j = 4; j > 0; --j) edge.push_back(g[j][0]);
    std::vector<int> far;
    for (int v : edge) {
      const Vec3f p = mesh.vertices[v];
      far.push_back(Vertex({4, p.y, p.z}));
    }
    for (size_t k = 0; k < edge.size(); ++k) {
      const size_t n = (k + 1) % edge.size();
      rings.push_back({edge[k], edge[n], far[n], far[k]});
    }
    rings.push_back(far);
    Solid(part, rings, {2, 1, 1});
  }
  double PartsVolume() const { return Volume(mesh); }

 private:
  static Vec3f Mid(Vec3f a, Vec3f b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }
};

struct Expect {
  int contacts;
  int vertices;
  int faces;
  int holes;
  int untouched;        // input faces found unchanged in the result
  int verticesAdded;    // -1: not checked
  int cornersInserted;  // -1: not checked
  double volumeSlack;   // allowed volume change (the parts moved within the tolerance)
  int welded = 0;       // vertices welded onto the other side's
};

struct Case {
  std::string name;
  std::function<void(Kit&)> build;
  Expect want;
};

bool SameFace(const ContactMesh& a, const ContactFace& fa, const ContactMesh& b,
              const ContactFace& fb) {
  if (fa.material != fb.material || fa.part != fb.part || fa.holes.size() != fb.holes.size() ||
      fa.corners.size() != fb.corners.size())
    return false;
  for (size_t i = 0; i < fa.corners.size(); ++i) {
    const tsxCORNER &x = fa.corners[i], &y = fb.corners[i];
    if (std::memcmp(x.data, y.data, sizeof x.data) != 0) return false;
    const Vec3f &p = a.vertices[x.vindex], &q = b.vertices[y.vindex];
    if (p.x != q.x || p.y != q.y || p.z != q.z) return false;
    const tsxUV &s = a.uvs[x.uvindex], &t = b.uvs[y.uvindex];
    if (s.u != t.u || s.v != t.v) return false;
  }
  return true;
}

// The result as host face records, for the shared edge report.
meldra::EdgeReport Edges(const ContactMesh& m) {
  std::vector<std::vector<tsxHOLE>> holes(m.faces.size());
  std::vector<std::vector<tsxHOLE*>> holePtrs(m.faces.size());
  std::vector<tsxFACE> faces(m.faces.size());
  std::vector<tsxFACE*> ptrs;
  for (size_t i = 0; i < m.faces.size(); ++i) {
    auto& f = const_cast<ContactFace&>(m.faces[i]);
    for (auto& h : f.holes) holes[i].push_back({static_cast<int16_t>(h.size()), h.data()});
    for (auto& h : holes[i]) holePtrs[i].push_back(&h);
    faces[i] = {static_cast<int16_t>(f.corners.size()), f.corners.data(),
                static_cast<int32_t>(f.holes.size()),
                holePtrs[i].empty() ? nullptr : holePtrs[i].data(), f.material};
    ptrs.push_back(&faces[i]);
  }
  return meldra::CountEdges(ptrs.data(), static_cast<int>(ptrs.size()),
                            static_cast<int>(m.vertices.size()));
}

class ContactCases : public ::testing::TestWithParam<Case> {
 protected:
  meldra::RunContext ctx;  // nothing shown
};

// The kits' tolerance: the tool window's default accuracy.
const meldra::PointTolerance kTolerance = meldra::PointTolerance::Thousandths(0.01);

TEST_P(ContactCases, JoinsClosedWithTheExpectedMesh) {
  const Case& c = GetParam();
  Kit kit;
  c.build(kit);
  const ContactMesh input = kit.mesh;
  const double before = Volume(input);
  ContactMesh m = input;
  meldra::ContactReport report;
  ASSERT_TRUE(meldra::CutContacts(m, kTolerance, report, ctx));
  DropUnused(m);

  EXPECT_EQ(report.contacts, c.want.contacts);
  EXPECT_EQ(static_cast<int>(m.vertices.size()), c.want.vertices);
  EXPECT_EQ(static_cast<int>(m.faces.size()), c.want.faces);
  int holes = 0;
  for (auto& f : m.faces) holes += static_cast<int>(f.holes.size());
  EXPECT_EQ(holes, c.want.holes);
  EXPECT_EQ(report.verticesWelded, c.want.welded);
  if (c.want.verticesAdded >= 0) {
    EXPECT_EQ(report.verticesAdded, c.want.verticesAdded);
  }
  if (c.want.cornersInserted >= 0) {
    EXPECT_EQ(report.cornersInserted, c.want.cornersInserted);
  }

  // Closed, same volume, no two vertices within the tolerance.
  const meldra::EdgeReport e = Edges(m);
  EXPECT_EQ(e.boundaryEdges, 0);
  EXPECT_EQ(e.nonManifoldEdges, 0);
  EXPECT_TRUE(e.Closed());
  EXPECT_NEAR(Volume(m), before, c.want.volumeSlack + 1e-5 * std::fabs(before));
  // Within each object (parts joined by a contact), no two vertices coincide.
  std::vector<int> object(m.vertices.size(), -1);
  auto root = [&](int p) {
    for (bool moved = true; moved;) {
      moved = false;
      for (auto [a, b] : report.partLinks)
        if (b == p) p = a, moved = true;
    }
    return p;
  };
  for (auto& f : m.faces)
    for (auto& k : f.corners) object[k.vindex] = root(f.part);
  for (size_t i = 0; i < m.vertices.size(); ++i)
    for (size_t j = i + 1; j < m.vertices.size(); ++j)
      if (object[i] == object[j]) {
        EXPECT_FALSE(meldra::PointsCoincide(m.vertices[i], m.vertices[j], kTolerance.Value()))
            << "vertices " << i << " and " << j;
      }

  // Every corner's texture coordinate is the map at its position (up to the map's slope
  // times the tolerance where parts moved by a weld or stand off the plane); every face
  // keeps the material of its part and side, and its corners' data.
  const double uvSlack = c.want.volumeSlack > 0 ? 0.4 * 0.0105 : 1e-5;
  for (auto& f : m.faces) {
    auto ring = [&](const std::vector<tsxCORNER>& r) {
      for (auto& k : r) {
        ASSERT_GE(k.uvindex, 0);
        const tsxUV want = MapUv(m.vertices[k.vindex]), got = m.uvs[k.uvindex];
        EXPECT_NEAR(got.u, want.u, uvSlack);
        EXPECT_NEAR(got.v, want.v, uvSlack);
        // A corner the face had keeps its data; a corner the cut added has none.
        EXPECT_TRUE(k.data[0] == 0 || k.data[0] == f.part + 1) << int(k.data[0]);
      }
    };
    ring(f.corners);
    for (auto& h : f.holes) ring(h);
    EXPECT_EQ(f.material, MaterialFor(f.part, AreaVector(m, f)));
    ASSERT_GE(f.source, 0);
    EXPECT_EQ(f.material, input.faces[f.source].material);
    EXPECT_EQ(f.part, input.faces[f.source].part);
  }
  int untouched = 0;
  for (auto& f : input.faces)
    for (auto& g : m.faces)
      if (SameFace(input, f, m, g)) {
        ++untouched;
        break;
      }
  EXPECT_EQ(untouched, c.want.untouched);
}

// Shifts of a part that keep its contact within the tolerance (0.0047 units) but not bit for bit.
constexpr Vec3f kJitter{0.004f, -0.002f, 0.0013f};
Vec3f Add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

const Case kCases[] = {
    {"TriangulatedBoxesAlongOtherDiagonals",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1});
       k.Box(1, {0, 0, 1}, {1, 1, 2}, {2, 1, 1, 1, 1, 1});
     },
     {1, 12, 20, 0, 20, 0, 0, 0, 4}},
    {"StackedCylindersWithTriangulatedCaps",
     [](Kit& k) {
       k.Prism(0, 8, 0, 1, -1, 0);
       k.Prism(1, 8, 1, 2, 3, -1);
     },
     {1, 24, 18, 0, 18, 0, 0, 0, 8}},
    {"PillarAgainstASubdividedWallEnd",
     [](Kit& k) {
       k.Wall(0);
       k.Box(1, {-1, 0, 0}, {0, 2, 2});
     },
     {1, 36, 22, 0, 18, 0, 12, 0, 4}},
    {"ColumnInsideASlabTop",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {4, 4, 1});
       k.Box(1, {1, 1, 1}, {2, 2, 3});
     },
     {1, 16, 11, 1, 10, 0, 0, 0}},
    {"TwoColumnsInsideASlabTop",
     [](Kit& k) {
       // Two regions, though the slab's one top face overlaps both columns.
       k.Box(0, {0, 0, 0}, {4, 4, 1});
       k.Box(1, {1, 1, 1}, {2, 2, 3});
       k.Box(2, {2.5f, 2.5f, 1}, {3.5f, 3, 2});
     },
     {2, 24, 16, 2, 15, 0, 0, 0}},
    {"ColumnHalfOverTheSlabEdge",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {4, 4, 1});
       k.Box(1, {3, 1, 1}, {5, 2, 3});
     },
     {1, 18, 12, 0, 7, 2, 4, 0}},
    {"TriangulatedBoxesWithinTheTolerance",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1});
       k.Box(1, Add({0, 0, 1}, kJitter), Add({1, 1, 2}, kJitter), {2, 1, 1, 1, 1, 1});
     },
     // The welded corners move B's base onto A's top: the volume moves by up to the
     // shift times the contact's area.
     {1, 12, 20, 0, 12, 0, 0, 0.0047, 4}},
    {"ColumnInsideASlabWithinTheTolerance",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {4, 4, 1});
       k.Box(1, Add({1, 1, 1}, kJitter), Add({2, 2, 3}, kJitter));
     },
     {1, 16, 11, 1, 10, 0, 0, 0.0047}},
    {"SquaresOffByMoreThanTheToleranceAlongTheirPlane",
     [](Kit& k) {
       // No junction (corners 0.0106 apart), but a contact: slivers stay on both sides.
       k.Box(0, {0, 0, 0}, {1, 1, 1});
       k.Box(1, {1, 0.0106f, 0}, {2, 1.0106f, 1});
     },
     {1, 16, 12, 0, 6, 0, 4, 0}},
    {"BoxesTouchingAlongAnEdgeOnly",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {1, 1, 1});
       k.Box(1, {1, 0, 1}, {2, 1, 2});
     },
     {0, 16, 12, 0, 12, 0, 0, 0}},
    {"BoxesTouchingAtAPointOnly",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {1, 1, 1});
       k.Box(1, {1, 1, 1}, {2, 2, 2});
     },
     {0, 16, 12, 0, 12, 0, 0, 0}},
    {"BoxesOverlappingByLessThanTheTolerance",
     [](Kit& k) {
       k.Box(0, {0, 0, 0}, {1, 1, 1});
       k.Box(1, {0.996f, 0.5f, 1}, {2, 1.5f, 2});
     },
     {0, 16, 12, 0, 12, 0, 0, 0}},
    {"OverlappingBoxesFacingTheSameWay",
     [](Kit& k) {
       // Bottoms and tops share planes but face the same way.
       k.Box(0, {0, 0, 0}, {1, 1, 1});
       k.Box(1, {0.5f, 0, 0}, {1.5f, 1, 1});
     },
     {0, 16, 12, 0, 12, 0, 0, 0}},
};

// An abort requested before the stage stops it at its first tick with -1100.
TEST(Contacts, AnAbortStopsTheCut) {
  Kit kit;
  kit.Box(0, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1});
  kit.Box(1, {0, 0, 1}, {1, 1, 2}, {2, 1, 1, 1, 1, 1});
  meldra::RunContext ctx;
  ctx.RequestAbort();
  meldra::ContactReport report;
  EXPECT_FALSE(meldra::CutContacts(kit.mesh, kTolerance, report, ctx));
  EXPECT_EQ(ctx.LastError(), meldra::kErrAborted);
  EXPECT_EQ(report.contacts, 0);
}

// The kit's parts as host meshes, each keeping the vertices and uvs its faces use;
// material k of part p is entry k - 10 p of its list.
std::vector<tsxhost::MeshData> Parts(const ContactMesh& kit) {
  std::vector<tsxhost::MeshData> parts;
  for (const auto& f : kit.faces) {
    if (f.part >= static_cast<int>(parts.size())) parts.resize(f.part + 1);
    tsxhost::MeshData& m = parts[f.part];
    tsxhost::FaceData face;
    face.material = static_cast<uint16_t>(f.material - 10 * f.part);
    for (tsxCORNER c : f.corners) {
      m.vertices.push_back(kit.vertices[c.vindex]);
      m.uvs.push_back(kit.uvs[c.uvindex]);
      c.vindex = static_cast<int32_t>(m.vertices.size() - 1);
      c.uvindex = static_cast<int32_t>(m.uvs.size() - 1);
      face.corners.push_back(c);
    }
    m.faces.push_back(face);
  }
  for (size_t p = 0; p < parts.size(); ++p) {
    tsxhost::MeshData& m = parts[p];
    m.name = "part" + std::to_string(p);
    for (int k = 0; k < 7; ++k) {
      tsxhost::Material material;
      material.name = m.name + "_" + std::to_string(k);
      m.materials.push_back(material);
    }
    // Corners of one place share one vertex, as a modeller keeps them.
    std::vector<Vec3f> unique;
    for (auto& f : m.faces)
      for (auto& c : f.corners) {
        const Vec3f p = m.vertices[c.vindex];
        size_t i = 0;
        while (i < unique.size() &&
               !(unique[i].x == p.x && unique[i].y == p.y && unique[i].z == p.z))
          ++i;
        if (i == unique.size()) unique.push_back(p);
        c.vindex = static_cast<int32_t>(i);
      }
    m.vertices = unique;
  }
  return parts;
}

ContactMesh FromHost(const tsxhost::MeshData& m) {
  ContactMesh c;
  c.vertices.assign(m.vertices.begin(), m.vertices.end());
  c.uvs.assign(m.uvs.begin(), m.uvs.end());
  for (const auto& f : m.faces) c.faces.push_back({f.corners, f.holes, f.material, 0});
  return c;
}

// The same kits through the whole assembly of the command line: parts in the scene, one
// object out, written as OBJ and read back closed (holes need a writer that keeps them:
// those kits are checked on the object in the scene).
TEST_P(ContactCases, ThroughTheAssemblyAndAnObjFile) {
  const Case& c = GetParam();
  tsxhost::ResetScene();
  ctx.ClearError();
  Kit kit;
  c.build(kit);
  std::vector<tsxSOBJ> handles;
  for (const auto& p : Parts(kit.mesh)) handles.push_back(tsxhost::CreatePolyhedron(p));
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  meldra::AssembleOptions options;
  options.accuracy = 0.01;
  ASSERT_EQ(meldra_test::AssembleInto(handles, options, ctx, report, objects), 0);
  EXPECT_EQ(report.contacts, c.want.contacts);
  EXPECT_EQ(report.junctions, 0);
  EXPECT_EQ(report.weldedVertices, c.want.welded);
  if (c.want.contacts == 0) {
    EXPECT_TRUE(objects.Handles().empty());
    return;
  }
  ASSERT_EQ(objects.Handles().size(), 1u);
  const tsxSOBJ obj = objects.Handles()[0];
  EXPECT_EQ(tsxPolyhGetNbrVxs(obj), c.want.vertices);
  EXPECT_EQ(tsxPolyhGetNbrFaces(obj), c.want.faces);
  EXPECT_TRUE(meldra::CountEdges(obj).Closed());
  EXPECT_NEAR(Volume(FromHost(tsxhost::ReadMesh(obj))), Volume(kit.mesh),
              c.want.volumeSlack + 1e-5 * Volume(kit.mesh));
  if (c.want.holes > 0) return;

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("meldrakit-contact-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.obj").string();
  ASSERT_TRUE(tsxhost::ExportObjs(objects.Handles(), path).ok);
  const tsxhost::PartsResult back = tsxhost::ReadObjParts(path);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.parts.size(), 1u);
  const tsxhost::MeshData& read = back.parts[0];
  EXPECT_EQ(static_cast<int>(read.vertices.size()), c.want.vertices);
  EXPECT_EQ(static_cast<int>(read.faces.size()), c.want.faces);
  EXPECT_TRUE(meldra::CountEdges(tsxhost::CreatePolyhedron(read)).Closed());
  EXPECT_NEAR(Volume(FromHost(read)), Volume(kit.mesh),
              c.want.volumeSlack + 1e-4 * Volume(kit.mesh));
}

INSTANTIATE_TEST_SUITE_P(Table, ContactCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
