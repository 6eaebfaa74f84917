// Every format but OBJ is read by the Open Asset Import Library, asked for nothing but
// a check of its own output (no triangulation, no joining of vertices: we weld by exact
// position ourselves, which keeps texture seams per corner).
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/GltfMaterial.h>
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
#include "io/companions.hpp"
#include "io/confinedio.hpp"
#include "io/faces.hpp"
#include "io/isolate.hpp"
#include "io/mappedfile.hpp"
#include "io/precheck.hpp"
#include "io/text.hpp"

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
    auto [it, fresh] =
        vertexIndex_.try_emplace(KeyOf(v), static_cast<int32_t>(mesh_.vertices.size()));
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

  // The attributes of the next corner: each list comes into being with the first corner
  // that has it (the corners before it padded: no normal, white, (0, 0)); nil: none.
  void AddCorner(const Vec3f* normal, const std::vector<tsxUV>& channels,
                 const std::array<float, 4>* colour) {
    CornerAttributes& a = mesh_.attributes;
    if (normal && !normals_) a.normals.assign(corners_, Vec3f{0, 0, 0});
    normals_ = normals_ || normal;
    if (normals_) a.normals.push_back(normal ? *normal : Vec3f{0, 0, 0});
    if (colour && !colors_) a.colors.assign(corners_, {1, 1, 1, 1});
    colors_ = colors_ || colour;
    if (colors_) a.colors.push_back(colour ? *colour : std::array<float, 4>{1, 1, 1, 1});
    if (channels.size() > a.uvChannels.size())
      a.uvChannels.resize(channels.size(), std::vector<tsxUV>(corners_));
    for (std::size_t k = 0; k < a.uvChannels.size(); ++k)
      a.uvChannels[k].push_back(k < channels.size() ? channels[k] : tsxUV{0, 0});
    ++corners_;
  }
  // Corners without any attribute, while no list has come into being.
  void CountCorners(std::size_t n) { corners_ += n; }

 private:
  std::size_t corners_ = 0;
  bool normals_ = false, colors_ = false;  // the lists have come into being
  MeshData mesh_;
  std::unordered_map<BitsKey<3>, int32_t, BitsHash<3>> vertexIndex_;
  std::unordered_map<BitsKey<2>, int32_t, BitsHash<2>> uvIndex_;
};

// How a format's values are meant, as the modelling programs that write it read them.
struct FormatRules {
  // Corner colours are stored sRGB-encoded (FBX, COLLADA, PLY); ours are linear, as
  // glTF's are.
  bool srgbColours = false;
  // Metallic is stored as the reflection factor (FBX's ReflectionFactor, COLLADA's
  // <reflectivity>), where the format has no metallic of its own.
  bool metallicAsReflection = false;
  // A texture on the diffuse colour replaces its value (FBX), where glTF's base colour
  // factor would multiply the texture: the factor becomes white.
  bool textureReplacesColour = false;
};

FormatRules RulesOf(const std::string& extension) {
  FormatRules r;
  r.srgbColours = extension == "fbx" || extension == "dae" || extension == "ply";
  r.metallicAsReflection = extension == "fbx" || extension == "dae";
  r.textureReplacesColour = extension == "fbx";
  return r;
}

// An sRGB-encoded colour component as a linear one.
float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Material MaterialOf(const aiMaterial* am, const FormatRules& rules) {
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
  float f = 0.0f;
  if (am->Get(AI_MATKEY_METALLIC_FACTOR, f) == AI_SUCCESS ||
      (rules.metallicAsReflection && am->Get(AI_MATKEY_REFLECTIVITY, f) == AI_SUCCESS))
    m.metallic = std::clamp(f, 0.0f, 1.0f);
  if (am->Get(AI_MATKEY_ROUGHNESS_FACTOR, f) == AI_SUCCESS) m.roughness = f;
  if (am->Get(AI_MATKEY_COLOR_EMISSIVE, c3) == AI_SUCCESS) {
    m.emission[0] = c3.r;
    m.emission[1] = c3.g;
    m.emission[2] = c3.b;
  }
  if (am->Get(AI_MATKEY_EMISSIVE_INTENSITY, f) == AI_SUCCESS) m.emissionStrength = f;
  aiString mode;
  if (am->Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS) {
    const std::string_view v = mode.C_Str();
    m.alphaMode = v == "MASK"    ? AlphaMode::kMask
                  : v == "BLEND" ? AlphaMode::kBlend
                                 : AlphaMode::kOpaque;
  }
  if (am->Get(AI_MATKEY_GLTF_ALPHACUTOFF, f) == AI_SUCCESS) m.alphaCutoff = f;
  aiString texture;
  if (am->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0 &&
      texture.C_Str()[0] != '*')  // "*N" names a texture inside the file: no file to name
    m.mapKd = texture.C_Str();
  if (rules.textureReplacesColour && am->GetTextureCount(aiTextureType_DIFFUSE) > 0)
    std::fill(m.kd, m.kd + 3, 1.0f);
  for (float* v :
       {m.kd, m.kd + 1, m.kd + 2, m.ka, m.ka + 1, m.ka + 2, m.ks, m.ks + 1, m.ks + 2, &m.ns, &m.d,
        &m.metallic, &m.roughness, m.emission, m.emission + 1, m.emission + 2, &m.alphaCutoff})
    if (!std::isfinite(*v)) *v = 0.0f;
  if (!std::isfinite(m.emissionStrength)) m.emissionStrength = 1.0f;
  return m;
}

// The material's textures: embedded images as their bytes, files by their path inside
// the model's folder (modelPath empty: bytes in memory, which name no file). A texture
// whose image cannot be had is left out with a warning.
void TexturesOf(const aiScene* scene, const aiMaterial* am, const std::string& modelPath,
                Material* m, std::vector<std::string>* warnings) {
  struct Slot {
    int slot;
    std::initializer_list<aiTextureType> types;  // the first the material has
  };
  const Slot slots[] = {
      {kBaseColorTexture, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}},
      {kMetallicRoughnessTexture,
       {aiTextureType_UNKNOWN,  // where the glTF reader puts it
        aiTextureType_METALNESS, aiTextureType_DIFFUSE_ROUGHNESS}},
      {kNormalTexture, {aiTextureType_NORMALS, aiTextureType_NORMAL_CAMERA, aiTextureType_HEIGHT}},
      {kEmissiveTexture, {aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR}},
      {kOcclusionTexture, {aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP}},
  };
  for (const Slot& slot : slots) {
    for (aiTextureType type : slot.types) {
      aiString path;
      if (am->GetTextureCount(type) == 0 || am->GetTexture(type, 0, &path) != AI_SUCCESS ||
          path.length == 0)
        continue;
      Texture t;
      int channel = 0;
      if (am->Get(AI_MATKEY_UVWSRC(type, 0), channel) == AI_SUCCESS && channel >= 0 && channel < 8)
        t.uvChannel = channel;
      if (const aiTexture* embedded = scene->GetEmbeddedTexture(path.C_Str())) {
        if (embedded->mHeight == 0 && embedded->pcData && embedded->mWidth > 0) {
          t.image = std::make_shared<const std::string>(
              reinterpret_cast<const char*>(embedded->pcData), embedded->mWidth);
          const std::string hint = LowerAscii(embedded->achFormatHint);
          t.mimeType = hint == "png"                     ? "image/png"
                       : hint == "jpg" || hint == "jpeg" ? "image/jpeg"
                                                         : "";
        } else {
          warnings->push_back("the embedded image of material '" + m->name +
                              "' is not in a file format; left out");
        }
      } else if (!modelPath.empty() && path.C_Str()[0] != '*') {
        std::string why;
        std::string name = path.C_Str();
        std::replace(name.begin(), name.end(), '\\', '/');
        t.file = CompanionFolder(modelPath).Resolve(name, &why);
        std::error_code ec;
        if (t.file.empty() || !fs::is_regular_file(t.file, ec)) {
          warnings->push_back(modelPath + ": texture '" + name + "' of material '" + m->name +
                              "' skipped: it " +
                              (t.file.empty() ? AsPredicate(why) : "is not there"));
          t.file.clear();
        } else {
          t.file = fs::absolute(t.file, ec).lexically_normal().string();
        }
      }
      if (t.Present()) m->textures[static_cast<std::size_t>(slot.slot)] = std::move(t);
      break;
    }
  }
}

// A metadata number of the scene, integer or floating.
double MetaNumber(const aiScene* scene, const char* key, double fallback) {
  const aiMetadata* meta = scene->mMetaData;
  if (!meta) return fallback;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
    const aiMetadataEntry& e = meta->mValues[i];
    switch (e.mType) {
      case AI_INT32:
        return *static_cast<const int32_t*>(e.mData);
      case AI_FLOAT:
        return *static_cast<const float*>(e.mData);
      case AI_DOUBLE:
        return *static_cast<const double*>(e.mData);
      default:
        return fallback;
    }
  }
  return fallback;
}

// From a file's axes to ours (+Z up, right-handed, metres), so that a model lands where
// the modelling program that reads the format by its own rules puts it:
//   - glTF is +Y up, +Z front;
//   - COLLADA: the library turns the file's <up_axis> to +Y up and applies its <unit>;
//   - 3DS, ASE and DXF are stored +Z up, and the library turns them +Y up: turned back;
//   - X3D is +Y up with the model's front along +Z, read as the X3D importers of
//     modelling programs read it (front to +Y);
//   - FBX says which of its axes are right, up and front, and counts in centimetres
//     times its unit scale factor;
//   - every other format is taken as stored.
aiMatrix4x4 FileToOurs(const aiScene* scene, const std::string& extension) {
  const aiMatrix4x4 yUpToZUp(1, 0, 0, 0,   //
                             0, 0, -1, 0,  //
                             0, 1, 0, 0,   //
                             0, 0, 0, 1);
  if (extension == "gltf" || extension == "glb" || extension == "dae" || extension == "3ds" ||
      extension == "ase" || extension == "ask" || extension == "dxf")
    return yUpToZUp;
  if (extension == "x3d" || extension == "x3db")
    return aiMatrix4x4(-1, 0, 0, 0,  //
                       0, 0, 1, 0,   //
                       0, 1, 0, 0,   //
                       0, 0, 0, 1);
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

// Walks the library's scene into parts. A node whose mesh cannot be read (a face that
// refers to a missing vertex, a value that is no finite number) is a broken part: it is
// skipped with a warning naming it, and the other parts are read. Faces without area are
// left out (faces.hpp); points and lines are no faces and are left out, counted.
class SceneReader {
 public:
  SceneReader(const aiScene* scene, std::string label, std::string name,
              const aiMatrix4x4& fileToOurs, const FormatRules& rules, bool asParts,
              const std::string& modelPath, std::vector<std::string>* warnings)
      : rules_(rules),
        scene_(scene),
        label_(std::move(label)),
        name_(std::move(name)),
        fileToOurs_(fileToOurs),
        asParts_(asParts) {
    materials_.reserve(scene->mNumMaterials);
    for (unsigned i = 0; scene->mMaterials && i < scene->mNumMaterials; ++i)
      if (scene->mMaterials[i]) {
        materials_.push_back(MaterialOf(scene->mMaterials[i], rules));
        TexturesOf(scene, scene->mMaterials[i], modelPath, &materials_.back(), warnings);
      }
  }

  // Empty when at least one part was read, otherwise the reason.
  std::string Run(std::vector<MeshData>* parts, std::vector<std::string>* warnings) {
    if (!asParts_) current_ = std::make_unique<PartBuilder>(name_);
    if (std::string why = Node(scene_->mRootNode, fileToOurs_); !why.empty()) return why;
    if (current_) Finish();
    if (points_ > 0)
      warnings_.push_back(label_ + ": " + CountText(points_) +
                          (points_ == 1 ? " point or line" : " points and lines") +
                          " left out (no faces)");
    if (withoutArea_ > 0) warnings_.push_back(FacesWithoutAreaWarning(label_, withoutArea_));
    if (parts_.empty()) {
      if (!firstBroken_.empty()) return firstBroken_;
      if (withoutArea_ > 0)
        return "no faces: its " + CountText(withoutArea_) + " faces enclose no area";
      return points_ > 0 ? "no faces, only points and lines" : "no faces";
    }
    warnings->insert(warnings->end(), warnings_.begin(), warnings_.end());
    *parts = std::move(parts_);
    return {};
  }

 private:
  std::string Node(const aiNode* node, const aiMatrix4x4& parent) {
    if (!node) return {};
    if (++depth_ > 1000) return "nodes nested too deeply";
    const aiMatrix4x4 world = parent * node->mTransformation;
    if (node->mNumMeshes > 0 && node->mMeshes) {
      std::string partName = node->mName.C_Str();
      if (asParts_) {
        if (partName.empty())
          partName = parts_.empty() ? name_ : name_ + "_" + std::to_string(parts_.size() + 1);
        current_ = std::make_unique<PartBuilder>(partName);
      } else if (partName.empty()) {
        partName = name_;
      }
      // Every mesh of the node is checked before any enters the part: a part is read
      // whole or skipped whole.
      std::string broken;
      for (unsigned i = 0; i < node->mNumMeshes && broken.empty(); ++i) {
        if (node->mMeshes[i] >= scene_->mNumMeshes || !scene_->mMeshes ||
            !scene_->mMeshes[node->mMeshes[i]])
          broken = "it refers to a missing mesh";
        else
          broken = CheckMesh(scene_->mMeshes[node->mMeshes[i]], world);
      }
      if (!broken.empty()) {
        warnings_.push_back(label_ + ": part '" + partName + "' skipped: " + broken);
        if (firstBroken_.empty()) firstBroken_ = broken;
      } else {
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
          if (std::string why = Mesh(scene_->mMeshes[node->mMeshes[i]], world); !why.empty())
            return why;
      }
      if (asParts_) Finish();
    }
    for (unsigned i = 0; node->mChildren && i < node->mNumChildren; ++i)
      if (std::string why = Node(node->mChildren[i], world); !why.empty()) return why;
    --depth_;
    return {};
  }

  // Empty when every face of the mesh can be read, otherwise what is wrong with it.
  static std::string CheckMesh(const aiMesh* mesh, const aiMatrix4x4& world) {
    if (mesh->mNumFaces > 0 && !mesh->mFaces) return "its faces are missing";
    if (mesh->mNumFaces > 0 && !mesh->mVertices) return "its vertices are missing";
    const aiVector3D* uvs = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0] : nullptr;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices > 0 && !face.mIndices) return "a face without its corners";
      if (face.mNumIndices > kMaxCorners) return "a face with more than 32767 corners";
      for (unsigned k = 0; k < face.mNumIndices; ++k)
        if (face.mIndices[k] >= mesh->mNumVertices)
          return "a face refers to vertex " + std::to_string(face.mIndices[k]) + " of " +
                 CountText(mesh->mNumVertices);
    }
    for (unsigned i = 0; mesh->mVertices && i < mesh->mNumVertices; ++i) {
      const aiVector3D p = world * mesh->mVertices[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return "a vertex that is not a finite number";
      if (uvs && (!std::isfinite(uvs[i].x) || !std::isfinite(uvs[i].y)))
        return "a texture coordinate that is not a finite number";
    }
    return {};
  }

  // The mesh's faces into the current part (CheckMesh passed); empty, or why the file
  // cannot be read at all.
  std::string Mesh(const aiMesh* mesh, const aiMatrix4x4& world) {
    if (!mesh->mVertices || mesh->mNumFaces == 0) return {};
    // A mirroring placement turns faces inside out; reversing their corners turns them back.
    const bool mirrored = world.Determinant() < 0;
    const aiVector3D* uvs = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0] : nullptr;
    // Normals through the inverse transpose of the placement; further channels and the
    // first colour set as they are.
    aiMatrix3x3 normalMatrix(world);
    normalMatrix.Inverse().Transpose();
    const aiVector3D* normals = mesh->HasNormals() ? mesh->mNormals : nullptr;
    const aiColor4D* colours = mesh->HasVertexColors(0) ? mesh->mColors[0] : nullptr;
    unsigned channels = 0;
    while (channels + 1 < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(channels + 1))
      ++channels;
    std::vector<tsxUV> extra(channels);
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
      if (face.mNumIndices < 3) {  // points and lines
        ++points_;
        continue;
      }
      FaceData data;
      data.material = static_cast<uint16_t>(material);
      data.corners.resize(face.mNumIndices);
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const unsigned idx = face.mIndices[k];
        if (vertexOf[idx] < 0) {
          const aiVector3D p = world * mesh->mVertices[idx];
          vertexOf[idx] = current_->Vertex(Vec3f{p.x, p.y, p.z});
          if (vertexOf[idx] < 0) return "too many vertices";
        }
        tsxCORNER& c = data.corners[mirrored ? face.mNumIndices - 1 - k : k];
        c = tsxCORNER{};
        c.vindex = vertexOf[idx];
        c.uvindex = -1;
        if (uvs) {
          if (uvOf[idx] < 0) {
            uvOf[idx] = current_->Uv(uvs[idx].x, uvs[idx].y);
            if (uvOf[idx] < 0) return "too many texture coordinates";
          }
          c.uvindex = uvOf[idx];
        }
      }
      if (normals || colours || channels > 0 || !out.attributes.empty()) {
        for (unsigned j = 0; j < face.mNumIndices; ++j) {
          const unsigned idx = face.mIndices[mirrored ? face.mNumIndices - 1 - j : j];
          Vec3f n{0, 0, 0};
          if (normals) {
            aiVector3D w = normalMatrix * normals[idx];
            const float len = w.Length();
            if (len > 0 && std::isfinite(len)) n = {w.x / len, w.y / len, w.z / len};
          }
          std::array<float, 4> colour{1, 1, 1, 1};
          if (colours) {
            const aiColor4D& c = colours[idx];
            colour = {c.r, c.g, c.b, c.a};
            for (float& v : colour)
              if (!std::isfinite(v)) v = 1.0f;
            if (rules_.srgbColours)
              for (int k = 0; k < 3; ++k) colour[k] = SrgbToLinear(colour[k]);
          }
          for (unsigned k = 0; k < channels; ++k) {
            const aiVector3D& t = mesh->mTextureCoords[k + 1][idx];
            extra[k] = std::isfinite(t.x) && std::isfinite(t.y) ? tsxUV{t.x, t.y} : tsxUV{0, 0};
          }
          current_->AddCorner(normals ? &n : nullptr, extra, colours ? &colour : nullptr);
        }
      } else {
        current_->CountCorners(face.mNumIndices);
      }
      if (out.faces.size() >= kMaxIndex) return "too many faces";
      out.faces.push_back(std::move(data));
    }
    return {};
  }

  void Finish() {
    withoutArea_ += DropFacesWithoutArea(&current_->mesh());
    if (!current_->mesh().faces.empty()) parts_.push_back(std::move(current_->mesh()));
    current_.reset();
  }

  FormatRules rules_;
  const aiScene* scene_;
  std::string label_;  // the file, first in every warning
  std::string name_;
  aiMatrix4x4 fileToOurs_;
  bool asParts_;
  std::vector<Material> materials_;
  std::unique_ptr<PartBuilder> current_;
  std::vector<MeshData> parts_;
  std::vector<std::string> warnings_;
  std::string firstBroken_;  // why the first part skipped was broken
  std::size_t points_ = 0;
  std::size_t withoutArea_ = 0;
  int depth_ = 0;
};

// The library's PLY reader runs for ever on some broken headers (a header without its
// end_header line, a property of an unknown type): the header is checked here first, as
// PLY defines it. Empty when it is sound, otherwise the reason.
// Every element count is checked against fileBytes: an element takes at least a byte
// (the library keeps counts in 32 bits, and 2^32 + 14 would be read as 14).
std::string CheckPlyHeader(std::string_view head, uint64_t fileBytes) {
  static const std::set<std::string_view> kTypes = {
      "char", "uchar", "short", "ushort", "int",   "uint",   "float",   "double",
      "int8", "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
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
      const std::string_view digits =
          words[2].substr(std::min(words[2].find_first_not_of('0'), words[2].size()));
      if (digits.size() > 19 || (digits.size() == 19 && digits > "9223372036854775807") ||
          std::stoull(std::string(digits.empty() ? "0" : digits)) > fileBytes)
        return "the PLY header counts " + std::string(words[2]) + " elements '" +
               std::string(words[1]) + "', more than the file's " + std::to_string(fileBytes) +
               " bytes hold";
      continue;
    }
    if (key == "property") {
      const bool list = words.size() == 5 && words[1] == "list" && kTypes.count(words[2]) &&
                        kTypes.count(words[3]);
      const bool plain = words.size() == 3 && kTypes.count(words[1]);
      if (!list && !plain) return "a malformed property line in the PLY header";
      continue;
    }
    continue;  // any other line is a remark (AsLibraryPly makes it a comment)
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
// fileBytes is the whole file's size; bytes may be its first block only (whole says
// which), where the body cannot be checked yet.
std::string CheckBeforeLibrary(const std::string& extension, std::string_view bytes,
                               uint64_t fileBytes, bool whole = true) {
  if (extension == "ply") {
    if (std::string why =
            CheckPlyHeader(bytes.substr(0, std::min(bytes.size(), kPlyHeaderMax)), fileBytes);
        !why.empty())
      return why;
    return whole ? CheckPlyBody(bytes) : std::string();
  }
  if (extension == "dae") return CheckXmlBytes(bytes);
  if (extension == "off") return CheckOff(bytes);
  if (extension == "amf") return CheckAmf(bytes);
  return {};
}

// A PLY file as other PLY readers read it, made so that the library reads it the same:
//   - header lines of no keyword PLY knows (old exporters wrote "Created by ..." there)
//     are remarks: they become comments, which the library passes over;
//   - after an end_header line that ends in a bare line feed, the library takes a
//     binary body's first byte for a second line end when it is one (a float such as
//     -0.005 starts so), and reads the whole body a byte late: that header line ends in
//     CR LF instead, after which it does not.
void AsLibraryPly(std::string* bytes) {
  static const std::set<std::string_view> kKeys = {"ply",     "format",   "comment",   "obj_info",
                                                   "element", "property", "end_header"};
  std::string out;
  std::size_t at = 0;
  bool binary = false, ended = false;
  while (at < bytes->size() && !ended) {
    const std::size_t end = bytes->find('\n', at);
    if (end == std::string::npos) return;
    const std::string_view line(bytes->data() + at, end - at);
    const std::size_t first = line.find_first_not_of(" \t");
    const std::string_view key =
        first == std::string_view::npos
            ? std::string_view()
            : line.substr(first, line.find_first_of(" \t\r", first) - first);
    if (!key.empty() && !kKeys.count(key)) out += "comment ";
    if (key == "format") binary = line.find("binary") != std::string_view::npos;
    out.append(line);
    at = end + 1;
    ended = key == "end_header";
    if (ended && binary && at < bytes->size() && (*bytes)[at] == '\n' &&
        (line.empty() || line.back() != '\r'))
      out += '\r';
    out += '\n';
  }
  if (ended) bytes->replace(0, at, out);
}

// The formats whose bytes are checked before the library reads them: read whole.
bool CheckedWhole(const std::string& extension) {
  return extension == "ply" || extension == "dae" || extension == "off" || extension == "amf";
}

// Bytes that the library reads as they are; text in UTF-16, or in UTF-8 after a
// byte-order mark, becomes plain UTF-8 (every text reader of the library takes that,
// not all take the others). Whether the bytes changed.
bool AsLibraryText(std::string* bytes) {
  if (auto utf8 = Utf16AsUtf8(*bytes)) {
    *bytes = std::move(*utf8);
    return true;
  }
  if (bytes->compare(0, 3, "\xEF\xBB\xBF") != 0) return false;
  // Only text: a binary file's header may start with these bytes.
  const std::string_view head = std::string_view(*bytes).substr(3, 1024);
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
        c == 0x7F)
      return false;
  }
  bytes->erase(0, 3);
  return true;
}

void Configure(Assimp::Importer& importer) {
  // COLLADA's <up_axis> is applied (the file's axes are turned +Y up, then ours).
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, false);
  // Pivots would add helper nodes; their transforms are folded into the meshes' nodes.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
}

// No step of the library's own: its structure check refuses a whole file for one bad
// mesh, where the reader above checks what it reads and skips that part alone.
constexpr unsigned kSteps = 0;

// The library's message as one line that quotes at most a short excerpt of the file: a
// quoted text ("...") longer than that is cut, and the name it gives bytes read from
// memory is left out.
std::string ShortQuotes(std::string said) {
  for (std::size_t at = said.find("$$$___magic___$$$"); at != std::string::npos;
       at = said.find("$$$___magic___$$$")) {
    std::size_t end = at + 17;
    while (end < said.size() &&
           (std::isalnum(static_cast<unsigned char>(said[end])) || said[end] == '.'))
      ++end;
    if (end > at + 17 && said[end - 1] == '.') --end;  // the sentence's full stop
    said.replace(at, end - at, "the file");
  }
  std::string out;
  std::size_t at = 0;
  while (at < said.size()) {
    const std::size_t open = said.find('"', at);
    const std::size_t close =
        open == std::string::npos ? std::string::npos : said.find('"', open + 1);
    if (close == std::string::npos) {
      out += said.substr(at);
      break;
    }
    out += said.substr(at, open + 1 - at);
    out += Excerpt(std::string_view(said).substr(open + 1, close - open - 1));
    out += '"';
    at = close + 1;
  }
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

// What the library says when it gives up, in our words: its messages name its own
// structures ("Validation failed: aiScene::mNumMeshes is 0") or C++ ("std::bad_alloc").
std::string LibraryReason(std::string said) {
  if (said.find("bad_alloc") != std::string::npos ||
      said.find("out of memory") != std::string::npos)
    return "out of memory";
  if (said.find("mNumMeshes is 0") != std::string::npos ||
      said.find("no meshes") != std::string::npos || said.find("No scene") != std::string::npos)
    return "no faces";
  if (said.rfind("Validation failed", 0) == 0)
    return "cannot read this file: its contents contradict each other";
  if (said.find("No suitable reader found") != std::string::npos)
    return "cannot read this file: it is not a file of the format its extension names";
  if (said.find("Unable to open file") != std::string::npos) return "cannot be opened";
  // Otherwise the library's reason, without the name of its reader in front ("PLY: ").
  if (const std::size_t colon = said.find(": ");
      colon != std::string::npos && colon <= 12 && said.find(' ') > colon)
    said.erase(0, colon + 2);
  while (!said.empty() && (said.back() == '\n' || said.back() == '.' || said.back() == ' '))
    said.pop_back();
  if (said.empty()) return "cannot read this file";
  return "cannot read this file: " + ShortQuotes(said);
}

// The result of the library's read: the parts, or the reason in our words. A file the
// library needed and was refused (outside the folder, not a regular file) is the reason
// when the read failed, and a warning when it went on without it.
PartsResult Convert(const aiScene* scene, const Assimp::Importer& importer,
                    const ConfinedIOSystem& io, const std::string& label, const std::string& name,
                    const std::string& extension, bool asParts) {
  PartsResult result;
  result.companions = io.opened();
  if (!scene) {
    const auto& refused = io.refused();
    result.error = refused.empty()
                       ? label + ": " + LibraryReason(importer.GetErrorString())
                       : label + ": cannot read the file it names, '" + refused.front().name +
                             "': it " + AsPredicate(refused.front().why);
    return result;
  }
  for (const auto& r : io.refused())
    result.warnings.push_back(label + ": the file it names, '" + r.name + "', skipped: it " +
                              AsPredicate(r.why));
  if (!scene->mRootNode) {
    result.error = label + ": no faces";
    return result;
  }
  SceneReader reader(scene, label, name, FileToOurs(scene, extension), RulesOf(extension), asParts,
                     label == name ? std::string() : label, &result.warnings);
  if (std::string why = reader.Run(&result.parts, &result.warnings); !why.empty()) {
    result.error = label + ": " + why;
    result.parts.clear();
    return result;
  }
  result.ok = true;
  return result;
}

// Reads the bytes as the library's reader of extension would read a file of them.
PartsResult ReadBytes(std::string bytes, const std::string& extension, const std::string& label,
                      const std::string& name, bool asParts) {
  AsLibraryText(&bytes);
  if (extension == "ply") AsLibraryPly(&bytes);
  PartsResult result;
  if (std::string why = CheckBeforeLibrary(extension, bytes, bytes.size()); !why.empty()) {
    result.error = label + ": " + why;
    return result;
  }
  Assimp::Importer importer;
  auto* io = new ConfinedIOSystem({});  // bytes in memory name no other file
  importer.SetIOHandler(io);            // the importer owns it
  Configure(importer);
  const aiScene* scene =
      importer.ReadFileFromMemory(bytes.data(), bytes.size(), kSteps, extension.c_str());
  return Convert(scene, importer, *io, label, name, extension, asParts);
}

// Up to limit bytes of the open file from where it stands (all of them for npos);
// false with why on a read error.
bool ReadUpTo(int fd, std::size_t limit, std::string* bytes, std::string* why) {
  char block[1 << 16];
  while (bytes->size() < limit) {
    const ssize_t n = ::read(fd, block, std::min(sizeof block, limit - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    bytes->append(block, static_cast<std::size_t>(n));
  }
  return true;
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
    const std::string name = fs::path(path).stem().string();
    std::string why;
    const UniqueFd file(OpenRegularFile(path, &why));
    if (file.get() < 0) {
      result.error = path + ": " + why;
      return result;
    }
    const uint64_t fileBytes = static_cast<uint64_t>(fs::file_size(path, ec));
    if (extension == "ply" || extension == "dae") {
      // The PLY header and an XML file's first block are checked before the whole file
      // is read, so that a huge file of zeros is refused at once.
      std::string head;
      if (!ReadUpTo(file.get(), extension == "ply" ? kPlyHeaderMax : std::size_t{1} << 20, &head,
                    &why)) {
        result.error = path + ": " + why;
        return result;
      }
      // Text behind a byte-order mark is checked once it is plain UTF-8 (ReadBytes).
      if (!StartsWithUtf16Mark(head) && head.compare(0, 3, "\xEF\xBB\xBF") != 0)
        why = CheckBeforeLibrary(extension, head, fileBytes, false);
      if (!why.empty()) {
        result.error = path + ": " + why;
        return result;
      }
      ::lseek(file.get(), 0, SEEK_SET);
    }
    // A file that is checked whole, or whose text is not plain UTF-8, is read here and
    // handed over in memory; any other goes to the library by its name, so that the
    // files it refers to (a .gltf's buffers) are found beside it.
    std::string bytes;
    if (!ReadUpTo(file.get(), 3, &bytes, &why)) {
      result.error = path + ": " + why;
      return result;
    }
    if (CheckedWhole(extension) || StartsWithUtf16Mark(bytes) || bytes == "\xEF\xBB\xBF") {
      if (!ReadUpTo(file.get(), std::string::npos, &bytes, &why)) {
        result.error = path + ": " + why;
        return result;
      }
      return ReadBytes(std::move(bytes), extension, path, name, asParts);
    }
    Assimp::Importer importer;
    auto* io = new ConfinedIOSystem(path);
    importer.SetIOHandler(io);  // the importer owns it
    Configure(importer);
    const aiScene* scene = importer.ReadFile(path, kSteps);
    return Convert(scene, importer, *io, path, name, extension, asParts);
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
    return ReadBytes(std::string(static_cast<const char*>(data), size), LowerAscii(extension), name,
                     name, asParts);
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
  return ReadIsolated(name, BudgetFor(size),
                      [&] { return ReadMemoryHere(data, size, extension, name, asParts); });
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
