// The checks before the library: PLY bodies, OFF and AMF files.
#include "io/precheck.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "io/faces.hpp"

namespace tsxhost {
namespace {

// Newline is left out so that Words can count lines as it passes them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A number as PLY, OFF and AMF write them (decimal, optional sign and exponent).
bool IsNumber(std::string_view t) {
  // from_chars refuses a leading '+', so one is dropped here; "-" is accepted by from_chars
  // itself.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  // Refuses an empty word and a doubled sign such as "++1".
  if (t.empty() || t[0] == '+') return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole word must be used, so "1.5x" fails, while a value too large for a double, such as
  // "1e999", still counts as a number.
  return end == t.data() + t.size() && (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// An integer with an optional '+'; an overflowing value or "3.0" fails, and a negative one passes,
// so callers check for n < 0.
bool ToCount(std::string_view t, long long* out) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && end == t.data() + t.size();
}

// Whitespace-separated words over a text, with the line each one is on.
class Words {
 public:
  // at and line let scanning start in the middle of a text, such as a PLY body with the line it
  // starts on.
  explicit Words(std::string_view text, std::size_t at = 0, long line = 1)
      : s_(text), i_(at), line_(line) {}
  // Skips blanks and newlines, counting each newline, so line() afterwards is the line of the word
  // just returned.
  bool Next(std::string_view* word) {
    while (i_ < s_.size() && (IsBlank(s_[i_]) || s_[i_] == '\n')) {
      if (s_[i_] == '\n') ++line_;
      ++i_;
    }
    if (i_ >= s_.size()) return false;
    const std::size_t start = i_;
    while (i_ < s_.size() && !IsBlank(s_[i_]) && s_[i_] != '\n') ++i_;
    *word = s_.substr(start, i_ - start);
    return true;
  }
  long line() const { return line_; }

 private:
  std::string_view s_;
  std::size_t i_;
  long line_;
};

// Only "vertex" is irregular; "face" becomes "faces".
std::string Plural(const std::string& element) {
  if (element == "vertex") return "vertices";
  return element + "s";
}

// have is the number of whole elements read before the bytes or words ran out.
std::string Truncated(std::size_t have, std::size_t want, const std::string& element) {
  return "truncated: " + CountText(have) + " of " + CountText(want) + " " + Plural(element);
}

std::string AtLine(long line) { return " (line " + std::to_string(line) + ")"; }

// "'WORD' where WHAT goes (line N)", built by appending (GCC 12 warns falsely about a
// chain of + on these temporaries).
std::string Misplaced(std::string_view word, const char* what, long line) {
  std::string s = "'";
  s += Excerpt(word);
  s += "' where ";
  s += what;
  s += " goes";
  s += AtLine(line);
  return s;
}

// ---- PLY ----------------------------------------------------------------------------------

struct PlyProperty {
  int size = 0;       // bytes of the value, or of each list entry
  int countSize = 0;  // bytes of a list's count; 0 for a plain value
  // Signed count types are sign-extended by readCount, so a negative length can be reported.
  bool countSigned = false;
};
struct PlyElement {
  std::string name;
  std::size_t count = 0;
  std::vector<PlyProperty> properties;
};

// 0 for a type name it does not know, which ParsePlyHeader takes as a header it cannot use.
int TypeSize(std::string_view t) {
  if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
  if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
  if (t == "int" || t == "uint" || t == "int32" || t == "uint32" || t == "float" || t == "float32")
    return 4;
  if (t == "double" || t == "float64") return 8;
  return 0;
}

bool IsSignedType(std::string_view t) {
  return t == "char" || t == "int8" || t == "short" || t == "int16" || t == "int" || t == "int32";
}

// The header's elements, format and where the body starts; false when the header is not
// one CheckPlyHeader passes (the library then says why).
bool ParsePlyHeader(std::string_view bytes, std::vector<PlyElement>* elements, std::string* format,
                    std::size_t* body, long* bodyLine) {
  std::size_t at = 0;
  // Incremented before each line is handled, so the first line is 1.
  long line = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    // A header whose last line has no newline never reaches end_header and is refused.
    if (end == std::string_view::npos) return false;
    ++line;
    Words words(bytes.substr(at, end - at));
    at = end + 1;
    std::string_view key, a, b, c, d;
    if (!words.Next(&key)) continue;
    if (key == "end_header") {
      *body = at;
      *bodyLine = line + 1;
      return true;
    }
    if (key == "format" && words.Next(&a)) *format = std::string(a);
    // A missing or non-integer count, or a negative one, rejects the header.
    if (key == "element" && words.Next(&a) && words.Next(&b)) {
      long long n = 0;
      if (!ToCount(b, &n) || n < 0) return false;
      elements->push_back({std::string(a), static_cast<std::size_t>(n), {}});
    }
    // Properties before any element are ignored.
    if (key == "property" && !elements->empty() && words.Next(&a)) {
      PlyProperty p;
      // A "list" without its two types falls to the else branch, where TypeSize("list") is 0 and
      // the header is refused.
      if (a == "list" && words.Next(&b) && words.Next(&c) && words.Next(&d)) {
        p.countSize = TypeSize(b);
        p.countSigned = IsSignedType(b);
        p.size = TypeSize(c);
      } else {
        p.size = TypeSize(a);
      }
      // Only the value or entry size is checked here; the count's size is not.
      if (p.size == 0) return false;
      elements->back().properties.push_back(p);
    }
  }
  return false;
}

std::string CheckPlyAscii(std::string_view bytes, const std::vector<PlyElement>& elements,
                          std::size_t body, long bodyLine) {
  Words words(bytes, body, bodyLine);
  std::string_view w;
  // Elements are read in header order, each instance property by property, a list as its count and
  // then that many numbers.
  for (const PlyElement& e : elements) {
    for (std::size_t i = 0; i < e.count; ++i) {
      for (const PlyProperty& p : e.properties) {
        if (!words.Next(&w)) return Truncated(i, e.count, e.name);
        if (!IsNumber(w)) return Misplaced(w, "a number", words.line());
        if (p.countSize == 0) continue;
        long long n = 0;
        // The count must also be a non-negative integer: "3.0" passes IsNumber but fails here.
        if (!ToCount(w, &n) || n < 0) return Misplaced(w, "a list length", words.line());
        for (long long k = 0; k < n; ++k) {
          if (!words.Next(&w)) return Truncated(i, e.count, e.name);
          if (!IsNumber(w)) return Misplaced(w, "a number", words.line());
        }
      }
    }
  }
  // Words after the last element are not looked at.
  return {};
}

std::string CheckPlyBinary(std::string_view bytes, const std::vector<PlyElement>& elements,
                           std::size_t body, bool bigEndian) {
  std::size_t at = body;
  // Builds the count most significant byte first: for a little-endian ushort with bytes 05 01, k=0
  // reads index 1 and k=1 reads index 0, giving 0x0105 = 261.
  auto readCount = [&](const PlyProperty& p, long long* n) {
    uint64_t v = 0;
    for (int k = 0; k < p.countSize; ++k) {
      const auto byte = static_cast<unsigned char>(
          bytes[at + static_cast<std::size_t>(bigEndian ? k : p.countSize - 1 - k)]);
      v = (v << 8) | byte;
    }
    at += static_cast<std::size_t>(p.countSize);
    // Sign extension: a char count byte FF sets every higher bit, giving -1; at 8 bytes the shift
    // would be 64 bits, which is undefined, hence the size guard.
    if (p.countSigned && p.countSize < 8 && (v >> (8 * p.countSize - 1)) & 1)
      v |= ~uint64_t{0} << (8 * p.countSize);
    *n = static_cast<long long>(v);
  };
  for (const PlyElement& e : elements) {
    // An element with no list has a fixed size, so its whole run can be skipped at once.
    bool fixed = true;
    std::size_t size = 0;
    for (const PlyProperty& p : e.properties) {
      fixed = fixed && p.countSize == 0;
      size += static_cast<std::size_t>(p.size);
    }
    if (fixed) {
      const std::size_t left = bytes.size() - at;
      // Comparing count with left / size avoids the product overflowing; an element with no
      // properties takes no bytes.
      if (size > 0 && e.count > left / size) return Truncated(left / size, e.count, e.name);
      at += e.count * size;
      continue;
    }
    for (std::size_t i = 0; i < e.count; ++i) {
      for (const PlyProperty& p : e.properties) {
        if (p.countSize == 0) {
          if (bytes.size() - at < static_cast<std::size_t>(p.size))
            return Truncated(i, e.count, e.name);
          at += static_cast<std::size_t>(p.size);
          continue;
        }
        // readCount reads without bounds checks, so the count's bytes are checked here first.
        if (bytes.size() - at < static_cast<std::size_t>(p.countSize))
          return Truncated(i, e.count, e.name);
        long long n = 0;
        readCount(p, &n);
        if (n < 0)
          return "a list of negative length in " + Plural(e.name) + " (" + Plural(e.name) + " " +
                 CountText(i) + ")";
        // Divides instead of multiplying to keep large lengths from overflowing; p.size is never 0
        // after ParsePlyHeader.
        if (static_cast<uint64_t>(n) > (bytes.size() - at) / static_cast<std::size_t>(p.size))
          return Truncated(i, e.count, e.name);
        at += static_cast<std::size_t>(n) * static_cast<std::size_t>(p.size);
      }
    }
  }
  // Bytes after the last element are not reported.
  return {};
}

// The XML element's text from just after its opening tag, without surrounding spaces.
std::string_view ElementText(std::string_view bytes, std::size_t from) {
  // The text runs to the next '<' or the end, so "<x> 1.5 </x>" gives "1.5".
  const std::size_t end = bytes.find('<', from);
  std::string_view t =
      bytes.substr(from, (end == std::string_view::npos ? bytes.size() : end) - from);
  while (!t.empty() && (IsBlank(t.front()) || t.front() == '\n')) t.remove_prefix(1);
  while (!t.empty() && (IsBlank(t.back()) || t.back() == '\n')) t.remove_suffix(1);
  return t;
}

}  // namespace

std::string Excerpt(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above pass unchanged, so a multi-byte character can be cut at the 40th
    // byte.
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (text.size() > kShown) out += "...";
  return out;
}

std::string CheckPlyBody(std::string_view bytes) {
  std::vector<PlyElement> elements;
  std::string format;
  std::size_t body = 0;
  long bodyLine = 0;
  // A header this parser cannot use gives an empty result, leaving the error to the library's own
  // header check.
  if (!ParsePlyHeader(bytes, &elements, &format, &body, &bodyLine)) return {};
  if (format == "ascii") return CheckPlyAscii(bytes, elements, body, bodyLine);
  if (format == "binary_little_endian") return CheckPlyBinary(bytes, elements, body, false);
  if (format == "binary_big_endian") return CheckPlyBinary(bytes, elements, body, true);
  // A missing format line leaves format empty and is reported as the unknown format ''.
  return "an unknown PLY format '" + Excerpt(format) + "'";
}

std::string CheckOff(std::string_view bytes) {
  // Lines without their comments; blank lines skipped.
  std::size_t at = 0;
  long line = 0;
  // Gives the next line that has a word once its '#' comment is cut; line counts every line read,
  // skipped ones included.
  auto nextLine = [&](std::string_view* out) {
    while (at < bytes.size()) {
      std::size_t end = bytes.find('\n', at);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view l = bytes.substr(at, end - at);
      // Past the last line at goes beyond the end, which ends the loop.
      at = end + 1;
      ++line;
      const std::size_t hash = l.find('#');
      if (hash != std::string_view::npos) l = l.substr(0, hash);
      std::string_view w;
      if (Words(l).Next(&w)) {
        *out = l;
        return true;
      }
    }
    return false;
  };
  std::string_view l, w;
  if (!nextLine(&l)) return "empty file";
  Words first(l);
  first.Next(&w);
  std::size_t coordinates = 3;
  // A first word ending in "OFF" is the keyword with its prefixes, so "4OFF" means 4 coordinates;
  // any other first word is read as the counts line.
  if (w.size() >= 3 && w.substr(w.size() - 3) == "OFF") {
    const std::string_view prefix = w.substr(0, w.size() - 3);
    if (prefix.find('n') != std::string_view::npos)
      return {};  // dimension given apart: left to the library
    if (prefix.find('4') != std::string_view::npos) coordinates = 4;
    std::string_view rest;
    if (first.Next(&rest)) {
      if (rest == "BINARY") return {};  // binary OFF: left to the library
      // Counts that follow the keyword on its own line are read from where they start.
      l = l.substr(
          static_cast<std::size_t>(rest.data() - l.data()));  // counts on the keyword's line
    } else if (!nextLine(&l)) {
      return "no counts after 'OFF'";
    }
  }
  long long counts[2] = {-1, -1};
  {
    Words c(l);
    // Only the vertex and face counts are required; a third word is not checked.
    for (long long& n : counts)
      if (!c.Next(&w) || !ToCount(w, &n) || n < 0)
        return "the counts line '" + Excerpt(l) + "' is not 'vertices faces edges'" + AtLine(line);
  }
  const auto nv = static_cast<std::size_t>(counts[0]), nf = static_cast<std::size_t>(counts[1]);
  for (std::size_t i = 0; i < nv; ++i) {
    if (!nextLine(&l)) return Truncated(i, nv, "vertex");
    Words v(l);
    std::size_t n = 0;
    while (v.Next(&w)) {
      if (!IsNumber(w)) return Misplaced(w, "a number", line);
      ++n;
    }
    // Words beyond the coordinates, such as colors, are allowed as long as they are numbers.
    if (n < coordinates) return "a vertex of " + std::to_string(n) + " coordinates" + AtLine(line);
  }
  for (std::size_t i = 0; i < nf; ++i) {
    if (!nextLine(&l)) return Truncated(i, nf, "face");
    Words f(l);
    long long corners = 0;
    // The corner count must be an integer; "3.0" is refused.
    if (!f.Next(&w) || !ToCount(w, &corners)) return Misplaced(w, "a corner count", line);
    // Also catches a negative count.
    if (corners < 3) return "a face of " + std::to_string(corners) + " corners" + AtLine(line);
    for (long long k = 0; k < corners; ++k) {
      long long index = 0;
      if (!f.Next(&w))
        return "a face of " + std::to_string(corners) + " corners lists " + std::to_string(k) +
               AtLine(line);
      if (!ToCount(w, &index)) return Misplaced(w, "a vertex index", line);
      // Indices are 0-based, so with 4 vertices only 0 to 3 are accepted.
      if (index < 0 || static_cast<std::size_t>(index) >= nv)
        return "vertex index " + std::to_string(index) + " out of range (" + CountText(nv) +
               " vertices)" + AtLine(line);
    }
    // Words after the corners, such as a color, must be numbers.
    while (f.Next(&w))
      if (!IsNumber(w)) return Misplaced(w, "a number", line);
  }
  return {};
}

std::string CheckAmf(std::string_view bytes) {
  // "PK" opens a zip archive, the compressed form.
  if (bytes.substr(0, 2) == "PK") return {};  // compressed: left to the library
  // Only these six tags are checked, each occurrence found by a plain text search.
  static const char* const kNumbers[] = {"<x>", "<y>", "<z>", "<v1>", "<v2>", "<v3>"};
  for (const char* tag : kNumbers) {
    const std::size_t length = std::strlen(tag);
    for (std::size_t at = bytes.find(tag); at != std::string_view::npos;
         at = bytes.find(tag, at + length)) {
      const std::string_view text = ElementText(bytes, at + length);
      if (IsNumber(text)) continue;
      // The line is found by counting newlines before the tag, only once a value fails.
      const long line = 1 + static_cast<long>(std::count(
                                bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'));
      return Misplaced(text, (std::string("a number of ") + tag).c_str(), line);
    }
  }
  return {};
}

}  // namespace tsxhost
