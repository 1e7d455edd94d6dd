// 国外号[租用], the rented numbers of the foreign channel, against smsdesk-sim, reached from
// the main window (国外号, then 国外租用): copying a number, fetching its SMS, a rental ending
// while it is fetched, and the rented numbers' SMS records.
#include "gui/channels/rented_numbers_window.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "channels/channel_helpers.h"
#include "controls.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/channels/rental_list_window.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::test;

class RentedNumbersWindowTest : public QObject, protected RentalFixture {
  Q_OBJECT

 private Q_SLOTS:
  void init() { start(); }
  void cleanup() { stop(); }

  // Fetching the SMS of the chosen number, stopped by another choice; the rented numbers'
  // SMS records; a rental that ends while it is fetched shows it and is never renewed.
  void theRentedNumberShowsItsSms() {
    rentBeforehand("波兰号", "2");
    const nlohmann::json sms = sim_->admin(
        "POST", "/foreign/rental", {{"number", "48500100100"}, {"text", "Your code is 8642"}});
    QVERIFY2(sms.value("ok", false), sms.dump().c_str());
    RentedNumbersWindow* w = openRental();
    auto* numbers = child<QComboBox>(w, "组合框_取号_项目列表1");
    QTRY_COMPARE_WITH_TIMEOUT(numbers->count(), 2, 10000);
    QCOMPARE(numbers->currentText(), QStringLiteral("[波兰号]48500100100"));
    auto* fetch = child<QPushButton>(w, "按钮2");
    auto* status = child<QLineEdit>(w, "编辑框1");
    auto* list = child<QTreeWidget>(w, "超级列表框_取码_列表框");

    click(w, "按钮3");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("48500100100"));

    click(w, "按钮2");
    QTRY_COMPARE(fetch->text(), QStringLiteral("停止获取"));
    QTRY_COMPARE(status->text(), QStringLiteral("开始获取短信..."));
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 10000);
    QCOMPARE(treeRow(list, 0).mid(0, 2), (QStringList{"48500100100", "Your code is 8642"}));
    QCOMPARE(sim_->requests("syzyhm").front().param("numer"), std::string("48500100100"));

    // Choosing the other number stops; starting again fetches for it.
    numbers->setCurrentIndex(1);
    QTRY_COMPARE(fetch->text(), QStringLiteral("开始获取"));
    QTRY_COMPARE(status->text(), QStringLiteral("已停止获取短信[s]"));
    sim_->clearLog();
    click(w, "按钮2");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("暂无短信"), 10000);
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(sim_->requests("syzyhm").front().param("numer"), std::string("48500100101"));

    // It ends while fetched: the next fetch shows the platform's word; nothing renews it.
    QVERIFY(sim_->admin("POST", "/foreign/rental", {{"number", "48500100101"}, {"expire", true}})
                .value("ok", false));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("该号码已到期,请续费后查看短信"),
                              15000);
    QCOMPARE(fetch->text(), QStringLiteral("停止获取"));
    QVERIFY(sim_->requests("xfzyhm").empty());
    click(w, "按钮2");
    QTRY_COMPARE(fetch->text(), QStringLiteral("开始获取"));

    // The SMS records of the rented numbers.
    click(w, "按钮8");
    RentalListWindow* records = w->smsRecordsWindow();
    QVERIFY(records);
    QCOMPARE(records->windowTitle(), QStringLiteral("短信记录"));
    QCOMPARE(records->size(), QSize(662, 370));
    QTRY_VERIFY_WITH_TIMEOUT(records->loaded(), 10000);
    auto* recordList = child<QTreeWidget>(records, "超级列表框_取码_列表框");
    QCOMPARE(treeHeaders(recordList), (QStringList{"手机号", "短信内容", "时间"}));
    QCOMPARE(recordList->topLevelItemCount(), 1);
    QCOMPARE(treeRow(recordList, 0).mid(0, 2), (QStringList{"48500100100", "Your code is 8642"}));

    // The window stays when 国外号 goes, and closes with the main window.
    window_->channels()->window(QStringLiteral("国外号"))->close();
    QVERIFY(w->isVisible());
  }
};

QTEST_MAIN(RentedNumbersWindowTest)
#include "rented_numbers_window_test.moc"
