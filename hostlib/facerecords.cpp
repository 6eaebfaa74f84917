/*
 * Keeps face copies in slabs grouped by block size. Copy checks a face and lays a copy out in the
 * current slab of its size. TakeOver turns live copies into an object's owned faces, while
 * ReleaseCopy and Release mark blocks free and send a slab that empties to the spare list or back
 * to the heap. StateOf maps a pointer to its state byte through the slabs ordered by start address
 * and the block grid, so pointers the pool never handed out are turned away. The public calls take
 * lock_ and the private helpers run under it; lastClass_ and lastSlab_ remember the last size
 * class and slab used.
 */
#include "facerecords.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

#include "faults.hpp"

namespace tsxhost {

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

// ---- the pool ------------------------------------------------------------------------

int FacePool::Copy(tsxFACE** slot, const tsxFACE* face) {
  std::lock_guard<std::mutex> hold(lock_);
  int fault = 0;
  // The call is counted before any check, so calls() includes failing ones; a fault the hook
  // reports returns its code before the arguments are looked at.
  if (FaceCopyFault(++calls_, &fault)) return fault;
  if (!slot || !face) return tsxERR_NULL_PTR;
  // Rejected before NewCopy follows the face's pointers.
  if (!FaceReadable(face)) return tsxERR_BAD_INPUT;
  tsxFACE* copy = NewCopy(SourceOf(face));
  if (!copy) return tsxERR_NO_MEM;
  *slot = copy;
  return tsxERR_SUCCESS;
}

long FacePool::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

void FacePool::ResetCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_ = 0;
}

tsxFACE* FacePool::NewCopy(const FaceSource& f) {
  const std::size_t bytes = FaceBytes(f);
  // try_emplace leaves an existing class alone, and element pointers of an unordered_map survive
  // rehashing, so the cached pair stays valid as classes are added.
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
    // ReleaseOne leaves an empty current slab in place rather than on a spare list, so it is freed
    // here when replaced.
    if (size.current && size.current->blocks == 0) FreeSlab(size.current);
    size.current = slab;
    // Doubles with each replacement, 64 KiB, 128 KiB and so on, up to 8 MiB.
    size.nextBytes = std::min(2 * size.nextBytes, kLargestSlab);
  }
  tsxFACE* face = WriteFace(slab->mem + slab->used, f);
  slab->state[slab->used / bytes] = kLiveCopy;
  slab->used += bytes;
  ++slab->blocks;
  ++liveCopies_;
  return face;
}

bool FacePool::ReleaseCopy(tsxFACE* f) {
  std::lock_guard<std::mutex> hold(lock_);
  const uint8_t* state = StateOf(f);
  // Owned faces are not released through this path.
  if (!state || *state != kLiveCopy) return false;
  ReleaseOne(f);
  return true;
}

bool FacePool::TakeOver(tsxFACE* const* faces, std::size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* state = StateOf(faces[i]);
    if (!state || *state != kLiveCopy) {  // unknown, or listed twice
      // Rollback keeps the call all or none: for [a, b, a] the second a is already owned, so a and
      // b go back to live and the count regains 2.
      for (std::size_t k = 0; k < i; ++k) *StateOf(faces[k]) = kLiveCopy;
      liveCopies_ += i;
      return false;
    }
    *state = kOwned;
    --liveCopies_;
  }
  return true;
}

void FacePool::Release(tsxFACE* const* faces, std::size_t count, const unsigned char* skip,
                       std::size_t skipBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* block = reinterpret_cast<const unsigned char*>(faces[i]);
    // std::less and less_equal give a total order even for pointers into unrelated blocks.
    if (skip && std::less_equal<>()(skip, block) && std::less<>()(block, skip + skipBytes))
      continue;
    ReleaseOne(faces[i]);
  }
}

std::size_t FacePool::liveCopies() const {
  std::lock_guard<std::mutex> hold(lock_);
  return liveCopies_;
}

// Releases a face of the pool, live or owned; anything else is left alone.
void FacePool::ReleaseOne(tsxFACE* f) {
  Slab* slab = nullptr;
  uint8_t* state = StateOf(f, &slab);
  if (!state) return;
  // Owned faces were already taken off the live count by TakeOver.
  if (*state == kLiveCopy) --liveCopies_;
  *state = kFree;
  if (--slab->blocks > 0) return;
  slab->used = 0;  // empty again: refill from the start
  SizeClass& size = classes_[slab->blockBytes];
  // The current slab stays current and refills from its start.
  if (size.current == slab) return;
  // Kept for the next copies of its size (a join after a join), within a bound.
  if (spareBytes_ + slab->size <= kSpareLimit) {
    size.spare.push_back(slab);
    spareBytes_ += slab->size;
  } else {
    FreeSlab(slab);
  }
}
FacePool::Slab* FacePool::NewSlab(std::size_t count, std::size_t blockBytes) {
  auto* mem = static_cast<unsigned char*>(HeapAlloc(count * blockBytes));
  if (!mem) return nullptr;
  try {
    auto slab = std::make_unique<Slab>(
        Slab{mem, count * blockBytes, blockBytes, 0, 0, std::make_unique<uint8_t[]>(count)});
    Slab* raw = slab.get();
    slabs_.emplace(reinterpret_cast<std::uintptr_t>(mem), std::move(slab));
    return raw;
  } catch (const std::bad_alloc&) {
    // The bookkeeping could not be allocated, so the memory goes straight back.
    hugeblocks::Free(mem);
    return nullptr;
  }
}
void FacePool::FreeSlab(Slab* slab) {
  // Cleared so the next StateOf cannot read a freed slab.
  if (lastSlab_ == slab) lastSlab_ = nullptr;
  SizeClass& size = classes_[slab->blockBytes];
  if (size.current == slab) size.current = nullptr;
  hugeblocks::Free(slab->mem);
  // erase destroys the Slab record, so it comes after slab->mem is last read.
  slabs_.erase(reinterpret_cast<std::uintptr_t>(slab->mem));
}
uint8_t* FacePool::StateOf(const tsxFACE* f, Slab** owner) const {
  const auto p = reinterpret_cast<std::uintptr_t>(f);
  // Faces come in runs from one slab: the slab of the last look first.
  Slab* slab = lastSlab_;
  if (!slab || p < reinterpret_cast<std::uintptr_t>(slab->mem) ||
      p - reinterpret_cast<std::uintptr_t>(slab->mem) >= slab->size) {
    // upper_bound finds the first slab starting above p; the one before it is the only candidate.
    auto it = slabs_.upper_bound(p);
    if (it == slabs_.begin()) return nullptr;
    slab = std::prev(it)->second.get();
    lastSlab_ = slab;
  }
  const std::uintptr_t offset = p - reinterpret_cast<std::uintptr_t>(slab->mem);
  // Beyond the filled part, or not on the block grid, means not the start of a face.
  if (offset >= slab->used || offset % slab->blockBytes != 0) return nullptr;
  uint8_t* state = &slab->state[offset / slab->blockBytes];
  if (*state != kLiveCopy && *state != kOwned) return nullptr;
  if (owner) *owner = slab;
  return state;
}

// Never destroyed: plug-ins and static objects may call in while the process ends.
FacePool& Pool() {
  // Never freed, so calls made late in process exit still find the pool.
  static FacePool* pool = new FacePool;
  return *pool;
}

}  // namespace tsxhost
