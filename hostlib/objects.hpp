// The objects of the scene as the host keeps them, and the handle table that names them.
// Not installed; used inside hostlib only.
//
// Storage choices:
// - A polyhedron keeps plain heap arrays that the C interface returns as they are;
//   blocks taken over from tsxMalloc are of the same kind, so one free serves both.
// - A face record is one block holding the record, its corners, its hole pointer
//   array, the hole records and their corners (facerecords.hpp); the faces an object is
//   made with share one allocation, face copies come from the pool.
// - Every object lives in a table indexed by handle - 1; handles count up and are
//   never reused, so a deleted or never-issued handle simply finds no object.
//
// Threads: the table and the scene list are shared (handles.cpp locks them; a look-up
// takes no lock); an Object itself is used by one thread at a time (tsxhost.hpp).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cornertables.hpp"
#include "facerecords.hpp"
#include "materials.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

tsxTXMX Identity();

// An array of the object (never nil while the object lives: a nil vertex array means
// "gone"); nil when memory runs out.
inline void* AllocArray(std::size_t bytes) { return HeapAlloc(bytes); }

struct Object {
  int type = tsxSOBJ_POLYHEDRON;
  std::string name;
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
  ObjectMaterials materials;
  CornerTables tables;  // the attribute tables its corners name

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object();
  // Frees the faces (those handed over go back to the pool) and their blocks.
  void FreeFaces();
  // Builds the faces sourceAt(0 .. count - 1) into one block; false when memory runs out.
  template <class SourceAt>
  bool BuildFaces(SourceAt sourceAt, std::size_t count);
};

// A copy of the object (not in the scene): its arrays, faces, materials and tables; nil
// when memory runs out.
std::unique_ptr<Object> CloneObject(const Object& src);

// ---- the handle table (handles.cpp) ----------------------------------------------------

// Handle h names entry h - 1. Entries live in segments that never move (segment k holds
// kFirst << k entries; 32 segments hold every 32-bit handle), so a look-up reads without
// a lock while another thread issues a handle; an entry's object is published (release)
// after it is built. Issuing, deleting and the scene fields take the scene's lock.
struct HandleEntry {
  std::atomic<Object*> object{nullptr};  // nil: deleted
  bool inScene = false;                  // these two under the scene's lock
  uint64_t sceneOrder = 0;
};

struct HandleTable {
  static constexpr std::size_t kFirst = 1024;
  static constexpr int kSegments = 32;
  std::atomic<HandleEntry*> segments[kSegments] = {};
  std::atomic<std::size_t> issued{0};  // entries in use, published after their object

  static int SegmentOf(std::size_t i) { return std::bit_width(i / kFirst + 1) - 1; }
  // The entry of index i, which must be issued.
  HandleEntry& At(std::size_t i) const {
    const int k = SegmentOf(i);
    const std::size_t offset = i - kFirst * ((std::size_t{1} << k) - 1);
    return segments[k].load(std::memory_order_acquire)[offset];
  }
};

// Never destroyed: plug-ins and static objects may call in while the process ends.
inline HandleTable& Handles() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

// The object of the handle; nil when it was never issued or is deleted.
inline Object* Find(tsxSOBJ handle) {
  const HandleTable& t = Handles();
  if (handle == 0 || handle > t.issued.load(std::memory_order_acquire)) return nullptr;
  return t.At(handle - 1).object.load(std::memory_order_acquire);
}
inline Object* FindPolyhedron(tsxSOBJ handle) {
  Object* o = Find(handle);
  return o && o->type == tsxSOBJ_POLYHEDRON ? o : nullptr;
}
// Enters a new object into the table and, if asked, into the scene (the scene listener
// is called then). Returns its handle, 0 when the handle space is used up. Throws
// std::bad_alloc.
tsxSOBJ Issue(std::unique_ptr<Object> object, bool addToScene = false);
// Puts the object in the scene (the listener is called) unless it is there already:
// tsxERR_SUCCESS, or tsxERR_BAD_ID.
int AddToScene(tsxSOBJ handle);
// Deletes the object: tsxERR_SUCCESS, or tsxERR_BAD_ID.
int EraseObject(tsxSOBJ handle);

// The host settings, as the C interface reports them.
tsxSOBJ Selection();
void Version(int16_t* first, int16_t* second);
tsxHWND MainView();
Material ActiveMaterial();

}  // namespace tsxhost
