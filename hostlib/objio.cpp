// OBJ + MTL reading and writing.
//
// The OBJ geometry is read by our own line scanner over the whole file in memory:
// every line is checked so that a bad file yields "PATH:LINE: problem", and numbers
// go through std::from_chars, which rounds correctly, so that a written file reads
// back bit for bit. The MTL's material blocks and texture names come from
// tinyobj::LoadMtl; its numbers are read by the same scanner, since tinyobjloader's
// own number parsing is not correctly rounded.
//
// Materials: usemtl names enter the list when first named, in file order; faces before
// any usemtl use a material named "default". A library that is missing or malformed
// gives a warning, and its materials keep their names with default values.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <tiny_obj_loader.h>

#include "huge_blocks.hpp"
#include "io/companions.hpp"
#include "io/faces.hpp"
#include "io/outputset.hpp"
#include "io/mappedfile.hpp"
#include "io/text.hpp"
#include "io/triangulate.hpp"
#include "objio.hpp"
#include "scene_internal.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxCorners = 0x7FFF;             // corner counts are 16-bit signed
constexpr std::size_t kMaxMaterials = 0x10000;  // material indices are 16-bit

// ---- reading ------------------------------------------------------------------------

// A file's bytes: a regular file is mapped (its pages come from the page cache, nothing
// is copied), anything else is read whole into a buffer.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  std::string_view view() const {
    return map_.data() ? std::string_view(map_.data(), map_.size())
                       : std::string_view(buffer_.get(), size_);
  }
  // Whether the mapped file was cut short while it was read.
  bool cut() const { return map_.cut(); }
  void Clear() {
    map_.Unmap();
    buffer_.reset();
    size_ = 0;
  }
  bool Map(int fd, std::size_t size) { return map_.Map(fd, size); }
  void Adopt(std::unique_ptr<char[]> buffer, std::size_t size) {
    buffer_ = std::move(buffer);
    size_ = size;
  }

 private:
  MappedFile map_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

// Reads a file that cannot be mapped (a file of the proc file system) to its end.
bool ReadToEnd(int fd, std::size_t capacity, FileText* out, std::string* why) {
  std::unique_ptr<char[]> bytes(new char[capacity]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), bytes.get(), size);
      bytes = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, bytes.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "read error";
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out->Adopt(std::move(bytes), size);
  return true;
}

bool ReadWholeFile(const std::string& path, FileText* out, std::string* why) {
  const UniqueFd file(OpenRegularFile(path, why));
  const int fd = file.get();
  if (fd < 0) return false;
  struct stat st {};
  std::size_t capacity = 1 << 16;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    if (out->Map(fd, static_cast<std::size_t>(st.st_size))) return true;
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  // A file of the proc file system tells no size.
  return ReadToEnd(fd, capacity, out, why);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// Line-by-line walk over a buffer; a leading UTF-8 byte-order mark is skipped, "\r\n"
// and "\n" both end a line.
class Lines {
 public:
  explicit Lines(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }
  bool Next(std::string_view* line) {
    if (p_ >= end_) return false;
    const char* nl =
        static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
    const char* stop = nl ? nl : end_;
    *line = std::string_view(p_, static_cast<std::size_t>(stop - p_));
    p_ = nl ? nl + 1 : end_;
    ++number_;
    return true;
  }
  long number() const { return number_; }

 private:
  const char* p_;
  const char* end_;
  long number_ = 0;
};

// Whitespace-separated tokens of one line.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : s_(line) {}
  bool Next(std::string_view* token) {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    if (i_ >= s_.size()) return false;
    const std::size_t start = i_;
    while (i_ < s_.size() && !IsSpace(s_[i_])) ++i_;
    *token = s_.substr(start, i_ - start);
    return true;
  }
  // The rest of the line as it is, not consumed.
  std::string_view Remaining() const { return s_.substr(i_); }
  // The rest of the line without surrounding whitespace.
  std::string_view Rest() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    std::size_t e = s_.size();
    while (e > i_ && IsSpace(s_[e - 1])) --e;
    return s_.substr(i_, e - i_);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// A byte that no text file holds: the file is binary.
bool IsBinaryByte(unsigned char c) {
  return c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
         c == 0x7F;
}

// Sixteen bytes at a time (the compiler's vector extension: SSE2 on x86-64).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Signed16 = signed char __attribute__((vector_size(16)));

Bytes16 Load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any lane is set.
bool AnyLane(Bytes16 lanes) {
  uint64_t half[2];
  std::memcpy(half, &lanes, sizeof half);
  return (half[0] | half[1]) != 0;
}

// Number of set lanes (lanes are 0 or 0xFF).
int CountLanes(Bytes16 lanes) {
  uint64_t half[2];
  std::memcpy(half, &lanes, sizeof half);
  // The lanes' low bits summed by one multiplication (at most 16, no carry between lanes).
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  return static_cast<int>((((half[0] & kOnes) + (half[1] & kOnes)) * kOnes) >> 56);
}

// Line (1-based) of the first binary byte, or 0. Blocks of sixteen bytes are tested at
// once; the block that holds one is looked at byte by byte.
long FirstBinaryLine(std::string_view text) {
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const Bytes16 c = Load16(text.data() + i);
    const Bytes16 control = (c < 0x20) & ((c - 9) > 4);  // below space, but no \t\n\v\f\r
    if (AnyLane(reinterpret_cast<Bytes16>(control | (c == 0x7F)))) break;
  }
  for (; i < text.size(); ++i) {
    if (IsBinaryByte(static_cast<unsigned char>(text[i])))
      return 1 +
             static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
  }
  return 0;
}

// Tokens after the first byte of a line: bytes up to a space (a signed char, so bytes
// of 0x80 and up count too) followed by one above it.
std::size_t TokenStarts(const char* p, const char* stop) {
  std::size_t n = 0;
  const char* q = p;
  for (; q + 17 <= stop; q += 16) {
    const Signed16 a = reinterpret_cast<Signed16>(Load16(q));
    const Signed16 b = reinterpret_cast<Signed16>(Load16(q + 1));
    n += static_cast<std::size_t>(CountLanes(reinterpret_cast<Bytes16>((a <= ' ') & (b > ' '))));
  }
  for (; q + 1 < stop; ++q) n += q[0] <= ' ' && q[1] > ' ';
  return n;
}

enum class NumberStatus { kOk, kBad, kNonFinite };

// A decimal number as a float, correctly rounded; "inf", "nan" and values beyond the
// float range are non-finite; values below it become 0 or subnormal.
NumberStatus ParseFloat(std::string_view token, float* out) {
  const char* b = token.data();
  const char* e = b + token.size();
  if (b != e && *b == '+') ++b;  // from_chars takes no plus sign
  if (b == e || *b == '+') return NumberStatus::kBad;
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ptr != e) return NumberStatus::kBad;
  if (ec == std::errc::result_out_of_range) {
    const std::string copy(b, e);
    v = std::strtof(copy.c_str(), nullptr);  // overflow gives inf, underflow 0 or subnormal
  } else if (ec != std::errc()) {
    return NumberStatus::kBad;
  }
  if (!std::isfinite(v)) return NumberStatus::kNonFinite;
  *out = v;
  return NumberStatus::kOk;
}

bool ParseInt(std::string_view token, long long* out) {
  const char* b = token.data();
  const char* e = b + token.size();
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  // Up to 18 plain digits cannot overflow: summed here, the rest by from_chars.
  if (e - b <= 18) {
    long long v = 0;
    const char* p = b;
    for (; p != e && static_cast<unsigned char>(*p - '0') <= 9; ++p) v = v * 10 + (*p - '0');
    if (p == e) {
      *out = v;
      return true;
    }
  }
  auto [ptr, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && ptr == e;
}

// Numbers in mesh files repeat (grid coordinates, texture atlases): each of a few
// thousand slots remembers the last short number text that hashed there and its value,
// which spares most conversions. Only numbers that read are remembered.
class NumberMemo {
 public:
  NumberMemo() : slots_(new Slot[kSlots]) {}
  NumberStatus Parse(std::string_view token, float* out) {
    if (token.empty() || token.size() > kLongest) return ParseFloat(token, out);
    uint32_t h = 2166136261u;
    for (const char c : token) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    Slot& slot = slots_[(h ^ (h >> 15)) & (kSlots - 1)];
    if (slot.length == token.size() && std::memcmp(slot.text, token.data(), token.size()) == 0) {
      *out = slot.value;
      return NumberStatus::kOk;
    }
    const NumberStatus status = ParseFloat(token, out);
    if (status == NumberStatus::kOk) {
      std::memcpy(slot.text, token.data(), token.size());
      slot.length = static_cast<uint8_t>(token.size());
      slot.value = *out;
    }
    return status;
  }

 private:
  static constexpr std::size_t kLongest = 15;
  static constexpr std::size_t kSlots = 1 << 14;
  struct Slot {
    char text[kLongest];
    uint8_t length = 0;  // 0: empty
    float value = 0.0f;
  };
  std::unique_ptr<Slot[]> slots_;
};

std::string Quote(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string q = "'";
  q.append(s.substr(0, kShown));
  if (s.size() > kShown) q += "...";
  return q + "'";
}

// First problem found; the reader stops there.
struct Failure {
  long line = 0;
  std::string problem;
  bool partOnly = false;  // the face's part is broken (a corner count or index), not the file
};

// ---- MTL ------------------------------------------------------------------------------

struct MtlValues {
  Material material;
  bool hasMapKd = false;
  std::string mapKe, norm;  // emissive and normal maps as the library names them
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
      it->second.hasMapKd = true;
    }
  }
  *out = std::move(found);
  return std::nullopt;
}

// ---- OBJ --------------------------------------------------------------------------------

struct PendingIndex {  // a forward reference, checked against the final counts
  long line;
  long long index;   // 1-based
  int kind;          // 0 vertex, 1 texture coordinate, 2 normal
  std::size_t part;  // the part of its face (0: before the first `o`, k: after the k-th)
};

const char* KindName(int kind) {
  return kind == 0 ? "vertex" : kind == 1 ? "texture coordinate" : "normal";
}

class ObjReader {
 public:
  ObjReader(std::string_view text, std::string path) : text_(text), path_(std::move(path)) {}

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
  void Reserve();
  void Broken(std::size_t part, Failure failure);
  std::optional<Failure> SkipBrokenParts(std::vector<std::string>* warnings);

  // The first failure of each broken part, by part.
  std::map<std::size_t, Failure> broken_;

  std::string_view text_;
  std::string path_;
  FlatMesh* mesh_ = nullptr;
  long normals_ = 0;
  int currentMaterial_ = -1;
  std::unordered_map<std::string, int> materialIndex_;
  std::vector<PendingIndex> pending_;
  NumberMemo numbers_;
};

// Sizes the arrays from a quick count of the lines and face corners, so that they
// never regrow.
void ObjReader::Reserve() {
  std::size_t v = 0, vt = 0, f = 0, corners = 0;
  const char* p = text_.data();
  const char* end = p + text_.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = nl ? static_cast<const char*>(nl) : end;
    if (stop - p >= 2 && p[1] <= ' ') {
      v += *p == 'v';
      if (*p == 'f') {
        ++f;
        corners += TokenStarts(p + 1, stop);
      }
    } else if (stop - p >= 3 && p[0] == 'v' && p[1] == 't' && p[2] <= ' ') {
      ++vt;
    }
    p = nl ? stop + 1 : end;
  }
  mesh_->vertices.reserve(v);
  mesh_->uvs.reserve(vt);
  mesh_->corners.reserve(corners);
  mesh_->faceStart.reserve(f + 1);
  mesh_->faceMaterial.reserve(f);
}

std::optional<Failure> ObjReader::Run(FlatMesh* mesh, std::vector<std::string>* libraries,
                                      std::vector<std::string>* warnings) {
  mesh_ = mesh;
  if (const long bin = FirstBinaryLine(text_)) {
    // Text of two bytes a character whose byte-order mark is missing: say so.
    const bool utf16 = text_.size() >= 4 && ((text_[0] == 0) != (text_[1] == 0)) &&
                       (text_[0] == 0) == (text_[2] == 0) && (text_[1] == 0) == (text_[3] == 0);
    return Failure{
        bin, utf16 ? "UTF-16 text without a byte-order mark (save it as UTF-8)" : "binary data"};
  }
  Reserve();
  Lines lines(text_);
  std::string_view line;
  std::unordered_set<std::string> unknown;
  bool linesIgnored = false;
  while (lines.Next(&line)) {
    Tokens t(line);
    std::string_view key;
    if (!t.Next(&key) || key[0] == '#') continue;
    const long n = lines.number();
    std::optional<Failure> failure;
    if (key == "v") {
      failure = Vertex(t, n);
    } else if (key == "vt") {
      failure = TexCoord(t, n);
    } else if (key == "vn") {
      failure = Normal(t, n);
    } else if (key == "f" || key == "fo") {
      if (!QuickFace(t.Remaining())) {
        const std::size_t first = mesh->corners.size();
        failure = Face(t, n);
        if (failure && failure->partOnly) {
          mesh->corners.truncate(first);
          Broken(mesh->objects.size(), std::move(*failure));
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
        libraries->push_back(rest);  // one name with spaces
      } else {
        std::string_view lib;
        while (t.Next(&lib)) libraries->emplace_back(lib);
      }
    } else if (key == "l" || key == "p") {
      linesIgnored = true;
    } else if (key == "o") {
      mesh->objects.push_back({std::string(t.Rest()), mesh->faceMaterial.size()});
    } else if (key == "g" || key == "s" || key == "vp" || key == "mg" || key == "usemap" ||
               key == "maplib" || key == "lod" || key == "bevel" || key == "c_interp" ||
               key == "d_interp" || key == "shadow_obj" || key == "trace_obj") {
      // groups, smoothing and display settings: one polyhedron keeps none of them
    } else if (unknown.insert(std::string(key)).second) {
      warnings->push_back(path_ + ":" + std::to_string(n) + ": statement " + Quote(key) +
                          " ignored");
    }
    if (failure) return failure;
  }
  const long last = std::max(1L, lines.number());
  if (lines.number() == 0) return Failure{1, "empty file"};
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
  if (linesIgnored) warnings->push_back(path_ + ": line and point elements ignored");
  return std::nullopt;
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
  if (mesh_->vertices.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return Failure{line, "too many vertices"};
  mesh_->vertices.push_back({xyz[0], xyz[1], xyz[2]});
  return std::nullopt;
}

std::optional<Failure> ObjReader::TexCoord(Tokens& t, long line) {
  float uv[2] = {0.0f, 0.0f};
  int count = 0;
  if (auto failure = ReadCoordinates(t, line, numbers_, uv, 2, &count)) return failure;
  if (count < 1) return Failure{line, "texture coordinate without a value"};
  if (mesh_->uvs.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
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
  const long long count = kind == 0   ? static_cast<long long>(mesh_->vertices.size())
                          : kind == 1 ? static_cast<long long>(mesh_->uvs.size())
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
  HostArray<tsxCORNER>& corners = mesh_->corners;
  const std::size_t first = corners.size();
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
    if (corners.size() - first >= static_cast<std::size_t>(kMaxCorners))
      return Failure{line, "face with more than 32767 corners"};
    corners.push_back(c);
  }
  if (corners.size() - first < 3) return Failure{line, "face with fewer than 3 corners", true};
  if (currentMaterial_ < 0) {
    currentMaterial_ = MaterialNamed("default");
    if (currentMaterial_ < 0) return Failure{line, "more than 65536 materials"};
  }
  if (mesh_->faceMaterial.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return Failure{line, "too many faces"};
  mesh_->faceStart.push_back(corners.size());
  mesh_->faceMaterial.push_back(static_cast<uint16_t>(currentMaterial_));
  return std::nullopt;
}

// The common face line, read in one sweep: plain 1-based indices within the counts read
// so far, with the current material set. Anything else leaves nothing behind and
// returns false, for Face to read with its checks and messages.
bool ObjReader::QuickFace(std::string_view text) {
  HostArray<tsxCORNER>& corners = mesh_->corners;
  const std::size_t first = corners.size();
  const uint64_t counts[3] = {mesh_->vertices.size(), mesh_->uvs.size(),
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
    corners.truncate(first);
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
    if (!index(0, &c.vindex)) return give_up();
    if (p != end && *p == '/') {
      ++p;
      if (digit() && !index(1, &c.uvindex)) return give_up();
      if (p != end && *p == '/') {
        ++p;
        int32_t normal = 0;
        if (!index(2, &normal)) return give_up();
        SetFileNormal(c, normal);
      }
    }
    if ((p != end && !IsSpace(*p)) ||
        corners.size() - first >= static_cast<std::size_t>(kMaxCorners))
      return give_up();
    corners.push_back(c);
  }
  if (corners.size() - first < 3) return give_up();
  mesh_->faceStart.push_back(corners.size());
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

// The texture maps named by a material library: kept when they stay inside the
// library's folder (and listed among the files read on the file's behalf when they are
// there, the image itself kept for writers that bring it along), otherwise dropped with
// a warning.
void CheckTextures(const std::string& libPath, MtlValues* v, std::vector<std::string>* companions,
                   std::vector<std::string>* warnings) {
  Material* m = &v->material;
  const std::pair<std::string*, int> maps[] = {
      {&m->mapKd, kBaseColorTexture}, {&v->mapKe, kEmissiveTexture}, {&v->norm, kNormalTexture}};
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
}

// Gives the materials of the list the values of the libraries (the first library that
// defines a name wins). Only libraries inside the OBJ's folder are read.
void ApplyLibraries(const std::string& objPath, const std::vector<std::string>& libraries,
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

// ---- writing ------------------------------------------------------------------------------

void PutFloat(std::string& out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
  out.append(buf, r.ptr);
}

// ---- OBJ body, formatted on two threads ---------------------------------------------

// Longest text of a float from std::to_chars (shortest form: sign, 9 digits, point,
// exponent) and of a 1-based index, with room to spare.
constexpr std::size_t kFloatChars = 16;
constexpr std::size_t kIndexChars = 12;

// The shortest text of each float, remembered per slot like NumberMemo: coordinates
// repeat, and the conversion costs far more than the look-up.
class FloatTexts {
 public:
  FloatTexts() : slots_(new Slot[kSlots]) {}
  char* Put(char* out, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    Slot& slot = slots_[((bits * 2654435761u) >> 18) & (kSlots - 1)];
    if (slot.length == 0 || slot.bits != bits) {
      slot.length = static_cast<uint8_t>(std::to_chars(slot.text, slot.text + kFloatChars, v).ptr -
                                         slot.text);
      slot.bits = bits;
    }
    std::memcpy(out, slot.text, kFloatChars);  // whole slot: the rest is overwritten or unused
    return out + slot.length;
  }

 private:
  static constexpr std::size_t kSlots = 1 << 14;
  struct Slot {
    uint32_t bits = 0;
    uint8_t length = 0;  // 0: empty
    char text[kFloatChars];
  };
  std::unique_ptr<Slot[]> slots_;
};
char* IndexAt(char* out, long long v) { return std::to_chars(out, out + kIndexChars, v).ptr; }

// What the body's lines are made of.
struct ObjBody {
  const Vec3f* vxs;
  int nv;
  const tsxUV* uvs;
  int nuv;
  tsxFACE* const* faces;
  int nf;
  const tsxTXMX* world;           // nil: object-local vertices
  const std::vector<int>* entry;  // file list index of each list entry
  int outside;                    // file list index for indices outside the list
  const std::vector<std::string>* names;
  std::size_t longestName;
  long long vertexBase, uvBase;  // of the objects written before
  // Normals: those of the object's attribute tables one after another (world space
  // unless local); tableBase[t] is where table t's start, -1 for a table without them.
  const Vec3f* normals = nullptr;
  int nn = 0;
  const CornerTables* tables = nullptr;
  const std::vector<int>* tableBase = nullptr;
  long long normalBase = 0;
};

int FileMaterial(const ObjBody& b, const tsxFACE* f) {
  return static_cast<std::size_t>(f->materialIndex) < b.entry->size() ? (*b.entry)[f->materialIndex]
                                                                      : b.outside;
}

// One piece of the body: a range of vertex, texture coordinate or face lines, formatted
// into its own stretch of the shared buffer. bad: the first item that is no finite
// number (the piece stops there), -1 when none.
struct BodyPiece {
  enum Kind { kVertices, kUVs, kNormals, kFaces } kind;
  int begin, end;
  std::size_t body = 0;  // which object
  char* out = nullptr;
  std::size_t bound = 0;
  std::size_t length = 0;
  long bad = -1;
};

void FormatVertices(const ObjBody& b, BodyPiece& piece, FloatTexts& texts) {
  char* p = piece.out;
  const tsxTXMX* m = b.world;
  for (int i = piece.begin; i < piece.end; ++i) {
    Vec3f v = b.vxs[i];
    if (m) {
      const double x = v.x, y = v.y, z = v.z;
      v.x = static_cast<float>(m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z + m->m[0][3]);
      v.y = static_cast<float>(m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z + m->m[1][3]);
      v.z = static_cast<float>(m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z + m->m[2][3]);
    }
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      piece.bad = i;
      break;
    }
    *p++ = 'v';
    *p++ = ' ';
    p = texts.Put(p, v.x);
    *p++ = ' ';
    p = texts.Put(p, v.y);
    *p++ = ' ';
    p = texts.Put(p, v.z);
    *p++ = '\n';
  }
  piece.length = static_cast<std::size_t>(p - piece.out);
}

void FormatUVs(const ObjBody& b, BodyPiece& piece, FloatTexts& texts) {
  char* p = piece.out;
  for (int i = piece.begin; i < piece.end; ++i) {
    const tsxUV& uv = b.uvs[i];
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) {
      piece.bad = i;
      break;
    }
    *p++ = 'v';
    *p++ = 't';
    *p++ = ' ';
    p = texts.Put(p, uv.u);
    *p++ = ' ';
    p = texts.Put(p, uv.v);
    *p++ = '\n';
  }
  piece.length = static_cast<std::size_t>(p - piece.out);
}

void FormatNormals(const ObjBody& b, BodyPiece& piece, FloatTexts& texts) {
  char* p = piece.out;
  for (int i = piece.begin; i < piece.end; ++i) {
    const Vec3f& n = b.normals[i];
    *p++ = 'v';
    *p++ = 'n';
    *p++ = ' ';
    p = texts.Put(p, n.x);
    *p++ = ' ';
    p = texts.Put(p, n.y);
    *p++ = ' ';
    p = texts.Put(p, n.z);
    *p++ = '\n';
  }
  piece.length = static_cast<std::size_t>(p - piece.out);
}

void FormatFaces(const ObjBody& b, BodyPiece& piece) {
  char* p = piece.out;
  Triangulator triangulator;
  std::vector<RingView> holeViews;
  std::vector<CornerTriangle> triangles;
  std::optional<CornerLookup> lookup;
  if (b.nn > 0) lookup.emplace(*b.tables);
  // The material in effect where the piece starts: that of the last face written before.
  int currentMat = -1;
  for (int i = piece.begin - 1; i >= 0; --i)
    if (b.faces[i]->nbrCorners >= 3) {
      currentMat = FileMaterial(b, b.faces[i]);
      break;
    }
  for (int i = piece.begin; i < piece.end; ++i) {
    const tsxFACE* f = b.faces[i];
    if (f->nbrCorners < 3) continue;
    const int mat = FileMaterial(b, f);
    if (mat != currentMat) {
      const std::string& name = (*b.names)[static_cast<std::size_t>(mat)];
      std::memcpy(p, "usemtl ", 7);
      p += 7;
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      *p++ = '\n';
      currentMat = mat;
    }
    auto putFace = [&p, &b, &lookup](const tsxCORNER* corners, int count) {
      // A face's corners all name their normal, or none does (OBJ has no mix in a face).
      long long normal[3] = {-1, -1, -1};
      std::vector<long long> many;  // for faces of more than three corners
      if (lookup && count > 3) many.resize(static_cast<std::size_t>(count));
      bool normals = lookup.has_value();
      for (int k = 0; normals && k < count; ++k) {
        std::size_t record = 0;
        const CornerTable* t = lookup->Find(corners[k], &record);
        long long at = -1;
        for (std::size_t i = 0; t && i < b.tables->size(); ++i)
          if ((*b.tables)[i].get() == t && (*b.tableBase)[i] >= 0)
            at = (*b.tableBase)[i] + static_cast<long long>(record);
        if (at < 0) {
          normals = false;
        } else {
          const Vec3f& n = b.normals[at];
          normals = n.x != 0 || n.y != 0 || n.z != 0;
        }
        (count > 3 ? many[static_cast<std::size_t>(k)] : normal[k]) = at + b.normalBase + 1;
      }
      *p++ = 'f';
      for (int k = 0; k < count; ++k) {
        *p++ = ' ';
        p = IndexAt(p, static_cast<long long>(corners[k].vindex) + b.vertexBase + 1);
        if (corners[k].uvindex >= 0 || normals) *p++ = '/';
        if (corners[k].uvindex >= 0)
          p = IndexAt(p, static_cast<long long>(corners[k].uvindex) + b.uvBase + 1);
        if (normals) {
          *p++ = '/';
          p = IndexAt(p, count > 3 ? many[static_cast<std::size_t>(k)] : normal[k]);
        }
      }
      *p++ = '\n';
    };
    if (f->nbrHoles > 0) {
      // OBJ has no holes: the face goes out as triangles covering the same area. Every
      // corner was checked before formatting, so the triangulation refuses none.
      holeViews.clear();
      for (int32_t h = 0; h < f->nbrHoles; ++h)
        if (f->holes[h]) holeViews.push_back({f->holes[h]->corners, f->holes[h]->nbrCorners});
      triangles.clear();
      triangulator.Triangulate(b.vxs, b.nv, {f->corners, f->nbrCorners}, holeViews, &triangles);
      for (const CornerTriangle& t : triangles) putFace(t.data(), 3);
    } else {
      putFace(f->corners, f->nbrCorners);
    }
  }
  piece.length = static_cast<std::size_t>(p - piece.out);
}

// Room the piece's lines can take at most.
std::size_t PieceBound(const ObjBody& b, const BodyPiece& piece) {
  const auto n = static_cast<std::size_t>(piece.end - piece.begin);
  switch (piece.kind) {
    case BodyPiece::kVertices:
      return n * (2 + 3 * (kFloatChars + 1));
    case BodyPiece::kUVs:
      return n * (3 + 2 * (kFloatChars + 1));
    case BodyPiece::kNormals:
      return n * (3 + 3 * (kFloatChars + 1));
    case BodyPiece::kFaces: {
      // A corner: its vertex, texture coordinate and normal indices and their separators.
      const std::size_t corner = b.nn > 0 ? 3 * kIndexChars + 3 : 2 * kIndexChars + 2;
      std::size_t bound = 0;
      for (int i = piece.begin; i < piece.end; ++i) {
        const tsxFACE* f = b.faces[i];
        if (f->nbrCorners < 3) continue;
        bound += 8 + b.longestName + 2;
        if (f->nbrHoles <= 0) {
          bound += static_cast<std::size_t>(f->nbrCorners) * corner;
          continue;
        }
        // Triangles of a face with holes: corners + 2 * holes - 2, each a line of its own.
        std::size_t n = static_cast<std::size_t>(f->nbrCorners), h = 0;
        for (int32_t k = 0; k < f->nbrHoles; ++k)
          if (f->holes[k]) {
            n += static_cast<std::size_t>(std::max<int>(f->holes[k]->nbrCorners, 0));
            ++h;
          }
        bound += (n + 2 * h) * (2 + 3 * corner);
      }
      return bound;
    }
  }
  return 0;
}

void FormatPiece(const ObjBody& b, BodyPiece& piece, FloatTexts& texts) {
  switch (piece.kind) {
    case BodyPiece::kVertices:
      return FormatVertices(b, piece, texts);
    case BodyPiece::kUVs:
      return FormatUVs(b, piece, texts);
    case BodyPiece::kNormals:
      return FormatNormals(b, piece, texts);
    case BodyPiece::kFaces:
      return FormatFaces(b, piece);
  }
}

// Formats the body into one buffer: each kind of line split in two halves, the first
// halves on this thread and the second ones on another, every piece in its own stretch
// of the buffer, in file order. Returns the pieces (with their lengths) and keeps the
// buffer in *buffer.
struct FreeBlock {
  void operator()(char* block) const { hugeblocks::Free(block); }
};
using Buffer = std::unique_ptr<char, FreeBlock>;

std::vector<BodyPiece> FormatBody(const std::vector<ObjBody>& bodies, Buffer* buffer) {
  std::vector<BodyPiece> pieces;
  for (std::size_t o = 0; o < bodies.size(); ++o) {
    const ObjBody& b = bodies[o];
    const std::pair<BodyPiece::Kind, int> kinds[] = {{BodyPiece::kVertices, b.nv},
                                                     {BodyPiece::kUVs, b.nuv},
                                                     {BodyPiece::kNormals, b.nn},
                                                     {BodyPiece::kFaces, b.nf}};
    for (const auto& [kind, count] : kinds) {
      pieces.push_back({kind, 0, count / 2, o});
      pieces.push_back({kind, count / 2, count, o});
    }
  }
  std::size_t total = 0;
  for (BodyPiece& piece : pieces) {
    piece.bound = PieceBound(bodies[piece.body], piece);
    total += piece.bound;
  }
  // Not cleared: only the pages the lines reach are ever touched.
  buffer->reset(static_cast<char*>(hugeblocks::Allocate(total)));
  if (!*buffer) throw std::bad_alloc();
  char* at = buffer->get();
  for (BodyPiece& piece : pieces) {
    piece.out = at;
    at += piece.bound;
  }
  auto formatHalf = [&bodies, &pieces](std::size_t half) {
    FloatTexts texts;
    for (std::size_t i = half; i < pieces.size(); i += 2)
      FormatPiece(bodies[pieces[i].body], pieces[i], texts);
  };
  std::thread second;
  try {
    second = std::thread(formatHalf, 1);
  } catch (const std::system_error&) {
    // No second thread to be had: this one does both halves.
  }
  formatHalf(0);
  if (second.joinable())
    second.join();
  else
    formatHalf(1);
  return pieces;
}

// A name as one line of text: control characters become '_', outer spaces go.
std::string OneLine(const std::string& name) {
  std::string n;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    n += u < 0x20 || u == 0x7F ? '_' : c;
  }
  const auto first = n.find_first_not_of(' ');
  return first == std::string::npos ? std::string()
                                    : n.substr(first, n.find_last_not_of(' ') - first + 1);
}

// Names that read back as the same list: one line each, not empty, unique in the file.
std::vector<std::string> FileNames(const std::vector<Material>& materials) {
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
    static const char* const kKeys[kTextureSlots] = {"map_Kd", nullptr, "norm", "map_Ke", nullptr};
    for (int slot = 0; slot < kTextureSlots; ++slot)
      if (kKeys[slot] && !files[static_cast<std::size_t>(slot)].empty())
        out += std::string(kKeys[slot]) + " " + files[static_cast<std::size_t>(slot)] + "\n";
    if (files[kBaseColorTexture].empty() && !m.textures[kBaseColorTexture].Present() &&
        !m.mapKd.empty())
      out += "map_Kd " + OneLine(m.mapKd) + "\n";
  }
}

}  // namespace

// ---- public -----------------------------------------------------------------------------

namespace {

// Reads the file and its material libraries into flat arrays; false with error set.
bool ReadFlat(const std::string& path, FlatMesh* mesh, std::string* error,
              std::vector<std::string>* warnings, std::vector<std::string>* companions) {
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
    ObjReader reader(text.view(), path);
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
  ApplyLibraries(path, libraries, &mesh->materials, companions, warnings);
  return true;
}

}  // namespace

namespace {

// The flat arrays as mesh data, one corner list per face (the mesh is spent).
MeshData ToMeshData(FlatMesh&& flat) {
  MeshData mesh;
  mesh.name = std::move(flat.name);
  mesh.vertices.assign(flat.vertices.begin(), flat.vertices.end());
  mesh.uvs.assign(flat.uvs.begin(), flat.uvs.end());
  mesh.materials = std::move(flat.materials);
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
std::vector<PartRange> PartRanges(const FlatMesh& mesh) {
  const std::size_t faces = mesh.faceMaterial.size();
  std::vector<PartRange> starts{{0, 0, mesh.name}};
  for (const ObjObject& o : mesh.objects)
    starts.push_back({std::min(o.firstFace, faces), 0, o.name.empty() ? mesh.name : o.name});
  std::vector<PartRange> ranges;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    starts[i].end = i + 1 < starts.size() ? starts[i + 1].begin : faces;
    if (starts[i].begin < starts[i].end) ranges.push_back(std::move(starts[i]));
  }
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

// The mesh cut into one part per PartRange, named after it. Each part keeps only the
// vertices, texture coordinates and materials its faces use, in the mesh's order; a
// mesh of one part is moved whole, as read. Work per part is in its own size, so a
// file of many small parts stays linear.
std::vector<FlatMesh> SplitParts(FlatMesh&& mesh) {
  const std::vector<PartRange> ranges = PartRanges(mesh);
  std::vector<FlatMesh> parts(ranges.size());
  if (ranges.size() == 1) {
    parts[0] = std::move(mesh);
    parts[0].name = ranges[0].name;
    parts[0].objects.clear();
    return parts;
  }
  std::vector<int32_t> vertexMap(mesh.vertices.size()), uvMap(mesh.uvs.size()),
      normalMap(mesh.normals.size());
  std::vector<int32_t> materialMap(mesh.materials.size());
  std::vector<int32_t> vertices, uvs, materials, normals;
  for (std::size_t p = 0; p < ranges.size(); ++p) {
    const PartRange& r = ranges[p];
    FlatMesh& part = parts[p];
    part.name = r.name;
    const std::size_t first = mesh.faceStart[r.begin], last = mesh.faceStart[r.end];
    vertices.clear();
    uvs.clear();
    materials.clear();
    normals.clear();
    for (std::size_t c = first; c < last; ++c) {
      vertices.push_back(mesh.corners[c].vindex);
      if (mesh.corners[c].uvindex >= 0) uvs.push_back(mesh.corners[c].uvindex);
      if (!mesh.normals.empty()) {
        const int32_t n = FileNormalOf(mesh.corners[c]);
        if (n >= 0 && static_cast<std::size_t>(n) < mesh.normals.size()) normals.push_back(n);
      }
    }
    for (std::size_t f = r.begin; f < r.end; ++f) materials.push_back(mesh.faceMaterial[f]);
    SortDistinct(vertices);
    SortDistinct(uvs);
    SortDistinct(materials);
    SortDistinct(normals);
    part.vertices.reserve(vertices.size());
    part.uvs.reserve(uvs.size());
    part.corners.reserve(last - first);
    Renumber(vertices, mesh.vertices, part.vertices, vertexMap);
    Renumber(uvs, mesh.uvs, part.uvs, uvMap);
    Renumber(materials, mesh.materials, part.materials, materialMap);
    Renumber(normals, mesh.normals, part.normals, normalMap);
    for (std::size_t c = first; c < last; ++c) {
      tsxCORNER corner = mesh.corners[c];
      corner.vindex = vertexMap[static_cast<std::size_t>(corner.vindex)];
      if (corner.uvindex >= 0) corner.uvindex = uvMap[static_cast<std::size_t>(corner.uvindex)];
      const int32_t n = FileNormalOf(corner);
      SetRef(corner, {});
      if (n >= 0 && static_cast<std::size_t>(n) < mesh.normals.size())
        SetFileNormal(corner, normalMap[static_cast<std::size_t>(n)]);
      part.corners.push_back(corner);
    }
    part.faceStart.reserve(r.end - r.begin + 1);
    part.faceMaterial.reserve(r.end - r.begin);
    for (std::size_t f = r.begin; f < r.end; ++f) {
      part.faceStart.push_back(mesh.faceStart[f + 1] - first);
      part.faceMaterial.push_back(static_cast<uint16_t>(materialMap[mesh.faceMaterial[f]]));
    }
  }
  return parts;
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

void ReadInto(const std::string& path, ReadFile* file) {
  file->read = ReadFlat(path, &file->flat, &file->problem, &file->notes, &file->companions);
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
  ReadInto(path, &file);
  if (warnings) *warnings = file.notes;
  const tsxSOBJ obj = AddRead(path, &file);
  if (!obj && error) *error = file.problem;
  return obj;
}

namespace {

// Reads the files at once, one thread each.
std::vector<ReadFile> ReadAll(const std::vector<std::string>& paths) {
  std::vector<ReadFile> files(paths.size());
  std::vector<std::future<void>> others;
  for (std::size_t i = 1; i < paths.size(); ++i)
    others.push_back(std::async(std::launch::async, ReadInto, std::cref(paths[i]), &files[i]));
  if (!paths.empty()) ReadInto(paths[0], &files[0]);
  for (std::future<void>& f : others) f.get();
  return files;
}

}  // namespace

std::vector<ObjImport> ImportObjFiles(const std::vector<std::string>& paths) {
  std::vector<ReadFile> files = ReadAll(paths);
  std::vector<ObjImport> imports(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    imports[i].obj = AddRead(paths[i], &files[i]);
    imports[i].warnings = std::move(files[i].notes);
    imports[i].companions = std::move(files[i].companions);
    if (!imports[i].obj) imports[i].error = std::move(files[i].problem);
  }
  return imports;
}

std::vector<PartsImport> ImportObjPartFiles(const std::vector<std::string>& paths) {
  std::vector<ReadFile> files = ReadAll(paths);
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

void AddFileParts(std::size_t count, const std::function<tsxSOBJ(std::size_t)>& make,
                  const std::string& where, PartsImport* out) {
  try {
    for (std::size_t i = 0; i < count; ++i) {
      const tsxSOBJ obj = make(i);
      if (!obj) {
        out->error = where + ": the host cannot hold this mesh";
        break;
      }
      out->parts.push_back(obj);
    }
  } catch (const std::bad_alloc&) {
    out->error = where + ": out of memory";
  }
  if (out->error.empty()) return;
  for (const tsxSOBJ obj : out->parts) tsxSobjDelete(obj);
  out->parts.clear();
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

ExportResult ExportObj(tsxSOBJ obj, const std::string& path, const ExportOptions& options) {
  return ExportObjs({obj}, path, options);
}

namespace {

// One object as the writer meets it: its arrays, and where its materials go in the
// file's list.
struct ObjectToWrite {
  tsxSOBJ obj = 0;
  const std::vector<Material>* list = nullptr;
  int nv = 0, nuv = 0, nf = 0;
  std::vector<int> entry;  // file list index of each list entry
  int outside = -1;        // file list index for faces whose index is outside the list
};

// The file list index of material m: object 0 adds its whole list as it is; later
// objects share an entry of equal values and name.
int FileEntry(std::vector<Material>& materials, const Material& m, bool share) {
  if (share)
    for (std::size_t i = 0; i < materials.size(); ++i)
      if (materials[i] == m) return static_cast<int>(i);
  materials.push_back(m);
  return static_cast<int>(materials.size() - 1);
}

}  // namespace

ExportResult ExportObjs(const std::vector<tsxSOBJ>& objs, const std::string& path,
                        const ExportOptions& options) {
  ExportResult result;
  std::vector<ObjectToWrite> plan(objs.size());
  std::vector<Material> materials;
  long smallFaces = 0, totalVertices = 0;
  for (std::size_t o = 0; o < objs.size(); ++o) {
    ObjectToWrite& w = plan[o];
    w.obj = objs[o];
    w.list = MaterialList(w.obj);
    if (!w.list) {
      result.error = path + ": no polyhedron to write";
      return result;
    }
    w.nv = tsxPolyhGetNbrVxs(w.obj);
    w.nuv = tsxPolyhGetNbrUV(w.obj);
    w.nf = tsxPolyhGetNbrFaces(w.obj);
    totalVertices += w.nv;
    for (const Material& m : *w.list) w.entry.push_back(FileEntry(materials, m, o > 0));
    tsxFACE* const* faces = tsxPolyhGetFaceptrArray(w.obj);
    for (int i = 0; i < w.nf; ++i) {
      const tsxFACE* f = faces[i];
      if (f->nbrCorners < 3) {
        ++smallFaces;
        continue;
      }
      for (int k = 0; k < f->nbrCorners; ++k) {
        const tsxCORNER& c = f->corners[k];
        if (c.vindex < 0 || c.vindex >= w.nv || c.uvindex >= w.nuv) {
          result.error = path + ": face " + std::to_string(i) + " corner " + std::to_string(k) +
                         " refers to a missing vertex or texture coordinate";
          return result;
        }
      }
      for (int32_t h = 0; h < f->nbrHoles; ++h) {
        const tsxHOLE* hole = f->holes[h];
        for (int k = 0; hole && k < hole->nbrCorners; ++k) {
          const tsxCORNER& c = hole->corners[k];
          if (c.vindex < 0 || c.vindex >= w.nv || c.uvindex >= w.nuv) {
            result.error = path + ": a hole of face " + std::to_string(i) +
                           " refers to a missing vertex or texture coordinate";
            return result;
          }
        }
      }
      if (static_cast<std::size_t>(f->materialIndex) >= w.list->size() && w.outside < 0) {
        Material d;
        d.name = "default";
        w.outside = FileEntry(materials, d, o > 0);
      }
    }
  }
  auto fileMaterial = [&](const ObjectToWrite& w, const tsxFACE* f) {
    return static_cast<std::size_t>(f->materialIndex) < w.list->size() ? w.entry[f->materialIndex]
                                                                       : w.outside;
  };
  // When faces first use the materials out of list order (or some not at all), name
  // them all up front so that reading the file back gives the same list.
  std::vector<int> firstUse;
  std::vector<char> seen(materials.size(), 0);
  for (const ObjectToWrite& w : plan) {
    tsxFACE* const* faces = tsxPolyhGetFaceptrArray(w.obj);
    for (int i = 0; i < w.nf; ++i) {
      if (faces[i]->nbrCorners < 3) continue;
      const int mat = fileMaterial(w, faces[i]);
      if (!seen[static_cast<std::size_t>(mat)]) {
        seen[static_cast<std::size_t>(mat)] = 1;
        firstUse.push_back(mat);
      }
    }
  }
  const std::vector<std::string> names = FileNames(materials);
  bool inOrder = firstUse.size() == materials.size();
  for (std::size_t i = 0; inOrder && i < firstUse.size(); ++i)
    inOrder = firstUse[i] == static_cast<int>(i);

  // The MTL and the OBJ are one output: both in place, or neither.
  OutputSet output(options.keep);
  const std::string mtlPath = CompanionPath(path, ".mtl");
  const std::string mtlName = fs::path(mtlPath).filename().string();
  if (!materials.empty()) {
    OutputFile* mtl = AddFile(output, mtlPath, &result);
    if (!mtl) return result;
    MapFiles maps;
    if (!AddMapFiles(materials, path, output, &result, &maps)) return result;
    FormatMtl(materials, names, maps, mtl->buffer());
  }

  long totalFaces = -smallFaces;
  for (const ObjectToWrite& w : plan) totalFaces += w.nf;
  std::string head = "# " + std::to_string(totalVertices) + " vertices, " +
                     std::to_string(totalFaces) + " faces\n";
  if (!materials.empty()) head += "mtllib " + mtlName + "\n";
  std::string materialList;
  if (!inOrder)
    for (const std::string& n : names) materialList += "usemtl " + n + "\n";

  // Opened before anything is formatted: a file that cannot be written is the first
  // problem reported, as when the lines were written while formatted.
  OutputFile* file = AddFile(output, path, &result);
  if (!file) return result;
  std::vector<tsxTXMX> transforms(plan.size());
  std::vector<std::string> objectLines;
  std::vector<ObjBody> bodies;
  std::size_t longestName = 0;
  for (const std::string& n : names) longestName = std::max(longestName, n.size());
  long long vertexBase = 0, uvBase = 0, normalBase = 0;
  // Each object's normals: every record of its tables that have them, in table order.
  std::vector<std::vector<Vec3f>> normalLists(plan.size());
  std::vector<std::vector<int>> tableBases(plan.size());
  for (std::size_t o = 0; o < plan.size(); ++o) {
    const ObjectToWrite& w = plan[o];
    tsxPolyhGetVxTxmx(w.obj, &transforms[o]);
    const std::string objectName = OneLine(ObjectName(w.obj));
    objectLines.push_back("o " + (objectName.empty() ? std::string("object") : objectName) + "\n");
    const CornerTables* tables = ObjectCornerTables(w.obj);
    std::vector<Vec3f>& normals = normalLists[o];
    try {
      for (const auto& t : *tables) {
        tableBases[o].push_back(t->normals.empty() ? -1 : static_cast<int>(normals.size()));
        normals.insert(normals.end(), t->normals.begin(), t->normals.end());
      }
      if (normals.size() > static_cast<std::size_t>(INT_MAX)) normals.clear();
    } catch (const std::bad_alloc&) {
      result.error = path + ": cannot write (out of memory)";
      return result;
    }
    if (!options.local) NormalsToWorld(transforms[o], normals.data(), normals.size());
    ObjBody body{tsxPolyhGetVxArray(w.obj),
                 w.nv,
                 tsxPolyhGetUVArray(w.obj),
                 w.nuv,
                 tsxPolyhGetFaceptrArray(w.obj),
                 w.nf,
                 options.local ? nullptr : &transforms[o],
                 &w.entry,
                 w.outside,
                 &names,
                 longestName,
                 vertexBase,
                 uvBase};
    body.normals = normals.data();
    body.nn = static_cast<int>(normals.size());
    body.tables = tables;
    body.tableBase = &tableBases[o];
    body.normalBase = normalBase;
    bodies.push_back(body);
    vertexBase += w.nv;
    uvBase += w.nuv;
    normalBase += body.nn;
  }
  Buffer buffer;
  std::vector<BodyPiece> pieces;
  try {
    pieces = FormatBody(bodies, &buffer);
  } catch (const std::bad_alloc&) {
    result.error = path + ": cannot write (out of memory)";
    return result;
  }
  // The first line that is no finite number, in file order.
  for (const BodyPiece& piece : pieces) {
    if (piece.bad < 0) continue;
    result.error = path +
                   (piece.kind == BodyPiece::kVertices ? ": vertex " : ": texture coordinate ") +
                   std::to_string(piece.bad) + " is not finite";
    return result;
  }

  std::vector<iovec> gathered;
  gathered.push_back({head.data(), head.size()});
  std::size_t body = pieces.size();  // none yet
  bool listed = materialList.empty();
  for (const BodyPiece& piece : pieces) {
    if (piece.body != body) {
      body = piece.body;
      gathered.push_back({objectLines[body].data(), objectLines[body].size()});
    }
    // The whole list named once, before the first object's faces.
    if (piece.kind == BodyPiece::kFaces && !listed) {
      listed = true;
      gathered.push_back({materialList.data(), materialList.size()});
    }
    if (piece.length > 0) gathered.push_back({piece.out, piece.length});
  }
  if (!file->WritePieces(std::move(gathered)) || !CommitOutput(output, &result)) {
    result.ok = false;
    result.error = output.error();
    return result;
  }
  if (!materials.empty()) result.mtlPath = mtlPath;
  if (smallFaces > 0)
    result.warnings.push_back(std::to_string(smallFaces) +
                              " faces with fewer than 3 corners left out");
  // What OBJ cannot hold is said, not lost in silence.
  bool channels = false, colours = false;
  for (const ObjectToWrite& w : plan)
    for (const auto& t : *ObjectCornerTables(w.obj)) {
      channels = channels || t->uvChannels > 0;
      colours = colours || !t->colors.empty();
    }
  if (channels || colours)
    result.warnings.push_back(std::string("OBJ holds no ") +
                              (channels && colours
                                   ? "further texture coordinate channels nor corner colours"
                               : channels ? "further texture coordinate channels"
                                          : "corner colours") +
                              ": left out (write .glb or .gltf to keep them)");
  result.ok = true;
  return result;
}

}  // namespace tsxhost
