/*
 * Runs the assembly engine behind a Qt front end and turns its results into text. DialogViews is
 * both the message display and the progress view of one RunContext, so the engine's step counts
 * move a progress dialog, its messages become message boxes, and Cancel in the dialog becomes an
 * abort request. RunAssembly builds those views on its stack and adds a corner-blend callback to
 * the caller's options before calling the engine. AskAssemblyOptions reads the tolerance from a
 * small modal dialog and keeps it open until the text converts or the user cancels. TooCoarseText
 * and AssemblySummary format the engine's report.
 */
#include "assemble.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "accuracy.hpp"
#include "errors.hpp"
#include "runcontext.hpp"
#include "tsxhost.hpp"

namespace hostapp {
namespace {

// The engine's displays over a progress dialog and message boxes.
class DialogViews : public meldra::MessageDisplay, public meldra::ProgressView {
 public:
  // ctx_ is declared last, so the dialog and the clock are built before the context receives this
  // object as its display and view.
  explicit DialogViews(QWidget* parent) : parent_(parent), dialog_(parent), ctx_(this, this) {
    dialog_.setObjectName(QStringLiteral("AssemblyProgress"));
    dialog_.setWindowTitle(QObject::tr("Assemble"));
    dialog_.setLabelText(QObject::tr("Assembling..."));
    dialog_.setWindowModality(Qt::WindowModal);
    // Qt shows the progress dialog only once the run looks set to take longer than 300 ms, so
    // short assemblies never show it.
    dialog_.setMinimumDuration(300);
    // The value is derived from remaining steps and can reach the maximum before the run ends;
    // without these two calls the dialog would reset or close at that point.
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
    clock_.start();
  }

  void ShowMessage(meldra::MessageType type, std::string_view text) override {
    const auto icon = type == meldra::MessageType::Error     ? QMessageBox::Critical
                      : type == meldra::MessageType::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
    // The progress dialog is hidden while the box runs its own event loop.
    dialog_.hide();
    QMessageBox box(icon, QObject::tr("Assemble"),
                    QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok,
                    parent_);
    box.exec();
  }
  bool ShowInfo() override { return true; }
  void SetStepsText(const std::string& text) override {
    // The text is read as a count of remaining steps, and the first positive count becomes the
    // total. With a first count of 40, a later "30" gives 1000 × (1 − 30/40) = 250, and "0" gives
    // 1000. Text that is not a number reads as 0: before any total it changes nothing, after one
    // it gives 1000.
    const long steps = std::atol(text.c_str());
    if (total_ <= 0 && steps > 0) total_ = steps;
    if (total_ > 0)
      dialog_.setValue(static_cast<int>(1000.0 * (1.0 - static_cast<double>(steps) / total_)));
  }
  void SetCaptionText(const std::string& text) override {
    if (!text.empty()) dialog_.setLabelText(QString::fromStdString(text));
  }
  void SetAbortEnabled(bool enabled) override {
    // 0–1000 matches the per-mille values computed in SetStepsText.
    dialog_.setRange(0, 1000);
    // A null text removes the Cancel button, so the run cannot be cancelled while the engine
    // disables abort.
    dialog_.setCancelButtonText(enabled ? QObject::tr("Cancel") : QString());
  }
  // The dialog repaints and Cancel is seen at most every ~10 ms, not at every step.
  void ProcessPendingMessages() override {
    // With fewer than 10 ms since the last pass, the call returns without pumping events or
    // checking Cancel.
    if (clock_.elapsed() < 10) return;
    clock_.restart();
    QCoreApplication::processEvents();
    // wasCanceled stays set once Cancel is pressed, so every later pass requests the abort again.
    if (dialog_.wasCanceled()) ctx_.RequestAbort();  // Cancel, or Esc
  }

  // The run context over this dialog and its message boxes.
  meldra::RunContext& Context() { return ctx_; }

 private:
  QWidget* parent_;
  QProgressDialog dialog_;
  QElapsedTimer clock_;
  long total_ = 0;
  meldra::RunContext ctx_;
};

}  // namespace

// The blender and the views live on this stack frame. The blend lambda holds the blender by
// reference, so the callback is valid only during the Assemble call below, and the progress dialog
// goes away when this function returns.
meldra::Assembly RunAssembly(const std::vector<tsxSOBJ>& parts,
                             const meldra::AssembleOptions& options, QWidget* parent) {
  DialogViews views(parent);
  tsxhost::CornerBlender blender;  // the corners a contact adds take their face's attributes
  // The caller's options are copied, so the blend callback never leaks into them.
  meldra::AssembleOptions withBlend = options;
  withBlend.blend = [&blender](const tsxCORNER* from, const double* w, int n, tsxCORNER& out) {
    blender.Blend(from, w, n, out);
  };
  return meldra::Assemble(parts, withBlend, views.Context());
}

std::optional<meldra::AssembleOptions> AskAssemblyOptions(int partCount, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("AssembleDialog"));
  dialog.setWindowTitle(QObject::tr("Assemble %n part(s)", nullptr, partCount));
  // Every widget is parented to the dialog and freed with it when the function returns.
  auto* field = new QLineEdit(&dialog);
  field->setObjectName(QStringLiteral("tolerance"));
  field->setPlaceholderText(QObject::tr("automatic"));
  field->setAccessibleName(QObject::tr("Tolerance"));
  auto* hint =
      new QLabel(QObject::tr("Empty: the tolerance follows the model (its size and finest edges).\n"
                             "A value is read as the tool's Accuracy, in thousandths of a unit."),
                 &dialog);
  auto* problem = new QLabel(&dialog);
  problem->setObjectName(QStringLiteral("toleranceProblem"));
  problem->setStyleSheet(QStringLiteral("color: #b00000"));
  problem->hide();
  auto* form = new QFormLayout;
  auto* label = new QLabel(QObject::tr("&Tolerance:"), &dialog);
  label->setBuddy(field);
  form->addRow(label, field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  QPushButton* assemble =
      buttons->addButton(QObject::tr("&Assemble"), QDialogButtonBox::AcceptRole);
  assemble->setObjectName(QStringLiteral("assembleButton"));
  assemble->setDefault(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(hint);
  layout->addWidget(problem);
  layout->addWidget(buttons);

  // The accept handler fills this by reference; it is returned only when the dialog was accepted.
  meldra::AssembleOptions options;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const QString text = field->text().trimmed();
    // Three texts mean automatic: empty, "auto" in any case, or the translated placeholder word
    // itself.
    if (text.isEmpty() || text.compare(QStringLiteral("auto"), Qt::CaseInsensitive) == 0 ||
        text == QObject::tr("automatic")) {
      options.accuracy.reset();
      dialog.accept();
      return;
    }
    try {
      // On a ConversionError the message goes under the field, focus returns to it and the dialog
      // stays open; accept is reached only after a successful conversion.
      options.accuracy = meldra::AccuracyFromText(text.toStdString());
    } catch (const meldra::ConversionError& e) {
      problem->setText(QString::fromUtf8(e.what()));
      problem->show();
      field->setFocus();
      return;
    }
    dialog.accept();
  });
  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return options;
}

namespace {

// Formats with 'g' and 6 significant digits by default: 0.00125 gives "0.00125" and 1234567 gives
// "1.23457e+06".
QString Length(double value, int digits = 6) { return QString::number(value, 'g', digits); }

}  // namespace

QString TooCoarseText(const meldra::AssemblyReport& r, const QString& partName) {
  // A negative result means no accuracy in thousandths works for this scale, which selects the
  // second sentence below.
  const double works = meldra::CoarsestAccuracyFor(r.scale);
  QString text =
      QObject::tr(
          "Tolerance %1 is too coarse for these objects: the finest edge, %2 long (in %3), "
          "would collapse.")
          .arg(Length(r.tolerance), Length(r.scale.finestEdge, 3), partName);
  text += works >= 0
              ? QObject::tr(" %1 or automatic would work.").arg(Length(works))
              : QObject::tr(
                    " No value in thousandths is fine enough: leave the field empty (automatic).");
  return text + QObject::tr(" Nothing was changed.");
}

QString AssemblySummary(const meldra::AssemblyReport& r,
                        const std::function<QString(tsxSOBJ)>& nameOf) {
  // Each %n count uses Qt's plural forms, e.g. 1 gives "1 part assembled" and 3 gives "3 parts
  // assembled".
  QString text =
      (r.automaticTolerance ? QObject::tr("Tolerance %1 (automatic).\n").arg(Length(r.tolerance))
                            : QObject::tr("Tolerance %1.\n").arg(Length(r.tolerance))) +
      QObject::tr("%n part(s) assembled: ", nullptr, r.parts) +
      QObject::tr("%n junction(s), ", nullptr, r.junctions) +
      QObject::tr("%n contact(s), ", nullptr, r.contacts) +
      QObject::tr("%n vertices welded, %1 ambiguous faces.", nullptr, r.weldedVertices)
          .arg(r.ambiguousFaces);
  text += QObject::tr("\n\nNew objects:");
  for (const meldra::AssemblyReport::Object& o : r.objects) {
    // A closed object is reported as "closed"; any other shows its boundary and non-manifold edge
    // counts with locale digit grouping.
    const QString edges = o.edges.Closed() ? QObject::tr("closed")
                                           : QObject::tr("%L1 open edges, %L2 non-manifold edges")
                                                 .arg(o.edges.boundaryEdges)
                                                 .arg(o.edges.nonManifoldEdges);
    text += QObject::tr("\n%1: %L2 vertices, %L3 faces, %4")
                .arg(nameOf(o.handle))
                .arg(o.vertices)
                .arg(o.faces)
                .arg(edges);
  }
  return text;
}

}  // namespace hostapp
