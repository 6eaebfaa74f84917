#include "run.hpp"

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
#include "console.hpp"
#include "errors.hpp"
#include "join.hpp"
#include "json.hpp"
#include "objio.hpp"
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
std::string CheckOutput(const Options& o) {
  const fs::path out = o.output;
  const fs::path mtl = fs::path(out).replace_extension(".mtl");
  std::error_code ec;
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  if (!fs::is_directory(folder, ec)) return "cannot write " + o.output + ": no folder " + folder.string();
  if (fs::is_directory(out, ec)) return "cannot write " + o.output + ": it is a folder";
  for (const std::string& input : {o.first, o.second})
    for (const fs::path& written : {out, mtl})
      if (SameFile(input, written))
        return "refusing to write " + written.string() + ": it is the input " + input;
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
  j += ", \"messages\": [";
  for (std::size_t i = 0; i < display.shown().size(); ++i) {
    const auto& m = display.shown()[i];
    if (i) j += ", ";
    j += "{\"type\": " + JsonString(MessageTypeName(m.type)) + ", \"text\": " + JsonString(m.text) + "}";
  }
  j += "], \"accuracy\": " + JsonNumber(meldra::Accuracy);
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
  if (const std::string problem = CheckOutput(o); !problem.empty()) {
    std::fprintf(stderr, "meldrakit: %s\n", problem.c_str());
    return kUsage;
  }

  ConsoleProgress progress(stderr, o.showInfo, !o.json && isatty(STDERR_FILENO));
  ConsoleDisplay display(stderr, &progress);
  meldra::ScopedViews installed(&display, &progress);
  tsxhost::ResetScene();
  tsxhost::SetVersion(o.hostVersion, 0);
  try {
    CreateForm(o.accuracy);
  } catch (const meldra::ConversionError& e) {
    display.ShowConversionError(e.what());
    return kUsage;
  }

  Report report;
  tsxSOBJ first = 0, second = 0;
  {
    // Both files are parsed at once.
    const Stage stage;
    const std::vector<tsxhost::ObjImport> read = tsxhost::ImportObjFiles({o.first, o.second});
    bool ok = true;
    for (const tsxhost::ObjImport& r : read) {
      for (const std::string& w : r.warnings) std::fprintf(stderr, "meldrakit: %s\n", w.c_str());
      if (!r.obj) {
        std::fprintf(stderr, "meldrakit: %s\n", r.error.c_str());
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
    const tsxhost::ExportResult written = tsxhost::ExportObj(third, o.output, options);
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
  tsxhost::ResetScene();
  return status;
}

}  // namespace meldrakit
