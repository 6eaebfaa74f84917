#include "numtext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "errors.hpp"

namespace meldra {
namespace {

constexpr int kPrecision = 15;  // significant digits of the general format

[[noreturn]] void Reject(std::string_view text) {
  throw ConversionError("'" + std::string(text) + "' は浮動小数点数ではありません");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// General format: the value rounded to 15 significant digits, trailing zeros dropped.
// Plain decimals while the decimal exponent x of d.ddd x 10^x lies in -4 .. 14 (so
// 0.0001 and 999999999999999 stay plain); otherwise scientific, mantissa digits, "E",
// a "-" only for negative exponents, no leading zeros: "1E-5", "1.5E20".
std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";  // negative zero too

  // "%.14e" rounds to 15 significant digits (round-half-even on the exact binary value)
  // and gives the exponent after rounding: "-d.dddddddddddddde+XX".
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*e", kPrecision - 1, value);
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t e = s.find('e');
  const int exponent = std::stoi(s.substr(e + 1));
  std::string digits(1, s[0]);
  digits.append(s, 2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Built by appending: GCC 12 warns falsely (-Wrestrict) on some string concatenations.
  std::string out;
  if (negative) out += '-';
  if (exponent < -4 || exponent >= kPrecision) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("E").append(std::to_string(exponent));
  } else if (exponent < 0) {
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out.append(digits).append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole).append(".").append(digits, whole);
    }
  }
  return out;
}

// The grammar is checked here character by character; only a text that passed is
// handed, rewritten into one canonical form, to from_chars (locale-independent).
double TextToFloat(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  std::string whole, fraction;
  bool point = false;
  while (i < n && IsDigit(text[i])) whole += text[i++];
  if (i < n && text[i] == '.') {
    point = true;
    ++i;
    while (i < n && IsDigit(text[i])) fraction += text[i++];
  }
  if (whole.empty() && fraction.empty() && !point) Reject(text);

  std::string exponent;
  bool exponentNegative = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    while (i < n && IsDigit(text[i])) exponent += text[i++];
    if (exponent.empty()) Reject(text);
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) Reject(text);

  const bool allZero = whole.find_first_not_of('0') == std::string::npos &&
                       fraction.find_first_not_of('0') == std::string::npos;
  if (allZero) return negative ? -0.0 : 0.0;

  std::string canonical;
  if (negative) canonical += '-';
  canonical.append(whole.empty() ? "0" : whole).append(".");
  canonical.append(fraction.empty() ? "0" : fraction);
  if (!exponent.empty()) canonical.append(exponentNegative ? "e-" : "e").append(exponent);

  double value = 0.0;
  const char* first = canonical.data();
  const char* last = first + canonical.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is out of range; too small comes out as zero, as the class library's
    // extended-precision result narrowed to a double does.
    const std::size_t lead = whole.find_first_not_of('0');
    long magnitude;  // decimal position of the first significant digit, before the exponent
    if (lead != std::string::npos)
      magnitude = static_cast<long>(whole.size() - lead);
    else
      magnitude = -static_cast<long>(fraction.find_first_not_of('0'));
    // The exponent's digits may run long: saturate, the sign is all that matters here.
    long e = 0;
    for (char c : exponent) e = std::min(e * 10 + (c - '0'), 100000000L);
    magnitude += exponentNegative ? -e : e;
    if (magnitude > 0) Reject(text);
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) Reject(text);
  return value;
}

}  // namespace meldra
