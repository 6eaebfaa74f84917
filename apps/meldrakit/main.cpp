// meldrakit: the join of the tool window, from the command line.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"
#include "info.hpp"
#include "options.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const meldrakit::ParseResult parsed = meldrakit::ParseArgs(args);
  if (!parsed.error.empty()) {
    meldrakit::PrintLine(stderr, parsed.error + " (try 'meldrakit --help')");
    return meldrakit::kUsage;
  }
  switch (parsed.options.command) {
    case meldrakit::Command::Help:
      std::fputs(meldrakit::UsageText().c_str(), stdout);
      return 0;
    case meldrakit::Command::Version:
      std::printf("meldrakit %s\n", MELDRA_VERSION);
      return 0;
    case meldrakit::Command::Info:
      return meldrakit::RunInfoCommand(parsed.options);
    case meldrakit::Command::Convert:
      mallopt(M_MMAP_THRESHOLD, 256 << 20);
      return meldrakit::RunConvertCommand(parsed.options);
    case meldrakit::Command::Assemble:
      // Blocks of up to 256 MB come and go with big meshes: taken from the heap and reused
      // there rather than mapped afresh each time, every page of them faulted in again.
      // (The join's large blocks sit on huge pages and are reused by the host library.)
      mallopt(M_MMAP_THRESHOLD, 256 << 20);
      return meldrakit::RunAssembleCommand(parsed.options);
    case meldrakit::Command::Join:
    case meldrakit::Command::Demo:
      break;
  }
  return meldrakit::RunJoinCommand(parsed.options);
}
