// glTF 2.0 output, as `.gltf` with its `.bin` beside it or as one `.glb`.
//
// Each mesh is a node with one mesh, each material it uses one triangle primitive with
// its own vertices: one vertex per distinct (position, texture coordinate, face normal)
// of its corners, so normals are flat per face as the faces are. Our +Z up is glTF's
// +Y up, and glTF's texture origin is the image's top left (v flipped). Materials are
// metallic-roughness with the diffuse colour and opacity as base colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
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

struct Corner {
  int32_t vindex, uvindex;
  uint32_t normalBits[3];
  bool operator==(const Corner&) const = default;
};
struct CornerHash {
  std::size_t operator()(const Corner& c) const {
    uint64_t h = static_cast<uint32_t>(c.vindex) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(c.uvindex) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    for (uint32_t b : c.normalBits) h ^= b + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// The binary buffer and the JSON lists that refer into it.
class Document {
 public:
  // Adds a view of the bytes (aligned to 4) and an accessor over it; returns the
  // accessor's index.
  int Accessor(const std::string& bytes, int target, int componentType, const char* type, std::size_t count,
               const std::string& extra = {}) {
    while (bin_.size() % 4) bin_.push_back('\0');
    const std::size_t offset = bin_.size();
    bin_ += bytes;
    views_.push_back("{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) + ", \"byteLength\": " +
                     std::to_string(bytes.size()) + ", \"target\": " + std::to_string(target) + "}");
    accessors_.push_back("{\"bufferView\": " + std::to_string(views_.size() - 1) + ", \"componentType\": " +
                         std::to_string(componentType) + ", \"count\": " + std::to_string(count) +
                         ", \"type\": \"" + type + "\"" + extra + "}");
    return static_cast<int>(accessors_.size() - 1);
  }
  int MaterialIndex(const Material& m) {
    auto it = std::find(materialValues_.begin(), materialValues_.end(), m);
    if (it != materialValues_.end()) return static_cast<int>(it - materialValues_.begin());
    materialValues_.push_back(m);
    std::string j = "{\"name\": " + JsonString(m.name) + ", \"pbrMetallicRoughness\": {\"baseColorFactor\": [";
    for (int k = 0; k < 3; ++k) j += Num(std::clamp(m.kd[k], 0.0f, 1.0f)) + ", ";
    j += Num(std::clamp(m.d, 0.0f, 1.0f)) + "], \"metallicFactor\": 0, \"roughnessFactor\": 1}";
    if (m.d < 1.0f) j += ", \"alphaMode\": \"BLEND\"";
    j += "}";
    materials_.push_back(j);
    return static_cast<int>(materials_.size() - 1);
  }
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
    j += ",\n\"accessors\": " + list(accessors_) + ",\n\"bufferViews\": " + list(views_);
    j += ",\n\"buffers\": [{\"byteLength\": " + std::to_string(bin_.size());
    if (!binUri.empty()) j += ", \"uri\": " + JsonString(binUri);
    j += "}]}\n";
    return j;
  }

 private:
  std::string bin_;
  std::vector<std::string> views_, accessors_, materials_;
  std::vector<Material> materialValues_;
};

// One primitive: the triangles of the faces of one material.
std::string Primitive(Document& doc, const MeshData& mesh, const std::vector<CornerTriangle>& triangles,
                      const std::vector<Vec3f>& triangleNormals, bool withUvs, int material) {
  std::unordered_map<Corner, uint32_t, CornerHash> index;
  std::string positions, normals, uvs, indices;
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  uint32_t count = 0;
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const Vec3f n = ToGltf(triangleNormals[t]);
    for (const tsxCORNER& c : triangles[t]) {
      Corner key{c.vindex, withUvs ? c.uvindex : -1, {}};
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
        if (withUvs) {
          const tsxUV uv = UvOf(mesh, c);
          PutF32(uvs, uv.u);
          PutF32(uvs, 1.0f - uv.v);
        }
      }
      PutU32(indices, it->second);
    }
  }
  std::string bounds = ", \"min\": [" + Num(lo[0]) + ", " + Num(lo[1]) + ", " + Num(lo[2]) + "], \"max\": [" +
                       Num(hi[0]) + ", " + Num(hi[1]) + ", " + Num(hi[2]) + "]";
  const int pos = doc.Accessor(positions, kArrayBuffer, kFloat, "VEC3", count, bounds);
  const int nrm = doc.Accessor(normals, kArrayBuffer, kFloat, "VEC3", count);
  std::string p = "{\"attributes\": {\"POSITION\": " + std::to_string(pos) + ", \"NORMAL\": " + std::to_string(nrm);
  if (withUvs) p += ", \"TEXCOORD_0\": " + std::to_string(doc.Accessor(uvs, kArrayBuffer, kFloat, "VEC2", count));
  const int idx = doc.Accessor(indices, kElementArrayBuffer, kUnsignedInt, "SCALAR", triangles.size() * 3);
  p += "}, \"indices\": " + std::to_string(idx) + ", \"material\": " + std::to_string(material) + ", \"mode\": 4}";
  return p;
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
  std::string primitives;
  for (const auto& [material, lists] : byMaterial) {
    Material m;
    if (material < mesh.materials.size()) {
      m = mesh.materials[material];
    } else {
      m.name = "default";
    }
    if (!primitives.empty()) primitives += ", ";
    primitives += Primitive(doc, mesh, lists.first, lists.second, withUvs, doc.MaterialIndex(m));
  }
  const std::string name = JsonString(mesh.name.empty() ? std::string("object") : mesh.name);
  doc.meshes.push_back("{\"name\": " + name + ", \"primitives\": [" + primitives + "]}");
  doc.nodes.push_back("{\"name\": " + name + ", \"mesh\": " + std::to_string(doc.meshes.size() - 1) + "}");
}

}  // namespace

ExportResult WriteGltf(const std::vector<MeshData>& meshes, const std::string& path, bool binary) {
  ExportResult result;
  Document doc;
  for (const MeshData& mesh : meshes) AddMesh(doc, mesh);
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
