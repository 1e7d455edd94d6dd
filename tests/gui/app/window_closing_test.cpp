// Windows closed while their commands hang at the platform: the main window with work on its
// pages (and separate windows open), and each separate window on its own. The hung requests
// are let go while the windows are being torn down, so their commands end on the pool just
// then; nothing may touch a window that is going, and every window still open stays usable.
// Meant to run under the sanitizers too.
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <thread>

#include "controls.h"
#include "gui/account/funds_windows.h"
#include "gui/account/recharge_window.h"
#include "gui/account/security_windows.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/channels/rental_apply_window.h"
#include "gui/channels/rental_records_window.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/busy.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/projects/catalogue_page.h"
#include "gui/statements/statement_pages.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;

namespace {

QString toQt(const char* text) { return QString::fromUtf8(text); }

template <class Window>
Window* openedChild(QObject* owner) {
  Window* w = nullptr;
  (void)QTest::qWaitFor([&] { return (w = owner->findChild<Window*>()) && w->isVisible(); }, 10000);
  if (!w) qFatal("window not opened");
  return w;
}

void click(QWidget* w, const char* name) { child<QPushButton>(w, name)->click(); }

}  // namespace

class WindowClosingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<AppContext> context_;
  test::Watched<MainWindow> window_;

  void triggerMenu(const char* menuName, const char* item) {
    for (QAction* action : child<QMenu>(window_, menuName)->actions())
      if (action->text() == toQt(item)) return action->trigger();
    qFatal("no menu item %s", item);
  }

  // Every request from now on hangs at the platform.
  void hangEverything() { sim_->injectFault({{"endpoint", "*"}, {"mode", "hang"}}); }

  // Closes `w` while the hung requests are let go on another thread, so their commands end
  // during the teardown; then waits for the window to be gone and every command to be over.
  void closeWhileReleased(test::Watched<QWidget> w) {
    QVERIFY(w);
    std::thread release([this] { sim_->clearFaults(); });
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 20000);
    release.join();
    requestPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // The separate windows, each opened with a command of its own hanging; returns the window
  // to close.
  QWidget* openHanging(const QString& which) {
    if (which == toQt("充值")) {
      hangEverything();
      child<QToolButton>(window_, "超级按钮_启动服务1")->click();  // loads as it opens
      return openedChild<RechargeWindow>(window_);
    }
    if (which == toQt("个人信息")) {
      triggerMenu("安全中心", "个人信息");
      auto* w = openedChild<PersonalDataWindow>(window_);
      hangEverything();
      child<QLineEdit>(w, "编辑框_修改个人资_安全答案")->setText(toQt("环游世界"));
      click(w, "按钮_修改个人资_保存");
      return w;
    }
    if (which == toQt("提现")) {
      triggerMenu("资金操作", "提现");
      auto* w = openedChild<WithdrawWindow>(window_);
      hangEverything();
      child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("2.5"));
      click(w, "按钮5");
      return w;
    }
    if (which == toQt("通道5")) {
      hangEverything();
      child<QToolButton>(window_, "超级按钮_收短信4")->click();  // opens the channel, hung
      ChannelWindow* w = window_->channels()->window(toQt("通道5"));
      if (!w) qFatal("no window 通道5");
      child<QLineEdit>(w, "编辑框4")->setText(toQt("微信"));
      click(w, "按钮2");  // the search, hung too
      return w;
    }
    if (which == toQt("国外号[租用]")) {
      hangEverything();
      return window_->channels()->openRental();  // loads its numbers, hung
    }
    if (which == toQt("租用号码")) {
      hangEverything();
      RentedNumbersWindow* rental = window_->channels()->openRental();
      click(rental, "按钮5");
      // Beside 国外号[租用], not inside it: an application in flight outlives that window.
      return openedChild<RentalApplyWindow>(window_);
    }
    if (which == toQt("租用记录")) {
      hangEverything();
      RentedNumbersWindow* rental = window_->channels()->openRental();
      click(rental, "按钮7");
      return openedChild<RentalRecordsWindow>(window_);
    }
    qFatal("unknown window");
  }

 private Q_SLOTS:
  void init() {
    sim_ = std::make_unique<test::SimServer>();
    context_ = test::signedInContext(*sim_);
    QVERIFY(context_);
    MessageBox::resetRecord();
    MessageBox::setAnswerAll(true);
    window_ = new MainWindow(*context_, nullptr);
    test::showMainWindow(window_);
  }

  void cleanup() {
    sim_->clearFaults();
    test::closeMainWindow(window_);
    MessageBox::setAnswerAll(false);
    context_.reset();
    sim_.reset();
  }

  void theMainWindowClosesWhileItsCommandsHang_data() {
    QTest::addColumn<bool>("separateWindowsOpen");
    QTest::newRow("its pages") << false;
    QTest::newRow("its pages and separate windows") << true;
  }

  void theMainWindowClosesWhileItsCommandsHang() {
    QFETCH(bool, separateWindowsOpen);
    if (separateWindowsOpen) {
      openHanging(toQt("通道5"));
      openHanging(toQt("国外号[租用]"));
      openHanging(toQt("充值"));
    }
    hangEverything();
    const int before = sim_->waitForHeldRequests(0);
    child<QPushButton>(window_, names::kNumberRefresh)->click();
    window_->projectListPage()->loadCatalogue();
    qobject_cast<StatementPagerPage*>(window_->page(MainWindow::SmsDetails))->refresh();
    qobject_cast<StatementRecordsPage*>(window_->page(MainWindow::RechargeRecords))->refresh();
    QVERIFY(sim_->waitForHeldRequests(before + 4) >= before + 4);
    QVERIFY(!window_->isEnabled());
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    closeWhileReleased(window_.get());
  }

  void aSeparateWindowClosesWhileItsCommandHangs_data() {
    QTest::addColumn<QString>("which");
    for (const char* which :
         {"充值", "个人信息", "提现", "通道5", "国外号[租用]", "租用号码", "租用记录"})
      QTest::newRow(which) << toQt(which);
  }

  void aSeparateWindowClosesWhileItsCommandHangs() {
    QFETCH(QString, which);
    test::Watched<QWidget> w = openHanging(which);
    QVERIFY(sim_->waitForHeldRequests(1) >= 1);
    closeWhileReleased(w);
    // The main window was never held by the other window's work, and still works.
    QVERIFY(window_);
    QVERIFY(window_->isEnabled());
    QVERIFY(!BusyState::of(window_).busy());
    const auto shown = sim_->requests("xiangmu_ysc").size();
    child<QPushButton>(window_, names::kNumberRefresh)->click();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled(), 20000);
    QVERIFY(sim_->requests("xiangmu_ysc").size() > shown);
  }
};

QTEST_MAIN(WindowClosingTest)
#include "window_closing_test.moc"
