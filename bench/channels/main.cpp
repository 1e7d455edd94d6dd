// The five channel windows opened from their tool buttons, each holding a number, while the
// simulated platform delays every reply by 3 s. Prints the longest stall of the GUI thread,
// the poll requests per window per second (and whether two polls of one window ever ran at
// once), and the client's CPU time over the run against a minimal Qt window idle as long
// (both run the same 5 ms heartbeat, so the ratio compares the client's own work).
//
//   QT_QPA_PLATFORM=offscreen bench-channels [--seconds N]     (default 60)
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <map>

#include "bench_support.h"
#include "core/channels/channel_model.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::bench;

namespace {

double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class T>
T* named(QWidget* w, const char* name) {
  return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

bool fail(const std::string& step) {
  std::fprintf(stderr, "bench-channels: %s did not finish\n", step.c_str());
  return false;
}

struct Channel {
  const char* button;
  const char* caption;
  bool keyword;
  ChannelWindow* window = nullptr;
};

// Opens the window from its button and takes a number in it.
bool openAndTake(MainWindow* main, Channel& c) {
  named<QToolButton>(main, c.button)->click();
  c.window = main->channels()->window(QString::fromUtf8(c.caption));
  if (!c.window) return fail(std::string("opening ") + c.caption);
  if (c.keyword) {
    named<QLineEdit>(c.window, "编辑框4")->setText(QStringLiteral("青竹论坛"));
  } else {
    named<QLineEdit>(c.window, "编辑框4")->setText(QStringLiteral("微信"));
    named<QPushButton>(c.window, "按钮2")->click();
    if (!waitFor(
            [&] {
              return c.window->isEnabled() &&
                     named<QComboBox>(c.window, "组合框_取号_项目列表")->count() > 0;
            },
            30))
      return fail(std::string("the search in ") + c.caption);
  }
  named<QPushButton>(c.window, "按钮3")->click();
  auto* number = named<QLineEdit>(c.window, "编辑框1");
  if (!waitFor([&] { return c.window->isEnabled() && !number->text().isEmpty(); }, 30))
    return fail(std::string("the take in ") + c.caption);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int seconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));

  test::SimServer sim;
  nlohmann::json scenario = sim.admin("GET", "/scenario");
  scenario["channels"] = {{"smsDelaySeconds", nullptr}};  // the numbers wait the whole run
  sim.loadScenario(scenario);

  AppContext context;
  context.settings = Settings::defaults();
  context.settings.line1 = sim.line();
  context.settings.line2 = sim.line();
  context.settings.websiteHost = sim.websiteHost();
  context.settings.segmentServiceUrl = sim.segmentServiceUrl();
  probeSignIn(context.session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
  if (!signIn(context.session, "demo01", "demo123456").success) return fail("sign-in"), 1;
  MessageBox::setAnswerAll(true);

  auto* main = new MainWindow(context, nullptr);
  main->show();
  if (!waitFor([&] { return main->isVisible(); }, 10)) return 1;
  settle(500);

  Channel channels[] = {{"超级按钮_收短信1", "收短信2", false},
                        {"超级按钮_收短信2", "收短信3", true},
                        {"超级按钮_收短信3", "收短信4", false},
                        {"超级按钮_收短信4", "通道5", false},
                        {"超级按钮_收短信6", "收短信6", false}};
  for (Channel& c : channels)
    if (!openAndTake(main, c)) return 1;

  // From here every reply of every port is 3 s late.
  sim.injectFault({{"endpoint", "*"}, {"mode", "delay"}, {"delayMs", 3000}});
  settle(1000);
  sim.clearLog();

  Heartbeat heartbeat;
  heartbeat.start();
  const double cpuStart = processCpuMs();
  {
    // A plain event loop, as the client runs: no waking up besides the client's own timers
    // and the heartbeat (which the yardstick runs as well).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double cpuMs = processCpuMs() - cpuStart;
  heartbeat.stop();

  const auto polls = sim.requests("qm_xm");
  std::printf("channel windows: 5 open, each holding a number; every reply delayed 3 s; %d s\n",
              seconds);
  std::printf("longest GUI-thread stall: %.1f ms (%.1f ms of it on CPU)\n", heartbeat.longestMs(),
              heartbeat.longestCpuMs());
  bool overlap = false;
  for (Channel& c : channels) {
    const auto address = c.window->variant().address;
    const std::string port =
        (ServiceAddresses::build(sim.line()).*address).substr(sim.line().size() + 1);
    long long onWire = 0;
    for (const auto& r : polls)
      if (std::to_string(r.port) == port) ++onWire;
    const channels::PollStats stats = c.window->core().pollStats();
    overlap = overlap || stats.maxInFlight > 1;
    std::printf("  %-8s polls on the wire %3lld = %.2f per s, at most %d at once%s\n", c.caption,
                onWire, double(onWire) / seconds, stats.maxInFlight,
                c.keyword ? " (collects by hand: no timer)" : "");
  }
  std::printf("polls overlapping within a window: %s\n", overlap ? "YES" : "no");

  QProcess idle;
  idle.start(QStringLiteral(IDLE_BINARY), {QString::number(seconds)});
  idle.waitForFinished((seconds + 30) * 1000);
  const double idleMs = QString::fromLatin1(idle.readAllStandardOutput()).trimmed().toDouble();
  std::printf(
      "client CPU time: %.0f ms; minimal Qt window idle (same heartbeat): %.0f ms; "
      "ratio %.1f\n",
      cpuMs, idleMs, idleMs > 0 ? cpuMs / idleMs : 0.0);

  sim.clearFaults();
  MessageBox::setAnswerAll(true);
  main->close();
  waitFor([&] { return !main->isVisible(); }, 10);
  requestPool().waitForDone();
  return 0;
}
