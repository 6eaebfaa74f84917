// The host's heap as the C interface hands it out (tsxMalloc blocks, with their
// accounting) and the faults a test injects into the C interface (tsxhost.hpp's Faults).
// Not installed; used inside hostlib only.
//
// Threads: the block ledger is locked, the faults and the call counters are atomics,
// so any thread may allocate, free and hand over blocks at once.
#pragma once

#include <cstddef>

#include "tsxhost.hpp"

namespace tsxhost {

// ---- tsxMalloc blocks ----------------------------------------------------------------

// tsxMalloc: a new block of size bytes in the ledger; nil when memory runs out or the
// fault says so (the call counts either way).
void* AllocateBlock(std::size_t size);
// tsxFree: frees a block of the ledger; unknown pointers and blocks already freed or
// taken over are ignored.
void FreeBlock(void* block);
// Whether the pointer is a live block of at least minBytes.
bool IsBlock(const void* block, std::size_t minBytes);
// Takes a block out of the ledger: the host owns it from now on. False (and nothing
// changed) when the pointer is no live block of at least minBytes.
bool TakeBlock(void* block, std::size_t minBytes);

// ---- faults ----------------------------------------------------------------------------

// Whether the tsxFaceCopy call of this number (1-based, since SetFaults; the pool counts
// them) fails, with the code in *code.
bool FaceCopyFault(long call, int* code);
bool NodeCopyYieldsNothing();
bool GetMaterialFails();
// No faults, call counters at 0 (ResetScene).
void ClearFaults();

}  // namespace tsxhost
