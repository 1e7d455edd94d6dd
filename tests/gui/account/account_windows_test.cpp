// The account-care and funds windows through the main window, against smsdesk-sim: the
// password changed (the session and the remembered account keep the signed-in password), a recharge
// by each way, a withdrawal, the trading hall.
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "controls.h"
#include "core/filedb/remembered_account.h"
#include "core/session/session.h"
#include "gui/account/funds_windows.h"
#include "gui/account/recharge_window.h"
#include "gui/account/security_windows.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/busy.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

using test::child;

// Drives the password, personal data, security, recharge, withdrawal and trading windows from a
// real main window, with a simulated server answering the requests. init() gives each test its own
// data folder, server, context and window, and cleanup() takes them down again. Tests act on child
// controls found by name and read the outcome from the widgets, the MessageBox record, the session
// or the simulator's state and request log. Web addresses the windows open end up in urls_, whose
// handlers stay installed for the whole run.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  // setUrlHandler() finds this slot by the string "open", so its name and its single QUrl argument
  // must stay as they are.
  void open(const QUrl& url) { urls << url; }
};

QString toQt(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class AccountWindowsTest : public QObject {
  Q_OBJECT

 private:
  // cleanup() releases these by hand: window first, then context, server and folder, so that
  // nothing is still in use when it goes.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<AppContext> context_;
  // A QPointer turns null when the window is destroyed, which lets cleanup() test whether there is
  // still a window to close.
  QPointer<MainWindow> window_;
  UrlRecorder urls_;

  void clickTool(const char* name) { child<QToolButton>(window_, name)->click(); }

  // Finds the action by its exact text. QFAIL leaves this helper alone, not the calling test,
  // which goes on to its next statement.
  void triggerMenu(const char* menuName, const char* item) {
    QMenu* menu = child<QMenu>(window_, menuName);
    for (QAction* action : menu->actions())
      if (action->text() == toQt(item)) {
        action->trigger();
        return;
      }
    QFAIL(qPrintable(QStringLiteral("no menu item %1").arg(toQt(item))));
  }

  // Polls for up to 10 seconds, because a window may appear some time after the click. The
  // function returns a value, so QVERIFY, with its bare return, cannot be used here; when no such
  // window was found, qFatal ends the whole run instead of handing null to the caller.
  template <class Window>
  Window* opened() {
    Window* w = nullptr;
    (void)QTest::qWaitFor([&] { return (w = window_->findChild<Window*>()) && w->isVisible(); },
                          10000);
    if (!w) qFatal("window not opened");
    return w;
  }

  // Waits until the window's requests have come back (its busy state is over).
  void settle(QWidget* w) { QTRY_VERIFY_WITH_TIMEOUT(!BusyState::of(w).busy(), 20000); }

  // `before` must be read ahead of the click: a box shown while click() is still running then
  // counts too, and the wait ends at once.
  void waitForMessage(int before) {
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::shownCount() > before, 20000);
  }

  // Asks the simulator anew on each call, so the value is the server's own and not what the client
  // shows.
  double simField(const char* field) {
    const nlohmann::json state = sim_->state();
    for (const auto& a : state["accounts"])
      if (a["user"] == "demo01") return a[field].get<double>();
    return -1;
  }

 private Q_SLOTS:
  void initTestCase() {
    // URL handlers are global to the process, so one registration serves all the tests; init()
    // just empties the recorded list.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls_, "open");
  }

  void cleanupTestCase() {
    // Taken out while urls_ still exists, as the handlers refer to that object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    sim_ = std::make_unique<test::SimServer>();
    // The start-up creates the database the login then writes into.
    const QString dataRoot = dir_->filePath(QStringLiteral("data"));
    QDir().mkpath(dataRoot);
    readRememberedAccount(toStd(dataRoot));
    context_ = test::signedInContext(*sim_);
    QVERIFY(context_);
    // The context has to point at this test's folder before the main window is built from it.
    context_->dataRoot = dataRoot;
    // The record is shared by the whole process. Clearing it keeps messages of an earlier test
    // from being taken for this one's, and the automatic answers let a click that raises a box
    // return without a user.
    MessageBox::resetRecord();
    MessageBox::setAnswerAll(true);
    urls_.urls.clear();
    window_ = new MainWindow(*context_, nullptr);
    test::showMainWindow(window_);
  }

  void cleanup() {
    // Queues an Ok in case closing the window raises a question; with no window there is nothing
    // to answer.
    if (window_) MessageBox::setNextAnswer(MessageBox::Button::Ok);
    test::closeMainWindow(window_);
    MessageBox::setAnswerAll(false);
    context_.reset();
    sim_.reset();
    dir_.reset();
  }

  void passwordChangedAndSignInAskedFor() {
    triggerMenu("安全中心", "修改密码");
    auto* w = opened<PasswordWindow>();
    QCOMPARE(w->windowTitle(), toQt("修改密码"));
    QVERIFY(w->isModal());
    QCOMPARE(child<QComboBox>(w, "组合框_修改密码_安全问题")->currentText(),
             toQt("你的梦想是什么？"));
    QLineEdit* answer = child<QLineEdit>(w, "编辑框_修改密码_安全答案");
    QLineEdit* fresh = child<QLineEdit>(w, "编辑框_修改密码_新密码");
    QLineEdit* confirm = child<QLineEdit>(w, "编辑框_修改密码_确认码");
    QCOMPARE(fresh->echoMode(), QLineEdit::Password);
    QCOMPARE(confirm->echoMode(), QLineEdit::Password);
    QPushButton* ok = child<QPushButton>(w, "按钮_修改密码_保存");

    // A local refusal shows its message and sends nothing.
    sim_->clearLog();
    fresh->setText(QStringLiteral("abc"));
    // Local refusals are shown before click() returns, so the count and text can be compared
    // directly, without waitForMessage().
    int shown = MessageBox::shownCount();
    ok->click();
    QCOMPARE(MessageBox::shownCount(), shown + 1);
    // The password "abc" is too short as well, yet the missing answer is reported: the answer is
    // checked first.
    QCOMPARE(MessageBox::lastText(), toQt("请输入安全答案"));
    answer->setText(toQt("环游世界"));
    ok->click();
    QCOMPARE(MessageBox::lastText(), toQt("新密码长度不够或新密码长度过长"));
    QVERIFY(sim_->requests().empty());

    const std::string root = toStd(context_->dataRoot);
    // Both copies of the old password are taken before the change, to be compared with the session
    // and the database afterwards.
    const std::string signedInPassword = context_->session.snapshot().password;
    const RememberedAccount before = readRememberedAccount(root);
    fresh->setText(QStringLiteral("fresh12345"));
    confirm->setText(QStringLiteral("fresh12345"));
    shown = MessageBox::shownCount();
    ok->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("修改成功,请重新登录。"));
    QVERIFY(answer->text().isEmpty() && fresh->text().isEmpty() && confirm->text().isEmpty());

    // The remembered account and the session keep the signed-in password: the message asks
    // the user to sign in again, and no file of the database holds the new one.
    const RememberedAccount after = readRememberedAccount(root);
    QCOMPARE(int(after.action), int(before.action));
    QCOMPARE(after.user, before.user);
    QCOMPARE(after.password, before.password);
    // Walks all files below the data folder and searches their raw bytes, so the new password
    // would be found in whichever file it was written as plain text.
    QDirIterator files(context_->dataRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile f(files.next());
      QVERIFY(f.open(QIODevice::ReadOnly));
      QVERIFY(!f.readAll().contains("fresh12345"));
    }
    QCOMPARE(context_->session.snapshot().password, signedInPassword);
    child<QPushButton>(w, "按钮_修改密码_保存1")->click();
    // Polled because the window may be deleted a little after it closes, once the event loop runs.
    QTRY_VERIFY(!window_->findChild<PasswordWindow*>());
  }

  void personalDataAndSecuritySettings() {
    triggerMenu("安全中心", "个人信息");
    auto* data = opened<PersonalDataWindow>();
    QCOMPARE(child<QLineEdit>(data, "编辑框_修改个人资_联系QQ")->text(), QStringLiteral("10001"));
    QCOMPARE(child<QLineEdit>(data, "编辑框_修改个人资_真实姓名")->text(), toQt("张三"));
    child<QLineEdit>(data, "编辑框_修改个人资_安全答案")->setText(toQt("环游世界"));
    child<QLineEdit>(data, "编辑框_修改个人资_联系QQ")->setText(QStringLiteral("123456"));
    int shown = MessageBox::shownCount();
    child<QPushButton>(data, "按钮_修改个人资_保存")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("个人资料修改成功"));
    // The session must take over the new contact number straight after the save, without another
    // sign-in.
    QCOMPARE(context_->session.snapshot().contactQq, std::string("123456"));
    data->close();
    QTRY_VERIFY(!window_->findChild<PersonalDataWindow*>());

    triggerMenu("安全中心", "安全设置");
    auto* settings = opened<SecuritySettingsWindow>();
    QComboBox* fresh = child<QComboBox>(settings, "组合框_修改安全信息_新问题");
    QCOMPARE(fresh->count(), 4);
    // Picks the second question, so the change can be told apart from the first entry, to which
    // the box returns after saving.
    fresh->setCurrentIndex(1);
    child<QLineEdit>(settings, "编辑框_修改安全信息_旧答案")->setText(toQt("环游世界"));
    child<QLineEdit>(settings, "编辑框_修改安全信息_新答案")->setText(toQt("蓝色"));
    shown = MessageBox::shownCount();
    child<QPushButton>(settings, "按钮_修改安全信息_保存")->click();
    waitForMessage(shown);
    // The box for the old question now shows the one just chosen: after a save the new question is
    // what the next change must answer.
    QCOMPARE(child<QComboBox>(settings, "组合框_修改安全信息_旧问题")->currentText(),
             toQt("你喜欢的颜色？"));
    QCOMPARE(fresh->currentIndex(), 0);
    settings->close();
    QTRY_VERIFY(!window_->findChild<SecuritySettingsWindow*>());
    // The next window shows the new question.
    triggerMenu("安全中心", "修改密码");
    auto* password = opened<PasswordWindow>();
    QCOMPARE(child<QComboBox>(password, "组合框_修改密码_安全问题")->currentText(),
             toQt("你喜欢的颜色？"));
  }

  void manualTransferAndCardShops() {
    clickTool("超级按钮_启动服务1");
    auto* w = opened<RechargeWindow>();
    QCOMPARE(w->windowTitle(), toQt("支付宝充值"));
    // The labels and shop addresses come with the reply to the window's first request, so they are
    // read after it has settled.
    settle(w);
    QCOMPARE(child<QLabel>(w, "透明标签55")->text(),
             toQt("转账支付宝：pay@sms-platform.example （转账请备注平台用户名）"));
    child<QPushButton>(w, "按钮1")->click();
    // The button copies the bare account, without the label's heading or its note in brackets.
    QCOMPARE(QApplication::clipboard()->text(), toQt("pay@sms-platform.example"));
    QCOMPARE(child<QLineEdit>(w, "编辑框1")->text(),
             toQt("http://shop1.sms-platform.example/card"));
    QCOMPARE(child<QLineEdit>(w, "编辑框3")->text(),
             toQt("http://shop3.sms-platform.example/card"));

    // Switching to the page again asks again.
    QTabWidget* tabs = child<QTabWidget>(w, "高级选择夹1");
    // Drops the request made on opening. Leaving the page and coming back must then add exactly
    // one "cx" request, not one for each tab change.
    sim_->clearLog();
    tabs->setCurrentIndex(RechargeWindow::CardKey);
    tabs->setCurrentIndex(RechargeWindow::Manual);
    settle(w);
    QCOMPARE(sim_->requests("cx").size(), size_t(1));

    QLineEdit* trade = child<QLineEdit>(w, "编辑框_支付宝订单");
    // 31 digits are one short and refused locally, so no "cz_tj" request is sent; the number set
    // further down has 32 and goes through.
    trade->setText(QString(31, QLatin1Char('1')));
    child<QPushButton>(w, "按钮_支付宝充值")->click();
    QCOMPARE(MessageBox::lastText(), toQt("支付宝订单交易号长度不符合"));
    QVERIFY(sim_->requests("cz_tj").empty());
    trade->setText(QStringLiteral("20261214200040011100990012345678"));
    const int shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮_支付宝充值")->click();
    waitForMessage(shown);
    // The reply is shown whole, with its leading "1|" still in place.
    QCOMPARE(MessageBox::lastText(), toQt("1|充值成功,到账20.00元"));
    // 100.00 at sign-in plus the 20.00 credited. The status bar may follow the message a little
    // later, hence the polling.
    QTRY_COMPARE(window_->statusPart(1), toQt("余额:120.00"));

    // "打开网址" hands the box's address to the browser; a non-web address is not opened.
    child<QPushButton>(w, "按钮6")->click();
    QCOMPARE(urls_.urls.size(), 1);
    QCOMPARE(urls_.urls[0], QUrl(QStringLiteral("http://shop1.sms-platform.example/card")));
    child<QLineEdit>(w, "编辑框2")->setText(QStringLiteral("file:///etc/passwd"));
    child<QPushButton>(w, "按钮7")->click();
    // Still the one address from before: the file address typed into the box did not reach the
    // handler.
    QCOMPARE(urls_.urls.size(), 1);
    child<QPushButton>(w, "按钮5")->click();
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

    // Just below the local minimum of 1, so the refusal comes without a request.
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
    // isHidden() looks at the note's own hidden flag, while isVisible() would also depend on its
    // parents being shown.
    QVERIFY(!note->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(submit->isEnabled(), 20000);
    QVERIFY(note->isHidden());
    QVERIFY(!picture->pixmap().isNull());
    // A QR code is square, so differing sides would mean a stretched or cut picture.
    QCOMPARE(picture->pixmap().width(), picture->pixmap().height());
    QVERIFY(child<QLabel>(w, "图片框2")->pixmap().isNull());  // the other pages are untouched

    // A message after the marker leaves the picture; a reply that is no picture clears it.
    const int shown = MessageBox::shownCount();
    // 5 passes the local minimum of 1 but not the server's 10.00, so this refusal comes back in a
    // reply and has to be waited for.
    amount->setText(QStringLiteral("5"));
    submit->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("充值金额最低10.00元"));
    // click() does nothing on a disabled button, so the next request needs the page to be ready
    // again.
    QTRY_VERIFY(submit->isEnabled());
    QVERIFY(!picture->pixmap().isNull());
    // Replaces one reply with plain text that is neither a picture nor a marked message.
    sim_->injectFault({{"endpoint", "sc"}, {"mode", "raw"}, {"raw", "系统维护"}, {"times", 1}});
    const int shown2 = MessageBox::shownCount();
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
    // Ties each page to its amount box, button and picture label; the tab index and the control
    // names must belong to the same page.
    const struct {
      int page;
      const char *amount, *submit, *picture;
    } pages[] = {{RechargeWindow::Scan1, "编辑框_二维码充值金额", "按钮_二维码充值", "图片框2"},
                 {RechargeWindow::Scan2, "编辑框_二维码充值金额1", "按钮_二维码充值1", "图片框3"},
                 {RechargeWindow::Scan3, "编辑框_二维码充值金额2", "按钮_二维码充值2", "图片框4"}};
    // All three at once: each page runs on its own.
    for (const auto& p : pages) {
      // No waiting in this loop, so the second and third requests start without the first having
      // been waited for. The pictures are awaited in a loop of their own.
      child<QTabWidget>(w, "高级选择夹1")->setCurrentIndex(p.page);
      child<QLineEdit>(w, p.amount)->setText(QStringLiteral("20"));
      child<QPushButton>(w, p.submit)->click();
    }
    for (const auto& p : pages)
      QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(w, p.picture)->pixmap().isNull(), 20000);
    // A set, because the requests may arrive in any order; what counts is that the three pages
    // between them used these three ports.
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
    // 100.00 plus the key's 50 gives 150.00. The status bar shows the client's view, and the next
    // check compares it with the server's account.
    QTRY_COMPARE_WITH_TIMEOUT(window_->statusPart(1), toQt("余额:150.00"), 20000);
    QCOMPARE(simField("balance"), 150.0);

    // The same key is still in the box, so a second click sends it again and must be refused as
    // used.
    shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮_二维码充值3")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("卡密已被使用"));
  }

  void withdrawalRefusedThenAccepted() {
    // The withdrawal entry must come first in the menu, apart from being there at all.
    QCOMPARE(child<QMenu>(window_, "资金操作")->actions().value(0)->text(), toQt("提现"));
    triggerMenu("资金操作", "提现");
    auto* w = opened<WithdrawWindow>();
    QCOMPARE(w->windowTitle(), toQt("用户推广奖励分成提现"));
    QLineEdit* amount = child<QLineEdit>(w, "编辑框4");
    // More than the 12.50 available. The shortage is reported by a message that is waited for, and
    // the window stays open for another amount.
    amount->setText(QStringLiteral("100"));
    int shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮5")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("可提现金额不足,当前可提现12.50元"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::Question);
    QVERIFY(w->isVisible());
    QCOMPARE(simField("withdrawable"), 12.5);

    // The spy must be attached before the click, as signals sent earlier are not recorded.
    QSignalSpy accepted(w, &WithdrawWindow::withdrawalAccepted);
    amount->setText(QStringLiteral("2.5"));
    shown = MessageBox::shownCount();
    child<QPushButton>(w, "按钮5")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("提现申请已提交,处理中"));
    QCOMPARE(accepted.count(), 1);
    // An accepted withdrawal closes and deletes the window, so `w` and `amount` must not be used
    // from here on.
    QTRY_VERIFY(!window_->findChild<WithdrawWindow*>());
    // 12.5 less the 2.5 withdrawn.
    QCOMPARE(simField("withdrawable"), 10.0);
    // The withdrawal list is asked again.
    QTRY_VERIFY_WITH_TIMEOUT(!sim_->requests("tx_mx").empty(), 20000);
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
    // Emptied so that the check after the three refusals proves that none of them sent a request.
    sim_->clearLog();
    convert->click();
    // The refusals come in a fixed order, each step mending the one before: the missing answer,
    // then the empty amount, then 0.5 as less than 1.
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
    // Chosen by its text, so the test does not depend on the question's place in the list.
    question->setCurrentIndex(question->findText(toQt("你的梦想是什么？")));
    amount->setText(QStringLiteral("10"));
    convert->click();
    QLineEdit* key = child<QLineEdit>(w, "编辑框2");
    QTRY_VERIFY_WITH_TIMEOUT(key->text().startsWith(toQt("生成成功")), 20000);
    // 100.00 less the 10 turned into a key.
    QTRY_COMPARE(balance->text(), toQt("可生成密钥的余额:90.00元"));
    // Takes what follows the last colon, the key alone: "a:b:c" would give "c". The records page
    // is compared with it later.
    const QString made = key->text().section(QLatin1Char(':'), -1);
    child<QPushButton>(w, "按钮3")->click();
    QCOMPARE(QApplication::clipboard()->text(), key->text());
    child<QPushButton>(w, "按钮4")->click();
    QVERIFY(key->text().isEmpty());

    tabs->setCurrentIndex(TradingHallWindow::Records);
    QListWidget* records = child<QListWidget>(w, "列表框1");
    // One blank row at the top and one row for the key just made.
    QTRY_COMPARE_WITH_TIMEOUT(records->count(), 2, 20000);
    QVERIFY(records->item(0)->text().isEmpty());
    // List items are drawn on the viewport, so the click goes there, at the middle of the second
    // row. It copies the bare key, unlike the copy button, which takes the whole text.
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {},
                      records->visualItemRect(records->item(1)).center());
    QCOMPARE(QApplication::clipboard()->text(), made);
    QCOMPARE(MessageBox::lastText(), toQt("复制成功"));

    tabs->setCurrentIndex(TradingHallWindow::Hall);
    child<QPushButton>(w, "按钮2")->click();
    QTRY_COMPARE(urls_.urls.size(), 1);
    QCOMPARE(urls_.urls[0], QUrl(QStringLiteral("http://trade.sms-platform.example/")));
    child<QPushButton>(w, "按钮5")->click();
    // The second button must open an address too; just the count is compared, not the address.
    QTRY_COMPARE(urls_.urls.size(), 2);
  }
};

// Supplies main() with an application object and runs the private slots as tests. The .moc include
// below is needed because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(AccountWindowsTest)
#include "account_windows_test.moc"
