/*
 * Turns a transform matrix back into a scale, rotation angles in degrees and a translation, and
 * builds the Place dialog as a grid of nine spin boxes filled from a starting placement.
 * placement() reads the boxes back in the same row order. Apply emits applied with the current
 * values and leaves the dialog open, while OK and Cancel only close it, so the caller reads
 * placement() after OK.
 */
#include "placedialog.hpp"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace hostapp {
namespace {

// The result is a float to match the Vec3f fields. For example, pi/2 radians gives 90.
float Degrees(double radians) {
  return static_cast<float>(radians * 180.0 / 3.14159265358979323846);
}

}  // namespace

tsxhost::Placement PlacementFromTransform(const tsxTXMX& transform) {
  tsxTXMX r{};
  tsxhost::Placement p;
  tsxUnMatrix3f(&transform, &r, &p.scale);
  // R = Rz * Ry * Rx: r[2][0] = -sin y, r[2][1] = cos y sin x, r[2][2] = cos y cos x,
  // r[1][0] = sin z cos y, r[0][0] = cos z cos y.
  const double sy = -std::clamp(static_cast<double>(r.m[2][0]), -1.0, 1.0);
  // Near y = +-90 degrees, cos y is close to 0, so r[2][1] and r[2][2] shrink towards 0 and atan2
  // on them gives no usable x.
  if (std::fabs(sy) < 0.99999) {
    p.rotationDegrees = {Degrees(std::atan2(r.m[2][1], r.m[2][2])), Degrees(std::asin(sy)),
                         Degrees(std::atan2(r.m[1][0], r.m[0][0]))};
  } else {  // y at +-90 degrees: only x - z (or x + z) is known; put it all on z
    // With x taken as 0, r[0][1] equals -sin z and r[1][1] equals cos z, so atan2 returns z for
    // any y.
    p.rotationDegrees = {0.0f, Degrees(std::asin(sy)), Degrees(std::atan2(-r.m[0][1], r.m[1][1]))};
  }
  // The translation is read from the original transform, not from the rotation part.
  tsxGetMxTranslation3f(&p.translation, &transform);
  return p;
}

PlaceDialog::PlaceDialog(const QString& objectName, const tsxhost::Placement& initial,
                         QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Place %1").arg(objectName));
  setObjectName(QStringLiteral("PlaceDialog"));
  auto* grid = new QGridLayout;
  const char* axes[3] = {"X", "Y", "Z"};
  for (int c = 0; c < 3; ++c)
    grid->addWidget(new QLabel(QString::fromLatin1(axes[c])), 0, c + 1, Qt::AlignCenter);
  const QString rows[3] = {tr("Scale"), tr("Rotation (degrees)"), tr("Translation")};
  const Vec3f values[3] = {initial.scale, initial.rotationDegrees, initial.translation};
  const char* names[3] = {"scale", "rotation", "translation"};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(rows[r]), r + 1, 0);
    const float v[3] = {values[r].x, values[r].y, values[r].z};
    for (int c = 0; c < 3; ++c) {
      auto* box = new QDoubleSpinBox;
      // Each box gets a name built from its row and axis, such as "scaleX" or "rotationZ".
      box->setObjectName(
          QStringLiteral("%1%2").arg(QLatin1String(names[r]), QLatin1String(axes[c])));
      box->setDecimals(4);
      box->setRange(-1e6, 1e6);
      // The step is 0.1 for scale, 15 degrees for rotation and 1 for translation.
      box->setSingleStep(r == 1 ? 15.0 : r == 0 ? 0.1 : 1.0);
      // The value is set after the decimals and the range. Otherwise it would be rounded and
      // clamped to the spin box's default range of 0 to 99.99.
      box->setValue(v[c]);
      box->setMinimumWidth(110);
      grid->addWidget(box, r + 1, c + 1);
      fields_[r][c] = box;
    }
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply |
                                       QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { emit applied(placement()); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
}

tsxhost::Placement PlaceDialog::placement() const {
  auto read = [this](int r) {
    return Vec3f{static_cast<float>(fields_[r][0]->value()),
                 static_cast<float>(fields_[r][1]->value()),
                 static_cast<float>(fields_[r][2]->value())};
  };
  // Rows 0, 1 and 2 give scale, rotation and translation, the same order used to fill the boxes.
  return {read(0), read(1), read(2)};
}

}  // namespace hostapp
