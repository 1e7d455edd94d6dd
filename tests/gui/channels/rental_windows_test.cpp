// The rental windows of the foreign channel against smsdesk-sim, reached from the main window
// (国外号, then 国外租用): applying for a rental, the rented numbers and their SMS, renewal
// and the record lists.
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "controls.h"
#include "core/channels/rental_commands.h"
#include "core/net/service_addresses.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window_widget.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;

class RentalWindowsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<AppContext> context_;
  QPointer<MainWindow> window_;

  static void click(QWidget* w, const char* name) {
    QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton);
  }

  // 国外号 from its tool button, then 国外租用.
  RentedNumbersWindow* openRental() {
    QTest::mouseClick(child<QToolButton>(window_, "超级按钮_收短信5"), Qt::LeftButton);
    ChannelWindowWidget* foreign = window_->channels()->window(QStringLiteral("国外号"));
    if (!foreign) qFatal("no window 国外号");
    click(foreign, "按钮8");
    RentedNumbersWindow* w = window_->channels()->rentalWindow();
    if (!w) qFatal("no window 国外号[租用]");
    return w;
  }

  // A rental made on the platform beforehand (as from another session).
  void rentBeforehand(const char* country, const char* count) {
    channels::ChannelContext c;
    c.credentials = {"demo01", "demo123456"};
    c.channelAddress = ServiceAddresses::build(sim_->line()).foreignAddress;
    const channels::RentalApplyOutcome out = channels::applyRental(c, country, "[m1]一个月", count);
    QVERIFY2(out.message.rfind("申请成功", 0) == 0, out.message.c_str());
  }

  long long endSeconds(const QString& number) {
    for (const nlohmann::json& r : sim_->admin("GET", "/foreign/rentals"))
      if (r.value("number", "") == toStd(number)) return r.value("endSeconds", 0LL);
    return 0;
  }

  static QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }

  static QStringList row(QTreeWidget* view, int index) {
    QStringList out;
    const QTreeWidgetItem* item = view->topLevelItem(index);
    for (int c = 0; item && c < view->columnCount(); ++c) out << item->text(c);
    return out;
  }

  static QStringList headers(QTreeWidget* view) {
    QStringList out;
    for (int c = 0; c < view->columnCount(); ++c) out << view->headerItem()->text(c);
    return out;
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
    test::closeMainWindow(window_);
    MessageBox::setAnswerAll(false);
    context_.reset();
    sim_.reset();
  }

  // 国外号[租用] with nothing rented, then "租用": the local checks send nothing, a rental goes
  // out and the rented numbers are listed anew.
  void applyingARentalListsItsNumbers() {
    RentedNumbersWindow* w = openRental();
    QCOMPARE(w->windowTitle(), QStringLiteral("国外号[租用]"));
    QCOMPARE(w->size(), QSize(822, 490));
    QVERIFY(!w->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    const std::string notice = sim_->admin("GET", "/scenario")["notices"].value("dx9", "");
    QCOMPARE(MessageBox::lastText(), toQt(notice));
    auto* numbers = child<QComboBox>(w, "组合框_取号_项目列表1");
    QCOMPARE(items(numbers), QStringList{QStringLiteral("暂无租用号码")});  // the platform's word
    QCOMPARE(child<QPushButton>(w, "按钮2")->text(), QStringLiteral("开始获取"));
    QCOMPARE(headers(child<QTreeWidget>(w, "超级列表框_取码_列表框")),
             (QStringList{"手机号", "短信内容", "时间"}));
    // A second click brings the same window to the front.
    QCOMPARE(openRental(), w);

    click(w, "按钮5");
    RentalApplyWindow* apply = w->applyWindow();
    QVERIFY(apply);
    QCOMPARE(apply->windowTitle(), QStringLiteral("租用"));
    QCOMPARE(apply->size(), QSize(275, 220));
    QVERIFY(!apply->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(apply->loaded(), 10000);
    auto* countries = child<QComboBox>(apply, "组合框_取号_项目列表2");
    auto* durations = child<QComboBox>(apply, "组合框_取号_项目列表1");
    auto* count = child<QLineEdit>(apply, "编辑框1");
    QCOMPARE(countries->currentText(), QStringLiteral("点我选择国家代号"));
    QCOMPARE(countries->count(), 4);
    QCOMPARE(items(durations), (QStringList{"[m1]一个月", "[m3]三个月"}));
    QCOMPARE(count->text(), QStringLiteral("1"));

    // Local checks: a message, nothing sent (a count of 0 still lists the numbers anew).
    sim_->clearLog();
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("点我选择国家代号"));
    countries->setCurrentText(QStringLiteral("英国号"));
    click(apply, "按钮1");
    QCOMPARE(count->text(), QStringLiteral("0"));
    click(apply, "按钮1");
    QCOMPARE(count->text(), QStringLiteral("0"));  // never below 0 from 0
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("租用数量不能为0"));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->requests("zyhm").size(), size_t(1), 10000);
    count->clear();
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("租用数量不能为空"));
    click(apply, "按钮2");
    QCOMPARE(count->text(), QStringLiteral("1"));  // "+" on an empty count
    QTRY_VERIFY(apply->isEnabled());
    QVERIFY(sim_->requests("qdzyhm").empty());

    // The rental: the platform's answer shown, the rented numbers listed anew.
    click(apply, "按钮2");
    durations->setCurrentIndex(1);
    MessageBox::resetRecord();
    click(apply, "按钮5");
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("申请成功,已租用2个号码"),
                              10000);
    const auto sent = sim_->requests("qdzyhm");
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].param("zyname"), std::string("英国号"));
    QCOMPARE(sent[0].param("yfname"), std::string("m3"));
    QCOMPARE(sent[0].param("number"), std::string("2"));
    QTRY_COMPARE_WITH_TIMEOUT(items(numbers),
                              (QStringList{"[英国号]447700900100", "[英国号]447700900101"}), 10000);
    // A refusal of the platform is shown as it came.
    count->setText(QStringLiteral("50"));
    click(apply, "按钮5");
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("库存不足,请减少租用数量"),
                              10000);
    click(apply, "按钮6");
    QTRY_VERIFY(!w->applyWindow());
  }

  // Fetching the SMS of the chosen number, stopped by another choice; the rented numbers'
  // SMS records; a rental that ends while it is fetched shows it and is never renewed.
  // The user may have paid: closing 国外号[租用] while an application is on its way neither
  // cuts it short nor loses its answer; "租用" goes out of sight and shows the answer.
  void anApplicationInFlightIsAnsweredAfterItsWindowsClose() {
    QPointer<RentedNumbersWindow> w = openRental();
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    click(w, "按钮5");
    QPointer<RentalApplyWindow> apply = w->applyWindow();
    QVERIFY(apply);
    QTRY_VERIFY_WITH_TIMEOUT(apply->loaded(), 10000);
    child<QComboBox>(apply, "组合框_取号_项目列表2")->setCurrentText(QStringLiteral("英国号"));
    sim_->injectFault({{"endpoint", "qdzyhm"}, {"mode", "delay"}, {"delayMs", 1500}, {"times", 1}});
    MessageBox::resetRecord();
    click(apply, "按钮5");
    // The application has reached the platform once its fault is taken.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->admin("GET", "/faults").empty(), 10000);
    w->close();
    QTRY_VERIFY(!w);
    QVERIFY(apply);
    QVERIFY(!apply->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("申请成功,已租用1个号码"),
                              10000);
    QTRY_VERIFY(!apply);
    QCOMPARE(sim_->requests("qdzyhm").size(), size_t(1));
  }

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
    QCOMPARE(row(list, 0).mid(0, 2), (QStringList{"48500100100", "Your code is 8642"}));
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
    QCOMPARE(headers(recordList), (QStringList{"手机号", "短信内容", "时间"}));
    QCOMPARE(recordList->topLevelItemCount(), 1);
    QCOMPARE(row(recordList, 0).mid(0, 2), (QStringList{"48500100100", "Your code is 8642"}));

    // The window stays when 国外号 goes, and closes with the main window.
    window_->channels()->window(QStringLiteral("国外号"))->close();
    QVERIFY(w->isVisible());
  }

  // 租用记录: ended rentals listed, a row copies its number, renewal moves the end on the
  // platform and lists anew; 续费记录 opens modal; 申请记录 lists the application.
  void renewalExtendsTheEnd() {
    rentBeforehand("英国号", "2");
    QVERIFY(sim_->admin("POST", "/foreign/rental", {{"number", "447700900101"}, {"expire", true}})
                .value("ok", false));
    RentedNumbersWindow* w = openRental();
    auto* numbers = child<QComboBox>(w, "组合框_取号_项目列表1");
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    QCOMPARE(items(numbers),
             QStringList{QStringLiteral("[英国号]447700900100")});  // ended: not offered

    click(w, "按钮7");
    RentalRecordsWindow* records = w->recordsWindow();
    QVERIFY(records);
    QCOMPARE(records->windowTitle(), QStringLiteral("租用记录"));
    QCOMPARE(records->size(), QSize(461, 518));
    QTRY_VERIFY_WITH_TIMEOUT(records->loaded(), 10000);
    auto* list = child<QTreeWidget>(records, "超级列表框_取码_列表框");
    QCOMPARE(headers(list), (QStringList{"国家", "手机号", "到期时间"}));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(row(list, 1), (QStringList{"英国号", "447700900101", "已到期"}));
    const QString endBefore = row(list, 0).at(2);

    // Picking a row copies its number.
    MessageBox::resetRecord();
    QTRY_VERIFY(list->visualItemRect(list->topLevelItem(1)).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(1)).center());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("447700900101"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("复制号码成功"));

    // An empty number box does nothing.
    auto* number = child<QLineEdit>(records, "编辑框1");
    auto* durations = child<QComboBox>(records, "组合框_取号_项目列表1");
    QCOMPARE(durations->currentText(), QStringLiteral("[m1]一个月"));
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
    QCOMPARE(endSeconds(QStringLiteral("447700900100")) - before, 3LL * 30 * 24 * 3600);
    QTRY_VERIFY(row(list, 0).at(2) > endBefore);
    QCOMPARE(row(list, 1).at(2), QStringLiteral("已到期"));  // the ended one stays ended

    click(records, "按钮1");
    auto* renewalsWindow = qobject_cast<RentalListWindow*>(records->renewalsWindow());
    QVERIFY(renewalsWindow);
    QCOMPARE(renewalsWindow->windowTitle(), QStringLiteral("续费记录"));
    QCOMPARE(renewalsWindow->size(), QSize(613, 450));
    QVERIFY(renewalsWindow->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(renewalsWindow->loaded(), 10000);
    auto* renewalList = child<QTreeWidget>(renewalsWindow, "超级列表框_取码_列表框");
    QCOMPARE(headers(renewalList), (QStringList{"账号", "国家", "手机号", "续费时长", "续费时间"}));
    QCOMPARE(renewalList->topLevelItemCount(), 1);
    QCOMPARE(row(renewalList, 0).mid(0, 4),
             (QStringList{"demo01", "英国号", "447700900100", "三个月"}));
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
    QCOMPARE(row(applicationList, 0).mid(1, 5),
             (QStringList{"英国号", "1", "2", "60.00", "已完成"}));
  }
};

QTEST_MAIN(RentalWindowsTest)
#include "rental_windows_test.moc"
