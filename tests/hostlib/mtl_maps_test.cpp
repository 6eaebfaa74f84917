// The texture maps of a material library: which MTL statements become which texture, and
// what an OBJ output's library names and brings beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/formats.hpp"
#include "io/obj.hpp"
#include "temp_folder.hpp"
#include "tsxhost.hpp"

namespace {

namespace fs = std::filesystem;
using tsxhost::Material;

class MtlMaps : public meldra_test::TempFolderTest {
 protected:
  // Reads a triangle whose material `m` has the library's block; its material.
  Material ReadBlock(const std::string& block, std::vector<std::string>* warnings) {
    Write("lib.mtl", "newmtl m\n" + block);
    const auto r = tsxhost::ReadObjFile(
        Write("tri.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n"));
    EXPECT_TRUE(r.ok) << r.error;
    *warnings = r.warnings;
    return r.ok ? r.mesh.materials.at(0) : Material{};
  }
};

struct MapCase {
  const char* name;
  const char* block;
  const char* metallicRoughness;  // the image file the texture is, "" for none
  bool warned;                    // a map is left out with a warning
};

const MapCase kMapCases[] = {
    // As glTF keeps them: one image, roughness in green, metallic in blue.
    {"packed", "map_Pr -imfchan g mr.png\nmap_Pm -imfchan b mr.png\n", "mr.png", false},
    // A grey image for both: its green and blue are the whole image.
    {"one_grey_image", "map_Pr mr.png\nmap_Pm mr.png\n", "mr.png", false},
    // Roughness alone where nothing is metallic: the blue channel changes nothing.
    {"roughness_alone", "Pm 0\nmap_Pr r.png\n", "r.png", false},
    {"roughness_alone_of_a_metal", "Pm 0.5\nmap_Pr r.png\n", "", true},
    {"two_images", "map_Pr r.png\nmap_Pm mr.png\n", "", true},
    {"other_channels", "map_Pr -imfchan r mr.png\nmap_Pm -imfchan b mr.png\n", "", true},
    {"metallic_alone", "map_Pm mr.png\n", "", true},
    {"none", "Pr 0.25\n", "", false},
};

class MtlMapCases : public MtlMaps, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MtlMapCases, MetallicAndRoughnessMapsAreOneImageOrLeftOutAndSaid) {
  const MapCase& c = GetParam();
  Write("mr.png", "\x89PNG packed");
  Write("r.png", "\x89PNG roughness");
  std::vector<std::string> warnings;
  const Material m = ReadBlock(c.block, &warnings);
  const auto& t = m.textures[tsxhost::kMetallicRoughnessTexture];
  EXPECT_EQ(t.file.empty() ? std::string() : fs::path(t.file).filename().string(),
            std::string(c.metallicRoughness));
  EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
  if (c.warned && !warnings.empty()) {
    EXPECT_NE(warnings[0].find("roughness and metallic maps of material 'm' left out"),
              std::string::npos)
        << warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, MtlMapCases, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// map_Kd is the base colour as it is, unless a Kd multiplies it (Blender writes no Kd
// beside its map).
TEST_F(MtlMaps, ABaseColourMapWithoutKdIsTheColourAsItIs) {
  Write("c.png", "\x89PNG colour");
  std::vector<std::string> warnings;
  const Material plain = ReadBlock("map_Kd c.png\n", &warnings);
  EXPECT_TRUE(plain.textures[tsxhost::kBaseColorTexture].Present());
  for (float k : plain.kd) EXPECT_EQ(k, 1.0f);
  const Material tinted = ReadBlock("Kd 0.5 0.25 1\nmap_Kd c.png\n", &warnings);
  EXPECT_EQ(tinted.kd[0], 0.5f);
  EXPECT_EQ(tinted.kd[1], 0.25f);
  const Material untextured = ReadBlock("Ns 10\n", &warnings);
  EXPECT_EQ(untextured.kd[0], Material{}.kd[0]);
}

// The metallic-roughness image goes out beside the OBJ, named by map_Pr and map_Pm with
// the channels glTF keeps them in, and reads back as the same texture; an occlusion map,
// which OBJ has no key for, is said to be left out and brings no file.
TEST_F(MtlMaps, TheMetallicRoughnessImageGoesOutAndComesBack) {
  tsxhost::MeshData mesh;
  mesh.name = "tri";
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tsxhost::FaceData face;
  for (int v : {0, 1, 2}) {
    tsxCORNER c{};
    c.vindex = v;
    c.uvindex = -1;
    face.corners.push_back(c);
  }
  mesh.faces = {face};
  Material m;
  m.name = "metal";
  m.metallic = 0.75f;
  m.roughness = 0.5f;
  const std::string packed = "\x89PNG metallic-roughness";
  m.textures[tsxhost::kMetallicRoughnessTexture].image = std::make_shared<std::string>(packed);
  m.textures[tsxhost::kOcclusionTexture].image = std::make_shared<std::string>("\x89PNG ao");
  mesh.materials = {m};
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(mesh);
  fs::create_directories(dir / "out");
  const std::string out = (dir / "out" / "metal.obj").string();
  const auto written = tsxhost::WriteFile({obj}, out);
  ASSERT_TRUE(written.ok) << written.error;
  ASSERT_EQ(written.warnings.size(), 1u);
  EXPECT_NE(written.warnings[0].find("no occlusion map: that of material 'metal' left out"),
            std::string::npos)
      << written.warnings[0];
  const std::string mtl = Read((dir / "out" / "metal.mtl").string());
  EXPECT_NE(mtl.find("map_Pr -imfchan g metal_1.png\nmap_Pm -imfchan b metal_1.png\n"),
            std::string::npos)
      << mtl;
  EXPECT_EQ(Read((dir / "out" / "metal_1.png").string()), packed);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u) << "the OBJ, its library and the one image";
  const auto back = tsxhost::ReadObjFile(out);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
  const Material& got = back.mesh.materials.at(0);
  EXPECT_EQ(Read(got.textures[tsxhost::kMetallicRoughnessTexture].file), packed);
  EXPECT_NEAR(got.metallic, 0.75f, 1e-6);
  EXPECT_NEAR(got.roughness, 0.5f, 1e-6);
  EXPECT_FALSE(got.textures[tsxhost::kOcclusionTexture].Present());
}

}  // namespace
