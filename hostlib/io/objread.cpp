// OBJ reading.
//
// The geometry is read by our own line scanner over the whole file in memory
// (objtext.hpp): every line is checked so that a bad file yields "PATH:LINE: problem",
// and numbers go through std::from_chars, which rounds correctly, so that a written file
// reads back bit for bit. The material libraries it names are read by mtl.hpp.
//
// Materials: usemtl names enter the list when first named, in file order; faces before
// any usemtl use a material named "default". A library that is missing or malformed
// gives a warning, and its materials keep their names with default values.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "io/faces.hpp"
#include "io/mtl.hpp"
#include "io/obj.hpp"
#include "io/objtext.hpp"
#include "io/text.hpp"
#include "objects.hpp"
#include "scene_internal.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;
using namespace objtext;

constexpr int kMaxCorners = 0x7FFF;             // corner counts are 16-bit signed
constexpr std::size_t kMaxMaterials = 0x10000;  // material indices are 16-bit

struct PendingIndex {  // a forward reference, checked against the final counts
  long line;
  long long index;   // 1-based
  int kind;          // 0 vertex, 1 texture coordinate, 2 normal
  std::size_t part;  // the part of its face (0: before the first `o`, k: after the k-th)
};

const char* KindName(int kind) {
  return kind == 0 ? "vertex" : kind == 1 ? "texture coordinate" : "normal";
}

// Makes a mesh's index corners records again (FlatMesh::indexCorners).
void ExpandCorners(FlatMesh* mesh) {
  if (!mesh->indexCorners) return;
  const std::size_t n = mesh->cornerVertex.size();
  mesh->corners.reserve(n);
  for (std::size_t c = 0; c < n; ++c) {
    tsxCORNER k{};
    k.vindex = mesh->cornerVertex[c];
    k.uvindex = mesh->cornerUv.empty() ? -1 : mesh->cornerUv[c];
    mesh->corners.push_back(k);
  }
  mesh->cornerVertex = HostArray<int32_t>();
  mesh->cornerUv = HostArray<int32_t>();
  mesh->indexCorners = false;
}

// The corners of a mesh with no data as indices; false, the mesh as it was, when a
// corner carries data.
bool IndexCorners(FlatMesh* mesh) {
  if (mesh->indexCorners) return true;
  const std::size_t n = mesh->corners.size();
  bool uvs = false;
  for (const tsxCORNER& k : mesh->corners) {
    const CornerRef ref = RefOf(k);
    if (ref.table != 0 || ref.record != 0) return false;
    uvs = uvs || k.uvindex >= 0;
  }
  mesh->cornerVertex.reserve(n);
  if (uvs) mesh->cornerUv.reserve(n);
  for (const tsxCORNER& k : mesh->corners) {
    mesh->cornerVertex.push_back(k.vindex);
    if (uvs) mesh->cornerUv.push_back(k.uvindex);
  }
  mesh->corners = HostArray<tsxCORNER>();
  mesh->indexCorners = true;
  return true;
}

// Files from this size are swept for binary bytes and counted at once.
constexpr std::size_t kTwoSweeps = std::size_t{1} << 22;

class ObjReader {
 public:
  // mayIndexCorners: the corners may be kept as indices alone (FlatMesh::indexCorners)
  // when the file has parts and no normals.
  ObjReader(std::string_view text, std::string path, bool mayIndexCorners)
      : text_(text), path_(std::move(path)), mayIndexCorners_(mayIndexCorners) {}

  std::optional<Failure> Run(FlatMesh* mesh, std::vector<std::string>* libraries,
                             std::vector<std::string>* warnings);

 private:
  std::optional<Failure> Vertex(Tokens& t, long line);
  std::optional<Failure> TexCoord(Tokens& t, long line);
  std::optional<Failure> Normal(Tokens& t, long line);
  std::optional<Failure> Face(Tokens& t, long line);
  bool QuickFace(std::string_view corners);
  std::optional<Failure> Index(std::string_view token, std::string_view whole, int kind, long line,
                               int32_t* out);
  int MaterialNamed(const std::string& name);
  struct Counts {
    std::size_t vertices = 0, uvs = 0, normals = 0, faces = 0, corners = 0, objects = 0;
    Counts operator+(const Counts& o) const {
      return {vertices + o.vertices, uvs + o.uvs,         normals + o.normals,
              faces + o.faces,       corners + o.corners, objects + o.objects};
    }
  };
  struct Tail;
  Counts Count(std::size_t from, std::size_t to) const;
  std::size_t TailStart() const;
  std::unique_ptr<Tail> ReadTail(std::size_t at, const Counts& before, const Counts& counts,
                                 bool keepUvs) const;
  bool Absorb(Tail& tail);
  std::optional<Failure> Statement(std::string_view line, long n);
  void Reserve(const Counts& n, bool indexCorners, bool keepUvs);
  void Broken(std::size_t part, Failure failure);
  std::size_t CornerCount() const;
  void AddCorner(const tsxCORNER& c, bool hasData);
  void TruncateCorners(std::size_t n);
  void LeaveIndexCorners();
  std::optional<Failure> SkipBrokenParts(std::vector<std::string>* warnings);

  // The first failure of each broken part, by part.
  std::map<std::size_t, Failure> broken_;

  std::string_view text_;
  std::string path_;
  bool mayIndexCorners_ = false;
  bool keepUvs_ = false;  // with index corners: cornerUv is kept
  std::size_t cornersReserved_ = 0;
  FlatMesh* mesh_ = nullptr;
  std::vector<std::string>* libraries_ = nullptr;
  std::vector<std::string>* warnings_ = nullptr;
  std::unordered_set<std::string> unknown_;  // statements warned about
  bool linesIgnored_ = false;
  // A tail's: the vertices and texture coordinates before its text, which its indices
  // count from.
  std::size_t vertexBase_ = 0, uvBase_ = 0;
  long normals_ = 0;
  int currentMaterial_ = -1;
  std::unordered_map<std::string, int> materialIndex_;
  std::vector<PendingIndex> pending_;
  NumberMemo numbers_;
};

// The second half of a large file as another reader reads it: the faces before its
// first usemtl have its material 0 (kInherited), the one the first half ends with.
struct ObjReader::Tail {
  FlatMesh mesh;
  std::vector<std::string> libraries, warnings;
  std::size_t vertexBase = 0, uvBase = 0;  // what its indices counted from
  int endMaterial = 0;                     // the material its faces end with
  bool linesIgnored = false;
  long lines = 0;
};

// A quick count of the lines and face corners, so that the arrays never regrow.
ObjReader::Counts ObjReader::Count(std::size_t from, std::size_t to) const {
  std::size_t v = 0, vt = 0, vn = 0, f = 0, corners = 0, o = 0;
  const char* p = text_.data() + from;
  const char* end = text_.data() + to;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = nl ? static_cast<const char*>(nl) : end;
    if (stop - p >= 2 && p[1] <= ' ') {
      v += *p == 'v';
      o += *p == 'o';
      if (*p == 'f') {
        ++f;
        corners += TokenStarts(p + 1, stop);
      }
    } else if (stop - p >= 3 && p[0] == 'v' && (p[1] == 't' || p[1] == 'n') && p[2] <= ' ') {
      vt += p[1] == 't';
      vn += p[1] == 'n';
    }
    p = nl ? stop + 1 : end;
  }
  return {v, vt, vn, f, corners, o};
}

// Sizes the arrays for n, the corners as indices or records (FlatMesh::indexCorners),
// texture coordinate indices kept with them when keepUvs.
void ObjReader::Reserve(const Counts& n, bool indexCorners, bool keepUvs) {
  mesh_->vertices.reserve(n.vertices);
  mesh_->uvs.reserve(n.uvs);
  cornersReserved_ = n.corners;
  mesh_->indexCorners = indexCorners;
  keepUvs_ = keepUvs;
  if (mesh_->indexCorners) {
    mesh_->cornerVertex.reserve(n.corners);
    if (keepUvs_) mesh_->cornerUv.reserve(n.corners);
  } else {
    mesh_->corners.reserve(n.corners);
  }
  mesh_->faceStart.reserve(n.faces + 1);
  mesh_->faceMaterial.reserve(n.faces);
}

std::optional<Failure> ObjReader::Run(FlatMesh* mesh, std::vector<std::string>* libraries,
                                      std::vector<std::string>* warnings) {
  mesh_ = mesh;
  libraries_ = libraries;
  warnings_ = warnings;
  // Both sweeps of a large file at once: the search for binary bytes on a second thread.
  std::future<long> binary;
  if (text_.size() >= kTwoSweeps)
    binary = std::async(std::launch::async, [this] { return FirstBinaryLine(text_); });
  const std::size_t split = TailStart();
  const Counts head = Count(0, split), tail = Count(split, text_.size());
  if (const long bin = binary.valid() ? binary.get() : FirstBinaryLine(text_)) {
    // Text of two bytes a character whose byte-order mark is missing: say so.
    const bool utf16 = text_.size() >= 4 && ((text_[0] == 0) != (text_[1] == 0)) &&
                       (text_[0] == 0) == (text_[2] == 0) && (text_[1] == 0) == (text_[3] == 0);
    return Failure{
        bin, utf16 ? "UTF-16 text without a byte-order mark (save it as UTF-8)" : "binary data"};
  }
  // A file of parts without normals, read for ranges, keeps its corners as indices: a
  // quarter of the records' size, or half. (A count is a guess: a corner that turns out
  // to have a normal, or a texture coordinate when none was counted, makes them records
  // after all.)
  const Counts all = head + tail;
  Reserve(all, mayIndexCorners_ && all.objects >= 2 && all.normals == 0, all.uvs > 0);
  // A large file of parts read as indices: its second half on another thread, taken in
  // when it read as cleanly as a file can (else this thread reads it again).
  std::future<std::unique_ptr<Tail>> second;
  if (split < text_.size() && mesh_->indexCorners)
    second = std::async(std::launch::async, [this, split, head, tail, keep = keepUvs_] {
      return ReadTail(split, head, tail, keep);
    });
  Lines lines(text_);
  std::string_view line;
  long lineCount = 0;
  bool whole = false;
  while (lines.Position() < text_.data() + split && lines.Next(&line))
    if (auto failure = Statement(line, lines.number())) return failure;
  if (second.valid()) {
    const std::unique_ptr<Tail> read = second.get();
    whole = read && Absorb(*read);
    if (whole) lineCount = lines.number() + read->lines;
  }
  if (!whole) {
    while (lines.Next(&line))
      if (auto failure = Statement(line, lines.number())) return failure;
    lineCount = lines.number();
  }
  const long last = std::max(1L, lineCount);
  if (lineCount == 0) return Failure{1, "empty file"};
  for (const PendingIndex& p : pending_) {
    const long long count = p.kind == 0   ? static_cast<long long>(mesh->vertices.size())
                            : p.kind == 1 ? static_cast<long long>(mesh->uvs.size())
                                          : normals_;
    if (p.index > count)
      Broken(p.part,
             Failure{p.line, std::string(KindName(p.kind)) + " index " + std::to_string(p.index) +
                                 " out of range (" + std::to_string(count) + " in the file)"});
  }
  if (auto failure = SkipBrokenParts(warnings)) return failure;
  if (mesh->faceMaterial.empty()) return Failure{last, "no faces"};
  if (const std::size_t flat = DropFacesWithoutArea(mesh)) {
    if (mesh->faceMaterial.empty())
      return Failure{last, "no faces: its " + CountText(flat) + " faces enclose no area"};
    warnings->push_back(FacesWithoutAreaWarning(path_, flat));
  }
  if (linesIgnored_) warnings->push_back(path_ + ": line and point elements ignored");
  return std::nullopt;
}

// One line, numbered n: its statement read into the mesh.
std::optional<Failure> ObjReader::Statement(std::string_view line, long n) {
  Tokens t(line);
  std::string_view key;
  if (!t.Next(&key) || key[0] == '#') return std::nullopt;
  std::optional<Failure> failure;
  // The statements of nearly every line, told apart without comparing strings.
  const bool v = key[0] == 'v', f = key[0] == 'f';
  if (v && key.size() == 1) {
    failure = Vertex(t, n);
  } else if (v && key.size() == 2 && key[1] == 't') {
    failure = TexCoord(t, n);
  } else if (v && key.size() == 2 && key[1] == 'n') {
    failure = Normal(t, n);
  } else if (f && (key.size() == 1 || (key.size() == 2 && key[1] == 'o'))) {
    if (!QuickFace(t.Remaining())) {
      const std::size_t first = CornerCount();
      failure = Face(t, n);
      if (failure && failure->partOnly) {
        TruncateCorners(first);
        Broken(mesh_->objects.size(), std::move(*failure));
        failure.reset();
      }
    }
  } else if (key == "usemtl") {
    // No name: the default material, as faces before any usemtl have.
    std::string name(t.Rest());
    if (name.empty()) name = "default";
    currentMaterial_ = MaterialNamed(name);
    if (currentMaterial_ < 0) return Failure{n, "more than 65536 materials"};
  } else if (key == "mtllib") {
    const std::string rest(t.Rest());
    const fs::path folder = fs::path(path_).parent_path();
    std::error_code ec;
    if (rest.find(' ') != std::string::npos && fs::is_regular_file(folder / rest, ec)) {
      libraries_->push_back(rest);  // one name with spaces
    } else {
      std::string_view lib;
      while (t.Next(&lib)) libraries_->emplace_back(lib);
    }
  } else if (key == "l" || key == "p") {
    linesIgnored_ = true;
  } else if (key == "o") {
    mesh_->objects.push_back({std::string(t.Rest()), mesh_->faceMaterial.size()});
  } else if (key == "g" || key == "s" || key == "vp" || key == "mg" || key == "usemap" ||
             key == "maplib" || key == "lod" || key == "bevel" || key == "c_interp" ||
             key == "d_interp" || key == "shadow_obj" || key == "trace_obj") {
    // groups, smoothing and display settings: one polyhedron keeps none of them
  } else if (unknown_.insert(std::string(key)).second) {
    warnings_->push_back(path_ + ":" + std::to_string(n) + ": statement " + Quote(key) +
                         " ignored");
  }
  return failure;
}

// A material name no usemtl can give (a line ends at a newline).
const char* const kInherited = "\n";

// Where a large file of parts splits in two halves read at once: the start of the line
// after its middle; the whole size when it does not split.
std::size_t ObjReader::TailStart() const {
  if (!mayIndexCorners_ || text_.size() < kTwoSweeps) return text_.size();
  const void* nl = std::memchr(text_.data() + text_.size() / 2, '\n', text_.size() / 2);
  const std::size_t at =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : text_.size();
  // A byte-order mark there would be taken for one at the start of a file.
  return at < text_.size() && static_cast<unsigned char>(text_[at]) != 0xEF ? at : text_.size();
}

// Reads the text from at on, its corners as indices (their texture coordinates kept when
// keepUvs): before are the lines counted in before, the rest in counts. Reads only the
// text, so it runs beside this reader. nullptr when it read anything a reader of the
// whole file must see in place: a failure, a warning, a part left out, a forward index,
// a normal.
std::unique_ptr<ObjReader::Tail> ObjReader::ReadTail(std::size_t at, const Counts& before,
                                                     const Counts& counts, bool keepUvs) const {
  auto tail = std::make_unique<Tail>();
  FlatMesh& m = tail->mesh;
  ObjReader r(text_.substr(at), path_, true);
  r.mesh_ = &m;
  r.libraries_ = &tail->libraries;
  r.warnings_ = &tail->warnings;
  r.vertexBase_ = tail->vertexBase = before.vertices;
  r.uvBase_ = tail->uvBase = before.uvs;
  r.Reserve(counts, true, keepUvs);
  r.currentMaterial_ = r.MaterialNamed(kInherited);
  Lines lines(r.text_);
  std::string_view line;
  while (lines.Next(&line))
    if (r.Statement(line, lines.number())) return nullptr;
  if (!tail->warnings.empty() || !r.pending_.empty() || !r.broken_.empty() || r.normals_ != 0 ||
      !m.indexCorners)
    return nullptr;
  tail->endMaterial = r.currentMaterial_;
  tail->linesIgnored = r.linesIgnored_;
  tail->lines = lines.number();
  return tail;
}

// Takes in what a tail read, as if this reader had read its lines after its own; false,
// nothing changed, when this reader did not end where the tail began (a line the quick
// count missed) or the tail's materials may not fit.
bool ObjReader::Absorb(Tail& tail) {
  FlatMesh& t = tail.mesh;
  const std::size_t faces = mesh_->faceMaterial.size(), corners = mesh_->cornerVertex.size();
  if (!mesh_->indexCorners || normals_ != 0 || mesh_->vertices.size() != tail.vertexBase ||
      mesh_->uvs.size() != tail.uvBase ||
      mesh_->materials.size() + t.materials.size() + 1 > kMaxMaterials ||
      faces + t.faceMaterial.size() >=
          static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  // The tail's materials by name into this reader's list, in the order they came; its
  // first faces take the material this reader ended with ("default" when none).
  std::vector<int> material(t.materials.size(), 0);
  if (std::find(t.faceMaterial.begin(), t.faceMaterial.end(), 0) != t.faceMaterial.end() &&
      currentMaterial_ < 0)
    currentMaterial_ = MaterialNamed("default");
  material[0] = currentMaterial_;
  for (std::size_t k = 1; k < t.materials.size(); ++k)
    material[k] = MaterialNamed(t.materials[k].name);
  if (tail.endMaterial != 0)
    currentMaterial_ = material[static_cast<std::size_t>(tail.endMaterial)];

  mesh_->vertices.append(t.vertices.data(), t.vertices.size());
  mesh_->uvs.append(t.uvs.data(), t.uvs.size());
  mesh_->cornerVertex.append(t.cornerVertex.data(), t.cornerVertex.size());
  mesh_->cornerUv.append(t.cornerUv.data(), t.cornerUv.size());
  for (std::size_t f = 0; f < t.faceMaterial.size(); ++f) {
    mesh_->faceStart.push_back(corners + t.faceStart[f + 1]);
    mesh_->faceMaterial.push_back(static_cast<uint16_t>(material[t.faceMaterial[f]]));
  }
  for (ObjObject& o : t.objects) mesh_->objects.push_back({std::move(o.name), faces + o.firstFace});
  libraries_->insert(libraries_->end(), tail.libraries.begin(), tail.libraries.end());
  linesIgnored_ = linesIgnored_ || tail.linesIgnored;
  return true;
}

std::size_t ObjReader::CornerCount() const {
  return mesh_->indexCorners ? mesh_->cornerVertex.size() : mesh_->corners.size();
}

void ObjReader::AddCorner(const tsxCORNER& c, bool hasData) {
  if (mesh_->indexCorners) {
    if (!hasData && (keepUvs_ || c.uvindex < 0)) {
      mesh_->cornerVertex.push_back(c.vindex);
      if (keepUvs_) mesh_->cornerUv.push_back(c.uvindex);
      return;
    }
    LeaveIndexCorners();
  }
  mesh_->corners.push_back(c);
}

void ObjReader::TruncateCorners(std::size_t n) {
  mesh_->corners.truncate(n);
  mesh_->cornerVertex.truncate(n);
  mesh_->cornerUv.truncate(n);
}

void ObjReader::LeaveIndexCorners() {
  mesh_->corners.reserve(cornersReserved_);
  ExpandCorners(mesh_);
}

void ObjReader::Broken(std::size_t part, Failure failure) {
  auto [it, fresh] = broken_.try_emplace(part, failure);
  if (!fresh && failure.line < it->second.line) it->second = std::move(failure);
}

// Leaves out the faces of every broken part, each named in a warning; when no face is
// left, the file is refused with the first problem in it.
std::optional<Failure> ObjReader::SkipBrokenParts(std::vector<std::string>* warnings) {
  if (broken_.empty()) return std::nullopt;
  const std::size_t faces = mesh_->faceMaterial.size();
  // Part p holds the faces from its start up to the next part's.
  auto start = [&](std::size_t p) {
    return p == 0 ? 0 : std::min(mesh_->objects[p - 1].firstFace, faces);
  };
  std::vector<char> drop(faces, 0);
  std::size_t dropped = 0;
  for (const auto& [part, failure] : broken_) {
    const std::size_t end = part < mesh_->objects.size() ? start(part + 1) : faces;
    for (std::size_t f = start(part); f < end; ++f) drop[f] = 1;
    dropped += end > start(part) ? end - start(part) : 0;
  }
  if (dropped == faces) {
    const Failure* first = nullptr;
    for (const auto& entry : broken_)
      if (!first || entry.second.line < first->line) first = &entry.second;
    return *first;
  }
  DropFaces(mesh_, [&](std::size_t f) { return drop[f] != 0; });
  for (const auto& [part, failure] : broken_) {
    const std::string& name = part == 0 || mesh_->objects[part - 1].name.empty()
                                  ? mesh_->name
                                  : mesh_->objects[part - 1].name;
    warnings->push_back(path_ + ":" + std::to_string(failure.line) + ": part " + Quote(name) +
                        " skipped: " + failure.problem);
  }
  return std::nullopt;
}

// Reads the numbers of a "v" or "vt" line into out (the first `keep` of them; any
// further ones, a weight or a vertex colour, are checked but not kept) and counts them.
std::optional<Failure> ReadCoordinates(Tokens& t, long line, NumberMemo& memo, float* out, int keep,
                                       int* count) {
  std::string_view token;
  int i = 0;
  while (t.Next(&token)) {
    float v = 0.0f;
    const NumberStatus st = memo.Parse(token, &v);
    if (st == NumberStatus::kBad) return Failure{line, "bad number " + Quote(token)};
    if (st == NumberStatus::kNonFinite)
      return Failure{line, "non-finite coordinate " + Quote(token)};
    if (i < keep) out[i] = v;
    ++i;
  }
  *count = i;
  return std::nullopt;
}

std::optional<Failure> ObjReader::Vertex(Tokens& t, long line) {
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  int count = 0;
  if (auto failure = ReadCoordinates(t, line, numbers_, xyz, 3, &count)) return failure;
  if (count < 3) return Failure{line, "vertex with fewer than 3 coordinates"};
  if (vertexBase_ + mesh_->vertices.size() >=
      static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return Failure{line, "too many vertices"};
  mesh_->vertices.push_back({xyz[0], xyz[1], xyz[2]});
  return std::nullopt;
}

std::optional<Failure> ObjReader::TexCoord(Tokens& t, long line) {
  float uv[2] = {0.0f, 0.0f};
  int count = 0;
  if (auto failure = ReadCoordinates(t, line, numbers_, uv, 2, &count)) return failure;
  if (count < 1) return Failure{line, "texture coordinate without a value"};
  if (uvBase_ + mesh_->uvs.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return Failure{line, "too many texture coordinates"};
  mesh_->uvs.push_back({uv[0], uv[1]});
  return std::nullopt;
}

std::optional<Failure> ObjReader::Normal(Tokens& t, long line) {
  std::string_view token;
  int i = 0;
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  while (t.Next(&token)) {
    float v = 0.0f;
    if (ParseFloat(token, &v) == NumberStatus::kBad)
      return Failure{line, "bad number " + Quote(token)};
    if (i < 3) xyz[i] = v;
    ++i;
  }
  if (i < 3) return Failure{line, "normal with fewer than 3 coordinates"};
  ++normals_;
  // Kept as a unit vector; one that is not finite or has no length counts as none.
  const double len =
      std::sqrt(double{xyz[0]} * xyz[0] + double{xyz[1]} * xyz[1] + double{xyz[2]} * xyz[2]);
  mesh_->normals.push_back(len > 0 && std::isfinite(len) ? Vec3f{static_cast<float>(xyz[0] / len),
                                                                 static_cast<float>(xyz[1] / len),
                                                                 static_cast<float>(xyz[2] / len)}
                                                         : Vec3f{0, 0, 0});
  return std::nullopt;
}

// One index of a corner: 1-based, or negative counting back from the last one read so
// far; 0 is no index. out is 0-based.
std::optional<Failure> ObjReader::Index(std::string_view token, std::string_view whole, int kind,
                                        long line, int32_t* out) {
  long long v = 0;
  if (!ParseInt(token, &v)) return Failure{line, "bad index " + Quote(whole)};
  const long long count = kind == 0   ? static_cast<long long>(vertexBase_ + mesh_->vertices.size())
                          : kind == 1 ? static_cast<long long>(uvBase_ + mesh_->uvs.size())
                                      : normals_;
  if (v == 0)
    return Failure{line, std::string(KindName(kind)) + " index 0 in " + Quote(whole), true};
  long long zeroBased;
  if (v < 0) {
    zeroBased = count + v;
    if (zeroBased < 0)
      return Failure{line,
                     std::string(KindName(kind)) + " index " + std::to_string(v) +
                         " out of range (" + std::to_string(count) + " so far)",
                     true};
  } else {
    if (v > std::numeric_limits<int32_t>::max())
      return Failure{line,
                     std::string(KindName(kind)) + " index " + std::to_string(v) + " out of range",
                     true};
    if (v > count) pending_.push_back({line, v, kind, mesh_->objects.size()});
    zeroBased = v - 1;
  }
  *out = static_cast<int32_t>(zeroBased);
  return std::nullopt;
}

std::optional<Failure> ObjReader::Face(Tokens& t, long line) {
  const std::size_t first = CornerCount();
  std::string_view token;
  while (t.Next(&token)) {
    std::string_view parts[3];
    int nParts = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = token.find('/', start);
      if (nParts == 3) return Failure{line, "bad corner " + Quote(token)};
      parts[nParts++] = token.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    tsxCORNER c{};
    c.uvindex = -1;
    if (auto f = Index(parts[0], token, 0, line, &c.vindex)) return f;
    if (nParts > 1 && !parts[1].empty()) {
      if (auto f = Index(parts[1], token, 1, line, &c.uvindex)) return f;
    }
    if (nParts > 2) {
      int32_t normal = 0;
      if (parts[2].empty()) return Failure{line, "bad corner " + Quote(token)};
      if (auto f = Index(parts[2], token, 2, line, &normal)) return f;
      SetFileNormal(c, normal);
    }
    if (CornerCount() - first >= static_cast<std::size_t>(kMaxCorners))
      return Failure{line, "face with more than 32767 corners"};
    AddCorner(c, nParts > 2);
  }
  const std::size_t end = CornerCount();
  if (end - first < 3) return Failure{line, "face with fewer than 3 corners", true};
  if (currentMaterial_ < 0) {
    currentMaterial_ = MaterialNamed("default");
    if (currentMaterial_ < 0) return Failure{line, "more than 65536 materials"};
  }
  if (mesh_->faceMaterial.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return Failure{line, "too many faces"};
  mesh_->faceStart.push_back(end);
  mesh_->faceMaterial.push_back(static_cast<uint16_t>(currentMaterial_));
  return std::nullopt;
}

// The common face line, read in one sweep: plain 1-based indices within the counts read
// so far, with the current material set. Anything else leaves nothing behind and
// returns false, for Face to read with its checks and messages.
bool ObjReader::QuickFace(std::string_view text) {
  const std::size_t first = CornerCount();
  const uint64_t counts[3] = {vertexBase_ + mesh_->vertices.size(), uvBase_ + mesh_->uvs.size(),
                              static_cast<uint64_t>(normals_)};
  const char* p = text.data();
  const char* const end = p + text.size();
  auto digit = [&p, end] { return p != end && static_cast<unsigned char>(*p - '0') <= 9; };
  // Up to 9 digits, 1 to the count of its kind.
  auto index = [&](int kind, int32_t* out) {
    const char* start = p;
    uint64_t v = 0;
    while (digit() && p - start < 9) v = v * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == start || digit() || v == 0 || v > counts[kind]) return false;
    *out = static_cast<int32_t>(v - 1);
    return true;
  };
  auto give_up = [&] {
    TruncateCorners(first);
    return false;
  };
  if (currentMaterial_ < 0 ||
      mesh_->faceMaterial.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  for (;;) {
    while (p != end && IsSpace(*p)) ++p;
    if (p == end) break;
    tsxCORNER c{};
    c.uvindex = -1;
    bool normal = false;
    if (!index(0, &c.vindex)) return give_up();
    if (p != end && *p == '/') {
      ++p;
      if (digit() && !index(1, &c.uvindex)) return give_up();
      if (p != end && *p == '/') {
        ++p;
        int32_t n = 0;
        if (!index(2, &n)) return give_up();
        SetFileNormal(c, n);
        normal = true;
      }
    }
    if ((p != end && !IsSpace(*p)) ||
        CornerCount() - first >= static_cast<std::size_t>(kMaxCorners))
      return give_up();
    AddCorner(c, normal);
  }
  if (CornerCount() - first < 3) return give_up();
  mesh_->faceStart.push_back(CornerCount());
  mesh_->faceMaterial.push_back(static_cast<uint16_t>(currentMaterial_));
  return true;
}

int ObjReader::MaterialNamed(const std::string& name) {
  auto it = materialIndex_.find(name);
  if (it != materialIndex_.end()) return it->second;
  if (mesh_->materials.size() >= kMaxMaterials) return -1;
  Material m;
  m.name = name;
  mesh_->materials.push_back(m);
  const int index = static_cast<int>(mesh_->materials.size() - 1);
  materialIndex_.emplace(name, index);
  return index;
}

// Reads the file and its material libraries into flat arrays; false with error set.
bool ReadFlat(const std::string& path, FlatMesh* mesh, std::string* error,
              std::vector<std::string>* warnings, std::vector<std::string>* companions,
              bool mayIndexCorners = false) {
  FileText text;
  std::string why;
  if (!ReadWholeFile(path, &text, &why)) {
    *error = path + ": " + why;  // no line to name: "FILE: No such file or directory"
    return false;
  }
  mesh->name = fs::path(path).stem().string();
  std::vector<std::string> libraries;
  try {
    if (StartsWithUtf16Mark(text.view()) && !text.cut()) {
      // Read as the same text in UTF-8; what does not convert stays as it is and reads
      // as the binary data it is.
      if (std::optional<std::string> utf8 = Utf16AsUtf8(text.view())) {
        std::unique_ptr<char[]> bytes(new char[utf8->size() + 1]);
        std::memcpy(bytes.get(), utf8->data(), utf8->size());
        text.Clear();
        text.Adopt(std::move(bytes), utf8->size());
      }
    }
    ObjReader reader(text.view(), path, mayIndexCorners);
    const auto failure = reader.Run(mesh, &libraries, warnings);
    if (text.cut()) {  // whatever was read from the zeros is not the file
      *error = path + ": the file was cut short while it was read";
      return false;
    }
    if (failure) {
      *error = path + ":" + std::to_string(failure->line) + ": " + failure->problem;
      return false;
    }
  } catch (const std::bad_alloc&) {
    *error = path + ":0: out of memory";
    return false;
  }
  text.Clear();
  ApplyMaterialLibraries(path, libraries, &mesh->materials, companions, warnings);
  return true;
}

// The flat arrays as mesh data, one corner list per face (the mesh is spent).
MeshData ToMeshData(FlatMesh&& flat) {
  MeshData mesh;
  mesh.name = std::move(flat.name);
  mesh.vertices.assign(flat.vertices.begin(), flat.vertices.end());
  mesh.uvs.assign(flat.uvs.begin(), flat.uvs.end());
  mesh.materials = flat.sharedMaterials ? *flat.sharedMaterials : std::move(flat.materials);
  mesh.faces.resize(flat.faceMaterial.size());
  bool normals = false;
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    mesh.faces[i].corners.assign(flat.corners.begin() + static_cast<long>(flat.faceStart[i]),
                                 flat.corners.begin() + static_cast<long>(flat.faceStart[i + 1]));
    mesh.faces[i].material = flat.faceMaterial[i];
    if (!flat.normals.empty())
      for (tsxCORNER& c : mesh.faces[i].corners) {
        const int32_t n = FileNormalOf(c);
        SetRef(c, {});
        const bool has = n >= 0 && static_cast<std::size_t>(n) < flat.normals.size();
        mesh.attributes.normals.push_back(has ? flat.normals[static_cast<std::size_t>(n)]
                                              : Vec3f{0, 0, 0});
        normals = normals || has;
      }
  }
  if (!normals) mesh.attributes.normals.clear();
  return mesh;
}

// The face ranges of a file's parts: faces before the first `o` (named after the
// mesh), then each `o` up to the next; ranges without faces are left out.
struct PartRange {
  std::size_t begin = 0, end = 0;
  std::string name;
};
std::vector<PartRange> PartFaceRanges(const FlatMesh& mesh) {
  const std::size_t faces = mesh.faceMaterial.size();
  std::vector<PartRange> ranges;
  ranges.reserve(mesh.objects.size() + 1);  // a file of half a million parts: no regrowth
  std::size_t begin = 0;
  const std::string* name = &mesh.name;
  auto add = [&](std::size_t end) {
    if (begin < end) ranges.push_back({begin, end, *name});
  };
  for (const ObjObject& o : mesh.objects) {
    const std::size_t start = std::min(o.firstFace, faces);
    add(start);
    begin = start;
    name = o.name.empty() ? &mesh.name : &o.name;
  }
  add(faces);
  return ranges;
}

// Appends the entries of from at the used indices (sorted, distinct) to to, and maps
// each used index to its new one.
template <class From, class To>
void Renumber(const std::vector<int32_t>& used, const From& from, To& to,
              std::vector<int32_t>& map) {
  for (const int32_t k : used) {
    map[static_cast<std::size_t>(k)] = static_cast<int32_t>(to.size());
    to.push_back(from[static_cast<std::size_t>(k)]);
  }
}

void SortDistinct(std::vector<int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// What cutting parts out of one mesh reuses from part to part: maps from the mesh's
// numbering to a part's, and the lists of what a part uses.
struct CutScratch {
  explicit CutScratch(const FlatMesh& mesh)
      : vertexMap(mesh.vertices.size()),
        uvMap(mesh.uvs.size()),
        normalMap(mesh.normals.size()),
        materialMap(mesh.materials.size()) {}
  std::vector<int32_t> vertexMap, uvMap, normalMap, materialMap;
  std::vector<int32_t> vertices, uvs, materials, normals;
};

// One list per set of materials that parts use: parts that use the same share it.
using MaterialLists = std::map<std::vector<int32_t>, std::shared_ptr<const std::vector<Material>>>;

std::shared_ptr<const std::vector<Material>>& ListOf(const FlatMesh& mesh,
                                                     const std::vector<int32_t>& materials,
                                                     MaterialLists& lists) {
  std::shared_ptr<const std::vector<Material>>& list = lists[materials];
  if (!list) {
    auto made = std::make_shared<std::vector<Material>>();
    for (const int32_t k : materials) made->push_back(mesh.materials[static_cast<std::size_t>(k)]);
    list = std::move(made);
  }
  return list;
}

// The materials part r's faces use, sorted, into used; map[k] is material k's place there.
void UsedMaterials(const FlatMesh& mesh, const PartRange& r, std::vector<int32_t>& used,
                   std::vector<int32_t>& map) {
  used.clear();
  for (std::size_t f = r.begin; f < r.end; ++f) used.push_back(mesh.faceMaterial[f]);
  SortDistinct(used);
  for (std::size_t k = 0; k < used.size(); ++k)
    map[static_cast<std::size_t>(used[k])] = static_cast<int32_t>(k);
}

// Part r of the mesh on its own, named after it: only the vertices, texture coordinates,
// normals and materials its faces use, in the mesh's order. cornerAt(c) gives the mesh's
// corner c. Work in the part's own size.
template <class CornerAt>
FlatMesh CutPart(const FlatMesh& mesh, CornerAt cornerAt, const PartRange& r, CutScratch& s,
                 MaterialLists& lists) {
  FlatMesh part;
  part.name = r.name;
  const std::size_t first = mesh.faceStart[r.begin], last = mesh.faceStart[r.end];
  s.vertices.clear();
  s.uvs.clear();
  s.normals.clear();
  for (std::size_t c = first; c < last; ++c) {
    const tsxCORNER corner = cornerAt(c);
    s.vertices.push_back(corner.vindex);
    if (corner.uvindex >= 0) s.uvs.push_back(corner.uvindex);
    if (!mesh.normals.empty()) {
      const int32_t n = FileNormalOf(corner);
      if (n >= 0 && static_cast<std::size_t>(n) < mesh.normals.size()) s.normals.push_back(n);
    }
  }
  SortDistinct(s.vertices);
  SortDistinct(s.uvs);
  SortDistinct(s.normals);
  UsedMaterials(mesh, r, s.materials, s.materialMap);
  part.vertices.reserve(s.vertices.size());
  part.uvs.reserve(s.uvs.size());
  part.corners.reserve(last - first);
  Renumber(s.vertices, mesh.vertices, part.vertices, s.vertexMap);
  Renumber(s.uvs, mesh.uvs, part.uvs, s.uvMap);
  part.sharedMaterials = ListOf(mesh, s.materials, lists);
  Renumber(s.normals, mesh.normals, part.normals, s.normalMap);
  for (std::size_t c = first; c < last; ++c) {
    tsxCORNER corner = cornerAt(c);
    corner.vindex = s.vertexMap[static_cast<std::size_t>(corner.vindex)];
    if (corner.uvindex >= 0) corner.uvindex = s.uvMap[static_cast<std::size_t>(corner.uvindex)];
    const int32_t n = FileNormalOf(corner);
    SetRef(corner, {});
    if (n >= 0 && static_cast<std::size_t>(n) < mesh.normals.size())
      SetFileNormal(corner, s.normalMap[static_cast<std::size_t>(n)]);
    part.corners.push_back(corner);
  }
  part.faceStart.reserve(r.end - r.begin + 1);
  part.faceMaterial.reserve(r.end - r.begin);
  for (std::size_t f = r.begin; f < r.end; ++f) {
    part.faceStart.push_back(mesh.faceStart[f + 1] - first);
    part.faceMaterial.push_back(static_cast<uint16_t>(s.materialMap[mesh.faceMaterial[f]]));
  }
  return part;
}

// The mesh cut into one part per PartRange (CutPart); a mesh of one part is moved whole,
// as read. Work per part is in its own size, so a file of many small parts stays linear.
std::vector<FlatMesh> SplitParts(FlatMesh&& mesh) {
  const std::vector<PartRange> ranges = PartFaceRanges(mesh);
  std::vector<FlatMesh> parts(ranges.size());
  if (ranges.size() == 1) {
    parts[0] = std::move(mesh);
    parts[0].name = ranges[0].name;
    parts[0].objects.clear();
    return parts;
  }
  CutScratch scratch(mesh);
  MaterialLists lists;
  const auto cornerAt = [&mesh](std::size_t c) { return mesh.corners[c]; };
  for (std::size_t p = 0; p < ranges.size(); ++p)
    parts[p] = CutPart(mesh, cornerAt, ranges[p], scratch, lists);
  mesh = FlatMesh();  // spent: its memory goes back before the parts go on
  return parts;
}

// The stretch of indices a part's corners name of one kind: get(c) for its corners c in
// [c0, c1), below 0 for none where none may be (texture coordinates), else each of
// [0, size). False unless they are every index of one stretch, [begin, begin + count);
// no index at all is the empty stretch at 0. scratch is reused from part to part.
template <class Get>
bool WholeStretch(std::size_t c0, std::size_t c1, Get get, std::size_t size, bool mayBeNone,
                  std::vector<uint8_t>& scratch, int32_t& begin, int32_t& count) {
  int64_t least = std::numeric_limits<int64_t>::max(), greatest = -1;
  std::size_t named = 0;
  for (std::size_t c = c0; c < c1; ++c) {
    const int32_t i = get(c);
    if (i < 0 && mayBeNone) continue;
    if (i < 0 || static_cast<std::size_t>(i) >= size) return false;
    least = std::min<int64_t>(least, i);
    greatest = std::max<int64_t>(greatest, i);
    ++named;
  }
  begin = 0;
  count = 0;
  if (named == 0) return true;
  // A stretch longer than the corners naming it cannot be whole.
  const std::size_t span = static_cast<std::size_t>(greatest - least + 1);
  if (span > named) return false;
  scratch.assign(span, 0);
  std::size_t distinct = 0;
  for (std::size_t c = c0; c < c1; ++c) {
    const int32_t i = get(c);
    if (i < 0) continue;
    uint8_t& seen = scratch[static_cast<std::size_t>(i - least)];
    distinct += seen == 0;
    seen = 1;
  }
  if (distinct != span) return false;
  begin = static_cast<int32_t>(least);
  count = static_cast<int32_t>(span);
  return true;
}

}  // namespace

struct PartRanges::Mesh {
  FlatMesh flat;  // without its corners, which the two arrays below hold
  // The corners, none of which carries data: their vertices, and their texture
  // coordinates (below 0: none; the array empty when no corner has one). A third of the
  // corner records' size, or half.
  HostArray<int32_t> cornerVertex, cornerUv;
  tsxCORNER Corner(std::size_t c) const {
    tsxCORNER k{};
    k.vindex = cornerVertex[c];
    k.uvindex = cornerUv.empty() ? -1 : cornerUv[c];
    return k;
  }
  std::vector<PartRange> ranges;
  std::vector<PartStretch> parts;
  std::vector<uint16_t, hugeblocks::Allocator<uint16_t>> faceMaterial;  // in its part's list
  MaterialLists lists;
  std::unique_ptr<CutScratch> scratch;  // made for the first MakeObject
};

PartRanges::PartRanges(std::unique_ptr<Mesh> mesh) : mesh_(std::move(mesh)) {}
PartRanges::~PartRanges() = default;
std::size_t PartRanges::Count() const { return mesh_->parts.size(); }
const PartStretch& PartRanges::Part(std::size_t p) const { return mesh_->parts[p]; }
const std::string& PartRanges::Name(std::size_t p) const { return mesh_->ranges[p].name; }
const Vec3f* PartRanges::Vertices() const { return mesh_->flat.vertices.data(); }
const tsxUV* PartRanges::Uvs() const { return mesh_->flat.uvs.data(); }
const int32_t* PartRanges::CornerVertices() const { return mesh_->cornerVertex.data(); }
const int32_t* PartRanges::CornerUvs() const {
  return mesh_->cornerUv.empty() ? nullptr : mesh_->cornerUv.data();
}
const std::size_t* PartRanges::FaceStarts() const { return mesh_->flat.faceStart.data(); }
const uint16_t* PartRanges::FaceMaterials() const { return mesh_->faceMaterial.data(); }
tsxTXMX PartRanges::Transform() const { return Identity(); }

tsxSOBJ PartRanges::MakeObject(std::size_t p) {
  Mesh& m = *mesh_;
  if (!m.scratch) m.scratch = std::make_unique<CutScratch>(m.flat);
  const auto cornerAt = [&m](std::size_t c) { return m.Corner(c); };
  return CreatePolyhedron(CutPart(m.flat, cornerAt, m.ranges[p], *m.scratch, m.lists), true);
}

namespace {

// Files from this many corners have their parts checked on two threads.
constexpr std::size_t kCornersInTwo = std::size_t{1} << 18;

// The mesh as PartRanges when it has two parts or more, each using one whole stretch of
// its vertices and texture coordinates, and no corner carries data (a normal); the mesh
// then passes to it, its corners kept as plain indices. nullptr otherwise, the mesh left
// as it was, its corners records. Throws std::bad_alloc.
std::shared_ptr<PartRanges> KeepAsRanges(FlatMesh& flat) {
  std::vector<PartRange> ranges = PartFaceRanges(flat);
  if (ranges.size() < 2 ||
      flat.vertices.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
      flat.uvs.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
      !IndexCorners(&flat)) {
    ExpandCorners(&flat);
    return nullptr;
  }
  auto m = std::make_unique<PartRanges::Mesh>();
  m->parts.resize(ranges.size());
  const int32_t* vertexOf = flat.cornerVertex.data();
  const int32_t* uvOf = flat.cornerUv.empty() ? nullptr : flat.cornerUv.data();

  // Each part's stretches: parts [from, to).
  std::atomic<bool> refused{false};
  std::atomic<bool> anyUv{false};
  auto check = [&](std::size_t from, std::size_t to) {
    std::vector<uint8_t> scratch;
    bool uvs = false;
    for (std::size_t p = from; p < to && !refused.load(std::memory_order_relaxed); ++p) {
      const PartRange& r = ranges[p];
      const std::size_t c0 = flat.faceStart[r.begin], c1 = flat.faceStart[r.end];
      PartStretch& s = m->parts[p];
      const bool ok = WholeStretch(
                          c0, c1, [&](std::size_t c) { return vertexOf[c]; }, flat.vertices.size(),
                          false, scratch, s.vertexBegin, s.vertexCount) &&
                      WholeStretch(
                          c0, c1, [&](std::size_t c) { return uvOf ? uvOf[c] : -1; },
                          flat.uvs.size(), true, scratch, s.uvBegin, s.uvCount);
      if (!ok) refused.store(true, std::memory_order_relaxed);
      uvs = uvs || s.uvCount > 0;
      s.faceBegin = r.begin;
      s.faceEnd = r.end;
    }
    if (uvs) anyUv.store(true, std::memory_order_relaxed);
  };
  if (flat.cornerVertex.size() >= kCornersInTwo) {
    const std::size_t half = ranges.size() / 2;
    auto second = std::async(std::launch::async, check, half, ranges.size());
    try {
      check(0, half);
    } catch (...) {
      refused.store(true);
      second.wait();
      throw;
    }
    second.get();
  } else {
    check(0, ranges.size());
  }
  if (refused.load()) {
    ExpandCorners(&flat);
    return nullptr;
  }
  // The corners' arrays pass to the ranges (the texture coordinates' only when a corner
  // has one).
  m->cornerVertex = std::move(flat.cornerVertex);
  if (anyUv.load()) m->cornerUv = std::move(flat.cornerUv);
  flat.cornerUv = HostArray<int32_t>();
  flat.indexCorners = false;

  // The material lists, one pass in order, since parts that use the same materials share
  // one: a part of one material, the one the part before used alone, takes its list.
  m->faceMaterial.resize(flat.faceMaterial.size());
  std::vector<int32_t> materials, materialMap(flat.materials.size());
  int32_t lastSingle = -1;
  uintptr_t lastList = 0;
  for (std::size_t p = 0; p < ranges.size(); ++p) {
    const PartRange& r = ranges[p];
    PartStretch& s = m->parts[p];
    const uint16_t k = flat.faceMaterial[r.begin];
    bool single = true;
    for (std::size_t f = r.begin; f < r.end && single; ++f) single = flat.faceMaterial[f] == k;
    if (single && k == lastSingle) {
      std::fill(m->faceMaterial.begin() + static_cast<std::ptrdiff_t>(r.begin),
                m->faceMaterial.begin() + static_cast<std::ptrdiff_t>(r.end), uint16_t{0});
      s.materialList = lastList;
      continue;
    }
    UsedMaterials(flat, r, materials, materialMap);
    for (std::size_t f = r.begin; f < r.end; ++f)
      m->faceMaterial[f] = static_cast<uint16_t>(materialMap[flat.faceMaterial[f]]);
    s.materialList = reinterpret_cast<uintptr_t>(ListOf(flat, materials, m->lists).get());
    lastSingle = single ? k : -1;
    lastList = s.materialList;
  }
  flat.objects = {};  // the ranges have their names
  m->ranges = std::move(ranges);
  m->flat = std::move(flat);
  return std::make_shared<PartRanges>(std::move(m));
}

}  // namespace

ImportResult ReadObjFile(const std::string& path) {
  ImportResult result;
  FlatMesh flat;
  if (!ReadFlat(path, &flat, &result.error, &result.warnings, &result.companions)) return result;
  result.objects = std::move(flat.objects);
  result.mesh = ToMeshData(std::move(flat));
  result.ok = true;
  return result;
}

namespace {

// A file read into flat arrays, not yet in the scene.
struct ReadFile {
  FlatMesh flat;
  bool read = false;
  std::string problem;
  std::vector<std::string> notes;
  std::vector<std::string> companions;
};

void ReadInto(const std::string& path, ReadFile* file, bool mayIndexCorners) {
  file->read =
      ReadFlat(path, &file->flat, &file->problem, &file->notes, &file->companions, mayIndexCorners);
}

// Adds a read file to the scene; 0 with the problem set when it did not read or fit.
tsxSOBJ AddRead(const std::string& path, ReadFile* file) {
  if (!file->read) return 0;
  const tsxSOBJ obj = CreatePolyhedron(std::move(file->flat), true);
  if (!obj) file->problem = path + ":0: the host cannot hold this mesh";
  return obj;
}

}  // namespace

tsxSOBJ ImportObj(const std::string& path, std::string* error, std::vector<std::string>* warnings) {
  ReadFile file;
  ReadInto(path, &file, false);
  if (warnings) *warnings = file.notes;
  const tsxSOBJ obj = AddRead(path, &file);
  if (!obj && error) *error = file.problem;
  return obj;
}

namespace {

// Reads the files at once, one thread each; mayIndexCorners as ObjReader's.
std::vector<ReadFile> ReadAll(const std::vector<std::string>& paths, bool mayIndexCorners) {
  std::vector<ReadFile> files(paths.size());
  std::vector<std::future<void>> others;
  for (std::size_t i = 1; i < paths.size(); ++i)
    others.push_back(
        std::async(std::launch::async, ReadInto, std::cref(paths[i]), &files[i], mayIndexCorners));
  if (!paths.empty()) ReadInto(paths[0], &files[0], mayIndexCorners);
  for (std::future<void>& f : others) f.get();
  return files;
}

}  // namespace

std::vector<ObjImport> ImportObjFiles(const std::vector<std::string>& paths) {
  std::vector<ReadFile> files = ReadAll(paths, false);
  std::vector<ObjImport> imports(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    imports[i].obj = AddRead(paths[i], &files[i]);
    imports[i].warnings = std::move(files[i].notes);
    imports[i].companions = std::move(files[i].companions);
    if (!imports[i].obj) imports[i].error = std::move(files[i].problem);
  }
  return imports;
}

std::vector<PartsImport> ImportObjPartFiles(const std::vector<std::string>& paths,
                                            bool keepRanges) {
  std::vector<ReadFile> files = ReadAll(paths, keepRanges);
  std::vector<PartsImport> imports(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    imports[i].warnings = std::move(files[i].notes);
    imports[i].companions = std::move(files[i].companions);
    if (!files[i].read) {
      imports[i].error = std::move(files[i].problem);
      continue;
    }
    std::vector<FlatMesh> parts;
    try {
      if (keepRanges && (imports[i].ranges = KeepAsRanges(files[i].flat))) continue;
      parts = SplitParts(std::move(files[i].flat));
    } catch (const std::bad_alloc&) {
      imports[i].error = paths[i] + ":0: out of memory";
      continue;
    }
    AddFileParts(
        parts.size(), [&](std::size_t p) { return CreatePolyhedron(std::move(parts[p]), true); },
        paths[i] + ":0", &imports[i]);
  }
  return imports;
}

PartsResult ReadObjParts(const std::string& path) {
  PartsResult result;
  FlatMesh flat;
  if (!ReadFlat(path, &flat, &result.error, &result.warnings, &result.companions)) return result;
  try {
    for (FlatMesh& part : SplitParts(std::move(flat)))
      result.parts.push_back(ToMeshData(std::move(part)));
  } catch (const std::bad_alloc&) {
    result.parts.clear();
    result.error = path + ":0: out of memory";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace tsxhost
