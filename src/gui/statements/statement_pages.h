// The statement pages of the main window: "短信明细" (5) and "推荐人明细" (7), both driven
// by StatementPager and described by a table of their controls, and "提现记录" (6) and
// "充值记录" (8), whole lists. Every request runs as a one-shot command; while it runs the
// window is busy and the page's bar pulses.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "core/session/request_context.h"
#include "core/statements/statements.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTreeView;

namespace smsdesk::gui {

class MainWindow;
struct PagerPageTable;
struct RecordsPageTable;
class StatementTable;

class StatementPagerPage : public QWidget {
  Q_OBJECT
 public:
  StatementPagerPage(const PagerPageTable& table, std::shared_ptr<StatementSearchMode> searchMode,
                     RequestContextProvider context, QWidget* parent = nullptr);
  ~StatementPagerPage() override;

  // " 刷新 >" and the menu item: empties the search box. `after` runs on the window's
  // thread once the window is enabled again.
  void refresh(std::function<void()> after = {});
  void search();  // "查询"
  void firstPage();
  void previousPage();
  void nextPage();
  void lastPage();

 Q_SIGNALS:
  void commandDone();

 private:
  struct Core;
  using Operation = std::function<Notice(StatementPager&, const std::string&, const StopSignal*)>;
  QLayout* buildQueryRow(const PagerPageTable& table, const QString& key);
  QLayout* buildPageRow(const QString& key);
  void buildCopyMenu();
  void bindModel();
  void run(Operation operation, std::function<void()> after = {});
  void contextMenuAt(const QPoint& pos);
  QString selectedCell(int column) const;

  std::shared_ptr<Core> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  QTreeView* list_;
  StatementTable* rows_;
  QLineEdit* searchBox_;
  QLabel* count_;
  QLabel* total_;
  QLabel* label_;
  QProgressBar* bar_;
  QMenu* menu_ = nullptr;
};

class StatementRecordsPage : public QWidget {
  Q_OBJECT
 public:
  StatementRecordsPage(const RecordsPageTable& table, RequestContextProvider context,
                       QWidget* parent = nullptr);
  ~StatementRecordsPage() override;

  void refresh(std::function<void()> after = {});
  // What the right-click menu's refresh item runs (the refresh itself unless set).
  void setMenuRefresh(std::function<void()> action) { menuRefresh_ = std::move(action); }

 Q_SIGNALS:
  void commandDone();

 private:
  struct Core;
  void contextMenuAt(const QPoint& pos);

  std::shared_ptr<Core> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  QTreeView* list_;
  StatementTable* rows_;
  QProgressBar* bar_;
  QMenu* menu_;
  std::function<void()> menuRefresh_;
};

// Puts the four pages into the main window with the tool button "明细统计" and its menu
// "资金操作"; a menu and button of those names already on the window get the four items
// appended instead.
void installStatementPages(MainWindow& window, RequestContextProvider context);

}  // namespace smsdesk::gui
