/*
 * Fuzz checks for the OBJ and MTL readers. Each check writes the fuzzer's bytes into a per-process
 * temporary folder, imports them through the host, and returns an empty string when the outcome is
 * acceptable or a description of what went wrong. CheckObjBytes accepts a refusal only when its
 * error names the file and line. An accepted mesh must pass Validate and then RoundTrip, which
 * builds a polyhedron, exports it, reads it back and compares bit for bit. CheckMtlBytes pairs the
 * bytes, as lib.mtl, with a fixed four-face OBJ and checks material names, face assignment, finite
 * values and texture paths.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_checks.hpp"
#include "io/companions.hpp"
#include "io/obj.hpp"
#include "tsxhost.hpp"

namespace meldra_fuzz {
namespace {

namespace fs = std::filesystem;

// One folder per process for the files of the checks, removed at exit.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
    // aborting turns a failed setup into a crash rather than a silent pass.
    std::string tmpl = (fs::temp_directory_path() / "meldra-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing during process exit.
    fs::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }
  // Removes everything a check wrote, so that no input sees another's files.
  void Clear() const {
    std::error_code ec;
    // Errors land in ec and are ignored; a missing or empty folder simply leaves nothing to
    // remove.
    for (const auto& e : fs::directory_iterator(path_, ec)) fs::remove_all(e.path(), ec);
  }

 private:
  fs::path path_;
};

const Folder& Work() {
  // A function-local static is created on first use and destroyed with the other statics at exit,
  // which removes the folder.
  static const Folder folder;
  return folder;
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // fwrite is skipped for empty input, where data may be null; the file is still created, empty.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

bool Finite(float v) { return std::isfinite(v); }

// A mesh the host can hold and the engine can trust.
std::string Validate(const tsxhost::MeshData& m) {
  for (const Vec3f& v : m.vertices)
    if (!Finite(v.x) || !Finite(v.y) || !Finite(v.z)) return "non-finite vertex";
  for (const tsxUV& t : m.uvs)
    if (!Finite(t.u) || !Finite(t.v)) return "non-finite texture coordinate";
  // The counts are held as int32_t so they compare with the signed corner indices; a negative
  // vindex is caught by its own test.
  const int32_t nv = static_cast<int32_t>(m.vertices.size()),
                nuv = static_cast<int32_t>(m.uvs.size());
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    const tsxhost::FaceData& face = m.faces[f];
    // Faces must have 3 to 0x7FFF corners, so a two-corner face or one with 32768 corners is
    // reported.
    if (face.corners.size() < 3 || face.corners.size() > 0x7FFF)
      return "face " + std::to_string(f) + " corner count";
    if (!face.holes.empty()) return "holes from a file";
    for (const tsxCORNER& c : face.corners) {
      if (c.vindex < 0 || c.vindex >= nv)
        return "vertex index out of range in face " + std::to_string(f);
      // -1 is the only negative uvindex accepted.
      if (c.uvindex < -1 || c.uvindex >= nuv)
        return "uv index out of range in face " + std::to_string(f);
    }
    // A mesh without materials may still use material 0. Otherwise the index must be below the
    // count: with one material, a face using material 1 fails.
    if (face.material >= m.materials.size() && !(m.materials.empty() && face.material == 0))
      return "material index out of range in face " + std::to_string(f);
  }
  return {};
}

// "PATH:LINE: problem", LINE a number.
bool NamesFileAndLine(const std::string& error, const std::string& path) {
  // rfind at position 0 tests for the "PATH:" prefix. For path /t/in.obj, "/t/in.obj:12: bad"
  // counts two digits then ": " and passes; "/t/in.obj: bad" has no digits and fails.
  if (error.rfind(path + ":", 0) != 0) return false;
  std::size_t i = path.size() + 1, digits = 0;
  while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i, ++digits;
  // i + 1 < size keeps both the colon and the space in bounds.
  return digits > 0 && i + 1 < error.size() && error[i] == ':' && error[i + 1] == ' ';
}

bool SameCorners(const std::vector<tsxCORNER>& a, const std::vector<tsxCORNER>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].vindex != b[k].vindex || a[k].uvindex != b[k].uvindex) return false;
  return true;
}

// Export and import again: the same mesh, numbers bit for bit.
std::string RoundTrip(const tsxhost::MeshData& m) {
  // The scene is reset before creating the object and again right after exporting, so the export
  // sees only this mesh.
  tsxhost::ResetScene();
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  if (obj == 0) return "the host refused an imported mesh";
  const std::string out = Work().File("out.obj");
  tsxhost::ExportOptions options;
  options.local = true;
  const tsxhost::ExportResult written = tsxhost::ExportObj(obj, out, options);
  tsxhost::ResetScene();
  if (!written.ok) return "export failed: " + written.error;
  const tsxhost::ImportResult again = tsxhost::ReadObjFile(out);
  if (!again.ok) return "exported file refused: " + again.error;
  const tsxhost::MeshData& n = again.mesh;
  // memcmp compares exact bits, so a change of rounding or of the sign of zero counts. Empty
  // arrays are skipped so data() is never passed when there is nothing to compare.
  if (n.vertices.size() != m.vertices.size() ||
      (!m.vertices.empty() &&
       std::memcmp(n.vertices.data(), m.vertices.data(), m.vertices.size() * sizeof(Vec3f)) != 0))
    return "vertices changed by export and import";
  if (n.uvs.size() != m.uvs.size() ||
      (!m.uvs.empty() &&
       std::memcmp(n.uvs.data(), m.uvs.data(), m.uvs.size() * sizeof(tsxUV)) != 0))
    return "texture coordinates changed by export and import";
  if (n.faces.size() != m.faces.size()) return "face count changed by export and import";
  // The exporter may rewrite a name it cannot write as it is (control characters), so
  // the faces must keep their grouping by material, one to one.
  std::map<uint16_t, uint16_t> there, back;
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    if (!SameCorners(n.faces[f].corners, m.faces[f].corners))
      return "face " + std::to_string(f) + " changed";
    const uint16_t a = m.faces[f].material, b = n.faces[f].material;
    if (there.emplace(a, b).first->second != b || back.emplace(b, a).first->second != a)
      return "material grouping of face " + std::to_string(f) + " changed";
  }
  return {};
}

}  // namespace

std::string CheckObjBytes(const uint8_t* data, std::size_t size) {
  // The folder is cleared before and after, so no input reads files another one left.
  Work().Clear();
  const std::string path = Work().File("in.obj");
  WriteFile(path, data, size);
  const tsxhost::ImportResult r = tsxhost::ReadObjFile(path);
  std::string result;
  if (!r.ok) {
    // Only a refusal without a "PATH:LINE: " prefix is reported; the mesh checks run only on
    // success.
    if (!NamesFileAndLine(r.error, path)) result = "refusal without file and line: " + r.error;
  } else if (std::string why = Validate(r.mesh); !why.empty()) {
    result = "imported an invalid mesh: " + why;
  } else {
    result = RoundTrip(r.mesh);
  }
  Work().Clear();
  return result;
}

std::string CheckMtlBytes(const uint8_t* data, std::size_t size) {
  Work().Clear();
  // Expected names, in the order the OBJ's usemtl lines first name them.
  static const char* kNames[] = {"red", "blue", "green"};
  // Four faces over one triangle; the last reuses red, so face materials should read 0,1,2,0.
  const std::string obj =
      "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 2\nusemtl green\nf 2 3 1\nusemtl red\nf 3 2 1\n";
  const std::string path = Work().File("in.obj");
  WriteFile(path, obj.data(), obj.size());
  WriteFile(Work().File("lib.mtl"), data, size);
  const tsxhost::ImportResult r = tsxhost::ReadObjFile(path);
  std::ostringstream why;
  if (!r.ok) {
    why << "a material library made the import fail: " << r.error;
  } else {
    const auto& mats = r.mesh.materials;
    // A count other than three is reported, and the loops below still compare at most three
    // materials and four faces.
    if (mats.size() != 3) why << mats.size() << " materials";
    for (std::size_t i = 0; i < mats.size() && i < 3; ++i)
      if (mats[i].name != kNames[i])
        why << "material " << i << " renamed to '" << mats[i].name << "'; ";
    const uint16_t faces[] = {0, 1, 2, 0};
    for (std::size_t f = 0; f < r.mesh.faces.size() && f < 4; ++f)
      if (r.mesh.faces[f].material != faces[f]) why << "face " << f << " material; ";
    bool refused = false;
    for (const std::string& w : r.warnings)
      if (w.find("keep default values") != std::string::npos) refused = true;
    for (const tsxhost::Material& m : mats) {
      tsxhost::Material defaults;
      defaults.name = m.name;
      if (refused && !(m == defaults)) why << "refused library left values in " << m.name << "; ";
      for (float v : {m.kd[0], m.kd[1], m.kd[2], m.ka[0], m.ka[1], m.ka[2], m.ks[0], m.ks[1],
                      m.ks[2], m.ns, m.d})
        if (!Finite(v)) why << "non-finite value in " << m.name << "; ";
      // A texture map kept is one inside the library's folder.
      std::string outside;
      // A mapKd is reported when CompanionFolder for lib.mtl resolves it to nothing; outside
      // receives the explanation appended to the message.
      if (!m.mapKd.empty() &&
          tsxhost::CompanionFolder(Work().File("lib.mtl")).Resolve(m.mapKd, &outside).empty())
        why << "texture map '" << m.mapKd << "' of " << m.name << " kept: it " << outside << "; ";
    }
  }
  Work().Clear();
  // An empty stream means every check passed.
  return why.str();
}

}  // namespace meldra_fuzz
