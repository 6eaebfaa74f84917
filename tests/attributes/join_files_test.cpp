// `meldrakit join` on the two boxes of Blender's kit that touch (models/kit_left and
// kit_right, as FBX with the image embedded and as OBJ + MTL, faces kept as quads),
// written as GLB, glTF and OBJ: the junction quads are left out and their rings welded,
// and every other corner comes out with its source's place, normal and texture
// coordinates, its material with the source's image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "cli_runner.hpp"
#include "corner_values.hpp"
#include "io/formats.hpp"
#include "tsxhost.hpp"

namespace meldra_test {
namespace {

namespace fs = std::filesystem;
using tsxhost::MeshData;

const std::string kModels = MELDRA_ATTRIBUTE_MODELS;

std::string ImageBytes(const tsxhost::Texture& t) {
  return t.image ? *t.image : meldra_fault::Slurp(t.file);
}

class JoinFiles : public meldra_fault::CliFolder,
                  public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(JoinFiles, EveryCornerKeepsItsSourcesAttributes) {
  const auto [from, to] = GetParam();
  tsxhost::ResetScene();
  std::vector<MeshData> sources;
  for (const char* side : {"left", "right"}) {
    const auto r = tsxhost::ReadParts(kModels + "/kit_" + side + "." + from);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.parts.size(), 1u);
    sources.push_back(r.parts[0]);
  }
  const std::string out = (dir / (std::string("joined.") + to)).string();
  const meldra_fault::Result run =
      Run({"join", kModels + "/kit_left." + from, kModels + "/kit_right." + from, "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto back = tsxhost::ReadParts(out);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.parts.size(), 1u);
  const MeshData& joined = back.parts[0];
  EXPECT_EQ(joined.name, "kit_left");  // after its first part

  // The sources' corners but the four of each junction quad (the faces at x = 0.5).
  std::vector<CornerValues> want;
  for (const MeshData& s : sources) {
    ASSERT_FALSE(s.attributes.normals.empty()) << s.name;
    for (const CornerValues& c : Corners(s))
      if (!(std::fabs(c.p.x - 0.5f) < 1e-5 && std::fabs(std::fabs(c.n.x) - 1) < 1e-5))
        want.push_back(c);
  }
  ASSERT_EQ(want.size(), 40u);
  Limits limits;
  limits.place = 1e-5;
  limits.count = std::string(to) == "obj";  // glTF holds the quads as triangles
  ExpectSameCorners(want, Corners(joined), std::string(from) + " to " + to, limits);
  // The welded ring: the junction's four places are one vertex each, shared by both sides.
  std::size_t atJunction = 0;
  for (const Vec3f& v : joined.vertices) atJunction += std::fabs(v.x - 0.5f) < 1e-5 ? 1 : 0;
  EXPECT_EQ(atJunction, 4u);
  EXPECT_EQ(joined.vertices.size(), 12u);

  // Each box's material with its image.
  for (const MeshData& s : sources) {
    ASSERT_EQ(s.materials.size(), 1u);
    const tsxhost::Material& m = s.materials[0];
    const tsxhost::Material* got = nullptr;
    for (const auto& j : joined.materials) got = j.name == m.name ? &j : got;
    ASSERT_TRUE(got) << m.name;
    const auto& want_image = m.textures[tsxhost::kBaseColorTexture];
    const auto& got_image = got->textures[tsxhost::kBaseColorTexture];
    ASSERT_TRUE(want_image.Present() && got_image.Present()) << m.name;
    EXPECT_EQ(ImageBytes(got_image), ImageBytes(want_image)) << m.name;
    EXPECT_FALSE(ImageBytes(got_image).empty()) << m.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got->kd[k], m.kd[k], 1e-3) << m.name;
    EXPECT_NEAR(got->roughness, m.roughness, 1e-3) << m.name;
  }
}

INSTANTIATE_TEST_SUITE_P(BlenderKit, JoinFiles,
                         ::testing::Combine(::testing::Values("fbx", "obj"),
                                            ::testing::Values("glb", "gltf", "obj")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_to_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace meldra_test
