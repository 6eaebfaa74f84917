/*
 * Writes a set of files so that either all of them replace their targets or none does. Each added
 * file gets a temporary in its target's folder, created exclusively and locked. The file's
 * buffered bytes and gathered writes go into that temporary, and the set keeps only its first
 * error, after which every further flush refuses. Commit flushes every file, gives each temporary
 * the mode of an existing target, and renames the temporaries over their targets in order. If a
 * rename fails, Undo puts the earlier targets back. Temporaries left behind by writers that are
 * gone are removed the first time the set uses a folder.
 */
#include "io/outputset.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "io/mappedfile.hpp"
#include "io/results.hpp"

namespace tsxhost {
namespace {

constexpr char kPrefix[] = ".meldrakit-";
constexpr char kSuffix[] = ".tmp";
// IsOurs relies on names having exactly this many random letters.
constexpr std::size_t kRandom = 6;
// Buffered output goes to disk once it reaches 1 MiB. Add reserves a little more than this so the
// buffer can pass the limit before it is flushed.
constexpr std::size_t kFlushAt = 1 << 20;

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string TemporaryName(const std::string& folder) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandom] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy to be had: the clock and the process still make clashes rare, and
    // O_EXCL catches them.
    const auto seed =
        static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::clock());
    for (std::size_t i = 0; i < kRandom; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string name = folder + "/" + kPrefix;
  // Each byte picks one of the 62 letters; for example, byte 200 gives 200 % 62 = 14, which is
  // 'o'.
  for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
  return name + kSuffix;
}

bool IsOurs(const char* name) {
  // The name must have the exact length 11 + 6 + 4 = 21 and the right prefix and suffix. This
  // keeps the clean-up from touching any other file.
  const std::size_t n = std::strlen(name), prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  return n == prefix + kRandom + suffix && std::strncmp(name, kPrefix, prefix) == 0 &&
         std::strcmp(name + prefix + kRandom, kSuffix) == 0;
}

// A new temporary in the folder, locked for as long as this writer lives; -1 (errno
// set) when the folder refuses.
int CreateTemporary(const std::string& folder, std::string* path) {
  // A name clash is retried with a fresh name. Any other error gives up at once. Once the attempts
  // run out, errno is set to EEXIST so the error message still has a cause.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string candidate = TemporaryName(folder);
    // Created with 0666: the kernel takes the umask off.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // A link count of zero means another set's clean-up unlinked the name before the lock was
    // taken.
    struct stat st {};
    // Another writer's clean-up may have taken it between the creation and the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      *path = candidate;
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporaries in the folder whose writer is gone: its lock went with it.
void RemoveAbandoned(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOurs(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {
    }, named{};
    // Only regular files are locked and removed. O_NOFOLLOW keeps a symlink from leading the lock
    // and the unlink elsewhere.
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    // Still the file the name gives (not renamed into place meanwhile).
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  if (!backup_.empty()) ::unlink(backup_.c_str());
}

bool OutputFile::Fail() { return set_->Fail(path_); }

bool OutputFile::Flush() {
  if (!set_->error_.empty()) return false;
  // On failure, Fail records errno's text as the set's error and returns false.
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail();
  buffer_.clear();
  return true;
}

bool OutputFile::MaybeFlush() {
  // Below the limit this only reports whether the set is still free of errors.
  return set_->error_.empty() && (buffer_.size() < kFlushAt || Flush());
}

bool OutputFile::WritePieces(std::vector<iovec> pieces) {
  // Buffered bytes must reach the file before the pieces, or the file's order would change.
  if (!Flush()) return false;
  std::size_t next = 0;
  while (next < pieces.size()) {
    // A single writev call takes at most IOV_MAX entries.
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd_, pieces.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    // Step past what was written, partly written pieces included.
    auto left = static_cast<std::size_t>(n);
    while (next < pieces.size() && left >= pieces[next].iov_len) left -= pieces[next++].iov_len;
    // Example: with pieces of 10 and 20 bytes, a writev that returns 15 skips the first piece and
    // leaves 15 bytes of the second piece, starting 5 bytes in.
    if (left > 0) {
      pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
      pieces[next].iov_len -= left;
    }
  }
  return true;
}

OutputSet::~OutputSet() = default;

bool OutputSet::Fail(const std::string& path) {
  // Only the first failure is kept. Returning false lets callers write return Fail().
  if (error_.empty()) error_ = path + ": cannot write (" + std::strerror(errno) + ")";
  return false;
}

OutputFile* OutputSet::Add(const std::string& path) {
  // A target that is the same file as one being read is refused before anything is created.
  for (const std::string& kept : keep_)
    if (SameFile(path, kept)) {
      if (error_.empty()) error_ = "refusing to write " + path + ": an input reads it as " + kept;
      return nullptr;
    }
  const std::string folder = FolderOf(path);
  const bool seen = std::any_of(files_.begin(), files_.end(),
                                [&](const auto& f) { return FolderOf(f->path_) == folder; });
  // The sweep for abandoned temporaries runs once per folder per set.
  if (!seen) RemoveAbandoned(folder);
  std::unique_ptr<OutputFile> file(new OutputFile(this, path));
  file->fd_ = CreateTemporary(folder, &file->tmp_);
  if (file->fd_ < 0) {
    Fail(path);
    return nullptr;
  }
  file->buffer_.reserve(kFlushAt + 4096);
  files_.push_back(std::move(file));
  return files_.back().get();
}

void OutputSet::Undo(std::size_t placed) {
  // Undo runs after Fail, so errno is restored to stay as the failed rename left it.
  const int saved = errno;
  // The first placed files are handled newest first. A target that had no backup did not exist
  // before, so it is removed.
  for (std::size_t i = placed; i-- > 0;) {
    OutputFile& f = *files_[i];
    if (!f.backup_.empty()) {
      if (::rename(f.backup_.c_str(), f.path_.c_str()) == 0) f.backup_.clear();
    } else {
      ::unlink(f.path_.c_str());  // there was none before
    }
  }
  errno = saved;
}

bool OutputSet::Commit() {
  // An empty set, or one that already failed, places nothing.
  if (!error_.empty() || files_.empty()) return false;
  for (auto& f : files_) {
    if (!f->Flush()) return false;
    // A rewritten file keeps the permissions it had.
    struct stat st {};
    if (::stat(f->path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(f->fd_, st.st_mode & 07777) != 0)
      return f->Fail();
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    OutputFile& f = *files_[i];
    // Each target but the last is kept under a second name until the set is in place,
    // so that a failed rename can put it back.
    struct stat st {};
    // The last target needs no backup: if its rename fails, it stays untouched. Only the targets
    // already replaced need a way back.
    if (i + 1 < files_.size() && ::lstat(f.path_.c_str(), &st) == 0) {
      for (int attempt = 0; attempt < 64 && f.backup_.empty(); ++attempt) {
        const std::string name = TemporaryName(FolderOf(f.path_));
        // The hard link keeps the old contents under a temporary-style name once rename replaces
        // the target's name.
        if (::link(f.path_.c_str(), name.c_str()) == 0)
          f.backup_ = name;
        else if (errno != EEXIST)
          break;  // no hard links here: no way back
      }
    }
    if (::rename(f.tmp_.c_str(), f.path_.c_str()) != 0) {
      Fail(f.path_);
      Undo(i);
      return false;
    }
    f.tmp_.clear();
  }
  // Every target is in place, so the backups go, and each descriptor is closed so the destructor
  // does nothing more.
  for (auto& f : files_) {
    if (!f->backup_.empty()) ::unlink(f->backup_.c_str());
    f->backup_.clear();
    ::close(f->fd_);
    f->fd_ = -1;
  }
  return true;
}

OutputFile* AddFile(OutputSet& output, const std::string& path, ExportResult* result) {
  OutputFile* file = output.Add(path);
  if (!file) result->error = output.error();
  return file;
}

bool CommitOutput(OutputSet& output, ExportResult* result) {
  result->ok = output.Commit();
  if (!result->ok) result->error = output.error();
  return result->ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // When both paths exist, they are compared by identity. Otherwise their absolute, normalised
  // paths are compared.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return ca == cb;
}

std::string CompanionPath(const std::string& path, const char* extension) {
  const std::filesystem::path p(path);
  std::string stem = p.stem().string();
  // Control characters, and spaces at either end, become '_'. For example, "dir/scene.obj" with
  // ".mtl" gives "dir/scene.mtl".
  for (char& c : stem)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (!stem.empty() && stem.front() == ' ') stem.front() = '_';
  if (!stem.empty() && stem.back() == ' ') stem.back() = '_';
  return (p.parent_path() / (stem + extension)).string();
}

}  // namespace tsxhost
