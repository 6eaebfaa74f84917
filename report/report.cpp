/*
 * Turns a run's results into the text that the command line prints with --json and that the Python
 * package returns. It covers message types and lists, the objects an assembly wrote, the
 * assembly's figures as bare JSON fields, and the refusal for an accuracy too coarse for the
 * parts. WrittenObjects chooses its source by the joined flag: the assembly report's own object
 * records, or live host queries of each part through DescribeObject. AssemblyJsonFields leaves out
 * the enclosing braces so callers can add their own fields around it. Lengths in messages go
 * through LengthText's %g form.
 */
#include "report.hpp"

#include <cstdio>

#include "accuracy.hpp"
#include "jsontext.hpp"
#include "tsxhost.hpp"

namespace meldrakit {
std::string LengthText(double value, int digits) {
  char text[32];
  // %.*g keeps `digits` significant figures and drops trailing zeros. LengthText(0.0045, 3) gives
  // "0.0045" and LengthText(0.011) gives "0.011"; very small or very large values switch to
  // exponent form.
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

const char* MessageTypeName(meldra::MessageType type) {
  switch (type) {
    case meldra::MessageType::Warning:
      return "warning";
    case meldra::MessageType::Information:
      return "information";
    case meldra::MessageType::Error:
      // Error falls out of the switch, and so does any value outside the three cases, to the
      // single "error" return below.
      break;
  }
  return "error";
}

std::string JsonMessages(const std::vector<ShownMessage>& shown) {
  std::string j = "[";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const ShownMessage& m = shown[i];
    if (i) j += ", ";
    j += "{\"type\": " + JsonString(MessageTypeName(m.type)) + ", \"text\": " + JsonString(m.text) +
         "}";
  }
  return j + "]";
}

WrittenObject DescribeObject(tsxSOBJ obj) {
  // Every figure is read from the host object at call time, and the edges are counted afresh.
  return {tsxhost::ObjectName(obj), tsxPolyhGetNbrVxs(obj), tsxPolyhGetNbrUV(obj),
          tsxPolyhGetNbrFaces(obj), meldra::CountEdges(obj)};
}

std::vector<WrittenObject> WrittenObjects(const meldra::AssemblyReport& r,
                                          const std::vector<tsxSOBJ>& parts, bool joined) {
  std::vector<WrittenObject> out;
  // When objects were joined, the figures the assembly recorded are used as they are. Otherwise
  // each part is queried as it stands.
  if (joined) {
    for (const meldra::AssemblyReport::Object& o : r.objects)
      out.push_back({tsxhost::ObjectName(o.handle), o.vertices, o.uvs, o.faces, o.edges});
  } else {
    for (tsxSOBJ p : parts) out.push_back(DescribeObject(p));
  }
  return out;
}

std::string ObjectJson(const WrittenObject& o) {
  return "{\"name\": " + JsonString(o.name) + ", \"vertices\": " + std::to_string(o.vertices) +
         ", \"uvs\": " + std::to_string(o.uvs) + ", \"faces\": " + std::to_string(o.faces) +
         ", \"boundary_edges\": " + std::to_string(o.edges.boundaryEdges) +
         ", \"nonmanifold_edges\": " + std::to_string(o.edges.nonManifoldEdges) +
         ", \"closed\": " + (o.edges.Closed() ? "true" : "false") + "}";
}

std::string AssemblyJsonFields(const meldra::AssemblyReport& r,
                               const std::vector<WrittenObject>& objects,
                               const std::vector<ShownMessage>& messages) {
  std::string j = "\"parts\": " + std::to_string(r.parts);
  j += ", \"junctions\": " + std::to_string(r.junctions);
  j += ", \"contacts\": " + std::to_string(r.contacts);
  j += ", \"welded_vertices\": " + std::to_string(r.weldedVertices);
  j += ", \"ambiguous_faces\": " + std::to_string(r.ambiguousFaces);
  j += ", \"objects\": [";
  // Objects are comma-separated in report order; an empty list prints "[]".
  for (std::size_t i = 0; i < objects.size(); ++i) j += (i ? ", " : "") + ObjectJson(objects[i]);
  j += "], \"messages\": " + JsonMessages(messages);
  // accuracy is null for an automatic tolerance and the tolerance itself otherwise, while
  // tolerance.value prints in both cases. With --accuracy 0.011 both read 0.011.
  j += ", \"accuracy\": " + (r.automaticTolerance ? std::string("null") : JsonNumber(r.tolerance));
  j += ", \"tolerance\": {\"automatic\": " + std::string(r.automaticTolerance ? "true" : "false") +
       ", \"value\": " + JsonNumber(r.tolerance) +
       ", \"finest_edge\": " + JsonNumber(r.scale.finestEdge) +
       ", \"magnitude\": " + JsonNumber(r.scale.magnitude) + "}";
  return j;
}

std::string TooCoarseText(const meldra::AssemblyReport& report, const std::vector<tsxSOBJ>& parts) {
  // finestEdgePart indexes parts. An out-of-range index names the part "?", and that includes a
  // negative one, which the cast turns into a huge size_t.
  const std::size_t part = static_cast<std::size_t>(report.scale.finestEdgePart);
  return TooCoarseText(report,
                       part < parts.size() ? tsxhost::ObjectName(parts[part]) : std::string("?"));
}

std::string TooCoarseText(const meldra::AssemblyReport& report, const std::string& partName) {
  // A negative result means no accuracy in thousandths is fine enough, so the text points to auto.
  // Otherwise it suggests the value, e.g. 0.003 for a finest edge of 0.0045.
  const double works = meldra::CoarsestAccuracyFor(report.scale);
  return "tolerance " + LengthText(report.tolerance) + " is too coarse: the finest edge, " +
         LengthText(report.scale.finestEdge, 3) + " long (part '" + partName +
         "'), would collapse; " +
         (works >= 0 ? "--accuracy " + LengthText(works) + " or auto would work"
                     : std::string("no accuracy in thousandths is fine enough: use auto")) +
         "; nothing written";
}

}  // namespace meldrakit
