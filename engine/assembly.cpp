// The assembly's driver: the stages in order, the run's progress, stops and held objects.
#include "assembly.hpp"

#include <new>

#include "assembly_stage.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "meshreport.hpp"
#include "toolstate.hpp"

namespace meldra {

namespace assemblystage {

// Ticks for a stage's per-face loop, batched by kChunk, shown under caption.
ChunkTicks Chunks(RunContext& ctx, const char* caption) {
  return ChunkTicks(ctx, kChunk, kChunk, caption);
}

// One tick of no steps that shows the caption; false once the context holds an error (an abort,
// say), so the caller returns LastError.
bool Stage(RunContext& ctx, const char* caption) {
  ctx.Tick(0, caption, 1);
  return ctx.LastError() == 0;
}

}  // namespace assemblystage

namespace {

using namespace assemblystage;

// Returns 0 or the failing code; the caller's objects are set only when every stage succeeds.
int32_t Run(PartSource& parts, const AssembleOptions& options, AssemblyReport& report,
            AssembledObjects& objects, RunContext& ctx) {
  // Cleared first, so a stopped run carries no counts from an earlier one.
  report = AssemblyReport();
  report.parts = parts.Count();
  int64_t vertices = 0, faces = 0;
  for (int32_t p = 0; p < report.parts; ++p) {
    const PartView v = parts.View(p);
    // One part that is no polyhedron refuses the whole run before any step is counted.
    if (!v.polyhedron) {
      ctx.Report(kErrFirstNotSuitable);
      return ctx.LastError();
    }
    vertices += v.vertexCount;
    faces += v.faceCount;
  }
  // A step per face for reading, searching and welding, then per vertex and face made.
  ctx.StartSteps(vertices + 4 * faces);

  WorkingMesh mesh;
  if (!BuildWorkingMesh(parts, mesh, ctx)) return ctx.LastError();
  mesh.blend = options.blend;
  report.scale = MeasureParts(mesh);
  const PointTolerance tolerance = options.accuracy ? PointTolerance::Thousandths(*options.accuracy)
                                                    : AutoTolerance(report.scale);
  report.automaticTolerance = !options.accuracy;
  report.tolerance = tolerance.Value();
  // Only an accuracy the caller sets is refused as too coarse, and without a message; the
  // automatic tolerance is never checked.
  if (options.accuracy && TooCoarse(tolerance, report.scale)) return kErrToleranceTooCoarse;
  if (!JoinJunctions(mesh, tolerance, report, ctx)) return ctx.LastError();
  if (!JoinContacts(mesh, tolerance, report, ctx)) return ctx.LastError();
  // Nothing joined: success with no objects built.
  if (report.junctions == 0 && report.contacts == 0) return 0;
  // Must come after both joining stages; from here on nothing reads the parts' faces.
  parts.FacesDone();  // the working mesh holds what the objects are made of
  AssembledObjects made;
  const int16_t hostVersion = options.hostVersion ? *options.hostVersion : HostFirstVersion();
  // On failure, made's destructor deletes whatever objects it already holds.
  if (!WriteObjects(mesh, parts, report, made, hostVersion, ctx)) {
    report.objects.clear();
    return ctx.LastError();
  }
  // The edges are counted on the objects made, once the working mesh has gone.
  mesh = WorkingMesh();
  for (AssemblyReport::Object& o : report.objects) o.edges = CountEdges(o.handle);
  // A last tick can still stop the run; the finished objects are then deleted with made.
  if (!Stage(ctx, kCaptionDone)) {
    report.objects.clear();
    return ctx.LastError();
  }
  objects = std::move(made);
  return 0;
}

}  // namespace

AssembledObjects::~AssembledObjects() {
  // Objects never added to the scene are deleted here.
  for (tsxSOBJ obj : handles_) tsxSobjDelete(obj);
}

AssembledObjects& AssembledObjects::operator=(AssembledObjects&& other) noexcept {
  if (this != &other) {
    for (tsxSOBJ obj : handles_) tsxSobjDelete(obj);
    handles_ = std::move(other.handles_);
    // Cleared so that other's destructor deletes none of the handles now held here.
    other.handles_.clear();
  }
  return *this;
}

void AssembledObjects::AddToScene() {
  for (tsxSOBJ obj : handles_) tsxSceneAddObject(obj, 0);
  // Emptied because the scene owns them now; the destructor then deletes none.
  handles_.clear();
}

Assembly Assemble(const std::vector<tsxSOBJ>& parts, const AssembleOptions& options,
                  RunContext& ctx) {
  ObjectParts source(parts);
  return Assemble(source, options, ctx);
}

Assembly Assemble(PartSource& parts, const AssembleOptions& options, RunContext& ctx) {
  Assembly result;
  // So that LastError reflects only this run.
  ctx.ClearError();
  try {
    result.code = Run(parts, options, result.report, result.objects, ctx);
  } catch (const std::bad_alloc&) {
    result.report.objects.clear();
    // Assigning an empty holder deletes any objects already made.
    result.objects = AssembledObjects();
    ctx.Report(kErrNoMemory);
    result.code = kErrNoMemory;
  } catch (const ConversionError& e) {
    // The accuracy itself beyond thousandths: shown as the class library would.
    result.report.objects.clear();
    result.objects = AssembledObjects();
    ctx.Show(MessageType::Error, e.what());
    result.code = kErrAccuracyConversion;
  } catch (...) {
    // Any other exception ends the countdown, then passes out unchanged.
    ctx.EndSteps();
    throw;
  }
  ctx.EndSteps();
  return result;
}

}  // namespace meldra
