// OBJ writing: the body (vertices, texture coordinates, normals, faces) formatted on two
// threads into one buffer and written with one gathered write, the MTL beside it
// (mtl.hpp), both as one output set.
#include <sys/uio.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "huge_blocks.hpp"
#include "io/mtl.hpp"
#include "io/obj.hpp"
#include "io/objtext.hpp"
#include "io/outputset.hpp"
#include "io/triangulate.hpp"
#include "transform.hpp"
#include "scene_internal.hpp"

namespace tsxhost {
namespace {

namespace fs = std::filesystem;
using objtext::OneLine;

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
// The decimal text of an index, as std::to_chars writes it; indices that fit in 32 bits
// (all but the largest files) two digits at a time, inline.
char* IndexAt(char* out, long long v) {
  if (v < 0 || v > 0xFFFFFFFFll) return std::to_chars(out, out + kIndexChars, v).ptr;
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto u = static_cast<uint32_t>(v);
  int digits = 1;
  for (uint32_t limit = 10; digits < 10 && u >= limit; limit *= 10) ++digits;
  char* p = out + digits;
  while (u >= 100) {
    const uint32_t pair = (u % 100) * 2;
    u /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (u >= 10) {
    *--p = kPairs[u * 2 + 1];
    *--p = kPairs[u * 2];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return out + digits;
}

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
    if (m) v = meldra_transform::TransformPoint(*m, v);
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

// The body goes out as a stream of pieces in file order: text lines (the object and
// material lines) and chunks of a few thousand vertex, texture coordinate, normal or
// face lines. Two threads format the chunks in order, each into a slot of a small ring
// of buffers, and whichever finishes the chunk next in file order writes it and the ones
// after it that are ready, while the other goes on formatting: the file is written
// while the rest is formatted, and only the ring's few megabytes are ever touched
// rather than a buffer the size of the file.
struct FreeBlock {
  void operator()(char* block) const { hugeblocks::Free(block); }
};
using Buffer = std::unique_ptr<char, FreeBlock>;

// Lines per chunk: a chunk of faces takes well under 4 MiB at most.
constexpr int kChunkLines = 16384;
// Buffers in the ring: two being formatted, the rest waiting for or in the write.
constexpr std::size_t kRingSlots = 6;

// A piece of the stream: a chunk to format, or text written as it is.
struct StreamPiece {
  bool text = false;
  std::string_view line;
  BodyPiece chunk{BodyPiece::kVertices, 0, 0};
};

// The outcome of the stream: the first line that is no finite number, in file order
// (the piece that holds it, nil when none), and whether the writes went through.
struct StreamOutcome {
  const BodyPiece* bad = nullptr;
  bool written = true;
};

class BodyStream {
 public:
  BodyStream(const std::vector<ObjBody>& bodies, std::vector<StreamPiece>& pieces, OutputFile& file)
      : bodies_(bodies), pieces_(pieces), file_(file), ready_(pieces.size(), 0) {}

  // Formats and writes every piece; throws std::bad_alloc when the ring cannot be had.
  StreamOutcome Run() {
    std::size_t slot = 1;
    for (StreamPiece& piece : pieces_)
      if (!piece.text) {
        piece.chunk.bound = PieceBound(bodies_[piece.chunk.body], piece.chunk);
        slot = std::max(slot, piece.chunk.bound);
      }
    slotBytes_ = slot;
    // Not cleared: only the pages the lines reach are ever touched.
    ring_.reset(static_cast<char*>(hugeblocks::Allocate(slotBytes_ * kRingSlots)));
    if (!ring_) throw std::bad_alloc();
    std::thread second;
    try {
      second = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No second thread to be had: this one formats and writes everything.
    }
    Work();
    if (second.joinable()) second.join();
    StreamOutcome outcome;
    outcome.written = written_;
    for (const StreamPiece& piece : pieces_)
      if (!piece.text && piece.chunk.bad >= 0) {
        outcome.bad = &piece.chunk;
        break;
      }
    return outcome;
  }

 private:
  // Claims the next chunk while its slot is free, formats it, and writes what is ready
  // in order; returns when every piece is claimed and nothing is left for it to write.
  void Work() {
    FloatTexts texts;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Text pieces are ready as they are.
      while (claimed_ < pieces_.size() && pieces_[claimed_].text) ready_[claimed_++] = 1;
      if (!writing_ && written_ && !stopped_ && next_ < pieces_.size() && ready_[next_]) {
        WriteReady(lock);
        continue;
      }
      if (claimed_ < pieces_.size() && !stopped_ && slotsInUse_ < kRingSlots) {
        const std::size_t i = claimed_++;
        BodyPiece& chunk = pieces_[i].chunk;
        chunk.out = ring_.get() + slotBytes_ * nextSlot_;
        nextSlot_ = (nextSlot_ + 1) % kRingSlots;
        ++slotsInUse_;
        lock.unlock();
        FormatPiece(bodies_[chunk.body], chunk, texts);
        lock.lock();
        ready_[i] = 1;
        // A line that is no finite number ends the stream: nothing after it is
        // formatted, and the file is never placed.
        if (chunk.bad >= 0) stopped_ = true;
        if (!written_) --slotsInUse_;  // nothing is written any more: the slot is free
        changed_.notify_all();
        continue;
      }
      const bool nothingToClaim = claimed_ >= pieces_.size() || stopped_;
      const bool nothingToWrite = next_ >= pieces_.size() || stopped_ || !written_;
      if (nothingToClaim && nothingToWrite && !writing_) {
        changed_.notify_all();
        return;
      }
      changed_.wait(lock);
    }
  }

  // Writes the ready pieces from next_ on, in one gathered write, without the lock.
  // The slots run in claim order, so the pieces written free the oldest slots.
  void WriteReady(std::unique_lock<std::mutex>& lock) {
    writing_ = true;
    std::size_t end = next_;
    while (end < pieces_.size() && ready_[end]) ++end;
    const std::size_t begin = next_;
    lock.unlock();
    std::vector<iovec> gathered;
    std::size_t chunks = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const StreamPiece& piece = pieces_[i];
      if (piece.text) {
        if (!piece.line.empty())
          gathered.push_back({const_cast<char*>(piece.line.data()), piece.line.size()});
      } else {
        ++chunks;
        if (piece.chunk.length > 0) gathered.push_back({piece.chunk.out, piece.chunk.length});
      }
    }
    const bool ok = gathered.empty() || file_.WritePieces(std::move(gathered));
    lock.lock();
    writing_ = false;
    next_ = end;
    slotsInUse_ -= chunks;
    // A write the system refuses: the rest is still formatted (a line that is no
    // finite number is reported before the refusal, as when all was formatted first),
    // but no longer written.
    if (!ok) {
      written_ = false;
      // The slots of chunks formatted meanwhile are free: nothing reads them any more.
      for (std::size_t i = end; i < claimed_; ++i)
        if (!pieces_[i].text && ready_[i]) --slotsInUse_;
    }
    changed_.notify_all();
  }

  const std::vector<ObjBody>& bodies_;
  std::vector<StreamPiece>& pieces_;
  OutputFile& file_;
  Buffer ring_;
  std::size_t slotBytes_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> ready_;  // per piece: formatted (or text)
  std::size_t claimed_ = 0;  // pieces claimed, in order
  std::size_t next_ = 0;     // the first piece not yet written
  std::size_t nextSlot_ = 0;
  std::size_t slotsInUse_ = 0;
  bool writing_ = false;
  bool written_ = true;  // false once a write failed
  bool stopped_ = false;
};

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

ExportResult ExportObj(tsxSOBJ obj, const std::string& path, const ExportOptions& options) {
  return ExportObjs({obj}, path, options);
}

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
  const std::vector<std::string> names = MaterialFileNames(materials);
  bool inOrder = firstUse.size() == materials.size();
  for (std::size_t i = 0; inOrder && i < firstUse.size(); ++i)
    inOrder = firstUse[i] == static_cast<int>(i);

  // The MTL and the OBJ are one output: both in place, or neither.
  OutputSet output(options.keep);
  const std::string mtlPath = CompanionPath(path, ".mtl");
  const std::string mtlName = fs::path(mtlPath).filename().string();
  if (!materials.empty() && !WriteMaterialLibrary(materials, names, path, mtlPath, output, &result))
    return result;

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
  // The stream in file order: the head, then per object its line and its chunks, the
  // whole material list named once before the first object's faces.
  std::vector<StreamPiece> pieces;
  bool listed = materialList.empty();
  pieces.push_back({true, head});
  for (std::size_t o = 0; o < bodies.size(); ++o) {
    const ObjBody& b = bodies[o];
    pieces.push_back({true, objectLines[o]});
    const std::pair<BodyPiece::Kind, int> kinds[] = {{BodyPiece::kVertices, b.nv},
                                                     {BodyPiece::kUVs, b.nuv},
                                                     {BodyPiece::kNormals, b.nn},
                                                     {BodyPiece::kFaces, b.nf}};
    for (const auto& [kind, count] : kinds) {
      if (kind == BodyPiece::kFaces && !listed) {
        listed = true;
        pieces.push_back({true, materialList});
      }
      for (int begin = 0; begin < count; begin += std::min(kChunkLines, count - begin))
        pieces.push_back(
            {false, {}, {kind, begin, begin + std::min(kChunkLines, count - begin), o}});
    }
  }
  StreamOutcome outcome;
  try {
    outcome = BodyStream(bodies, pieces, *file).Run();
  } catch (const std::bad_alloc&) {
    result.error = path + ": cannot write (out of memory)";
    return result;
  }
  if (outcome.bad) {
    result.error =
        path + (outcome.bad->kind == BodyPiece::kVertices ? ": vertex " : ": texture coordinate ") +
        std::to_string(outcome.bad->bad) + " is not finite";
    return result;
  }
  if (!outcome.written || !CommitOutput(output, &result)) {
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
