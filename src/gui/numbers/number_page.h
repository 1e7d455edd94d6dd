// The page "取号": project pickers, filters, the action buttons and the list view
// 超级列表框_取码_列表框, a mirror of the rows of NumberPageModel kept on this thread.
// The worked example of src/gui/README.md: the model is mirrored through GuiPost, every
// click runs a NumberPageCommands call as a one-shot command, the code poller and the
// attribution worker are the page's endless workers.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/common/background_worker.h"
#include "core/history/history_page.h"
#include "core/numbers/number_page.h"
#include "core/session/request_context.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace smsdesk {
struct CodeArrived;
}  // namespace smsdesk

namespace smsdesk::gui {

class DesktopNotifier;

class NumberPage : public QWidget {
  Q_OBJECT
 public:
  // `context` is read before every request; `segmentServiceAddress` is where
  // attributions are looked up (scheme, host and port).
  NumberPage(RequestContextProvider context, std::string segmentServiceAddress,
             QWidget* parent = nullptr);
  ~NumberPage() override;

  // First activation: code poller, attribution worker, favourites loader.
  void startWorkers();
  // Asks every worker to end, then waits for them (each ends promptly on its stop).
  void stopWorkers();
  bool workersRunning() const;

  NumberList& list();
  // Announces arrived codes on the desktop (made at the first code).
  DesktopNotifier* notifier();

  // Reloads 组合框_取号_项目列表 from the favourites ("刷新").
  void loadFavourites();

  // Where numbers, codes and ends are recorded; set before startWorkers.
  void setHistory(HistoryTap history);
  // "再次取号" of the history: this page's "指定取号" for the entry's number and project.
  HistoryRetake specifiedRetake() const;

 Q_SIGNALS:
  // A code has arrived and its row shows it (after the clipboard was set).
  void codeArrived(const QString& number, const QString& sms, const QString& code);
  // The event sound was set up (off this thread, at startWorkers); false: codes are silent.
  void notificationsPrepared(bool soundAvailable);
  // A command started from this page has ended and what it had to show was shown.
  void commandDone();

 private:
  struct Core;
  using ListOperation = std::function<Notice(NumberPageCommands&, const StopSignal&)>;

  QLayout* buildFilters();
  void buildList();
  void bindModel();
  void connectControls();
  void applyListEvent(const NumberListEvent& event);
  void applyState(const NumberPageState& state, unsigned fields);
  // A list-wide operation: the four action buttons go off here, at the click, and come
  // back when it has ended; a click meanwhile finds them off.
  void runListOperation(ListOperation operation);
  // A command on one row or the project box: the window is busy until it ends.
  void runRowCommand(ListOperation command);
  void updateActionButtons();
  void prepareNotifications();
  std::optional<RowId> selectedRowId() const;
  std::optional<NumberRow> selectedRow() const;

  void acquireClicked();
  void specifiedClicked();
  void releaseAllClicked();
  void blacklistAllClicked();
  void searchClicked();
  void fillProjects(const std::vector<std::string>& items);
  void countChanged(const QString& text);
  void showContextMenu(const QPoint& pos);
  void copyColumn(int column);
  void copyAllNumbers();
  void reuseSelected();
  void releaseSelected();
  void blacklistSelected();
  void rowDoubleClicked();
  void codeReceived(const CodeArrived& arrived);
  void notify(const QString& number, const QString& code);

  bool eventFilter(QObject* watched, QEvent* event) override;

  std::string segmentServiceAddress_;
  std::shared_ptr<Core> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  bool listOperationRunning_ = false;
  bool modelActionsEnabled_ = true;
  unsigned specifiedClears_ = 0;
  bool soundReady_ = false;

  QComboBox* projects_;
  QPushButton* refreshButton_;
  QLineEdit* keyword_;
  QPushButton* searchButton_;
  QLineEdit* specified_;
  QPushButton* specifiedButton_;
  QPushButton* blacklistAllButton_;
  QComboBox* operators_;
  QComboBox* regions_;
  QComboBox* cards_;
  QLineEdit* count_;
  QLineEdit* exclusions_;
  QPushButton* acquireButton_;
  QPushButton* releaseAllButton_;
  QCheckBox* noFilter_;
  QTreeWidget* view_;
  QLabel* hint_;
  QPointer<QMenu> menu_;
  DesktopNotifier* notifier_ = nullptr;

  // Declared last: destroyed (joined) first, while everything they report to still lives.
  BackgroundWorker poller_{"code poller"};
  BackgroundWorker attribution_{"attribution"};
};

}  // namespace smsdesk::gui
