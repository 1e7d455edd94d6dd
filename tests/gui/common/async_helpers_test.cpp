// The contracts of the three hand-over helpers the windows build on: a command's `done` runs
// once, on the receiver's thread, and only while the receiver lives; a post reaches its target
// only until detach(); a window's busy state is counted and is left on the window's thread,
// whatever thread lets go of the last scope.
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "gui/common/busy.h"
#include "gui/common/command.h"
#include "gui/common/gui_post.h"

using namespace smsdesk::gui;

namespace {

// Records where a closure's captures are let go of.
struct Capture {
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  struct Token {
    explicit Token(std::shared_ptr<std::atomic<bool>> flag) : released(std::move(flag)) {}
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { released->store(true); }
    std::shared_ptr<std::atomic<bool>> released;
  };
  std::shared_ptr<Token> token = std::make_shared<Token>(released);
};

// Runs everything posted so far, without waiting for anything else.
void drainPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Holds a scope until it is destroyed; made before the busy state, so it goes before it when
// the window goes.
class ScopeHolder : public QObject {
 public:
  using QObject::QObject;
  BusyScope scope;
};

}  // namespace

class AsyncHelpersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { requestPool().waitForDone(); }

  // --- runCommand -----------------------------------------------------------------------------

  void doneRunsOnlyWhileTheReceiverLives_data() {
    QTest::addColumn<int>("receiverGoes");  // 0 never, 1 while the work runs, 2 after it
    QTest::addColumn<bool>("voidWork");
    QTest::newRow("receiver stays") << 0 << false;
    QTest::newRow("receiver stays, work without result") << 0 << true;
    QTest::newRow("receiver goes while the work runs") << 1 << false;
    QTest::newRow("receiver goes with the result queued") << 2 << false;
    QTest::newRow("receiver goes with the result queued, work without result") << 2 << true;
  }

  void doneRunsOnlyWhileTheReceiverLives() {
    QFETCH(int, receiverGoes);
    QFETCH(bool, voidWork);
    auto receiver = std::make_unique<QObject>();
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    std::atomic<bool> workOnGuiThread{true};
    int doneCalls = 0;
    int result = -1;
    bool doneOnGuiThread = false;
    Capture capture;
    QThread* gui = QThread::currentThread();
    auto work = [opened, gui, &workOnGuiThread] {
      workOnGuiThread = QThread::currentThread() == gui;
      opened.wait();
      return 42;
    };
    if (voidWork) {
      runCommand(
          receiver.get(), [work] { work(); },
          [&, token = capture.token] {
            ++doneCalls;
            doneOnGuiThread = QThread::currentThread() == gui;
          });
    } else {
      runCommand(receiver.get(), work, [&, token = capture.token](int value) {
        ++doneCalls;
        result = value;
        doneOnGuiThread = QThread::currentThread() == gui;
      });
    }
    capture.token.reset();

    if (receiverGoes == 1) receiver.reset();
    gate->set_value();
    requestPool().waitForDone();  // the result is posted (or dropped) by now
    QCOMPARE(doneCalls, 0);       // never inside the work's thread
    if (receiverGoes == 2) receiver.reset();
    drainPosted();

    QVERIFY(!workOnGuiThread);
    QCOMPARE(doneCalls, receiverGoes == 0 ? 1 : 0);
    if (receiverGoes == 0) {
      QVERIFY(doneOnGuiThread);
      if (!voidWork) QCOMPARE(result, 42);
    }
    // Whatever happened, the closure is gone with what it held.
    QVERIFY(capture.released->load());
  }

  // --- GuiPost --------------------------------------------------------------------------------

  void postsRunInOrderOnTheTargetsThread() {
    QObject target;
    GuiPost post(&target);
    QThread* gui = QThread::currentThread();
    std::vector<int> order;
    bool allOnGuiThread = true;
    std::thread poster([&] {
      for (int i = 0; i < 5; ++i)
        post([&, i] {
          order.push_back(i);
          allOnGuiThread = allOnGuiThread && QThread::currentThread() == gui;
        });
    });
    poster.join();
    QVERIFY(order.empty());  // queued, never run by the poster
    drainPosted();
    QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4}));
    QVERIFY(allOnGuiThread);
  }

  void postsAfterDetachAreDropped_data() {
    QTest::addColumn<bool>("postedBeforeDetach");
    QTest::addColumn<bool>("targetGoes");
    QTest::newRow("posted after detach") << false << false;
    QTest::newRow("queued before detach") << true << false;
    QTest::newRow("queued before the target went") << true << true;
  }

  void postsAfterDetachAreDropped() {
    QFETCH(bool, postedBeforeDetach);
    QFETCH(bool, targetGoes);
    auto target = std::make_unique<QObject>();
    GuiPost post(target.get());
    int runs = 0;
    Capture capture;
    std::function<void()> fn = [&runs, token = capture.token] { ++runs; };
    capture.token.reset();
    if (postedBeforeDetach) std::thread([&] { post(fn); }).join();
    if (targetGoes)
      target.reset();
    else
      post.detach();
    if (!postedBeforeDetach) std::thread([&] { post(fn); }).join();
    fn = {};
    drainPosted();
    QCOMPARE(runs, 0);
    QVERIFY(capture.released->load());
  }

  // --- BusyState ------------------------------------------------------------------------------

  void busyIsCounted() {
    QWidget window;
    BusyState& state = BusyState::of(&window);
    auto* page = new QWidget(&window);
    QCOMPARE(&BusyState::of(page), &state);  // one state for the whole window
    QSignalSpy changes(&state, &BusyState::busyChanged);
    BusyScope first = state.enter();
    BusyScope second = BusyState::of(page).enter();
    BusyScope copy = second;
    QVERIFY(!window.isEnabled());
    first.release();
    second.release();
    QVERIFY(state.busy());
    QVERIFY(!window.isEnabled());  // a copy still holds it
    copy.release();
    QVERIFY(!state.busy());
    QVERIFY(window.isEnabled());
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
  }

  void aScopeLeftOnAnotherThreadIsReleasedOnTheWindowsThread() {
    QWidget window;
    BusyState& state = BusyState::of(&window);
    QThread* gui = QThread::currentThread();
    std::vector<QThread*> changedOn;
    connect(
        &state, &BusyState::busyChanged, &window,
        [&](bool) { changedOn.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    BusyScope scope = state.enter();
    // As a command whose receiver has gone drops its `done` on the pool.
    std::thread([moved = std::move(scope)]() mutable { moved = BusyScope(); }).join();
    QVERIFY(state.busy());
    QVERIFY(!window.isEnabled());
    drainPosted();
    QVERIFY(!state.busy());
    QVERIFY(window.isEnabled());
    QCOMPARE(changedOn, (std::vector<QThread*>{gui, gui}));
  }

  void aScopeLeftAfterTheWindowWentChangesNothing_data() {
    QTest::addColumn<bool>("onAnotherThread");
    QTest::newRow("on the window's thread") << false;
    QTest::newRow("on another thread") << true;
  }

  void aScopeLeftAfterTheWindowWentChangesNothing() {
    QFETCH(bool, onAnotherThread);
    auto window = std::make_unique<QWidget>();
    BusyScope scope = BusyState::of(window.get()).enter();
    window.reset();
    if (onAnotherThread)
      std::thread([moved = std::move(scope)]() mutable { moved = BusyScope(); }).join();
    else
      scope.release();
    drainPosted();  // nothing to reach; a crash or a sanitizer report is the failure
  }

  void scopesLeftWhileTheWindowGoesLeaveItAlone() {
    // A page made before the window's busy state holds a scope (as a queued `done` does): it
    // goes first when the window goes, and must not reach the half-destroyed window.
    auto* window = new QWidget;
    auto* holder = new ScopeHolder(window);
    BusyState& state = BusyState::of(window);
    holder->scope = state.enter();
    int changes = 0;
    QObject watcher;
    connect(&state, &BusyState::busyChanged, &watcher, [&](bool) { ++changes; });
    delete window;
    QCOMPARE(changes, 0);
  }
};

QTEST_MAIN(AsyncHelpersTest)
#include "async_helpers_test.moc"
