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
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "controls.h"
#include "core/net/service_addresses.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/projects/project_application_window.h"
#include "gui/projects/project_list_page.h"
#include "gui/projects/send_page_widget.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Milliseconds, passed to the spies and to the checks that take an explicit timeout. It is an
// upper limit, not a delay: a wait ends as soon as its condition holds. QTRY_VERIFY and
// QTRY_COMPARE without a timeout keep Qt's shorter default.
constexpr int kWait = 20000;

using test::child;

QString u(const char* text) { return QString::fromUtf8(text); }

// The match is on the whole text of column 0, among top-level rows. Null means no such row, which
// the removal test also uses as proof that a row has gone.
QTreeWidgetItem* rowWithId(QTreeWidget* list, const QString& id) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == id) return list->topLevelItem(i);
  return nullptr;
}

// Left click selects the row, then the right button's context-menu event.
void rightClickRow(QTreeWidget* list, QTreeWidgetItem* item) {
  // visualItemRect() answers in viewport coordinates, so both events go to the viewport and not to
  // the list around it.
  const QPoint pos = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
  // A right click made with QTest does not produce a context-menu event by itself, so one is built
  // here. sendEvent() delivers it at once, so what the page's handler does directly is done when
  // this helper returns.
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(list->viewport(), &event);
}

void chooseMenuItem(QMenu* menu) {
  QTRY_VERIFY(menu->isVisible());
  QAction* action = menu->actions().first();
  // An action has a usable geometry only once the menu is laid out, hence the wait for visibility
  // first. The first action is the one chosen, whatever its text.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  QTRY_VERIFY(!menu->isVisible());
}

// Returns the entries in order, so one comparison checks content, count and order together.
QStringList itemsOf(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

// Each test gets its own simulator and signed-in session from init(), builds a page on context(),
// drives it by clicks and keys, then checks both the widgets and the requests the simulator
// logged. Pages are locals of the test, so they are destroyed before cleanup() runs.
class ProjectsPagesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<Session> session_;

  // The provider is built on *session_, so the session has to outlive the page and any command
  // started from it.
  RequestContextProvider context() { return sessionRequestContext(*session_); }

  // The spy is connected before the click so that no emission is missed. wait() is satisfied only
  // by a signal that arrives after it begins, which is why one spy can also serve several commands
  // in a row elsewhere in this class.
  void clickAndWaitForList(ProjectListPage& page, QAbstractButton* button) {
    QSignalSpy shown(&page, &ProjectListPage::listShown);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(shown.wait(kWait));
  }

 private Q_SLOTS:
  // Message boxes are answered by code for the whole run, since a modal box would otherwise wait
  // for a person. Tests read what was shown from the record instead.
  void initTestCase() { MessageBox::setAnswerAll(true); }

  void init() {
    // The simulator comes first because the certificate file and the line address used below are
    // both taken from it.
    sim_ = std::make_unique<test::SimServer>();
    // Set for each test, as each has a new simulator, and before the sign-in, which is the first
    // request made here.
    qputenv("CURL_CA_BUNDLE", QByteArray::fromStdString(sim_->caFile()));
    session_ = std::make_unique<Session>();
    session_->update([&](SessionData& d) {
      d.lineAddress = sim_->line();
      d.services = ServiceAddresses::build(sim_->line());
    });
    const SignInOutcome signedIn = signIn(*session_, "demo01", "demo123456");
    QVERIFY2(signedIn.success, signedIn.message.c_str());
    // Drops the sign-in traffic, so a test that counts requests or expects none sees only its own.
    // The message box record is reset for the same reason.
    sim_->clearLog();
    MessageBox::resetRecord();
  }

  // The order matters: running commands finish first, then the session they read is dropped, then
  // the server they talk to.
  void cleanup() {
    // A page's commands may still be running on the pool, reading the session.
    requestPool().waitForDone();
    session_.reset();
    sim_.reset();
  }

  void catalogueShowsABusyWindowThenItsRows() {
    ProjectListPage page(context());
    page.show();
    auto* list = child<QTreeWidget>(&page, "超级列表框_项目列表_收短信");
    QCOMPARE(list->columnCount(), 5);
    const int widths[] = {100, 400, 150, 120, 200};
    for (int c = 0; c < 5; ++c) QCOMPARE(list->columnWidth(c), widths[c]);
    auto* bar = child<QProgressBar>(&page, "进度条1");
    QVERIFY(!bar->isVisible());

    QSignalSpy shown(&page, &ProjectListPage::listShown);
    QTest::mouseClick(child<QPushButton>(&page, "按钮_项目列表_收短信_刷新"), Qt::LeftButton);
    // Disabled and pulsing, not frozen: the event loop keeps running while the rows load.
    QVERIFY(!page.isEnabled());
    QVERIFY(bar->isVisible());
    // The bar can only advance if timers fire while the request is out, so a load that blocked the
    // event loop would fail here.
    QTRY_VERIFY(bar->value() > 0);
    QVERIFY(shown.wait(kWait));
    QVERIFY(page.isEnabled());
    QVERIFY(!bar->isVisible());

    QTreeWidgetItem* send = rowWithId(list, u("2001"));
    QVERIFY(send);
    QCOMPARE(send->text(3), u("发短信"));
    QCOMPARE(send->text(4), u("√"));
    // This project starts without a favourite mark. The favourites test depends on that when it
    // adds the same id.
    QTreeWidgetItem* receive = rowWithId(list, u("1236"));
    QVERIFY(receive);
    QCOMPARE(receive->text(3), u("收短信"));
    QCOMPARE(receive->text(4), QString());

    // An empty keyword is refused before anything is sent.
    QTest::mouseClick(child<QPushButton>(&page, "按钮_项目列表_收短信_搜索"), Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), u("请输入搜索内容"));
    // The one request is the refresh above; a second would mean that the empty search had gone
    // out.
    QCOMPARE(sim_->requests("liebiao_xm").size(), std::size_t(1));
    // The keyword goes as typed, spaces included.
    child<QLineEdit>(&page, "编辑框_项目列表_收短信_搜索项目")->setText(u(" 某银行"));
    clickAndWaitForList(page, child<QPushButton>(&page, "按钮_项目列表_收短信_搜索"));
    // back() is the newest logged request. The leading space must survive here, whereas the send
    // page trims its keyword.
    QCOMPARE(sim_->requests("liebiao_xm").back().param("ss"), std::string(" 某银行"));
  }

  void favouriteIsAddedAndRemovedThroughTheMenus() {
    ProjectListPage page(context());
    page.show();
    auto* list = child<QTreeWidget>(&page, "超级列表框_项目列表_收短信");
    auto* favourites = child<QCheckBox>(&page, "选择框_已收藏项目列表");
    auto* addMenu = child<QMenu>(&page, "短信收藏项目");
    auto* removeMenu = child<QMenu>(&page, "取消收藏项目");
    clickAndWaitForList(page, child<QPushButton>(&page, "按钮_项目列表_收短信_刷新"));

    QSignalSpy done(&page, &ProjectListPage::favouriteDone);
    QTreeWidgetItem* row = rowWithId(list, u("1236"));
    QVERIFY(row);
    rightClickRow(list, row);
    QVERIFY(!removeMenu->isVisible());
    chooseMenuItem(addMenu);
    QVERIFY(done.wait(kWait));
    // The same item pointer is read after the command, so the mark must be set in the existing
    // row, without refilling the list.
    QCOMPARE(row->text(4), u("√"));
    QCOMPARE(MessageBox::shownCount(), 0);
    // The three cells reach the platform as one id value.
    QCOMPARE(sim_->requests("xiangmu_shouchan").back().param("id"),
             std::string("1236#c-某购物#c-1.00"));

    // A refusal is shown as it came.
    rightClickRow(list, rowWithId(list, u("1234")));
    chooseMenuItem(addMenu);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("0|该项目已收藏"));

    // The favourites view offers only the other menu.
    clickAndWaitForList(page, favourites);
    QVERIFY(favourites->isChecked());
    // Looked up again because switching the view reloads the list, and an item pointer from before
    // the reload must not be used.
    row = rowWithId(list, u("1236"));
    QVERIFY(row);
    QCOMPARE(row->text(4), u("√"));
    rightClickRow(list, row);
    QVERIFY(!addMenu->isVisible());
    chooseMenuItem(removeMenu);
    QVERIFY(!page.isEnabled());
    QVERIFY(done.wait(kWait));
    QVERIFY(page.isEnabled());
    QVERIFY(!rowWithId(list, u("1236")));
    QCOMPARE(sim_->requests("xiangmu_qxsc").back().param("id"), std::string("1236"));
    // The simulator's own state is checked too, since a row missing from the view does not prove
    // that the favourite was removed there. The ids are fetched once so that begin() and end()
    // belong to the same container.
    const auto favouriteIds = sim_->state()["accounts"][0]["favourites"];
    QVERIFY(std::find(favouriteIds.begin(), favouriteIds.end(), 1236) == favouriteIds.end());

    // "刷新(R)" returns to the catalogue view.
    clickAndWaitForList(page, child<QPushButton>(&page, "按钮_项目列表_收短信_刷新"));
    QVERIFY(!favourites->isChecked());
  }

  void addProjectOpensTheApplicationWindow() {
    ProjectListPage page(context());
    page.show();
    QTest::mouseClick(child<QToolButton>(&page, "超级按钮1"), Qt::LeftButton);
    // Found by type among the page's descendants, so the window must be parented to the page. It
    // is modal, yet the click has already returned: opening it must not block in a nested event
    // loop.
    auto* window = page.findChild<ProjectApplicationWindow*>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(window->isModal());
    QCOMPARE(window->windowTitle(), u("申请项目"));
    QCOMPARE(window->size(), QSize(401, 242));
    window->close();
  }

  void applicationEmptiesTheBoxesOnlyForUnderReview() {
    ProjectApplicationWindow window(context());
    window.show();
    QSignalSpy done(&window, &ProjectApplicationWindow::applicationDone);
    auto* pages = child<QTabWidget>(&window, "高级选择夹2");
    QCOMPARE(pages->tabText(0), u("收码短信"));
    // The space at the end is part of the tab's text, and the comparison is exact.
    QCOMPARE(pages->tabText(1), u("发码短信 "));
    auto* name = child<QLineEdit>(&window, "编辑框_收码项目名");
    auto* sample = child<QLineEdit>(&window, "编辑框_收码短信模板");
    auto* receiveButton = child<QPushButton>(&window, "按钮_收码添加");

    // An empty name is refused first, even with an empty sample.
    QTest::mouseClick(receiveButton, Qt::LeftButton);
    // Even a refusal made without a request has to signal completion through the event loop,
    // because wait() ignores anything emitted during the click itself.
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("请输入项目名称"));
    QVERIFY(sim_->requests("sq_dx").empty());

    struct Case {
      const char* name;
      const char* raw;  // nullptr: the sim's own answer
      const char* shown;
      bool emptied;
    };
    // Only the exact answer 审核中 empties the boxes. The last two rows are near misses, one with a
    // leading space and one with a full stop, and must leave the input in place while being shown
    // unchanged.
    const Case cases[] = {
        {"新应用", nullptr, "审核中", true},
        {"某应用", nullptr, "该项目已存在,请直接搜索", false},
        {"另一应用", " 审核中", " 审核中", false},
        {"另一应用", "审核中。", "审核中。", false},
    };
    for (const Case& c : cases) {
      // Removes the previous row's forced answer, so that a row with a null raw text gets the
      // simulator's own reply.
      sim_->clearFaults();
      if (c.raw) sim_->injectFault({{"endpoint", "sq_dx"}, {"mode", "raw"}, {"raw", c.raw}});
      // Both boxes are filled again for each row, because an accepted application has emptied
      // them.
      name->setText(u(c.name));
      sample->setText(u("【新应用】验证码：123456"));
      QTest::mouseClick(receiveButton, Qt::LeftButton);
      QVERIFY(!receiveButton->isEnabled());
      QVERIFY(done.wait(kWait));
      QVERIFY(receiveButton->isEnabled());
      QCOMPARE(MessageBox::lastText(), u(c.shown));
      QCOMPARE(name->text().isEmpty(), c.emptied);
      QCOMPARE(sample->text().isEmpty(), c.emptied);
    }
    sim_->clearFaults();

    // The send page: the second radio button, the numbers in one value as typed.
    QTest::mouseClick(child<QRadioButton>(&window, "单选框2"), Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), 1);
    auto* sendName = child<QLineEdit>(&window, "编辑框_发码项目名称");
    auto* numbers = child<QLineEdit>(&window, "编辑框_发码发送号码");
    sendName->setText(u("发码应用"));
    QTest::mouseClick(child<QPushButton>(&window, "按钮_发码添加"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("请输入发送号码"));
    numbers->setText(u("1069001#1069002"));
    // The name is not typed again: the refusal for missing numbers must have kept it, or this
    // second click would not succeed.
    QTest::mouseClick(child<QPushButton>(&window, "按钮_发码添加"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("审核中"));
    QVERIFY(sendName->text().isEmpty());
    QVERIFY(numbers->text().isEmpty());
    const auto request = sim_->requests("sq_dx").back();
    QCOMPARE(request.param("hm"), std::string("1069001#1069002"));
    QCOMPARE(request.param("l"), std::string("2"));
    QTest::mouseClick(child<QRadioButton>(&window, "单选框1"), Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), 0);
  }

  void sendNumberRoundTrip() {
    const std::string segment = sim_->segmentServiceUrl();
    // Cuts the address to the part before "/cc/", the base that the lookup is given. If "/cc/"
    // were absent, find() would return npos and the whole string would be passed.
    SendPageWidget page(context(), segmentServiceLookup(segment.substr(0, segment.find("/cc/"))));
    page.show();
    auto* projects = child<QComboBox>(&page, "组合框_发短信_项目列表");
    auto* sendNumbers = child<QComboBox>(&page, "组合框_发送号码");
    auto* number = child<QLineEdit>(&page, "编辑框_发短信_获取号码");
    auto* status = child<QLineEdit>(&page, "编辑框_发短信_取码状态");
    auto* statusLine = child<QLabel>(&page, "透明标签40");
    // The regions are present before startUp(), so they do not depend on any request.
    QCOMPARE(child<QComboBox>(&page, "组合框_地区1")->count(), 34);

    QSignalSpy loaded(&page, &SendPageWidget::projectsLoaded);
    page.startUp();
    QVERIFY(!page.isEnabled());
    QVERIFY(loaded.wait(kWait));
    QVERIFY(page.isEnabled());
    QCOMPARE(itemsOf(projects), QStringList{u("[2001]某应用 - {价格}：1.50 - (发短信)")});
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator between macro arguments.
    QCOMPARE(itemsOf(sendNumbers), (QStringList{u("1069001"), u("1069002")}));

    QSignalSpy done(&page, &SendPageWidget::commandDone);
    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_获取号码"), Qt::LeftButton);
    QVERIFY(!page.isEnabled());
    QVERIFY(done.wait(kWait));
    QVERIFY(page.isEnabled());
    // The number and its time are retried, not read once, so they may be filled in shortly after
    // commandDone.
    QTRY_VERIFY(!number->text().isEmpty());
    QTRY_VERIFY(!child<QLineEdit>(&page, "编辑框_发短信_取号时间")->text().isEmpty());
    QCOMPARE(child<QLabel>(&page, "透明标签_发短信_号码所属")->text(), u("号码归属地: 北京"));
    // This is the value with the 不过滤 box unticked; ticking it changes the flag to 2, as the next
    // test shows.
    QCOMPARE(sim_->requests("yh_qh").back().param("loop"), std::string("1"));

    // Waiting: each poll tags the status line with a letter.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(u("没有收到短信")), kWait);
    QVERIFY(
        QRegularExpression(u("^没有收到短信.* \\[[a-z]\\]$")).match(statusLine->text()).hasMatch());

    QTest::keyClicks(child<QLineEdit>(&page, "编辑框_发短信_发送内容"), u("reg 123"));
    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_提交发短信内容"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("1|发送内容提交成功等待卡商发送短信"));
    const auto submitted = sim_->requests("fdx_tj").back();
    QCOMPARE(submitted.param("content"), std::string("reg 123"));
    // No send number was picked, so the first one on offer is submitted.
    QCOMPARE(submitted.param("send"), std::string("1069001"));
    QCOMPARE(QString::fromStdString(submitted.param("phone")), number->text());

    // The result is set for a particular phone number, so this can only follow the fetch. A later
    // poll then picks it up without another click.
    sim_->setSendResult(number->text().toStdString(), "success");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u("成功"), kWait);
    QVERIFY(statusLine->text().contains(u("成功")));

    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_复制手机号码"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), number->text());

    // "No" to the blacklist question sends nothing; release empties the number.
    MessageBox::setNextAnswer(MessageBox::Button::No);
    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_全部加黑"), Qt::LeftButton);
    QVERIFY(sim_->requests("yh_lh").empty());
    QCOMPARE(MessageBox::lastText(), QStringLiteral("拉黑号码"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);  // as on the number page
    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_全部释放"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QTRY_VERIFY(number->text().isEmpty());
    // Release empties the send numbers as well as the phone number and the status.
    QCOMPARE(sendNumbers->count(), 0);
    QVERIFY(status->text().isEmpty());
  }

  void sendNumbersFollowOnlyTheUsersChoice() {
    // No segment lookup is supplied, as this test never obtains a number.
    SendPageWidget page(context(), {});
    page.show();
    auto* projects = child<QComboBox>(&page, "组合框_发短信_项目列表");
    auto* sendNumbers = child<QComboBox>(&page, "组合框_发送号码");
    QSignalSpy done(&page, &SendPageWidget::commandDone);
    child<QLineEdit>(&page, "编辑框3")->setText(u("某 "));
    QTest::mouseClick(child<QPushButton>(&page, "按钮4"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    // The trailing space typed above is gone: this page trims the keyword before sending it.
    QCOMPARE(sim_->requests("liebiao_xm").back().param("ss"), std::string("某"));
    QTRY_COMPARE(projects->count(), 2);
    // Selected by code: every send number of both projects stays on offer.
    QCOMPARE(projects->currentIndex(), 0);
    // The list joins both projects in order: two numbers from the first, then 10690555 from the
    // second.
    QCOMPARE(itemsOf(sendNumbers), (QStringList{u("1069001"), u("1069002"), u("10690555")}));

    projects->setFocus();
    // A key press counts as the user's choice, which setting the index from code would not
    // imitate. The list then narrows to the second project's single number.
    QTest::keyClick(projects, Qt::Key_Down);
    QTRY_COMPARE(itemsOf(sendNumbers), QStringList{u("10690555")});
    QCOMPARE(page.state().projectIndex, 1);

    // The loop flag follows the check box.
    QTest::mouseClick(child<QCheckBox>(&page, "选择框_发短信_不过滤"), Qt::LeftButton);
    QCOMPARE(page.state().loopFlag, std::string("2"));

    // A specified number of 6 digits is refused; nothing is asked for.
    QTest::keyClicks(child<QLineEdit>(&page, "编辑框_发短信_指定"), u("138001"));
    QTest::mouseClick(child<QPushButton>(&page, "按钮_发短信_指定"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("指定手机号码错误"));
    // The log has been kept since init(), so this covers the whole test and not just the last
    // click.
    QVERIFY(sim_->requests("yh_qh").empty());
    QVERIFY(page.isEnabled());
    QVERIFY(child<QPushButton>(&page, "按钮_发短信_指定")->isEnabled());

    // Search with no keyword.
    child<QLineEdit>(&page, "编辑框3")->clear();
    QTest::mouseClick(child<QPushButton>(&page, "按钮4"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(MessageBox::lastText(), u("请输入项目ID或关键字"));
  }
  void pagesPlugIntoTheMainWindow() {
    // Declared before the window that is given it, so it is still alive when the window closes.
    // This test signs in app.session and leaves session_ unused.
    AppContext app;
    app.settings = Settings::defaults();
    app.settings.line1 = sim_->line();
    app.settings.line2 = sim_->line();
    app.settings.websiteHost = sim_->websiteHost();
    app.settings.segmentServiceUrl = sim_->segmentServiceUrl();
    probeSignIn(app.session, ServerLine{sim_->line(), sim_->line()}, true, "demo01", "demo123456");
    QVERIFY(signIn(app.session, "demo01", "demo123456").success);
    // The pointer turns null when the window is deleted, which the last check of this test waits
    // for.
    QPointer<MainWindow> window = new MainWindow(app, nullptr);
    QVERIFY(window);
    QSignalSpy activated(window.data(), &MainWindow::firstActivated);
    window->show();
    QTRY_COMPARE(activated.count(), 1);

    // The cast gives null if the main window holds a widget of another type in this place, so it
    // proves that the real page is plugged in.
    auto* list = qobject_cast<ProjectListPage*>(window->page(MainWindow::ProjectList));
    auto* send = qobject_cast<SendPageWidget*>(window->page(MainWindow::Send));
    QVERIFY(list);
    QVERIFY(send);
    // The send projects load at the first activation.
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QComboBox>(send, "组合框_发短信_项目列表")->count() == 1 && window->isEnabled(),
        kWait);
    QCOMPARE(child<QComboBox>(send, "组合框_地区1")->count(), 34);

    QSignalSpy shown(list, &ProjectListPage::listShown);
    QTest::mouseClick(child<QToolButton>(window, "超级按钮_项目列表"), Qt::LeftButton);
    QCOMPARE(window->currentPage(), int(MainWindow::ProjectList));
    // No refresh button was clicked: opening the page from the toolbar must load the list by
    // itself.
    QVERIFY(shown.wait(kWait));
    auto* view = child<QTreeWidget>(list, "超级列表框_项目列表_收短信");
    QTreeWidgetItem* row = rowWithId(view, u("1236"));
    QVERIFY(row);

    // A favourite added here reaches the number page after its refresh.
    QSignalSpy done(list, &ProjectListPage::favouriteDone);
    rightClickRow(view, row);
    chooseMenuItem(child<QMenu>(list, "短信收藏项目"));
    QVERIFY(done.wait(kWait));
    auto* pickers = child<QComboBox>(window, "组合框_取号_项目列表");
    // findText() returns -1 when nothing matches. The favourite must be absent before the refresh,
    // or the check after it would prove nothing. Only the start is matched because the project's
    // other details follow the id.
    QVERIFY(pickers->findText(u("[1236]"), Qt::MatchStartsWith) < 0);
    QTest::mouseClick(child<QPushButton>(window, "按钮_取号刷新"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pickers->findText(u("[1236]"), Qt::MatchStartsWith) >= 0, kWait);

    QTest::mouseClick(child<QToolButton>(window, "超级按钮_发短信"), Qt::LeftButton);
    QCOMPARE(window->currentPage(), int(MainWindow::Send));

    window->close();
    // Closing must also delete the window. The deletion may be deferred, so the check keeps the
    // event loop running until it happens.
    QTRY_VERIFY(!window);
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ProjectsPagesTest)
#include "projects_pages_test.moc"
