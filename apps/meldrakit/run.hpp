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

// The same for an assemble command: 0 written (the parts unchanged when there is no
// junction), 1 a numbered message stopped it, 2 usage, input or output problems, or an
// accuracy too coarse for the parts.
int RunAssembleCommand(const Options& options);

// convert IN OUT: the file's parts written in OUT's format, in world space. 0 written, 2
// usage, input or output problems.
int RunConvertCommand(const Options& options);

}  // namespace meldrakit
