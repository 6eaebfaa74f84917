// The guard: a SIGBUS handler that knows the address ranges of the live mappings. A
// fault inside one maps a page of zeros over the missing page and marks the mapping;
// any other SIGBUS goes to the action that was there before.
#include "io/mappedfile.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tsxhost {
namespace {

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
};
constexpr int kSlots = 64;  // files mapped at once; more go unguarded
Slot gSlots[kSlots];
uintptr_t gPageSize = 4096;
struct sigaction gPrevious {};

void OnBus(int sig, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : gSlots) {
    const uintptr_t begin = s.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= s.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(address & ~(gPageSize - 1));
    if (mmap(page, gPageSize, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED) {
      s.cut.store(true, std::memory_order_release);
      return;  // the read runs again and finds zeros
    }
  }
  // Not ours: as if this handler were not there.
  if (gPrevious.sa_flags & SA_SIGINFO) {
    gPrevious.sa_sigaction(sig, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(sig);
  } else {
    signal(SIGBUS, SIG_DFL);  // the faulting access runs again and ends the process
  }
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<uintptr_t>(page);
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGBUS, &sa, &gPrevious);
  });
}

}  // namespace

bool MappedFile::Map(int fd, std::size_t size) {
  Unmap();
  InstallOnce();
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<const char*>(p);
  size_ = size;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!gSlots[i].taken.compare_exchange_strong(expected, true)) continue;
    gSlots[i].cut.store(false);
    gSlots[i].end.store(reinterpret_cast<uintptr_t>(p) + size, std::memory_order_release);
    gSlots[i].begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    slot_ = i;
    break;
  }
  return true;
}

void MappedFile::Unmap() {
  if (!data_) return;
  if (slot_ >= 0) {
    gSlots[slot_].begin.store(0, std::memory_order_release);
    gSlots[slot_].end.store(0, std::memory_order_release);
  }
  munmap(const_cast<char*>(data_), size_);
  if (slot_ >= 0) gSlots[slot_].taken.store(false, std::memory_order_release);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
}

bool MappedFile::cut() const {
  return slot_ >= 0 && gSlots[slot_].cut.load(std::memory_order_acquire);
}

}  // namespace tsxhost
