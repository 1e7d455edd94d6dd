// The recharge window through the main window, against smsdesk-sim: a recharge by each way
// (manual transfer, the QR pages, a card key) and the card shops' addresses.
#include "gui/account/recharge_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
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

// Drives the window by clicking the main window's tool button, typing into controls found by
// object name, and comparing message texts, label pictures and status bar parts. Three other
// witnesses back this up: the simulator's request log, its stored balance and the recorded browser
// addresses. Refusals made by the window itself are checked straight after the click, together
// with an empty request log. Replies come later through the event loop, so a slot notes the
// message count before the click and waits for it to grow, or polls with QTRY macros.
QString toQt(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// QObject has to stay the first base, because moc does not accept it in second place.
class RechargeWindowTest : public QObject, protected test::AccountFixture {
  Q_OBJECT

 private:
  test::UrlRecorder urls_;

 private Q_SLOTS:
  void initTestCase() { urls_.capture({"http", "https"}); }
  void cleanupTestCase() { urls_.release(); }

  void init() {
    // Capturing lasts for the whole class, so addresses left by an earlier slot would upset the
    // exact counts of 1 and 2 below.
    urls_.urls.clear();
    startInDataFolder();
  }

  // Qt Test calls this even when a slot has returned early on a failed check.
  void cleanup() { stopInDataFolder(); }

  void manualTransferAndCardShops() {
    clickTool("超级按钮_启动服务1");
    auto* w = opened<RechargeWindow>();
    QCOMPARE(w->windowTitle(), toQt("支付宝充值"));
    settle(w);
    QCOMPARE(child<QLabel>(w, "透明标签55")->text(),
             toQt("转账支付宝：pay@sms-platform.example （转账请备注平台用户名）"));
    child<QPushButton>(w, "按钮1")->click();
    QCOMPARE(QApplication::clipboard()->text(), toQt("pay@sms-platform.example"));
    QCOMPARE(child<QLineEdit>(w, "编辑框1")->text(),
             toQt("http://shop1.sms-platform.example/card"));
    QCOMPARE(child<QLineEdit>(w, "编辑框3")->text(),
             toQt("http://shop3.sms-platform.example/card"));

    // Switching to the page again asks again.
    QTabWidget* tabs = child<QTabWidget>(w, "高级选择夹1");
    // Cleared only after the window has settled, so the request made on opening is not counted.
    // Exactly one request must then come from the two page switches.
    sim_->clearLog();
    tabs->setCurrentIndex(RechargeWindow::CardKey);
    tabs->setCurrentIndex(RechargeWindow::Manual);
    settle(w);
    QCOMPARE(sim_->requests("cx").size(), size_t(1));

    QLineEdit* trade = child<QLineEdit>(w, "编辑框_支付宝订单");
    // 31 digits, one fewer than the 32 of the number accepted below.
    trade->setText(QString(31, QLatin1Char('1')));
    child<QPushButton>(w, "按钮_支付宝充值")->click();
    QCOMPARE(MessageBox::lastText(), toQt("支付宝订单交易号长度不符合"));
    QVERIFY(sim_->requests("cz_tj").empty());
    trade->setText(QStringLiteral("20261214200040011100990012345678"));
    // Read before the click, so that the reply's message counts as new however soon it appears.
    const int shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮_支付宝充值")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("1|充值成功,到账20.00元"));
    // The starting 100.00 plus the 20.00 just credited. The status bar may follow later than the
    // message, hence the polling.
    QTRY_COMPARE(window_->statusPart(1), toQt("余额:120.00"));

    // "打开网址" hands the box's address to the browser; a non-web address is not opened.
    child<QPushButton>(w, "按钮6")->click();
    QCOMPARE(urls_.urls.size(), 1);
    QCOMPARE(urls_.urls[0], QUrl(QStringLiteral("http://shop1.sms-platform.example/card")));
    child<QLineEdit>(w, "编辑框2")->setText(QStringLiteral("file:///etc/passwd"));
    child<QPushButton>(w, "按钮7")->click();
    QCOMPARE(urls_.urls.size(), 1);
    child<QPushButton>(w, "按钮5")->click();
    // Polled, unlike the first address, which is there as soon as the click returns. Reaching
    // exactly 2 also shows that the file address was not opened in the meantime.
    QTRY_COMPARE(urls_.urls.size(), 2);
    QCOMPARE(urls_.urls[1], QUrl(QStringLiteral("http://trade.sms-platform.example/buy")));
  }

  void qrPictureAndMessage() {
    clickTool("超级按钮_启动服务1");
    auto* w = opened<RechargeWindow>();
    settle(w);
    child<QTabWidget>(w, "高级选择夹1")->setCurrentIndex(RechargeWindow::Scan2);
    QLineEdit* amount = child<QLineEdit>(w, "编辑框_二维码充值金额1");
    QPushButton* submit = child<QPushButton>(w, "按钮_二维码充值1");
    QLabel* picture = child<QLabel>(w, "图片框3");
    QLabel* note = child<QLabel>(w, "透明标签4");

    // Just under the window's own minimum of 1, so the refusal needs no request.
    amount->setText(QStringLiteral("0.99"));
    sim_->clearLog();
    submit->click();
    QCOMPARE(MessageBox::lastText(), toQt("充值金额不能少于1"));
    QVERIFY(sim_->requests("sc").empty());

    // The request is held, so the busy state can be seen.
    sim_->injectFault({{"endpoint", "sc"}, {"mode", "delay"}, {"delayMs", 300}, {"times", 1}});
    amount->setText(QStringLiteral("12"));
    submit->click();
    QVERIFY(!submit->isEnabled());
    // isHidden reads the label's own flag, whereas isVisible would also depend on its parents
    // being shown.
    QVERIFY(!note->isHidden());
    // The button coming back marks the end of the request, so the checks after it need no waiting.
    QTRY_VERIFY_WITH_TIMEOUT(submit->isEnabled(), 20000);
    QVERIFY(note->isHidden());
    QVERIFY(!picture->pixmap().isNull());
    QCOMPARE(picture->pixmap().width(), picture->pixmap().height());
    QVERIFY(child<QLabel>(w, "图片框2")->pixmap().isNull());  // the other pages are untouched

    // A message after the marker leaves the picture; a reply that is no picture clears it.
    const int shown = MessageBox::shownCount();
    // 5 passes the window's minimum of 1, so it is sent, and the refusal naming 10.00 comes back
    // as a reply.
    amount->setText(QStringLiteral("5"));
    submit->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("充值金额最低10.00元"));
    // A click on a disabled button does nothing, so the next submit must wait until this one has
    // ended.
    QTRY_VERIFY(submit->isEnabled());
    QVERIFY(!picture->pixmap().isNull());
    sim_->injectFault({{"endpoint", "sc"}, {"mode", "raw"}, {"raw", "系统维护"}, {"times", 1}});
    const int shown2 = MessageBox::shownCount();
    // The amount that brought a picture before, so the only difference this time is the injected
    // reply.
    amount->setText(QStringLiteral("12"));
    submit->click();
    waitForMessage(shown2);
    QCOMPARE(MessageBox::lastText(), toQt("系统维护"));
    QVERIFY(picture->pixmap().isNull());
  }

  void everyQrPageShowsItsPicture() {
    clickTool("超级按钮_启动服务1");
    auto* w = opened<RechargeWindow>();
    settle(w);
    const struct {
      int page;
      const char *amount, *submit, *picture;
    } pages[] = {{RechargeWindow::Scan1, "编辑框_二维码充值金额", "按钮_二维码充值", "图片框2"},
                 {RechargeWindow::Scan2, "编辑框_二维码充值金额1", "按钮_二维码充值1", "图片框3"},
                 {RechargeWindow::Scan3, "编辑框_二维码充值金额2", "按钮_二维码充值2", "图片框4"}};
    // All three at once: each page runs on its own.
    for (const auto& p : pages) {
      child<QTabWidget>(w, "高级选择夹1")->setCurrentIndex(p.page);
      child<QLineEdit>(w, p.amount)->setText(QStringLiteral("20"));
      child<QPushButton>(w, p.submit)->click();
    }
    // Waiting starts only after all three clicks; waiting inside the first loop would run the
    // pages one after another.
    for (const auto& p : pages)
      QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(w, p.picture)->pixmap().isNull(), 20000);
    // A set, because the three requests may arrive in any order. Two pages sharing a port would
    // leave fewer than three entries and fail the comparison.
    QSet<int> ports;
    for (const auto& r : sim_->requests("sc")) ports.insert(r.port);
    QCOMPARE(ports, (QSet<int>{16899, 16888, 16877}));
  }

  void cardKeyRaisesTheStatusBarBalance() {
    QCOMPARE(window_->statusPart(1), toQt("余额:100.00"));
    clickTool("超级按钮_启动服务1");
    auto* w = opened<RechargeWindow>();
    settle(w);
    child<QTabWidget>(w, "高级选择夹1")->setCurrentIndex(RechargeWindow::CardKey);
    child<QLineEdit>(w, "编辑框_充值卡密1")->setText(QStringLiteral("SIMKEY50A1B2C3D4"));
    int shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮_二维码充值3")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("充值成功！"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);
    QTRY_COMPARE_WITH_TIMEOUT(window_->statusPart(1), toQt("余额:150.00"), 20000);
    // Checks the simulator's own balance as well, so a figure merely added up in the window would
    // not pass.
    QCOMPARE(simField("balance"), 150.0);

    // Counted again, otherwise the success message would already satisfy the wait. The key is not
    // retyped: the second click relies on the box still holding it.
    shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮_二维码充值3")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("卡密已被使用"));
  }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here as
// well.
QTEST_MAIN(RechargeWindowTest)
#include "recharge_window_test.moc"
