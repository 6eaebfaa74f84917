// The little JSON that the command line's reports and the glTF writer need.
#pragma once

#include <string>
#include <string_view>

namespace tsxhost {

// A JSON string literal, quotes included. UTF-8 passes through; control characters,
// quotes and backslashes are escaped; a byte that is not part of valid UTF-8 becomes
// U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view text);

// The shortest text that reads back as the same double; null for NaN and infinities.
std::string JsonNumber(double value);

}  // namespace tsxhost
