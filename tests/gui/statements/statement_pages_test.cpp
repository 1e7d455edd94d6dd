// The four statement pages, opened from the main window's statements menu, against
// smsdesk-sim.
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "controls.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "menus.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Milliseconds, as the QTRY macros take them. It is an upper limit: they go on as soon as the
// condition holds.
constexpr int kWait = 20000;

using test::cell;
using test::child;
using test::choose;

QString toQt(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class StatementPagesTest : public QObject, protected test::SignedInFixture {
  Q_OBJECT

 private:
  // Opens the menu through its tool button and returns it once it is visible. On failure
  // QTRY_VERIFY leaves its function with a bare return, which a function returning a pointer
  // cannot have, so it sits in a lambda; after a timeout the failure is recorded and the menu is
  // still returned.
  QMenu* statementsMenu() {
    clickTool(names::kToolStatements);
    auto* menu = child<QMenu>(window_, names::kStatementsMenu);
    [&] { QTRY_VERIFY(menu->isVisible()); }();
    return menu;
  }

 private Q_SLOTS:
  // Runs before each test slot. The log is emptied after start(), so requests made while starting
  // do not count in a test.
  void init() {
    start();
    sim_->clearLog();
  }

  void cleanup() { stop(); }  // every box is answered OK

  void statementMenuPagesAndPageTurn() {
    QMenu* menu = statementsMenu();
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    QCOMPARE(items, (QStringList{toQt("提现"), toQt("提现记录"), toQt("充值记录"), toQt("短信记录"),
                                 toQt("推荐人奖励明细")}));

    choose(menu, "短信记录");
    QCOMPARE(window_->currentPage(), int(MainWindow::SmsDetails));
    QWidget* sms = window_->page(MainWindow::SmsDetails);
    auto* label = child<QLabel>(sms, names::kSmsDetailsLabel);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), toQt("1/3"), kWait);
    waitIdle();
    // 75 records at 30 a page give the 3 in "1/3": 30, 30 and 15.
    QCOMPARE(child<QLabel>(sms, "透明标签32")->text(), toQt("75"));
    auto* smsList = child<QTreeView>(sms, names::kSmsDetailsList);
    QCOMPARE(smsList->model()->rowCount(), 30);
    // The window's focus child: offscreen, the closed menu keeps the activation.
    QCOMPARE(window_->focusWidget(), child<QToolButton>(window_, names::kToolStatements));

    // Drops the requests that loaded page 1, so the count of 1 below covers the page turn alone.
    sim_->clearLog();
    QTest::mouseClick(child<QToolButton>(sms, names::kSmsDetailsNext), Qt::LeftButton);
    waitIdle();
    QCOMPARE(label->text(), toQt("2/3"));
    const auto requests = sim_->requests("yh_mx");
    QCOMPARE(requests.size(), 1u);
    QCOMPARE(requests[0].param("y"), std::string("2"));
    QCOMPARE(requests[0].port, 130);
    // Still 30, not 60: the rows of page 2 replace those of page 1.
    QCOMPARE(smsList->model()->rowCount(), 30);
    // Numbering restarts on each page: the first row of page 2 shows 1, not 31.
    QCOMPARE(cell(smsList, 0, 0), toQt("1"));

    choose(statementsMenu(), "推荐人奖励明细");
    QWidget* referral = window_->page(MainWindow::ReferralDetails);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(referral, "透明标签_推荐人明细_页数")->text(),
                              toQt("1/2"), kWait);
    waitIdle();
    QCOMPARE(child<QTreeView>(referral, names::kReferralDetailsList)->model()->rowCount(), 30);

    choose(statementsMenu(), "提现记录");
    QCOMPARE(window_->currentPage(), int(MainWindow::WithdrawalRecords));
    auto* withdrawals = child<QTreeView>(window_, names::kWithdrawalList);
    // No page label is compared for this list, so the row count itself is polled until the records
    // are in.
    QTRY_COMPARE_WITH_TIMEOUT(withdrawals->model()->rowCount(), 2, kWait);
    waitIdle();

    choose(statementsMenu(), "充值记录");
    QCOMPARE(window_->currentPage(), int(MainWindow::RechargeRecords));
    auto* recharges = child<QTreeView>(window_, names::kRechargeList);
    QTRY_COMPARE_WITH_TIMEOUT(recharges->model()->rowCount(), 3, kWait);
    waitIdle();
    QCOMPARE(cell(recharges, 0, 1), toQt("CZ202603010003"));
    // Model rows count from 0 and the shown numbers from 1, so row 2 shows 3.
    QCOMPARE(cell(recharges, 2, 0), toQt("3"));
  }
};

QTEST_MAIN(StatementPagesTest)
#include "statement_pages_test.moc"
