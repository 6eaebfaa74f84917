// Normals, further texture coordinate channels, colours and physically based materials
// through the join, the assembly's junctions and its contact cuts: every corner keeps
// its own attributes, and a corner a contact adds takes its face's, interpolated.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "io/faces.hpp"
#include "join.hpp"
#include "join_support.hpp"
#include "kits.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace meldra_test {
namespace {

using tsxhost::MeshData;

// The attributes every corner of face tag T gets at position p: a normal constant over
// the face and different for every face, a second channel and a colour affine in p (so
// that a new corner interpolated along an edge or by the face's affine fit gets exactly
// the value at its position). T is recovered from the channel.
Vec3f NormalOf(int tag) {
  const double a = 0.7 * tag, x = std::cos(a), y = std::sin(a), z = 0.5;
  const double l = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / l), static_cast<float>(y / l), static_cast<float>(z / l)};
}
double Affine(const Vec3f& p) { return 0.1 * p.x + 0.2 * p.y + 0.3 * p.z; }
tsxUV SecondUv(int tag, const Vec3f& p) {
  return {static_cast<float>(tag + Affine(p)),
          static_cast<float>(0.3 * p.x - 0.1 * p.y + 0.2 * p.z)};
}
std::array<float, 4> ColorOf(const Vec3f& p) {
  return {static_cast<float>(0.5 + 0.05 * p.x), static_cast<float>(0.5 + 0.05 * p.y),
          static_cast<float>(0.5 + 0.05 * p.z), 1.0f};
}

// Gives every face of the part the attributes of tag firstTag + face index.
MeshData WithAttributes(MeshData m, int firstTag) {
  m.attributes.uvChannels.resize(1);
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    const int tag = firstTag + static_cast<int>(f);
    auto add = [&](const std::vector<tsxCORNER>& ring) {
      for (const tsxCORNER& c : ring) {
        const Vec3f p = m.vertices[static_cast<std::size_t>(c.vindex)];
        m.attributes.normals.push_back(NormalOf(tag));
        m.attributes.uvChannels[0].push_back(SecondUv(tag, p));
        m.attributes.colors.push_back(ColorOf(p));
      }
    };
    add(m.faces[f].corners);
    for (const auto& h : m.faces[f].holes) add(h);
  }
  return m;
}

// Checks every corner of the object against the rule above (world = local: no
// placements here); returns the number of corners checked.
std::size_t ExpectAttributesHold(tsxSOBJ obj) {
  const MeshData m = tsxhost::ReadMesh(obj);
  const auto& a = m.attributes;
  std::size_t corners = 0;
  for (const auto& f : m.faces) {
    corners += f.corners.size();
    for (const auto& h : f.holes) corners += h.size();
  }
  EXPECT_EQ(a.normals.size(), corners);
  EXPECT_EQ(a.colors.size(), corners);
  EXPECT_EQ(a.uvChannels.size(), 1u);
  if (a.normals.size() != corners || a.colors.size() != corners || a.uvChannels.size() != 1)
    return 0;
  std::size_t i = 0;
  for (const auto& f : m.faces) {
    int faceTag = -1;
    auto check = [&](const std::vector<tsxCORNER>& ring) {
      for (const tsxCORNER& c : ring) {
        const Vec3f p = m.vertices[static_cast<std::size_t>(c.vindex)];
        const tsxUV uv = a.uvChannels[0][i];
        const int tag = static_cast<int>(std::lround(uv.u - Affine(p)));
        if (faceTag < 0) faceTag = tag;
        EXPECT_EQ(tag, faceTag) << "corner " << i
                                << ": every corner of a face keeps its face's attributes";
        EXPECT_NEAR(uv.u, SecondUv(tag, p).u, 1e-5) << i;
        EXPECT_NEAR(uv.v, SecondUv(tag, p).v, 1e-5) << i;
        const Vec3f n = a.normals[i], want = NormalOf(tag);
        EXPECT_NEAR(n.x * want.x + n.y * want.y + n.z * want.z, 1.0, 1e-6) << i;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.colors[i][k], ColorOf(p)[k], 1e-6) << i;
        ++i;
      }
    };
    check(f.corners);
    for (const auto& h : f.holes) check(h);
  }
  return i;
}

class CarryTest : public EngineTest {
 protected:
  // Joins the two objects as the tool window's button does; the third object (0 when the
  // join stopped, with LastError set).
  tsxSOBJ JoinPicked(tsxSOBJ first, tsxSOBJ second) {
    state.FirstObject = first;
    state.SecondObject = second;
    meldra::RunJoinHandler(state, ctx);
    return state.ThirdObject;
  }
};

tsxhost::Material Pbr(const std::string& name) {
  tsxhost::Material m;
  m.name = name;
  m.metallic = 0.75f;
  m.roughness = 0.25f;
  m.emission[0] = 1.0f;
  m.emission[2] = 0.5f;
  m.emissionStrength = 3.0f;
  m.alphaMode = tsxhost::AlphaMode::kMask;
  m.alphaCutoff = 0.3f;
  m.textures[tsxhost::kBaseColorTexture].image =
      std::make_shared<const std::string>("\x89PNG fake bytes");
  m.textures[tsxhost::kBaseColorTexture].mimeType = "image/png";
  m.textures[tsxhost::kNormalTexture].file = "/tmp/normal.png";
  m.textures[tsxhost::kNormalTexture].uvChannel = 1;
  return m;
}

TEST_F(CarryTest, TheJoinKeepsEveryCornersAttributesAndTheMaterials) {
  MeshData a = WithAttributes(WithFaceMaterials(MakeBox({0, 0, 0}, {1, 1, 1}), 0.25f), 0);
  for (std::size_t i = 0; i < a.materials.size(); ++i)
    a.materials[i] = Pbr("pbr" + std::to_string(i));
  const tsxSOBJ first = tsxhost::CreatePolyhedron(a);
  const tsxSOBJ second = tsxhost::CreatePolyhedron(WithAttributes(MakeSecondCube(1.0f), 100));
  const tsxSOBJ third = JoinPicked(first, second);
  ASSERT_EQ(ctx.LastError(), 0);
  EXPECT_EQ(ExpectAttributesHold(third), 40u);  // ten quads
  const MeshData result = tsxhost::ReadMesh(third);
  for (int t = 0; t < 5; ++t)  // the first object's faces but its junction face (5), in order
    EXPECT_EQ(result.materials.at(result.faces[t].material), a.materials.at(a.faces[t].material));
  // The sources are as they were.
  EXPECT_EQ(ExpectAttributesHold(first), 24u);
  EXPECT_EQ(tsxhost::ReadMesh(first).materials, a.materials);
}

TEST_F(CarryTest, TheSourcesAttributesOutliveThemInTheJoinedObject) {
  const tsxSOBJ first = tsxhost::CreatePolyhedron(WithAttributes(MakeBox({0, 0, 0}, {1, 1, 1}), 0));
  const tsxSOBJ second = tsxhost::CreatePolyhedron(WithAttributes(MakeSecondCube(1.0f), 100));
  const tsxSOBJ third = JoinPicked(first, second);
  ASSERT_EQ(ctx.LastError(), 0);
  tsxSobjDelete(first);
  tsxSobjDelete(second);
  EXPECT_EQ(ExpectAttributesHold(third), 40u);
  tsxSOBJ copy = 0;
  ASSERT_EQ(tsxGNodeCopy(third, &copy), tsxERR_SUCCESS);
  tsxSobjDelete(third);
  EXPECT_EQ(ExpectAttributesHold(copy), 40u);
}

TEST_F(CarryTest, AModelWithoutAttributesComesOutWithout) {
  const tsxSOBJ first = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  const tsxSOBJ second = tsxhost::CreatePolyhedron(MakeSecondCube(1.0f));
  JoinPicked(first, second);
  ASSERT_EQ(ctx.LastError(), 0);
  EXPECT_TRUE(tsxhost::ReadMesh(state.ThirdObject).attributes.empty());
}

// A face without area that a reader leaves out takes its corners' attributes with it:
// the faces after it keep theirs.
TEST(ReaderFaces, AFaceWithoutAreaGoesWithItsCornersAttributes) {
  MeshData m = WithAttributes(MakeBox({0, 0, 0}, {1, 1, 1}), 0);
  tsxhost::FaceData line;  // three corners on one edge of the box
  for (int32_t v : {0, 1, 1}) {
    tsxCORNER c{};
    c.vindex = v;
    c.uvindex = -1;
    line.corners.push_back(c);
  }
  m.faces.insert(m.faces.begin() + 2, line);
  for (auto* list : {&m.attributes.normals}) list->insert(list->begin() + 8, 3, Vec3f{0, 0, 1});
  m.attributes.uvChannels[0].insert(m.attributes.uvChannels[0].begin() + 8, 3, tsxUV{9, 9});
  m.attributes.colors.insert(m.attributes.colors.begin() + 8, 3, std::array<float, 4>{0, 0, 0, 0});
  ASSERT_EQ(tsxhost::DropFacesWithoutArea(&m), 1u);
  tsxhost::ResetScene();
  EXPECT_EQ(ExpectAttributesHold(tsxhost::CreatePolyhedron(m)), 24u);
}

// Junctions weld positions only; contacts cut faces and add corners, which take their
// face's attributes at their place.
struct AssemblyCase {
  const char* name;
  std::vector<MeshData> (*parts)();
  int junctions, contacts;
};

const AssemblyCase kAssemblies[] = {
    {"junction",
     [] {
       return std::vector<MeshData>{Cube(0, 0, 0), Cube(1, 0, 0), Cube(5, 0, 0)};
     },
     1, 0},
    {"contact_inside_a_face",
     [] {
       return std::vector<MeshData>{MakeBox({0, 0, 0}, {4, 4, 1}), MakeBox({1, 1, 1}, {2, 2, 2})};
     },
     0, 1},
    {"contact_over_an_edge",
     [] {
       return std::vector<MeshData>{MakeBox({0, 0, 0}, {4, 4, 1}), MakeBox({3, 1, 1}, {5, 2, 2})};
     },
     0, 1},
};

class AssemblyCarry : public EngineTest, public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(AssemblyCarry, EveryCornerKeepsOrInterpolatesItsFacesAttributes) {
  const AssemblyCase& c = GetParam();
  std::vector<tsxSOBJ> parts;
  int tag = 0;
  for (const MeshData& p : c.parts()) {
    parts.push_back(tsxhost::CreatePolyhedron(WithAttributes(p, tag)));
    tag += 100;
  }
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  tsxhost::CornerBlender blender;
  meldra::AssembleOptions options;
  options.blend = [&blender](const tsxCORNER* from, const double* w, int n, tsxCORNER& out) {
    blender.Blend(from, w, n, out);
  };
  ASSERT_EQ(meldra_test::AssembleInto(parts, options, ctx, report, objects), 0);
  EXPECT_EQ(report.junctions, c.junctions);
  EXPECT_EQ(report.contacts, c.contacts);
  ASSERT_FALSE(objects.Handles().empty());
  for (tsxSOBJ obj : objects.Handles()) EXPECT_GT(ExpectAttributesHold(obj), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kits, AssemblyCarry, ::testing::ValuesIn(kAssemblies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meldra_test
