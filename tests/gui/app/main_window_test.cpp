// The main window and its number page against smsdesk-sim: signed in through the core, the
// window opened by its factory, controls driven by their names.
#include "gui/app/main_window.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QtTest>

#include "controls.h"
#include "core/session/session.h"
#include "gui/account/developer_doc_window.h"
#include "gui/app/app_context.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/numbers/number_page.h"
#include "gui/projects/catalogue_page.h"
#include "gui/statements/statement_pages.h"
#include "signed_in.h"
#include "sim_fixture.h"
#include "url_recorder.h"

using namespace smsdesk;
using namespace smsdesk::gui;

using test::child;

// Every test starts with an open main window for the signed-in demo01: init() builds the
// simulator, the context and the window in that order, and cleanup() takes them down in reverse.
// The tests work the controls by name, wait with QTRY macros while requests run on the side, and
// then compare the list and the buttons with the simulator's request log.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<AppContext> context_;
  // The window deletes itself after closing, so this is a watching pointer that becomes null.
  // Tests wait on !window_ to know that it has gone.
  test::Watched<MainWindow> window_;
  test::UrlRecorder urls_;

  // Looked up anew on each call, because a test may close the window and open another one in its
  // place.
  QTreeWidget* view() { return child<QTreeWidget>(window_, names::kNumberList); }
  QComboBox* projects() { return child<QComboBox>(window_, names::kNumberProjects); }

  // Waits for the project to arrive from the server and then picks it. The prefix "[1234]" is
  // enough, since the entry's text goes on after the bracket. Setting the index raises the same
  // change signal as a pick by the user.
  void selectProject(const QString& idPrefix) {
    QComboBox* box = projects();
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(idPrefix, Qt::MatchStartsWith) >= 0, 20000);
    box->setCurrentIndex(box->findText(idPrefix, Qt::MatchStartsWith));
  }

  // Opens the main window for a signed-in demo01 and waits for its first activation.
  void openWindow() {
    // A plain widget takes the place of the login window. The main window is responsible for
    // deleting it, which the guard pointer lets the test observe.
    auto* login = new QWidget;
    QPointer<QWidget> loginGuard(login);
    window_ = new MainWindow(*context_, login);
    QVERIFY(window_);
    // Connected before show(), as the activation may follow immediately.
    QSignalSpy activated(window_.get(), &MainWindow::firstActivated);
    window_->show();
    QTRY_COMPARE(activated.count(), 1);
    QTRY_VERIFY(!loginGuard);  // the hidden login window is gone
    // An enabled window with projects in its box means that the first loading is over. Without
    // this wait a test's first click could hit a disabled window and be lost.
    QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled() && projects()->count() > 0, 20000);
  }

 private Q_SLOTS:
  // Links with these schemes are collected in urls_, where the tests read them. The capture lasts
  // for the whole run and is ended in cleanupTestCase().
  void initTestCase() { urls_.capture({"http", "https", "tencent"}); }
  void cleanupTestCase() { urls_.release(); }

  void init() {
    sim_ = std::make_unique<test::SimServer>();
    context_ = test::signedInContext(*sim_);
    QVERIFY(context_);
    // The address has a path and a query on purpose: developerDocAndContactLinks() expects only
    // scheme, host and port to be kept.
    context_->settings.customerServiceUrl = "https://kf.example:8443/old/path?x=1";
    MessageBox::resetRecord();
    // Answers are given box by box through setNextAnswer(), so each test decides how its question
    // is answered.
    MessageBox::setAnswerAll(false);
    urls_.urls.clear();
    openWindow();
  }

  void cleanup() {
    // Closing the window raises the exit question, which has to be answered with Ok or the window
    // would stay. If the test has already closed it, no question comes and no answer is prepared.
    if (window_) MessageBox::setNextAnswer(MessageBox::Button::Ok);
    test::closeMainWindow(window_);
    context_.reset();
    sim_.reset();
  }

  void frameAfterFirstActivation() {
    QCOMPARE(window_->objectName(), QStringLiteral("vuv2.0Ezar82Eveve47"));
    QCOMPARE(window_->size(), QSize(1111, 689));
    QCOMPARE(window_->statusPart(0), QStringLiteral("用户:demo01"));
    // Only the labels are compared here and in the next line; the amounts after them are left
    // open.
    QVERIFY(window_->statusPart(1).startsWith(QStringLiteral("余额:")));
    QVERIFY(window_->statusPart(2).startsWith(QStringLiteral("可提现:")));
    QCOMPARE(window_->statusPart(3), QStringLiteral("版本:12.2"));
    QCOMPARE(window_->statusPart(4), QStringLiteral("客服QQ:800012345"));
    QCOMPARE(window_->currentPage(), int(MainWindow::Numbers));
    QCOMPARE(child<QToolButton>(window_, names::kToolReceiveSms)->text(),
             QStringLiteral("收短信1"));

    for (const char* name : {names::kNumberRegion}) {
      QComboBox* regions = child<QComboBox>(window_, name);
      QCOMPARE(regions->count(), 34);
      QCOMPARE(regions->currentText(), QStringLiteral("默认"));
      int liaoning = 0;
      for (int i = 0; i < regions->count(); ++i)
        liaoning += regions->itemText(i) == QStringLiteral("辽宁");
      // "辽宁" is in the list twice, so a region cannot be identified by its text. The item data
      // does that job: the last entry, at position 33, carries the number 33.
      QCOMPARE(liaoning, 2);
      QCOMPARE(regions->itemData(33).toInt(), 33);
    }

    // Favourites last-first, the send project left out.
    QCOMPARE(projects()->count(), 2);
    QVERIFY(projects()->itemText(0).startsWith(QStringLiteral("[1235]")));
    QVERIFY(projects()->itemText(1).startsWith(QStringLiteral("[1234]")));

    // Server boxes: the sign reply's ports, the chosen one selected; a pick moves requests.
    QComboBox* numberBox = child<QComboBox>(window_, names::kMainNumberServers);
    QCOMPARE(numberBox->count(), 3);
    QCOMPARE(numberBox->itemText(1), QStringLiteral("2号服务器"));
    const SessionData before = context_->session.snapshot();
    // The selected entry's data is a port, and the session's address must end in a colon and that
    // same port, so box and session agree from the start.
    QVERIFY(before.numberServerAddress.ends_with(":" +
                                                 std::to_string(numberBox->currentData().toInt())));
    // Steps to the next of the three servers and wraps round, from index 2 to 0 for example, so
    // the pick always differs from the current one.
    const int other = (numberBox->currentIndex() + 1) % 3;
    numberBox->setCurrentIndex(other);
    // The session changes inside setCurrentIndex(), without waiting. Only the port is new; the
    // host part is still the line address from the earlier snapshot.
    QCOMPARE(context_->session.snapshot().numberServerAddress,
             before.lineAddress + ":" + std::to_string(numberBox->itemData(other).toInt()));
    QCOMPARE(child<QComboBox>(window_, names::kMainCodeServers)->count(), 2);
  }

  void pagesInstallInPageOrder() {
    auto* tabs = child<QTabWidget>(window_, names::kMainPages);
    const int before = tabs->count();
    // Both widgets are handed over to the tab widget, which owns them from then on, so the test
    // does not delete them.
    auto* later = new QWidget;
    auto* earlier = new QWidget;
    // Page numbers nothing else installs: 1 (the empty page) and one past the last.
    window_->installPage(11, later, QStringLiteral("eleven"));
    // Page 1 is installed after page 11 and must still end up in front of the number page. Tab
    // order therefore follows the page number and not the order of the calls.
    window_->installPage(1, earlier, QStringLiteral("one"));
    QCOMPARE(tabs->count(), before + 2);
    QVERIFY(tabs->indexOf(earlier) < tabs->indexOf(window_->numberPage()));
    QVERIFY(tabs->indexOf(window_->numberPage()) < tabs->indexOf(later));
    // The history comes after every specified page.
    QVERIFY(tabs->indexOf(window_->page(MainWindow::PublicDockings)) <
            tabs->indexOf(window_->page(MainWindow::History)));
    QVERIFY(tabs->indexOf(window_->page(MainWindow::History)) < tabs->indexOf(later));
    QVERIFY(window_->showPage(11));
    QCOMPARE(tabs->currentWidget(), later);
    // Nothing was installed under 12, so showPage() reports false.
    QVERIFY(!window_->showPage(12));
    QTest::mouseClick(child<QToolButton>(window_, names::kToolReceiveSms), Qt::LeftButton);
    QCOMPARE(window_->currentPage(), int(MainWindow::Numbers));
  }

  void pagesNotShownAtStartAreBuiltWhenPicked() {
    const int unopened[] = {MainWindow::ProjectList,     MainWindow::Docking,
                            MainWindow::SmsDetails,      MainWindow::WithdrawalRecords,
                            MainWindow::ReferralDetails, MainWindow::RechargeRecords,
                            MainWindow::PublicDockings,  MainWindow::History};
    for (int index : unopened)
      QVERIFY2(!window_->pageBuilt(index), qPrintable(QString::number(index)));
    QVERIFY(window_->pageBuilt(MainWindow::Numbers) && window_->pageBuilt(MainWindow::Send));
    // Looked up by name without child(), because here the control is expected to be absent: its
    // page has not been built yet.
    QVERIFY(!window_->findChild<QWidget*>(QString::fromUtf8(names::kSmsDetailsList)));

    // Picked on the tab bar itself: the page comes up whole in its own tab, under its title.
    auto* tabs = child<QTabWidget>(window_, names::kMainPages);
    const int count = tabs->count();
    int tab = -1;
    // The tab is searched by its title, since a page number is not a tab position: page 1, for
    // one, has no tab of its own here.
    for (int i = 0; i < count; ++i)
      if (tabs->tabText(i) == QStringLiteral("短信明细")) tab = i;
    QVERIFY(tab >= 0);
    QTabBar* bar = tabs->tabBar();
    // Clicks the middle of the real tab, so the page is built by way of the tab bar and not
    // through showPage().
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QCOMPARE(window_->currentPage(), int(MainWindow::SmsDetails));
    // The finished page takes over the tab it was picked on. Position, tab count and title stay
    // the same, so the user sees no tab jump or appear.
    QCOMPARE(tabs->currentIndex(), tab);
    QCOMPARE(tabs->count(), count);
    QCOMPARE(tabs->tabText(tab), QStringLiteral("短信明细"));
    QVERIFY(qobject_cast<StatementPagerPage*>(tabs->currentWidget()));
    QCOMPARE(tabs->currentWidget(), window_->page(MainWindow::SmsDetails));
    QVERIFY(child<QTreeView>(window_, names::kSmsDetailsList)->isVisible());
    // Only that one.
    QVERIFY(!window_->pageBuilt(MainWindow::ReferralDetails));
  }

  void twoNumbersAndTheirCode() {
    selectProject(QStringLiteral("[1234]"));
    child<QLineEdit>(window_, names::kNumberCount)->setText(QStringLiteral("2"));
    auto* acquire = child<QPushButton>(window_, names::kNumberAcquire);
    QTest::mouseClick(acquire, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(acquire->isEnabled(), 20000);
    // Each number is taken with its own request, so a count of 2 gives two yh_qh calls.
    QCOMPARE(sim_->requests("yh_qh").size(), 2u);

    // Attribution arrives from the segment service; hidden columns stay hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!view()->topLevelItem(0)->text(2).isEmpty(), 20000);
    // "未知" would also fill the column and satisfy the wait above, so it is ruled out separately
    // with a message that names the cause.
    QVERIFY2(view()->topLevelItem(0)->text(2) != QStringLiteral("未知"),
             "the segment service over HTTPS was not reached");
    QVERIFY(view()->isColumnHidden(6) && view()->isColumnHidden(7));
    // Column 7 is hidden from the user but still holds the project's id, which can be read from
    // the row.
    QCOMPARE(view()->topLevelItem(0)->text(7), QStringLiteral("1234"));

    const QString number = view()->topLevelItem(1)->text(1);
    const QString sms = QStringLiteral("【某应用】验证码：654321，5分钟内有效。");
    // Connected before the message is delivered, so the signal cannot slip past.
    QSignalSpy arrived(window_->numberPage(), &NumberPage::codeArrived);
    // Sent to the second row's number, so that matching by number is put to the test. The first
    // row's code column must still be empty at the end.
    sim_->deliverSms(toStd(number), toStd(sms));
    QTRY_VERIFY_WITH_TIMEOUT(arrived.count() == 1, 30000);
    QTreeWidgetItem* row = view()->topLevelItem(1);
    QTRY_COMPARE(row->text(4), QStringLiteral("短信已达到"));
    QCOMPARE(row->text(3), QStringLiteral("654321"));
    QCOMPARE(row->text(5), sms);
    // The arriving message puts the number and the full text on the clipboard, with nothing
    // between them.
    QCOMPARE(QGuiApplication::clipboard()->text(), number + sms);
    QCOMPARE(view()->topLevelItem(0)->text(3), QString());

    // Double click on the row with a code copies the code, on the other the number.
    view()->setCurrentItem(view()->topLevelItem(0));
    // The signal is raised directly, which spares the test from working out where the row lies on
    // screen. The row is made current first, as it would be after a real double click.
    Q_EMIT view()->itemDoubleClicked(view()->topLevelItem(0), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), view()->topLevelItem(0)->text(1));
    view()->setCurrentItem(row);
    Q_EMIT view()->itemDoubleClicked(row, 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("654321"));

    // "释放号码" empties the list whatever the replies.
    auto* release = child<QPushButton>(window_, names::kNumberReleaseAll);
    sim_->clearLog();
    QTest::mouseClick(release, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 0, 20000);
    QTRY_VERIFY(release->isEnabled());
    // One release request per number, so two for the two rows.
    QCOMPARE(sim_->requests("yh_sf").size(), 2u);
  }

  void actionButtonsOffWhileTheListIsWalked() {
    selectProject(QStringLiteral("[1234]"));
    child<QLineEdit>(window_, names::kNumberCount)->setText(QStringLiteral("1"));
    // A delay of 800 milliseconds keeps the take running long enough for the disabled buttons to
    // be seen.
    sim_->injectFault({{"endpoint", "yh_qh"}, {"mode", "delay"}, {"delayMs", 800}});
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberAcquire), Qt::LeftButton);
    // All four buttons go off together, including those that did not start the work, and the
    // second loop waits for all four to return.
    for (const char* name : {names::kNumberAcquire, names::kNumberTakeSpecified,
                             names::kNumberBlacklistAll, names::kNumberReleaseAll})
      QTRY_VERIFY(!child<QPushButton>(window_, name)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 1, 20000);
    for (const char* name : {names::kNumberAcquire, names::kNumberTakeSpecified,
                             names::kNumberBlacklistAll, names::kNumberReleaseAll})
      QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window_, name)->isEnabled(), 20000);
  }

  void countBoxClampsAtFive() {
    auto* count = child<QLineEdit>(window_, names::kNumberCount);
    // Set beforehand, because the box appears during setText() itself and needs its answer at that
    // moment.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    count->setText(QStringLiteral("6"));
    QCOMPARE(count->text(), QStringLiteral("5"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("单次取号最多5个！"));
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("提示"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::Critical);
  }

  void contextMenuOnlyAboveThousand() {
    selectProject(QStringLiteral("[1234]"));
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberAcquire), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 1, 20000);
    view()->setCurrentItem(view()->topLevelItem(0));

    // Raises the menu request directly. The row was made current just before, and the menu's
    // commands refer to that row.
    Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = window_->findChild<QMenu*>(QString::fromUtf8(names::kNumberRowMenu))) &&
                menu->isVisible());
    QStringList items;
    // Compares the texts together with their order, which the access by position below depends on.
    for (QAction* a : menu->actions()) items << a->text();
    QCOMPARE(items, (QStringList{"复制手机号码(A)", "复制验证码(B)", "复制全部手机号码(D)",
                                 "复制短信内容(C)", "再次使用号码", "释放号码", "拉黑号码"}));
    // "复制全部手机号码(D)": each number followed by a line break.
    menu->actions().at(2)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), view()->topLevelItem(0)->text(1) + "\r\n");
    menu->close();
    // The closed menu has to be deleted and not just hidden. Otherwise the search by name at the
    // end of the test would find this old one.
    QTRY_VERIFY(!window_->findChild<QMenu*>(QString::fromUtf8(names::kNumberRowMenu)));

    // Project 1000, found through the page's search: no menu.
    child<QLineEdit>(window_, names::kNumberKeyword)->setText(QStringLiteral(" 测试 项目 "));
    // The keyword has blanks at the front, in the middle and at the end. The request must carry it
    // without them, as "测试项目".
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberSearch), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(projects()->currentText().startsWith(QStringLiteral("[1000]")), 20000);
    QTRY_VERIFY(window_->isEnabled());
    QCOMPARE(sim_->requests("liebiao_xm").back().param("ss"), std::string("测试项目"));
    Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
    // Gives a menu that opens with a delay the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    QVERIFY(!window_->findChild<QMenu*>(QString::fromUtf8(names::kNumberRowMenu)));
  }

  void aSecondClickNeverCutsShortTheRunningTake() {
    selectProject(QStringLiteral("[1234]"));
    child<QLineEdit>(window_, names::kNumberCount)->setText(QStringLiteral("2"));
    auto* acquire = child<QPushButton>(window_, names::kNumberAcquire);
    sim_->clearLog();
    QTest::mouseClick(acquire, Qt::LeftButton);
    // Off at the click itself, not when the command gets round to it.
    QVERIFY(!acquire->isEnabled());
    QVERIFY(!child<QPushButton>(window_, names::kNumberReleaseAll)->isEnabled());
    // A disabled button ignores the mouse, so this click must have no effect. Had it started a
    // second take, the log would hold more than the two requests of the first.
    QTest::mouseClick(acquire, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(acquire->isEnabled(), 20000);
    QCOMPARE(view()->topLevelItemCount(), 2);
    QCOMPARE(sim_->requests("yh_qh").size(), std::size_t(2));
  }

  void aRowCommandRunsOnceForTwoTriggers() {
    selectProject(QStringLiteral("[1234]"));
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberAcquire), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 1, 20000);
    // The row appears before the take has completely finished. Waiting for the button makes sure
    // that the busy state seen later comes from the release.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window_, names::kNumberAcquire)->isEnabled(),
                             20000);
    view()->setCurrentItem(view()->topLevelItem(0));
    sim_->clearLog();
    Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = window_->findChild<QMenu*>(QString::fromUtf8(names::kNumberRowMenu));
    QVERIFY(menu);
    QAction* release = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("释放号码")) release = a;
    QVERIFY(release);
    release->trigger();
    QVERIFY(!window_->isEnabled());  // busy until the release has its reply
    // trigger() reaches the action even though the window is disabled, so the running command
    // itself has to turn the second call away. A second yh_sf request would give it away.
    release->trigger();
    menu->close();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled() && view()->topLevelItemCount() == 0, 20000);
    QCOMPARE(sim_->requests("yh_sf").size(), std::size_t(1));
  }

  void notificationsArePreparedBeforeTheFirstCode() {
    // The sound module and the tray are looked at once, at the first activation, off the
    // window's thread; the first code finds them ready.
    auto* page = window_->numberPage();
    // The preparation may already have finished while openWindow() was waiting, and its signal
    // would not come again. The property is therefore read first, and only if it is not set does
    // the test wait for the signal.
    QVERIFY(page->property("notificationsPrepared").toBool() ||
            QSignalSpy(page, &NumberPage::notificationsPrepared).wait(20000));
  }

  void theWindowStaysBusyWhileAnyPageWorks() {
    // Keeps the refresh of the favourites unanswered, so that one page is certain to be still at
    // work while another finishes.
    sim_->injectFault({{"endpoint", "xiangmu_ysc"}, {"mode", "hang"}});
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberRefresh), Qt::LeftButton);
    QVERIFY(!window_->isEnabled());
    QSignalSpy shown(window_->projectListPage(), &CataloguePage::listShown);
    window_->projectListPage()->loadCatalogue();
    QVERIFY(shown.wait(20000));
    // Two pages were at work and one is done. If the first to finish simply enabled the window,
    // this check would fail.
    QVERIFY(!window_->isEnabled());  // the favourites are still on their way
    sim_->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled(), 20000);
  }

  void aServerPortOutsideTheListShowsNoChoice() {
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // init() has already opened a window, and the address has to be changed before the window is
    // built. It is closed and awaited, and openWindow() is then called again on the same context.
    window_->close();
    QTRY_VERIFY(!window_);
    // Port 1 is not among the ports offered, so no entry of the box can match it.
    context_->session.update([](SessionData& d) { d.numberServerAddress = d.lineAddress + ":1"; });
    openWindow();
    QCOMPARE(child<QComboBox>(window_, names::kMainNumberServers)->currentIndex(), -1);
    QVERIFY(child<QComboBox>(window_, names::kMainCodeServers)->currentIndex() >= 0);
    // An empty selection must not be written back: the session keeps the address it had before the
    // window opened.
    QCOMPARE(context_->session.snapshot().numberServerAddress,
             context_->session.snapshot().lineAddress + ":1");
  }

  void rowCommandsFromTheMenu() {
    selectProject(QStringLiteral("[1234]"));
    child<QLineEdit>(window_, names::kNumberCount)->setText(QStringLiteral("2"));
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberAcquire), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window_, names::kNumberAcquire)->isEnabled(),
                             20000);
    const QString first = view()->topLevelItem(0)->text(1);

    // Opens the row menu for the current row, triggers the entry with the given text and closes
    // the menu. The search does not wait, so the menu has to exist as soon as the request signal
    // returns. A missing menu ends the run, since returning early would leave only the lambda.
    auto menuAction = [&](const QString& text) {
      Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
      QMenu* menu = window_->findChild<QMenu*>(QString::fromUtf8(names::kNumberRowMenu));
      if (!menu) qFatal("no menu");
      for (QAction* a : menu->actions())
        if (a->text() == text) a->trigger();
      menu->close();
    };

    view()->setCurrentItem(view()->topLevelItem(0));
    // Blacklisting asks first. With No as the answer, the row stays and no yh_lh request may go
    // out.
    MessageBox::setNextAnswer(MessageBox::Button::No);
    sim_->clearLog();
    menuAction(QStringLiteral("拉黑号码"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("拉黑号码"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);
    QCOMPARE(view()->topLevelItemCount(), 2);
    QVERIFY(sim_->requests("yh_lh").empty());

    menuAction(QStringLiteral("释放号码"));
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 1, 20000);
    // The released number must be the one in the current row, so the request's phone is compared
    // with the text noted before the row disappeared.
    QCOMPARE(sim_->requests("yh_sf").back().param("phone"), toStd(first));
    QVERIFY(view()->topLevelItem(0)->text(1) != first);
  }

  void exitConfirmation() {
    // The page is deleted together with the window, so it is held by a watching pointer as well.
    test::Watched<NumberPage> page = window_->numberPage();
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    // close() returns false when the question is cancelled. The window stays visible, and its
    // workers must not have been stopped while the question was open.
    QVERIFY(!window_->close());
    QCOMPARE(MessageBox::lastText(), QStringLiteral("退出用户端"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);
    QVERIFY(window_->isVisible());
    QVERIFY(page->workersRunning());
    // Still polling: a number taken now gets its code.
    selectProject(QStringLiteral("[1234]"));
    QTest::mouseClick(child<QPushButton>(window_, names::kNumberAcquire), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view()->topLevelItemCount(), 1, 20000);

    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    QVERIFY(window_->close());
    // The workers have stopped by the time close() returns. The window itself is deleted later
    // from the event loop, which is why the next check waits.
    QVERIFY(!page->workersRunning());
    QTRY_VERIFY(!window_);
    // Numbers are not released on exit.
    QVERIFY(sim_->requests("yh_sf").empty());
  }

  void developerDocAndContactLinks() {
    QTest::mouseClick(child<QToolButton>(window_, names::kToolDeveloperApi), Qt::LeftButton);
    auto* doc = window_->findChild<DeveloperDocWindow*>();
    QVERIFY(doc && doc->isVisible());
    QCOMPARE(doc->windowTitle(), QStringLiteral("开发者API说明"));
    const QString text = child<QPlainTextEdit>(doc, names::kDeveloperDocText)->toPlainText();
    // "服务器IP" is a placeholder in the text; it must be gone, with the address of the current line
    // standing where it was.
    QVERIFY(!text.contains(QStringLiteral("服务器IP")));
    QVERIFY(text.contains(QStringLiteral("http://%1:8000/api/yh_qm?").arg(toQt(sim_->line()))));
    QVERIFY(text.contains(QStringLiteral("接口统一编码：UTF-8")));

    QTest::mouseClick(child<QToolButton>(window_, names::kToolWebsite), Qt::LeftButton);
    QCOMPARE(urls_.urls.size(), 1);
    QCOMPARE(urls_.urls.back().toString(),
             QStringLiteral("http://%1/").arg(toQt(sim_->websiteHost())));

    // "客服中心": the menu, then the customer-service page once it has closed.
    QTest::mouseClick(child<QToolButton>(window_, names::kToolServiceCentre), Qt::LeftButton);
    auto* menu = child<QMenu>(window_, names::kMainContactMenu);
    QTRY_VERIFY(menu->isVisible());
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("其他联系")) a->trigger();
    menu->close();
    // Three links in all: the website from before, the chat link from the menu entry, and the
    // service page that follows once the menu has closed.
    QTRY_COMPARE(urls_.urls.size(), 3);
    QCOMPARE(urls_.urls.at(1).toString(QUrl::FullyEncoded),
             QStringLiteral("tencent://message/?uin=800012345&Site=&Menu=yes"));
    QCOMPARE(urls_.urls.at(2).toString(QUrl::FullyEncoded),
             QStringLiteral("https://kf.example:8443/index/index/home?visiter_id=&visiter_name=&"
                            "avatar=&business_id=2&groupid=0&special=2"));
  }

  void platformQqNumberCannotAddLinkKeys() {
    // Put into the link unescaped, the "&" would begin another Menu key and the "#" would cut off
    // everything after it.
    context_->session.update([](SessionData& d) { d.serviceQq = "1&Menu=no#x"; });
    QTest::mouseClick(child<QToolButton>(window_, names::kToolServiceCentre), Qt::LeftButton);
    auto* menu = child<QMenu>(window_, names::kMainContactMenu);
    QTRY_VERIFY(menu->isVisible());
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("其他联系")) a->trigger();
    menu->close();
    QTRY_VERIFY(!urls_.urls.isEmpty());
    const QUrl chat = urls_.urls.front();
    // queryItemValue() returns the first match. An unescaped number would place its "Menu=no"
    // before the real key, and the result would be "no".
    QCOMPARE(QUrlQuery(chat).queryItemValue(QStringLiteral("Menu")), QStringLiteral("yes"));
    // Decoded again, the number must be unchanged, so the special characters were escaped and not
    // removed.
    QCOMPARE(QUrlQuery(chat).queryItemValue(QStringLiteral("uin"), QUrl::FullyDecoded),
             QStringLiteral("1&Menu=no#x"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
