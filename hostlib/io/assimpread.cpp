// Every format but OBJ is read by the Open Asset Import Library, asked for nothing but
// a check of its own output (no triangulation, no joining of vertices: we weld by exact
// position ourselves, which keeps texture seams per corner).
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>

#include "io/codecs.hpp"
#include "io/confinedio.hpp"
#include "io/isolate.hpp"
#include "io/mappedfile.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxCorners = 0x7FFF;
constexpr std::size_t kMaxMaterials = 0x10000;
constexpr std::size_t kMaxIndex = 0x7FFFFFFF;

// Bit patterns of a point; -0 counts as 0 (one place in space).
template <std::size_t N>
struct BitsKey {
  std::array<uint32_t, N> bits;
  bool operator==(const BitsKey&) const = default;
};
template <std::size_t N>
struct BitsHash {
  std::size_t operator()(const BitsKey<N>& k) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 0x100000001B3ull + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};
template <std::size_t N>
BitsKey<N> KeyOf(const float (&v)[N]) {
  BitsKey<N> k;
  for (std::size_t i = 0; i < N; ++i) {
    const float x = v[i] == 0.0f ? 0.0f : v[i];
    std::memcpy(&k.bits[i], &x, sizeof x);
  }
  return k;
}

// Builds one part: vertices welded by position, texture coordinates one per value.
class PartBuilder {
 public:
  explicit PartBuilder(std::string name) { mesh_.name = std::move(name); }

  // Index of the vertex at p, new if no vertex has these bits; -1 when full.
  int32_t Vertex(const Vec3f& p) {
    const float v[3] = {p.x, p.y, p.z};
    auto [it, fresh] = vertexIndex_.try_emplace(KeyOf(v), static_cast<int32_t>(mesh_.vertices.size()));
    if (fresh) {
      if (mesh_.vertices.size() >= kMaxIndex) return -1;
      mesh_.vertices.push_back(p);
    }
    return it->second;
  }
  int32_t Uv(float u, float v) {
    const float t[2] = {u, v};
    auto [it, fresh] = uvIndex_.try_emplace(KeyOf(t), static_cast<int32_t>(mesh_.uvs.size()));
    if (fresh) {
      if (mesh_.uvs.size() >= kMaxIndex) return -1;
      mesh_.uvs.push_back({u, v});
    }
    return it->second;
  }
  // Index of the material with these values, new if none has them; -1 when full.
  int Material(const tsxhost::Material& m) {
    auto it = std::find(mesh_.materials.begin(), mesh_.materials.end(), m);
    if (it != mesh_.materials.end()) return static_cast<int>(it - mesh_.materials.begin());
    if (mesh_.materials.size() >= kMaxMaterials) return -1;
    mesh_.materials.push_back(m);
    return static_cast<int>(mesh_.materials.size() - 1);
  }
  MeshData& mesh() { return mesh_; }

 private:
  MeshData mesh_;
  std::unordered_map<BitsKey<3>, int32_t, BitsHash<3>> vertexIndex_;
  std::unordered_map<BitsKey<2>, int32_t, BitsHash<2>> uvIndex_;
};

Material MaterialOf(const aiMaterial* am) {
  Material m;
  aiString name;
  if (am->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) m.name = name.C_Str();
  if (m.name.empty() || m.name == AI_DEFAULT_MATERIAL_NAME) m.name = "default";
  aiColor4D colour;
  if (am->Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS ||
      am->Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
    m.kd[0] = colour.r;
    m.kd[1] = colour.g;
    m.kd[2] = colour.b;
    m.d = colour.a;
  }
  float opacity = 1.0f;
  if (am->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity < m.d) m.d = opacity;
  aiColor3D c3;
  if (am->Get(AI_MATKEY_COLOR_AMBIENT, c3) == AI_SUCCESS) {
    m.ka[0] = c3.r;
    m.ka[1] = c3.g;
    m.ka[2] = c3.b;
  }
  if (am->Get(AI_MATKEY_COLOR_SPECULAR, c3) == AI_SUCCESS) {
    m.ks[0] = c3.r;
    m.ks[1] = c3.g;
    m.ks[2] = c3.b;
  }
  float shininess = 0.0f;
  if (am->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS) m.ns = shininess;
  aiString texture;
  if (am->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0 &&
      texture.C_Str()[0] != '*')  // "*N" names a texture inside the file: no file to name
    m.mapKd = texture.C_Str();
  for (float* v : {m.kd, m.kd + 1, m.kd + 2, m.ka, m.ka + 1, m.ka + 2, m.ks, m.ks + 1, m.ks + 2, &m.ns, &m.d})
    if (!std::isfinite(*v)) *v = 0.0f;
  return m;
}

// A metadata number of the scene, integer or floating.
double MetaNumber(const aiScene* scene, const char* key, double fallback) {
  const aiMetadata* meta = scene->mMetaData;
  if (!meta) return fallback;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
    const aiMetadataEntry& e = meta->mValues[i];
    switch (e.mType) {
      case AI_INT32: return *static_cast<const int32_t*>(e.mData);
      case AI_FLOAT: return *static_cast<const float*>(e.mData);
      case AI_DOUBLE: return *static_cast<const double*>(e.mData);
      default: return fallback;
    }
  }
  return fallback;
}

// From a file's axes to ours (+Z up, right-handed). glTF is +Y up, +Z front. FBX says
// which of its axes are right, up and front, and counts in centimetres times its unit
// scale factor; it is read in metres, as other modelling programs read it. Every other
// format is taken as stored.
aiMatrix4x4 FileToOurs(const aiScene* scene, const std::string& extension) {
  const aiMatrix4x4 yUpToZUp(1, 0, 0, 0,  //
                             0, 0, -1, 0,  //
                             0, 1, 0, 0,   //
                             0, 0, 0, 1);
  if (extension == "gltf" || extension == "glb") return yUpToZUp;
  if (extension != "fbx") return aiMatrix4x4();
  auto axis = [&](const char* which, const char* sign, int fallback) {
    const double a = MetaNumber(scene, which, fallback);
    const int index = a >= 0 && a <= 2 ? static_cast<int>(a) : fallback;
    const float s = MetaNumber(scene, sign, 1) < 0 ? -1.0f : 1.0f;
    aiVector3D v(0, 0, 0);
    v[index] = s;
    return v;
  };
  const aiVector3D right = axis("CoordAxis", "CoordAxisSign", 0);
  const aiVector3D up = axis("UpAxis", "UpAxisSign", 1);
  const aiVector3D front = axis("FrontAxis", "FrontAxisSign", 2);
  double unit = MetaNumber(scene, "UnitScaleFactor", 1.0);
  if (!(unit > 0) || !std::isfinite(unit)) unit = 1.0;
  const float k = static_cast<float>(unit / 100.0);
  const aiMatrix4x4 toYUp(k * right.x, k * right.y, k * right.z, 0,  //
                          k * up.x, k * up.y, k * up.z, 0,           //
                          k * front.x, k * front.y, k * front.z, 0,  //
                          0, 0, 0, 1);
  return yUpToZUp * toYUp;
}

class SceneReader {
 public:
  SceneReader(const aiScene* scene, std::string name, const aiMatrix4x4& fileToOurs, bool asParts)
      : scene_(scene), name_(std::move(name)), fileToOurs_(fileToOurs), asParts_(asParts) {
    materials_.reserve(scene->mNumMaterials);
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) materials_.push_back(MaterialOf(scene->mMaterials[i]));
  }

  // Empty when fine, otherwise the reason.
  std::string Run(std::vector<MeshData>* parts) {
    if (!asParts_) current_ = std::make_unique<PartBuilder>(name_);
    if (std::string why = Node(scene_->mRootNode, fileToOurs_); !why.empty()) return why;
    if (current_) Finish();
    if (parts_.empty()) return "no faces";
    *parts = std::move(parts_);
    return {};
  }

 private:
  std::string Node(const aiNode* node, const aiMatrix4x4& parent) {
    if (!node) return {};
    if (++depth_ > 1000) return "nodes nested too deeply";
    const aiMatrix4x4 world = parent * node->mTransformation;
    if (node->mNumMeshes > 0) {
      if (asParts_) {
        std::string partName = node->mName.C_Str();
        if (partName.empty())
          partName = parts_.empty() ? name_ : name_ + "_" + std::to_string(parts_.size() + 1);
        current_ = std::make_unique<PartBuilder>(partName);
      }
      for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= scene_->mNumMeshes) return "a node refers to a missing mesh";
        if (std::string why = Mesh(scene_->mMeshes[node->mMeshes[i]], world); !why.empty()) return why;
      }
      if (asParts_) Finish();
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
      if (std::string why = Node(node->mChildren[i], world); !why.empty()) return why;
    --depth_;
    return {};
  }

  std::string Mesh(const aiMesh* mesh, const aiMatrix4x4& world) {
    if (!mesh->mVertices) return {};
    // A mirroring placement turns faces inside out; reversing their corners turns them back.
    const bool mirrored = world.Determinant() < 0;
    const aiVector3D* uvs = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0] : nullptr;
    int material = 0;
    if (mesh->mMaterialIndex < materials_.size()) {
      material = current_->Material(materials_[mesh->mMaterialIndex]);
    } else {
      Material d;
      d.name = "default";
      material = current_->Material(d);
    }
    if (material < 0) return "more than 65536 materials";
    // Each vertex of the mesh is placed and welded once.
    std::vector<int32_t> vertexOf(mesh->mNumVertices, -1);
    std::vector<int32_t> uvOf(uvs ? mesh->mNumVertices : 0, -1);
    MeshData& out = current_->mesh();
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices < 3 || !face.mIndices) continue;  // points and lines
      if (face.mNumIndices > kMaxCorners) return "a face with more than 32767 corners";
      FaceData data;
      data.material = static_cast<uint16_t>(material);
      data.corners.resize(face.mNumIndices);
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const unsigned idx = face.mIndices[k];
        if (idx >= mesh->mNumVertices) return "a face refers to a missing vertex";
        if (vertexOf[idx] < 0) {
          aiVector3D p = world * mesh->mVertices[idx];
          const Vec3f v{p.x, p.y, p.z};
          if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return "a vertex that is not a finite number";
          vertexOf[idx] = current_->Vertex(v);
          if (vertexOf[idx] < 0) return "too many vertices";
        }
        tsxCORNER& c = data.corners[mirrored ? face.mNumIndices - 1 - k : k];
        c = tsxCORNER{};
        c.vindex = vertexOf[idx];
        c.uvindex = -1;
        if (uvs) {
          if (uvOf[idx] < 0) {
            const aiVector3D& t = uvs[idx];
            if (!std::isfinite(t.x) || !std::isfinite(t.y)) return "a texture coordinate that is not a finite number";
            uvOf[idx] = current_->Uv(t.x, t.y);
            if (uvOf[idx] < 0) return "too many texture coordinates";
          }
          c.uvindex = uvOf[idx];
        }
      }
      if (out.faces.size() >= kMaxIndex) return "too many faces";
      out.faces.push_back(std::move(data));
    }
    return {};
  }

  void Finish() {
    if (!current_->mesh().faces.empty()) parts_.push_back(std::move(current_->mesh()));
    current_.reset();
  }

  const aiScene* scene_;
  std::string name_;
  aiMatrix4x4 fileToOurs_;
  bool asParts_;
  std::vector<Material> materials_;
  std::unique_ptr<PartBuilder> current_;
  std::vector<MeshData> parts_;
  int depth_ = 0;
};

// The library's PLY reader runs for ever on some broken headers (a header without its
// end_header line, a property of an unknown type): the header is checked here first, as
// PLY defines it. Empty when it is sound, otherwise the reason.
// Every element count is checked against fileBytes: an element takes at least a byte
// (the library keeps counts in 32 bits, and 2^32 + 14 would be read as 14).
std::string CheckPlyHeader(std::string_view head, uint64_t fileBytes) {
  static const std::set<std::string_view> kTypes = {
      "char", "uchar", "short", "ushort", "int", "uint", "float", "double", "int8", "uint8",
      "int16", "uint16", "int32", "uint32", "float32", "float64"};
  std::size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (first) {
      if (words.size() != 1 || words[0] != "ply") return "not a PLY file";
      first = false;
      continue;
    }
    if (words.empty()) continue;
    const std::string_view key = words[0];
    if (key == "end_header") return {};
    if (key == "comment" || key == "obj_info" || key == "format") continue;
    if (key == "element") {
      if (words.size() != 3 || words[2].find_first_not_of("0123456789") != std::string_view::npos)
        return "a malformed element line in the PLY header";
      const std::string_view digits = words[2].substr(std::min(words[2].find_first_not_of('0'), words[2].size()));
      if (digits.size() > 19 || (digits.size() == 19 && digits > "9223372036854775807") ||
          std::stoull(std::string(digits.empty() ? "0" : digits)) > fileBytes)
        return "the PLY header counts " + std::string(words[2]) + " elements '" + std::string(words[1]) +
               "', more than the file's " + std::to_string(fileBytes) + " bytes hold";
      continue;
    }
    if (key == "property") {
      const bool list = words.size() == 5 && words[1] == "list" && kTypes.count(words[2]) && kTypes.count(words[3]);
      const bool plain = words.size() == 3 && kTypes.count(words[1]);
      if (!list && !plain) return "a malformed property line in the PLY header";
      continue;
    }
    return "an unknown line in the PLY header";
  }
  return "a PLY header without its end";
}

constexpr std::size_t kPlyHeaderMax = 1 << 16;

// The library's COLLADA reader never ends on some bytes that no XML text holds (0xFF
// inside a list of numbers): it keeps allocating until memory runs out. Such files are
// refused before it sees them. Empty when every byte may stand in UTF-8 XML text.
std::string CheckXmlBytes(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (control || c == 0xC0 || c == 0xC1 || c >= 0xF5) return "bytes that are no XML text";
  }
  return {};
}

// What is checked before the library reads a file of this extension, by the rules of its
// format: empty when the bytes may go to the library, otherwise the reason.
std::string CheckBeforeLibrary(const std::string& extension, std::string_view bytes, uint64_t fileBytes) {
  if (extension == "ply") return CheckPlyHeader(bytes.substr(0, std::min(bytes.size(), kPlyHeaderMax)), fileBytes);
  if (extension == "dae") return CheckXmlBytes(bytes);
  return {};
}

void Configure(Assimp::Importer& importer) {
  // Coordinates as the file stores them (glTF's axes aside, handled above).
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
  // Pivots would add helper nodes; their transforms are folded into the meshes' nodes.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
}

constexpr unsigned kSteps = aiProcess_ValidateDataStructure;

// What the library says when it gives up, in our words: its messages name its own
// structures ("Validation failed: aiScene::mNumMeshes is 0") or C++ ("std::bad_alloc").
std::string LibraryReason(std::string said) {
  if (said.find("bad_alloc") != std::string::npos || said.find("out of memory") != std::string::npos)
    return "out of memory";
  if (said.find("mNumMeshes is 0") != std::string::npos || said.find("no meshes") != std::string::npos ||
      said.find("No scene") != std::string::npos)
    return "no faces";
  if (said.rfind("Validation failed", 0) == 0) return "cannot read this file: its contents contradict each other";
  if (said.find("No suitable reader found") != std::string::npos)
    return "cannot read this file: it is not a file of the format its extension names";
  if (said.find("Unable to open file") != std::string::npos) return "cannot be opened";
  // Otherwise the library's reason, without the name of its reader in front ("PLY: ").
  if (const std::size_t colon = said.find(": "); colon != std::string::npos && colon <= 12 &&
      said.find(' ') > colon)
    said.erase(0, colon + 2);
  while (!said.empty() && (said.back() == '\n' || said.back() == '.' || said.back() == ' ')) said.pop_back();
  if (said.empty()) return "cannot read this file";
  return "cannot read this file: " + said;
}

// The result of the library's read: the parts, or the reason in our words. A file the
// library needed and was refused (outside the folder, not a regular file) is the reason
// when the read failed, and a warning when it went on without it.
PartsResult Convert(const aiScene* scene, const Assimp::Importer& importer, const ConfinedIOSystem& io,
                    const std::string& label, const std::string& name, const std::string& extension,
                    bool asParts) {
  PartsResult result;
  result.companions = io.opened();
  if (!scene) {
    const auto& refused = io.refused();
    result.error = refused.empty() ? label + ": " + LibraryReason(importer.GetErrorString())
                                   : label + ": cannot read the file it names, '" + refused.front().name +
                                         "': it " + refused.front().why;
    return result;
  }
  for (const auto& r : io.refused())
    result.warnings.push_back(label + ": the file it names, '" + r.name + "', skipped: it " + r.why);
  if (!scene->mRootNode) {
    result.error = label + ": no faces";
    return result;
  }
  SceneReader reader(scene, name, FileToOurs(scene, extension), asParts);
  if (std::string why = reader.Run(&result.parts); !why.empty()) {
    result.error = label + ": " + why;
    result.parts.clear();
    return result;
  }
  result.ok = true;
  return result;
}

PartsResult ReadFileHere(const std::string& path, bool asParts) {
  PartsResult result;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    result.error = path + ": No such file or directory";
    return result;
  }
  if (!fs::is_regular_file(status)) {
    result.error = path + ": not a regular file";
    return result;
  }
  try {
    const std::string extension = ExtensionOf(path);
    if (extension == "ply" || extension == "dae") {
      // PLY needs its header only; an XML file is checked a block at a time, so that a
      // huge file of zeros is refused at its first block.
      std::string why;
      const UniqueFd file(OpenRegularFile(path, &why));
      if (file.get() < 0) {
        result.error = path + ": " + why;
        return result;
      }
      const uint64_t fileBytes = static_cast<uint64_t>(fs::file_size(path, ec));
      std::string bytes(extension == "ply" ? kPlyHeaderMax : std::size_t{1} << 20, '\0');
      for (;;) {
        const ssize_t n = ::read(file.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        why = CheckBeforeLibrary(extension, std::string_view(bytes.data(), static_cast<std::size_t>(n)), fileBytes);
        if (!why.empty() || extension == "ply") break;
      }
      if (!why.empty()) {
        result.error = path + ": " + why;
        return result;
      }
    }
    Assimp::Importer importer;
    auto* io = new ConfinedIOSystem(path);
    importer.SetIOHandler(io);  // the importer owns it
    Configure(importer);
    const aiScene* scene = importer.ReadFile(path, kSteps);
    return Convert(scene, importer, *io, path, fs::path(path).stem().string(), extension, asParts);
  } catch (const std::bad_alloc&) {
    result.error = path + ": out of memory";
  } catch (const std::exception& e) {
    result.error = path + ": " + LibraryReason(e.what());
  }
  return result;
}

PartsResult ReadMemoryHere(const void* data, std::size_t size, const std::string& extension,
                           const std::string& name, bool asParts) {
  PartsResult result;
  try {
    const std::string_view bytes(static_cast<const char*>(data), size);
    if (std::string why = CheckBeforeLibrary(LowerAscii(extension), bytes, size); !why.empty()) {
      result.error = name + ": " + why;
      return result;
    }
    Assimp::Importer importer;
    auto* io = new ConfinedIOSystem({});  // bytes in memory name no other file
    importer.SetIOHandler(io);
    Configure(importer);
    const aiScene* scene = importer.ReadFileFromMemory(data, size, kSteps, LowerAscii(extension).c_str());
    return Convert(scene, importer, *io, name, name, LowerAscii(extension), asParts);
  } catch (const std::bad_alloc&) {
    result.error = name + ": out of memory";
  } catch (const std::exception& e) {
    result.error = name + ": " + LibraryReason(e.what());
  }
  return result;
}

}  // namespace

// The library runs in a child process: it is not hardened against damaged files.
PartsResult ReadWithAssimp(const std::string& path, bool asParts) {
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  return ReadIsolated(path, BudgetFor(ec ? 0 : static_cast<std::size_t>(bytes)),
                      [&] { return ReadFileHere(path, asParts); });
}

PartsResult ReadWithAssimpMemory(const void* data, std::size_t size, const std::string& extension,
                                 const std::string& name, bool asParts) {
  return ReadIsolated(name, BudgetFor(size), [&] { return ReadMemoryHere(data, size, extension, name, asParts); });
}

std::vector<std::string> AssimpExtensions() {
  Assimp::Importer importer;
  std::string list;  // "*.3ds;*.obj;..."
  importer.GetExtensionList(list);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    if (!item.empty()) out.push_back(LowerAscii(item));
    start = end + 1;
  }
  return out;
}

}  // namespace tsxhost
