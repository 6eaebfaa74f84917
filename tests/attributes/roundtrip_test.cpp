// Models made by Blender (models/make_models.py) read, written as GLB and glTF, and
// read back: every corner keeps its normal (within 1 degree), its texture coordinates of
// every channel (within 1e-5) and its colour (within 1/255), every material its factors
// (within 1e-3) and its images byte for byte, and the objects their names.
#include <gtest/gtest.h>
#include <unistd.h>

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

namespace fs = std::filesystem;
using tsxhost::MeshData;

const std::string kModels = MELDRA_ATTRIBUTE_MODELS;

void ExpectSameMaterial(const tsxhost::Material& a, const tsxhost::Material& b) {
  EXPECT_EQ(a.name, b.name);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(a.kd[k], b.kd[k], 1e-3) << a.name;
    EXPECT_NEAR(a.emission[k] * a.emissionStrength, b.emission[k] * b.emissionStrength, 1e-3)
        << a.name;
  }
  EXPECT_NEAR(a.d, b.d, 1e-3) << a.name;
  EXPECT_NEAR(a.metallic, b.metallic, 1e-3) << a.name;
  EXPECT_NEAR(a.roughness, b.roughness, 1e-3) << a.name;
  for (int s = 0; s < tsxhost::kTextureSlots; ++s) {
    const auto& ta = a.textures[static_cast<std::size_t>(s)];
    const auto& tb = b.textures[static_cast<std::size_t>(s)];
    ASSERT_EQ(ta.Present(), tb.Present()) << a.name << " texture " << s;
    if (!ta.Present()) continue;
    ASSERT_TRUE(ta.image && tb.image) << a.name << ": the models embed their images";
    EXPECT_EQ(*ta.image, *tb.image) << a.name << " texture " << s;
    EXPECT_EQ(ta.uvChannel, tb.uvChannel) << a.name << " texture " << s;
  }
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override { tsxhost::ResetScene(); }
};

TEST_P(RoundTrip, EveryAttributeComesBack) {
  const auto [model, ext] = GetParam();
  const tsxhost::PartsResult source = tsxhost::ReadParts(kModels + "/" + model + ".glb");
  ASSERT_TRUE(source.ok) << source.error;
  std::vector<tsxSOBJ> objects;
  for (const MeshData& p : source.parts) objects.push_back(tsxhost::CreatePolyhedron(p));
  const fs::path dir =
      fs::temp_directory_path() / ("meldrakit-roundtrip-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / (std::string(model) + "." + ext)).string();
  const tsxhost::ExportResult written = tsxhost::WriteFile(objects, out);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_TRUE(written.warnings.empty()) << written.warnings.front();
  const tsxhost::PartsResult back = tsxhost::ReadParts(out);
  fs::remove_all(dir);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.parts.size(), source.parts.size());
  for (std::size_t i = 0; i < source.parts.size(); ++i) {
    const MeshData& want = source.parts[i];
    const MeshData& got = back.parts[i];
    EXPECT_EQ(got.name, want.name);
    ExpectSameCorners(want, got, want.name);
    ASSERT_EQ(got.materials.size(), want.materials.size()) << want.name;
    for (std::size_t k = 0; k < want.materials.size(); ++k)
      ExpectSameMaterial(want.materials[k], got.materials[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip,
                         ::testing::Combine(::testing::Values("smooth_cylinder", "textured_box",
                                                              "pbr", "kit"),
                                            ::testing::Values("glb", "gltf")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param);
                         });

// What Blender put into the models comes in: split normals of a smooth side and sharp
// caps, two channels, colours, the factors the script set, the embedded image.
TEST(BlenderModels, ReadWithWhatBlenderPutIn) {
  const auto cylinder = tsxhost::ReadParts(kModels + "/smooth_cylinder.glb");
  ASSERT_TRUE(cylinder.ok) << cylinder.error;
  const MeshData& c = cylinder.parts.at(0);
  ASSERT_FALSE(c.attributes.normals.empty());
  // Side corners lean outward in the plane (smooth), cap corners point along the axis.
  std::size_t side = 0, cap = 0, i = 0;
  for (const auto& f : c.faces)
    for (const tsxCORNER& k : f.corners) {
      const Vec3f n = c.attributes.normals[i++], p = c.vertices[static_cast<std::size_t>(k.vindex)];
      if (std::fabs(n.z) > 0.9999f) {
        ++cap;
      } else {
        ++side;
        const double r = std::hypot(p.x, p.y);
        EXPECT_NEAR((n.x * p.x + n.y * p.y) / r, 1.0, 1e-3);  // the radial direction: smooth
      }
    }
  EXPECT_GT(side, 0u);
  EXPECT_GT(cap, 0u);

  const auto box = tsxhost::ReadParts(kModels + "/textured_box.glb");
  ASSERT_TRUE(box.ok) << box.error;
  const MeshData& b = box.parts.at(0);
  EXPECT_EQ(b.name, "textured_box");
  EXPECT_EQ(b.attributes.uvChannels.size(), 1u);
  EXPECT_FALSE(b.attributes.colors.empty());
  ASSERT_EQ(b.materials.size(), 1u);
  const auto& t = b.materials[0].textures[tsxhost::kBaseColorTexture];
  ASSERT_TRUE(t.image);
  EXPECT_EQ(t.image->substr(1, 3), "PNG");

  const auto pbr = tsxhost::ReadParts(kModels + "/pbr.glb");
  ASSERT_TRUE(pbr.ok) << pbr.error;
  const tsxhost::Material& m = pbr.parts.at(0).materials.at(0);
  EXPECT_EQ(m.name, "metal_glow");
  EXPECT_NEAR(m.metallic, 0.9, 1e-3);
  EXPECT_NEAR(m.roughness, 0.35, 1e-3);
  EXPECT_NEAR(m.emission[0] * m.emissionStrength, 1.0, 1e-3);
  EXPECT_NEAR(m.emission[1] * m.emissionStrength, 0.5, 1e-3);
  EXPECT_NEAR(m.emission[2] * m.emissionStrength, 0.25, 1e-3);
}

// OBJ keeps the normals (a `vn` for every corner of a model that has them) and brings
// the images along beside it, named by a relative path inside its folder.
TEST(ObjOutput, NormalsForEveryCornerAndImagesBesideIt) {
  tsxhost::ResetScene();
  std::vector<tsxSOBJ> objects;
  std::vector<MeshData> sources;
  for (const char* model : {"smooth_cylinder", "textured_box", "pbr"}) {
    const auto r = tsxhost::ReadParts(kModels + "/" + model + ".glb");
    ASSERT_TRUE(r.ok) << r.error;
    sources.push_back(r.parts.at(0));
    objects.push_back(tsxhost::CreatePolyhedron(r.parts.at(0)));
  }
  const fs::path dir =
      fs::temp_directory_path() / ("meldrakit-objmaps-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const tsxhost::ExportResult written = tsxhost::WriteFile(objects, (dir / "out.obj").string());
  ASSERT_TRUE(written.ok) << written.error;
  // The box's second channel and colours do not fit in OBJ: said, not lost in silence.
  ASSERT_EQ(written.warnings.size(), 1u);
  EXPECT_NE(written.warnings[0].find("channels nor corner colours"), std::string::npos)
      << written.warnings[0];
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Every face corner names a normal, and the cylinder's are its own (smooth side).
  std::istringstream obj(slurp(dir / "out.obj"));
  std::vector<Vec3f> v, vn;
  std::string line, object;
  std::size_t corners = 0, withNormal = 0, matched = 0;
  const auto want = Corners(sources[0]);
  while (std::getline(obj, line)) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "o") w >> object;
    if (key == "v" || key == "vn") {
      Vec3f x;
      w >> x.x >> x.y >> x.z;
      (key == "v" ? v : vn).push_back(x);
    }
    if (key != "f") continue;
    std::string c;
    while (w >> c) {
      ++corners;
      const auto a = c.find('/'), b = c.rfind('/');
      if (a == std::string::npos || b == a) continue;
      ++withNormal;
      if (object != "cylinder") continue;
      CornerValues got;
      got.p = v.at(std::stoul(c.substr(0, a)) - 1);
      got.n = vn.at(std::stoul(c.substr(b + 1)) - 1);
      for (const auto& x : want) {
        const double dot = x.n.x * got.n.x + x.n.y * got.n.y + x.n.z * got.n.z;
        if (x.p.x == got.p.x && x.p.y == got.p.y && x.p.z == got.p.z &&
            dot >= std::cos(M_PI / 180.0)) {
          ++matched;
          break;
        }
      }
    }
  }
  EXPECT_GT(corners, 0u);
  EXPECT_EQ(withNormal, corners);
  std::size_t cylinderCorners = 0;
  for (const auto& f : sources[0].faces) cylinderCorners += f.corners.size();
  EXPECT_EQ(matched, cylinderCorners);
  // The MTL: the factors, and the image by a name beside it with the source's bytes.
  const std::string mtl = slurp(dir / "out.mtl");
  EXPECT_NE(mtl.find("Pm 0.9"), std::string::npos) << mtl;
  EXPECT_NE(mtl.find("Pr 0.35"), std::string::npos) << mtl;
  EXPECT_NE(mtl.find("Ke 1 0.5 0.25"), std::string::npos) << mtl;
  const auto at = mtl.find("map_Kd ");
  ASSERT_NE(at, std::string::npos) << mtl;
  const std::string name = mtl.substr(at + 7, mtl.find('\n', at) - at - 7);
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find(".."), std::string::npos) << name;
  EXPECT_EQ(slurp(dir / name),
            *sources[1].materials.at(0).textures[tsxhost::kBaseColorTexture].image);

  // Read back: the normals of every corner, the factors, the image beside it.
  const tsxhost::PartsResult back = tsxhost::ReadParts((dir / "out.obj").string());
  fs::remove_all(dir);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.parts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.parts[i].name, sources[i].name);
    std::size_t lost = 0;
    const auto got = Corners(back.parts[i]), had = Corners(sources[i]);
    for (const auto& c : got) {
      bool found = false;
      for (const auto& d : had) {
        const double dot = c.n.x * d.n.x + c.n.y * d.n.y + c.n.z * d.n.z;
        found = found || (c.p.x == d.p.x && c.p.y == d.p.y && c.p.z == d.p.z &&
                          dot >= std::cos(M_PI / 180.0));
      }
      lost += found ? 0 : 1;
    }
    EXPECT_EQ(got.size(), had.size()) << sources[i].name;
    EXPECT_EQ(lost, 0u) << sources[i].name;
  }
  const tsxhost::Material& metal = back.parts[2].materials.at(0);
  EXPECT_NEAR(metal.metallic, 0.9, 1e-3);
  EXPECT_NEAR(metal.roughness, 0.35, 1e-3);
  EXPECT_NEAR(metal.emission[1] * metal.emissionStrength, 0.5, 1e-3);
  EXPECT_EQ(
      fs::path(back.parts[1].materials.at(0).textures[tsxhost::kBaseColorTexture].file).filename(),
      name);
}

}  // namespace
}  // namespace meldra_test
