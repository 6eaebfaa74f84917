// meldrakit info: what a file holds, object by object.
#pragma once

#include "objectinfo.hpp"
#include "options.hpp"

namespace meldrakit {

// Reads every file and prints its objects; returns 0, or 2 when a file could not be read.
int RunInfoCommand(const Options& options);

}  // namespace meldrakit
