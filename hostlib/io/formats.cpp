// The dispatcher by extension, and what every writer shares: the objects' meshes where
// they are written, checked once.
#include "io/formats.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "cornertables.hpp"
#include "io/codecs.hpp"
#include "transform.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;

// Built on first use, so the library's list is asked for once; every later call shares it.
const std::vector<std::string>& LibraryExtensions() {
  static const std::vector<std::string> list = AssimpExtensions();
  return list;
}

// For "model" the reason is the missing extension; for "a.XYZ" it names '.xyz', lowered by
// ExtensionOf.
std::string Unsupported(const std::string& path) {
  const std::string e = ExtensionOf(path);
  return path + ": " +
         (e.empty() ? std::string("no file extension to tell its format")
                    : "unsupported file type '." + e + "'");
}

// The object's mesh with its vertices where they are written; the reason when it
// cannot be written.
std::string MeshForWriting(tsxSOBJ obj, bool local, MeshData* out) {
  // An object that does not exist or whose type is 0 has nothing to read.
  if (!Exists(obj) || tsxSobjGetType(obj) == 0) return "no polyhedron to write";
  *out = ReadMesh(obj);
  if (out->vertices.empty() && out->faces.empty()) return "no polyhedron to write";
  const std::size_t nv = out->vertices.size(), nuv = out->uvs.size();
  // A uvindex below zero means no texture coordinate and passes; otherwise vindex must index a
  // vertex and uvindex a coordinate. This holds for the outer ring and for every hole.
  auto cornersOk = [&](const std::vector<tsxCORNER>& ring) {
    for (const tsxCORNER& c : ring)
      if (c.vindex < 0 || static_cast<std::size_t>(c.vindex) >= nv ||
          (c.uvindex >= 0 && static_cast<std::size_t>(c.uvindex) >= nuv))
        return false;
    return true;
  };
  for (std::size_t i = 0; i < out->faces.size(); ++i) {
    bool ok = cornersOk(out->faces[i].corners);
    for (const auto& h : out->faces[i].holes) ok = ok && cornersOk(h);
    if (!ok)
      return "face " + std::to_string(i) + " refers to a missing vertex or texture coordinate";
  }
  // Unless local, vertices move into world space through the object's vertex matrix; the finite
  // check comes afterwards, so it covers what the transform produced.
  if (!local) {
    tsxTXMX m;
    tsxPolyhGetVxTxmx(obj, &m);
    for (Vec3f& p : out->vertices) p = meldra_transform::TransformPoint(m, p);
  }
  if (!out->attributes.empty()) {
    // Corners are numbered in the order their attributes are listed, face by face with the outer
    // ring before the holes, and each number is copied byte for byte into the corner's data.
    uint32_t next = 0;
    auto stamp = [&next](std::vector<tsxCORNER>& ring) {
      for (tsxCORNER& c : ring) {
        std::memcpy(c.data, &next, sizeof next);
        ++next;
      }
    };
    for (FaceData& f : out->faces) {
      stamp(f.corners);
      for (auto& h : f.holes) stamp(h);
    }
  }
  // Normals follow the vertices into world space, but only when the mesh has any.
  if (!local && !out->attributes.normals.empty()) {
    tsxTXMX m;
    tsxPolyhGetVxTxmx(obj, &m);
    NormalsToWorld(m, out->attributes.normals.data(), out->attributes.normals.size());
  }
  for (std::size_t i = 0; i < nv; ++i) {
    const Vec3f& p = out->vertices[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return "vertex " + std::to_string(i) + " is not finite";
  }
  for (std::size_t i = 0; i < nuv; ++i)
    if (!std::isfinite(out->uvs[i].u) || !std::isfinite(out->uvs[i].v))
      return "texture coordinate " + std::to_string(i) + " is not finite";
  return {};
}

// Warnings and companions pass on whether or not the read succeeded; on success the first part
// becomes the mesh.
ImportResult OnePart(PartsResult parts) {
  ImportResult r;
  r.warnings = std::move(parts.warnings);
  r.companions = std::move(parts.companions);
  if (!parts.ok) {
    r.error = std::move(parts.error);
    return r;
  }
  r.mesh = std::move(parts.parts.front());
  r.ok = true;
  return r;
}

}  // namespace

// Lowers only the bytes A to Z and leaves every other byte as it is, so the result never depends
// on the locale.
std::string LowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

// "Scene.GLB" gives "glb" and "a.tar.gz" gives "gz"; a name with no dot, or only a leading one
// like ".obj", gives an empty extension.
std::string ExtensionOf(const std::string& path) {
  std::string e = fs::path(path).extension().string();
  if (!e.empty()) e.erase(0, 1);
  return LowerAscii(std::move(e));
}

// A corner without a texture coordinate (uvindex below zero) gets 0, 0.
tsxUV UvOf(const MeshData& mesh, const tsxCORNER& corner) {
  return corner.uvindex >= 0 ? mesh.uvs[static_cast<std::size_t>(corner.uvindex)]
                             : tsxUV{0.0f, 0.0f};
}

void PutVec3(std::string& out, const Vec3f& v) {
  PutF32(out, v.x);
  PutF32(out, v.y);
  PutF32(out, v.z);
}

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
// Low byte first, whatever the host's byte order: PutU16 of 0x1234 appends 0x34, then 0x12.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
// The float's bits go out unchanged as a little-endian 32-bit word; memcpy reads them without a
// type pun.
void PutF32(std::string& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, bits);
}

// OBJ has its own reader, so it counts even when the library's list lacks it; an empty extension
// never matches.
bool CanRead(const std::string& path) {
  const std::string e = ExtensionOf(path);
  if (e == "obj") return true;
  const auto& list = LibraryExtensions();
  return !e.empty() && std::find(list.begin(), list.end(), e) != list.end();
}

bool CanWrite(const std::string& path) {
  const std::string e = ExtensionOf(path);
  return e == "obj" || e == "gltf" || e == "glb" || e == "ply" || e == "stl";
}

namespace {

// A file of another format than OBJ, through the model-reading library.
PartsResult ReadWithLibrary(const std::string& path, bool asParts) {
  if (CanRead(path)) return ReadWithAssimp(path, asParts);
  PartsResult r;
  r.error = Unsupported(path);
  return r;
}

}  // namespace

ImportResult ReadFile(const std::string& path) {
  if (ExtensionOf(path) == "obj") return ReadObjFile(path);
  ImportResult r = OnePart(ReadWithLibrary(path, false));
  // A library read is named after the file's stem, so "dir/Chair.glb" becomes "Chair".
  if (r.ok) r.mesh.name = fs::path(path).stem().string();
  return r;
}

PartsResult ReadParts(const std::string& path) {
  if (ExtensionOf(path) == "obj") return ReadObjParts(path);
  return ReadWithLibrary(path, true);
}

// "memory." plus the extension, such as "memory.glb", gives the library an extension to choose its
// reader by.
PartsResult ReadPartsFromMemory(const void* data, std::size_t size, const std::string& extension) {
  return ReadWithAssimpMemory(data, size, extension, "memory." + extension, true);
}

namespace {

// One file of another format than OBJ into the scene.
ObjImport ImportLibraryFile(const std::string& path) {
  ImportResult r = ReadFile(path);
  ObjImport out;
  out.warnings = std::move(r.warnings);
  out.companions = std::move(r.companions);
  if (r.ok) {
    out.obj = CreatePolyhedron(r.mesh);
    // A mesh the host cannot hold turns a good read into an error, and its warnings and companions
    // are still kept.
    if (!out.obj) r.error = path + ": the host cannot hold this mesh";
  }
  if (!out.obj) out.error = std::move(r.error);
  return out;
}

}  // namespace

tsxSOBJ ImportFile(const std::string& path, std::string* error,
                   std::vector<std::string>* warnings) {
  if (ExtensionOf(path) == "obj") return ImportObj(path, error, warnings);
  ObjImport r = ImportLibraryFile(path);
  if (warnings) *warnings = std::move(r.warnings);
  if (!r.obj && error) *error = std::move(r.error);
  return r.obj;
}

std::vector<ObjImport> ImportFiles(const std::vector<std::string>& paths) {
  // When every file is OBJ, the OBJ reader takes the whole list at once; otherwise each file keeps
  // its place, and an OBJ file goes alone through ImportObjFiles.
  const bool allObj = std::all_of(paths.begin(), paths.end(),
                                  [](const std::string& p) { return ExtensionOf(p) == "obj"; });
  if (allObj) return ImportObjFiles(paths);
  std::vector<ObjImport> out(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    out[i] = ExtensionOf(paths[i]) == "obj" ? std::move(ImportObjFiles({paths[i]}).front())
                                            : ImportLibraryFile(paths[i]);
  return out;
}

std::vector<PartsImport> ImportPartFiles(const std::vector<std::string>& paths, bool keepRanges) {
  const bool allObj = std::all_of(paths.begin(), paths.end(),
                                  [](const std::string& p) { return ExtensionOf(p) == "obj"; });
  if (allObj) return ImportObjPartFiles(paths, keepRanges);
  // One file at a time: a read through the model library forks its reader (isolate.hpp),
  // and a fork while another thread of ours holds a lock (an allocator's) can leave the
  // child waiting on it for good.
  std::vector<PartsImport> out(paths.size());
  for (std::size_t done = 0; done < paths.size(); ++done) {
    PartsResult r = ReadParts(paths[done]);
    out[done].warnings = std::move(r.warnings);
    out[done].companions = std::move(r.companions);
    // A failed file keeps its warnings and companions, and the loop goes on to the next.
    if (!r.ok) {
      out[done].error = std::move(r.error);
      continue;
    }
    AddFileParts(
        r.parts.size(), [&](std::size_t p) { return CreatePolyhedron(r.parts[p]); }, paths[done],
        &out[done]);
  }
  return out;
}

std::vector<std::string> FilesWritten(const std::string& path) {
  const std::string e = ExtensionOf(path);
  // Only .obj and .gltf have a companion; other formats write the path alone.
  if (e == "obj") return {path, CompanionPath(path, ".mtl")};
  if (e == "gltf") return {path, CompanionPath(path, ".bin")};
  return {path};
}

ExportResult WriteFile(const std::vector<tsxSOBJ>& objects, const std::string& path,
                       const ExportOptions& options) {
  ExportResult result;
  const std::string e = ExtensionOf(path);
  // The type is checked before the objects, so a wrong extension is reported even when no object
  // is given.
  if (!CanWrite(path)) {
    result.error = path + ": cannot write this file type (write .obj, .gltf, .glb, .ply or .stl)";
    return result;
  }
  if (objects.empty()) {
    result.error = path + ": no object to write";
    return result;
  }
  // OBJ goes to ExportObjs with the objects themselves; every other format first passes each
  // object through MeshForWriting, and the first object that fails stops the write with its
  // reason.
  if (e == "obj") return ExportObjs(objects, path, options);
  std::vector<MeshData> meshes(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (std::string why = MeshForWriting(objects[i], options.local, &meshes[i]); !why.empty()) {
      result.error = path + ": " + why;
      return result;
    }
  }
  // Only running out of memory becomes an error result here; any other exception passes on to the
  // caller.
  try {
    // glTF returns before the warnings below, which concern PLY and STL only.
    if (e == "gltf" || e == "glb") return WriteGltf(meshes, path, e == "glb");
    ExportResult written = e == "ply" ? WritePly(meshes, path) : WriteStl(meshes, path);
    // What these formats cannot hold is said, not lost in silence.
    if (written.ok && meshes.size() > 1)
      written.warnings.push_back("a " + e + " file holds one mesh: the " +
                                 std::to_string(meshes.size()) +
                                 " objects are written as one, without their names");
    // Set by corner attributes or by any material with a present texture; materials whose textures
    // are all absent do not set it.
    const bool attributes = std::any_of(meshes.begin(), meshes.end(), [](const MeshData& m) {
      return !m.attributes.empty() ||
             std::any_of(m.materials.begin(), m.materials.end(), [](const Material& k) {
               return std::any_of(k.textures.begin(), k.textures.end(),
                                  [](const Texture& t) { return t.Present(); });
             });
    });
    if (written.ok && attributes)
      written.warnings.push_back(
          std::string(e == "ply" ? "PLY" : "STL") +
          " as written here holds no normals, further texture coordinate channels, "
          "corner colours nor textures: left out (write .glb or .gltf to keep them)");
    return written;
  } catch (const std::bad_alloc&) {
    result.error = path + ": out of memory";
    return result;
  }
}

std::string ReadFilter() {
  std::string all = "*.obj";
  // Every library extension joins the first filter, obj once at its head, so the first entry lists
  // every readable type.
  for (const std::string& e : LibraryExtensions())
    if (e != "obj") all += " *." + e;
  return "3D files (" + all +
         ");;OBJ (*.obj);;glTF 2.0 (*.gltf *.glb);;FBX (*.fbx);;PLY (*.ply);;STL (*.stl);;"
         "COLLADA (*.dae);;3DS (*.3ds);;All files (*)";
}

std::string WriteFilter() {
  // The same five types that CanWrite takes.
  return "OBJ (*.obj);;glTF 2.0 binary (*.glb);;glTF 2.0 with .bin (*.gltf);;PLY binary "
         "(*.ply);;STL binary (*.stl)";
}

}  // namespace tsxhost
