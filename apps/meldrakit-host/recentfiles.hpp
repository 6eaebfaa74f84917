// File > Open Recent: the files last imported, newest first, kept in the host's settings
// so that they outlive the session.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace hostapp {

// The list after an import: the files read move to the front (the last one read first),
// the files that could not be read leave it, no file is listed twice, at most max remain.
// Paths are compared as given: callers pass absolute ones.
QStringList UpdatedRecent(QStringList list, const QStringList& opened, const QStringList& failed,
                          int max);

class RecentFiles {
 public:
  static constexpr int kMax = 10;

  // Kept in the host's settings (settings.hpp), which outlive this.
  explicit RecentFiles(QSettings& settings) : settings_(settings) {}

  QStringList files() const;
  void update(const QStringList& opened, const QStringList& failed);
  void clear();

 private:
  QSettings& settings_;
};

}  // namespace hostapp
