// "租用记录" of 国外号[租用] against smsdesk-sim, reached from the main window (国外号, then
// 国外租用): the rentals listed, a row copying its number, a renewal, and the renewal and
// application records it opens.
#include "gui/channels/rental_records_window.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "channels/channel_helpers.h"
#include "controls.h"
#include "gui/channels/rental_list_window.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/message_box.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::test;

// Drives the rental records window through real widget clicks and checks each result twice where
// it can: in the window, and in the simulator's request log or rental data. The one test first
// sets up a live and an ended rental, and the later steps depend on that pair and their row order.
// Answers arrive asynchronously, so whatever waits on the simulator is polled with a timeout,
// while purely local effects are compared at once.
class RentalRecordsWindowTest : public QObject, protected RentalFixture {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs init before and cleanup after each test function, cleanup also when a check has
  // failed.
  void init() { start(); }
  void cleanup() { stop(); }

  // 租用记录: ended rentals listed, a row copies its number, renewal moves the end on the
  // platform and lists anew; 续费记录 opens modal; 申请记录 lists the application.
  void renewalExtendsTheEnd() {
    rentBeforehand("英国号", "2");
    // Ends only the second of the two rentals, so one live and one ended number exist before any
    // window reads them.
    QVERIFY(sim_->admin("POST", "/foreign/rental", {{"number", "447700900101"}, {"expire", true}})
                .value("ok", false));
    RentedNumbersWindow* w = openRental();
    auto* numbers = child<QComboBox>(w, "组合框_取号_项目列表1");
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    QCOMPARE(comboItems(numbers),
             QStringList{QStringLiteral("[英国号]447700900100")});  // ended: not offered

    click(w, "按钮7");
    RentalRecordsWindow* records = w->recordsWindow();
    QVERIFY(records);
    QCOMPARE(records->windowTitle(), QStringLiteral("租用记录"));
    QCOMPARE(records->size(), QSize(461, 518));
    QTRY_VERIFY_WITH_TIMEOUT(records->loaded(), 10000);
    auto* list = child<QTreeWidget>(records, "超级列表框_取码_列表框");
    QCOMPARE(treeHeaders(list), (QStringList{"国家", "手机号", "到期时间"}));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(treeRow(list, 1), (QStringList{"英国号", "447700900101", "已到期"}));
    // Row 0 is the live rental; its shown end is kept to prove later that the list was filled
    // anew.
    const QString endBefore = treeRow(list, 0).at(2);

    // Picking a row copies its number.
    MessageBox::resetRecord();
    // The click position comes from the row's rectangle, which is in viewport coordinates, so the
    // row must be laid out first and the click goes to the viewport.
    QTRY_VERIFY(list->visualItemRect(list->topLevelItem(1)).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(1)).center());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("447700900101"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("复制号码成功"));

    // An empty number box does nothing.
    auto* number = child<QLineEdit>(records, "编辑框1");
    auto* durations = child<QComboBox>(records, "组合框_取号_项目列表1");
    QCOMPARE(durations->currentText(), QStringLiteral("[m1]一个月"));
    // The log is cleared before the empty click, so the single renewal request counted further
    // down also proves that this click sent none.
    sim_->clearLog();
    MessageBox::resetRecord();
    click(records, "按钮7");
    QVERIFY(records->isEnabled());
    QCOMPARE(MessageBox::shownCount(), 0);

    // Renewing the live rental by three months.
    const long long before = endSeconds(QStringLiteral("447700900100"));
    number->setText(QStringLiteral("447700900100"));
    durations->setCurrentIndex(1);
    click(records, "按钮7");
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::lastText().startsWith(QStringLiteral("续费成功")), 10000);
    QTRY_VERIFY(records->isEnabled());
    const auto renewals = sim_->requests("xfzyhm");
    QCOMPARE(renewals.size(), size_t(1));
    QCOMPARE(renewals[0].param("numer"), std::string("447700900100"));
    QCOMPARE(renewals[0].param("yfname"), std::string("m3"));
    // Three months count as 30 days each: 3 * 30 * 24 * 3600 = 7,776,000 seconds, added to the
    // previous end rather than to the current time.
    QCOMPARE(endSeconds(QStringLiteral("447700900100")) - before, 3LL * 30 * 24 * 3600);
    // Compares the displayed text, and retries because the new listing may arrive after the
    // success message.
    QTRY_VERIFY(treeRow(list, 0).at(2) > endBefore);
    QCOMPARE(treeRow(list, 1).at(2), QStringLiteral("已到期"));  // the ended one stays ended

    click(records, "按钮1");
    auto* renewalsWindow = qobject_cast<RentalListWindow*>(records->renewalsWindow());
    QVERIFY(renewalsWindow);
    QCOMPARE(renewalsWindow->windowTitle(), QStringLiteral("续费记录"));
    QCOMPARE(renewalsWindow->size(), QSize(613, 450));
    QVERIFY(renewalsWindow->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(renewalsWindow->loaded(), 10000);
    auto* renewalList = child<QTreeWidget>(renewalsWindow, "超级列表框_取码_列表框");
    QCOMPARE(treeHeaders(renewalList),
             (QStringList{"账号", "国家", "手机号", "续费时长", "续费时间"}));
    QCOMPARE(renewalList->topLevelItemCount(), 1);
    QCOMPARE(treeRow(renewalList, 0).mid(0, 4),
             (QStringList{"demo01", "英国号", "447700900100", "三个月"}));
    // A modal window blocks input to its parent windows, so it is closed before the test returns
    // to the rented numbers window.
    renewalsWindow->close();

    click(w, "按钮1");
    RentalListWindow* applications = w->applicationsWindow();
    QVERIFY(applications);
    QCOMPARE(applications->windowTitle(), QStringLiteral("申请记录"));
    QCOMPARE(applications->size(), QSize(679, 370));
    QVERIFY(!applications->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(applications->loaded(), 10000);
    auto* applicationList = child<QTreeWidget>(applications, "超级列表框_取码_列表框");
    QCOMPARE(applicationList->columnCount(), 7);
    QCOMPARE(applicationList->topLevelItemCount(), 1);
    // Columns 0 and 6 are left out. One application for two numbers gives one row, and the renewal
    // has added none.
    QCOMPARE(treeRow(applicationList, 0).mid(1, 5),
             (QStringList{"英国号", "1", "2", "60.00", "已完成"}));
  }
};

QTEST_MAIN(RentalRecordsWindowTest)
#include "rental_records_window_test.moc"
