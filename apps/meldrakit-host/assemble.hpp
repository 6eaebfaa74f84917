// Object > Assemble: the engine's assembly on the objects selected in the host, with a
// progress dialog whose Cancel is the engine's abort, and its report.
#pragma once

#include <QString>
#include <vector>

#include "assembly.hpp"

class QWidget;

namespace hostapp {

struct AssemblyOutcome {
  int32_t code = 0;  // 0, or the engine's code (its message was shown)
  meldra::AssemblyReport report;
  meldra::AssembledObjects objects;  // outside the scene until the caller adds them
};

// Runs the assembly of parts (in this order) at the default tolerance. While it runs a
// window-modal progress dialog over parent shows the stages; its Cancel stops the
// assembly with the engine's abort message. Engine messages come up as message boxes.
AssemblyOutcome RunAssembly(const std::vector<tsxSOBJ>& parts, QWidget* parent);

// The report as the host shows it: junctions, and each object's counts and edges.
QString AssemblySummary(const meldra::AssemblyReport& report);

}  // namespace hostapp
