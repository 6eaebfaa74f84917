// The host's face records: how one is laid out in a single block, and the pool that
// tsxFaceCopy draws copies from. Not installed; used inside hostlib only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "huge_blocks.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// A heap block; large ones are backed by huge pages, since first-touch page faults
// dominate the time spent on meshes of millions of faces. Freed by hugeblocks::Free.
inline void* HeapAlloc(std::size_t bytes) { return hugeblocks::Allocate(bytes); }

struct CornerSpan {
  const tsxCORNER* corners;
  int16_t count;
};

// A face record with everything it owns, as the source of a build.
struct FaceSource {
  int16_t nbrCorners;
  const tsxCORNER* corners;
  std::size_t holes;  // negative hole counts count as none
  uint16_t material;
  CornerSpan (*holeAt)(const void* from, std::size_t h);
  const void* from;
};

// The face record, or the face data, as a source.
inline FaceSource SourceOf(const tsxFACE* f) {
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

inline FaceSource SourceOf(const FaceData& d) {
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

inline std::size_t CornerBytes(int16_t count) {
  return count > 0 ? sizeof(tsxCORNER) * static_cast<std::size_t>(count) : 0;
}

static_assert(sizeof(tsxFACE) % 8 == 0 && sizeof(tsxCORNER) % 8 == 0 && sizeof(tsxHOLE) % 8 == 0 &&
                  alignof(tsxFACE) <= 8 && alignof(tsxHOLE*) <= 8,
              "face blocks stay 8-byte aligned when laid one after another");

// Bytes of one face block: the record, its corners, hole pointers, hole records and
// hole corners, in this order.
inline std::size_t FaceBytes(const FaceSource& f) {
  std::size_t size =
      sizeof(tsxFACE) + CornerBytes(f.nbrCorners) + f.holes * (sizeof(tsxHOLE*) + sizeof(tsxHOLE));
  for (std::size_t h = 0; h < f.holes; ++h) size += CornerBytes(f.holeAt(f.from, h).count);
  return size;
}

// Lays the face out in block (FaceBytes(f) bytes, 8-byte aligned).
inline tsxFACE* WriteFace(unsigned char* block, const FaceSource& f) {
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
bool FaceReadable(const tsxFACE* f);

// Face copies live in slabs, since a join makes a copy of every face. A slab holds the
// blocks of one size one after another (a mesh's faces mostly share a few sizes), so the
// block of a pointer follows from its offset, and its state is a byte beside the slab
// rather than a header before every face. Each size has a current slab that it fills;
// slabs grow from 64 KiB to 8 MiB as the faces of their size keep coming, and a slab goes
// back to the heap when its last face is released. A pointer is checked against the slab
// ranges and the block grid before its state is read, so pointers the pool did not hand
// out are recognised without being followed.
//
// A face is a live copy (made, not yet taken over by an object) or owned (an object's).
// Every call takes the pool's lock, so threads may copy and release faces at once.
class FacePool {
 public:
  // tsxFaceCopy: a live copy of face in *slot. Counts the call (calls()) and fails as
  // the faults say (faults.hpp); tsxERR_NULL_PTR, tsxERR_BAD_INPUT for a face that is not
  // readable, tsxERR_NO_MEM when memory runs out.
  int Copy(tsxFACE** slot, const tsxFACE* face);
  // Releases f when it is a live copy and returns true; anything else is left alone.
  bool ReleaseCopy(tsxFACE* f);
  // The faces, live copies each listed once, pass to an object: all of them, or none
  // (false) when one is not a live copy.
  bool TakeOver(tsxFACE* const* faces, std::size_t count);
  // Releases the faces of the pool among faces[0 .. count - 1], live or owned, except
  // those inside [skip, skip + skipBytes) (an object's own block); anything else is left
  // alone.
  void Release(tsxFACE* const* faces, std::size_t count, const unsigned char* skip = nullptr,
               std::size_t skipBytes = 0);
  std::size_t liveCopies() const;
  // Copy calls since the last ResetCalls.
  long calls() const;
  void ResetCalls();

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

  // Each of these runs under lock_.
  tsxFACE* NewCopy(const FaceSource& f);  // nil when memory runs out
  void ReleaseOne(tsxFACE* f);
  Slab* NewSlab(std::size_t count, std::size_t blockBytes);
  void FreeSlab(Slab* slab);
  uint8_t* StateOf(const tsxFACE* f, Slab** owner = nullptr) const;

  mutable std::mutex lock_;
  std::map<std::uintptr_t, std::unique_ptr<Slab>> slabs_;         // by start address
  std::unordered_map<std::size_t, SizeClass> classes_;            // by block size
  std::pair<const std::size_t, SizeClass>* lastClass_ = nullptr;  // of the last copy
  std::size_t spareBytes_ = 0;
  mutable Slab* lastSlab_ = nullptr;  // of the last look
  std::size_t liveCopies_ = 0;
  long calls_ = 0;  // counted under the lock the copy takes anyway
};

// The process's pool of face copies.
FacePool& Pool();

}  // namespace tsxhost
