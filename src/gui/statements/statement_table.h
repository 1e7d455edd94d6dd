// The rows of a statement list as a Qt table model over the model's row vector: a reply of
// hundreds of thousands of rows is handed over in one move, and cells become text only when
// the view paints them.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "core/statements/statements.h"

namespace smsdesk::gui {

class StatementTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  StatementTable(QStringList titles, QObject* parent = nullptr);

  // Takes the rows in one move.
  void setRows(std::vector<StatementCells> rows);
  const std::vector<StatementCells>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // A row shorter than the columns shows its missing cells empty.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QStringList titles_;
  std::vector<StatementCells> rows_;
};

}  // namespace smsdesk::gui
