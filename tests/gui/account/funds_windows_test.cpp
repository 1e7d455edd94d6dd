// The funds windows through the main window, against smsdesk-sim: a withdrawal refused then
// accepted, the trading hall making and listing keys.
#include "gui/account/funds_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "account/account_fixture.h"
#include "controls.h"
#include "gui/app/main_window.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "sim_fixture.h"
#include "url_recorder.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;

namespace {

// Tests withdrawing money and making, copying and listing balance keys through the main window,
// with a simulated server behind it. The fixture base signs in over a fresh data folder before
// each test and takes everything down afterwards; the tests click named controls and compare
// messages, widgets, server state and the request log. Opened web addresses are caught by a
// recorder shared by all the tests.
QString toQt(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// QObject has to be the first base for moc; the fixture comes second and lends its helpers and
// members to the test slots.
class FundsWindowsTest : public QObject, protected test::AccountFixture {
  Q_OBJECT

 private:
  test::UrlRecorder urls_;

 private Q_SLOTS:
  void initTestCase() { urls_.capture({"http", "https"}); }
  void cleanupTestCase() { urls_.release(); }

  void init() {
    // The recorder lives as long as the test object, so addresses from an earlier test would
    // otherwise be counted in this one.
    urls_.urls.clear();
    startInDataFolder();
  }

  void cleanup() { stopInDataFolder(); }

  void withdrawalRefusedThenAccepted() {
    QCOMPARE(child<QMenu>(window_, "资金操作")->actions().value(0)->text(), toQt("提现"));
    triggerMenu("资金操作", "提现");
    auto* w = opened<WithdrawWindow>();
    QCOMPARE(w->windowTitle(), toQt("用户推广奖励分成提现"));
    QLineEdit* amount = child<QLineEdit>(w, "编辑框4");
    amount->setText(QStringLiteral("100"));
    int shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮5")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("可提现金额不足,当前可提现12.50元"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::Question);
    QVERIFY(w->isVisible());
    // A refused request must leave the server's amount at 12.5, as the next step withdraws from
    // it.
    QCOMPARE(simField("withdrawable"), 12.5);

    // Attached before the second click, so that the signal sent on acceptance is recorded.
    QSignalSpy accepted(w, &WithdrawWindow::withdrawalAccepted);
    amount->setText(QStringLiteral("2.5"));
    sim_->clearLog();  // the start-up asked for the withdrawal list already
    shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮5")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("提现申请已提交,处理中"));
    QCOMPARE(accepted.count(), 1);
    // The window goes away by itself after acceptance; its pointers are not to be used past this
    // line.
    QTRY_VERIFY(!window_->findChild<WithdrawWindow*>());
    QCOMPARE(simField("withdrawable"), 10.0);
    // The withdrawal list is asked again.
    QTRY_VERIFY_WITH_TIMEOUT(!sim_->requests("tx_mx").empty(), 20000);
    // 12.50 less 2.50, read from the status bar and polled because the refresh follows the
    // acceptance.
    QTRY_COMPARE_WITH_TIMEOUT(window_->statusPart(2), toQt("可提现:10.00"), 20000);
  }

  void tradingHallMakesAndListsKeys() {
    clickTool("超级按钮_启动服务6");
    auto* w = opened<TradingHallWindow>();
    QCOMPARE(w->windowTitle(), toQt("交易大厅"));
    QLabel* balance = child<QLabel>(w, "标签1");
    QTRY_COMPARE(balance->text(), toQt("可生成密钥的余额:100.00元"));
    QTabWidget* tabs = child<QTabWidget>(w, "高级选择夹1");
    tabs->setCurrentIndex(TradingHallWindow::MakeKey);
    QPushButton* convert = child<QPushButton>(w, "按钮1");
    sim_->clearLog();
    // Clicked three times with one more field filled in each time, which pins the order of the
    // local checks: answer, empty amount, amount below 1.
    convert->click();
    QCOMPARE(MessageBox::lastText(), toQt("安全答案不能为空"));
    child<QLineEdit>(w, "编辑框5")->setText(toQt("环游世界"));
    convert->click();
    QCOMPARE(MessageBox::lastText(), toQt("不能为空"));
    QLineEdit* amount = child<QLineEdit>(w, "编辑框1");
    amount->setText(QStringLiteral("0.5"));
    convert->click();
    QCOMPARE(MessageBox::lastText(), toQt("转换金额不能少于1元"));
    QVERIFY(sim_->requests().empty());

    QComboBox* question = child<QComboBox>(w, "组合框_安全问题");
    question->setCurrentIndex(question->findText(toQt("你的梦想是什么？")));
    amount->setText(QStringLiteral("10"));
    convert->click();
    QLineEdit* key = child<QLineEdit>(w, "编辑框2");
    QTRY_VERIFY_WITH_TIMEOUT(key->text().startsWith(toQt("生成成功")), 20000);
    QTRY_COMPARE(balance->text(), toQt("可生成密钥的余额:90.00元"));
    // Keeps the part after the last colon, the key without the success text, for comparison with
    // the records page.
    const QString made = key->text().section(QLatin1Char(':'), -1);
    child<QPushButton>(w, "按钮3")->click();
    QCOMPARE(QApplication::clipboard()->text(), key->text());
    child<QPushButton>(w, "按钮4")->click();
    QVERIFY(key->text().isEmpty());

    tabs->setCurrentIndex(TradingHallWindow::Records);
    QListWidget* records = child<QListWidget>(w, "列表框1");
    // Two rows for one key, as the first row is blank.
    QTRY_COMPARE_WITH_TIMEOUT(records->count(), 2, 20000);
    QVERIFY(records->item(0)->text().isEmpty());
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {},
                      records->visualItemRect(records->item(1)).center());
    // Clicking a record copies the key alone, while the copy button above took the full text of
    // the box.
    QCOMPARE(QApplication::clipboard()->text(), made);
    QCOMPARE(MessageBox::lastText(), toQt("复制成功"));

    tabs->setCurrentIndex(TradingHallWindow::Hall);
    child<QPushButton>(w, "按钮2")->click();
    QTRY_COMPARE(urls_.urls.size(), 1);
    QCOMPARE(urls_.urls[0], QUrl(QStringLiteral("http://trade.sms-platform.example/")));
    child<QPushButton>(w, "按钮5")->click();
    QTRY_COMPARE(urls_.urls.size(), 2);
  }
};

QTEST_MAIN(FundsWindowsTest)
#include "funds_windows_test.moc"
