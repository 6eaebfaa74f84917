// One run of the command line: import, the window's creation, picks, join, export.
#pragma once

#include <optional>
#include <string>

#include "options.hpp"

namespace meldrakit {

enum ExitStatus : int { kJoined = 0, kStopped = 1, kUsage = 2 };

// The folder with the demo pair: beside the build tree's bin folder
// (bin/../../examples), in an installed share/meldrakit/examples, or in the source tree.
std::optional<std::string> FindExamples();

// Does everything for a join or demo command, printing to stdout and stderr; returns
// the exit status.
int RunJoinCommand(Options options);

// The same for an assemble command: 0 at least one junction joined and written, 1 none
// found or a numbered message stopped it, 2 usage, input or output problems.
int RunAssembleCommand(const Options& options);

}  // namespace meldrakit
