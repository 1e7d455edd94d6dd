/*
 * Serves the project rows to a Qt view, turning a cell into text at the moment the view asks for
 * it. setRows replaces the whole vector between the two reset calls, while setRow replaces one row
 * and reports its cells as changed. Both belong on the view's thread.
 */
#include "gui/projects/catalogue_table.h"

#include "gui/common/qt_text.h"

namespace smsdesk::gui {

void CatalogueTable::setRows(std::vector<CatalogueRow> rows) {
  // The reset also drops the view's selection and current row.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void CatalogueTable::setRow(int index, CatalogueRow row) {
  // An update for a row that a shorter list no longer has is dropped.
  if (index < 0 || index >= rowCount()) return;
  rows_[static_cast<std::size_t>(index)] = std::move(row);
  Q_EMIT dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1));
}

int CatalogueTable::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CatalogueTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant CatalogueTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  const CatalogueRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case kId:
      return toQt(row.id);
    case kName:
      return toQt(row.name);
    case kPrice:
      return toQt(row.price);
    case kType:
      return toQt(row.type);
    case kFavourite:
      return toQt(row.favourite);
    default:
      return {};
  }
}

QVariant CatalogueTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"项目ID", "名称", "价格", "类型", "收藏"};
  return section >= 0 && section < kColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

}  // namespace smsdesk::gui
