// The text of OBJ and MTL files as their reader and writer meet it: the file's bytes,
// lines and whitespace-separated tokens, numbers read exactly as std::from_chars reads
// them, and names quoted in messages or written as one line. Not installed; used by the
// OBJ reader and writer and the material library code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "io/mappedfile.hpp"

namespace tsxhost::objtext {

// A file's bytes: a regular file is mapped (its pages come from the page cache, nothing
// is copied), anything else is read whole into a buffer.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  std::string_view view() const {
    return map_.data() ? std::string_view(map_.data(), map_.size())
                       : std::string_view(buffer_.get(), size_);
  }
  // Whether the mapped file was cut short while it was read.
  bool cut() const { return map_.cut(); }
  void Clear() {
    map_.Unmap();
    buffer_.reset();
    size_ = 0;
  }
  bool Map(int fd, std::size_t size) { return map_.Map(fd, size); }
  void Adopt(std::unique_ptr<char[]> buffer, std::size_t size) {
    buffer_ = std::move(buffer);
    size_ = size;
  }

 private:
  MappedFile map_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

// Reads the file whole: mapped when it is a regular file that tells its size, else read
// to its end (a file of the proc file system). False with why set when it cannot be
// opened (only regular files are) or read.
bool ReadWholeFile(const std::string& path, FileText* out, std::string* why);

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// Line-by-line walk over a buffer; a leading UTF-8 byte-order mark is skipped, "\r\n"
// and "\n" both end a line.
class Lines {
 public:
  explicit Lines(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }
  bool Next(std::string_view* line) {
    if (p_ >= end_) return false;
    const char* nl =
        static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
    const char* stop = nl ? nl : end_;
    *line = std::string_view(p_, static_cast<std::size_t>(stop - p_));
    p_ = nl ? nl + 1 : end_;
    ++number_;
    return true;
  }
  long number() const { return number_; }
  // Where the next line starts.
  const char* Position() const { return p_; }

 private:
  const char* p_;
  const char* end_;
  long number_ = 0;
};

// Whitespace-separated tokens of one line.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : s_(line) {}
  bool Next(std::string_view* token) {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    if (i_ >= s_.size()) return false;
    const std::size_t start = i_;
    while (i_ < s_.size() && !IsSpace(s_[i_])) ++i_;
    *token = s_.substr(start, i_ - start);
    return true;
  }
  // The rest of the line as it is, not consumed.
  std::string_view Remaining() const { return s_.substr(i_); }
  // The rest of the line without surrounding whitespace.
  std::string_view Rest() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    std::size_t e = s_.size();
    while (e > i_ && IsSpace(s_[e - 1])) --e;
    return s_.substr(i_, e - i_);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Line (1-based) of the first binary byte, or 0. Blocks of sixteen bytes are tested at
// once; the block that holds one is looked at byte by byte.
long FirstBinaryLine(std::string_view text);

// Tokens after the first byte of a line: bytes up to a space (a signed char, so bytes
// of 0x80 and up count too) followed by one above it.
std::size_t TokenStarts(const char* p, const char* stop);

enum class NumberStatus { kOk, kBad, kNonFinite };

// A decimal number as a float, correctly rounded; "inf", "nan" and values beyond the
// float range are non-finite; values below it become 0 or subnormal.
NumberStatus ParseFloat(std::string_view token, float* out);

// A decimal integer (a plus sign allowed); false when the token is no integer or out of range.
bool ParseInt(std::string_view token, long long* out);

// Numbers in mesh files repeat (grid coordinates, texture atlases): each of a few
// thousand slots remembers the last short number text that hashed there and its value,
// which spares most conversions. Only numbers that read are remembered.
class NumberMemo {
 public:
  NumberMemo() : slots_(new Slot[kSlots]) {}
  NumberStatus Parse(std::string_view token, float* out) {
    if (token.empty() || token.size() > kLongest) return ParseFloat(token, out);
    // The text as two words that between them hold every byte (overlapping when it is
    // shorter than 16), read within the token: hashed and compared a word at a time.
    const Words w = WordsOf(token.data(), token.size());
    const uint64_t h =
        (w.head * 0x9E3779B97F4A7C15ull) ^ (w.tail * 0xC2B2AE3D27D4EB4Full) ^ token.size();
    Slot& slot = slots_[(h ^ (h >> 29) ^ (h >> 47)) & (kSlots - 1)];
    if (slot.length == token.size()) {
      const Words kept = WordsOf(slot.text, token.size());
      if (kept.head == w.head && kept.tail == w.tail) {
        *out = slot.value;
        return NumberStatus::kOk;
      }
    }
    const NumberStatus status = ParseFloat(token, out);
    if (status == NumberStatus::kOk) {
      std::memcpy(slot.text, token.data(), token.size());
      slot.length = static_cast<uint8_t>(token.size());
      slot.value = *out;
    }
    return status;
  }

 private:
  static constexpr std::size_t kLongest = 15;
  static constexpr std::size_t kSlots = 1 << 14;
  struct Words {
    uint64_t head, tail;
  };
  // n from 1 to 16: the first and the last 8 bytes (4 when n < 8; the bytes one by one
  // when n < 4), so that two texts of one length are equal when their words are.
  static Words WordsOf(const char* p, std::size_t n) {
    Words w{0, 0};
    if (n >= 8) {
      std::memcpy(&w.head, p, 8);
      std::memcpy(&w.tail, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t a = 0, b = 0;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      w.head = a;
      w.tail = b;
    } else {
      for (std::size_t i = 0; i < n; ++i)
        w.head |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return w;
  }
  struct Slot {
    char text[kLongest];
    uint8_t length = 0;  // 0: empty
    float value = 0.0f;
  };
  std::unique_ptr<Slot[]> slots_;
};

// The token in single quotes for a message, cut after 40 characters.
std::string Quote(std::string_view s);

// A name as one line of text: control characters become '_', outer spaces go.
std::string OneLine(const std::string& name);

// First problem found; the reader stops there.
struct Failure {
  long line = 0;
  std::string problem;
  bool partOnly = false;  // the face's part is broken (a corner count or index), not the file
};

}  // namespace tsxhost::objtext
