// A file written whole or not at all: the bytes go to a temporary file in the same
// folder, renamed into place by Commit. Used by every writer of the host library.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/mappedfile.hpp"

namespace tsxhost {

// Writes a file through a temporary file in the same folder, renamed into place at the
// end: a failure leaves the old file (or none) and removes the temporary.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path) : path_(std::move(path)) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }

  bool Open() {
    std::string templ = path_ + ".tmpXXXXXX";
    fd_ = ::mkstemp(templ.data());
    if (fd_ < 0) return Fail();
    tmp_ = templ;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    buffer_.reserve(kFlushAt + 4096);
    return true;
  }
  std::string& buffer() { return buffer_; }
  // Writes the pieces one after another, in one call where the kernel takes them all.
  bool WritePieces(std::vector<iovec> pieces) {
    if (!error_.empty()) return false;
    std::size_t next = 0;
    while (next < pieces.size()) {
      const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
      const ssize_t n = ::writev(fd_, pieces.data() + next, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      // Step past what was written, partly written pieces included.
      auto left = static_cast<std::size_t>(n);
      while (next < pieces.size() && left >= pieces[next].iov_len) left -= pieces[next++].iov_len;
      if (left > 0) {
        pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
        pieces[next].iov_len -= left;
      }
    }
    return true;
  }
  // Writes the buffer when it has grown large.
  bool MaybeFlush() { return error_.empty() && (buffer_.size() < kFlushAt || Flush()); }
  bool Commit() {
    if (!error_.empty() || !Flush()) return false;
    if (::close(fd_) != 0) {
      fd_ = -1;
      return Fail();
    }
    fd_ = -1;
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) return Fail();
    tmp_.clear();
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  bool Flush() {
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail();
    buffer_.clear();
    return true;
  }
  bool Fail() {
    if (error_.empty()) error_ = path_ + ": cannot write (" + std::strerror(errno) + ")";
    return false;
  }
  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

}  // namespace tsxhost
