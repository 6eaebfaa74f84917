// Running a third-party reader in a child process. A damaged file can crash the
// model-reading library or make it allocate without end; in the desktop host that would
// take the user's unsaved scene with it. The child reads, sends its PartsResult back
// through an anonymous memory file, and exits; the parent only ever sees a result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "io/results.hpp"

namespace tsxhost {

// What the child may use before it is stopped. Tests make these small.
struct ChildBudget {
  std::size_t memoryBytes = 0;  // resident memory above what the process held at the fork
  unsigned cpuSeconds = 0;      // processor time
  unsigned wallSeconds = 0;     // time on the clock, waiting included (a read that blocks)
};
// The budget for reading a file of inputBytes: memory 256 MiB plus 64 times its size,
// but never more than half the machine's memory; processor time 60 s plus 1 s per MiB
// (the library reads tens of MiB a second; a file that needs far more has sent it into
// a loop); the clock 30 s plus 1 s per MiB.
ChildBudget BudgetFor(std::size_t inputBytes);

// Runs read() in a forked child and returns its result. label starts every error the
// isolation itself reports ("label: reason"):
//   - the child crashes (the library failed on the file):
//       "cannot read this file: the model reader crashed on it (signal N)";
//   - the child uses up its processor time or its time on the clock:
//       "cannot read this file: the model reader found no end to it in N s";
//   - the child is ended by another signal: "the model reader was stopped (signal N)";
//   - the child grows past its memory budget: "out of memory";
//   - the child's result cannot be brought back: "cannot read this file: <why>".
// When no child can be started (fork refused), read() runs in this process instead.
// read must not throw. The child keeps this process's signal actions, so Ctrl-C at a
// terminal ends both.
PartsResult ReadIsolated(const std::string& label, const ChildBudget& budget,
                         const std::function<PartsResult()>& read);

}  // namespace tsxhost
