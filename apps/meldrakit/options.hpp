// The command line's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tsxhost.hpp"

namespace meldrakit {

enum class Command { Help, Version, Join, Demo, Assemble, Info, Convert };

struct Options {
  Command command = Command::Help;
  std::string first, second;       // input files (join)
  std::vector<std::string> parts;  // input files (assemble)
  std::vector<std::string> files;  // files to describe (info); convert: IN
  // --accuracy, as typed; assemble: absent or "auto" lets the tolerance follow the parts
  std::string output = "joined.obj";  // -o (assemble: assembled.obj)
  std::optional<std::string> accuracy;
  std::optional<tsxhost::Placement> firstPlacement, secondPlacement;
  int16_t hostVersion = 410;
  bool showInfo = false;
  bool json = false;
  bool local = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the arguments are usable
};

// args without the program name.
ParseResult ParseArgs(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace meldrakit
