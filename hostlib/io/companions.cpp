#include "io/companions.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tsxhost {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutside = "lies outside the file's folder";

// The path with every link resolved; empty when some part of it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* why) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = errno == ENXIO ? "is a socket, not a file" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0) {
    refused = "cannot be examined";
  } else if (S_ISDIR(st.st_mode)) {
    refused = "is a folder";
  } else if (S_ISFIFO(st.st_mode)) {
    refused = "is a FIFO (named pipe), not a file";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    refused = "is a device, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    refused = "is not a regular file";
  }
  if (refused) {
    ::close(fd);
    *why = refused;
    return -1;
  }
  // Reads of a regular file never wait; the flag goes only for tidiness.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

CompanionFolder::CompanionFolder(const std::string& namingFile) {
  folder_ = fs::path(namingFile).parent_path().string();
  if (folder_.empty()) folder_ = ".";
  real_ = RealPath(folder_);
}

std::string CompanionFolder::Resolve(const std::string& name, std::string* why) const {
  if (name.empty()) {
    *why = "has an empty name";
    return {};
  }
  if (name.front() == '/') {
    *why = kOutside;
    return {};
  }
  return ResolveJoined((fs::path(folder_) / name).string(), why);
}

std::string CompanionFolder::ResolveJoined(const std::string& joined, std::string* why) const {
  if (real_.empty()) {
    *why = "is named from a folder that cannot be found";
    return {};
  }
  std::error_code ec;
  const fs::path path = fs::absolute(joined, ec).lexically_normal();
  const fs::path folder = fs::absolute(folder_, ec).lexically_normal();
  // By the name alone: no way up out of the folder.
  const fs::path relative = path.lexically_relative(folder);
  if (ec || relative.empty() || *relative.begin() == "..") {
    *why = kOutside;
    return {};
  }
  // By the file system: no link out of it.
  const std::string real = RealPath(path.string());
  if (real.empty()) return path.string();  // does not exist: opening it says so
  const std::string prefix = real_ == "/" ? real_ : real_ + "/";
  if (real.compare(0, prefix.size(), prefix) != 0) {
    *why = kOutside;
    return {};
  }
  return real;
}

std::string AsPredicate(const std::string& why) {
  // Our own reasons are predicates already; the system's ("No such file or directory")
  // are not.
  if (!why.empty() && why.front() >= 'a' && why.front() <= 'z') return why;
  return "cannot be opened (" + why + ")";
}

}  // namespace tsxhost
