/*
 * Presents a vector of text rows to a Qt view as a flat table. The titles fix the column count at
 * construction, setRows replaces the whole content, and the other methods only read; any role but
 * display gets an empty QVariant.
 */
#include "gui/statements/statement_table.h"

#include <utility>

#include "gui/common/qt_text.h"

namespace smsdesk::gui {

StatementTable::StatementTable(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(std::move(titles)) {}

void StatementTable::setRows(std::vector<StatementCells> rows) {
  beginResetModel();
  // The previous rows leave through the parameter and are destroyed on return, after views have
  // been told of the reset.
  rows_.swap(rows);
  endResetModel();
}

int StatementTable::rowCount(const QModelIndex& parent) const {
  // Cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StatementTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant StatementTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() ||
      index.column() >= columnCount())
    return {};
  const StatementCells& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  return column < row.size() ? toQt(row[column]) : QString();
}

QVariant StatementTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < titles_.size() ? titles_[section] : QVariant();
}

}  // namespace smsdesk::gui
