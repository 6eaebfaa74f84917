// Text files written in UTF-16: read as the same text in UTF-8, which every reader here
// (ours and the library's) takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsxhost {

// The bytes as UTF-8 text when they are UTF-16 text: a byte-order mark (FF FE or FE FF)
// first, whole UTF-16 after it, and no character that no text holds (controls other than
// tab, line feed, carriage return, form feed and vertical tab). nullopt otherwise: the
// bytes are then taken as they are (a binary file may start with those two bytes).
std::optional<std::string> Utf16AsUtf8(std::string_view bytes);

// Whether the bytes start with a UTF-16 byte-order mark.
bool StartsWithUtf16Mark(std::string_view bytes);

}  // namespace tsxhost
