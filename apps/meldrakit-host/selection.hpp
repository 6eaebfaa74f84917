// The scene's selection, one QItemSelectionModel shared by the object list and the 3D
// view, so that the two can never disagree: each row of the list's model is one object,
// its handle under kHandleRole. The selected rows are the selected objects; the active
// object (the host's current selection, what a tool's "Get 1st Object" takes, marked
// with a focus outline in the view) is the current row when it is selected, else the
// last selected row, else none.
#pragma once

#include <QModelIndex>
#include <Qt>
#include <vector>

#include "tsxapi.h"

class QAbstractItemModel;
class QItemSelectionModel;

namespace hostapp {

constexpr int kHandleRole = Qt::UserRole;

tsxSOBJ HandleAt(const QModelIndex& index);
// The row of obj, invalid when it has none.
QModelIndex IndexOf(const QAbstractItemModel& model, tsxSOBJ obj);

// The selected objects in list order.
std::vector<tsxSOBJ> SelectedObjects(const QItemSelectionModel& selection);
tsxSOBJ ActiveObject(const QItemSelectionModel& selection);

// Selects exactly these objects (those with a row) and makes active the current row
// (nothing current when active is 0 or has no row).
void SelectObjects(QItemSelectionModel& selection, const std::vector<tsxSOBJ>& objects,
                   tsxSOBJ active);

// A click on obj in the view (0: the background), as a click in the list does: alone, it
// selects obj only (the background: nothing); with Ctrl or Shift it adds obj to the
// selection, or takes it out when it was selected (the background changes nothing).
// An object clicked into the selection becomes the active one.
void ClickObject(QItemSelectionModel& selection, tsxSOBJ obj, Qt::KeyboardModifiers modifiers);

}  // namespace hostapp
