// Checks of a file's bytes by the rules of its format, made before the model-reading
// library reads it, where the library would take garbage for a model (a letter read as
// 0, a count that does not match what follows) or report a file cut short as empty.
// Each returns empty when the bytes may go to the library, otherwise the reason, one
// line that quotes at most a short excerpt of the file.
#pragma once

#include <string>
#include <string_view>

namespace tsxhost {

// A PLY file whose header passed its own check: the body holds every element the
// header announces ("truncated: 120 of 4,000 vertices"), and in ASCII every value is a
// number.
std::string CheckPlyBody(std::string_view bytes);

// An OFF file (ASCII): its counts, every vertex line's numbers and every face's corners,
// which must be at least 3 and name vertices of the file.
std::string CheckOff(std::string_view bytes);

// An AMF file (uncompressed XML): every coordinate and every triangle corner is a number.
std::string CheckAmf(std::string_view bytes);

// The text quoted in a message: at most 40 characters of it, controls shown as '?'.
std::string Excerpt(std::string_view text);

}  // namespace tsxhost
