// The reports of a run, as the command line prints them with --json and the Python
// package hands them back: the messages shown, the objects an assembly made and its
// figures. One text for both, so that a script sees what `assemble --json` says.
#pragma once

#include <string>
#include <vector>

#include "assembly.hpp"
#include "errors.hpp"
#include "meshreport.hpp"
#include "tsxapi.h"

namespace meldrakit {

// One message as it was shown.
struct ShownMessage {
  meldra::MessageType type;
  std::string text;
};

// A message display that only keeps what it is shown, in order.
class MessageLog : public meldra::MessageDisplay {
 public:
  void ShowMessage(meldra::MessageType type, std::string_view text) override {
    shown_.push_back({type, std::string(text)});
  }
  const std::vector<ShownMessage>& shown() const { return shown_; }

 private:
  std::vector<ShownMessage> shown_;
};

// "error", "warning" or "information".
const char* MessageTypeName(meldra::MessageType type);

// [{"type", "text"}, ...]; type as MessageTypeName says.
std::string JsonMessages(const std::vector<ShownMessage>& shown);

// An object an assembly writes: one of its new objects, or a part written unchanged.
struct WrittenObject {
  std::string name;
  int vertices = 0, uvs = 0, faces = 0;
  meldra::EdgeReport edges;
};

// The assembly's objects when it joined something (joined), else the parts themselves.
std::vector<WrittenObject> WrittenObjects(const meldra::AssemblyReport& report,
                                          const std::vector<tsxSOBJ>& parts, bool joined);
// The same for objects read or made elsewhere (convert's parts).
WrittenObject DescribeObject(tsxSOBJ obj);

// {"name", "vertices", "uvs", "faces", "boundary_edges", "nonmanifold_edges", "closed"}.
std::string ObjectJson(const WrittenObject& object);

// The figures of `assemble --json` without the braces around them: "parts", "junctions",
// "contacts", "welded_vertices", "ambiguous_faces", "objects", "messages", "accuracy"
// (null when automatic) and "tolerance" {"automatic", "value", "finest_edge",
// "magnitude"}.
std::string AssemblyJsonFields(const meldra::AssemblyReport& report,
                               const std::vector<WrittenObject>& objects,
                               const std::vector<ShownMessage>& messages);

// A length for a message: the tolerance to six digits, an edge to three ("%.*g").
std::string LengthText(double value, int digits = 6);

// Why an accuracy too coarse for the parts (kErrToleranceTooCoarse) was refused, with a
// value that works: "tolerance 0.01 is too coarse: the finest edge, ...".
std::string TooCoarseText(const meldra::AssemblyReport& report, const std::vector<tsxSOBJ>& parts);
// The same, given the name of the part with the finest edge.
std::string TooCoarseText(const meldra::AssemblyReport& report, const std::string& partName);

}  // namespace meldrakit
