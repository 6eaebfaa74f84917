// Pieces the assembly's stage files share (captions, ticks, writing); assembly.hpp is public.
#pragma once

#include <cstdint>

#include "assembly.hpp"
#include "runcontext.hpp"

namespace meldra::assemblystage {

inline constexpr int32_t kChunk = 4096;  // units of work between two ticks
inline constexpr const char* kCaptionRead = "Reading parts...";
inline constexpr const char* kCaptionSearch = "Searching junctions...";
inline constexpr const char* kCaptionWeld = "Welding junctions...";
inline constexpr const char* kCaptionWrite = "Making objects...";
inline constexpr const char* kCaptionDone = "Assembly done!";

// One tick per chunk of units, deducting the chunk: one per loop.
ChunkTicks Chunks(RunContext& ctx, const char* caption);

// One tick with a stage's caption; false once the run was stopped.
bool Stage(RunContext& ctx, const char* caption);

// One object per group of linked parts, held in objects, with their counts in
// report.objects (the driver counts their edges); false after reporting.
bool WriteObjects(const WorkingMesh& m, PartSource& parts, AssemblyReport& report,
                  AssembledObjects& objects, int16_t hostVersion, RunContext& ctx);

}  // namespace meldra::assemblystage
