/*
 * Runs the join, demo, assemble and convert commands from start to exit status. Each run first
 * checks the output path against its inputs, then reads the inputs into the host scene and checks
 * their companion files, runs the engine through a Session's run context, and writes the result.
 * Every input and every companion file read goes into a keep list that is handed to the writer.
 * Stage objects time each of import, engine and export in wall and CPU seconds. The report goes to
 * stdout as one JSON object or as text lines, and problems go to stderr.
 */
#include "run.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "accuracy.hpp"
#include "assembly.hpp"
#include "console.hpp"
#include "fileparts.hpp"
#include "huge_blocks.hpp"
#include "meshreport.hpp"
#include "errors.hpp"
#include "join.hpp"
#include "jsontext.hpp"
#include "report.hpp"
#include "io/formats.hpp"
#include "io/outputset.hpp"
#include "runcontext.hpp"

namespace meldrakit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The demo pair: FindExamples accepts a folder only when both of these files are in it.
constexpr const char* kDemoFirst = "pedestal.obj";
constexpr const char* kDemoSecond = "column.obj";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the whole process (all threads): on a busy machine it still shows what
// a stage costs.
double CpuSeconds() {
  // CLOCK_PROCESS_CPUTIME_ID adds up every thread, so a stage can show more CPU than wall time.
  // For example, four threads busy for one second give about 4 CPU seconds against about 1 wall
  // second.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall clock and CPU time of one stage.
struct Stage {
  // Both starting values are taken when the Stage is constructed. Declaring a const Stage at the
  // top of a block therefore starts its timing there, and End measures from that point.
  Clock::time_point wall = Clock::now();
  double cpu = CpuSeconds();
  void End(double& wallOut, double& cpuOut) const {
    wallOut = SecondsSince(wall);
    cpuOut = CpuSeconds() - cpu;
  }
};

double PeakRssMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // For example, 524288 KiB gives 512 MiB. The value is the peak at the moment of the call, so it
  // covers the run up to the report.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Refuses an output that would overwrite an input, or that cannot be created, before
// anything is read or written.
std::string CheckOutput(const std::string& output, const std::vector<std::string>& inputs) {
  // The checks run in order: a known output type, an existing folder, a path that is not a folder,
  // then no collision with an input. The error_code keeps the filesystem calls from throwing; a
  // failed is_directory counts as "no folder".
  const fs::path out = output;
  std::error_code ec;
  if (!tsxhost::CanWrite(output))
    return "cannot write " + output +
           ": unknown output type (write .obj, .glb, .gltf, .ply or .stl)";
  // A bare name such as "out.obj" has an empty parent, so the current folder is checked.
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  if (!fs::is_directory(folder, ec))
    return "cannot write " + output + ": no folder " + folder.string();
  if (fs::is_directory(out, ec)) return "cannot write " + output + ": it is a folder";
  // The writer may produce several files for one output, such as a material library. Each of them
  // is compared with each input.
  for (const std::string& input : inputs)
    for (const std::string& written : tsxhost::FilesWritten(output))
      if (tsxhost::SameFile(input, written))
        return "refusing to write " + written + ": it is the input " + input;
  return {};
}

// Refuses an output that would overwrite a file that an input read on its behalf (its
// material library, its buffers, its textures), once the inputs are read and before
// anything is written.
std::string CheckCompanions(const std::string& output, const std::string& input,
                            const std::vector<std::string>& companions) {
  // Companions are known only after an input has been read, so this check runs after the import
  // and cannot be merged into CheckOutput.
  for (const std::string& companion : companions)
    for (const std::string& written : tsxhost::FilesWritten(output))
      if (tsxhost::SameFile(companion, written))
        return "refusing to write " + written + ": the input " + input + " reads it";
  return {};
}

// What every run that works on a scene sets up: the console's message display and
// progress view, the run context over them, a fresh scene and the host version.
struct Session {
  // The progress view is drawn only when JSON is off and stderr is a terminal. The members are
  // declared progress, display, ctx, so they are built in that order: display needs &progress and
  // ctx needs both. Attach then links the progress view back to the finished context.
  explicit Session(const Options& o)
      : progress(stderr, o.showInfo, !o.json && isatty(STDERR_FILENO)),
        display(stderr, &progress),
        ctx(&progress, &display) {
    progress.Attach(&ctx);
  }
  // Resetting here also clears the scene on every early return once a Session exists.
  ~Session() { tsxhost::ResetScene(); }
  // The accuracy a text gives as the window's field reads it (accuracy.hpp), before
  // anything is read; nullopt after showing the conversion error of a rejected text.
  std::optional<double> Start(const Options& o, const std::optional<std::string>& accuracyText) {
    // The scene is cleared and the host version set before the accuracy text is read.
    tsxhost::ResetScene();
    tsxhost::SetVersion(o.hostVersion, 0);
    try {
      // With no text, the default accuracy of a fresh JoinRequest is used.
      return accuracyText ? meldra::AccuracyFromText(*accuracyText)
                          : meldra::JoinRequest().accuracy;
    } catch (const meldra::ConversionError& e) {
      display.ShowConversionError(e.what());
      return std::nullopt;
    }
  }
  ConsoleProgress progress;
  ConsoleDisplay display;
  meldra::RunContext ctx;
};

struct Counts {
  int vertices = 0, uvs = 0, faces = 0;
};
Counts CountsOf(tsxSOBJ obj) {
  return {tsxPolyhGetNbrVxs(obj), tsxPolyhGetNbrUV(obj), tsxPolyhGetNbrFaces(obj)};
}

struct Report {
  meldra::JoinResult join;
  std::optional<std::string> outputPath;
  Counts output;
  double importSeconds = 0, joinSeconds = 0, exportSeconds = 0;
  double importCpu = 0, joinCpu = 0, exportCpu = 0;
};

std::string JsonReport(const Report& r, const ConsoleDisplay& display) {
  std::string j = "{";
  const meldra::JoinResult& join = r.join;
  // "joined" is true exactly when the engine returned a nonzero object.
  j += "\"joined\": " + std::string(join.object != 0 ? "true" : "false");
  j += ", \"last_error\": " + std::to_string(join.code);
  j += ", \"messages\": " + JsonMessages(display.shown());
  j += ", \"accuracy\": " + JsonNumber(join.accuracy);
  j += ", \"host_version\": " + std::to_string(join.hostVersion);
  j += ", \"holes_supported\": " + std::string(join.holesSupported ? "true" : "false");
  j += ", \"steps_estimate\": " +
       (join.stepsEstimate ? std::to_string(*join.stepsEstimate) : "null");
  j += ", \"junction\": {\"face1\": " + std::to_string(join.junctionFace1) +
       ", \"face2\": " + std::to_string(join.junctionFace2) +
       ", \"start\": " + std::to_string(join.junctionStart) + "}";
  // The output is null both when the join stopped and when the write failed.
  if (r.outputPath) {
    j += ", \"output\": {\"path\": " + JsonString(*r.outputPath) +
         ", \"vertices\": " + std::to_string(r.output.vertices) +
         ", \"uvs\": " + std::to_string(r.output.uvs) +
         ", \"faces\": " + std::to_string(r.output.faces) + "}";
  } else {
    j += ", \"output\": null";
  }
  j += ", \"seconds\": {\"import\": " + JsonNumber(r.importSeconds) +
       ", \"join\": " + JsonNumber(r.joinSeconds) + ", \"export\": " + JsonNumber(r.exportSeconds) +
       "}";
  j += ", \"cpu_seconds\": {\"import\": " + JsonNumber(r.importCpu) +
       ", \"join\": " + JsonNumber(r.joinCpu) + ", \"export\": " + JsonNumber(r.exportCpu) + "}";
  j += ", \"peak_rss_mb\": " + JsonNumber(PeakRssMb());
  j += "}\n";
  return j;
}

// Reads every file's parts into the scene, in order (with keepRanges, files of many
// parts may stay in ranges instead), printing what the readers warn of and why a file
// cannot be read, or cannot be read for this output (CheckCompanions). False when one
// cannot.
bool ReadPartFiles(const std::vector<std::string>& files, const std::string& output,
                   bool keepRanges, FileParts& parts, std::vector<std::string>& keep) {
  // Every file goes into keep before reading, so even a file that fails to read is never
  // overwritten.
  bool ok = true;
  keep.insert(keep.end(), files.begin(), files.end());
  // read[i] is paired with files[i] by index. Every entry is added to parts, failed ones too, and
  // all files are reported before the result comes back.
  std::vector<tsxhost::PartsImport> read = tsxhost::ImportPartFiles(files, keepRanges);
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (const std::string& w : read[i].warnings) PrintWarning(stderr, files[i], w);
    if (!read[i].error.empty()) {
      PrintLine(stderr, read[i].error);
      ok = false;
    } else if (const std::string problem = CheckCompanions(output, files[i], read[i].companions);
               !problem.empty()) {
      PrintLine(stderr, problem);
      ok = false;
    }
    keep.insert(keep.end(), read[i].companions.begin(), read[i].companions.end());
    parts.Add(read[i]);
  }
  return ok;
}

// Every part as an object, in order; false after printing why one cannot be made.
bool PartObjects(FileParts& parts, std::vector<tsxSOBJ>& objects) {
  // An allocation failure empties the list, so the count check below fails and the error is
  // printed. Success needs exactly one object per part and no zero handle.
  try {
    objects = parts.Objects();
  } catch (const std::bad_alloc&) {
    objects.clear();
  }
  if (static_cast<int32_t>(objects.size()) == parts.Count() &&
      std::find(objects.begin(), objects.end(), tsxSOBJ{0}) == objects.end())
    return true;
  PrintLine(stderr, "error: the host cannot hold the parts as objects");
  return false;
}

// Writes the objects to output, printing the writer's warnings (what the format cannot
// keep) and its error.
bool WriteObjectsTo(const std::vector<tsxSOBJ>& objects, const std::string& output, bool local,
                    std::vector<std::string> keep, std::string& mtlPath) {
  tsxhost::ExportOptions options;
  options.local = local;
  // keep arrives by value and is moved into the export options.
  options.keep = std::move(keep);
  const tsxhost::ExportResult result = tsxhost::WriteFile(objects, output, options);
  for (const std::string& w : result.warnings) PrintWarning(stderr, output, w);
  if (!result.ok) {
    PrintLine(stderr, result.error);
    return false;
  }
  // mtlPath is set only on success and stays empty when no material library was written.
  mtlPath = result.mtlPath;
  return true;
}

std::string Describe(const std::string& path, const Counts& c) {
  // For example, "/a/b/column.obj" with 8 vertices and 6 faces gives "column.obj (8 vertices, 6
  // faces)".
  return fs::path(path).filename().string() + " (" + std::to_string(c.vertices) + " vertices, " +
         std::to_string(c.faces) + " faces)";
}

}  // namespace

std::optional<std::string> FindExamples() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  // If the executable's path cannot be read, only the source-tree candidate is tried.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = exe.parent_path();
    candidates.push_back(bin / ".." / ".." / "examples");
    candidates.push_back(bin / ".." / "share" / "meldrakit" / "examples");
  }
  candidates.push_back(fs::path(MELDRA_SOURCE_DIR) / "examples");
  // The first candidate holding both demo files wins. weakly_canonical resolves the ".." parts,
  // and the candidates are tried in the order they were pushed.
  for (const fs::path& dir : candidates)
    if (fs::is_regular_file(dir / kDemoFirst, ec) && fs::is_regular_file(dir / kDemoSecond, ec))
      return fs::weakly_canonical(dir, ec).string();
  return std::nullopt;
}

// Options are taken by value so the demo can fill in first and second.
int RunJoinCommand(Options o) {
  const bool demo = o.command == Command::Demo;
  if (demo) {
    const auto dir = FindExamples();
    if (!dir) {
      PrintLine(stderr, std::string("the demo objects (") + kDemoFirst + ", " + kDemoSecond +
                            ") are not installed");
      return kUsage;
    }
    o.first = (fs::path(*dir) / kDemoFirst).string();
    o.second = (fs::path(*dir) / kDemoSecond).string();
  }
  // This check runs before any Session exists, so a refused output leaves the scene untouched.
  if (const std::string problem = CheckOutput(o.output, {o.first, o.second}); !problem.empty()) {
    PrintLine(stderr, problem);
    return kUsage;
  }

  Session session(o);
  const std::optional<double> accuracy = session.Start(o, o.accuracy);
  if (!accuracy) return kUsage;

  Report report;
  tsxSOBJ first = 0, second = 0;
  std::vector<std::string> keep;  // the inputs and what they read: never overwritten
  {
    // Both files are parsed at once.
    const Stage stage;
    // There is one result per path, in the given order: read[0] belongs to first and read[1] to
    // second.
    const std::vector<tsxhost::ObjImport> read = tsxhost::ImportFiles({o.first, o.second});
    bool ok = true;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const tsxhost::ObjImport& r = read[i];
      // Every file's warnings and errors are printed before the run gives up, not only the first
      // file's.
      for (const std::string& w : r.warnings) PrintWarning(stderr, i == 0 ? o.first : o.second, w);
      if (!r.obj) {
        PrintLine(stderr, r.error);
        ok = false;
      } else if (const std::string problem =
                     CheckCompanions(o.output, i == 0 ? o.first : o.second, r.companions);
                 !problem.empty()) {
        PrintLine(stderr, problem);
        ok = false;
      }
      keep.push_back(i == 0 ? o.first : o.second);
      keep.insert(keep.end(), r.companions.begin(), r.companions.end());
    }
    if (!ok) {
      tsxhost::ResetScene();
      return kUsage;
    }
    first = read[0].obj;
    second = read[1].obj;
    // Placements are applied after import and before the counts and the join, so the join sees the
    // placed objects.
    if (o.firstPlacement) tsxhost::SetPlacement(first, *o.firstPlacement);
    if (o.secondPlacement) tsxhost::SetPlacement(second, *o.secondPlacement);
    stage.End(report.importSeconds, report.importCpu);
  }
  // The counts are taken now because both inputs are deleted after the join.
  const Counts firstCounts = CountsOf(first), secondCounts = CountsOf(second);

  const Stage joinStage;
  meldra::JoinRequest request;
  request.first = first;
  request.second = second;
  request.accuracy = *accuracy;
  report.join = meldra::Join(request, session.ctx);
  session.progress.Interrupt();
  const tsxSOBJ third = report.join.object;
  joinStage.End(report.joinSeconds, report.joinCpu);

  // The inputs are done with: their memory serves the export.
  tsxSobjDelete(first);
  tsxSobjDelete(second);

  // Status outcomes: an object that is written gives kJoined; a failed write turns it into kUsage;
  // no object gives kStopped.
  int status = third != 0 ? kJoined : kStopped;
  std::string mtlPath;
  if (third != 0) {
    const Stage stage;
    const bool ok = WriteObjectsTo({third}, o.output, o.local, keep, mtlPath);
    stage.End(report.exportSeconds, report.exportCpu);
    if (ok) {
      report.outputPath = o.output;
      report.output = CountsOf(third);
    } else {
      status = kUsage;
    }
  }

  // JSON is printed even when the join stopped. The text summary appears only when a file was
  // written; otherwise only stderr carries the messages.
  if (o.json) {
    const std::string json = JsonReport(report, session.display);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (report.outputPath) {
    std::printf("joined %s and %s at face %d of the first and face %d of the second\n",
                Describe(o.first, firstCounts).c_str(), Describe(o.second, secondCounts).c_str(),
                report.join.junctionFace1, report.join.junctionFace2);
    std::printf("wrote %s%s%s: %d vertices, %d texture coordinates, %d faces (%s space)\n",
                report.outputPath->c_str(), mtlPath.empty() ? "" : " and ", mtlPath.c_str(),
                report.output.vertices, report.output.uvs, report.output.faces,
                o.local ? "object" : "world");
  }
  std::fflush(stdout);
  return status;
}

namespace {

std::string JsonAssembly(const meldra::AssemblyReport& r, const std::vector<WrittenObject>& objects,
                         const ConsoleDisplay& display, const std::optional<std::string>& output,
                         const double seconds[3], const double cpu[3]) {
  // seconds and cpu are indexed 0 for import, 1 for assemble and 2 for export.
  std::string j = "{" + AssemblyJsonFields(r, objects, display.shown());
  j += ", \"output\": " + (output ? JsonString(*output) : std::string("null"));
  j += ", \"seconds\": {\"import\": " + JsonNumber(seconds[0]) +
       ", \"assemble\": " + JsonNumber(seconds[1]) + ", \"export\": " + JsonNumber(seconds[2]) +
       "}";
  j += ", \"cpu_seconds\": {\"import\": " + JsonNumber(cpu[0]) +
       ", \"assemble\": " + JsonNumber(cpu[1]) + ", \"export\": " + JsonNumber(cpu[2]) + "}";
  j += ", \"peak_rss_mb\": " + JsonNumber(PeakRssMb());
  return j + "}\n";
}

}  // namespace

int RunAssembleCommand(const Options& o) {
  if (const std::string problem = CheckOutput(o.output, o.parts); !problem.empty()) {
    PrintLine(stderr, problem);
    return kUsage;
  }
  Session session(o);
  // "auto" (or no --accuracy): the tolerance follows the parts.
  const bool automatic = !o.accuracy || *o.accuracy == "auto";
  const std::optional<double> accuracy = session.Start(o, automatic ? std::nullopt : o.accuracy);
  if (!accuracy) return kUsage;
  meldra::AssembleOptions options;
  if (!automatic) options.accuracy = *accuracy;  // as the field's chain left it
  double seconds[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};

  FileParts parts;
  std::vector<std::string> keep;  // the inputs and what they read: never overwritten
  {
    const Stage stage;
    // keepRanges is true here. Returning on failure still clears the scene through the Session's
    // destructor.
    if (!ReadPartFiles(o.parts, o.output, true, parts, keep)) return kUsage;
    stage.End(seconds[0], cpu[0]);
  }
  // The reading threads' heaps give their pages back, and so do the blocks the reading
  // freed and kept for reuse: the assembly's arrays are of other sizes.
  hugeblocks::FreedBlocks::Instance().Release();
  malloc_trim(0);

  meldra::Assembly assembly;
  {
    const Stage stage;
    tsxhost::CornerBlender blender;  // the corners a contact adds take their face's attributes
    // The lambda holds blender by reference. Assemble runs in the same block, so blender is alive
    // for every call it makes.
    options.blend = [&blender](const tsxCORNER* from, const double* w, int n, tsxCORNER& out) {
      blender.Blend(from, w, n, out);
    };
    assembly = meldra::Assemble(parts, options, session.ctx);
    session.progress.Interrupt();
    stage.End(seconds[1], cpu[1]);
  }
  const int32_t code = assembly.code;
  const meldra::AssemblyReport& report = assembly.report;
  const meldra::AssembledObjects& objects = assembly.objects;

  int status = kJoined;
  std::optional<std::string> written;
  std::string mtlPath;
  // Junctions and contacts both count as a join. With neither, the parts are written unchanged.
  const bool joined = report.junctions > 0 || report.contacts > 0;
  std::vector<tsxSOBJ> unchanged;  // the parts as objects, written when nothing joined
  // Status outcomes: a tolerance too coarse gives kUsage and names the part with the finest edge,
  // or "?" when its index is outside the parts (for example -1); any other nonzero code gives
  // kStopped; zero leads to a write.
  if (code == meldra::kErrToleranceTooCoarse) {
    const int32_t part = report.scale.finestEdgePart;
    PrintLine(stderr, "error: " + TooCoarseText(report, part >= 0 && part < parts.Count()
                                                            ? parts.Name(part)
                                                            : std::string("?")));
    status = kUsage;
  } else if (code != 0) {
    status = kStopped;
  } else {
    if (!joined) {
      PrintLine(stderr, "no junction: the " + std::to_string(parts.Count()) + " part" +
                            (parts.Count() == 1 ? " is" : "s are") + " written unchanged");
      // The parts become objects only when nothing joined, and only then is unchanged filled.
      if (!PartObjects(parts, unchanged)) status = kUsage;
    }
    if (status == kJoined) {
      const Stage stage;
      const bool ok =
          WriteObjectsTo(joined ? objects.Handles() : unchanged, o.output, o.local, keep, mtlPath);
      stage.End(seconds[2], cpu[2]);
      if (ok)
        written = o.output;
      else
        status = kUsage;
    }
  }

  // No object descriptions are produced when the engine returned a nonzero code, so a stopped run
  // reports an empty list.
  const std::vector<WrittenObject> out =
      code == 0 ? WrittenObjects(report, unchanged, joined) : std::vector<WrittenObject>{};
  if (o.json) {
    const std::string json = JsonAssembly(report, out, session.display, written, seconds, cpu);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (written) {
    std::printf(
        "assembled %d %s at tolerance %s (%s): %d junctions, %d contacts, %d vertices welded, "
        "%d ambiguous faces\n",
        report.parts, report.parts == 1 ? "part" : "parts", LengthText(report.tolerance).c_str(),
        report.automaticTolerance ? "automatic" : "accuracy", report.junctions, report.contacts,
        report.weldedVertices, report.ambiguousFaces);
    // One line per written object, with its open and non-manifold edge counts.
    for (const WrittenObject& r : out)
      std::printf(
          "  %s: %d vertices, %d texture coordinates, %d faces, %lld open and %lld "
          "non-manifold edges (%s)\n",
          r.name.c_str(), r.vertices, r.uvs, r.faces, static_cast<long long>(r.edges.boundaryEdges),
          static_cast<long long>(r.edges.nonManifoldEdges), r.edges.Closed() ? "closed" : "open");
    std::printf("wrote %s%s%s: %zu %s (%s space)\n", written->c_str(),
                mtlPath.empty() ? "" : " and ", mtlPath.c_str(), out.size(),
                out.size() == 1 ? "object" : "objects", o.local ? "object" : "world");
  }
  std::fflush(stdout);
  return status;
}

int RunConvertCommand(const Options& o) {
  // Only the first entry of files is used as IN.
  const std::string& input = o.files.front();
  if (const std::string problem = CheckOutput(o.output, {input}); !problem.empty()) {
    PrintLine(stderr, problem);
    return kUsage;
  }
  // No Session is made: convert shows no progress and takes no accuracy. The scene is cleared
  // before and after the run.
  tsxhost::ResetScene();
  FileParts read;
  std::vector<tsxSOBJ> parts;
  int status = kJoined;
  std::string mtlPath;
  std::vector<std::string> keep;
  // The steps short-circuit, so a failed read skips object making and writing. Reading without
  // ranges and writing with local false give the world space that the summary line states.
  if (!ReadPartFiles({input}, o.output, false, read, keep) || !PartObjects(read, parts) ||
      !WriteObjectsTo(parts, o.output, false, keep, mtlPath))
    status = kUsage;
  if (status == kJoined) {
    std::vector<WrittenObject> objects;
    // Each part is described after the write, and these descriptions feed both the JSON and the
    // object count in the text line.
    for (tsxSOBJ p : parts) objects.push_back(DescribeObject(p));
    if (o.json) {
      std::string j = "{\"input\": " + JsonString(input) + ", \"output\": " + JsonString(o.output) +
                      ", \"objects\": [";
      for (std::size_t i = 0; i < objects.size(); ++i) {
        j += (i ? ", " : "") + ObjectJson(objects[i]);
      }
      j += "]}\n";
      std::fwrite(j.data(), 1, j.size(), stdout);
    } else {
      std::printf("wrote %s%s%s: %zu %s from %s (world space)\n", o.output.c_str(),
                  mtlPath.empty() ? "" : " and ", mtlPath.c_str(), objects.size(),
                  objects.size() == 1 ? "object" : "objects", input.c_str());
    }
  }
  tsxhost::ResetScene();
  std::fflush(stdout);
  return status;
}

}  // namespace meldrakit
