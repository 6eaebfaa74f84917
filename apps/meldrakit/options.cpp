/*
 * Parses the command line into Options in one pass. The first argument picks the command. Each
 * later argument is either an option, whose value is taken inline or from the next argument, or a
 * positional. The positionals are checked against the command at the end. The first problem found
 * sets error and returns at once, leaving the options partly filled, so callers look at error
 * before anything else. A help option anywhere returns before the positionals are checked.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "errors.hpp"
#include "numtext.hpp"

namespace meldrakit {
namespace {

// "X,Y,Z": three numbers in the accuracy field's grammar, each within single precision.
bool ParseVector(const std::string& text, Vec3f& out) {
  float v[3];
  std::size_t start = 0;
  // The text needs exactly two commas: "1,2,3" passes, "1,2" fails at the second number, which
  // finds no comma, and "1,2,3,4" fails at the third, which finds one.
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    if ((i < 2) != (comma != std::string::npos)) return false;
    // The last piece runs to the end of the text.
    const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
    double d;
    try {
      d = meldra::TextToFloat(part);
    } catch (const meldra::ConversionError&) {
      return false;
    }
    // A value outside the float range is refused before the cast, which could not represent it.
    if (std::fabs(d) > std::numeric_limits<float>::max()) return false;
    v[i] = static_cast<float>(d);
    // start moves past the comma; after the last piece comma is npos and start is not used again.
    start = comma + 1;
  }
  // out is written only on success.
  out = {v[0], v[1], v[2]};
  return true;
}

bool ParseInt16(const std::string& text, int16_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, out);
  // from_chars takes no '+' sign, no spaces and nothing after the digits: "410" passes, "40000" is
  // out of range and "12x" stops early.
  return ec == std::errc() && ptr == last && !text.empty();
}

}  // namespace

ParseResult ParseArgs(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  // No arguments at all is an error, not help.
  if (args.empty()) {
    r.error = "no command given";
    return r;
  }
  const std::string& command = args[0];
  // Help in the command position needs no further checks; "help" works here, but among the options
  // it would be a positional.
  if (command == "--help" || command == "-h" || command == "help") {
    o.command = Command::Help;
    return r;
  }
  if (command == "--version") {
    o.command = Command::Version;
    return r;
  }
  if (command == "join") {
    o.command = Command::Join;
  } else if (command == "demo") {
    o.command = Command::Demo;
  } else if (command == "assemble") {
    o.command = Command::Assemble;
    // Default output for assemble; the other commands keep the Options default.
    o.output = "assembled.obj";
  } else if (command == "info") {
    o.command = Command::Info;
  } else if (command == "convert") {
    o.command = Command::Convert;
  } else {
    r.error = "unknown command '" + command + "'";
    return r;
  }

  // Positionals are gathered for every command and given meaning only after the loop.
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone "-" and everything after "--" are positionals.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help wins, and the options after it are never checked.
    if (arg == "--help" || arg == "-h") {  // the command's help
      o.command = Command::Help;
      return r;
    }
    // "--name=value" is the same as "--name value".
    std::optional<std::string> inlineValue;
    // Only long options split at '=': "-o=x" stays whole and is reported as an unknown option. The
    // inline value is found afresh for each argument.
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        // arg keeps just the name, which is used for matching and in messages.
        arg.erase(eq);
      }
    }
    // Without an inline value, the next argument is taken as it is, even one starting with '-':
    // "-o --json" sets the output to "--json".
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        r.error = "option " + arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // A flag given a value, such as "--json=yes", is refused rather than read.
    auto flag = [&](bool& out) {
      if (inlineValue) {
        r.error = "option " + arg + " takes no value";
        return false;
      }
      out = true;
      return true;
    };
    auto placement = [&](std::optional<tsxhost::Placement>& p, Vec3f tsxhost::Placement::*field) {
      std::string text;
      if (!value(text)) return false;
      // The first option for an object starts from Placement's defaults, so only the fields given
      // change.
      if (!p) p = tsxhost::Placement{};
      // The member pointer picks scale, rotation or translation.
      if (!ParseVector(text, (*p).*field)) {
        r.error = "option " + arg + ": '" + text + "' is not X,Y,Z";
        return false;
      }
      return true;
    };

    // Every branch sets ok, and false always comes with error set.
    bool ok;
    // info and convert take --json only; any other option, known or not, is refused before its
    // value is read.
    if (o.command == Command::Info && arg != "--json") {
      r.error = "option " + arg + " does not apply to info";
      ok = false;
    } else if (o.command == Command::Convert && arg != "--json") {
      r.error = "option " + arg + " does not apply to convert";
      ok = false;
    } else if (arg == "-o" || arg == "--output") {
      ok = value(o.output);
      // "--output=" gives an empty path.
      if (ok && o.output.empty()) {
        r.error = "option " + arg + ": empty path";
        ok = false;
      }
    } else if (arg == "--accuracy") {
      std::string text;
      ok = value(text);
      // The accuracy is kept as text; nothing here checks it.
      if (ok) o.accuracy = text;
    } else if (arg == "--first-scale") {
      ok = placement(o.firstPlacement, &tsxhost::Placement::scale);
    } else if (arg == "--first-rotate") {
      ok = placement(o.firstPlacement, &tsxhost::Placement::rotationDegrees);
    } else if (arg == "--first-translate") {
      ok = placement(o.firstPlacement, &tsxhost::Placement::translation);
    } else if (arg == "--second-scale") {
      ok = placement(o.secondPlacement, &tsxhost::Placement::scale);
    } else if (arg == "--second-rotate") {
      ok = placement(o.secondPlacement, &tsxhost::Placement::rotationDegrees);
    } else if (arg == "--second-translate") {
      ok = placement(o.secondPlacement, &tsxhost::Placement::translation);
    } else if (arg == "--host-version") {
      std::string text;
      ok = value(text);
      // -32768 to 32767 are the bounds of int16_t, which from_chars enforces.
      if (ok && !ParseInt16(text, o.hostVersion)) {
        r.error =
            "option --host-version: '" + text + "' is not a whole number from -32768 to 32767";
        ok = false;
      }
    } else if (arg == "--show-info") {
      ok = flag(o.showInfo);
    } else if (arg == "--json") {
      ok = flag(o.json);
    } else if (arg == "--local") {
      ok = flag(o.local);
    } else {
      r.error = "unknown option " + arg;
      ok = false;
    }
    if (!ok) return r;
    // Checked after every option, so the error names the first placement option given to assemble.
    if (o.command == Command::Assemble && (o.firstPlacement || o.secondPlacement)) {
      r.error = "option " + arg + " is not for assemble";
      return r;
    }
  }

  // The files are stored even when the error is set.
  if (o.command == Command::Info) {
    if (positional.empty()) r.error = "info needs at least one file";
    o.files = positional;
    return r;
  }
  if (o.command == Command::Assemble) {
    // The positionals of assemble go to parts, not files.
    if (positional.empty()) r.error = "assemble needs at least one file";
    o.parts = positional;
    return r;
  }
  if (o.command == Command::Convert) {
    if (positional.size() != 2) {
      r.error = "convert needs a file to read and a file to write";
    } else {
      // convert reads its single input through files and writes to output.
      o.files = {positional[0]};
      o.output = positional[1];
    }
    return r;
  }
  // join needs exactly two positionals and demo none.
  const std::size_t wanted = o.command == Command::Join ? 2 : 0;
  if (positional.size() != wanted) {
    // The message is chosen by command, since only join and demo reach here.
    r.error = o.command == Command::Join ? "join needs two files" : "demo takes no files";
    return r;
  }
  if (o.command == Command::Join) {
    o.first = positional[0];
    o.second = positional[1];
  }
  return r;
}

// The help text printed for --help and for any command's -h.
std::string UsageText() {
  return R"(Usage:
  meldrakit join FIRST SECOND [options]
  meldrakit demo [options]
  meldrakit assemble PART... [-o OUT] [--accuracy auto|TEXT] [--json] [--local]
  meldrakit convert IN OUT [--json]
  meldrakit info FILE... [--json]
  meldrakit --help | --version

join   imports each file as one object, picks FIRST as the 1st object and SECOND
       as the 2nd, joins them at a pair of coincident faces and writes the new
       object. Exit status: 0 joined, 1 a numbered message stopped the pick or
       the join, 2 bad usage, an unreadable input or an unwritable output.
demo   joins the bundled demo pair (a pedestal and a column).
assemble
       reads one part per `o` object of each file (a file without `o` is one
       part), joins every pair of coincident faces among all parts in one step
       (both faces left out, their corners welded) and writes one `o` group per
       resulting object (default assembled.obj): parts connected through
       junctions become one object, named after its first part; the others stay
       objects of their own. Parts without any junction are written unchanged
       ("no junction"). The tolerance follows the parts (--accuracy auto, the
       default: a hundred-thousandth of the largest coordinate, at most a tenth
       of the finest edge); --accuracy TEXT sets it as the tool window's field
       does, and is refused when the ends of a part's finest edge would
       coincide. Two vertices of one part are never welded. Exit status: 0
       written, 1 a numbered message stopped it, 2 as for join, or an accuracy
       too coarse for the parts. --show-info, --host-version, --json and
       --local work as for join; --json prints parts, tolerance, junctions,
       welded_vertices, ambiguous_faces and each object's counts and open and
       non-manifold edges.
convert
       rewrites IN in the format of OUT's extension: one object per part, under
       its name, at the same world positions; polygons where the format keeps
       them, their triangles where it does not (PLY and STL hold one mesh).
info   describes each object of each file: vertices, texture coordinates, faces
       by corner count, holes, materials, bounding box, boundary and
       non-manifold edges, closed or not. Exit status 2 when a file cannot be
       read (the others are still described).

Files: .obj is read by our own reader; glTF (.gltf, .glb), FBX, PLY, STL,
COLLADA (.dae), 3DS and the other formats of the Open Asset Import Library
are read by it. Outputs: .obj (+ .mtl), .glb, .gltf (+ .bin), .ply, .stl.

Options:
  -o, --output OUT         where the joined object goes (default joined.obj; an
                           OBJ's MTL, a .gltf's .bin is written beside it); the
                           format follows the extension; never one of the inputs
  --accuracy TEXT          the "Accuracy :" field's text (join: default 0.01), read
                           as the tool window reads a pasted text; assemble: also
                           auto (the default)
  --first-scale X,Y,Z      placement of the first object: scale, then rotation
  --first-rotate X,Y,Z     in degrees about x, then y, then z, then translation
  --first-translate X,Y,Z  (the axes position is the translation)
  --second-scale X,Y,Z     the same for the second object
  --second-rotate X,Y,Z
  --second-translate X,Y,Z
  --host-version N         the host's first version number (default 410; below
                           320 the host has no holes)
  --show-info              print the "Steps To Go" count and the stage captions
                           as the tool window shows them with "Show Info" ticked
  --json                   print one JSON object with the outcome on stdout
                           (info: one line per file, {"path", "objects": [...]})
  --local                  write object-local vertices instead of world space
  -h, --help               this text
  --version                the version

Every message box of the tool becomes one line on stderr ("error: TEXT",
"warning: TEXT" or "information: TEXT"). Ctrl-C during a join or an assembly
acts as the "Abort" button; a second Ctrl-C ends the program at once.
)";
}

}  // namespace meldrakit
