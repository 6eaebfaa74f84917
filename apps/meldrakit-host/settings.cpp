/*
 * Gives Qt the host's organisation and application names, and opens its INI settings from a given
 * file or from the user's file under those same names.
 */
#include "settings.hpp"

#include <QCoreApplication>
#include <QSettings>

namespace hostapp {
namespace {
const QString kOrganisation = QStringLiteral("meldrakit");
const QString kApplication = QStringLiteral("meldrakit-host");
}  // namespace

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(kOrganisation);
  QCoreApplication::setApplicationName(kApplication);
}

std::unique_ptr<QSettings> OpenSettings(const QString& file) {
  // A non-empty path is opened as an INI file as it stands, and the user scope is not consulted.
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                     kApplication);
}

}  // namespace hostapp
