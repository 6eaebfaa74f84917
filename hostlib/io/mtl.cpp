// MTL reading and writing: material libraries read into a file's material list, and
// the list written as a library with its images copied beside it.
//
// A library's material blocks and numbers are read by our own scan (objtext.hpp), since
// tinyobjloader's number parsing is not correctly rounded; its texture names come from
// tinyobj::LoadMtl, which handles the texture options.
#include "io/mtl.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <tiny_obj_loader.h>

#include "io/companions.hpp"
#include "io/objtext.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;
using namespace objtext;

struct MtlValues {
  Material material;
  bool hasMapKd = false;
  bool hasKd = false;       // the block gives Kd
  std::string mapKe, norm;  // emissive and normal maps as the library names them
  // The roughness and metallic maps and the channel (-imfchan) each is read from: 'm'
  // where none is given.
  std::string mapPr, mapPm;
  char chanPr = 'm', chanPm = 'm';
};

// Reads one material library: names and numbers by our scan (a malformed library is
// reported as a whole), texture names by tinyobj::LoadMtl.
std::optional<Failure> ReadMtl(const std::string& text, std::map<std::string, MtlValues>* out) {
  if (const long bin = FirstBinaryLine(text)) return Failure{bin, "binary data"};
  std::map<std::string, MtlValues> found;
  MtlValues* current = nullptr;
  Lines lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    Tokens tokens(line);
    std::string_view key;
    if (!tokens.Next(&key) || key[0] == '#') continue;
    if (key == "newmtl") {
      const std::string name(tokens.Rest());
      if (name.empty()) return Failure{lines.number(), "newmtl without a name"};
      auto [it, fresh] = found.try_emplace(name);
      current = fresh ? &it->second : nullptr;  // the first block of a name counts
      if (current) current->material.name = name;
      continue;
    }
    int wanted = 0;
    if (key == "Kd" || key == "Ka" || key == "Ks" || key == "Ke") {
      wanted = 3;
    } else if (key == "Ns" || key == "d" || key == "Pr" || key == "Pm") {
      wanted = 1;
    } else {
      continue;  // statements we do not keep
    }
    std::string_view token;
    std::vector<float> values;
    bool otherForm = false;  // "Kd spectral ..." or "Kd xyz ...": valid, not kept
    while (tokens.Next(&token)) {
      if (key == "d" && token == "-halo") continue;
      if (values.empty() && wanted == 3 && (token == "spectral" || token == "xyz")) {
        otherForm = true;
        break;
      }
      float v = 0.0f;
      const NumberStatus st = ParseFloat(token, &v);
      if (st == NumberStatus::kBad) return Failure{lines.number(), "bad number " + Quote(token)};
      if (st == NumberStatus::kNonFinite)
        return Failure{lines.number(), "non-finite value " + Quote(token)};
      values.push_back(v);
    }
    if (otherForm) continue;
    if (values.empty()) return Failure{lines.number(), std::string(key) + " without a value"};
    if (!(values.size() == static_cast<std::size_t>(wanted) || (wanted == 3 && values.size() == 1)))
      return Failure{lines.number(), std::string(key) + " needs " + std::to_string(wanted) +
                                         (wanted == 3 ? " values" : " value")};
    if (!current) {
      if (found.empty()) return Failure{lines.number(), std::string(key) + " before any newmtl"};
      continue;
    }
    current->hasKd = current->hasKd || key == "Kd";
    Material& m = current->material;
    float* target = key == "Kd"   ? m.kd
                    : key == "Ka" ? m.ka
                    : key == "Ks" ? m.ks
                    : key == "Ke" ? m.emission
                    : key == "Ns" ? &m.ns
                    : key == "Pr" ? &m.roughness
                    : key == "Pm" ? &m.metallic
                                  : &m.d;
    for (int i = 0; i < wanted; ++i)
      target[i] = values[values.size() == 1 ? 0 : static_cast<std::size_t>(i)];
  }
  // Texture names, with tinyobjloader's handling of texture options.
  std::map<std::string, int> byName;
  std::vector<tinyobj::material_t> tinyMaterials;
  std::string warn, err;
  std::istringstream stream(text);
  tinyobj::LoadMtl(&byName, &tinyMaterials, &stream, &warn, &err);
  for (const tinyobj::material_t& tm : tinyMaterials) {
    auto it = found.find(tm.name);
    if (it != found.end() && !it->second.hasMapKd) {
      it->second.material.mapKd = tm.diffuse_texname;
      it->second.mapKe = tm.emissive_texname;
      it->second.norm = !tm.normal_texname.empty() ? tm.normal_texname : tm.bump_texname;
      it->second.mapPr = tm.roughness_texname;
      it->second.mapPm = tm.metallic_texname;
      it->second.chanPr = tm.roughness_texopt.imfchan;
      it->second.chanPm = tm.metallic_texopt.imfchan;
      it->second.hasMapKd = true;
    }
  }
  *out = std::move(found);
  return std::nullopt;
}

// The texture maps named by a material library: kept when they stay inside the
// library's folder (and listed among the files read on the file's behalf when they are
// there, the image itself kept for writers that bring it along), otherwise dropped with
// a warning.
// The one image that holds roughness in its green channel and metallic in its blue (as
// glTF keeps them) that the material's map_Pr and map_Pm name, empty when they name none.
// Such an image is named by both, each reading its channel (-imfchan g and b, or the
// whole of a grey image without -imfchan); map_Pr alone will do where the metallic is 0,
// which no channel changes. Other maps are left out with a warning.
std::string PackedMetallicRoughness(const std::string& libPath, const MtlValues& v,
                                    std::vector<std::string>* warnings) {
  if (v.mapPr.empty() && v.mapPm.empty()) return {};
  const bool roughnessGreen = v.chanPr == 'g' || v.chanPr == 'm';
  const bool metallicBlue = v.chanPm == 'b' || v.chanPm == 'm';
  if (!v.mapPr.empty() && roughnessGreen &&
      (v.mapPm == v.mapPr ? metallicBlue : v.mapPm.empty() && v.material.metallic == 0.0f))
    return v.mapPr;
  warnings->push_back(libPath + ": the roughness and metallic maps of material " +
                      Quote(v.material.name) +
                      " left out: they are not one image with roughness in green and metallic "
                      "in blue, as the material keeps them");
  return {};
}

void CheckTextures(const std::string& libPath, MtlValues* v, std::vector<std::string>* companions,
                   std::vector<std::string>* warnings) {
  Material* m = &v->material;
  std::string metallicRoughness = PackedMetallicRoughness(libPath, *v, warnings);
  const std::pair<std::string*, int> maps[] = {{&m->mapKd, kBaseColorTexture},
                                               {&v->mapKe, kEmissiveTexture},
                                               {&v->norm, kNormalTexture},
                                               {&metallicRoughness, kMetallicRoughnessTexture}};
  for (const auto& [name, slot] : maps) {
    if (name->empty()) continue;
    std::string why;
    const std::string texture = CompanionFolder(libPath).Resolve(*name, &why);
    if (texture.empty()) {
      warnings->push_back(libPath + ": texture map " + Quote(*name) + " of material " +
                          Quote(m->name) + " skipped: it " + AsPredicate(why));
      name->clear();
      continue;
    }
    std::error_code ec;
    if (fs::exists(texture, ec)) {
      companions->push_back(texture);
      m->textures[static_cast<std::size_t>(slot)].file =
          fs::absolute(texture, ec).lexically_normal().string();
    }
  }
  // A map_Kd without Kd is the base colour as it is (a Kd would multiply it).
  if (!v->hasKd && m->textures[kBaseColorTexture].Present()) std::fill(m->kd, m->kd + 3, 1.0f);
}

// The MTL keys of the texture slots; the metallic-roughness image is named twice (below),
// and OBJ has no key for an occlusion map.
constexpr const char* kMapKeys[kTextureSlots] = {"map_Kd", "map_Pr", "norm", "map_Ke", nullptr};

void PutFloat(std::string& out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
  out.append(buf, r.ptr);
}

// The images of the materials' textures, copied beside the output: the file name each
// texture's map statement gives (empty when it has none or its image cannot be had).
struct MapFiles {
  std::vector<std::array<std::string, kTextureSlots>> names;  // per material
};

// The bytes of the texture's image, empty when they cannot be had.
std::string ImageBytes(const Texture& t) {
  if (t.image) return *t.image;
  std::ifstream in(t.file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.bad() ? std::string() : bytes;
}

// Adds each distinct image to the output as `STEM_N.EXT` beside it (never a path outside
// its folder); warns about the images that cannot be read.
bool AddMapFiles(const std::vector<Material>& materials, const std::string& objPath,
                 OutputSet& output, ExportResult* result, MapFiles* out) {
  const fs::path obj(objPath);
  std::string stem = fs::path(CompanionPath(objPath, ".mtl")).stem().string();
  std::map<std::string, std::string> written;  // image bytes -> file name
  out->names.resize(materials.size());
  for (std::size_t i = 0; i < materials.size(); ++i)
    for (int slot = 0; slot < kTextureSlots; ++slot) {
      const Texture& t = materials[i].textures[static_cast<std::size_t>(slot)];
      if (!t.Present()) continue;
      if (!kMapKeys[slot]) {
        result->warnings.push_back("OBJ holds no occlusion map: that of material " +
                                   Quote(materials[i].name) +
                                   " left out (write .glb or .gltf to keep it)");
        continue;
      }
      std::string bytes = ImageBytes(t);
      if (bytes.empty()) {
        result->warnings.push_back(
            "the image " + (t.file.empty() ? std::string("embedded") : t.file) + " of material " +
            Quote(materials[i].name) + " cannot be read; left out");
        continue;
      }
      auto it = written.find(bytes);
      if (it == written.end()) {
        std::string ext = fs::path(t.file).extension().string();
        if (t.image || ext.empty())
          ext = bytes.rfind("\x89PNG", 0) == 0    ? ".png"
                : bytes.rfind("\xFF\xD8", 0) == 0 ? ".jpg"
                                                  : ".img";
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string name = stem + "_" + std::to_string(written.size() + 1) + ext;
        OutputFile* file = AddFile(output, (obj.parent_path() / name).string(), result);
        if (!file) return false;
        file->buffer() = bytes;
        it = written.emplace(std::move(bytes), name).first;
      }
      out->names[i][static_cast<std::size_t>(slot)] = it->second;
    }
  return true;
}

// The library's text: one block per material, named as names says.
void FormatMtl(const std::vector<Material>& materials, const std::vector<std::string>& names,
               const MapFiles& maps, std::string& out) {
  out += "# materials\n";
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const Material& m = materials[i];
    out += "\nnewmtl " + names[i] + "\n";
    auto triple = [&out](const char* key, const float* v) {
      out += key;
      for (int k = 0; k < 3; ++k) {
        out += ' ';
        PutFloat(out, v[k]);
      }
      out += '\n';
    };
    triple("Kd", m.kd);
    triple("Ka", m.ka);
    triple("Ks", m.ks);
    out += "Ns ";
    PutFloat(out, m.ns);
    out += "\nd ";
    PutFloat(out, m.d);
    out += '\n';
    // Physically based values where they are not the defaults.
    if (m.metallic != 0.0f) {
      out += "Pm ";
      PutFloat(out, m.metallic);
      out += '\n';
    }
    if (m.roughness != 1.0f) {
      out += "Pr ";
      PutFloat(out, m.roughness);
      out += '\n';
    }
    if (m.emission[0] != 0 || m.emission[1] != 0 || m.emission[2] != 0) {
      const float e[3] = {m.emission[0] * m.emissionStrength, m.emission[1] * m.emissionStrength,
                          m.emission[2] * m.emissionStrength};
      triple("Ke", e);
    }
    const auto& files = maps.names[i];
    for (int slot = 0; slot < kTextureSlots; ++slot) {
      const std::string& file = files[static_cast<std::size_t>(slot)];
      if (!kMapKeys[slot] || file.empty()) continue;
      if (slot == kMetallicRoughnessTexture)  // the channels glTF keeps them in
        out += "map_Pr -imfchan g " + file + "\nmap_Pm -imfchan b " + file + "\n";
      else
        out += std::string(kMapKeys[slot]) + " " + file + "\n";
    }
    if (files[kBaseColorTexture].empty() && !m.textures[kBaseColorTexture].Present() &&
        !m.mapKd.empty())
      out += "map_Kd " + OneLine(m.mapKd) + "\n";
  }
}

}  // namespace

void ApplyMaterialLibraries(const std::string& objPath, const std::vector<std::string>& libraries,
                            std::vector<Material>* materials, std::vector<std::string>* companions,
                            std::vector<std::string>* warnings) {
  std::map<std::string, MtlValues> values;
  bool allRead = true;
  const CompanionFolder folder(objPath);
  for (const std::string& lib : libraries) {
    std::string why;
    const std::string libPath = folder.Resolve(lib, &why);
    FileText file;
    if (libPath.empty() || !ReadWholeFile(libPath, &file, &why)) {
      warnings->push_back((fs::path(folder.folder()) / lib).string() +
                          ": material library skipped (it " + AsPredicate(why) +
                          "); its materials keep default values");
      allRead = false;
      continue;
    }
    companions->push_back(libPath);
    const std::string text(file.view());
    if (file.cut()) {
      warnings->push_back(libPath +
                          ": cannot read material library (the file was cut short "
                          "while it was read); its materials keep default values");
      allRead = false;
      continue;
    }
    std::map<std::string, MtlValues> libValues;
    if (auto failure = ReadMtl(text, &libValues)) {
      warnings->push_back(libPath + ":" + std::to_string(failure->line) + ": " + failure->problem +
                          "; the library's materials keep default values");
      allRead = false;
      continue;
    }
    for (auto& [name, v] : libValues) CheckTextures(libPath, &v, companions, warnings);
    values.merge(libValues);  // keeps the entries already there
  }
  for (Material& m : *materials) {
    auto it = values.find(m.name);
    if (it != values.end()) {
      m = it->second.material;
    } else if (allRead && !libraries.empty() && m.name != "default") {
      warnings->push_back("material " + Quote(m.name) + " not found in the material libraries");
    }
  }
}
std::vector<std::string> MaterialFileNames(const std::vector<Material>& materials) {
  std::vector<std::string> names;
  std::unordered_set<std::string> used;
  for (const Material& m : materials) {
    std::string n = OneLine(m.name);
    if (n.empty()) n = "material";
    std::string unique = n;
    for (int k = 2; used.count(unique); ++k) unique = n + "_" + std::to_string(k);
    used.insert(unique);
    names.push_back(unique);
  }
  return names;
}

bool WriteMaterialLibrary(const std::vector<Material>& materials,
                          const std::vector<std::string>& names, const std::string& objPath,
                          const std::string& mtlPath, OutputSet& output, ExportResult* result) {
  OutputFile* mtl = AddFile(output, mtlPath, result);
  if (!mtl) return false;
  MapFiles maps;
  if (!AddMapFiles(materials, objPath, output, result, &maps)) return false;
  FormatMtl(materials, names, maps, mtl->buffer());
  return true;
}

}  // namespace tsxhost
