// Object > Assemble: the engine's assembly on the objects selected in the host, with a
// progress dialog whose Cancel is the engine's abort, and its report.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "assembly.hpp"

class QWidget;

namespace hostapp {

// Runs the assembly of parts (in this order) with the options (the host's own version).
// While it runs a window-modal progress dialog over parent shows the stages; its Cancel
// stops the assembly with the engine's abort message. Engine messages come up as message
// boxes; an accuracy too coarse for the parts is left to the caller (its code, no box).
// The objects made stay outside the scene until the caller adds them.
meldra::Assembly RunAssembly(const std::vector<tsxSOBJ>& parts,
                             const meldra::AssembleOptions& options, QWidget* parent);

// The Assemble dialog (object name "AssembleDialog"): one field labelled "Tolerance"
// (object name "tolerance"), empty for "automatic" (the tolerance follows the parts, as
// the command line's --accuracy auto), or a value read as the tool window's "Accuracy :"
// field reads it; Assemble (the default button, Return) or Cancel. A value the field
// would reject is shown under it and the dialog stays. The options, or nothing when
// cancelled.
std::optional<meldra::AssembleOptions> AskAssemblyOptions(int partCount, QWidget* parent);

// The report as the host shows it: the tolerance used, junctions, and each object's
// counts and edges, each object under the name nameOf gives it (the object list's).
QString AssemblySummary(const meldra::AssemblyReport& report,
                        const std::function<QString(tsxSOBJ)>& nameOf);

// Why a tolerance was refused (kErrToleranceTooCoarse): the tolerance, the finest edge
// and the part that has it (partName), and a value that works.
QString TooCoarseText(const meldra::AssemblyReport& report, const QString& partName);

}  // namespace hostapp
