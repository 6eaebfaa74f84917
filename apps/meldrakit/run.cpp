#include "run.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "accuracy.hpp"
#include "assembly.hpp"
#include "console.hpp"
#include "errors.hpp"
#include "join.hpp"
#include "json.hpp"
#include "io/formats.hpp"
#include "progress.hpp"
#include "state.hpp"

namespace meldrakit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDemoFirst = "pedestal.obj";
constexpr const char* kDemoSecond = "column.obj";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the whole process (all threads): on a busy machine it still shows what
// a stage costs.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall clock and CPU time of one stage.
struct Stage {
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
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return ca == cb;
}

// Refuses an output that would overwrite an input, or that cannot be created, before
// anything is read or written.
std::string CheckOutput(const std::string& output, const std::vector<std::string>& inputs) {
  const fs::path out = output;
  std::error_code ec;
  if (!tsxhost::CanWrite(output))
    return "cannot write " + output + ": unknown output type (write .obj, .glb, .gltf, .ply or .stl)";
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  if (!fs::is_directory(folder, ec)) return "cannot write " + output + ": no folder " + folder.string();
  if (fs::is_directory(out, ec)) return "cannot write " + output + ": it is a folder";
  for (const std::string& input : inputs)
    for (const std::string& written : tsxhost::FilesWritten(output))
      if (SameFile(input, written))
        return "refusing to write " + written + ": it is the input " + input;
  return {};
}

// Refuses an output that would overwrite a file that an input read on its behalf (its
// material library, its buffers, its textures), once the inputs are read and before
// anything is written.
std::string CheckCompanions(const std::string& output, const std::string& input,
                            const std::vector<std::string>& companions) {
  for (const std::string& companion : companions)
    for (const std::string& written : tsxhost::FilesWritten(output))
      if (SameFile(companion, written))
        return "refusing to write " + written + ": the input " + input + " reads it";
  return {};
}


// The main form's creation, as far as the engine's state goes. Throws the conversion
// error of a rejected accuracy text.
void CreateForm(const std::optional<std::string>& accuracyText) {
  meldra::FirstObject = meldra::SecondObject = 0;
  meldra::LastError = 0;
  if (accuracyText) {
    meldra::AccuracyFromText(*accuracyText);
  } else {
    meldra::AccuracyModel field;
    meldra::InitAccuracy(field);
  }
  meldra::StepsToGo = 0;
  meldra::HolesSupported = true;
  meldra::HostVersion = 0;
  int16_t secondNumber = 0;
  tsxGetTsVersionNbrs(&meldra::HostVersion, &secondNumber);
  if (meldra::HostVersion < 320) meldra::HolesSupported = false;
}

// What every run that works on a scene sets up: the console's message display and
// progress view (installed for the run), a fresh scene, the host version and the main
// form's creation.
struct Session {
  explicit Session(const Options& o)
      : progress(stderr, o.showInfo, !o.json && isatty(STDERR_FILENO)),
        display(stderr, &progress),
        installed(&display, &progress) {}
  ~Session() { tsxhost::ResetScene(); }
  // False after showing the conversion error of a rejected accuracy text.
  bool Start(const Options& o) {
    tsxhost::ResetScene();
    tsxhost::SetVersion(o.hostVersion, 0);
    try {
      CreateForm(o.accuracy);
    } catch (const meldra::ConversionError& e) {
      display.ShowConversionError(e.what());
      return false;
    }
    return true;
  }
  ConsoleProgress progress;
  ConsoleDisplay display;
  meldra::ScopedViews installed;
};

void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fprintf(stderr, "meldrakit: %s\n", w.c_str());
}

std::string JsonMessages(const ConsoleDisplay& display) {
  std::string j = "[";
  for (std::size_t i = 0; i < display.shown().size(); ++i) {
    const auto& m = display.shown()[i];
    if (i) j += ", ";
    j += "{\"type\": " + JsonString(MessageTypeName(m.type)) + ", \"text\": " + JsonString(m.text) + "}";
  }
  return j + "]";
}

struct Counts {
  int vertices = 0, uvs = 0, faces = 0;
};
Counts CountsOf(tsxSOBJ obj) {
  return {tsxPolyhGetNbrVxs(obj), tsxPolyhGetNbrUV(obj), tsxPolyhGetNbrFaces(obj)};
}

struct Report {
  bool joined = false;
  std::optional<int32_t> stepsEstimate;
  std::optional<std::string> outputPath;
  Counts output;
  double importSeconds = 0, joinSeconds = 0, exportSeconds = 0;
  double importCpu = 0, joinCpu = 0, exportCpu = 0;
};

std::string JsonReport(const Report& r, const ConsoleDisplay& display) {
  std::string j = "{";
  j += "\"joined\": " + std::string(r.joined ? "true" : "false");
  j += ", \"last_error\": " + std::to_string(meldra::LastError);
  j += ", \"messages\": " + JsonMessages(display);
  j += ", \"accuracy\": " + JsonNumber(meldra::Accuracy);
  j += ", \"host_version\": " + std::to_string(meldra::HostVersion);
  j += ", \"holes_supported\": " + std::string(meldra::HolesSupported ? "true" : "false");
  j += ", \"steps_estimate\": " + (r.stepsEstimate ? std::to_string(*r.stepsEstimate) : "null");
  j += ", \"junction\": {\"face1\": " + std::to_string(meldra::JunctionFace1) +
       ", \"face2\": " + std::to_string(meldra::JunctionFace2) +
       ", \"start\": " + std::to_string(meldra::JunctionStart) + "}";
  if (r.outputPath) {
    j += ", \"output\": {\"path\": " + JsonString(*r.outputPath) +
         ", \"vertices\": " + std::to_string(r.output.vertices) +
         ", \"uvs\": " + std::to_string(r.output.uvs) +
         ", \"faces\": " + std::to_string(r.output.faces) + "}";
  } else {
    j += ", \"output\": null";
  }
  j += ", \"seconds\": {\"import\": " + JsonNumber(r.importSeconds) +
       ", \"join\": " + JsonNumber(r.joinSeconds) + ", \"export\": " + JsonNumber(r.exportSeconds) + "}";
  j += ", \"cpu_seconds\": {\"import\": " + JsonNumber(r.importCpu) +
       ", \"join\": " + JsonNumber(r.joinCpu) + ", \"export\": " + JsonNumber(r.exportCpu) + "}";
  j += ", \"peak_rss_mb\": " + JsonNumber(PeakRssMb());
  j += "}\n";
  return j;
}

std::string Describe(const std::string& path, const Counts& c) {
  return fs::path(path).filename().string() + " (" + std::to_string(c.vertices) + " vertices, " +
         std::to_string(c.faces) + " faces)";
}

}  // namespace

std::optional<std::string> FindExamples() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = exe.parent_path();
    candidates.push_back(bin / ".." / ".." / "examples");
    candidates.push_back(bin / ".." / "share" / "meldrakit" / "examples");
  }
  candidates.push_back(fs::path(MELDRA_SOURCE_DIR) / "examples");
  for (const fs::path& dir : candidates)
    if (fs::is_regular_file(dir / kDemoFirst, ec) && fs::is_regular_file(dir / kDemoSecond, ec))
      return fs::weakly_canonical(dir, ec).string();
  return std::nullopt;
}

int RunJoinCommand(Options o) {
  const bool demo = o.command == Command::Demo;
  if (demo) {
    const auto dir = FindExamples();
    if (!dir) {
      std::fprintf(stderr, "meldrakit: the demo objects (%s, %s) are not installed\n", kDemoFirst,
                   kDemoSecond);
      return kUsage;
    }
    o.first = (fs::path(*dir) / kDemoFirst).string();
    o.second = (fs::path(*dir) / kDemoSecond).string();
  }
  if (const std::string problem = CheckOutput(o.output, {o.first, o.second}); !problem.empty()) {
    std::fprintf(stderr, "meldrakit: %s\n", problem.c_str());
    return kUsage;
  }

  Session session(o);
  ConsoleDisplay& display = session.display;
  ConsoleProgress& progress = session.progress;
  if (!session.Start(o)) return kUsage;

  Report report;
  tsxSOBJ first = 0, second = 0;
  {
    // Both files are parsed at once.
    const Stage stage;
    const std::vector<tsxhost::ObjImport> read = tsxhost::ImportFiles({o.first, o.second});
    bool ok = true;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const tsxhost::ObjImport& r = read[i];
      PrintWarnings(r.warnings);
      if (!r.obj) {
        std::fprintf(stderr, "meldrakit: %s\n", r.error.c_str());
        ok = false;
      } else if (const std::string problem = CheckCompanions(o.output, i == 0 ? o.first : o.second, r.companions);
                 !problem.empty()) {
        std::fprintf(stderr, "meldrakit: %s\n", problem.c_str());
        ok = false;
      }
    }
    if (!ok) {
      tsxhost::ResetScene();
      return kUsage;
    }
    first = read[0].obj;
    second = read[1].obj;
    if (o.firstPlacement) tsxhost::SetPlacement(first, *o.firstPlacement);
    if (o.secondPlacement) tsxhost::SetPlacement(second, *o.secondPlacement);
    stage.End(report.importSeconds, report.importCpu);
  }
  const Counts firstCounts = CountsOf(first), secondCounts = CountsOf(second);

  const Stage joinStage;
  const std::vector<tsxSOBJ> before = tsxhost::SceneObjects();
  tsxhost::SetSelection(first);
  meldra::PickFirstObject();
  if (meldra::LastError == 0) {
    tsxhost::SetSelection(second);
    meldra::PickSecondObject();
  }
  if (meldra::LastError == 0) {
    try {
      meldra::RunJoinHandler();
    } catch (const meldra::ConversionError& e) {
      display.ShowConversionError(e.what());
    }
  }
  progress.Interrupt();
  report.stepsEstimate = progress.estimate();
  tsxSOBJ third = 0;
  for (tsxSOBJ obj : tsxhost::SceneObjects())
    if (std::find(before.begin(), before.end(), obj) == before.end()) third = obj;
  report.joined = third != 0;
  joinStage.End(report.joinSeconds, report.joinCpu);

  // The inputs are done with: their memory serves the export.
  tsxSobjDelete(first);
  tsxSobjDelete(second);

  int status = report.joined ? kJoined : kStopped;
  std::string mtlPath;
  if (report.joined) {
    const Stage stage;
    tsxhost::ExportOptions options;
    options.local = o.local;
    const tsxhost::ExportResult written = tsxhost::WriteFile({third}, o.output, options);
    stage.End(report.exportSeconds, report.exportCpu);
    if (written.ok) {
      report.outputPath = o.output;
      report.output = CountsOf(third);
      mtlPath = written.mtlPath;
    } else {
      std::fprintf(stderr, "meldrakit: %s\n", written.error.c_str());
      status = kUsage;
    }
  }

  if (o.json) {
    const std::string json = JsonReport(report, display);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (report.outputPath) {
    std::printf("joined %s and %s at face %d of the first and face %d of the second\n",
                Describe(o.first, firstCounts).c_str(), Describe(o.second, secondCounts).c_str(),
                meldra::JunctionFace1, meldra::JunctionFace2);
    std::printf("wrote %s%s%s: %d vertices, %d texture coordinates, %d faces (%s space)\n",
                report.outputPath->c_str(), mtlPath.empty() ? "" : " and ", mtlPath.c_str(),
                report.output.vertices, report.output.uvs, report.output.faces,
                o.local ? "object" : "world");
  }
  std::fflush(stdout);
  return status;
}

namespace {

std::string JsonAssembly(const meldra::AssemblyReport& r, const ConsoleDisplay& display,
                         const std::optional<std::string>& output, const double seconds[3],
                         const double cpu[3]) {
  std::string j = "{";
  j += "\"parts\": " + std::to_string(r.parts);
  j += ", \"junctions\": " + std::to_string(r.junctions);
  j += ", \"contacts\": " + std::to_string(r.contacts);
  j += ", \"welded_vertices\": " + std::to_string(r.weldedVertices);
  j += ", \"ambiguous_faces\": " + std::to_string(r.ambiguousFaces);
  j += ", \"objects\": [";
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    const meldra::AssemblyReport::Object& o = r.objects[i];
    if (i) j += ", ";
    j += "{\"name\": " + JsonString(tsxhost::ObjectName(o.handle)) +
         ", \"vertices\": " + std::to_string(o.vertices) + ", \"uvs\": " + std::to_string(o.uvs) +
         ", \"faces\": " + std::to_string(o.faces) +
         ", \"boundary_edges\": " + std::to_string(o.edges.boundaryEdges) +
         ", \"nonmanifold_edges\": " + std::to_string(o.edges.nonManifoldEdges) +
         ", \"closed\": " + (o.edges.Closed() ? "true" : "false") + "}";
  }
  j += "], \"output\": " + (output ? JsonString(*output) : std::string("null"));
  j += ", \"messages\": " + JsonMessages(display);
  j += ", \"accuracy\": " + JsonNumber(meldra::Accuracy);
  j += ", \"seconds\": {\"import\": " + JsonNumber(seconds[0]) +
       ", \"assemble\": " + JsonNumber(seconds[1]) + ", \"export\": " + JsonNumber(seconds[2]) + "}";
  j += ", \"cpu_seconds\": {\"import\": " + JsonNumber(cpu[0]) +
       ", \"assemble\": " + JsonNumber(cpu[1]) + ", \"export\": " + JsonNumber(cpu[2]) + "}";
  j += ", \"peak_rss_mb\": " + JsonNumber(PeakRssMb());
  return j + "}\n";
}

}  // namespace

int RunAssembleCommand(const Options& o) {
  if (const std::string problem = CheckOutput(o.output, o.parts); !problem.empty()) {
    std::fprintf(stderr, "meldrakit: %s\n", problem.c_str());
    return kUsage;
  }
  Session session(o);
  if (!session.Start(o)) return kUsage;
  double seconds[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};

  std::vector<tsxSOBJ> parts;
  {
    const Stage stage;
    bool ok = true;
    std::vector<tsxhost::PartsImport> reads = tsxhost::ImportPartFiles(o.parts);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const tsxhost::PartsImport& read = reads[i];
      PrintWarnings(read.warnings);
      if (!read.error.empty()) {
        std::fprintf(stderr, "meldrakit: %s\n", read.error.c_str());
        ok = false;
      } else if (const std::string problem = CheckCompanions(o.output, o.parts[i], read.companions);
                 !problem.empty()) {
        std::fprintf(stderr, "meldrakit: %s\n", problem.c_str());
        ok = false;
      }
      parts.insert(parts.end(), read.parts.begin(), read.parts.end());
    }
    if (!ok) return kUsage;
    stage.End(seconds[0], cpu[0]);
  }
  malloc_trim(0);  // the reading threads' heaps give their pages back

  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;
  int32_t code = 0;
  {
    const Stage stage;
    try {
      code = meldra::Assemble(parts, report, objects);
    } catch (const meldra::ConversionError& e) {
      session.display.ShowConversionError(e.what());
      code = meldra::LastError != 0 ? meldra::LastError : meldra::kErrAborted;
    }
    session.progress.Interrupt();
    stage.End(seconds[1], cpu[1]);
  }

  int status = kJoined;
  std::optional<std::string> written;
  std::string mtlPath;
  if (code != 0) {
    status = kStopped;
  } else if (report.junctions == 0 && report.contacts == 0) {
    std::fprintf(stderr, "error: no junction found\n");
    status = kStopped;
  } else {
    const Stage stage;
    tsxhost::ExportOptions options;
    options.local = o.local;
    const tsxhost::ExportResult result = tsxhost::WriteFile(objects.Handles(), o.output, options);
    stage.End(seconds[2], cpu[2]);
    PrintWarnings(result.warnings);
    if (result.ok) {
      written = o.output;
      mtlPath = result.mtlPath;
    } else {
      std::fprintf(stderr, "meldrakit: %s\n", result.error.c_str());
      status = kUsage;
    }
  }

  if (o.json) {
    const std::string json = JsonAssembly(report, session.display, written, seconds, cpu);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (written) {
    std::printf("assembled %d parts: %d junctions, %d contacts, %d vertices welded, %d ambiguous faces\n",
                report.parts, report.junctions, report.contacts, report.weldedVertices,
                report.ambiguousFaces);
    for (const meldra::AssemblyReport::Object& r : report.objects)
      std::printf("  %s: %d vertices, %d texture coordinates, %d faces, %lld open and %lld "
                  "non-manifold edges (%s)\n",
                  tsxhost::ObjectName(r.handle).c_str(), r.vertices, r.uvs, r.faces,
                  static_cast<long long>(r.edges.boundaryEdges),
                  static_cast<long long>(r.edges.nonManifoldEdges),
                  r.edges.Closed() ? "closed" : "open");
    std::printf("wrote %s%s%s: %zu objects (%s space)\n", written->c_str(),
                mtlPath.empty() ? "" : " and ", mtlPath.c_str(), report.objects.size(),
                o.local ? "object" : "world");
  }
  std::fflush(stdout);
  return status;
}

}  // namespace meldrakit
