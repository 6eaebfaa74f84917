// Running a third-party reader in a child process. A damaged file can crash the
// model-reading library or make it allocate without end; in the desktop host that would
// take the user's unsaved scene with it. The child reads, sends its PartsResult back
// through an anonymous memory file, and exits; the parent only ever sees a result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "objio.hpp"

namespace tsxhost {

// Runs read() in a forked child and returns its result. label starts every error the
// isolation itself reports ("label: reason"):
//   - the child crashes (the library failed on the file):
//       "cannot read this file: the model reader crashed on it (signal N)";
//   - the child is ended by another signal: "the model reader was stopped (signal N)";
//   - the child grows past its memory budget (the file's size times 64 plus 256 MiB,
//     above what the process held when it started): "out of memory";
//   - the child's result cannot be brought back: "cannot read this file: <why>".
// When no child can be started (fork refused), read() runs in this process instead.
// read must not throw. The child keeps this process's signal actions, so Ctrl-C at a
// terminal ends both.
PartsResult ReadIsolated(const std::string& label, std::size_t inputBytes,
                         const std::function<PartsResult()>& read);

}  // namespace tsxhost
