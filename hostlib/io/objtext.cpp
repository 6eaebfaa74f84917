#include "io/objtext.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "io/companions.hpp"

namespace tsxhost::objtext {
namespace {

// Reads a file that cannot be mapped (a file of the proc file system) to its end.
bool ReadToEnd(int fd, std::size_t capacity, FileText* out, std::string* why) {
  std::unique_ptr<char[]> bytes(new char[capacity]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), bytes.get(), size);
      bytes = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, bytes.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "read error";
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out->Adopt(std::move(bytes), size);
  return true;
}

// A byte that no text file holds: the file is binary.
bool IsBinaryByte(unsigned char c) {
  return c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
         c == 0x7F;
}

// Sixteen bytes at a time (the compiler's vector extension: SSE2 on x86-64).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Signed16 = signed char __attribute__((vector_size(16)));

Bytes16 Load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any lane is set.
bool AnyLane(Bytes16 lanes) {
  uint64_t half[2];
  std::memcpy(half, &lanes, sizeof half);
  return (half[0] | half[1]) != 0;
}

// Number of set lanes (lanes are 0 or 0xFF).
int CountLanes(Bytes16 lanes) {
  uint64_t half[2];
  std::memcpy(half, &lanes, sizeof half);
  // The lanes' low bits summed by one multiplication (at most 16, no carry between lanes).
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  return static_cast<int>((((half[0] & kOnes) + (half[1] & kOnes)) * kOnes) >> 56);
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileText* out, std::string* why) {
  const UniqueFd file(OpenRegularFile(path, why));
  const int fd = file.get();
  if (fd < 0) return false;
  struct stat st {};
  std::size_t capacity = 1 << 16;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    if (out->Map(fd, static_cast<std::size_t>(st.st_size))) return true;
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  // A file of the proc file system tells no size.
  return ReadToEnd(fd, capacity, out, why);
}

// Line (1-based) of the first binary byte, or 0. Blocks of sixteen bytes are tested at
// once; the block that holds one is looked at byte by byte.
long FirstBinaryLine(std::string_view text) {
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const Bytes16 c = Load16(text.data() + i);
    const Bytes16 control = (c < 0x20) & ((c - 9) > 4);  // below space, but no \t\n\v\f\r
    if (AnyLane(reinterpret_cast<Bytes16>(control | (c == 0x7F)))) break;
  }
  for (; i < text.size(); ++i) {
    if (IsBinaryByte(static_cast<unsigned char>(text[i])))
      return 1 +
             static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
  }
  return 0;
}

// Tokens after the first byte of a line: bytes up to a space (a signed char, so bytes
// of 0x80 and up count too) followed by one above it.
std::size_t TokenStarts(const char* p, const char* stop) {
  std::size_t n = 0;
  const char* q = p;
  for (; q + 17 <= stop; q += 16) {
    const Signed16 a = reinterpret_cast<Signed16>(Load16(q));
    const Signed16 b = reinterpret_cast<Signed16>(Load16(q + 1));
    n += static_cast<std::size_t>(CountLanes(reinterpret_cast<Bytes16>((a <= ' ') & (b > ' '))));
  }
  for (; q + 1 < stop; ++q) n += q[0] <= ' ' && q[1] > ' ';
  return n;
}

NumberStatus ParseFloat(std::string_view token, float* out) {
  const char* b = token.data();
  const char* e = b + token.size();
  if (b != e && *b == '+') ++b;  // from_chars takes no plus sign
  if (b == e || *b == '+') return NumberStatus::kBad;
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ptr != e) return NumberStatus::kBad;
  if (ec == std::errc::result_out_of_range) {
    const std::string copy(b, e);
    v = std::strtof(copy.c_str(), nullptr);  // overflow gives inf, underflow 0 or subnormal
  } else if (ec != std::errc()) {
    return NumberStatus::kBad;
  }
  if (!std::isfinite(v)) return NumberStatus::kNonFinite;
  *out = v;
  return NumberStatus::kOk;
}

bool ParseInt(std::string_view token, long long* out) {
  const char* b = token.data();
  const char* e = b + token.size();
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  // Up to 18 plain digits cannot overflow: summed here, the rest by from_chars.
  if (e - b <= 18) {
    long long v = 0;
    const char* p = b;
    for (; p != e && static_cast<unsigned char>(*p - '0') <= 9; ++p) v = v * 10 + (*p - '0');
    if (p == e) {
      *out = v;
      return true;
    }
  }
  auto [ptr, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && ptr == e;
}

std::string Quote(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string q = "'";
  q.append(s.substr(0, kShown));
  if (s.size() > kShown) q += "...";
  return q + "'";
}

// A name as one line of text: control characters become '_', outer spaces go.
std::string OneLine(const std::string& name) {
  std::string n;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    n += u < 0x20 || u == 0x7F ? '_' : c;
  }
  const auto first = n.find_first_not_of(' ');
  return first == std::string::npos ? std::string()
                                    : n.substr(first, n.find_last_not_of(' ') - first + 1);
}

}  // namespace tsxhost::objtext
