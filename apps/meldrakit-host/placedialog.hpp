// Object > Place: scale, rotation and translation of one object, typed in numbers.
#pragma once

#include <QDialog>

#include "tsxhost.hpp"

class QDoubleSpinBox;

namespace hostapp {

// The placement that gives the transform: scale, then rotation about x, y, z, then
// translation (the order of tsxhost::MakeTransform).
tsxhost::Placement PlacementFromTransform(const tsxTXMX& transform);

class PlaceDialog : public QDialog {
  Q_OBJECT

 public:
  PlaceDialog(const QString& objectName, const tsxhost::Placement& initial,
              QWidget* parent = nullptr);
  tsxhost::Placement placement() const;

 signals:
  // The Apply button: the placement as it stands, the dialog stays open.
  void applied(const tsxhost::Placement& placement);

 private:
  QDoubleSpinBox* fields_[3][3] = {};  // scale, rotation, translation x x, y, z
};

}  // namespace hostapp
