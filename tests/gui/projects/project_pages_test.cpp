// The project list page, the window "申请项目" and the send-SMS page, through their real
// widgets, against smsdesk-sim.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "controls.h"
#include "core/net/service_addresses.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/projects/catalogue_page.h"
#include "gui/projects/project_application_window.h"
#include "gui/projects/send_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Tests the project list, the application window and the send page as separate widgets on a
// signed-in session, and in the last slot the pages inside a real main window. init() gives each
// slot its own simulated platform and session, and the pages reach the session through context().
// The pattern is the same throughout: set up a signal spy, click, wait for the page's signal, then
// check widgets, message box and logged requests. cleanup() has to let background commands finish
// before session and server go. kWait is the limit in milliseconds for one wait.
constexpr int kWait = 20000;

using test::child;

// Takes the string literals. A std::string argument, such as a request parameter, still goes to
// the toQt() of the gui namespace, so the two overloads live side by side.
QString toQt(const char* text) { return QString::fromUtf8(text); }

// The row whose "项目ID" cell is `id` (column 0), invalid when there is none.
QPersistentModelIndex rowWithId(QTreeView* list, const QString& id) {
  // The result is a persistent index, so it keeps pointing at the same project when rows are
  // inserted or removed, and becomes invalid when the row or the whole content is replaced.
  const QAbstractItemModel* model = list->model();
  for (int i = 0; i < model->rowCount(); ++i)
    if (model->index(i, 0).data().toString() == id) return model->index(i, 0);
  return {};
}

// Reads another column of the same row. An invalid row gives an empty string, so callers check
// isValid() before they expect an empty cell.
QString text(const QPersistentModelIndex& row, int column) {
  return row.sibling(row.row(), column).data().toString();
}

// Left click selects the row, then the right button's context-menu event.
void rightClickRow(QTreeView* list, const QPersistentModelIndex& row) {
  // Does not scroll, so the row must lie in the visible part of the list.
  const QPoint pos = list->visualRect(row).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(list->viewport(), &event);
}

// Takes the first action whatever its text. The menu must have opened by itself, and waiting for
// it to close makes sure the click was accepted.
void chooseMenuItem(QMenu* menu) {
  QTRY_VERIFY(menu->isVisible());
  QAction* action = menu->actions().first();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  QTRY_VERIFY(!menu->isVisible());
}

// Copies the entries into a list, so that number, order and text are compared in one step.
QStringList itemsOf(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

class ProjectsPagesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<Session> session_;

  // Tied to the session of the running slot. The pages are locals of their slots and are gone
  // before cleanup() resets that session.
  RequestContextProvider context() { return sessionRequestContext(*session_); }

  // Accepts an abstract button, so that it serves the push buttons and the favourites check box,
  // which reloads the list when clicked.
  void clickAndWaitForList(CataloguePage& page, QAbstractButton* button) {
    QSignalSpy shown(&page, &CataloguePage::listShown);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(shown.wait(kWait));
  }

 private Q_SLOTS:
  void initTestCase() { MessageBox::setAnswerAll(true); }

  void init() {
    sim_ = std::make_unique<test::SimServer>();
    // Makes the simulator's certificate authority known before the first connection, which
    // signIn() below makes.
    qputenv("CURL_CA_BUNDLE", QByteArray::fromStdString(sim_->caFile()));
    session_ = std::make_unique<Session>();
    // The line address and the service addresses come from the same simulator line and are set
    // together, before signing in uses them.
    session_->update([&](SessionData& d) {
      d.lineAddress = sim_->line();
      d.services = ServiceAddresses::build(sim_->line());
    });
    const SignInOutcome signedIn = signIn(*session_, "demo01", "demo123456");
    QVERIFY2(signedIn.success, signedIn.message.c_str());
    // Sign-in requests and earlier boxes are forgotten here, so the tests can check exact counts,
    // such as the single list request after one refresh.
    sim_->clearLog();
    MessageBox::resetRecord();
  }

  void cleanup() {
    // A page's commands may still be running on the pool, reading the session.
    requestPool().waitForDone();
    session_.reset();
    sim_.reset();
  }

  void catalogueShowsABusyWindowThenItsRows() {
    CataloguePage page(context());
    page.show();
    auto* list = child<QTreeView>(&page, names::kProjectListView);
    QCOMPARE(list->model()->columnCount(), 5);
    const int widths[] = {100, 400, 150, 120, 200};
    for (int c = 0; c < 5; ++c) QCOMPARE(list->columnWidth(c), widths[c]);
    auto* bar = child<QProgressBar>(&page, names::kProjectListProgress);
    QVERIFY(!bar->isVisible());

    QSignalSpy shown(&page, &CataloguePage::listShown);
    QTest::mouseClick(child<QPushButton>(&page, names::kProjectListRefresh), Qt::LeftButton);
    // Disabled and pulsing, not frozen: the event loop keeps running while the rows load.
    QVERIFY(!page.isEnabled());
    QVERIFY(bar->isVisible());
    // The bar moves only if the event loop gets to run while the request is pending; a blocking
    // call would leave it at its first value.
    QTRY_VERIFY(bar->value() > 0);
    QVERIFY(shown.wait(kWait));
    QVERIFY(page.isEnabled());
    QVERIFY(!bar->isVisible());

    QPersistentModelIndex send = rowWithId(list, toQt("2001"));
    QVERIFY(send.isValid());
    QCOMPARE(text(send, 3), toQt("发短信"));
    // Column 4 marks favourites: project 2001 starts as one, and 1236 does not, which the
    // favourites test builds on.
    QCOMPARE(text(send, 4), toQt("√"));
    QPersistentModelIndex receive = rowWithId(list, toQt("1236"));
    QVERIFY(receive.isValid());
    QCOMPARE(text(receive, 3), toQt("收短信"));
    QCOMPARE(text(receive, 4), QString());

    // An empty keyword is refused before anything is sent.
    QTest::mouseClick(child<QPushButton>(&page, names::kProjectListSearch), Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), toQt("请输入搜索内容"));
    // The one request is that of the refresh above, so the empty search added none.
    QCOMPARE(sim_->requests("liebiao_xm").size(), std::size_t(1));
    // The keyword goes as typed, spaces included.
    child<QLineEdit>(&page, names::kProjectListKeyword)->setText(toQt(" 某银行"));
    clickAndWaitForList(page, child<QPushButton>(&page, names::kProjectListSearch));
    // The leading space reaches the platform here, whereas the send page trims its keyword.
    QCOMPARE(sim_->requests("liebiao_xm").back().param("ss"), std::string(" 某银行"));
  }

  void favouriteIsAddedAndRemovedThroughTheMenus() {
    CataloguePage page(context());
    page.show();
    auto* list = child<QTreeView>(&page, names::kProjectListView);
    auto* favourites = child<QCheckBox>(&page, names::kProjectListFavouritesOnly);
    auto* addMenu = child<QMenu>(&page, names::kProjectListFavouriteMenu);
    auto* removeMenu = child<QMenu>(&page, names::kProjectListUnfavouriteMenu);
    clickAndWaitForList(page, child<QPushButton>(&page, names::kProjectListRefresh));

    // Declared once and used for the three menu commands; every wait() asks for a new signal.
    QSignalSpy done(&page, &CataloguePage::favouriteDone);
    QPersistentModelIndex row = rowWithId(list, toQt("1236"));
    QVERIFY(row.isValid());
    rightClickRow(list, row);
    // The row is not marked yet, so the menu for removing a favourite must stay closed.
    QVERIFY(!removeMenu->isVisible());
    chooseMenuItem(addMenu);
    QVERIFY(done.wait(kWait));
    // The index from before the command still yields text, so the tick was set in the existing row
    // and the list was not rebuilt.
    QCOMPARE(text(row, 4), toQt("√"));
    QCOMPARE(MessageBox::shownCount(), 0);
    // The three cells reach the platform as one id value.
    QCOMPARE(sim_->requests("xiangmu_shouchan").back().param("id"),
             std::string("1236#c-某购物#c-1.00"));

    // A refusal is shown as it came.
    rightClickRow(list, rowWithId(list, toQt("1234")));
    chooseMenuItem(addMenu);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("0|该项目已收藏"));

    // The favourites view offers only the other menu.
    clickAndWaitForList(page, favourites);
    QVERIFY(favourites->isChecked());
    // The favourites view has loaded new content, so the row is looked up again.
    row = rowWithId(list, toQt("1236"));
    QVERIFY(row.isValid());
    QCOMPARE(text(row, 4), toQt("√"));
    rightClickRow(list, row);
    QVERIFY(!addMenu->isVisible());
    chooseMenuItem(removeMenu);
    QVERIFY(!page.isEnabled());
    QVERIFY(done.wait(kWait));
    QVERIFY(page.isEnabled());
    // In this view a project that is no longer a favourite disappears, instead of just losing its
    // tick.
    QVERIFY(!rowWithId(list, toQt("1236")).isValid());
    // Removing sends the bare id, unlike adding, which sends three joined cells.
    QCOMPARE(sim_->requests("xiangmu_qxsc").back().param("id"), std::string("1236"));
    // Kept in a local because begin() and end() must come from the same object, and state() is
    // asked of the server anew on each call. The ids are JSON numbers, hence 1236 without quotes.
    const auto favouriteIds = sim_->state()["accounts"][0]["favourites"];
    QVERIFY(std::find(favouriteIds.begin(), favouriteIds.end(), 1236) == favouriteIds.end());

    // "刷新(R)" returns to the catalogue view.
    clickAndWaitForList(page, child<QPushButton>(&page, names::kProjectListRefresh));
    QVERIFY(!favourites->isChecked());
  }

  void addProjectOpensTheApplicationWindow() {
    CataloguePage page(context());
    page.show();
    QTest::mouseClick(child<QToolButton>(&page, names::kProjectListApply), Qt::LeftButton);
    // Found as a child of the page, so the page owns the window and it goes away with the page.
    auto* window = page.findChild<ProjectApplicationWindow*>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(window->isModal());
    QCOMPARE(window->windowTitle(), toQt("申请项目"));
    QCOMPARE(window->size(), QSize(401, 242));
    window->close();
  }

  void applicationEmptiesTheBoxesOnlyForUnderReview() {
    ProjectApplicationWindow window(context());
    window.show();
    QSignalSpy done(&window, &ProjectApplicationWindow::applicationDone);
    auto* pages = child<QTabWidget>(&window, names::kApplyPages);
    QCOMPARE(pages->tabText(0), toQt("收码短信"));
    QCOMPARE(pages->tabText(1), toQt("发码短信 "));
    auto* name = child<QLineEdit>(&window, names::kApplyReceiveName);
    auto* sample = child<QLineEdit>(&window, names::kApplyReceiveSample);
    auto* receiveButton = child<QPushButton>(&window, names::kApplyReceiveButton);

    // An empty name is refused first, even with an empty sample.
    QTest::mouseClick(receiveButton, Qt::LeftButton);
    // The signal comes for refused input as well, and after the click has returned, so a wait is
    // right even though no request is sent.
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("请输入项目名称"));
    QVERIFY(sim_->requests("sq_dx").empty());

    // One submission: the name typed, the reply to force, the message expected, and whether both
    // boxes should be empty afterwards.
    struct Case {
      const char* name;
      const char* raw;  // nullptr: the sim's own answer
      const char* shown;
      bool emptied;
    };
    // The boxes are emptied when the reply is exactly "审核中". A leading space or a final "。" makes
    // it a different reply, which is shown unchanged while the typed text is kept for another try.
    const Case cases[] = {
        {"新应用", nullptr, "审核中", true},
        {"某应用", nullptr, "该项目已存在,请直接搜索", false},
        {"另一应用", " 审核中", " 审核中", false},
        {"另一应用", "审核中。", "审核中。", false},
    };
    for (const Case& c : cases) {
      // Faults stay in force until cleared, so one from an earlier round would otherwise answer
      // this one too.
      sim_->clearFaults();
      if (c.raw) sim_->injectFault({{"endpoint", "sq_dx"}, {"mode", "raw"}, {"raw", c.raw}});
      // Both boxes are filled again in each round, because a round that succeeds leaves them
      // empty.
      name->setText(toQt(c.name));
      sample->setText(toQt("【新应用】验证码：123456"));
      QTest::mouseClick(receiveButton, Qt::LeftButton);
      // The button is locked while the reply is pending, so a second click cannot send the same
      // application twice.
      QVERIFY(!receiveButton->isEnabled());
      QVERIFY(done.wait(kWait));
      QVERIFY(receiveButton->isEnabled());
      QCOMPARE(MessageBox::lastText(), toQt(c.shown));
      QCOMPARE(name->text().isEmpty(), c.emptied);
      QCOMPARE(sample->text().isEmpty(), c.emptied);
    }
    sim_->clearFaults();

    // The send page: the second radio button, the numbers in one value as typed.
    QTest::mouseClick(child<QRadioButton>(&window, names::kApplySendKind), Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), 1);
    auto* sendName = child<QLineEdit>(&window, names::kApplySendName);
    auto* numbers = child<QLineEdit>(&window, names::kApplySendNumbers);
    sendName->setText(toQt("发码应用"));
    QTest::mouseClick(child<QPushButton>(&window, names::kApplySendButton), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("请输入发送号码"));
    // Two numbers separated by "#"; the request checked below carries them in one parameter,
    // without splitting them.
    numbers->setText(toQt("1069001#1069002"));
    QTest::mouseClick(child<QPushButton>(&window, names::kApplySendButton), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("审核中"));
    QVERIFY(sendName->text().isEmpty());
    QVERIFY(numbers->text().isEmpty());
    // The receive tab has sent requests to the same endpoint, so the latest one is taken.
    const auto request = sim_->requests("sq_dx").back();
    QCOMPARE(request.param("hm"), std::string("1069001#1069002"));
    QCOMPARE(request.param("l"), std::string("2"));
    QTest::mouseClick(child<QRadioButton>(&window, names::kApplyReceiveKind), Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), 0);
  }

  void sendNumberRoundTrip() {
    const std::string segment = sim_->segmentServiceUrl();
    // The lookup wants the address without its path: the URL is cut in front of "/cc/", so
    // "X/cc/Y" becomes "X". Without that part find() returns npos and the URL stays whole.
    SendPage page(context(), segmentServiceLookup(segment.substr(0, segment.find("/cc/"))));
    page.show();
    auto* projects = child<QComboBox>(&page, names::kSendProjects);
    auto* sendNumbers = child<QComboBox>(&page, names::kSendTargets);
    auto* number = child<QLineEdit>(&page, names::kSendNumber);
    auto* status = child<QLineEdit>(&page, names::kSendStatus);
    auto* statusLine = child<QLabel>(&page, names::kSendStatusLine);
    // The regions are there before startUp() has asked the platform for anything.
    QCOMPARE(child<QComboBox>(&page, names::kSendRegion)->count(), 34);

    QSignalSpy loaded(&page, &SendPage::projectsLoaded);
    // The spy above must exist first, and the page must be disabled as soon as this call returns.
    page.startUp();
    QVERIFY(!page.isEnabled());
    QVERIFY(loaded.wait(kWait));
    QVERIFY(page.isEnabled());
    QCOMPARE(itemsOf(projects), QStringList{toQt("[2001]某应用 - {价格}：1.50 - (发短信)")});
    QCOMPARE(itemsOf(sendNumbers), (QStringList{toQt("1069001"), toQt("1069002")}));

    QSignalSpy done(&page, &SendPage::commandDone);
    QTest::mouseClick(child<QPushButton>(&page, names::kSendTake), Qt::LeftButton);
    QVERIFY(!page.isEnabled());
    QVERIFY(done.wait(kWait));
    QVERIFY(page.isEnabled());
    QTRY_VERIFY(!number->text().isEmpty());
    QTRY_VERIFY(!child<QLineEdit>(&page, names::kSendTakenTime)->text().isEmpty());
    QCOMPARE(child<QLabel>(&page, names::kSendAttribution)->text(), toQt("号码归属地: 北京"));
    // With the check box for the loop flag untouched, the flag goes out as "1"; the next test sees
    // it turn to "2".
    QCOMPARE(sim_->requests("yh_qh").back().param("loop"), std::string("1"));

    // Waiting: each poll tags the status line with a letter.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(toQt("没有收到短信")), kWait);
    // The line must start with the waiting text and end with a space and one lower-case letter in
    // brackets, for instance "没有收到短信 [a]"; text between the two is allowed.
    QVERIFY(QRegularExpression(toQt("^没有收到短信.* \\[[a-z]\\]$"))
                .match(statusLine->text())
                .hasMatch());

    QTest::keyClicks(child<QLineEdit>(&page, names::kSendContent), toQt("reg 123"));
    QTest::mouseClick(child<QPushButton>(&page, names::kSendSubmit), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("1|发送内容提交成功等待卡商发送短信"));
    const auto submitted = sim_->requests("fdx_tj").back();
    QCOMPARE(submitted.param("content"), std::string("reg 123"));
    // The send number is the one selected in the box, here the first of the two offered.
    QCOMPARE(submitted.param("send"), std::string("1069001"));
    QCOMPARE(toQt(submitted.param("phone")), number->text());

    // Changes the result on the server without telling the page, so the new status can only arrive
    // through its own polling.
    sim_->setSendResult(toStd(number->text()), "success");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), toQt("成功"), kWait);
    QVERIFY(statusLine->text().contains(toQt("成功")));

    QTest::mouseClick(child<QPushButton>(&page, names::kSendCopyNumber), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), number->text());

    // "No" to the blacklist question sends nothing; release empties the number.
    MessageBox::setNextAnswer(MessageBox::Button::No);
    QTest::mouseClick(child<QPushButton>(&page, names::kSendBlacklist), Qt::LeftButton);
    // Checked right after the click without a wait, since answering "No" ends the action before a
    // command is started.
    QVERIFY(sim_->requests("yh_lh").empty());
    QCOMPARE(MessageBox::lastText(), QStringLiteral("拉黑号码"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);  // as on the number page
    QTest::mouseClick(child<QPushButton>(&page, names::kSendRelease), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QTRY_VERIFY(number->text().isEmpty());
    // The release empties the send numbers and the status along with the number, so nothing of the
    // old take remains on the page.
    QCOMPARE(sendNumbers->count(), 0);
    QVERIFY(status->text().isEmpty());
  }

  void sendNumbersFollowOnlyTheUsersChoice() {
    // An empty lookup is passed because this test does not look at the attribution of a number.
    SendPage page(context(), {});
    page.show();
    auto* projects = child<QComboBox>(&page, names::kSendProjects);
    auto* sendNumbers = child<QComboBox>(&page, names::kSendTargets);
    QSignalSpy done(&page, &SendPage::commandDone);
    child<QLineEdit>(&page, names::kSendKeyword)->setText(toQt("某 "));
    QTest::mouseClick(child<QPushButton>(&page, names::kSendSearch), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    // Typed as "某 " with a trailing space and sent as "某".
    QCOMPARE(sim_->requests("liebiao_xm").back().param("ss"), std::string("某"));
    QTRY_COMPARE(projects->count(), 2);
    // Selected by code: every send number of both projects stays on offer.
    QCOMPARE(projects->currentIndex(), 0);
    // The first project brings two send numbers and the second brings one, which makes three
    // although the first project is selected.
    QCOMPARE(itemsOf(sendNumbers),
             (QStringList{toQt("1069001"), toQt("1069002"), toQt("10690555")}));

    projects->setFocus();
    // A key press counts as the user's choice, unlike the selection made after the search. Index 1
    // is the second project, so its single number remains.
    QTest::keyClick(projects, Qt::Key_Down);
    QTRY_COMPARE(itemsOf(sendNumbers), QStringList{toQt("10690555")});
    QCOMPARE(page.state().projectIndex, 1);

    // The loop flag follows the check box.
    QTest::mouseClick(child<QCheckBox>(&page, names::kSendNoFilter), Qt::LeftButton);
    QCOMPARE(page.state().loopFlag, std::string("2"));

    // A specified number of 6 digits is refused; nothing is asked for.
    QTest::keyClicks(child<QLineEdit>(&page, names::kSendSpecified), toQt("138001"));
    QTest::mouseClick(child<QPushButton>(&page, names::kSendTakeSpecified), Qt::LeftButton);
    // The refusal still ends with commandDone, and the checks below make sure that page and button
    // are usable again.
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("指定手机号码错误"));
    QVERIFY(sim_->requests("yh_qh").empty());
    QVERIFY(page.isEnabled());
    QVERIFY(child<QPushButton>(&page, names::kSendTakeSpecified)->isEnabled());

    // Search with no keyword.
    child<QLineEdit>(&page, names::kSendKeyword)->clear();
    QTest::mouseClick(child<QPushButton>(&page, names::kSendSearch), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("请输入项目ID或关键字"));
  }
  void pagesPlugIntoTheMainWindow() {
    // Declared before the window that is built on it; the window has to be gone before this goes
    // out of scope.
    AppContext app;
    app.settings = Settings::defaults();
    // Both lines lead to the same simulator, so it does not matter which one is used.
    app.settings.line1 = sim_->line();
    app.settings.line2 = sim_->line();
    app.settings.websiteHost = sim_->websiteHost();
    app.settings.segmentServiceUrl = sim_->segmentServiceUrl();
    probeSignIn(app.session, ServerLine{sim_->line(), sim_->line()}, true, "demo01", "demo123456");
    QVERIFY(signIn(app.session, "demo01", "demo123456").success);
    test::Watched<MainWindow> window = new MainWindow(app, nullptr);
    QVERIFY(window);
    // Connected before show(), because the first activation follows from showing the window and
    // starts the loading of the send projects.
    QSignalSpy activated(window.get(), &MainWindow::firstActivated);
    window->show();
    QTRY_COMPARE(activated.count(), 1);

    auto* list = qobject_cast<CataloguePage*>(window->page(MainWindow::ProjectList));
    auto* send = qobject_cast<SendPage*>(window->page(MainWindow::Send));
    QVERIFY(list);
    QVERIFY(send);
    // The send projects load at the first activation.
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QComboBox>(send, names::kSendProjects)->count() == 1 && window->isEnabled(), kWait);
    QCOMPARE(child<QComboBox>(send, names::kSendRegion)->count(), 34);

    // The toolbar button opens the page and loads its list in one go; no refresh is clicked here.
    QSignalSpy shown(list, &CataloguePage::listShown);
    QTest::mouseClick(child<QToolButton>(window, names::kToolProjectList), Qt::LeftButton);
    QCOMPARE(window->currentPage(), int(MainWindow::ProjectList));
    QVERIFY(shown.wait(kWait));
    auto* view = child<QTreeView>(list, names::kProjectListView);
    QPersistentModelIndex row = rowWithId(view, toQt("1236"));
    QVERIFY(row.isValid());

    // A favourite added here reaches the number page after its refresh.
    QSignalSpy done(list, &CataloguePage::favouriteDone);
    rightClickRow(view, row);
    chooseMenuItem(child<QMenu>(list, names::kProjectListFavouriteMenu));
    QVERIFY(done.wait(kWait));
    auto* pickers = child<QComboBox>(window, names::kNumberProjects);
    // The number page keeps its old list until its own refresh, so this check guards against the
    // next one passing for the wrong reason.
    QVERIFY(pickers->findText(toQt("[1236]"), Qt::MatchStartsWith) < 0);
    QTest::mouseClick(child<QPushButton>(window, names::kNumberRefresh), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pickers->findText(toQt("[1236]"), Qt::MatchStartsWith) >= 0, kWait);

    QTest::mouseClick(child<QToolButton>(window, names::kToolSendSms), Qt::LeftButton);
    QCOMPARE(window->currentPage(), int(MainWindow::Send));

    window->close();
    // Closing destroys the window, perhaps a little later, so the test waits for the watched
    // pointer to become null before the context it uses is destroyed.
    QTRY_VERIFY(!window);
  }
};

QTEST_MAIN(ProjectsPagesTest)
#include "project_pages_test.moc"
