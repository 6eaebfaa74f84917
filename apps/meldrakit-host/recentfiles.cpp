/*
 * Keeps the recent-file list under one settings key. Each update reads the stored list, passes it
 * through UpdatedRecent and writes the result back, so every call builds on what the previous one
 * stored.
 */
#include "recentfiles.hpp"

#include <QSettings>

namespace hostapp {
namespace {

const QString kKey = QStringLiteral("recentFiles");

}  // namespace

QStringList UpdatedRecent(QStringList list, const QStringList& opened, const QStringList& failed,
                          int max) {
  for (const QString& path : failed) list.removeAll(path);
  for (const QString& path : opened) {
    list.removeAll(path);
    // Failed paths are removed before opened ones are added, so a path in both lists stays.
    // Prepending in turn puts the last opened path first: opened {A, B} on {B, C} gives {B, A, C}.
    list.prepend(path);
  }
  if (max >= 0 && list.size() > max) list.resize(max);
  return list;
}

QStringList RecentFiles::files() const { return settings_.value(kKey).toStringList(); }

void RecentFiles::update(const QStringList& opened, const QStringList& failed) {
  settings_.setValue(kKey, UpdatedRecent(files(), opened, failed, kMax));
}

void RecentFiles::clear() { settings_.remove(kKey); }

}  // namespace hostapp
