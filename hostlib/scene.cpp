// The in-memory scene behind the C interface: the handle table, polyhedra, face
// records, materials, the host heap with its accounting, and fault injection.
//
// Storage choices:
// - Every object lives in a table indexed by handle - 1; handles count up and are
//   never reused, so a deleted or never-issued handle simply finds no object.
// - A polyhedron keeps plain malloc'd arrays that the C interface returns as they are;
//   blocks taken over from tsxMalloc are of the same kind, so one free serves both.
// - A face record is one block holding the record, its corners, its hole pointer
//   array, the hole records and their corners; the faces an object is made with share
//   one allocation, face copies come from a slab pool.
// - tsxMalloc blocks, face copies and material objects are tracked, so that a pointer
//   the host did not hand out is refused instead of freed.
#include <algorithm>
#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <map>
#include <unordered_set>

#include "cornertables.hpp"
#include "huge_blocks.hpp"
#include "tsxapi.h"
#include "scene_internal.hpp"
#include "tsxhost.hpp"

// A material object's values come only from the host's calls, so each change can be
// stamped: a paint with the values an object was last painted with, or a read of the
// list entry the values last came from, is known to change nothing.
namespace tsxhost {
namespace {
uint64_t NextStamp() {
  static uint64_t last = 0;
  return ++last;
}
}  // namespace
}  // namespace tsxhost

struct tsxMATERIAL_s {
  tsxhost::Material values;
  uint64_t stamp = tsxhost::NextStamp();  // new with every change of the values
  uint64_t listVersion = 0;               // the values are entry listIndex of the list
  int listIndex = -1;                     //   with this version
};

namespace tsxhost {
namespace {

constexpr int16_t kDefaultVersionFirst = 410;

Material DefaultActive() {
  Material m;
  m.name = "active";
  return m;
}

tsxTXMX Identity() {
  tsxTXMX m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

// ---- material identity: bitwise equal values, so that NaN and -0 dedupe too ----------

bool FloatsSame(const float* a, const float* b, int n) {
  return std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(n)) == 0;
}

bool SameValues(const Material& a, const Material& b) {
  return a.name == b.name && FloatsSame(a.kd, b.kd, 3) && FloatsSame(a.ka, b.ka, 3) &&
         FloatsSame(a.ks, b.ks, 3) && FloatsSame(&a.ns, &b.ns, 1) && FloatsSame(&a.d, &b.d, 1) &&
         a.mapKd == b.mapKd && FloatsSame(&a.metallic, &b.metallic, 1) &&
         FloatsSame(&a.roughness, &b.roughness, 1) && FloatsSame(a.emission, b.emission, 3) &&
         FloatsSame(&a.emissionStrength, &b.emissionStrength, 1) && a.alphaMode == b.alphaMode &&
         FloatsSame(&a.alphaCutoff, &b.alphaCutoff, 1) &&
         FloatsSame(&a.normalScale, &b.normalScale, 1) && a.textures == b.textures;
}

uint64_t HashValues(const Material& m) {
  uint64_t h = std::hash<std::string>{}(m.name) ^ (std::hash<std::string>{}(m.mapKd) * 31);
  auto mix = [&h](float f) {
    h ^= std::bit_cast<uint32_t>(f) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  for (int i = 0; i < 3; ++i) {
    mix(m.kd[i]);
    mix(m.ka[i]);
    mix(m.ks[i]);
  }
  mix(m.ns);
  mix(m.d);
  mix(m.metallic);
  mix(m.roughness);
  for (float e : m.emission) mix(e);
  for (const Texture& t : m.textures)
    h ^= std::hash<std::string>{}(t.file) + (t.image ? t.image->size() : 0);
  return h;
}

// ---- face records ------------------------------------------------------------------

struct CornerSpan {
  const tsxCORNER* corners;
  int16_t count;
};

std::size_t CornerBytes(int16_t count) {
  return count > 0 ? sizeof(tsxCORNER) * static_cast<std::size_t>(count) : 0;
}

// A face record with everything it owns, as the source of a build.
struct FaceSource {
  int16_t nbrCorners;
  const tsxCORNER* corners;
  std::size_t holes;  // negative hole counts count as none
  uint16_t material;
  CornerSpan (*holeAt)(const void* from, std::size_t h);
  const void* from;
};

FaceSource SourceOf(const tsxFACE* f) {
  return {f->nbrCorners,
          f->corners,
          f->nbrHoles > 0 ? static_cast<std::size_t>(f->nbrHoles) : 0,
          f->materialIndex,
          [](const void* from, std::size_t h) {
            const tsxHOLE* hole = static_cast<const tsxFACE*>(from)->holes[h];
            return CornerSpan{hole->corners, hole->nbrCorners};
          },
          f};
}

FaceSource SourceOf(const FaceData& d) {
  return {static_cast<int16_t>(d.corners.size()),
          d.corners.data(),
          d.holes.size(),
          d.material,
          [](const void* from, std::size_t h) {
            const auto& hole = static_cast<const FaceData*>(from)->holes[h];
            return CornerSpan{hole.data(), static_cast<int16_t>(hole.size())};
          },
          &d};
}

static_assert(sizeof(tsxFACE) % 8 == 0 && sizeof(tsxCORNER) % 8 == 0 && sizeof(tsxHOLE) % 8 == 0 &&
                  alignof(tsxFACE) <= 8 && alignof(tsxHOLE*) <= 8,
              "face blocks stay 8-byte aligned when laid one after another");

// Bytes of one face block: the record, its corners, hole pointers, hole records and
// hole corners, in this order.
std::size_t FaceBytes(const FaceSource& f) {
  std::size_t size =
      sizeof(tsxFACE) + CornerBytes(f.nbrCorners) + f.holes * (sizeof(tsxHOLE*) + sizeof(tsxHOLE));
  for (std::size_t h = 0; h < f.holes; ++h) size += CornerBytes(f.holeAt(f.from, h).count);
  return size;
}

// Lays the face out in block (FaceBytes(f) bytes).
tsxFACE* WriteFace(unsigned char* block, const FaceSource& f) {
  auto* face = reinterpret_cast<tsxFACE*>(block);
  unsigned char* p = block + sizeof(tsxFACE);
  face->nbrCorners = f.nbrCorners;
  face->corners = nullptr;
  if (f.nbrCorners > 0) {
    face->corners = reinterpret_cast<tsxCORNER*>(p);
    std::memcpy(p, f.corners, CornerBytes(f.nbrCorners));
    p += CornerBytes(f.nbrCorners);
  }
  face->nbrHoles = static_cast<int32_t>(f.holes);
  face->holes = nullptr;
  face->materialIndex = f.material;
  if (f.holes > 0) {
    face->holes = reinterpret_cast<tsxHOLE**>(p);
    p += f.holes * sizeof(tsxHOLE*);
    auto* records = reinterpret_cast<tsxHOLE*>(p);
    p += f.holes * sizeof(tsxHOLE);
    for (std::size_t h = 0; h < f.holes; ++h) {
      const CornerSpan span = f.holeAt(f.from, h);
      tsxHOLE* hole = &records[h];
      hole->nbrCorners = span.count;
      hole->corners = nullptr;
      if (span.count > 0) {
        hole->corners = reinterpret_cast<tsxCORNER*>(p);
        std::memcpy(p, span.corners, CornerBytes(span.count));
        p += CornerBytes(span.count);
      }
      face->holes[h] = hole;
    }
  }
  return face;
}

// A face record is readable when every pointer its counts promise is there.
bool FaceReadable(const tsxFACE* f) {
  if (f->nbrCorners > 0 && !f->corners) return false;
  if (f->nbrHoles > 0) {
    if (!f->holes) return false;
    for (int32_t h = 0; h < f->nbrHoles; ++h)
      if (!f->holes[h] || (f->holes[h]->nbrCorners > 0 && !f->holes[h]->corners)) return false;
  }
  return true;
}

// ---- objects -----------------------------------------------------------------------

// A heap block; large ones are backed by huge pages, since first-touch page faults
// dominate the time spent on meshes of millions of faces.
void* HeapAlloc(std::size_t bytes) { return hugeblocks::Allocate(bytes); }

// Arrays are never nil while the object lives: a nil vertex array means "gone".
void* AllocArray(std::size_t bytes) { return HeapAlloc(bytes); }

// Face copies live in slabs, since a join makes a copy of every face. A slab holds the
// blocks of one size one after another (a mesh's faces mostly share a few sizes), so the
// block of a pointer follows from its offset, and its state is a byte beside the slab
// rather than a header before every face. Each size has a current slab that it fills;
// slabs grow from 64 KiB to 8 MiB as the faces of their size keep coming, and a slab goes
// back to the heap when its last face is released. A pointer is checked against the slab
// ranges and the block grid before its state is read, so pointers the pool did not hand
// out are recognised without being followed.
class FacePool {
 public:
  // A live copy of f; nil when memory runs out.
  tsxFACE* NewCopy(const FaceSource& f) {
    const std::size_t bytes = FaceBytes(f);
    if (!lastClass_ || lastClass_->first != bytes) lastClass_ = &*classes_.try_emplace(bytes).first;
    SizeClass& size = lastClass_->second;
    Slab* slab = size.current;
    if (!slab || slab->used + bytes > slab->size) {
      if (!size.spare.empty()) {
        slab = size.spare.back();
        size.spare.pop_back();
        spareBytes_ -= slab->size;
      } else {
        // At least nextBytes, so that a large slab spans whole huge pages.
        const std::size_t count = (size.nextBytes + bytes - 1) / bytes;
        slab = NewSlab(count, bytes);
        if (!slab) return nullptr;
      }
      if (size.current && size.current->blocks == 0) FreeSlab(size.current);
      size.current = slab;
      size.nextBytes = std::min(2 * size.nextBytes, kLargestSlab);
    }
    tsxFACE* face = WriteFace(slab->mem + slab->used, f);
    slab->state[slab->used / bytes] = kLiveCopy;
    slab->used += bytes;
    ++slab->blocks;
    ++liveCopies_;
    return face;
  }
  bool IsLiveCopy(const tsxFACE* f) const {
    const uint8_t* state = StateOf(f);
    return state && *state == kLiveCopy;
  }
  // A live copy passes to an object; false (and nothing changed) for anything else.
  bool TakeOver(tsxFACE* f) {
    uint8_t* state = StateOf(f);
    if (!state || *state != kLiveCopy) return false;
    *state = kOwned;
    --liveCopies_;
    return true;
  }
  // Undoes TakeOver.
  void GiveBack(tsxFACE* f) {
    *StateOf(f) = kLiveCopy;
    ++liveCopies_;
  }
  // Releases a face of the pool, live or owned; anything else is left alone.
  void Release(tsxFACE* f) {
    Slab* slab = nullptr;
    uint8_t* state = StateOf(f, &slab);
    if (!state) return;
    if (*state == kLiveCopy) --liveCopies_;
    *state = kFree;
    if (--slab->blocks > 0) return;
    slab->used = 0;  // empty again: refill from the start
    SizeClass& size = classes_[slab->blockBytes];
    if (size.current == slab) return;
    // Kept for the next copies of its size (a join after a join), within a bound.
    if (spareBytes_ + slab->size <= kSpareLimit) {
      size.spare.push_back(slab);
      spareBytes_ += slab->size;
    } else {
      FreeSlab(slab);
    }
  }
  std::size_t liveCopies() const { return liveCopies_; }

 private:
  static constexpr std::size_t kFirstSlab = std::size_t{64} << 10;
  static constexpr std::size_t kLargestSlab = std::size_t{8} << 20;
  enum : uint8_t { kFree = 0, kLiveCopy = 0x4C, kOwned = 0x4F };
  struct Slab {
    unsigned char* mem;
    std::size_t size;
    std::size_t blockBytes;
    std::size_t used;
    std::size_t blocks;
    std::unique_ptr<uint8_t[]> state;  // per block
  };
  struct SizeClass {
    Slab* current = nullptr;
    std::size_t nextBytes = kFirstSlab;
    std::vector<Slab*> spare;  // empty slabs kept for reuse
  };
  static constexpr std::size_t kSpareLimit = std::size_t{256} << 20;

  Slab* NewSlab(std::size_t count, std::size_t blockBytes) {
    auto* mem = static_cast<unsigned char*>(HeapAlloc(count * blockBytes));
    if (!mem) return nullptr;
    try {
      auto slab = std::make_unique<Slab>(
          Slab{mem, count * blockBytes, blockBytes, 0, 0, std::make_unique<uint8_t[]>(count)});
      Slab* raw = slab.get();
      slabs_.emplace(reinterpret_cast<std::uintptr_t>(mem), std::move(slab));
      return raw;
    } catch (const std::bad_alloc&) {
      hugeblocks::Free(mem);
      return nullptr;
    }
  }
  void FreeSlab(Slab* slab) {
    if (lastSlab_ == slab) lastSlab_ = nullptr;
    SizeClass& size = classes_[slab->blockBytes];
    if (size.current == slab) size.current = nullptr;
    hugeblocks::Free(slab->mem);
    slabs_.erase(reinterpret_cast<std::uintptr_t>(slab->mem));
  }
  uint8_t* StateOf(const tsxFACE* f, Slab** owner = nullptr) const {
    const auto p = reinterpret_cast<std::uintptr_t>(f);
    // Faces come in runs from one slab: the slab of the last look first.
    Slab* slab = lastSlab_;
    if (!slab || p < reinterpret_cast<std::uintptr_t>(slab->mem) ||
        p - reinterpret_cast<std::uintptr_t>(slab->mem) >= slab->size) {
      auto it = slabs_.upper_bound(p);
      if (it == slabs_.begin()) return nullptr;
      slab = std::prev(it)->second.get();
      lastSlab_ = slab;
    }
    const std::uintptr_t offset = p - reinterpret_cast<std::uintptr_t>(slab->mem);
    if (offset >= slab->used || offset % slab->blockBytes != 0) return nullptr;
    uint8_t* state = &slab->state[offset / slab->blockBytes];
    if (*state != kLiveCopy && *state != kOwned) return nullptr;
    if (owner) *owner = slab;
    return state;
  }

  std::map<std::uintptr_t, std::unique_ptr<Slab>> slabs_;         // by start address
  std::unordered_map<std::size_t, SizeClass> classes_;            // by block size
  std::pair<const std::size_t, SizeClass>* lastClass_ = nullptr;  // of the last copy
  std::size_t spareBytes_ = 0;
  mutable Slab* lastSlab_ = nullptr;  // of the last look
  std::size_t liveCopies_ = 0;
};

FacePool& Pool();

struct Object {
  int type = tsxSOBJ_POLYHEDRON;
  std::string name;
  bool inScene = false;
  uint64_t sceneOrder = 0;
  tsxTXMX transform = Identity();
  Vec3f axes{0.0f, 0.0f, 0.0f};

  Vec3f* vxs = nullptr;
  int nVxs = 0;
  tsxUV* uvs = nullptr;
  int nUV = 0;
  tsxFACE** faces = nullptr;
  int nFaces = 0;
  // Faces made with the object (creation, copy) share one block; faces handed over
  // later have blocks of their own. An object made from a read file keeps the reader's
  // corner block, which its face records point into.
  unsigned char* arena = nullptr;
  std::size_t arenaBytes = 0;
  tsxCORNER* cornerBlock = nullptr;
  std::vector<Material> materials;
  CornerTables tables;                      // the attribute tables its corners name
  uint64_t materialsVersion = NextStamp();  // new with every change of the list
  // The last paint: its material object, that object's stamp and the list entry.
  const tsxMATERIAL_s* paintedWith = nullptr;
  uint64_t paintedStamp = 0, paintedVersion = 0;
  uint16_t paintedEntry = 0;
  // Hash of values -> list index, built on the first paint and kept up to date after.
  std::unordered_multimap<uint64_t, uint16_t> materialIndex;
  bool materialIndexBuilt = false;
  // The entries last found for material objects whose values were read from a list
  // entry (their list version and index name the values), so that faces painted from
  // a few materials in turn find their entry without hashing the values each time.
  // Entries are only ever added to the list, so a found entry stays right.
  struct KnownEntry {
    uint64_t listVersion = 0;  // 0: unused
    int listIndex = -1;
    uint16_t entry = 0;
  };
  KnownEntry knownEntries[4];
  std::size_t nextKnown = 0;

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() {
    hugeblocks::Free(vxs);
    hugeblocks::Free(uvs);
    FreeFaces();
  }
  void FreeFaces() {
    for (int i = 0; i < nFaces; ++i) {
      auto* block = reinterpret_cast<unsigned char*>(faces[i]);
      if (!(arena && std::less_equal<>()(arena, block) && std::less<>()(block, arena + arenaBytes)))
        Pool().Release(faces[i]);  // handed over after a tsxFaceCopy
    }
    hugeblocks::Free(faces);
    hugeblocks::Free(arena);
    hugeblocks::Free(cornerBlock);
    faces = nullptr;
    nFaces = 0;
    arena = nullptr;
    arenaBytes = 0;
    cornerBlock = nullptr;
  }
  // Builds the faces sourceAt(0 .. count - 1) into one block; false when memory runs out.
  template <class SourceAt>
  bool BuildFaces(SourceAt sourceAt, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += FaceBytes(sourceAt(i));
    faces = static_cast<tsxFACE**>(AllocArray(sizeof(tsxFACE*) * count));
    if (!faces) return false;
    if (total > 0) {
      arena = static_cast<unsigned char*>(HeapAlloc(total));
      if (!arena) return false;
      arenaBytes = total;
    }
    unsigned char* p = arena;
    for (std::size_t i = 0; i < count; ++i) {
      const FaceSource src = sourceAt(i);
      const std::size_t bytes = FaceBytes(src);
      faces[i] = WriteFace(p, src);
      p += bytes;
    }
    nFaces = static_cast<int>(count);
    return true;
  }
  // Allocates empty arrays; false when memory runs out.
  bool AllocateEmpty() {
    vxs = static_cast<Vec3f*>(AllocArray(0));
    uvs = static_cast<tsxUV*>(AllocArray(0));
    faces = static_cast<tsxFACE**>(AllocArray(0));
    return vxs && uvs && faces;
  }
  void SetMaterials(std::vector<Material> list) {
    materials = std::move(list);
    materialsVersion = NextStamp();
    materialIndex.clear();
    materialIndexBuilt = false;
    for (KnownEntry& known : knownEntries) known = KnownEntry{};
  }
  // MaterialEntry of a material object's values.
  int MaterialEntry(const tsxMATERIAL_s& material) {
    if (material.listVersion == 0) return MaterialEntry(material.values);
    for (const KnownEntry& known : knownEntries)
      if (known.listVersion == material.listVersion && known.listIndex == material.listIndex)
        return known.entry;
    const int entry = MaterialEntry(material.values);
    if (entry >= 0) {
      knownEntries[nextKnown] = {material.listVersion, material.listIndex,
                                 static_cast<uint16_t>(entry)};
      nextKnown = (nextKnown + 1) % std::size(knownEntries);
    }
    return entry;
  }
  // List index of these values, adding an entry when the list has none; -1 when the
  // list is full (material indices are 16-bit).
  int MaterialEntry(const Material& m) {
    if (!materialIndexBuilt) {
      materialIndex.clear();
      materialIndex.reserve(materials.size());
      for (std::size_t i = 0; i < materials.size() && i <= 0xFFFF; ++i)
        if (FindEntry(materials[i], HashValues(materials[i])) < 0)
          materialIndex.emplace(HashValues(materials[i]), static_cast<uint16_t>(i));
      materialIndexBuilt = true;
    }
    const uint64_t h = HashValues(m);
    const int found = FindEntry(m, h);
    if (found >= 0) return found;
    if (materials.size() > 0xFFFF) return -1;
    materials.push_back(m);
    materialsVersion = NextStamp();
    const auto index = static_cast<uint16_t>(materials.size() - 1);
    materialIndex.emplace(h, index);
    return index;
  }
  int FindEntry(const Material& m, uint64_t h) const {
    auto [lo, hi] = materialIndex.equal_range(h);
    for (auto it = lo; it != hi; ++it)
      if (SameValues(materials[it->second], m)) return it->second;
    return -1;
  }
};

// ---- the host's state --------------------------------------------------------------

struct Host {
  std::vector<std::unique_ptr<Object>> table;  // index = handle - 1
  uint64_t sceneCounter = 0;
  std::function<void()> listener;

  tsxSOBJ selection = 0;
  int16_t versionFirst = kDefaultVersionFirst;
  int16_t versionSecond = 0;
  tsxHWND mainView = 0;
  Material active = DefaultActive();

  Faults faults;
  long mallocCalls = 0;
  long faceCopyCalls = 0;

  std::unordered_map<void*, std::size_t> blocks;  // live tsxMalloc blocks -> size
  std::size_t liveBytes = 0;
  FacePool faces;                                // tsxFaceCopy results
  std::unordered_set<tsxMATERIAL_s*> materials;  // live material objects
  // The material object found live last: a join asks about the same one for every face.
  const tsxMATERIAL_s* lastLiveMaterial = nullptr;

  bool IsLiveMaterial(tsxMATERIAL_s* material) {
    if (material != nullptr && material == lastLiveMaterial) return true;
    if (!materials.count(material)) return false;
    lastLiveMaterial = material;
    return true;
  }
};

// Never destroyed: plug-ins and static objects may call in while the process ends.
Host& H() {
  static Host* host = new Host;
  return *host;
}

FacePool& Pool() { return H().faces; }

Object* Find(tsxSOBJ handle) {
  Host& h = H();
  if (handle == 0 || handle > h.table.size()) return nullptr;
  return h.table[handle - 1].get();
}

Object* FindPolyhedron(tsxSOBJ handle) {
  Object* o = Find(handle);
  return o && o->type == tsxSOBJ_POLYHEDRON ? o : nullptr;
}

// Enters a new object into the table; 0 when the handle space is used up.
tsxSOBJ Issue(std::unique_ptr<Object> object) {
  Host& h = H();
  if (h.table.size() >= std::numeric_limits<tsxSOBJ>::max()) return 0;
  h.table.push_back(std::move(object));
  return static_cast<tsxSOBJ>(h.table.size());
}

void NotifyListener() {
  const std::function<void()> listener = H().listener;  // it may replace itself
  if (listener) listener();
}

void AddToScene(Object* o) {
  o->inScene = true;
  o->sceneOrder = ++H().sceneCounter;
}

// Issues a handle for a new object and, if asked, puts it in the scene.
tsxSOBJ IssueAndPlace(std::unique_ptr<Object> object, Object* raw, bool addToScene) {
  const tsxSOBJ handle = Issue(std::move(object));
  if (handle && addToScene) {
    AddToScene(raw);
    NotifyListener();
  }
  return handle;
}

// Takes a tsxMalloc block out of the accounting: the host owns it from now on. False
// when the pointer is no live block of at least minBytes.
bool TakeBlock(void* block, std::size_t minBytes) {
  Host& h = H();
  auto it = h.blocks.find(block);
  if (it == h.blocks.end() || it->second < minBytes) return false;
  h.liveBytes -= it->second;
  h.blocks.erase(it);
  return true;
}

bool IsBlock(const void* block, std::size_t minBytes) {
  auto it = H().blocks.find(const_cast<void*>(block));
  return it != H().blocks.end() && it->second >= minBytes;
}

// Shared checks of the three set operations; see tsxPolyhSetVxs.
int CheckHandOver(int count, const void* array, std::size_t entryBytes) {
  if (count < 0) return tsxERR_BAD_INPUT;
  if (!array) return count == 0 ? tsxERR_SUCCESS : tsxERR_NULL_PTR;
  return IsBlock(array, static_cast<std::size_t>(count) * entryBytes) ? tsxERR_SUCCESS
                                                                      : tsxERR_BAD_INPUT;
}

// Hands over a vertex or texture coordinate array: the object (when there is one) keeps
// it, otherwise the host frees it, since the caller never does after the call.
template <class T>
int HandOverArray(tsxSOBJ obj, int count, T* array, T* Object::*field, int Object::*counter) {
  const int check = CheckHandOver(count, array, sizeof(T));
  if (check != tsxERR_SUCCESS) return check;
  if (array) TakeBlock(array, 0);
  Object* o = FindPolyhedron(obj);
  if (!o) {
    hugeblocks::Free(array);
    return tsxERR_BAD_ID;
  }
  if (!array) {
    array = static_cast<T*>(AllocArray(0));
    if (!array) return tsxERR_NO_MEM;
  }
  hugeblocks::Free(o->*field);
  o->*field = array;
  o->*counter = count;
  return tsxERR_SUCCESS;
}

std::unique_ptr<Object> CloneObject(const Object& src) {
  auto copy = std::make_unique<Object>();
  copy->type = src.type;
  copy->name = src.name;
  copy->transform = src.transform;
  copy->axes = src.axes;
  copy->materials = src.materials;
  copy->tables = src.tables;
  if (src.type != tsxSOBJ_POLYHEDRON) return copy;
  copy->vxs = static_cast<Vec3f*>(AllocArray(sizeof(Vec3f) * static_cast<std::size_t>(src.nVxs)));
  copy->uvs = static_cast<tsxUV*>(AllocArray(sizeof(tsxUV) * static_cast<std::size_t>(src.nUV)));
  if (!copy->vxs || !copy->uvs) return nullptr;
  std::memcpy(copy->vxs, src.vxs, sizeof(Vec3f) * static_cast<std::size_t>(src.nVxs));
  copy->nVxs = src.nVxs;
  std::memcpy(copy->uvs, src.uvs, sizeof(tsxUV) * static_cast<std::size_t>(src.nUV));
  copy->nUV = src.nUV;
  if (!copy->BuildFaces([&src](std::size_t i) { return SourceOf(src.faces[i]); },
                        static_cast<std::size_t>(src.nFaces)))
    return nullptr;
  return copy;
}

void EraseObject(tsxSOBJ handle) {
  Host& h = H();
  const bool wasInScene = h.table[handle - 1]->inScene;
  h.table[handle - 1].reset();
  if (h.selection == handle) h.selection = 0;
  if (wasInScene) NotifyListener();
}

}  // namespace

// ---- C++ side ----------------------------------------------------------------------

bool FaceData::operator==(const FaceData& other) const {
  auto same = [](const std::vector<tsxCORNER>& a, const std::vector<tsxCORNER>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(tsxCORNER)) == 0);
  };
  if (material != other.material || !same(corners, other.corners) ||
      holes.size() != other.holes.size())
    return false;
  for (std::size_t i = 0; i < holes.size(); ++i)
    if (!same(holes[i], other.holes[i])) return false;
  return true;
}

namespace {

// Puts the attributes (per corner in face order) into a table of the object and names
// each corner's record in its data.
void StampCorners(Object& o, const CornerAttributes& attributes) {
  std::size_t n = 0;
  auto each = [&o](auto fn) {
    for (int i = 0; i < o.nFaces; ++i) {
      tsxFACE* f = o.faces[i];
      for (int16_t k = 0; k < f->nbrCorners; ++k) fn(f->corners[k]);
      for (int32_t h = 0; h < f->nbrHoles; ++h)
        for (int16_t k = 0; k < f->holes[h]->nbrCorners; ++k) fn(f->holes[h]->corners[k]);
    }
  };
  each([&n](tsxCORNER&) { ++n; });
  auto table = MakeCornerTable(attributes, n);
  if (!table) return;
  uint32_t r = 0;
  each([&](tsxCORNER& c) { SetRef(c, {table->id, r++}); });
  o.tables.push_back(std::move(table));
}

// Corners that name a normal of their file (kFileNormal) name it in a table of the
// object holding the file's normals; other corners get zero data.
void AdoptFileNormals(Object& o, const Vec3f* normals, std::size_t count) {
  if (count == 0) return;
  auto table = NewCornerTable();
  table->normals.assign(normals, normals + count);
  table->records = count;
  bool used = false;
  for (int i = 0; i < o.nFaces; ++i) {
    tsxFACE* f = o.faces[i];
    for (int16_t k = 0; k < f->nbrCorners; ++k) {
      tsxCORNER& c = f->corners[k];
      const int32_t n = FileNormalOf(c);
      SetRef(c, {});
      if (n >= 0 && static_cast<std::size_t>(n) < count) {
        SetRef(c, {table->id, static_cast<uint32_t>(n)});
        used = true;
      }
    }
  }
  if (used) o.tables.push_back(std::move(table));
}

// The one way a polyhedron comes into being from data: arrays copied, faces built in
// one block, the object issued (and added to the scene when asked).
template <class SourceAt>
tsxSOBJ NewPolyhedron(const std::string& name, std::span<const Vec3f> vertices,
                      std::span<const tsxUV> uvs, const std::vector<Material>& materials,
                      std::size_t faceCount, SourceAt sourceAt, bool addToScene,
                      const CornerAttributes* attributes = nullptr,
                      std::span<const Vec3f> fileNormals = {}) {
  constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (vertices.size() > kMaxCount || uvs.size() > kMaxCount || faceCount > kMaxCount ||
      materials.size() > 0x10000)
    return 0;
  try {
    auto o = std::make_unique<Object>();
    o->name = name;
    o->materials = materials;
    o->vxs = static_cast<Vec3f*>(AllocArray(sizeof(Vec3f) * vertices.size()));
    o->uvs = static_cast<tsxUV*>(AllocArray(sizeof(tsxUV) * uvs.size()));
    if (!o->vxs || !o->uvs) return 0;
    if (!vertices.empty()) std::memcpy(o->vxs, vertices.data(), sizeof(Vec3f) * vertices.size());
    o->nVxs = static_cast<int>(vertices.size());
    if (!uvs.empty()) std::memcpy(o->uvs, uvs.data(), sizeof(tsxUV) * uvs.size());
    o->nUV = static_cast<int>(uvs.size());
    if (!o->BuildFaces(sourceAt, faceCount)) return 0;
    if (attributes && !attributes->empty()) StampCorners(*o, *attributes);
    AdoptFileNormals(*o, fileNormals.data(), fileNormals.size());
    Object* raw = o.get();
    return IssueAndPlace(std::move(o), raw, addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

tsxSOBJ CreatePolyhedron(const MeshData& mesh, bool addToScene) {
  for (const FaceData& f : mesh.faces) {
    if (f.corners.size() > 0x7FFF ||
        f.holes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      return 0;
    for (const auto& hole : f.holes)
      if (hole.size() > 0x7FFF) return 0;
  }
  return NewPolyhedron(
      mesh.name, mesh.vertices, mesh.uvs, mesh.materials, mesh.faces.size(),
      [&mesh](std::size_t i) { return SourceOf(mesh.faces[i]); }, addToScene, &mesh.attributes);
}

namespace {

// Whether the flat mesh's face table is whole: starts in order, within the corners,
// each face within the 16-bit corner count.
bool FlatFacesValid(const FlatMesh& mesh) {
  const std::size_t n = mesh.faceMaterial.size();
  if (mesh.faceStart.size() != n + 1 || mesh.faceStart.back() > mesh.corners.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (mesh.faceStart[i + 1] < mesh.faceStart[i] ||
        mesh.faceStart[i + 1] - mesh.faceStart[i] > 0x7FFF)
      return false;
  return true;
}

}  // namespace

tsxSOBJ CreatePolyhedron(FlatMesh&& mesh, bool addToScene) {
  constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
  const std::size_t n = mesh.faceMaterial.size();
  if (!FlatFacesValid(mesh) || mesh.vertices.size() > kMaxCount || mesh.uvs.size() > kMaxCount ||
      n > kMaxCount || mesh.materials.size() > 0x10000)
    return 0;
  try {
    auto o = std::make_unique<Object>();
    o->name = mesh.name;
    o->materials = std::move(mesh.materials);
    // Only the records are built: the corners stay where the reader put them.
    o->faces = static_cast<tsxFACE**>(AllocArray(sizeof(tsxFACE*) * n));
    o->arena = static_cast<unsigned char*>(HeapAlloc(sizeof(tsxFACE) * n));
    if (!o->faces || !o->arena) return 0;
    o->arenaBytes = sizeof(tsxFACE) * n;
    auto* records = reinterpret_cast<tsxFACE*>(o->arena);
    tsxCORNER* corners = mesh.corners.data();
    for (std::size_t i = 0; i < n; ++i) {
      tsxFACE& f = records[i];
      f.nbrCorners = static_cast<int16_t>(mesh.faceStart[i + 1] - mesh.faceStart[i]);
      f.corners = f.nbrCorners > 0 ? corners + mesh.faceStart[i] : nullptr;
      f.nbrHoles = 0;
      f.holes = nullptr;
      f.materialIndex = mesh.faceMaterial[i];
      o->faces[i] = &f;
    }
    o->nFaces = static_cast<int>(n);
    o->nVxs = static_cast<int>(mesh.vertices.size());
    o->nUV = static_cast<int>(mesh.uvs.size());
    // Arrays are never nil while the object lives.
    o->vxs = mesh.vertices.empty() ? static_cast<Vec3f*>(AllocArray(0)) : mesh.vertices.release();
    o->uvs = mesh.uvs.empty() ? static_cast<tsxUV*>(AllocArray(0)) : mesh.uvs.release();
    o->cornerBlock = mesh.corners.release();
    if (!o->vxs || !o->uvs) return 0;
    AdoptFileNormals(*o, mesh.normals.data(), mesh.normals.size());
    Object* raw = o.get();
    return IssueAndPlace(std::move(o), raw, addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

tsxSOBJ CreatePolyhedron(const FlatMesh& mesh, bool addToScene) {
  const std::size_t n = mesh.faceMaterial.size();
  if (!FlatFacesValid(mesh)) return 0;
  return NewPolyhedron(mesh.name, {mesh.vertices.data(), mesh.vertices.size()},
                       {mesh.uvs.data(), mesh.uvs.size()}, mesh.materials, n,
                       [&mesh](std::size_t i) {
                         return FaceSource{
                             static_cast<int16_t>(mesh.faceStart[i + 1] - mesh.faceStart[i]),
                             mesh.corners.data() + mesh.faceStart[i],
                             0,
                             mesh.faceMaterial[i],
                             nullptr,
                             nullptr};
                       },
                       addToScene, nullptr, {mesh.normals.data(), mesh.normals.size()});
}

tsxSOBJ CreateLight(bool addToScene) {
  try {
    auto o = std::make_unique<Object>();
    o->type = tsxSOBJ_LIGHT;
    o->name = "light";
    Object* raw = o.get();
    return IssueAndPlace(std::move(o), raw, addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

MeshData ReadMesh(tsxSOBJ obj) {
  MeshData mesh;
  const Object* o = FindPolyhedron(obj);
  if (!o) return mesh;
  mesh.name = o->name;
  mesh.vertices.assign(o->vxs, o->vxs + o->nVxs);
  mesh.uvs.assign(o->uvs, o->uvs + o->nUV);
  mesh.materials = o->materials;
  mesh.attributes = GatherAttributes(o->tables, o->faces, o->nFaces);
  mesh.faces.resize(static_cast<std::size_t>(o->nFaces));
  for (int i = 0; i < o->nFaces; ++i) {
    const tsxFACE* f = o->faces[i];
    FaceData& d = mesh.faces[static_cast<std::size_t>(i)];
    d.material = f->materialIndex;
    if (f->nbrCorners > 0 && f->corners) d.corners.assign(f->corners, f->corners + f->nbrCorners);
    if (f->nbrHoles > 0 && f->holes) {
      d.holes.resize(static_cast<std::size_t>(f->nbrHoles));
      for (int32_t h = 0; h < f->nbrHoles; ++h) {
        const tsxHOLE* hole = f->holes[h];
        if (hole && hole->nbrCorners > 0 && hole->corners)
          d.holes[static_cast<std::size_t>(h)].assign(hole->corners,
                                                      hole->corners + hole->nbrCorners);
      }
    }
  }
  return mesh;
}

void SetPlacement(tsxSOBJ obj, const Placement& placement) {
  SetTransform(obj, MakeTransform(placement), placement.translation);
}

void SetTransform(tsxSOBJ obj, const tsxTXMX& transform, Vec3f axesPosition) {
  if (Object* o = Find(obj)) {
    o->transform = transform;
    o->axes = axesPosition;
  }
}

const std::vector<Material>* MaterialList(tsxSOBJ obj) {
  const Object* o = FindPolyhedron(obj);
  return o ? &o->materials : nullptr;
}

const CornerTables* ObjectCornerTables(tsxSOBJ obj) {
  const Object* o = FindPolyhedron(obj);
  return o ? &o->tables : nullptr;
}

std::vector<Material> ReadMaterials(tsxSOBJ obj) {
  const std::vector<Material>* list = MaterialList(obj);
  return list ? *list : std::vector<Material>{};
}

std::string ObjectName(tsxSOBJ obj) {
  const Object* o = Find(obj);
  return o ? o->name : std::string();
}

void SetObjectName(tsxSOBJ obj, const std::string& name) {
  if (Object* o = Find(obj)) o->name = name;
}

bool Exists(tsxSOBJ obj) { return Find(obj) != nullptr; }

bool InScene(tsxSOBJ obj) {
  const Object* o = Find(obj);
  return o && o->inScene;
}

std::vector<tsxSOBJ> SceneObjects() {
  std::vector<std::pair<uint64_t, tsxSOBJ>> order;
  const Host& h = H();
  for (std::size_t i = 0; i < h.table.size(); ++i)
    if (h.table[i] && h.table[i]->inScene)
      order.emplace_back(h.table[i]->sceneOrder, static_cast<tsxSOBJ>(i + 1));
  std::sort(order.begin(), order.end());
  std::vector<tsxSOBJ> out;
  out.reserve(order.size());
  for (const auto& entry : order) out.push_back(entry.second);
  return out;
}

std::vector<tsxSOBJ> AllObjects() {
  std::vector<tsxSOBJ> out;
  const Host& h = H();
  for (std::size_t i = 0; i < h.table.size(); ++i)
    if (h.table[i]) out.push_back(static_cast<tsxSOBJ>(i + 1));
  return out;
}

void ResetScene() {
  Host& h = H();
  // Handles keep counting so that a handle from before the reset stays stale.
  for (auto& o : h.table) o.reset();
  h.listener = nullptr;
  h.selection = 0;
  h.versionFirst = kDefaultVersionFirst;
  h.versionSecond = 0;
  h.mainView = 0;
  h.active = DefaultActive();
  h.faults = Faults{};
  h.mallocCalls = 0;
  h.faceCopyCalls = 0;
}

void SetSceneListener(std::function<void()> listener) { H().listener = std::move(listener); }

void SetSelection(tsxSOBJ obj) { H().selection = obj; }

void SetVersion(int16_t first, int16_t second) {
  H().versionFirst = first;
  H().versionSecond = second;
}

void SetMainViewHwnd(tsxHWND window) { H().mainView = window; }

void SetActiveMaterial(const Material& material) { H().active = material; }

std::size_t LiveBlocks() { return H().blocks.size(); }
std::size_t LiveBytes() { return H().liveBytes; }
std::size_t LiveFaceCopies() { return H().faces.liveCopies(); }
std::size_t LiveMaterials() { return H().materials.size(); }

void SetFaults(const Faults& faults) {
  Host& h = H();
  h.faults = faults;
  h.mallocCalls = 0;
  h.faceCopyCalls = 0;
}

long MallocCalls() { return H().mallocCalls; }
long FaceCopyCalls() { return H().faceCopyCalls; }

}  // namespace tsxhost

// ---- C interface -------------------------------------------------------------------

using tsxhost::Find;
using tsxhost::FindPolyhedron;
using tsxhost::H;

extern "C" {

tsxHWND tsxGetMainViewHwnd(void) { return H().mainView; }

void tsxGetTsVersionNbrs(int16_t* first, int16_t* second) {
  if (first) *first = H().versionFirst;
  if (second) *second = H().versionSecond;
}

tsxSOBJ tsxGetCurrentSelection(void) { return H().selection; }

int tsxSobjGetType(tsxSOBJ obj) {
  const auto* o = Find(obj);
  return o ? o->type : 0;
}

int tsxSobjDelete(tsxSOBJ obj) {
  if (!Find(obj)) return tsxERR_BAD_ID;
  tsxhost::EraseObject(obj);
  return tsxERR_SUCCESS;
}

int tsxGNodeCopy(tsxSOBJ obj, tsxSOBJ* copy) {
  if (!copy) return tsxERR_NULL_PTR;
  if (H().faults.nodeCopyYieldsNothing) return tsxERR_GENERAL;
  const auto* o = Find(obj);
  if (!o) return tsxERR_BAD_ID;
  try {
    auto clone = tsxhost::CloneObject(*o);
    if (!clone) return tsxERR_NO_MEM;
    const tsxSOBJ handle = tsxhost::Issue(std::move(clone));
    if (!handle) return tsxERR_OVERFLOW;
    *copy = handle;
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

int tsxGNodeGetAxesPosition(tsxSOBJ obj, Vec3f* position) {
  if (!position) return tsxERR_NULL_PTR;
  const auto* o = Find(obj);
  if (!o) return tsxERR_BAD_ID;
  *position = o->axes;
  return tsxERR_SUCCESS;
}

// Adding an object that is already in the scene changes nothing.
int tsxSceneAddObject(tsxSOBJ obj, int /*flags*/) {
  auto* o = Find(obj);
  if (!o) return tsxERR_BAD_ID;
  if (o->inScene) return tsxERR_SUCCESS;
  tsxhost::AddToScene(o);
  tsxhost::NotifyListener();
  return tsxERR_SUCCESS;
}

int tsxPolyhGetNbrVxs(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nVxs : 0;
}

int tsxPolyhGetNbrUV(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nUV : 0;
}

int tsxPolyhGetNbrFaces(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nFaces : 0;
}

Vec3f* tsxPolyhGetVxArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->vxs : nullptr;
}

tsxUV* tsxPolyhGetUVArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->uvs : nullptr;
}

tsxFACE** tsxPolyhGetFaceptrArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->faces : nullptr;
}

tsxTXMX* tsxPolyhGetVxTxmx(tsxSOBJ obj, tsxTXMX* buffer) {
  if (!buffer) return nullptr;
  const auto* o = Find(obj);
  *buffer = o ? o->transform : tsxhost::Identity();
  return buffer;
}

// The set operations check what they are handed before taking anything: a negative
// count, or an array that is no live tsxMalloc block large enough for count entries,
// is refused with tsxERR_BAD_INPUT and stays the caller's. Accepted arrays always pass
// to the host; when the object is gone the host frees them (tsxERR_BAD_ID).
int tsxPolyhSetVxs(tsxSOBJ obj, int count, Vec3f* vertices) {
  return tsxhost::HandOverArray(obj, count, vertices, &tsxhost::Object::vxs,
                                &tsxhost::Object::nVxs);
}

int tsxPolyhSetUVArray(tsxSOBJ obj, int count, tsxUV* uvs) {
  return tsxhost::HandOverArray(obj, count, uvs, &tsxhost::Object::uvs, &tsxhost::Object::nUV);
}

// Every face record must be a live tsxFaceCopy result, each listed once; they become
// the object's own (and leave LiveFaceCopies).
int tsxPolyhSetFaces(tsxSOBJ obj, int count, tsxFACE** faces) {
  const int check = tsxhost::CheckHandOver(count, faces, sizeof(tsxFACE*));
  if (check != tsxERR_SUCCESS) return check;
  tsxhost::FacePool& pool = tsxhost::Pool();
  for (int i = 0; i < count; ++i) {
    if (!pool.TakeOver(faces[i])) {  // unknown, or listed twice
      for (int k = 0; k < i; ++k) pool.GiveBack(faces[k]);
      return tsxERR_BAD_INPUT;
    }
  }
  if (faces) tsxhost::TakeBlock(faces, 0);
  auto* o = FindPolyhedron(obj);
  if (!o) {
    for (int i = 0; i < count; ++i) pool.Release(faces[i]);
    hugeblocks::Free(faces);
    return tsxERR_BAD_ID;
  }
  if (!faces) {
    faces = static_cast<tsxFACE**>(tsxhost::AllocArray(0));
    if (!faces) return tsxERR_NO_MEM;
  }
  o->FreeFaces();
  o->faces = faces;
  o->nFaces = count;
  try {
    o->tables = tsxhost::TablesNamed(faces, count);
  } catch (const std::bad_alloc&) {
    o->tables.clear();
    return tsxERR_NO_MEM;
  }
  return tsxERR_SUCCESS;
}

// The scene keeps no adjacency, caches or render state, so the refresh calls only
// check the handle.
static int CheckPolyhedron(tsxSOBJ obj) {
  return FindPolyhedron(obj) ? tsxERR_SUCCESS : tsxERR_BAD_ID;
}
int tsxPolyhComputeFaceAdjacency(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkTopologyChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkGeomChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkMaterialChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
// The material list is left as it is: faces keep their entries, and painting adds only
// values the list does not hold yet.
int tsxPolyhInitializeMaterials(tsxSOBJ obj) { return CheckPolyhedron(obj); }

int tsxPolyhGetMaterial(tsxSOBJ obj, int index, tsxMATERIAL material) {
  if (H().faults.getMaterialFails) return 0;
  const auto* o = FindPolyhedron(obj);
  if (!o || !H().IsLiveMaterial(material)) return 0;
  if (index < 0 || static_cast<std::size_t>(index) >= o->materials.size()) return 0;
  if (material->listVersion != o->materialsVersion || material->listIndex != index) {
    material->values = o->materials[static_cast<std::size_t>(index)];
    material->stamp = tsxhost::NextStamp();
    material->listVersion = o->materialsVersion;
    material->listIndex = index;
  }
  return 1;
}

int tsxPolyhPaintFace(tsxSOBJ obj, int face, tsxMATERIAL material, int /*flags*/) {
  auto* o = FindPolyhedron(obj);
  if (!o) return tsxERR_BAD_ID;
  if (!H().IsLiveMaterial(material)) return tsxERR_BAD_INPUT;
  if (face < 0 || face >= o->nFaces) return tsxERR_OUT_OF_RANGE;
  try {
    if (material != o->paintedWith || material->stamp != o->paintedStamp ||
        o->materialsVersion != o->paintedVersion) {
      const int entry = o->MaterialEntry(*material);
      if (entry < 0) return tsxERR_OVERFLOW;
      o->paintedWith = material;
      o->paintedStamp = material->stamp;
      o->paintedVersion = o->materialsVersion;
      o->paintedEntry = static_cast<uint16_t>(entry);
    }
    o->faces[face]->materialIndex = o->paintedEntry;
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

static int NewMaterial(tsxMATERIAL* material, const tsxhost::Material& values) {
  if (!material) return tsxERR_NULL_PTR;
  try {
    auto m = std::make_unique<tsxMATERIAL_s>();
    m->values = values;
    H().materials.insert(m.get());
    *material = m.release();
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

int tsxMaterialCreate(tsxMATERIAL* material) { return NewMaterial(material, tsxhost::Material{}); }

int tsxMaterialCreateCopyActive(tsxMATERIAL* material) { return NewMaterial(material, H().active); }

// Unknown or already destroyed materials are ignored.
void tsxMaterialDestroy(tsxMATERIAL material) {
  tsxhost::Host& h = H();
  if (!h.materials.erase(material)) return;
  if (h.lastLiveMaterial == material) h.lastLiveMaterial = nullptr;
  delete material;
}

int tsxFaceCopy(tsxFACE** slot, tsxFACE* face) {
  tsxhost::Host& h = H();
  ++h.faceCopyCalls;
  if (h.faults.faceCopyFailAt > 0 && h.faceCopyCalls == h.faults.faceCopyFailAt)
    return h.faults.faceCopyCode;
  if (!slot || !face) return tsxERR_NULL_PTR;
  if (!tsxhost::FaceReadable(face)) return tsxERR_BAD_INPUT;
  tsxFACE* copy = h.faces.NewCopy(tsxhost::SourceOf(face));
  if (!copy) return tsxERR_NO_MEM;
  *slot = copy;
  return tsxERR_SUCCESS;
}

int tsxFaceGetNbrHoles(tsxFACE* face) { return face && face->nbrHoles > 0 ? face->nbrHoles : 0; }

tsxHOLE** tsxFaceGetHoleptrArray(tsxFACE* face) { return face ? face->holes : nullptr; }

// Only live face copies are released; anything else (an object's face) is ignored.
void tsxFaceFree(tsxFACE* face) {
  if (face && H().faces.IsLiveCopy(face)) H().faces.Release(face);
}

void* tsxMalloc(size_t size) {
  tsxhost::Host& h = H();
  ++h.mallocCalls;
  if (h.faults.mallocFailAt > 0 && h.mallocCalls == h.faults.mallocFailAt) return nullptr;
  void* block = tsxhost::HeapAlloc(size);
  if (!block) return nullptr;
  try {
    h.blocks.emplace(block, size);
  } catch (const std::bad_alloc&) {
    hugeblocks::Free(block);
    return nullptr;
  }
  h.liveBytes += size;
  return block;
}

// Unknown pointers and blocks already freed or taken over are ignored.
void tsxFree(void* block) {
  if (!block) return;
  tsxhost::Host& h = H();
  auto it = h.blocks.find(block);
  if (it == h.blocks.end()) return;
  h.liveBytes -= it->second;
  h.blocks.erase(it);
  hugeblocks::Free(block);
}

}  // extern "C"
