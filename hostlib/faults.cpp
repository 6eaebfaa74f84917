/*
 * Keeps a ledger of the blocks AllocateBlock hands out, with their sizes and a running byte total,
 * plus the switches a test sets to make allocation, face copies, node copies and material look-ups
 * fail. Ledger access takes its mutex; the switches and counters are relaxed atomics. SetFaults
 * zeroes both this allocation counter and the Pool() face-copy counter, so fail-at numbers count
 * from the latest SetFaults. FreeBlock drops a block from the ledger and releases its memory,
 * while TakeBlock only drops it from the accounting.
 */
#include "faults.hpp"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

#include "facerecords.hpp"
#include "huge_blocks.hpp"

namespace tsxhost {
namespace {

struct Ledger {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> blocks;  // live tsxMalloc blocks -> size
  std::size_t liveBytes = 0;
};

// The faults as atomics: a test sets them while no join runs, but the calls that read
// them may come from any thread.
struct FaultState {
  std::atomic<long> mallocFailAt{0};
  std::atomic<long> faceCopyFailAt{0};
  std::atomic<int> faceCopyCode{tsxERR_GENERAL};
  std::atomic<bool> nodeCopyYieldsNothing{false};
  std::atomic<bool> getMaterialFails{false};
  std::atomic<long> mallocCalls{0};
};

// Never destroyed: plug-ins and static objects may call in while the process ends.
Ledger& Blocks() {
  static Ledger* ledger = new Ledger;
  return *ledger;
}

FaultState& State() {
  static FaultState* state = new FaultState;
  return *state;
}

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

void* AllocateBlock(std::size_t size) {
  FaultState& f = State();
  // The counter rises before the check, so a failing call counts too: with mallocFailAt 3, calls 1
  // and 2 allocate, call 3 returns nil and call 4 allocates again; 0 or below never fails.
  const long call = f.mallocCalls.fetch_add(1, kRelaxed) + 1;
  const long failAt = f.mallocFailAt.load(kRelaxed);
  if (failAt > 0 && call == failAt) return nullptr;
  void* block = HeapAlloc(size);
  if (!block) return nullptr;
  Ledger& l = Blocks();
  std::lock_guard<std::mutex> hold(l.lock);
  // A block the ledger cannot record is released at once, so no unrecorded block reaches the
  // caller.
  try {
    l.blocks.emplace(block, size);
  } catch (const std::bad_alloc&) {
    hugeblocks::Free(block);
    return nullptr;
  }
  l.liveBytes += size;
  return block;
}

void FreeBlock(void* block) {
  // minBytes 0 accepts any live block; a pointer already freed or taken is not in the ledger and
  // is left alone, so it is never released twice.
  if (!block || !TakeBlock(block, 0)) return;
  hugeblocks::Free(block);
}

bool IsBlock(const void* block, std::size_t minBytes) {
  Ledger& l = Blocks();
  std::lock_guard<std::mutex> hold(l.lock);
  auto it = l.blocks.find(const_cast<void*>(block));
  return it != l.blocks.end() && it->second >= minBytes;
}

bool TakeBlock(void* block, std::size_t minBytes) {
  Ledger& l = Blocks();
  std::lock_guard<std::mutex> hold(l.lock);
  auto it = l.blocks.find(block);
  // On refusal the block stays in the ledger and the byte total is untouched.
  if (it == l.blocks.end() || it->second < minBytes) return false;
  l.liveBytes -= it->second;
  l.blocks.erase(it);
  return true;
}

std::size_t LiveBlocks() {
  Ledger& l = Blocks();
  std::lock_guard<std::mutex> hold(l.lock);
  return l.blocks.size();
}

std::size_t LiveBytes() {
  Ledger& l = Blocks();
  std::lock_guard<std::mutex> hold(l.lock);
  return l.liveBytes;
}

std::size_t LiveFaceCopies() { return Pool().liveCopies(); }

bool FaceCopyFault(long call, int* code) {
  FaultState& f = State();
  const long failAt = f.faceCopyFailAt.load(kRelaxed);
  // As with mallocFailAt, only the call whose 1-based number equals the set value fails, and *code
  // is written only then.
  if (failAt <= 0 || call != failAt) return false;
  *code = f.faceCopyCode.load(kRelaxed);
  return true;
}

bool NodeCopyYieldsNothing() { return State().nodeCopyYieldsNothing.load(kRelaxed); }
bool GetMaterialFails() { return State().getMaterialFails.load(kRelaxed); }

void SetFaults(const Faults& faults) {
  FaultState& f = State();
  f.mallocFailAt.store(faults.mallocFailAt, kRelaxed);
  f.faceCopyFailAt.store(faults.faceCopyFailAt, kRelaxed);
  f.faceCopyCode.store(faults.faceCopyCode, kRelaxed);
  f.nodeCopyYieldsNothing.store(faults.nodeCopyYieldsNothing, kRelaxed);
  f.getMaterialFails.store(faults.getMaterialFails, kRelaxed);
  f.mallocCalls.store(0, kRelaxed);
  Pool().ResetCalls();
}

// Goes through SetFaults so the counters are zeroed along with the switches.
void ClearFaults() { SetFaults(Faults{}); }

long MallocCalls() { return State().mallocCalls.load(kRelaxed); }
long FaceCopyCalls() { return Pool().calls(); }

}  // namespace tsxhost
