// The main window "vuv2.0Ezar82Eveve47": the row of picture buttons, the tab control
// 高级选择夹1 whose pages are installed by page number, the status bar 状态条1, the two
// server combo boxes and the frame's workers.
//
// The window builds its pages itself (installPage puts each at its page number) and gives
// each picture button its action (installToolButton).
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "gui/common/command.h"
#include "gui/common/gui_post.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QTabWidget;
class QToolButton;

namespace smsdesk {
class BackgroundWorker;
class HistoryRecorder;
class HistoryWriter;
}  // namespace smsdesk

namespace smsdesk::gui {

struct AppContext;
class ChannelLauncher;
class HistoryPage;
class NumberPage;
class CataloguePage;
class SendPage;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Page numbers of 高级选择夹1.
  enum Page {
    ProjectList = 0,
    Docking = 2,
    Numbers = 3,
    Send = 4,
    SmsDetails = 5,
    WithdrawalRecords = 6,
    ReferralDetails = 7,
    RechargeRecords = 8,
    PublicDockings = 9,
    // After the specified pages: the local history of numbers and codes (also Ctrl+H).
    History = 10,
  };

  // `loginWindow` (may be null) is deleted at the first activation.
  MainWindow(AppContext& context, QWidget* loginWindow, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Puts `page` into 高级选择夹1 as page number `index` (tab order follows the numbers,
  // whatever is installed). The window takes ownership. A page already there is replaced.
  void installPage(int index, QWidget* page, const QString& title);
  // The same for a page that is built only when it is first shown or asked for (page()),
  // so the pages nobody opens cost nothing at start. `build` makes it (without parent).
  void installPage(int index, const QString& title, std::function<QWidget*()> build);
  // Switches to an installed page; false when that page number is not installed.
  bool showPage(int index);
  // The page at `index`, built now if it was not yet; null when none is installed there.
  QWidget* page(int index);
  // Whether the page at `index` has been built (installed pages only).
  bool pageBuilt(int index) const;
  // The page number of the page shown now, -1 with none.
  int currentPage() const;

  // Adds a picture button at its place in the row. `objectName` is one of the row's
  // control names (超级按钮_项目列表, 超级按钮_发短信, ...); unknown names go to the end.
  QToolButton* installToolButton(const QString& objectName, const QString& caption,
                                 const QIcon& icon, std::function<void()> onClick);
  QToolButton* installToolButton(const char* objectName, const QString& caption, const QIcon& icon,
                                 std::function<void()> onClick) {
    return installToolButton(QString::fromUtf8(objectName), caption, icon, std::move(onClick));
  }

  NumberPage* numberPage() const { return numberPage_; }
  // Built when first asked for, like the pages they are.
  CataloguePage* projectListPage();
  SendPage* sendPage() const { return sendPage_; }
  ChannelLauncher* channels() const { return channels_; }
  HistoryPage* historyPage();
  // What the windows record their numbers and codes through; null without a data directory.
  std::shared_ptr<HistoryRecorder> historyRecorder() const;
  AppContext& context() const { return context_; }

  // The text of status-bar part 0..4.
  QString statusPart(int part) const;

 Q_SIGNALS:
  // Once, at the first activation, after the frame's own set-up and workers started.
  void firstActivated();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createFrame();
  void createStatusBar();
  void createServerBoxes();
  void installPagesAndTools();
  void activateFirstTime();
  // Builds the page at `index` if it waits to be built, in place of its stand-in.
  QWidget* buildPage(int index);
  void fillServerBox(QComboBox* box, bool numberBox);
  void serverPicked(QComboBox* box, bool numberBox);
  void openDeveloperDoc();
  void openWebsite();
  void openCustomerService();
  void openQqChat();
  void popContactMenu();
  void stopWorkers();
  void installHistory();
  // Account care and funds (main_window_account.cpp): the buttons 充值, 安全中心, 交易大厅
  // and the menu item 提现.
  void installAccountActions();
  QMenu* fundsMenu();
  void popMenu(QMenu* menu, const char* buttonName);
  // One "/yh_gx/" now, when money came in or went out, instead of waiting for the worker.
  void refreshBalanceNow();
  // Status-bar parts 1 and 2; the only place that sets them.
  void showBalance(const std::string& balance, const std::string& withdrawable);

  AppContext& context_;
  QPointer<QWidget> login_;
  TaskStopper stopper_;
  GuiPost post_;
  QHBoxLayout* buttonRow_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QMap<int, QWidget*> pages_;  // a stand-in for each page still to be built
  QMap<int, std::function<QWidget*()>> unbuilt_;
  QLabel* statusParts_[5] = {};
  QComboBox* numberServers_ = nullptr;
  QComboBox* codeServers_ = nullptr;
  QMenu* contactMenu_ = nullptr;
  QMenu* fundsMenu_ = nullptr;
  QMenu* securityMenu_ = nullptr;
  NumberPage* numberPage_ = nullptr;
  SendPage* sendPage_ = nullptr;
  QPointer<QWidget> developerDoc_;
  ChannelLauncher* channels_ = nullptr;
  QPointer<HistoryPage> historyPage_;
  std::shared_ptr<HistoryWriter> history_;
  std::unique_ptr<BackgroundWorker> balanceWorker_;
  bool activated_ = false;
  bool closing_ = false;
};

}  // namespace smsdesk::gui
