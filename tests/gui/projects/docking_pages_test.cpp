// The pages "专属对接" and "公开专属", through the main window's
// real widgets, against smsdesk-sim.
#include "gui/projects/docking_pages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "controls.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "menus.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Works the two docking pages through a signed-in main window and compares what the lists show
// with what the simulated platform has recorded. The fixture starts and stops server and window
// around each slot. openDockings() loads the list and must run before its rows are used;
// runDockingCommand() then wraps one user action and waits until the page reports its end.
// memberState() reads the server's side, so a change that was merely painted in the list does not
// pass. kWait is the limit in milliseconds for one such wait.
constexpr int kWait = 20000;

using test::cell;
using test::child;
using test::choose;

QString toQt(const char* text) { return QString::fromUtf8(text); }

// Gives -1 when no row has the code, which the delete test uses as proof that the row is gone. The
// result is a plain number and goes stale once rows above it are removed.
int rowWithCode(QTreeView* list, const QString& code) {
  for (int i = 0; i < list->model()->rowCount(); ++i)
    if (cell(list, i, 0) == code) return i;
  return -1;
}

// Left click selects the row, then the right button's context-menu event.
void rightClickRow(QTreeView* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  // A row outside the visible part has a rectangle outside the viewport and the click would miss
  // it, so the list is scrolled first; the public list has 50 rows.
  list->scrollTo(index);
  const QPoint pos = list->visualRect(index).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
  // The event is built by hand and sent to the viewport, to which pos is relative; the global
  // position is passed along for the menu.
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(list->viewport(), &event);
}

}  // namespace

// QObject has to stay the first base class, as moc requires. The server, the window, clickTool()
// and waitIdle() come from the fixture.
class DockingPagesTest : public QObject, protected test::SignedInFixture {
  Q_OBJECT

 private:
  DockingPage* dockingPage() {
    return qobject_cast<DockingPage*>(window_->page(MainWindow::Docking));
  }
  PublicDockingPage* publicPage() {
    return qobject_cast<PublicDockingPage*>(window_->page(MainWindow::PublicDockings));
  }
  QTreeView* dockingList() { return child<QTreeView>(dockingPage(), names::kDockingList); }
  QTreeView* publicList() { return child<QTreeView>(publicPage(), names::kPublicDockingList); }

  // "专属对接" and its list of demo01's two dockings.
  void openDockings() {
    // The spy must exist before the click. The busy check below works because nothing runs the
    // event loop between the click and that check, so the reply cannot have been handled yet.
    QSignalSpy done(dockingPage(), &DockingPage::commandDone);
    clickTool(names::kToolDockings);
    QCOMPARE(window_->currentPage(), int(MainWindow::Docking));
    QVERIFY(!window_->isEnabled());  // busy while the list loads
    QVERIFY(done.wait(kWait));
    waitIdle();
    QCOMPARE(dockingList()->model()->rowCount(), 2);
    // Disabling the window takes the keyboard focus away from its widgets, so the button must get
    // it back once the list has loaded.
    QTRY_VERIFY(child<QToolButton>(window_, names::kToolDockings)->hasFocus());
  }

  // Sets up the spy before the action runs, then waits for the page's signal and for the window to
  // be idle, so the caller can read the lists at once.
  void runDockingCommand(const std::function<void()>& action) {
    QSignalSpy done(dockingPage(), &DockingPage::commandDone);
    action();
    QVERIFY(done.wait(kWait));
    waitIdle();
  }

  // Two kinds of absence are kept apart: "?" means the platform has no docking with this code,
  // while an empty string means the docking exists but demo01 is not a member.
  std::string memberState(const std::string& code) {
    const nlohmann::json state = sim_->state();  // the loop reads into it: keep it alive
    for (const auto& d : state["dockings"])
      if (d["code"] == code) return d["members"].value("demo01", std::string());
    return "?";
  }

 private Q_SLOTS:
  void init() {
    start();
    // Starting signs in, and those requests must not be counted by the tests.
    sim_->clearLog();
  }

  void cleanup() { stop(); }  // every box is answered OK

  void joinRefusesTwelveBytesAndSendsThirteen() {
    openDockings();
    auto* box = child<QGroupBox>(dockingPage(), names::kDockingJoinBox);
    QVERIFY(!box->isVisible());
    QTest::mouseClick(child<QToolButton>(dockingPage(), names::kDockingJoinShow), Qt::LeftButton);
    QVERIFY(box->isVisible());
    auto* code = child<QLineEdit>(dockingPage(), names::kDockingJoinCode);
    auto* confirm = child<QPushButton>(dockingPage(), names::kDockingJoin);

    sim_->clearLog();
    // Twelve digits with a space on either side make 14 bytes. The refusal shows that the spaces
    // are removed before the length is checked, since 14 untrimmed bytes would have been long
    // enough.
    code->setText(toQt(" 123456789012 "));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), toQt("对接码输入错误"));
    QVERIFY(window_->isEnabled());
    // The refusal is made on the page: no join request went out, and the window did not stay busy.
    QVERIFY(sim_->requests("yh_zs_jr").empty());

    // Thirteen bytes are sent; the platform's refusal is shown and the box stays open.
    code->setText(toQt("1234567890123"));
    runDockingCommand([&] { QTest::mouseClick(confirm, Qt::LeftButton); });
    QCOMPARE(sim_->requests("yh_zs_jr").size(), 1u);
    QCOMPARE(sim_->requests("yh_zs_jr")[0].param("d"), std::string("1234567890123"));
    QCOMPARE(MessageBox::lastText(), toQt("0|对接码不存在"));
    QVERIFY(box->isVisible());

    code->setText(toQt("ZS2026A0003SHP"));
    runDockingCommand([&] { QTest::mouseClick(confirm, Qt::LeftButton); });
    QVERIFY(!box->isVisible());
    // The list goes from 2 rows to 3 without a click on the toolbar, so a successful join reloads
    // it.
    QTRY_COMPARE(dockingList()->model()->rowCount(), 3);
    QVERIFY(!child<QWidget>(dockingPage(), "进度条3")->isVisible());
    QCOMPARE(memberState("ZS2026A0003SHP"), std::string("正常"));
  }

  void menuFollowsStatePauseResumeDelete() {
    openDockings();
    QTreeView* list = dockingList();
    auto* pauseMenu = child<QMenu>(dockingPage(), names::kDockingPauseMenu);
    auto* resumeMenu = child<QMenu>(dockingPage(), names::kDockingResumeMenu);

    // One docking starts out paused and the other active, so the same right click must open a
    // different menu on each.
    const int paused = rowWithCode(list, toQt("ZS2026A0002FAS"));
    QCOMPARE(cell(list, paused, 1), toQt("某应用"));
    QCOMPARE(cell(list, paused, 3), toQt("发短信"));
    rightClickRow(list, paused);
    QTRY_VERIFY(resumeMenu->isVisible());
    QVERIFY(!pauseMenu->isVisible());
    // Nothing is chosen from this menu, so it is closed by hand before the next row is clicked.
    resumeMenu->hide();

    const int active = rowWithCode(list, toQt("ZS2026A0001MOU"));
    rightClickRow(list, active);
    runDockingCommand([&] { choose(pauseMenu, "暂停对接(Z)"); });
    // The row number found earlier still holds, because pausing changes the state cell and leaves
    // the row where it is.
    QCOMPARE(cell(list, active, 4), toQt("暂停"));
    QCOMPARE(memberState("ZS2026A0001MOU"), std::string("暂停"));

    rightClickRow(list, active);
    runDockingCommand([&] { choose(resumeMenu, "恢复对接(H)"); });
    QCOMPARE(cell(list, active, 4), toQt("正常"));
    QCOMPARE(memberState("ZS2026A0001MOU"), std::string("正常"));

    // Delete from the button, with the row selected: asked, sent, and the row goes.
    rightClickRow(list, active);
    // The right click was needed just to select the row; its menu has to go before the delete
    // button is clicked.
    pauseMenu->hide();
    runDockingCommand([&] {
      QTest::mouseClick(child<QToolButton>(dockingPage(), names::kDockingDelete), Qt::LeftButton);
    });
    // This is the text of the question. It is still the last one recorded after the deletion, so
    // success adds no message of its own.
    QCOMPARE(MessageBox::lastText(), toQt("删除对接"));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(rowWithCode(list, toQt("ZS2026A0001MOU")), -1);
    // Empty and not "?": the docking itself remains on the platform, and what went away is the
    // membership of demo01.
    QCOMPARE(memberState("ZS2026A0001MOU"), std::string());
  }

  // "No" to the delete, pause and resume questions sends nothing and changes nothing.
  void noToTheDockingQuestionsSendsNothing() {
    openDockings();
    QTreeView* list = dockingList();
    auto* pauseMenu = child<QMenu>(dockingPage(), names::kDockingPauseMenu);
    auto* resumeMenu = child<QMenu>(dockingPage(), names::kDockingResumeMenu);
    const int active = rowWithCode(list, toQt("ZS2026A0001MOU"));
    const int paused = rowWithCode(list, toQt("ZS2026A0002FAS"));
    sim_->clearLog();

    rightClickRow(list, active);
    // Holds for the next box, so it is set again before each of the three questions; otherwise the
    // automatic OK would carry the action out.
    MessageBox::setNextAnswer(MessageBox::Button::No);
    choose(pauseMenu, "暂停对接(Z)");
    QCOMPARE(MessageBox::lastText(), toQt("暂停对接"));

    rightClickRow(list, paused);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    choose(resumeMenu, "恢复对接(H)");
    QCOMPARE(MessageBox::lastText(), toQt("恢复对接"));

    rightClickRow(list, active);
    pauseMenu->hide();
    MessageBox::setNextAnswer(MessageBox::Button::No);
    QTest::mouseClick(child<QToolButton>(dockingPage(), names::kDockingDelete), Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), toQt("删除对接"));

    QVERIFY(window_->isEnabled());
    // The log was cleared after the list had loaded, so a request found here could only come from
    // one of the refused actions.
    QVERIFY(sim_->requests("yh_zs_fhzt").empty());
    QVERIFY(sim_->requests("yh_zs_sc").empty());
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(cell(list, active, 4), toQt("正常"));
    QCOMPARE(cell(list, paused, 4), toQt("暂停"));
    QCOMPARE(memberState("ZS2026A0001MOU"), std::string("正常"));
    QCOMPARE(memberState("ZS2026A0002FAS"), std::string("暂停"));
  }

  void keywordFindOnTheDockingPage() {
    openDockings();
    child<QLineEdit>(dockingPage(), names::kDockingKeyword)->setText(toQt("某应用"));
    QTest::mouseClick(child<QPushButton>(dockingPage(), names::kDockingFind), Qt::LeftButton);
    QCOMPARE(dockingList()->currentIndex().row(), 0);
    child<QLineEdit>(dockingPage(), names::kDockingKeyword)->setText(toQt("某购物"));
    QTest::mouseClick(child<QPushButton>(dockingPage(), names::kDockingFind), Qt::LeftButton);
    // A keyword that matches neither loaded row is repeated in the message, and the current row is
    // not relied on after that.
    QCOMPARE(MessageBox::lastText(), toQt("找不到：某购物"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);
  }

  void publicListFindNextAndJoin() {
    auto* keyword = child<QLineEdit>(publicPage(), names::kPublicDockingKeyword);
    // Text left from an earlier visit; opening the page must empty the box straight away, before
    // the list arrives.
    keyword->setText(toQt("left over"));
    QSignalSpy shown(publicPage(), &PublicDockingPage::listShown);
    clickTool(names::kToolPublicDockings);
    QCOMPARE(window_->currentPage(), int(MainWindow::PublicDockings));
    QVERIFY(keyword->text().isEmpty());
    QVERIFY(shown.wait(kWait));
    waitIdle();
    QTreeView* list = publicList();
    QCOMPARE(list->model()->rowCount(), 50);
    // Column 4 stays in the model but has no width, so the user does not see it.
    QCOMPARE(list->columnWidth(4), 0);
    QVERIFY(child<QToolButton>(window_, names::kToolPublicDockings)->hasFocus());

    // Find next from findIndex + 1: rows 1 ("公开项目1") and then 10 ("公开项目10").
    keyword->setText(toQt("公开项目1"));
    auto* next = child<QPushButton>(publicPage(), names::kPublicDockingFindNext);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(list->currentIndex().row(), 1);
    // The search goes on from row 2. "公开项目2" to "公开项目9" do not contain "公开项目1", while "公开项目10"
    // does, so the next hit is row 10.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(list->currentIndex().row(), 10);
    QCOMPARE(cell(list, 10, 1), toQt("公开项目10"));

    auto* menu = child<QMenu>(publicPage(), names::kPublicDockingMenu);
    rightClickRow(list, 10);
    QSignalSpy joined(publicPage(), &PublicDockingPage::joinDone);
    choose(menu, "加入专属(J)");
    QVERIFY(joined.wait(kWait));
    QCOMPARE(MessageBox::lastText(), toQt("1|加入对接成功"));
    QCOMPARE(memberState("GK2026PUBLIC10"), std::string("正常"));

    // "关键字查找" reloads through the filter.
    keyword->setText(toQt("某视频"));
    QTest::mouseClick(child<QPushButton>(publicPage(), names::kPublicDockingFind), Qt::LeftButton);
    // The spy from the start is used again: wait() asks for a further signal, so the first load
    // cannot satisfy it.
    QVERIFY(shown.wait(kWait));
    QCOMPARE(list->model()->rowCount(), 1);
  }

  // No answer is an empty reply: the list is emptied, and the window comes back.
  void noAnswerEmptiesTheListAndTheWindowComesBack() {
    openDockings();
    // Injected after the first load, so that it holds the second one, when there are two rows to
    // lose.
    sim_->injectFault({{"endpoint", "yh_zs_lb"}, {"mode", "hang"}});
    QSignalSpy done(dockingPage(), &DockingPage::commandDone);
    clickTool(names::kToolDockings);
    // Once the server holds the request it is certainly pending, and the disabled window below is
    // seen in the middle of a load.
    QCOMPARE(sim_->waitForHeldRequests(1), 1);
    QVERIFY(!window_->isEnabled());
    sim_->clearFaults();  // the held connection closes without a reply
    QVERIFY(done.wait(kWait));
    waitIdle();
    QCOMPARE(dockingList()->model()->rowCount(), 0);
    QVERIFY(!child<QWidget>(dockingPage(), "进度条3")->isVisible());
  }
};

QTEST_MAIN(DockingPagesTest)
#include "docking_pages_test.moc"
