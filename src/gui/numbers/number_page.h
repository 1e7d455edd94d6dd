// The page "取号": project pickers, filters, the action buttons and the list view
// 超级列表框_取码_列表框, a mirror of NumberList kept on this thread. Every request runs
// on a worker; the list, the code poller and the attribution worker live here.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/common/background_worker.h"
#include "core/common/shared_text.h"
#include "core/numbers/number_list.h"
#include "core/session/request_context.h"
#include "gui/common/worker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTreeWidget;

namespace smsdesk {
struct CodeArrived;
struct PageEvents;
}  // namespace smsdesk

namespace smsdesk::gui {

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

  NumberList& list() { return shared_->list; }

  // Reloads 组合框_取号_项目列表 from the favourites ("刷新").
  void loadFavourites();

 Q_SIGNALS:
  // A code has arrived and its row shows it (after the clipboard was set).
  void codeArrived(const QString& number, const QString& sms, const QString& code);

 private:
  struct Shared {
    NumberList list;
    SharedText selectedProject;
    SharedText countText{"1"};
  };

  PageEvents pageEvents();
  void post(std::function<void()> work);
  void applyListEvent(const NumberListEvent& event);
  void setActionButtonsEnabled(bool enabled);
  std::optional<RowId> selectedRowId() const;
  std::optional<NumberRow> selectedRow() const;
  void setBusy(bool busy);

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
  void playSound();
  void notify(const QString& number, const QString& code);

  bool eventFilter(QObject* watched, QEvent* event) override;

  RequestContextProvider context_;
  std::string segmentServiceAddress_;
  std::shared_ptr<Shared> shared_;
  TaskStopper stopper_;
  int busyCount_ = 0;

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
  QSystemTrayIcon* tray_ = nullptr;

  // Declared last: destroyed (joined) first, while everything they report to still lives.
  BackgroundWorker listOperation_;
  BackgroundWorker poller_;
  BackgroundWorker attribution_;
};

}  // namespace smsdesk::gui
