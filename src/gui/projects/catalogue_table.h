// The rows of 超级列表框_项目列表_收短信 as a Qt table model over the model's row vector:
// a list of tens of thousands of projects is handed over in one move, and cells become text
// only when the view paints them.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "core/projects/catalogue.h"

namespace smsdesk::gui {

class CatalogueTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kId, kName, kPrice, kType, kFavourite, kColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  void setRows(std::vector<CatalogueRow> rows);
  void setRow(int index, CatalogueRow row);
  const std::vector<CatalogueRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<CatalogueRow> rows_;
};

}  // namespace smsdesk::gui
