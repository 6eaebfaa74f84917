// The little JSON the reports write: the host library's, shared with its glTF writer.
#pragma once

#include "io/json.hpp"

namespace meldrakit {

using tsxhost::JsonNumber;
using tsxhost::JsonString;

}  // namespace meldrakit
