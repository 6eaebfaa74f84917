/*
 * Translates between scene object handles and the rows of the list model that one
 * QItemSelectionModel selects over. IndexOf finds a handle's row by scanning column 0, and the
 * functions that change the selection go through it. The readers turn selected rows back into
 * handles with HandleAt. SelectObjects replaces the selection in one change, while ClickObject
 * applies the effect of one click.
 */
#include "selection.hpp"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <algorithm>

namespace hostapp {

tsxSOBJ HandleAt(const QModelIndex& index) {
  return index.isValid() ? index.data(kHandleRole).value<tsxSOBJ>() : 0;
}

QModelIndex IndexOf(const QAbstractItemModel& model, tsxSOBJ obj) {
  // Handle 0 means no object, so it never matches a row.
  if (!obj) return {};
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (HandleAt(index) == obj) return index;
  }
  return {};
}

std::vector<tsxSOBJ> SelectedObjects(const QItemSelectionModel& selection) {
  QModelIndexList rows = selection.selectedRows();
  // selectedRows follows the order in which the selection was built; sorting by row gives list
  // order, so back() in ActiveObject is the lowest selected row.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<tsxSOBJ> out;
  out.reserve(rows.size());
  for (const QModelIndex& index : rows) out.push_back(HandleAt(index));
  return out;
}

tsxSOBJ ActiveObject(const QItemSelectionModel& selection) {
  const QModelIndex current = selection.currentIndex();
  // Example: rows 2 and 5 are selected and row 7 is current but unselected, so the active object
  // is row 5's.
  if (current.isValid() && selection.isSelected(current)) return HandleAt(current);
  const std::vector<tsxSOBJ> selected = SelectedObjects(selection);
  return selected.empty() ? 0 : selected.back();
}

void SelectObjects(QItemSelectionModel& selection, const std::vector<tsxSOBJ>& objects,
                   tsxSOBJ active) {
  const QAbstractItemModel* model = selection.model();
  if (!model) return;
  QItemSelection wanted;
  for (tsxSOBJ obj : objects) {
    const QModelIndex index = IndexOf(*model, obj);
    if (index.isValid()) wanted.select(index, index);
  }
  // The current row first, without a selection of its own: one change of the selection.
  selection.setCurrentIndex(IndexOf(*model, active), QItemSelectionModel::NoUpdate);
  // ClearAndSelect replaces everything at once; an empty wanted clears the selection.
  selection.select(wanted, QItemSelectionModel::ClearAndSelect);
}

void ClickObject(QItemSelectionModel& selection, tsxSOBJ obj, Qt::KeyboardModifiers modifiers) {
  const QAbstractItemModel* model = selection.model();
  if (!model) return;
  const QModelIndex index = IndexOf(*model, obj);
  // Shift adds or removes exactly as Ctrl does; no range is selected.
  const bool adding = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
  if (!adding) {
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (!index.isValid()) selection.clearSelection();
    return;
  }
  if (!index.isValid()) return;
  // Deselect leaves the row current but unselected, so ActiveObject falls back to the lowest
  // selected row.
  if (selection.isSelected(index))
    selection.select(index, QItemSelectionModel::Deselect);
  else
    selection.setCurrentIndex(index, QItemSelectionModel::Select);
}

}  // namespace hostapp
