// File descriptors kept and written whole, and files opened for reading: a regular file
// is mapped for reading, without copying it. A file cut short while it is
// mapped (another program rewriting it) would make every read past its new end stop
// the process with SIGBUS, taking the desktop host's unsaved scene with it. Here such a
// page reads as zeros instead and cut() says so, so that the reader can refuse the file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tsxhost {

// An open file descriptor, closed when it goes; below 0 for none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes all size bytes to fd, going on after a signal interrupts a write; false (errno
// set) when the system refuses.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps size bytes of the open file fd (read-only, pages loaded at once); false, and
  // nothing mapped, when the system refuses.
  bool Map(int fd, std::size_t size);
  void Unmap();
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Whether a page of the file went missing while it was mapped (its bytes read as 0).
  bool cut() const;

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;  // the guard's slot; -1 when all were taken (then unguarded)
};

}  // namespace tsxhost
