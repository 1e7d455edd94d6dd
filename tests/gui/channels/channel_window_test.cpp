// The channel windows against smsdesk-sim, opened from the main window's tool buttons:
// search, take, the SMS arriving in the status box, the records window copying a line.
#include "gui/channels/channel_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "channels/channel_helpers.h"
#include "controls.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/sms_records_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;
using test::click;
using test::openChannel;

// Drives the channel windows as a user would: each test opens one from a tool button of the main
// window, fills and clicks widgets found by name, and waits on the status box, the number box or
// the enabled state. What went over the wire is then read from the simulator's request log, where
// back() is the latest request. init() has to sign in and open the main window first, because the
// tests start from window_. It also sets the SMS delay to null, and a test that needs an SMS posts
// it itself once a number is held.
class ChannelWindowsTest : public QObject, protected test::SignedInFixture {
  Q_OBJECT

 private:
  // The number comes from the window's number box, so call this only after a take has filled it. A
  // failed check returns from this helper only: the test is marked as failed, but the caller
  // carries on with its next line.
  void arrive(const QString& number, const std::string& text) {
    const nlohmann::json reply =
        sim_->admin("POST", "/channels/sms", {{"number", toStd(number)}, {"text", text}});
    // A reply without "ok" counts as a refusal, and the whole reply is printed as the reason.
    QVERIFY2(reply.value("ok", false), reply.dump().c_str());
  }

 private Q_SLOTS:
  // Qt Test runs this before each test function and again before each data row, so no row inherits
  // a held number or an open window from the one before.
  void init() {
    // The scenario is read, changed and loaded back whole, which keeps its other sections. The
    // assignment replaces all of "channels", so any other key under it is dropped.
    signIn([this] {
      nlohmann::json scenario = sim_->admin("GET", "/scenario");
      scenario["channels"] = {{"smsDelaySeconds", nullptr}};
      sim_->loadScenario(scenario);
    });
    // A failed check inside a helper does not stop init(), so the flag has to be asked before a
    // main window is opened on a sign-in that did not succeed.
    if (!QTest::currentTestFailed()) openMainWindow();
  }

  void cleanup() { stop(); }

  void channel5FromItsButton() {
    ChannelWindow* w = openChannel(window_, "超级按钮_收短信4", "通道5");
    QCOMPARE(w->windowTitle(), QStringLiteral("通道5"));
    QCOMPARE(w->size(), QSize(482, 588));
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    auto* notice = child<QPlainTextEdit>(w, "编辑框2");
    // The notice comes in after the window is shown, so its text is waited for, while the size and
    // title are checked at once.
    QTRY_VERIFY(!notice->toPlainText().isEmpty());
    auto* card = child<QComboBox>(w, "组合框_卡类型_项目列表");
    QCOMPARE(card->count(), 3);
    QCOMPARE(card->currentText(), QStringLiteral("默认"));

    // A second click brings the same window to the front.
    QCOMPARE(openChannel(window_, "超级按钮_收短信4", "通道5"), w);
    // The same pointer alone would not rule out a second window left among the main window's
    // children; the count does.
    QCOMPARE(window_->findChildren<ChannelWindow*>().size(), 1);

    auto* search = child<QLineEdit>(w, "编辑框4");
    QCOMPARE(search->text(), QStringLiteral("输入要搜索的项目名称"));
    search->setText(QStringLiteral("微信"));
    // Index 1 is what the take later sends as phonetype "1".
    card->setCurrentIndex(1);
    click(w, "按钮2");
    auto* projects = child<QComboBox>(w, "组合框_取号_项目列表");
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 10000);
    // The status text and the end of the command are waited for separately, since the text alone
    // does not show that the window takes input again.
    QTRY_VERIFY(w->isEnabled());
    QCOMPARE(projects->currentText(), QStringLiteral("[1001]《微信》 - {价格}：0.8"));

    click(w, "按钮3");
    auto* number = child<QLineEdit>(w, "编辑框1");
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 10000);
    QTRY_VERIFY(w->isEnabled());
    // A held number locks its box and the take button and leaves 按钮5, the release, usable. The box
    // becoming enabled again is how the tests see that nothing is held any more.
    QVERIFY(!number->isEnabled());
    QVERIFY(!child<QPushButton>(w, "按钮3")->isEnabled());
    QVERIFY(child<QPushButton>(w, "按钮5")->isEnabled());
    const auto takes = sim_->requests("jm_hqhm");
    QCOMPARE(takes.back().param("phonetype"), std::string("1"));

    // Waiting, then the SMS.
    QTRY_VERIFY_WITH_TIMEOUT(status->toPlainText().contains(QStringLiteral("等待短信")), 10000);
    arrive(number->text(), "【微信】验证码246810。");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(),
                              QStringLiteral("获取成功|【微信】验证码246810。"), 10000);
    // The SMS ends the hold but leaves the number in the box, which is why it can still be copied
    // below.
    QTRY_VERIFY(number->isEnabled());

    click(w, "按钮1");
    QCOMPARE(QGuiApplication::clipboard()->text(), number->text());

    // The records of 通道5 open modal; clicking a line copies it.
    click(w, "按钮8");
    auto* records = qobject_cast<SmsRecordsWindow*>(w->recordsWindow());
    QVERIFY(records);
    QCOMPARE(records->windowTitle(), QStringLiteral("短信记录（最近100条记录）"));
    QCOMPARE(records->size(), QSize(700, 511));
    QVERIFY(records->isModal());
    // The list is filled after the window opens, so the count is only meaningful once loaded() is
    // true.
    QTRY_VERIFY(records->loaded());
    auto* list = child<QListWidget>(records, "列表框1");
    QCOMPARE(list->count(), 1);
    const QString line = list->item(0)->text();
    QVERIFY(line.startsWith(number->text() + QStringLiteral("|【微信】验证码246810。|")));
    // Both the message record and the clipboard are emptied, so that anything found in them
    // afterwards comes from the steps below.
    MessageBox::resetRecord();
    QGuiApplication::clipboard()->clear();
    // The view makes a row current by itself when it gets the focus: that copies nothing.
    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    // The view lays its items out lazily: click once the line has its place.
    QTRY_VERIFY(list->visualItemRect(list->item(0)).isValid());
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("复制成功"));
    click(records, "按钮6");
    QTRY_VERIFY(!w->recordsWindow());
  }

  // "专属项目" of 通道5 opens its exclusive window, which searches, loads the exclusive
  // projects of the chosen project and takes a number for one of them.
  void channel5ExclusiveFromItsParent() {
    ChannelWindow* parent = openChannel(window_, "超级按钮_收短信4", "通道5");
    click(parent, "按钮7");
    ChannelWindow* w = window_->channels()->window(QStringLiteral("通道5[专属项目]"));
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("通道5[专属项目]"));
    QVERIFY(!w->findChild<QWidget*>(QStringLiteral("编辑框2")));  // no notice box
    QVERIFY(!w->findChild<QWidget*>(QStringLiteral("按钮8")));    // no records button
    QCOMPARE(child<QPushButton>(w, "按钮7")->text(), QStringLiteral("搜索专属"));

    auto* projects = child<QComboBox>(w, "组合框_取号_项目列表");
    auto* exclusives = child<QComboBox>(w, "组合框_取号_项目列表1");
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    // The load button with nothing searched sends nothing.
    sim_->clearLog();
    // With the log just cleared, an empty list for jm_zsssxm proves that this click sent nothing.
    click(w, "按钮7");
    QVERIFY(w->isEnabled());
    QVERIFY(sim_->requests("jm_zsssxm").empty());

    child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("微信"));
    child<QComboBox>(w, "组合框_卡类型_项目列表")->setCurrentIndex(1);
    click(w, "按钮2");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 10000);
    QTRY_VERIFY(w->isEnabled());
    QCOMPARE(projects->currentText(), QStringLiteral("[1001]《微信》 "));
    // The search fills only the project list; the exclusive projects need their own load with 按钮7.
    QCOMPARE(exclusives->count(), 0);

    click(w, "按钮7");
    // At least two entries are needed because the second one, index 1, is chosen next.
    QTRY_VERIFY_WITH_TIMEOUT(exclusives->count() >= 2, 10000);
    QTRY_VERIFY(w->isEnabled());
    // The label goes out exactly as shown, with its trailing space, so trimming it in the list
    // would change the request.
    QCOMPARE(sim_->requests("jm_zsssxm").back().param("ss"), std::string("[1001]《微信》 "));
    exclusives->setCurrentIndex(1);

    click(w, "按钮3");
    auto* number = child<QLineEdit>(w, "编辑框1");
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 10000);
    QTRY_VERIFY(w->isEnabled());
    QVERIFY(!number->isEnabled());
    QVERIFY(exclusives->isEnabled());  // stays usable while a number is held
    QVERIFY(child<QPushButton>(w, "按钮7")->isEnabled());
    const auto takes = sim_->requests("jm_zshqhm");
    // The second exclusive entry of project 1001 is taken as "1001-2", while the release further
    // down names only the project, "1001".
    QCOMPARE(takes.back().param("itemid"), std::string("1001-2"));
    QCOMPARE(takes.back().param("phonetype"), std::string("1"));

    arrive(number->text(), "【微信】验证码135790。");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(),
                              QStringLiteral("获取成功|【微信】验证码135790。"), 10000);
    QTRY_VERIFY(number->isEnabled());
    // Release still works after the SMS has freed the number box.
    click(w, "按钮5");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("释放成功"), 10000);
    QCOMPARE(sim_->requests("zsjm_sfhm").back().param("project_id"), std::string("1001"));
  }

  // "国外号" from its tool button: countries listed, a number taken by keyword and country,
  // its SMS shown with the time it came.
  void foreignTakesANumberAndShowsItsSms() {
    ChannelWindow* w = openChannel(window_, "超级按钮_收短信5", "国外号");
    QCOMPARE(w->windowTitle(), QStringLiteral("国外号"));
    QCOMPARE(w->size(), QSize(479, 679));
    auto* countries = child<QComboBox>(w, "组合框_取号_项目列表1");
    // The countries are loaded after the window opens, and index 1 exists only once they are
    // there. The take sends the chosen text, 英国号, as cardType, not the index.
    QTRY_COMPARE_WITH_TIMEOUT(countries->count(), 4, 10000);
    countries->setCurrentIndex(1);
    QCOMPARE(countries->currentText(), QStringLiteral("英国号"));
    auto* filter = child<QCheckBox>(w, "选择框3");
    auto* noFilter = child<QCheckBox>(w, "选择框4");
    QVERIFY(filter->isChecked());
    // The two boxes exclude each other: checking 选择框4 clears 选择框3, and the take then carries
    // filterate "0".
    noFilter->click();
    QVERIFY(!filter->isChecked());

    auto* number = child<QLineEdit>(w, "编辑框1");
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    // Without a keyword: a message and no request.
    sim_->clearLog();
    MessageBox::resetRecord();
    click(w, "按钮3");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("未设置项目关键词，请先填写项目关键词"));
    QVERIFY(sim_->requests("jm_hqhm").empty());

    child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("Telegram"));
    click(w, "按钮3");
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 10000);
    QTRY_VERIFY(w->isEnabled());
    QVERIFY(!number->isEnabled());
    // Unlike the number box, the country list and the checked 选择框4 stay usable while a number is
    // held; only the unchecked 选择框3 is locked.
    QVERIFY(countries->isEnabled());
    QVERIFY(noFilter->isEnabled());
    QVERIFY(!filter->isEnabled());
    const auto takes = sim_->requests("jm_hqhm");
    QCOMPARE(takes.back().param("cardType"), std::string("英国号"));
    QCOMPARE(takes.back().param("filterate"), std::string("0"));

    QTRY_VERIFY_WITH_TIMEOUT(status->toPlainText().startsWith(QStringLiteral("暂未收到短信")),
                             10000);
    // Foreign numbers get their SMS through an admin path of their own, so arrive() does not serve
    // here.
    const nlohmann::json reply = sim_->admin(
        "POST", "/foreign/sms", {{"number", toStd(number->text())}, {"text", "Code 424242"}});
    QVERIFY2(reply.value("ok", false), reply.dump().c_str());
    // The part inside the brackets varies from run to run, so only the text before it and the
    // closing bracket are compared.
    QTRY_VERIFY_WITH_TIMEOUT(
        status->toPlainText().startsWith(QStringLiteral("获取成功|Code 424242[")), 10000);
    QVERIFY(status->toPlainText().endsWith(QStringLiteral("]")));
    QTRY_VERIFY(number->isEnabled());
  }

  // Every channel window takes a number and shows its SMS.
  void everyChannelShowsItsSms_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    // True for the window that takes by a typed keyword, with no search before it; false where a
    // project has to be searched first.
    QTest::addColumn<bool>("keyword");
    QTest::newRow("收短信2") << "超级按钮_收短信1"
                             << "收短信2" << false;
    QTest::newRow("收短信3") << "超级按钮_收短信2"
                             << "收短信3" << true;
    QTest::newRow("收短信4") << "超级按钮_收短信3"
                             << "收短信4" << false;
    QTest::newRow("收短信6") << "超级按钮_收短信6"
                             << "收短信6" << false;
    QTest::newRow("收短信7 opens 收短信6") << "超级按钮_收短信7"
                                           << "收短信6" << false;
  }
  void everyChannelShowsItsSms() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(bool, keyword);
    // The temporary byte arrays live until the end of this full expression, so the pointers stay
    // valid for the whole call. Keeping constData() in a variable would leave it dangling.
    ChannelWindow* w =
        openChannel(window_, button.toUtf8().constData(), caption.toUtf8().constData());
    QCOMPARE(w->windowTitle(), caption);
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    auto* number = child<QLineEdit>(w, "编辑框1");
    auto* search = child<QLineEdit>(w, "编辑框4");
    if (keyword) {
      QCOMPARE(search->text(), QStringLiteral("输入关键字"));
      search->setText(QStringLiteral("青竹论坛"));
      // Checking 选择框2 clears 选择框3 and makes the take ask for cardType 虚拟卡.
      child<QCheckBox>(w, "选择框2")->click();
      QVERIFY(!child<QCheckBox>(w, "选择框3")->isChecked());
      child<QComboBox>(w, "组合框_取号_项目列表")->setCurrentText(QStringLiteral("上海"));
    } else {
      search->setText(QStringLiteral("京东"));
      click(w, "按钮2");
      QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 10000);
      QTRY_VERIFY(w->isEnabled());
      QVERIFY(child<QComboBox>(w, "组合框_取号_项目列表")->currentText().startsWith("[1005]"));
    }
    click(w, "按钮3");
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 10000);
    QTRY_VERIFY(w->isEnabled());
    QVERIFY(!number->isEnabled());
    if (keyword) {
      const auto take = sim_->requests("jm_hqhm").back();
      QCOMPARE(take.param("province"), std::string("上海"));
      QCOMPARE(take.param("cardType"), std::string("虚拟卡"));
      QCOMPARE(status->toPlainText(), QStringLiteral("点击下方\"收取短信\"按钮收取短信内容"));
    }
    // The SMS is matched to the window by number, so the same text serves the rows that searched
    // for 京东 too; only the code in it is checked.
    arrive(number->text(), "【青竹论坛】验证码135790。");
    // The keyword window fetches its SMS on request, as its status text says; the others show it
    // without a click.
    if (keyword) click(w, "按钮8");
    QTRY_VERIFY_WITH_TIMEOUT(status->toPlainText().contains(QStringLiteral("验证码135790")), 10000);
    // Release on the wire; the window is free again.
    QTRY_VERIFY(w->isEnabled());
    // Release empties the box, so the number is kept first to compare with the request, which
    // names it "phone" for the keyword window and "phone_num" for the others.
    const QString held = number->text();
    click(w, "按钮5");
    QTRY_VERIFY_WITH_TIMEOUT(number->text().isEmpty(), 10000);
    QTRY_VERIFY(number->isEnabled());
    const auto release = sim_->requests("jm_sfhm").back();
    QCOMPARE(toQt(release.param(keyword ? "phone" : "phone_num")), held);
  }

  // A channel window stays live while a command waits for the platform: copy and back work at
  // once. Only a second take or release is held back while one is under way.
  void theWindowStaysLiveWhileATakeWaits() {
    ChannelWindow* w = openChannel(window_, "超级按钮_收短信4", "通道5");
    child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("微信"));
    click(w, "按钮2");
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 10000);

    // Set only after the search has finished, and only for the take's endpoint, so nothing but the
    // take hangs.
    sim_->injectFault({{"endpoint", "jm_hqhm"}, {"mode", "hang"}});
    click(w, "按钮3");
    // Waits up to 10 s for the take to be held at the platform, so the checks below run while it
    // is really under way.
    QCOMPARE(sim_->admin("GET", "/faults/held?atLeast=1&waitMs=10000")["held"].get<int>(), 1);
    QVERIFY(w->isEnabled());
    QVERIFY(child<QPushButton>(w, "按钮1")->isEnabled());
    // "复制号码" copies the box as it is, empty too.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(w, "按钮1");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    // A second take while the first waits is not sent (the pause before a take is 1 s).
    click(w, "按钮3");
    // Asks for two held requests and expects to get only one. The 2.5 s wait outlasts the 1 s
    // pause, so a second take that was merely delayed would still be counted.
    QCOMPARE(sim_->admin("GET", "/faults/held?atLeast=2&waitMs=2500")["held"].get<int>(), 1);
    QCOMPARE(sim_->requests("jm_hqhm").size(), size_t(1));

    // No answer: the take's reply is empty, shown as it is, and nothing is held.
    sim_->clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QString(), 10000);
    QVERIFY(child<QLineEdit>(w, "编辑框1")->isEnabled());
    w->close();
  }

  // 国外号 copies only a number.
  void foreignCopiesOnlyANumber() {
    ChannelWindow* w = openChannel(window_, "超级按钮_收短信5", "国外号");
    // The box is empty here. Text put in beforehand tells a copy of nothing, as in 通道5, from no
    // copy at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(w, "按钮1");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    w->close();
  }

  // Each window reads its own notice file: the notices differ, so a window showing another's
  // text is seen.
  void eachWindowShowsItsOwnNotice_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("file");
    QTest::newRow("收短信2") << "超级按钮_收短信1"
                             << "收短信2"
                             << "dx7";
    QTest::newRow("收短信3") << "超级按钮_收短信2"
                             << "收短信3"
                             << "dx3";
    QTest::newRow("收短信4") << "超级按钮_收短信3"
                             << "收短信4"
                             << "dx4";
    QTest::newRow("通道5") << "超级按钮_收短信4"
                           << "通道5"
                           << "dx5";
    QTest::newRow("收短信6") << "超级按钮_收短信6"
                             << "收短信6"
                             << "dx8";
    QTest::newRow("国外号") << "超级按钮_收短信5"
                            << "国外号"
                            << "dx6";
  }

  void eachWindowShowsItsOwnNotice() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, file);
    // The notices are replaced before the window opens, because it fetches its notice on opening.
    // Each file's text ends in its own name, so 收短信2 has to show "公告 dx7".
    nlohmann::json scenario = sim_->admin("GET", "/scenario");
    for (const char* name : {"dx3", "dx4", "dx5", "dx6", "dx7", "dx8", "dx9"})
      scenario["notices"][name] = std::string("公告 ") + name;
    sim_->loadScenario(scenario);
    ChannelWindow* w =
        openChannel(window_, button.toUtf8().constData(), caption.toUtf8().constData());
    auto* notice = child<QPlainTextEdit>(w, "编辑框2");
    QTRY_COMPARE_WITH_TIMEOUT(notice->toPlainText(), QStringLiteral("公告 ") + file, 10000);
    w->close();
  }

  void closingTheMainWindowClosesTheChannels() {
    // These pointers turn null when their windows are destroyed. Only the main window is waited
    // for: both channels must already be gone by the time it is.
    test::Watched<ChannelWindow> five = openChannel(window_, "超级按钮_收短信4", "通道5");
    test::Watched<ChannelWindow> two = openChannel(window_, "超级按钮_收短信1", "收短信2");
    QVERIFY(five->isVisible() && two->isVisible());
    window_->close();
    QTRY_VERIFY(!window_);
    QVERIFY(!five);
    QVERIFY(!two);
  }
};

QTEST_MAIN(ChannelWindowsTest)
#include "channel_window_test.moc"
