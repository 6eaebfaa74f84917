// glTF 2.0 output, as `.gltf` with its `.bin` beside it or as one `.glb`.
//
// Each mesh is a node with one mesh, each material it uses one triangle primitive with
// its own vertices: one vertex per distinct (position, texture coordinates of every
// channel, normal, colour) of its corners. A corner's normal is its own where the model
// has one, else its face's, so a faceted model stays faceted. Our +Z up is glTF's +Y up,
// and glTF's texture origin is the image's top left (v flipped). Materials are
// metallic-roughness: the diffuse colour and opacity as base colour, metallic,
// roughness, emission (its strength beyond 1 through KHR_materials_emissive_strength),
// alpha mode and cutoff, and the five textures with their channels. Images (PNG, JPEG)
// go into the binary chunk of a `.glb`, and into a `.gltf` as data URIs, so the file
// needs no other file beside it but its `.bin`.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "io/codecs.hpp"
#include "io/json.hpp"
#include "io/triangulate.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;

// Our axes to glTF's.
Vec3f ToGltf(const Vec3f& p) { return {p.x, p.z, -p.y + 0.0f}; }  // + 0: no -0 from a 0

std::string Num(double v) { return JsonNumber(v); }

// A vertex of a primitive: position, first texture coordinate, normal, and the id of
// the corner's further channels and colour (equal values, equal id).
struct Corner {
  int32_t vindex, uvindex;
  uint32_t normalBits[3];
  uint32_t extra;
  bool operator==(const Corner&) const = default;
};
struct CornerHash {
  std::size_t operator()(const Corner& c) const {
    uint64_t h = static_cast<uint32_t>(c.vindex) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(c.uvindex) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    for (uint32_t b : c.normalBits) h ^= b + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= c.extra + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

std::string Base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The image type glTF knows from the bytes' signature; empty for any other.
std::string ImageType(const std::string& bytes) {
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "image/png";
  if (bytes.size() > 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8)
    return "image/jpeg";
  return {};
}

// The binary buffer and the JSON lists that refer into it.
class Document {
 public:
  // Adds a view of the bytes (aligned to 4) and an accessor over it; returns the
  // accessor's index.
  int Accessor(const std::string& bytes, int target, int componentType, const char* type,
               std::size_t count, const std::string& extra = {}) {
    while (bin_.size() % 4) bin_.push_back('\0');
    const std::size_t offset = bin_.size();
    bin_ += bytes;
    views_.push_back("{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
                     ", \"byteLength\": " + std::to_string(bytes.size()) +
                     ", \"target\": " + std::to_string(target) + "}");
    accessors_.push_back("{\"bufferView\": " + std::to_string(views_.size() - 1) +
                         ", \"componentType\": " + std::to_string(componentType) + ", \"count\": " +
                         std::to_string(count) + ", \"type\": \"" + type + "\"" + extra + "}");
    return static_cast<int>(accessors_.size() - 1);
  }
  explicit Document(bool binary) : binary_(binary) {}

  int MaterialIndex(const Material& m) {
    auto it = std::find(materialValues_.begin(), materialValues_.end(), m);
    if (it != materialValues_.end()) return static_cast<int>(it - materialValues_.begin());
    materialValues_.push_back(m);
    auto unit = [](float v) { return Num(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f); };
    std::string j =
        "{\"name\": " + JsonString(m.name) + ", \"pbrMetallicRoughness\": {\"baseColorFactor\": [";
    for (int k = 0; k < 3; ++k) j += unit(m.kd[k]) + ", ";
    j += unit(m.d) + "], \"metallicFactor\": " + unit(m.metallic) +
         ", \"roughnessFactor\": " + unit(m.roughness);
    j += TextureInfo(m, kBaseColorTexture, "baseColorTexture", "");
    j += TextureInfo(m, kMetallicRoughnessTexture, "metallicRoughnessTexture", "");
    j += "}";
    j += TextureInfo(m, kNormalTexture, "normalTexture",
                     m.normalScale != 1.0f && std::isfinite(m.normalScale)
                         ? ", \"scale\": " + Num(m.normalScale)
                         : "");
    j += TextureInfo(m, kOcclusionTexture, "occlusionTexture", "");
    j += TextureInfo(m, kEmissiveTexture, "emissiveTexture", "");
    // Emission beyond 1 keeps its colour in the factor and its strength in the extension.
    float strength = std::isfinite(m.emissionStrength) ? std::max(m.emissionStrength, 0.0f) : 1.0f;
    float e[3];
    float top = 0;
    for (int k = 0; k < 3; ++k) {
      e[k] = std::isfinite(m.emission[k]) ? std::max(m.emission[k], 0.0f) : 0.0f;
      top = std::max(top, e[k]);
    }
    if (top * strength <= 1.0f) {
      for (float& v : e) v *= strength;
      strength = 1.0f;
    } else if (top > 1.0f) {  // the colour itself beyond 1: its peak joins the strength
      for (float& v : e) v /= top;
      strength *= top;
    }
    if (e[0] > 0 || e[1] > 0 || e[2] > 0)
      j += ", \"emissiveFactor\": [" + Num(e[0]) + ", " + Num(e[1]) + ", " + Num(e[2]) + "]";
    if (strength != 1.0f) {
      j += ", \"extensions\": {\"KHR_materials_emissive_strength\": {\"emissiveStrength\": " +
           Num(strength) + "}}";
      emissiveStrength_ = true;
    }
    switch (m.alphaMode) {
      case AlphaMode::kFromOpacity:
        if (m.d < 1.0f) j += ", \"alphaMode\": \"BLEND\"";
        break;
      case AlphaMode::kOpaque:
        break;
      case AlphaMode::kMask:
        j += ", \"alphaMode\": \"MASK\", \"alphaCutoff\": " +
             Num(std::isfinite(m.alphaCutoff) ? std::max(m.alphaCutoff, 0.0f) : 0.5f);
        break;
      case AlphaMode::kBlend:
        j += ", \"alphaMode\": \"BLEND\"";
        break;
    }
    j += "}";
    materials_.push_back(j);
    return static_cast<int>(materials_.size() - 1);
  }

  // Texture coordinate channels the materials sample (at least 1 when any texture).
  int channelsSampled() const { return channelsSampled_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::string& bin() { return bin_; }
  std::vector<std::string> meshes, nodes;

  std::string Json(const std::string& binUri) const {
    auto list = [](const std::vector<std::string>& items) {
      std::string s = "[";
      for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ",\n  " : "\n  ") + items[i];
      return s + "]";
    };
    std::string j = "{\"asset\": {\"version\": \"2.0\", \"generator\": \"MELDRAKIT\"},\n";
    j += "\"scene\": 0, \"scenes\": [{\"nodes\": [";
    for (std::size_t i = 0; i < nodes.size(); ++i) j += (i ? ", " : "") + std::to_string(i);
    j += "]}],\n\"nodes\": " + list(nodes) + ",\n\"meshes\": " + list(meshes);
    if (!materials_.empty()) j += ",\n\"materials\": " + list(materials_);
    if (!textures_.empty()) {
      j += ",\n\"samplers\": [{\"wrapS\": 10497, \"wrapT\": 10497}]";
      j += ",\n\"images\": " + list(images_) + ",\n\"textures\": " + list(textures_);
    }
    if (emissiveStrength_) j += ",\n\"extensionsUsed\": [\"KHR_materials_emissive_strength\"]";
    j += ",\n\"accessors\": " + list(accessors_) + ",\n\"bufferViews\": " + list(views_);
    j += ",\n\"buffers\": [{\"byteLength\": " + std::to_string(bin_.size());
    if (!binUri.empty()) j += ", \"uri\": " + JsonString(binUri);
    j += "}]}\n";
    return j;
  }

 private:
  // `, "key": {"index": N, "texCoord": C<extra>}` for the material's texture in the
  // slot, or nothing when it has none or its image cannot be had (with a warning).
  std::string TextureInfo(const Material& m, int slot, const char* key, const std::string& extra) {
    const Texture& t = m.textures[static_cast<std::size_t>(slot)];
    if (!t.Present()) return {};
    const int image = ImageIndex(t, m.name);
    if (image < 0) return {};
    textures_.push_back("{\"sampler\": 0, \"source\": " + std::to_string(image) + "}");
    const int channel = std::clamp(t.uvChannel, 0, 7);
    channelsSampled_ = std::max(channelsSampled_, channel + 1);
    return std::string(", \"") + key + "\": {\"index\": " + std::to_string(textures_.size() - 1) +
           (channel ? ", \"texCoord\": " + std::to_string(channel) : std::string()) + extra + "}";
  }
  int ImageIndex(const Texture& t, const std::string& material) {
    // One image for equal bytes, whichever materials share them.
    const std::string key = t.image ? "#" + *t.image : "/" + t.file;
    if (auto it = imageByKey_.find(key); it != imageByKey_.end()) return it->second;
    std::string bytes;
    if (t.image) {
      bytes = *t.image;
    } else {
      std::ifstream in(t.file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      if (!in.good() && !in.eof()) bytes.clear();
    }
    const std::string type = ImageType(bytes);
    int index = -1;
    if (bytes.empty()) {
      warnings_.push_back("the image " + (t.file.empty() ? std::string("embedded") : t.file) +
                          " of material " + JsonString(material) + " cannot be read; left out");
    } else if (type.empty()) {
      warnings_.push_back("the image " + (t.file.empty() ? std::string("embedded") : t.file) +
                          " of material " + JsonString(material) +
                          " is neither PNG nor JPEG, which glTF holds; left out");
    } else if (binary_) {
      while (bin_.size() % 4) bin_.push_back('\0');
      views_.push_back("{\"buffer\": 0, \"byteOffset\": " + std::to_string(bin_.size()) +
                       ", \"byteLength\": " + std::to_string(bytes.size()) + "}");
      bin_ += bytes;
      images_.push_back("{\"bufferView\": " + std::to_string(views_.size() - 1) +
                        ", \"mimeType\": \"" + type + "\"}");
      index = static_cast<int>(images_.size() - 1);
    } else {
      images_.push_back("{\"uri\": \"data:" + type + ";base64," + Base64(bytes) + "\"}");
      index = static_cast<int>(images_.size() - 1);
    }
    imageByKey_.emplace(key, index);
    return index;
  }

  bool binary_;
  std::string bin_;
  std::vector<std::string> views_, accessors_, materials_, images_, textures_;
  std::vector<Material> materialValues_;
  std::unordered_map<std::string, int> imageByKey_;
  std::vector<std::string> warnings_;
  int channelsSampled_ = 0;
  bool emissiveStrength_ = false;
};

// What the corners of one mesh carry beyond position and first texture coordinate,
// looked up by each corner's attribute index (codecs.hpp).
struct CornerExtras {
  const CornerAttributes* a = nullptr;
  std::vector<uint32_t> id;  // per attribute index: equal channels and colour, equal id
};

CornerExtras ExtrasOf(const MeshData& mesh) {
  CornerExtras x;
  x.a = &mesh.attributes;
  if (mesh.attributes.uvChannels.empty() && mesh.attributes.colors.empty()) return x;
  const std::size_t n =
      std::max(mesh.attributes.colors.size(),
               mesh.attributes.uvChannels.empty() ? 0 : mesh.attributes.uvChannels[0].size());
  std::unordered_map<std::string, uint32_t> ids;
  x.id.resize(n);
  std::string key;
  for (std::size_t i = 0; i < n; ++i) {
    key.clear();
    for (const auto& ch : mesh.attributes.uvChannels)
      key.append(reinterpret_cast<const char*>(&ch[i]), sizeof(tsxUV));
    if (!mesh.attributes.colors.empty())
      key.append(reinterpret_cast<const char*>(mesh.attributes.colors[i].data()),
                 4 * sizeof(float));
    x.id[i] = ids.try_emplace(key, static_cast<uint32_t>(ids.size())).first->second;
  }
  return x;
}

// One primitive: the triangles of the faces of one material. channels: the texture
// coordinate channels written (0: none).
std::string Primitive(Document& doc, const MeshData& mesh, const CornerExtras& extras,
                      const std::vector<CornerTriangle>& triangles,
                      const std::vector<Vec3f>& triangleNormals, int channels, int material) {
  const CornerAttributes& attrs = mesh.attributes;
  const bool colors = !attrs.colors.empty();
  std::unordered_map<Corner, uint32_t, CornerHash> index;
  std::string positions, normals, indices, colorBytes;
  std::vector<std::string> uvs(static_cast<std::size_t>(channels));
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  uint32_t count = 0;
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (const tsxCORNER& c : triangles[t]) {
      const uint32_t ai = AttributeIndex(c);
      Vec3f normal = triangleNormals[t];
      if (ai < attrs.normals.size()) {
        const Vec3f& own = attrs.normals[ai];
        if (own.x != 0 || own.y != 0 || own.z != 0) normal = own;
      }
      const Vec3f n = ToGltf(normal);
      Corner key{
          c.vindex, channels > 0 ? c.uvindex : -1, {}, ai < extras.id.size() ? extras.id[ai] : 0};
      std::memcpy(key.normalBits, &n, sizeof n);
      auto [it, fresh] = index.try_emplace(key, count);
      if (fresh) {
        ++count;
        const Vec3f p = ToGltf(mesh.vertices[static_cast<std::size_t>(c.vindex)]);
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
          PutF32(positions, xyz[k]);
          lo[k] = std::min(lo[k], xyz[k]);
          hi[k] = std::max(hi[k], xyz[k]);
        }
        PutVec3(normals, n);
        for (int k = 0; k < channels; ++k) {
          tsxUV uv{0, 0};
          if (k == 0)
            uv = UvOf(mesh, c);
          else if (static_cast<std::size_t>(k - 1) < attrs.uvChannels.size() &&
                   ai < attrs.uvChannels[k - 1].size())
            uv = attrs.uvChannels[static_cast<std::size_t>(k - 1)][ai];
          PutF32(uvs[static_cast<std::size_t>(k)], uv.u);
          PutF32(uvs[static_cast<std::size_t>(k)], 1.0f - uv.v);
        }
        if (colors) {
          const std::array<float, 4> white{1, 1, 1, 1};
          const auto& rgba = ai < attrs.colors.size() ? attrs.colors[ai] : white;
          for (float v : rgba)
            PutF32(colorBytes, std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f);
        }
      }
      PutU32(indices, it->second);
    }
  }
  std::string bounds = ", \"min\": [" + Num(lo[0]) + ", " + Num(lo[1]) + ", " + Num(lo[2]) +
                       "], \"max\": [" + Num(hi[0]) + ", " + Num(hi[1]) + ", " + Num(hi[2]) + "]";
  const int pos = doc.Accessor(positions, kArrayBuffer, kFloat, "VEC3", count, bounds);
  const int nrm = doc.Accessor(normals, kArrayBuffer, kFloat, "VEC3", count);
  std::string p = "{\"attributes\": {\"POSITION\": " + std::to_string(pos) +
                  ", \"NORMAL\": " + std::to_string(nrm);
  for (int k = 0; k < channels; ++k)
    p += ", \"TEXCOORD_" + std::to_string(k) + "\": " +
         std::to_string(
             doc.Accessor(uvs[static_cast<std::size_t>(k)], kArrayBuffer, kFloat, "VEC2", count));
  if (colors)
    p += ", \"COLOR_0\": " +
         std::to_string(doc.Accessor(colorBytes, kArrayBuffer, kFloat, "VEC4", count));
  const int idx =
      doc.Accessor(indices, kElementArrayBuffer, kUnsignedInt, "SCALAR", triangles.size() * 3);
  p += "}, \"indices\": " + std::to_string(idx) + ", \"material\": " + std::to_string(material) +
       ", \"mode\": 4}";
  return p;
}

// The texture coordinate channels a material's textures sample.
int ChannelsSampled(const Material& m) {
  int n = 0;
  for (const Texture& t : m.textures)
    if (t.Present()) n = std::max(n, std::clamp(t.uvChannel, 0, 7) + 1);
  return n;
}

void AddMesh(Document& doc, const MeshData& mesh) {
  // Triangles by material, in face order.
  std::map<uint16_t, std::pair<std::vector<CornerTriangle>, std::vector<Vec3f>>> byMaterial;
  bool withUvs = false;
  ForEachTriangle(mesh, [&](const FaceData& f, const CornerTriangle& t, const Vec3f& n) {
    auto& [tris, normals] = byMaterial[f.material];
    tris.push_back(t);
    normals.push_back(n);
    for (const tsxCORNER& c : t) withUvs = withUvs || c.uvindex >= 0;
  });
  if (byMaterial.empty()) return;  // glTF has no mesh without primitives
  const CornerExtras extras = ExtrasOf(mesh);
  const int meshChannels = mesh.attributes.uvChannels.empty()
                               ? (withUvs ? 1 : 0)
                               : 1 + static_cast<int>(mesh.attributes.uvChannels.size());
  std::string primitives;
  for (const auto& [material, lists] : byMaterial) {
    Material m;
    if (material < mesh.materials.size()) {
      m = mesh.materials[material];
    } else {
      m.name = "default";
    }
    if (!primitives.empty()) primitives += ", ";
    const int index = doc.MaterialIndex(m);
    primitives += Primitive(doc, mesh, extras, lists.first, lists.second,
                            std::max(meshChannels, ChannelsSampled(m)), index);
  }
  const std::string name = JsonString(mesh.name.empty() ? std::string("object") : mesh.name);
  doc.meshes.push_back("{\"name\": " + name + ", \"primitives\": [" + primitives + "]}");
  doc.nodes.push_back("{\"name\": " + name +
                      ", \"mesh\": " + std::to_string(doc.meshes.size() - 1) + "}");
}

}  // namespace

ExportResult WriteGltf(const std::vector<MeshData>& meshes, const std::string& path, bool binary) {
  ExportResult result;
  Document doc(binary);
  for (const MeshData& mesh : meshes) AddMesh(doc, mesh);
  result.warnings = doc.warnings();
  if (doc.meshes.empty()) {
    result.error = path + ": no faces to write";
    return result;
  }
  if (doc.bin().size() > 0xFFFFFFF0u) {
    result.error = path + ": more than 4 GB of geometry, beyond what glTF holds";
    return result;
  }
  while (doc.bin().size() % 4) doc.bin().push_back('\0');
  if (binary) {
    std::string json = doc.Json({});
    while (json.size() % 4) json.push_back(' ');
    OutputSet output;
    OutputFile* file = AddFile(output, path, &result);
    if (!file) return result;
    std::string& out = file->buffer();
    out.reserve(28 + json.size() + doc.bin().size());
    PutU32(out, 0x46546C67);  // "glTF"
    PutU32(out, 2);
    PutU32(out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + doc.bin().size()));
    PutU32(out, static_cast<uint32_t>(json.size()));
    PutU32(out, 0x4E4F534A);  // "JSON"
    out += json;
    PutU32(out, static_cast<uint32_t>(doc.bin().size()));
    PutU32(out, 0x004E4942);  // "BIN\0"
    out += doc.bin();
    CommitOutput(output, &result);
  } else {
    const std::string binPath = CompanionPath(path, ".bin");
    OutputSet output;
    OutputFile* bin = AddFile(output, binPath, &result);
    OutputFile* json = bin ? AddFile(output, path, &result) : nullptr;
    if (!json) return result;
    json->buffer() = doc.Json(fs::path(binPath).filename().string());
    bin->buffer() = std::move(doc.bin());
    CommitOutput(output, &result);
  }
  return result;
}

}  // namespace tsxhost
