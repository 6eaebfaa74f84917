// Each file Blender wrote of a model (models/make_models.py: FBX with its image embedded,
// COLLADA with its image beside it, ASCII PLY) is read and compared with what the glTF
// file Blender wrote of the same scene reads as: every corner's place within 1e-5, its
// normal within 1 degree, its texture coordinates within 1e-5 and its colour within
// 1/255; every material's factors within 1e-3 and its image byte for byte; each part
// its node's name. Only what the format holds is compared (PLY: one mesh of every
// object, vertex normals, the first channel, colours, no materials; COLLADA: no
// roughness).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corner_values.hpp"
#include "io/formats.hpp"
#include "tsxhost.hpp"

namespace meldra_test {
namespace {

using tsxhost::MeshData;

const std::string kModels = MELDRA_ATTRIBUTE_MODELS;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The encoded image of a texture, embedded or in its file.
std::string ImageBytes(const tsxhost::Texture& t) { return t.image ? *t.image : Slurp(t.file); }

// What of a model a format holds, as Blender writes it.
struct Format {
  const char* ext;
  Limits corners;  // what of each corner is compared with the glTF file's
  bool parts;      // one part per node, named after it (else one mesh of every object)
  bool materials;  // names, base colour, opacity, metallic, emission, base colour image
  bool roughness;
};

const Format kFormats[] = {
    {"fbx", {1e-5, true, 8, true, false}, true, true, true},
    {"dae", {1e-5, true, 8, true, false}, true, true, false},
    {"ply", {1e-5, false, 1, true, false}, false, false, false},
};

void ExpectSameMaterials(const MeshData& want, const MeshData& got, const Format& f) {
  ASSERT_EQ(got.materials.size(), want.materials.size()) << want.name;
  for (const tsxhost::Material& a : want.materials) {
    // A model without materials: each format's reader gives its own defaults.
    if (a.name == "default") continue;
    const tsxhost::Material* b = nullptr;
    for (const auto& m : got.materials) b = m.name == a.name ? &m : b;
    ASSERT_TRUE(b) << "material " << a.name << " of " << want.name;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(a.kd[k], b->kd[k], 1e-3) << a.name;
      EXPECT_NEAR(a.emission[k] * a.emissionStrength, b->emission[k] * b->emissionStrength, 1e-3)
          << a.name;
    }
    EXPECT_NEAR(a.d, b->d, 1e-3) << a.name;
    EXPECT_NEAR(a.metallic, b->metallic, 1e-3) << a.name;
    if (f.roughness) {
      EXPECT_NEAR(a.roughness, b->roughness, 1e-3) << a.name;
    }
    const auto& ta = a.textures[tsxhost::kBaseColorTexture];
    const auto& tb = b->textures[tsxhost::kBaseColorTexture];
    ASSERT_EQ(ta.Present(), tb.Present()) << a.name;
    if (!ta.Present()) continue;
    EXPECT_EQ(ImageBytes(ta), ImageBytes(tb)) << a.name;
    EXPECT_FALSE(ImageBytes(tb).empty()) << a.name;
    EXPECT_EQ(ta.uvChannel, tb.uvChannel) << a.name;
  }
}

// The vertices of an ASCII PLY file Blender wrote, each its x y z nx ny nz s t first (and
// its colour after them where the file has colours).
std::vector<std::vector<float>> PlyVertices(const std::string& path) {
  std::istringstream in(Slurp(path));
  std::string line;
  std::size_t count = 0, properties = 0;
  bool inVertex = false;
  while (std::getline(in, line) && line != "end_header") {
    if (line.rfind("element ", 0) == 0) inVertex = line.rfind("element vertex ", 0) == 0;
    if (line.rfind("element vertex ", 0) == 0) count = std::stoul(line.substr(15));
    if (inVertex && line.rfind("property ", 0) == 0) ++properties;
  }
  std::vector<std::vector<float>> out(count, std::vector<float>(properties));
  for (auto& v : out)
    for (float& x : v) in >> x;
  return out;
}

class Sources : public ::testing::TestWithParam<std::tuple<const char*, Format>> {
 protected:
  void SetUp() override { tsxhost::ResetScene(); }
};

TEST_P(Sources, BringInWhatTheFormatHolds) {
  const auto& [model, format] = GetParam();
  const tsxhost::PartsResult gltf = tsxhost::ReadParts(kModels + "/" + model + ".glb");
  ASSERT_TRUE(gltf.ok) << gltf.error;
  const std::string path = kModels + "/" + model + "." + format.ext;
  const tsxhost::PartsResult source = tsxhost::ReadParts(path);
  ASSERT_TRUE(source.ok) << source.error;
  EXPECT_TRUE(source.warnings.empty()) << source.warnings.front();
  if (format.parts) {
    ASSERT_EQ(source.parts.size(), gltf.parts.size());
    for (const MeshData& want : gltf.parts) {
      const MeshData* got = nullptr;
      for (const MeshData& p : source.parts) got = p.name == want.name ? &p : got;
      ASSERT_TRUE(got) << "no part named " << want.name;
      ExpectSameCorners(want, *got, want.name, format.corners);
      if (format.materials) ExpectSameMaterials(want, *got, format);
    }
    return;
  }
  // One mesh of every object.
  ASSERT_EQ(source.parts.size(), 1u);
  std::vector<CornerValues> want;
  for (const MeshData& p : gltf.parts)
    for (const CornerValues& c : Corners(p)) want.push_back(c);
  const MeshData& got = source.parts[0];
  ExpectSameCorners(want, Corners(got), model, format.corners);
  // Its normals are the file's, one per vertex: each corner has its vertex's.
  ASSERT_FALSE(got.attributes.normals.empty());
  const auto vertices = PlyVertices(path);
  ASSERT_FALSE(vertices.empty());
  std::size_t unmatched = 0;
  for (const CornerValues& c : Corners(got)) {
    bool found = false;
    for (const auto& v : vertices) {
      const double l = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
      const Vec3f n{static_cast<float>(v[3] / l), static_cast<float>(v[4] / l),
                    static_cast<float>(v[5] / l)};
      found = found || (SamePlace(c.p, Vec3f{v[0], v[1], v[2]}, 1e-5) &&
                        std::fabs(c.uvs[0].u - v[6]) <= 1e-5 &&
                        std::fabs(c.uvs[0].v - v[7]) <= 1e-5 && SameDirection(c.n, n));
    }
    unmatched += found ? 0 : 1;
  }
  EXPECT_EQ(unmatched, 0u) << "corners without their vertex's normal";
}

INSTANTIATE_TEST_SUITE_P(Models, Sources,
                         ::testing::Combine(::testing::Values("smooth_cylinder", "textured_box",
                                                              "pbr", "kit"),
                                            ::testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).ext;
                         });

}  // namespace
}  // namespace meldra_test
