// Drives sign-in, taking five numbers, polling and "释放号码" through the real windows while
// the simulated platform delays every reply by 3 s, and records the longest time the GUI
// thread went without processing events (a 5 ms heartbeat timer). Then compares the peak
// resident memory with that of a minimal Qt Widgets program.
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
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "gui/app/announcement_window.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/app/main_window.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/numbers/number_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

long peakKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
  return -1;
}

// Processes events until `done` holds; false after `seconds`.
bool waitFor(const std::function<bool()>& done, int seconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

template <class T>
T* named(QWidget* w, const char* name) {
  return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

bool fail(const char* step) {
  std::fprintf(stderr, "bench-ui-latency: %s did not finish\n", step);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  AppContext context;
  QApplication app(argc, argv);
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

  // The heartbeat: the longest gap between two ticks is the longest stall.
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last && now - last > 20000000 && qEnvironmentVariableIsSet("BENCH_TRACE"))
      std::fprintf(stderr, "stall %.1f ms at %.2f s, peak %ld kB\n", (now - last) / 1e6, now / 1e9,
                   peakKb());
    if (last) longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  heartbeat.start(5);

  QElapsedTimer total;
  total.start();
  MainWindow* main = nullptr;
  auto run = [&]() -> bool {
    auto* login = new LoginWindow(context);
    login->setAttribute(Qt::WA_DeleteOnClose);
    bool finished = false;
    QObject::connect(login, &LoginWindow::startUpFinished, [&] { finished = true; });
    QObject::connect(login, &LoginWindow::handOver, [&, login] {
      main = new MainWindow(context, login);
      main->show();
    });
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
  heartbeat.stop();
  const double flowSeconds = total.elapsed() / 1000.0;
  if (main) main->close();
  QCoreApplication::processEvents();

  const long clientKb = peakKb();
  QProcess minimal;
  minimal.start(QStringLiteral(MINIMAL_BINARY), {});
  minimal.waitForFinished(30000);
  const long minimalKb =
      QString::fromLatin1(minimal.readAllStandardOutput()).split(' ').front().toLong();

  std::printf("flow: %s in %.1f s (every reply delayed 3 s)\n", ok ? "completed" : "FAILED",
              flowSeconds);
  std::printf("longest GUI-thread stall: %.1f ms (heartbeat 5 ms; expected < 50 ms)\n",
              longest / 1e6);
  std::printf(
      "peak resident memory: client %ld kB, minimal Qt Widgets program %ld kB, ratio %.2f "
      "(expected <= 1.5)\n",
      clientKb, minimalKb, minimalKb > 0 ? double(clientKb) / minimalKb : 0.0);
  return ok ? 0 : 1;
}
