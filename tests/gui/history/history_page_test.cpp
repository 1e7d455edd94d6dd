// The page "历史记录" against smsdesk-sim: a code from the number page or a channel window
// appears in it, the filters, copy and CSV export work on its rows, and "再次取号" reaches the
// platform with the entry's number and project through the specified-number path of the
// window the entry came from (the number page, the send page, a channel window).
#include "gui/history/history_page.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "../controls.h"
#include "../signed_in.h"
#include "core/channels/channel_replies.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/numbers/number_page.h"
#include "gui/projects/send_page.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;

// Drives the history page inside a real main window while a simulated platform answers the
// requests. init() gives each test slot its own server, signed-in context, data directory and
// window. A slot first makes an entry by taking a number on another page, then switches to the
// history page and reads the table. search() or a page switch has to bring in the rows before a
// cell is read or a row selected. Retakes are checked on two sides: the message the user sees, and
// the request logged by the server.
class HistoryPageTest : public QObject {
  Q_OBJECT

 private:
  // These four depend on one another in this order: the context is signed in to the server and
  // keeps its data under the directory, and the window is built on the context. init() creates
  // them from the top down, and cleanup() must take them apart from the bottom up.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<AppContext> context_;
  test::Watched<MainWindow> window_;

  // Asked of the window on every call, because init() builds a new window for each slot and a
  // stored page pointer would outlive its window.
  HistoryPage* page() { return window_->historyPage(); }
  QTableView* table() { return child<QTableView>(page(), names::kHistoryTable); }
  // Reads the text as displayed. The columns used here are 1 number, 2 project, 3 code, 4 SMS
  // text, 5 state and 6 the window the entry came from. An invalid index yields an empty string,
  // so a missing row shows up as a failed comparison and not as a crash.
  QString cell(int row, int column) {
    return table()->model()->index(row, column).data().toString();
  }

  // Takes one number for [1234] on the number page and has its SMS arrive there.
  void takeNumberWithCode(const QString& sms, QString* taken) {
    window_->showPage(MainWindow::Numbers);
    auto* projects = child<QComboBox>(window_, names::kNumberProjects);
    // The project list fills after the page is shown, so the entry has to be waited for;
    // findText() gives -1 until it is there. The closing bracket belongs to the prefix: "[1234]"
    // does not match an entry that begins with "[12345]".
    QTRY_VERIFY_WITH_TIMEOUT(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0,
                             20000);
    projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
    auto* acquire = child<QPushButton>(window_, names::kNumberAcquire);
    auto* list = child<QTreeWidget>(window_, names::kNumberList);
    QTest::mouseClick(acquire, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 20000);
    // The new row alone is not taken as the end of the command; the button must be usable again
    // before the SMS is delivered.
    QTRY_VERIFY_WITH_TIMEOUT(acquire->isEnabled(), 20000);
    const QString number = list->topLevelItem(0)->text(1);
    // Created before the delivery, since a spy does not count signals emitted before it existed.
    QSignalSpy arrived(window_->numberPage(), &NumberPage::codeArrived);
    sim_->deliverSms(toStd(number), toStd(sms));
    // On a timeout the macro returns from this helper and not from the test, leaving *taken as the
    // caller passed it. Callers therefore check QTest::currentTestFailed() before they go on.
    QTRY_VERIFY_WITH_TIMEOUT(arrived.count() == 1, 30000);
    *taken = number;
  }

  // Selects the newest entry, clicks "再次取号" and waits for its answer, which it returns.
  QString retakeNewest() {
    // The refresh comes before the selection, so that row 0 is a row of the new result and not of
    // an older one.
    search();
    table()->selectRow(0);
    // Forgets earlier boxes, so that lastText() below cannot return the message of a previous
    // step.
    MessageBox::resetRecord();
    QSignalSpy done(page(), &HistoryPage::retakeDone);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryRetake), Qt::LeftButton);
    // wait() needs a signal emitted after it is called, so the answer has to come through the
    // event loop and not within the click. On a timeout the marker text is returned, and the
    // caller's QCOMPARE prints it beside the expected message.
    if (!done.wait(20000)) return QStringLiteral("(no answer)");
    return MessageBox::lastText();
  }

  // Clicks 查询 and waits for the rows.
  void search() {
    QSignalSpy refreshed(page(), &HistoryPage::refreshed);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistorySearch), Qt::LeftButton);
    // More than one signal is accepted, because opening the page refreshes it too and that refresh
    // may end during this wait.
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1, 20000);
  }

 private Q_SLOTS:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    sim_ = std::make_unique<test::SimServer>();
    context_ = test::signedInContext(*sim_);
    // A null context ends init() here, and Qt Test then skips the test function instead of running
    // it without a window.
    QVERIFY(context_);
    // Must be set before the window is built, so that what is stored goes to this slot's own
    // directory. The exact row counts in the tests, 1 and then 2, rely on a history that starts
    // empty.
    context_->dataRoot = dir_->filePath(QStringLiteral("data"));
    MessageBox::resetRecord();
    // Nobody is there to click a message box, so the boxes are answered automatically from here
    // until the window is closed in cleanup().
    MessageBox::setAnswerAll(true);
    window_ = new MainWindow(*context_, nullptr);
    test::showMainWindow(window_);
  }

  void cleanup() {
    // Prepares an OK for a question that closing may raise, in case a test left another answer
    // pending.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    test::closeMainWindow(window_);
    MessageBox::setAnswerAll(false);
    // The window built on this context is closed by now. The context goes before the server it is
    // signed in to, and the directory goes last because dataRoot lies inside it.
    context_.reset();
    sim_.reset();
    dir_.reset();
  }

  void aCodeFromTheNumberPageAppearsAndIsFoundCopiedAndExported() {
    const QString sms = QStringLiteral("【某应用】验证码：654321，5分钟内有效。");
    QString number;
    takeNumberWithCode(sms, &number);
    if (QTest::currentTestFailed()) return;

    // No search is clicked here: the shortcut by itself has to open the page and load the rows, so
    // the spy must exist before the key press.
    QSignalSpy refreshed(page(), &HistoryPage::refreshed);
    QTest::keyClick(window_, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(window_->currentPage(), int(MainWindow::History));
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1, 20000);
    QCOMPARE(table()->model()->rowCount(), 1);
    QCOMPARE(cell(0, 1), number);
    QVERIFY2(cell(0, 2).startsWith(QStringLiteral("[1234]")), qPrintable(cell(0, 2)));
    // The SMS also contains a lone 5 ("5分钟"), so this shows that the code was picked out of the
    // text and not just the digits gathered.
    QCOMPARE(cell(0, 3), QStringLiteral("654321"));
    QCOMPARE(cell(0, 4), sms);
    QCOMPARE(cell(0, 6), QStringLiteral("取号"));

    // Both copy buttons work on the selected row. The two expected texts differ, so the second
    // check cannot pass on what the first one left in the clipboard.
    table()->selectRow(0);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryCopyNumber), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), number);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryCopyCode), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("654321"));

    // One filter box, the text put into it, and how many of the one existing entry should remain:
    // 1 or 0.
    struct Case {
      const char* box;
      QString text;
      int rows;
    };
    // The last four digits are enough to find the number, so part of it matches. The text filter
    // matches both the code and a word of the SMS. An upper bound of today still gives 1 although
    // the entry was made during today, so the bound takes in the whole day.
    const Case cases[] = {
        {names::kHistoryNumber, number.right(4), 1},
        {names::kHistoryNumber, QStringLiteral("99999999"), 0},
        {names::kHistoryProject, QStringLiteral("1234"), 1},
        {names::kHistoryText, QStringLiteral("654321"), 1},
        {names::kHistoryText, QStringLiteral("某应用"), 1},
        {names::kHistorySince, QStringLiteral("2999-01-01"), 0},
        {names::kHistoryUntil, QStringLiteral("2000-01-01"), 0},
        {names::kHistoryUntil, QDate::currentDate().toString(Qt::ISODate), 1},
    };
    for (const Case& c : cases) {
      // Filters combine, so boxes filled by an earlier case must be emptied; a leftover "99999999"
      // would turn the following cases into 0 rows.
      for (const char* box : {names::kHistoryNumber, names::kHistoryProject, names::kHistoryText,
                              names::kHistorySince, names::kHistoryUntil})
        child<QLineEdit>(page(), box)->clear();
      child<QLineEdit>(page(), c.box)->setText(c.text);
      search();
      QVERIFY2(table()->model()->rowCount() == c.rows, c.box);
    }
    // Text that is not a date is reported in the status label. search() waits for refreshed(), so
    // the page has to emit that signal for a refused date as well.
    child<QLineEdit>(page(), names::kHistoryUntil)->setText(QStringLiteral("yesterday"));
    search();
    QCOMPARE(child<QLabel>(page(), names::kHistoryStatus)->text(), toQt(kHistoryBadDate));
    // Removes the bad date and loads the entry again, so that the export has its row to write.
    child<QLineEdit>(page(), names::kHistoryUntil)->clear();
    search();

    const QString csvPath = dir_->filePath(QStringLiteral("导出.csv"));
    // Replaces the file dialog, which the test could not answer. The path is captured by value, so
    // the chooser does not depend on the local variable.
    page()->setExportPathChooser([csvPath] { return csvPath; });
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryExport), Qt::LeftButton);
    // A file can exist before its last row is written, so the window must also be enabled again
    // before the file is read.
    QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled() && QFile::exists(csvPath), 20000);
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the
    // Chinese text.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The export writes the bare project id after the number, whereas the table cell shows it in
    // brackets.
    QVERIFY(bytes.contains((number + QStringLiteral(",1234,")).toUtf8()));
    QVERIFY(bytes.contains(sms.toUtf8()));
  }

  void aCodeFromAChannelWindowAppearsWithItsWindowsName() {
    // Reads the current scenario, replaces its "channels" value and loads it back, which keeps the
    // other settings. The test then posts the SMS itself, so it knows the code in advance.
    nlohmann::json scenario = sim_->admin("GET", "/scenario");
    scenario["channels"] = {{"smsDelaySeconds", nullptr}};
    sim_->loadScenario(scenario);
    QTest::mouseClick(child<QToolButton>(window_, "超级按钮_收短信4"), Qt::LeftButton);
    // The digit in the button's name is not the one in the window's name: the button ending in 4
    // opens the window found under "通道5".
    ChannelWindow* w = window_->channels()->window(QStringLiteral("通道5"));
    QVERIFY(w);
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("微信"));
    QTest::mouseClick(child<QPushButton>(w, "按钮2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 20000);
    // A click on a disabled widget is dropped, so the window must be usable again before the
    // number is asked for.
    QTRY_VERIFY(w->isEnabled());
    QTest::mouseClick(child<QPushButton>(w, "按钮3"), Qt::LeftButton);
    auto* number = child<QLineEdit>(w, "编辑框1");
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 20000);
    const nlohmann::json arrived = sim_->admin(
        "POST", "/channels/sms", {{"number", toStd(number->text())}, {"text", "验证码 975310"}});
    // The default false makes a reply without an "ok" field fail here, not later as a code that
    // never shows up.
    QVERIFY(arrived.value("ok", false));
    // The code in the status box is the sign that the window has received the SMS; a search before
    // that could find the entry without its code.
    QTRY_VERIFY_WITH_TIMEOUT(status->toPlainText().contains(QStringLiteral("975310")), 20000);

    window_->showPage(MainWindow::History);
    search();
    QCOMPARE(table()->model()->rowCount(), 1);
    QCOMPARE(cell(0, 1), number->text());
    QCOMPARE(cell(0, 3), QStringLiteral("975310"));
    QCOMPARE(cell(0, 6), QStringLiteral("通道5"));
  }

  void retakeReachesThePlatformWithTheEntrysNumberAndProject() {
    QString number;
    takeNumberWithCode(QStringLiteral("验证码 112233"), &number);
    if (QTest::currentTestFailed()) return;
    // The number page lets it go; weeks later it is wanted again.
    auto* release = child<QPushButton>(window_, names::kNumberReleaseAll);
    QTest::mouseClick(release, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(child<QTreeWidget>(window_, names::kNumberList)->topLevelItemCount(),
                              0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(release->isEnabled(), 20000);

    window_->showPage(MainWindow::History);
    search();
    QCOMPARE(table()->model()->rowCount(), 1);
    // The release was made on the number page, so the entry's state follows what happens to the
    // number after it was recorded.
    QCOMPARE(cell(0, 5), QStringLiteral("已释放"));
    table()->selectRow(0);
    // Drops the requests of the setup, so that the exactly one "yh_qh" counted below was sent by
    // the retake.
    sim_->clearLog();
    MessageBox::resetRecord();
    QSignalSpy done(page(), &HistoryPage::retakeDone);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryRetake), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 20000);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("取号成功：") + number);
    const auto asked = sim_->requests("yh_qh");
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].param("phone"), toStd(number));
    QCOMPARE(asked[0].param("id"), std::string("1234"));
    // The number is on the number page again, and a new entry is in the history.
    QTRY_COMPARE(child<QTreeWidget>(window_, names::kNumberList)->topLevelItemCount(), 1);
    // No search is clicked: the page adds the row by itself, and the retake makes a second entry
    // beside the released one.
    QTRY_COMPARE_WITH_TIMEOUT(table()->model()->rowCount(), 2, 20000);

    // A refusal is said in the platform's words.
    sim_->injectFault({{"endpoint", "yh_qh"}, {"mode", "raw"}, {"raw", "0|号码已被占用"}});
    table()->selectRow(0);
    // A new spy starts again at zero; the one above has already counted the successful retake.
    QSignalSpy refused(page(), &HistoryPage::retakeDone);
    QTest::mouseClick(child<QPushButton>(page(), names::kHistoryRetake), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(refused.count() == 1, 20000);
    // For an entry of the number page the "0|" in front of the reply is cut off before it is
    // shown.
    QCOMPARE(MessageBox::lastText(), QStringLiteral("号码已被占用"));
  }

  void retakeOfASendPageEntryGoesThroughTheSendPagesSpecifiedTake() {
    window_->showPage(MainWindow::Send);
    SendPage* send = window_->sendPage();
    auto* projects = child<QComboBox>(send, names::kSendProjects);
    QTRY_VERIFY_WITH_TIMEOUT(projects->findText(QStringLiteral("[2001]"), Qt::MatchStartsWith) >= 0,
                             20000);
    auto* number = child<QLineEdit>(send, names::kSendNumber);
    auto* release = child<QPushButton>(send, names::kSendRelease);
    QSignalSpy done(send, &SendPage::commandDone);
    QTest::mouseClick(child<QPushButton>(send, names::kSendTake), Qt::LeftButton);
    QVERIFY(done.wait(20000));
    QTRY_VERIFY(!number->text().isEmpty());
    // A copy of the text, because the release empties the box. That empty box also means that a
    // number seen in it later was put there by the retake.
    const QString taken = number->text();
    QTest::mouseClick(release, Qt::LeftButton);
    QVERIFY(done.wait(20000));
    QTRY_VERIFY(number->text().isEmpty());

    window_->showPage(MainWindow::History);
    search();
    QCOMPARE(cell(0, 1), taken);
    QCOMPARE(cell(0, 6), QStringLiteral("发短信"));
    sim_->clearLog();
    QCOMPARE(retakeNewest(), QStringLiteral("取号成功：") + taken);
    const auto asked = sim_->requests("yh_qh");
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].param("phone"), toStd(taken));
    QCOMPARE(asked[0].param("id"), std::string("2001"));
    // The send page follows the number again, as after its own "指定取号".
    QTRY_COMPARE(number->text(), taken);
    // The specified-number box is filled in too, which ties the retake to that path and not to an
    // ordinary take.
    QCOMPARE(child<QLineEdit>(send, names::kSendSpecified)->text(), taken);
    QTRY_VERIFY(!child<QLineEdit>(send, names::kSendTakenTime)->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(table()->model()->rowCount(), 2, 20000);

    // A refusal is said as the send page says it: the whole reply.
    sim_->injectFault({{"endpoint", "yh_qh"}, {"mode", "raw"}, {"raw", "0|号码已被占用"}});
    // The same raw reply as in the number page test, but here the leading "0|" stays in the
    // message.
    QCOMPARE(retakeNewest(), QStringLiteral("0|号码已被占用"));
  }

  void retakeOfAChannelEntryOpensThatWindowAndRunsItsSpecifiedTake() {
    QTest::mouseClick(child<QToolButton>(window_, "超级按钮_收短信4"), Qt::LeftButton);
    // A QPointer becomes null when the window is destroyed, which is how the test notices the
    // close further down.
    QPointer<ChannelWindow> w = window_->channels()->window(QStringLiteral("通道5"));
    QVERIFY(w);
    auto* status = child<QPlainTextEdit>(w, "编辑框5");
    auto* projects = child<QComboBox>(w, "组合框_取号_项目列表");
    child<QLineEdit>(w, "编辑框4")->setText(QStringLiteral("微信"));
    QTest::mouseClick(child<QPushButton>(w, "按钮2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status->toPlainText(), QStringLiteral("搜索完毕"), 20000);
    // Takes the id out of the brackets at the start of the selected entry. It must not be empty,
    // or the later comparison with "itemid" would prove nothing.
    const std::string projectId = channels::itemId(toStd(projects->currentText()));
    QVERIFY(!projectId.empty());
    auto* number = child<QLineEdit>(w, "编辑框1");
    QTest::mouseClick(child<QPushButton>(w, "按钮3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!number->text().isEmpty(), 20000);
    const QString taken = number->text();
    QTest::mouseClick(child<QPushButton>(w, "按钮5"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(number->text().isEmpty(), 20000);
    // Closed meanwhile: the retake opens it again.
    w->close();
    // Closing destroys the window and does not merely hide it. The widget pointers fetched above
    // dangle from here on, so the number box is looked up again in the reopened window.
    QTRY_VERIFY(!w);

    window_->showPage(MainWindow::History);
    search();
    QCOMPARE(cell(0, 1), taken);
    QCOMPARE(cell(0, 6), QStringLiteral("通道5"));
    sim_->clearLog();
    QCOMPARE(retakeNewest(), QStringLiteral("取号成功：") + taken);
    // Channel windows ask through their own endpoint, "jm_hqhm", not the "yh_qh" of the number and
    // send pages.
    const auto asked = sim_->requests("jm_hqhm");
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].param("phone"), toStd(taken));
    QCOMPARE(asked[0].param("itemid"), projectId);
    QCOMPARE(asked[0].param("phonetype"), std::string("0"));
    // The window shows the project and holds the number, as after its own "指定号码".
    w = window_->channels()->window(QStringLiteral("通道5"));
    QVERIFY(w && w->isVisible());
    number = child<QLineEdit>(w, "编辑框1");
    QTRY_COMPARE(number->text(), taken);
    // The number box is locked while a number is held; its being enabled again serves below as the
    // sign that the release is done.
    QTRY_VERIFY(!number->isEnabled());
    QVERIFY(child<QComboBox>(w, "组合框_取号_项目列表")
                ->currentText()
                .startsWith(toQt("[" + projectId + "]")));

    // While it holds the number the window takes no other; once released, a refusal is said
    // in the platform's words, which the status box shows too.
    sim_->clearLog();
    QCOMPARE(retakeNewest(),
             QStringLiteral("本窗口正持有号码 ") + taken + QStringLiteral("，请先释放"));
    // The empty log shows that the window itself refused, without asking the platform.
    QVERIFY(sim_->requests("jm_hqhm").empty());
    QTest::mouseClick(child<QPushButton>(w, "按钮5"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(number->isEnabled(), 20000);
    sim_->injectFault({{"endpoint", "jm_hqhm"}, {"mode", "raw"}, {"raw", "号码已被占用"}});
    QCOMPARE(retakeNewest(), QStringLiteral("号码已被占用"));
    QCOMPARE(child<QPlainTextEdit>(w, "编辑框5")->toPlainText(), QStringLiteral("号码已被占用"));
  }
};

QTEST_MAIN(HistoryPageTest)
#include "history_page_test.moc"
