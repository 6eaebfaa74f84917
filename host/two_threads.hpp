// Work split in two halves, run on this thread and a second one (header only; no part
// of the host interface). Used by the host library and the engine alike for passes over
// large meshes whose halves touch disjoint memory: on a virtual machine most of such a
// pass is the first touch of fresh pages, which two cores clear at twice the rate.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

namespace twothreads {

// Below this many items (vertices, faces, ...) a pass is too short to pay for a thread.
inline constexpr std::size_t kWorthASecondThread = std::size_t{1} << 16;

// Runs work(0) on this thread and work(1) on a second thread, and returns when both
// are done. With fewer than kWorthASecondThread items in the whole pass, or when no
// thread can be started, this thread runs both halves in order. An exception of either
// half is rethrown here after both have ended (the first half's when both throw).
template <class Work>
void RunHalves(std::size_t items, Work&& work) {
  std::exception_ptr secondError;
  std::thread second;
  if (items >= kWorthASecondThread) {
    try {
      second = std::thread([&work, &secondError] {
        try {
          work(1);
        } catch (...) {
          secondError = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No second thread to be had: this one does both halves.
    }
  }
  std::exception_ptr firstError;
  try {
    work(0);
  } catch (...) {
    firstError = std::current_exception();
  }
  if (second.joinable()) {
    second.join();
  } else if (!firstError) {
    work(1);
  }
  if (firstError) std::rethrow_exception(firstError);
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace twothreads
