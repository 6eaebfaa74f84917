// The class library's number/text conversions, with "." as the decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace meldra {

// General format, up to 15 significant digits, no trailing zeros, no exponent for the
// values the tool writes (0.001 .. 1000). Scientific ("1E-5", "1.5E20") when the decimal
// exponent is below -4 or at least 15.
std::string FloatToText(double value);

// Optional spaces, optional sign, digits with an optional "." and digits (at least one
// digit or the "."), optional exponent, optional spaces. Anything else, or a value out
// of the double range, throws ConversionError("'TEXT' は浮動小数点数ではありません").
double TextToFloat(std::string_view text);

}  // namespace meldra
