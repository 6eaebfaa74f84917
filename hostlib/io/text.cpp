// UTF-16 to UTF-8 through the C library's iconv.
#include "io/text.hpp"

#include <iconv.h>

#include <cerrno>

namespace tsxhost {
namespace {

// One conversion descriptor, closed on every way out.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool IsControl(unsigned char c) {
  return c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
         c == 0x7F;
}

}  // namespace

bool StartsWithUtf16Mark(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

std::optional<std::string> Utf16AsUtf8(std::string_view bytes) {
  if (!StartsWithUtf16Mark(bytes) || bytes.size() % 2 != 0) return std::nullopt;
  // "UTF-16" reads the mark, takes the byte order from it and leaves it out.
  Converter cd("UTF-8", "UTF-16");
  if (!cd.ok()) return std::nullopt;
  std::string out(bytes.size() / 2 * 3 + 16, '\0');  // a UTF-16 unit gives at most 3 bytes
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* put = out.data();
  std::size_t outLeft = out.size();
  if (iconv(cd.get(), &in, &inLeft, &put, &outLeft) == static_cast<std::size_t>(-1))
    return std::nullopt;
  out.resize(out.size() - outLeft);
  for (const char c : out)
    if (IsControl(static_cast<unsigned char>(c))) return std::nullopt;
  return out;
}

}  // namespace tsxhost
