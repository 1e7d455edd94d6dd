// Drives sign-in, taking five numbers, polling and "释放号码" through the real windows while
// the simulated platform delays every reply by 3 s, and records the longest time the GUI
// thread went without processing events (a 5 ms heartbeat timer). Then compares the peak
// resident memory with that of a minimal Qt Widgets program.
//
// With the delay lifted, two more measurements in the same windows:
// - a project search on page 0 while two other commands (the number page's and the send
//   page's "刷新") hang at the platform, against the same search with nothing hung; and
//   once more with the request pool cut to the size of Qt's global pool, for contrast;
// - loading a 20,000-row catalogue into page 0 ("项目列表" button): the longest stall;
// - loading a recharge list of almost 4 MB (74,000 rows) into page 8: the longest stall.
//
// The stalls of the flow are told apart: the one in which the main window is built, and those
// after it is shown; every stall over 8 ms is listed with the events that filled it.
//
//   QT_QPA_PLATFORM=offscreen bench-ui-latency      (BENCH_TRACE=1: every stall over 20 ms)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "event_timing.h"
#include "gui/app/announcement_window.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/app/main_window.h"
#include "gui/common/busy.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/numbers/number_page.h"
#include "gui/projects/catalogue_page.h"
#include "gui/projects/send_page.h"
#include "gui/statements/statement_pages.h"
#include "main_window_stalls.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::bench;

namespace {

template <class T>
T* named(QWidget* w, const char* name) {
  return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

bool fail(const char* step) {
  std::fprintf(stderr, "bench-ui-latency: %s did not finish\n", step);
  return false;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString joined(const std::vector<double>& v) {
  QStringList parts;
  for (double x : v) parts << QString::number(x, 'f', 1);
  return parts.join(QStringLiteral(", "));
}

struct HungFigures {
  std::vector<double> freeMs, hungMs;
  double contrastMs = -1;
  int contrastThreads = 0;
};

// The time from starting a project search on page 0 until its rows are shown, or -1.
double timeSearch(MainWindow* main) {
  CataloguePage* page = main->projectListPage();
  bool shown = false;
  const auto c = QObject::connect(page, &CataloguePage::listShown, [&] { shown = true; });
  QElapsedTimer t;
  t.start();
  page->searchCatalogue();
  const bool done = waitFor([&] { return shown; }, 120);
  const double ms = t.nsecsElapsed() / 1e6;
  QObject::disconnect(c);
  auto* rows = named<QTreeView>(main, names::kProjectListView);
  return done && rows->model()->rowCount() > 0 ? ms : -1;
}

// One round with two commands hung at the platform ("/xiangmu_ysc/": the number page's and
// the send page's "刷新", each from its page's public slot; the window is disabled meanwhile,
// so no click would reach it) while the search runs; the time of the search, or -1.
double timeSearchWhileTwoHang(test::SimServer& sim, MainWindow* main) {
  sim.clearLog();
  sim.injectFault({{"endpoint", "xiangmu_ysc"}, {"mode", "hang"}});
  bool sendPageDone = false;
  const auto c =
      QObject::connect(main->sendPage(), &SendPage::projectsLoaded, [&] { sendPageDone = true; });
  main->numberPage()->loadFavourites();
  main->sendPage()->loadSendProjects();
  // Both requests must have reached the platform before the search starts.
  double ms = -1;
  if (waitFor([&] { return sim.requests("xiangmu_ysc").size() >= 2; }, 60)) ms = timeSearch(main);
  // Clearing the fault closes the held connections, so both commands end now.
  sim.clearFaults();
  const bool ended =
      waitFor([&] { return sendPageDone && !BusyState::of(main->numberPage()).busy(); }, 120);
  QObject::disconnect(c);
  return ended ? ms : -1;
}

bool measureHungRequests(test::SimServer& sim, MainWindow* main, HungFigures& out) {
  // Page 0 is built when first asked for.
  named<QLineEdit>(main->projectListPage(), "编辑框_项目列表_收短信_搜索项目")
      ->setText(QStringLiteral("某"));
  for (int round = 0; round < 5; ++round) {
    const double free = timeSearch(main);
    if (free < 0) return fail("the project search with nothing hung");
    const double hung = timeSearchWhileTwoHang(sim, main);
    if (hung < 0) return fail("the project search with two requests hung");
    out.freeMs.push_back(free);
    out.hungMs.push_back(hung);
  }
  // The same round on a pool the size of Qt's global one: the search waits for a thread
  // until a hung request times out.
  out.contrastThreads = QThreadPool::globalInstance()->maxThreadCount();
  requestPool().setMaxThreadCount(out.contrastThreads);
  out.contrastMs = timeSearchWhileTwoHang(sim, main);
  requestPool().setMaxThreadCount(kRequestPoolThreads);
  if (out.contrastMs < 0) return fail("the project search on a small pool");
  return true;
}

constexpr int kLargeCatalogueRows = 20000;

struct CatalogueFigures {
  std::vector<double> stallMs, stallCpuMs, loadMs;
};

// Replaces the platform's catalogue by one of kLargeCatalogueRows rows, then loads it into page 0
// through its tool button three times (the first load replaces a short list, the others
// the whole catalogue), each with the heartbeat running until its rows have been painted.
bool measureLargeCatalogue(test::SimServer& sim, MainWindow* main, Heartbeat& heartbeat,
                           CatalogueFigures& out) {
  nlohmann::json scenario = sim.admin("GET", "/scenario");
  const int existing = static_cast<int>(scenario["projects"].size());
  scenario["projects"].push_back({{"id", 100000},
                                  {"count", kLargeCatalogueRows - existing},
                                  {"name", "批量项目{id}"},
                                  {"price", "0.30"}});
  sim.loadScenario(scenario);
  CataloguePage* page = main->projectListPage();
  auto* button = named<QToolButton>(main, "超级按钮_项目列表");
  auto* rows = named<QTreeView>(main, names::kProjectListView);
  for (int load = 0; load < 3; ++load) {
    if (!waitFor([&] { return main->isEnabled(); }, 60)) return fail("the window's busy state");
    bool shown = false;
    const auto c = QObject::connect(page, &CataloguePage::listShown, [&] { shown = true; });
    QElapsedTimer t;
    heartbeat.start();
    t.start();
    button->click();
    const bool done = waitFor([&] { return shown; }, 120);
    const double ms = t.nsecsElapsed() / 1e6;
    settle(300);
    heartbeat.stop();
    QObject::disconnect(c);
    if (!done || rows->model()->rowCount() != kLargeCatalogueRows)
      return fail("loading the large catalogue");
    out.stallMs.push_back(heartbeat.longestMs());
    out.stallCpuMs.push_back(heartbeat.longestCpuMs());
    out.loadMs.push_back(ms);
  }
  return true;
}

// One recharge row, 56 bytes in GBK; the list is just under the client's 4 MB reply limit.
constexpr const char* kRechargeRow = "D2026121410000001,20.00,支付宝,2026-12-14 10:00:00,成功|";
constexpr int kRechargeRowBytes = 56;
constexpr int kLargeStatementRows = 74000;

struct StatementFigures {
  std::vector<double> stallMs, stallCpuMs, loadMs;
};

// The platform answers "/cz_mx/" with kLargeStatementRows rows; page 8 ("充值记录") is
// refreshed three times, each with the heartbeat running until its rows have been painted.
bool measureLargeStatement(test::SimServer& sim, MainWindow* main, Heartbeat& heartbeat,
                           StatementFigures& out) {
  sim.injectFault({{"endpoint", "cz_mx"},
                   {"mode", "raw"},
                   {"raw", kRechargeRow},
                   {"repeat", kLargeStatementRows}});
  auto* page = qobject_cast<StatementRecordsPage*>(main->page(MainWindow::RechargeRecords));
  auto* rows = named<QTreeView>(main, names::kRechargeList);
  if (!page || !rows) return fail("finding the recharge list");
  main->showPage(MainWindow::RechargeRecords);
  bool ok = true;
  for (int load = 0; load < 3 && ok; ++load) {
    if (!waitFor([&] { return main->isEnabled(); }, 60)) return fail("the window's busy state");
    bool done = false;
    const auto c = QObject::connect(page, &StatementRecordsPage::commandDone, [&] { done = true; });
    QElapsedTimer t;
    heartbeat.start();
    t.start();
    page->refresh();
    const bool finished = waitFor([&] { return done; }, 120);
    const double ms = t.nsecsElapsed() / 1e6;
    settle(300);
    heartbeat.stop();
    QObject::disconnect(c);
    if (!finished || rows->model()->rowCount() != kLargeStatementRows)
      ok = fail("loading the large recharge list");
    out.stallMs.push_back(heartbeat.longestMs());
    out.stallCpuMs.push_back(heartbeat.longestCpuMs());
    out.loadMs.push_back(ms);
  }
  sim.clearFaults();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  AppContext context;
  EventTimingApplication app(argc, argv);
  test::SimServer sim;
  qputenv("SSL_CERT_FILE", QByteArray::fromStdString(sim.caFile()));
  sim.injectFault({{"endpoint", "*"}, {"mode", "delay"}, {"delayMs", 3000}});

  QTemporaryDir dir;
  context.settings = Settings::defaults();
  context.settings.line1 = sim.line();
  context.settings.line2 = sim.line();
  context.settings.websiteHost = sim.websiteHost();
  context.settings.segmentServiceUrl = sim.segmentServiceUrl();
  context.dataRoot = dir.filePath(QStringLiteral("data"));
  context.programDir = dir.filePath(QStringLiteral("program"));
  context.executablePath = QStringLiteral("/bin/true");
  MessageBox::setAnswerAll(true);

  Heartbeat heartbeat;
  StallLog stalls(app, heartbeat);
  MainWindowBuild build;
  stalls.mark(kPhaseSignIn);
  heartbeat.start();

  QElapsedTimer total;
  total.start();
  MainWindow* main = nullptr;
  auto run = [&]() -> bool {
    auto* login = new LoginWindow(context);
    login->setAttribute(Qt::WA_DeleteOnClose);
    bool finished = false;
    QObject::connect(login, &LoginWindow::startUpFinished, [&] { finished = true; });
    QObject::connect(login, &LoginWindow::handOver,
                     [&, login] { main = buildMainWindow(context, login, stalls, build); });
    login->show();
    login->startUp();
    if (!waitFor([&] { return finished; }, 60)) return fail("start-up");
    named<QLineEdit>(login, names::kUserName)->setText(QStringLiteral("demo01"));
    named<QLineEdit>(login, names::kPassword)->setText(QStringLiteral("demo123456"));
    named<QPushButton>(login, names::kLoginButton)->click();
    AnnouncementWindow* announcement = nullptr;
    if (!waitFor(
            [&] {
              for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<AnnouncementWindow*>(w); a && a->isVisible())
                  announcement = a;
              return announcement != nullptr;
            },
            60))
      return fail("sign-in");
    announcement->close();
    if (!waitFor([&] { return main && main->isEnabled(); }, 60)) return fail("hand-over");
    auto* projects = named<QComboBox>(main, names::kNumberProjects);
    if (!waitFor(
            [&] {
              return projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0 &&
                     main->isEnabled();
            },
            60))
      return fail("favourites");
    projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
    named<QLineEdit>(main, names::kNumberCount)->setText(QStringLiteral("5"));
    auto* acquire = named<QPushButton>(main, names::kNumberAcquire);
    auto* view = named<QTreeWidget>(main, names::kNumberList);
    acquire->click();
    if (!waitFor([&] { return view->topLevelItemCount() == 5 && acquire->isEnabled(); }, 120))
      return fail("taking five numbers");
    bool arrived = false;
    QObject::connect(main->numberPage(), &NumberPage::codeArrived, [&] { arrived = true; });
    sim.deliverSms(view->topLevelItem(2)->text(1).toStdString(), "");
    if (!waitFor([&] { return arrived; }, 120)) return fail("polling");
    auto* release = named<QPushButton>(main, names::kNumberReleaseAll);
    release->click();
    if (!waitFor([&] { return view->topLevelItemCount() == 0 && release->isEnabled(); }, 120))
      return fail("releasing");
    return true;
  };
  const bool ok = run();
  stalls.mark(kPhaseAfterFlow);
  heartbeat.stop();
  const double flowSeconds = total.elapsed() / 1000.0;
  const double flowStallMs = heartbeat.longestMs();
  // Taken before the large catalogue, which is not part of this comparison.
  const long clientKb = peakKb();

  HungFigures hung;
  CatalogueFigures catalogue;
  StatementFigures statement;
  bool hungOk = false, catalogueOk = false, statementOk = false;
  if (ok) {
    sim.clearFaults();
    hungOk = measureHungRequests(sim, main, hung);
    stalls.mark(kPhaseCatalogue);
    catalogueOk = measureLargeCatalogue(sim, main, heartbeat, catalogue);
    statementOk = measureLargeStatement(sim, main, heartbeat, statement);
  }
  if (main) main->close();
  QCoreApplication::processEvents();
  QProcess minimal;
  minimal.start(QStringLiteral(MINIMAL_BINARY), {});
  minimal.waitForFinished(30000);
  const long minimalKb =
      QString::fromLatin1(minimal.readAllStandardOutput()).split(' ').front().toLong();
  QProcess fair;
  QProcessEnvironment fairEnv = QProcessEnvironment::systemEnvironment();
  fairEnv.insert(QStringLiteral("CURL_CA_BUNDLE"), toQt(sim.caFile()));
  fair.setProcessEnvironment(fairEnv);
  fair.start(QStringLiteral(FAIR_FLOOR_BINARY), {toQt(sim.segmentServiceUrl() + "13800138000")});
  fair.waitForFinished(30000);
  const long fairKb = QString::fromLatin1(fair.readAllStandardOutput()).split(' ').front().toLong();

  std::printf("flow: %s in %.1f s (every reply delayed 3 s)\n", ok ? "completed" : "FAILED",
              flowSeconds);
  std::printf("longest GUI-thread stall: %.1f ms (heartbeat 5 ms; expected < 50 ms)\n",
              flowStallMs);
  std::printf(
      "peak resident memory: client %ld kB, minimal Qt Widgets program %ld kB, ratio %.2f "
      "(expected <= 1.5)\n",
      clientKb, minimalKb, minimalKb > 0 ? double(clientKb) / minimalKb : 0.0);
  std::printf(
      "  against the fair floor (a Qt window with Chinese text + one HTTPS request through "
      "libcurl) %ld kB: ratio %.2f (expected <= 1.3)\n",
      fairKb, fairKb > 0 ? double(clientKb) / fairKb : 0.0);
  printMainWindowStalls(build, stalls);
  if (hungOk) {
    const double free = median(hung.freeMs), slow = median(hung.hungMs);
    std::printf(
        "project search with two requests hung: %.1f ms against %.1f ms with nothing hung, "
        "ratio %.2f (median of %zu rounds; expected <= 1.2)\n",
        slow, free, free > 0 ? slow / free : 0.0, hung.hungMs.size());
    std::printf("  rounds hung: %s ms; nothing hung: %s ms\n", qPrintable(joined(hung.hungMs)),
                qPrintable(joined(hung.freeMs)));
    std::printf(
        "  request pool: %d threads; Qt's global pool would allow %d (with a pool that size "
        "the search took %.1f ms)\n",
        kRequestPoolThreads, hung.contrastThreads, hung.contrastMs);
  } else {
    std::printf("project search with two requests hung: FAILED\n");
  }
  if (catalogueOk) {
    std::printf(
        "%d-row catalogue on page 0: longest GUI-thread stall %.1f ms (median of %zu loads; "
        "expected < 50 ms)\n",
        kLargeCatalogueRows, median(catalogue.stallMs), catalogue.stallMs.size());
    std::printf("  stalls: %s ms (GUI thread on CPU %s ms of them); click to rows shown: %s ms\n",
                qPrintable(joined(catalogue.stallMs)), qPrintable(joined(catalogue.stallCpuMs)),
                qPrintable(joined(catalogue.loadMs)));
    stalls.print(kPhaseCatalogue, 6);
  } else {
    std::printf("%d-row catalogue on page 0: FAILED\n", kLargeCatalogueRows);
  }
  if (statementOk) {
    std::printf(
        "%d-row recharge list (%.1f MB reply) on page 8: longest GUI-thread stall %.1f ms "
        "(median of %zu loads; expected < 50 ms)\n",
        kLargeStatementRows, kLargeStatementRows * double(kRechargeRowBytes) / (1024 * 1024),
        median(statement.stallMs), statement.stallMs.size());
    std::printf("  stalls: %s ms (GUI thread on CPU %s ms of them); refresh to rows shown: %s ms\n",
                qPrintable(joined(statement.stallMs)), qPrintable(joined(statement.stallCpuMs)),
                qPrintable(joined(statement.loadMs)));
  } else {
    std::printf("%d-row recharge list on page 8: FAILED\n", kLargeStatementRows);
  }
  return ok && hungOk && catalogueOk && statementOk ? 0 : 1;
}
