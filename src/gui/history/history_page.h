// The page "历史记录": every number taken and its codes, newest first, with filters, copy,
// CSV export and "再次取号". A tab of the main window after its specified pages (Ctrl+H).
// The rows are read on a worker (HistoryCommands::search) and shown through a table model;
// the page keeps no state the commands need.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/history/history_page.h"
#include "gui/common/command.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace smsdesk::gui {

namespace names {
inline constexpr char kHistoryPage[] = "历史记录";
inline constexpr char kHistoryTable[] = "表格_历史记录";
inline constexpr char kHistoryNumber[] = "编辑框_历史_号码";
inline constexpr char kHistoryProject[] = "编辑框_历史_项目";
inline constexpr char kHistoryText[] = "编辑框_历史_内容";
inline constexpr char kHistorySince[] = "编辑框_历史_起始日期";
inline constexpr char kHistoryUntil[] = "编辑框_历史_结束日期";
inline constexpr char kHistorySearch[] = "按钮_历史_查询";
inline constexpr char kHistoryCopyNumber[] = "按钮_历史_复制号码";
inline constexpr char kHistoryCopyCode[] = "按钮_历史_复制验证码";
inline constexpr char kHistoryExport[] = "按钮_历史_导出";
inline constexpr char kHistoryRetake[] = "按钮_历史_再次取号";
inline constexpr char kHistoryStatus[] = "标签_历史_状态";
}  // namespace names

// The entries as table rows; the texts are made off the GUI thread with the entries.
class HistoryTableModel : public QAbstractTableModel {
 public:
  struct Rows {
    std::shared_ptr<const std::vector<HistoryEntry>> entries;
    std::vector<std::array<QString, 7>> cells;
  };
  // Made on a worker: the cell texts of every entry.
  static Rows rowsOf(std::shared_ptr<const std::vector<HistoryEntry>> entries);

  using QAbstractTableModel::QAbstractTableModel;
  void setRows(Rows rows);
  const HistoryEntry* entry(int row) const;
  const std::vector<HistoryEntry>& entries() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  Rows rows_;
};

class HistoryPage : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryPage(std::shared_ptr<HistoryCommands> commands, QWidget* parent = nullptr);
  ~HistoryPage() override;

  // Searches again with the filters as they stand (also when the page is shown).
  void refresh();
  // Where the export goes; a file dialog unless set (tests set it).
  void setExportPathChooser(std::function<QString()> choose);
  HistoryTableModel* model() const { return model_; }

 Q_SIGNALS:
  // A search has been shown.
  void refreshed();
  // "再次取号" has ended and its answer was shown.
  void retakeDone(const QString& message);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const HistoryEntry* selectedEntry() const;
  void copySelected(bool code);
  void exportClicked();
  void retakeClicked();

  std::shared_ptr<HistoryCommands> commands_;
  TaskStopper stopper_;
  std::function<QString()> chooseExportPath_;
  HistoryQuery shownQuery_;  // what the rows shown were searched with
  bool searching_ = false;
  bool searchAgain_ = false;

  QLineEdit* number_;
  QLineEdit* project_;
  QLineEdit* text_;
  QLineEdit* since_;
  QLineEdit* until_;
  QPushButton* search_;
  QPushButton* copyNumber_;
  QPushButton* copyCode_;
  QPushButton* export_;
  QPushButton* retake_;
  QLabel* status_;
  QTableView* view_;
  HistoryTableModel* model_;
};

}  // namespace smsdesk::gui
