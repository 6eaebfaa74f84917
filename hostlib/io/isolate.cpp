// The child writes its result as a flat little-endian record stream into a memory file
// the parent created; the parent maps it once the child has exited and reads it back with
// every count checked against the bytes left, so a short or damaged stream is an error,
// never a huge allocation.
#include "io/isolate.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "io/codecs.hpp"
#include "io/mappedfile.hpp"

namespace tsxhost {
namespace {

// Each complete stream starts and ends with this word, so ReadResult rejects a stream that is
// empty, belongs to something else, or was cut off before its last record.
constexpr uint32_t kMagic = 0x4D454C44;  // first and last word of a complete stream
// The exit codes the child ends with, which the parent maps to messages: 0 means the stream was
// written, 3 means the memory watch stopped the child, and 4 means writing failed or read threw
// something other than bad_alloc.
constexpr int kExitWritten = 0;
constexpr int kExitOverBudget = 3;
constexpr int kExitWriteFailed = 4;

// ---- the child's memory watch -----------------------------------------------------------
// Checked from a profiling-timer signal with nothing but async-signal-safe calls: the
// library allocates on its own schedule, and no thread of ours runs inside it.

volatile sig_atomic_t gResidentLimitPages = 0;

// Reads the resident set size in pages using only open, read and close, which are
// async-signal-safe. It returns -1 when the file cannot be read. For "12345 678 90 ..." it skips
// to the first space and parses 678.
long ResidentPages() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  // "size resident shared ...": the second number.
  ssize_t i = 0;
  while (i < n && text[i] != ' ') ++i;
  long pages = 0;
  for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  return pages;
}

// errno is saved and restored because the timer can interrupt any code in the reader, including
// code that is about to inspect errno.
void OnWatchTick(int) {
  const int saved = errno;
  const long pages = ResidentPages();
  // A failed or zero reading is not taken as proof of excess, so it never stops the child.
  if (pages > 0 && pages > static_cast<long>(gResidentLimitPages)) _exit(kExitOverBudget);
  errno = saved;
}

// The limit is the resident pages at the start plus the budget in pages. For example, with
// 4096-byte pages and a 256 MiB budget, the limit is 65536 pages above the current level. The
// check runs every 20 ms of the process's CPU time. If the page size or the current size is
// unknown, no watch is set.
void WatchMemory(std::size_t budgetBytes) {
  const long page = sysconf(_SC_PAGESIZE);
  const long now = ResidentPages();
  if (page <= 0 || now < 0) return;
  const uint64_t limit = static_cast<uint64_t>(now) + budgetBytes / static_cast<uint64_t>(page);
  // The limit is clamped so it fits the sig_atomic_t that the handler reads.
  gResidentLimitPages = static_cast<sig_atomic_t>(limit > INT32_MAX ? INT32_MAX : limit);
  struct sigaction sa {};
  sa.sa_handler = OnWatchTick;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets system calls interrupted by the tick resume rather than fail inside the reader
  // with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGPROF, &sa, nullptr);
  itimerval every{};
  every.it_interval.tv_usec = 20000;
  every.it_value.tv_usec = 20000;
  setitimer(ITIMER_PROF, &every, nullptr);
}

// Past the soft limit the kernel sends SIGXCPU, whose default action ends the child.
void LimitProcessorTime(unsigned seconds) {
  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) != 0) return;
  const rlim_t soft = seconds;
  // When the hard limit is below the requested seconds, the soft limit cannot be raised to it, so
  // the current limits are kept.
  if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_max < soft) return;
  cpu.rlim_cur = soft;
  setrlimit(RLIMIT_CPU, &cpu);
  signal(SIGXCPU, SIG_DFL);
}

// Past the time on the clock SIGALRM, whose default action ends the child: a read
// that waits (a file that never delivers its bytes) ends too.
void LimitClockTime(unsigned seconds) {
  // 0 means no wall-clock limit.
  if (seconds == 0) return;
  signal(SIGALRM, SIG_DFL);
  itimerval once{};
  once.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &once, nullptr);
}

// The thread that forked may block signals (a reading thread of the desktop host);
// the child's limits work through them.
void UnblockLimits() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGALRM, SIGXCPU, SIGPROF}) sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// ---- the stream -------------------------------------------------------------------------

class StreamWriter {
 public:
  // Bytes are gathered into 1 MiB chunks, and each full chunk is written at once. The first failed
  // write leaves ok_ false, and the && then skips every later write.
  explicit StreamWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk); }
  template <class T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&v, sizeof v);
  }
  template <class T>
  void Array(const std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    // Vectors and strings are written as a uint64 count followed by their raw bytes.
    // StreamReader's Count reads that count back and checks it.
    Put<uint64_t>(items.size());
    Bytes(items.data(), items.size() * sizeof(T));
  }
  void Text(const std::string& s) {
    Put<uint64_t>(s.size());
    Bytes(s.data(), s.size());
  }
  // Finish must be called last: it writes the unfilled tail of the buffer and reports whether
  // every write succeeded.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  // Input larger than the room left is split across chunks, so the buffer never grows past kChunk.
  void Bytes(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const std::size_t room = kChunk - buffer_.size();
      const std::size_t n = size < room ? size : room;
      buffer_.append(p, n);
      p += n;
      size -= n;
      if (buffer_.size() == kChunk) Flush();
    }
  }
  void Flush() {
    ok_ = ok_ && WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

// The field order here must match ReadResult exactly, because the stream carries no tags, only
// counts and raw bytes.
bool WriteResult(int fd, const PartsResult& r) {
  StreamWriter w(fd);
  w.Put(kMagic);
  w.Put<uint8_t>(r.ok ? 1 : 0);
  w.Text(r.error);
  w.Put<uint64_t>(r.warnings.size());
  for (const std::string& s : r.warnings) w.Text(s);
  w.Put<uint64_t>(r.companions.size());
  for (const std::string& s : r.companions) w.Text(s);
  w.Put<uint64_t>(r.parts.size());
  for (const MeshData& m : r.parts) {
    w.Text(m.name);
    w.Array(m.vertices);
    w.Array(m.uvs);
    w.Put<uint64_t>(m.faces.size());
    for (const FaceData& f : m.faces) {
      w.Put(f.material);
      w.Array(f.corners);
      w.Put<uint64_t>(f.holes.size());
      for (const auto& h : f.holes) w.Array(h);
    }
    w.Put<uint64_t>(m.materials.size());
    for (const Material& mat : m.materials) {
      w.Text(mat.name);
      w.Put(mat.kd);
      w.Put(mat.ka);
      w.Put(mat.ks);
      w.Put(mat.ns);
      w.Put(mat.d);
      w.Text(mat.mapKd);
      w.Put(mat.metallic);
      w.Put(mat.roughness);
      w.Put(mat.emission);
      w.Put(mat.emissionStrength);
      w.Put(mat.alphaMode);
      w.Put(mat.alphaCutoff);
      w.Put(mat.normalScale);
      // The texture slots are a fixed-size array, so no count is written. The reader walks the
      // same array.
      for (const Texture& t : mat.textures) {
        w.Text(t.file);
        // A flag byte marks whether an embedded image follows.
        w.Put<uint8_t>(t.image ? 1 : 0);
        if (t.image) w.Text(*t.image);
        w.Text(t.mimeType);
        w.Put(t.uvChannel);
      }
    }
    w.Array(m.attributes.normals);
    w.Put<uint64_t>(m.attributes.uvChannels.size());
    for (const auto& ch : m.attributes.uvChannels) w.Array(ch);
    w.Array(m.attributes.colors);
  }
  w.Put(kMagic);
  return w.Finish();
}

// After the first read past the end, ok_ stays false and every later read copies nothing. Callers
// can therefore read a whole record and check ok() once.
class StreamReader {
 public:
  StreamReader(const char* data, std::size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  template <class T>
  T Get() {
    // The value is zero-initialised, so a failed read yields zero rather than garbage.
    T v{};
    Bytes(&v, sizeof v);
    return v;
  }
  template <class T>
  void Get(T* v) {
    Bytes(v, sizeof *v);
  }
  // A count of items of itemBytes each: 0 (and the stream marked bad) when the bytes
  // left cannot hold them.
  std::size_t Count(std::size_t itemBytes) {
    const uint64_t n = Get<uint64_t>();
    // The count must fit in the bytes left. For example, with 100 bytes left and 8-byte items, at
    // most 12 items fit, so a count of 13 marks the stream bad and returns 0. An item size of 0 is
    // treated as 1.
    if (!ok_ || n > static_cast<uint64_t>(end_ - p_) / (itemBytes ? itemBytes : 1)) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  template <class T>
  void Array(std::vector<T>* items) {
    // The count is checked before the resize, so the allocation never exceeds the bytes actually
    // left in the stream.
    items->resize(Count(sizeof(T)));
    Bytes(items->data(), items->size() * sizeof(T));
  }
  std::string Text() {
    std::string s(Count(1), '\0');
    Bytes(s.data(), s.size());
    return s;
  }

 private:
  void Bytes(void* out, std::size_t size) {
    if (!ok_ || size > static_cast<std::size_t>(end_ - p_)) {
      ok_ = false;
      return;
    }
    // The memcpy is guarded because an empty vector's data() may be null.
    if (size) std::memcpy(out, p_, size);
    p_ += size;
  }
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// The smallest encodings, which bound the counts read before their items.
constexpr std::size_t kMinText = sizeof(uint64_t);
// The smallest face is its material plus two count words: corners and holes.
constexpr std::size_t kMinFace = sizeof(uint16_t) + 2 * sizeof(uint64_t);
constexpr std::size_t kMinPart = kMinText + 8 * sizeof(uint64_t);
// The material bound mirrors WriteResult: name and mapKd, 19 floats, the alphaMode byte, and for
// each texture slot two texts, the flag byte and uvChannel.
constexpr std::size_t kMinMaterial =
    2 * kMinText + 19 * sizeof(float) + 1 + kTextureSlots * (2 * kMinText + 1 + sizeof(int));

// Returns false on a wrong leading word, an out-of-range alphaMode, any overrun, or a missing
// trailing word. out may be partly filled when it fails.
bool ReadResult(const char* data, std::size_t size, PartsResult* out) {
  StreamReader r(data, size);
  if (r.Get<uint32_t>() != kMagic) return false;
  out->ok = r.Get<uint8_t>() != 0;
  out->error = r.Text();
  out->warnings.resize(r.Count(kMinText));
  for (std::string& s : out->warnings) s = r.Text();
  out->companions.resize(r.Count(kMinText));
  for (std::string& s : out->companions) s = r.Text();
  out->parts.resize(r.Count(kMinPart));
  for (MeshData& m : out->parts) {
    m.name = r.Text();
    r.Array(&m.vertices);
    r.Array(&m.uvs);
    m.faces.resize(r.Count(kMinFace));
    for (FaceData& f : m.faces) {
      r.Get(&f.material);
      r.Array(&f.corners);
      // Each hole needs at least its own count word.
      f.holes.resize(r.Count(sizeof(uint64_t)));
      for (auto& h : f.holes) r.Array(&h);
    }
    m.materials.resize(r.Count(kMinMaterial));
    for (Material& mat : m.materials) {
      mat.name = r.Text();
      r.Get(&mat.kd);
      r.Get(&mat.ka);
      r.Get(&mat.ks);
      r.Get(&mat.ns);
      r.Get(&mat.d);
      mat.mapKd = r.Text();
      r.Get(&mat.metallic);
      r.Get(&mat.roughness);
      r.Get(&mat.emission);
      r.Get(&mat.emissionStrength);
      r.Get(&mat.alphaMode);
      // alphaMode was copied as a raw value, so anything past kBlend is not a valid enumerator and
      // rejects the stream.
      if (static_cast<uint8_t>(mat.alphaMode) > static_cast<uint8_t>(AlphaMode::kBlend))
        return false;
      r.Get(&mat.alphaCutoff);
      r.Get(&mat.normalScale);
      for (Texture& t : mat.textures) {
        t.file = r.Text();
        if (r.Get<uint8_t>() != 0) t.image = std::make_shared<const std::string>(r.Text());
        t.mimeType = r.Text();
        r.Get(&t.uvChannel);
      }
    }
    r.Array(&m.attributes.normals);
    m.attributes.uvChannels.resize(r.Count(sizeof(uint64_t)));
    for (auto& ch : m.attributes.uvChannels) r.Array(&ch);
    r.Array(&m.attributes.colors);
    // Stops at the first bad part instead of walking the remaining counts, which read as zero
    // anyway.
    if (!r.ok()) return false;
  }
  return r.Get<uint32_t>() == kMagic && r.ok();
}

// ---- the parent -------------------------------------------------------------------------

int ResultFile() {
  // Both paths give a descriptor with close-on-exec set, so programs started later do not inherit
  // it.
  const int fd = memfd_create("meldra-read", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  // Kernels without memory files: an unlinked temporary file does the same.
  std::FILE* f = std::tmpfile();
  if (!f) return -1;
  // The duplicate keeps the unlinked file alive after fclose releases the FILE.
  const int copy = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  std::fclose(f);
  return copy;
}

// These signals come from a fault inside the reader itself. Any other signal, such as a kill from
// outside, is reported as "stopped".
bool IsCrash(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGABRT || sig == SIGILL || sig == SIGFPE ||
         sig == SIGTRAP || sig == SIGSYS;
}

// Only error is set.
PartsResult Failure(const std::string& label, const std::string& why) {
  PartsResult r;
  r.error = label + ": " + why;
  return r;
}

}  // namespace

ChildBudget BudgetFor(std::size_t inputBytes) {
  ChildBudget b;
  constexpr std::size_t kBase = std::size_t{256} << 20;
  // The memory budget is 256 MiB plus 64 times the input size, with an overflow guard. For
  // example, a 10 MiB file gets 896 MiB.
  b.memoryBytes = inputBytes > (SIZE_MAX - kBase) / 64 ? SIZE_MAX : kBase + 64 * inputBytes;
  // Bounded by the machine: a huge file (a sparse one costs nothing on disk) must not
  // let the reader take all memory before it is stopped.
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // This caps the budget at half the physical memory, but never below 256 MiB. On an 8 GiB
  // machine, a budget of 896 MiB stays as it is, while a computed 40 GiB drops to 4 GiB.
  if (pages > 0 && page > 0)
    b.memoryBytes = std::min(b.memoryBytes, std::max(kBase, static_cast<std::size_t>(pages) / 2 *
                                                                static_cast<std::size_t>(page)));
  // Each time limit adds one second per MiB of input to its base, capped at 86400 s. For example,
  // 100 MiB gets 160 s of CPU and 130 s on the clock.
  b.cpuSeconds = static_cast<unsigned>(std::min<std::size_t>(60 + (inputBytes >> 20), 86400));
  b.wallSeconds = static_cast<unsigned>(std::min<std::size_t>(30 + (inputBytes >> 20), 86400));
  return b;
}

PartsResult ReadIsolated(const std::string& label, const ChildBudget& budget,
                         const std::function<PartsResult()>& read) {
  const UniqueFd file(ResultFile());
  // Without a result file or a child process, read runs in this process with none of the limits.
  if (file.get() < 0) return read();
  const pid_t child = fork();
  if (child < 0) return read();
  if (child == 0) {
    // Only _exit from here on: the parent's buffered streams, atexit work and
    // connections (a window system's) stay the parent's.
    UnblockLimits();
    LimitProcessorTime(budget.cpuSeconds);
    LimitClockTime(budget.wallSeconds);
    WatchMemory(budget.memoryBytes);
    bool written = false;
    // If read throws bad_alloc, a short failure record is written instead. Any other exception
    // writes nothing, and the child exits with kExitWriteFailed.
    try {
      written = WriteResult(file.get(), read());
    } catch (const std::bad_alloc&) {
      written = WriteResult(file.get(), Failure(label, "out of memory"));
    } catch (...) {}
    _exit(written ? kExitWritten : kExitWriteFailed);
  }

  int status = 0;
  // waitpid is retried when a signal interrupts it. Any other error ends the wait with a failure.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return Failure(label, std::string("cannot read this file: ") + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // The time message names whichever limit fired: CPU seconds for SIGXCPU, clock seconds for
    // SIGALRM.
    if (sig == SIGXCPU || sig == SIGALRM)
      return Failure(label,
                     "cannot read this file: the model reader found no end to it in " +
                         std::to_string(sig == SIGXCPU ? budget.cpuSeconds : budget.wallSeconds) +
                         " s");
    return Failure(
        label, IsCrash(sig) ? "cannot read this file: the model reader crashed on it (signal " +
                                  std::to_string(sig) + ")"
                            : "the model reader was stopped (signal " + std::to_string(sig) + ")");
  }
  // Any status other than a normal exit is reported as code -1.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kExitOverBudget) return Failure(label, "out of memory");
  if (code != kExitWritten)
    return Failure(label, "cannot read this file: the model reader failed (exit " +
                              std::to_string(code) + ")");

  struct stat st {};
  // A size of zero means the child exited with 0 but left nothing in the file.
  if (fstat(file.get(), &st) != 0 || st.st_size <= 0)
    return Failure(label, "cannot read this file: the model reader gave no result");
  MappedFile stream;
  // The map starts at offset 0 of the shared file, so the child's write position does not matter.
  if (!stream.Map(file.get(), static_cast<std::size_t>(st.st_size)))
    return Failure(label, std::string("cannot read this file: ") + std::strerror(errno));
  PartsResult result;
  bool complete = false;
  // Only bad_alloc is caught here. Every count ReadResult resizes by is bounded by the stream
  // size.
  try {
    complete = ReadResult(stream.data(), stream.size(), &result);
  } catch (const std::bad_alloc&) {
    return Failure(label, "out of memory");
  }
  if (!complete)
    return Failure(label, "cannot read this file: the model reader's result is incomplete");
  return result;
}

}  // namespace tsxhost
