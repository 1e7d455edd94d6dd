// The client left open for a long time, as users leave it: the real main window offscreen
// against smsdesk-sim, signed in, five numbers on the number page, one number in each polling
// channel window (收短信2, 收短信4, 通道5, 收短信6, 国外号) and a rented number being fetched in
// 国外号[租用]. SMS arrive at random times; about 5 % of requests meet a fault (a hang past the
// client's time-out, a reset, a close mid-body, an HTTP 500 page, binary garbage); every window
// keeps releasing and taking numbers.
//
// Every minute (and at the end) it prints resident memory, open descriptors, threads, the
// longest GUI-thread stall of that minute (with the GUI thread's CPU time in it and the time it
// was ready but waiting for a core), the longest stall less that wait or less the gap the
// machine made at the same time on the GUI thread's CPU, whichever is larger (the client's own
// part at most; a thread per CPU that only sleeps, at real-time priority, sees those gaps),
// the same stall less both (the client's part at least: the two overlap only when the host
// stopped the CPU while the GUI thread was queued on it), the machine's longest gap, requests sent,
// codes the sim delivered and codes the client showed. Exit status 0 when the run held:
// - always: no code lost (every code delivered for a number still held reached its window);
// - runs of 10 minutes and more, after a 5-minute warm-up: resident memory grew < 2 MB,
//   descriptors and threads stayed flat, no GUI-thread stall over 50 ms of the client's own
//   at most (a stall less the time the GUI thread waited for a core or the machine stood still: on
//   a shared or virtual machine these alone make gaps of 100 ms; all the figures are printed).
// Shorter runs print those figures without judging them (the machine may be shared).
//
//   QT_QPA_PLATFORM=offscreen bench-soak [--seconds N | --minutes N] [--seed S]
//
// The seed fixes every random choice the driver makes (which fault, when an SMS comes, the
// pauses); the interleaving with the client's threads is not fixed, so a replay is close,
// not identical.
#include <dirent.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/channels/rental_commands.h"
#include "core/net/service_addresses.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/numbers/number_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::bench;

namespace {

// A code not shown this long after it was delivered is lost: past two of the client's time-outs
// and a poll's pause, however the faults fall.
constexpr qint64 kCodeDeadlineMs = 90000;

template <class T>
T* named(QWidget* w, const char* name) {
  return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

long statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(int(std::strlen(key))).trimmed().split(' ')[0].toLong();
  return -1;
}

int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    --n;  // the directory itself
  }
  return n;
}

// One code the driver had the sim deliver, and whether the client showed it.
struct Delivery {
  std::string where;  // the window's caption
  std::string number;
  std::string code;
  qint64 deliveredMs = -1;  // -1 until the sim took it
  bool refused = false;     // the sim did not hold the number (any more): not counted
  qint64 shownMs = -1;
  bool lost = false;
};

// Every call to the sim after the start runs here, off the GUI thread, so the driver's own
// HTTP never counts as a stall of the client. It also counts the requests and plants the
// faults: about 5 % of the requests of each second meet one, the second after.
class SimDriver {
 public:
  SimDriver(test::SimServer& sim, std::uint32_t seed) : sim_(sim), rng_(seed) {
    thread_ = std::thread([this] { run(); });
  }
  ~SimDriver() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Queues a delivery; the record is updated once the sim has taken it.
  void deliver(std::shared_ptr<Delivery> d, std::string path, nlohmann::json body,
               QElapsedTimer* clock) {
    enqueue([=, this] {
      const nlohmann::json reply = sim_.admin("POST", path, body);
      std::lock_guard lock(mutex_);
      if (reply.value("ok", false))
        d->deliveredMs = clock->elapsed();
      else
        d->refused = true;
    });
  }

  void setFaults(bool on) {
    std::lock_guard lock(mutex_);
    faultsOn_ = on;
  }
  long long requests() const { return requests_.load(); }
  long long faults() const { return faults_.load(); }
  std::mutex& mutex() { return mutex_; }

 private:
  void enqueue(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  void run() {
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, nextTick, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
      }
      if (job) job();
      if (std::chrono::steady_clock::now() >= nextTick) {
        tick();
        nextTick += std::chrono::seconds(1);
      }
    }
  }

  // Counts the requests of the last second (the log's sequence numbers go on across clears)
  // and plants one-shot faults for about 5 % of that many.
  void tick() {
    const nlohmann::json log = sim_.admin("GET", "/log");
    sim_.clearLog();
    long long last = lastSeq_;
    if (log.is_array())
      for (const nlohmann::json& e : log) last = std::max(last, e.value("seq", 0LL));
    const long long fresh = lastSeq_ < 0 ? 0 : last - lastSeq_;
    lastSeq_ = last;
    requests_ += fresh;
    bool on;
    {
      std::lock_guard lock(mutex_);
      on = faultsOn_;
    }
    if (!on || fresh <= 0) return;
    std::binomial_distribution<long long> count(fresh, 0.05);
    nlohmann::json planted = nlohmann::json::array();
    for (long long i = count(rng_); i > 0; --i) planted.push_back(randomFault());
    if (planted.empty()) return;
    sim_.injectFault(planted);
    faults_ += static_cast<long long>(planted.size());
  }

  nlohmann::json randomFault() {
    nlohmann::json f = {{"endpoint", "*"}, {"times", 1}};
    switch (std::uniform_int_distribution<int>(0, 4)(rng_)) {
      case 0:  // past the client's 15 s time-out
        f["mode"] = "hang";
        f["holdMs"] = 20000;
        break;
      case 1:
        f["mode"] = "reset";
        break;
      case 2:  // the headers promise more than comes
        f["mode"] = "partial";
        f["raw"] = "1|13800138000|【测试】验证码";
        f["repeat"] = 4;
        break;
      case 3:
        f["mode"] = "status";
        f["status"] = 500;
        break;
      default: {
        // Garbage as a broken link or middlebox sends it: binary. A short reply of ordinary
        // characters is, by the platform's own rule, a message that ends a number's wait, and
        // random bytes would be one now and then; a control byte keeps it garbage.
        std::string bytes;
        const int n = std::uniform_int_distribution<int>(1, 300)(rng_);
        for (int i = 0; i < n; ++i) bytes.push_back(char(rng_() & 0xff));
        bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng_)] =
            char(rng_() % 9);
        f["mode"] = "raw";
        f["rawBase64"] = QByteArray::fromStdString(bytes).toBase64().toStdString();
      }
    }
    return f;
  }

  test::SimServer& sim_;
  std::mt19937 rng_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool faultsOn_ = true;
  long long lastSeq_ = -1;
  std::atomic<long long> requests_{0}, faults_{0};
};

// The run's shared state: the clock, the random source of the GUI-side choices, the codes.
struct Run {
  QElapsedTimer clock;
  std::mt19937 rng;
  SimDriver* driver = nullptr;
  std::vector<std::shared_ptr<Delivery>> deliveries;
  int nextCode = 0;
  bool delivering = true;  // off for the drain at the end

  qint64 now() const { return clock.elapsed(); }
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Delivers a fresh six-digit code to `number` through the sim's admin call `path`.
  std::shared_ptr<Delivery> deliver(const std::string& where, const std::string& number,
                                    const std::string& path, const std::string& textBefore) {
    auto d = std::make_shared<Delivery>();
    d->where = where;
    d->number = number;
    d->code = std::to_string(100000 + (nextCode++ * 7919) % 900000);
    deliveries.push_back(d);
    driver->deliver(d, path, {{"number", number}, {"text", textBefore + d->code + "。"}}, &clock);
    return d;
  }

  // A delivered code not yet shown: shown now if `text` holds it; lost past the deadline.
  // True once it is settled (shown, lost or refused).
  bool settle(Delivery& d, const QString& text) {
    std::lock_guard lock(driver->mutex());
    if (d.refused || d.shownMs >= 0 || d.lost) return true;
    if (d.deliveredMs < 0) return false;
    if (text.contains(QString::fromStdString(d.code))) {
      d.shownMs = now();
      return true;
    }
    if (now() - d.deliveredMs > kCodeDeadlineMs) {
      d.lost = true;
      std::fprintf(stderr, "soak: code %s for %s in %s not shown %lld s after delivery\n",
                   d.code.c_str(), d.number.c_str(), d.where.c_str(),
                   static_cast<long long>((now() - d.deliveredMs) / 1000));
      std::fprintf(stderr, "soak: the window shows:\n%s\n", text.left(4000).toUtf8().constData());
      return true;
    }
    return false;
  }

  struct Counts {
    int delivered = 0, shown = 0, lost = 0, pending = 0;
  };
  Counts counts() {
    std::lock_guard lock(driver->mutex());
    Counts c;
    for (const auto& d : deliveries) {
      if (d->deliveredMs < 0) continue;
      ++c.delivered;
      if (d->shownMs >= 0)
        ++c.shown;
      else if (d->lost)
        ++c.lost;
      else
        ++c.pending;
    }
    return c;
  }
};

QString treeText(QTreeWidget* tree) {
  QString all;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    for (int c = 0; c < tree->columnCount(); ++c) all += tree->topLevelItem(i)->text(c) + '\n';
  return all;
}

// One channel window, in a loop: take a number, let its SMS come after a while, wait until
// the code is shown, release, take again.
class ChannelLane {
 public:
  ChannelLane(Run& run, MainWindow* main, const char* button, const char* caption, bool foreign)
      : run_(run), main_(main), button_(button), caption_(caption), foreign_(foreign) {}

  bool open() {
    named<QToolButton>(main_, button_)->click();
    w_ = main_->channels()->window(QString::fromUtf8(caption_));
    if (!w_) return false;
    auto* search = named<QLineEdit>(w_, "编辑框4");
    if (foreign_) {
      auto* countries = named<QComboBox>(w_, "组合框_取号_项目列表1");
      if (!waitFor([&] { return countries->count() > 1; }, 60)) return false;
      countries->setCurrentIndex(1 + run_.uniform(0, countries->count() - 2));
      named<QCheckBox>(w_, "选择框4")->click();  // no filter
      search->setText(QStringLiteral("Telegram"));
      return true;
    }
    search->setText(QStringLiteral("京东"));
    auto* projects = named<QComboBox>(w_, "组合框_取号_项目列表");
    // The search may meet a fault: try again until the projects are there.
    for (int attempt = 0; attempt < 10 && projects->count() == 0; ++attempt) {
      named<QPushButton>(w_, "按钮2")->click();
      waitFor([&] { return projects->count() > 0; }, 20);
    }
    return projects->count() > 0;
  }

  ChannelWindow* window() const { return w_; }

  void tick() {
    auto* number = named<QLineEdit>(w_, "编辑框1");
    const QString status = named<QPlainTextEdit>(w_, "编辑框5")->toPlainText();
    const qint64 now = run_.now();
    switch (state_) {
      case State::Idle:
        if (now < nextAt_ || !run_.delivering) return;
        named<QPushButton>(w_, "按钮3")->click();
        enter(State::Taking, 40000);
        return;
      case State::Taking:
        if (!number->text().isEmpty() && !number->isEnabled()) {
          held_ = number->text().toStdString();
          enter(State::Held, run_.uniform(2000, 20000));
        } else if (now >= nextAt_) {
          enter(State::Idle, run_.uniform(500, 3000));  // the take failed: try again
        }
        return;
      case State::Held:
        if (now < nextAt_) return;
        if (!run_.delivering) {
          enter(State::Releasing, 0);
          return;
        }
        pending_ = run_.deliver(caption_, held_, foreign_ ? "/foreign/sms" : "/channels/sms",
                                foreign_ ? "Your code is " : "【京东】验证码");
        enter(State::Waiting, 0);
        return;
      case State::Waiting:
        if (!run_.settle(*pending_, status)) return;
        pending_.reset();
        enter(State::Releasing, run_.uniform(0, 5000));
        return;
      case State::Releasing:
        if (now < nextAt_) return;
        named<QPushButton>(w_, "按钮5")->click();
        enter(State::Released, 40000);
        return;
      case State::Released:
        if (number->text().isEmpty() && number->isEnabled())
          enter(State::Idle, run_.uniform(500, 5000));
        else if (now >= nextAt_)
          enter(State::Releasing, 0);  // the release met a fault: again
        return;
    }
  }

  bool settled() const { return state_ == State::Idle || state_ == State::Released; }

 private:
  enum class State { Idle, Taking, Held, Waiting, Releasing, Released };
  void enter(State s, qint64 afterMs) {
    state_ = s;
    nextAt_ = run_.now() + afterMs;
  }

  Run& run_;
  MainWindow* main_;
  const char* button_;
  const char* caption_;
  bool foreign_;
  ChannelWindow* w_ = nullptr;
  State state_ = State::Idle;
  qint64 nextAt_ = 0;
  std::string held_;
  std::shared_ptr<Delivery> pending_;
};

// The number page, in a loop: take five numbers, an SMS for each at a random time, once every
// code is shown release them all and take five again.
class NumberLane {
 public:
  NumberLane(Run& run, MainWindow* main) : run_(run), main_(main) {}

  bool open() {
    auto* projects = named<QComboBox>(main_, names::kNumberProjects);
    if (!waitFor(
            [&] {
              return projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0 &&
                     main_->isEnabled();
            },
            60))
      return false;
    projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
    named<QLineEdit>(main_, names::kNumberCount)->setText(QStringLiteral("5"));
    return true;
  }

  void tick() {
    auto* acquire = named<QPushButton>(main_, names::kNumberAcquire);
    auto* release = named<QPushButton>(main_, names::kNumberReleaseAll);
    auto* view = named<QTreeWidget>(main_, names::kNumberList);
    const qint64 now = run_.now();
    switch (state_) {
      case State::Idle:
        if (now < nextAt_ || !run_.delivering || !acquire->isEnabled() || !main_->isEnabled())
          return;
        acquire->click();
        enter(State::Taking, 0);
        return;
      case State::Taking: {
        if (!acquire->isEnabled()) return;
        codes_.clear();
        for (int i = 0; i < view->topLevelItemCount(); ++i)
          codes_.push_back({view->topLevelItem(i)->text(1).toStdString(),
                            run_.now() + run_.uniform(1000, 30000), nullptr});
        enter(codes_.empty() ? State::Idle : State::Held, run_.uniform(500, 3000));
        return;
      }
      case State::Held: {
        const QString shown = treeText(view);
        bool all = true;
        for (Code& c : codes_) {
          if (!c.delivery) {
            if (now >= c.at && run_.delivering)
              c.delivery = run_.deliver("号码页", c.number, "/sms", "【测试】验证码");
            all = all && !run_.delivering;
            continue;
          }
          all = run_.settle(*c.delivery, shown) && all;
        }
        if (all) enter(State::Releasing, run_.uniform(0, 5000));
        return;
      }
      case State::Releasing:
        if (now < nextAt_ || !release->isEnabled() || !main_->isEnabled()) return;
        release->click();
        enter(State::Released, 60000);
        return;
      case State::Released:
        if (view->topLevelItemCount() == 0 && acquire->isEnabled())
          enter(State::Idle, run_.uniform(500, 5000));
        else if (now >= nextAt_)
          enter(State::Releasing, 0);
        return;
    }
  }

  bool settled() const { return state_ == State::Idle || state_ == State::Released; }

 private:
  enum class State { Idle, Taking, Held, Releasing, Released };
  struct Code {
    std::string number;
    qint64 at;
    std::shared_ptr<Delivery> delivery;
  };
  void enter(State s, qint64 afterMs) {
    state_ = s;
    nextAt_ = run_.now() + afterMs;
  }

  Run& run_;
  MainWindow* main_;
  State state_ = State::Idle;
  qint64 nextAt_ = 0;
  std::vector<Code> codes_;
};

// 国外号[租用] fetching the SMS of a number rented beforehand: one SMS at a time arrives on it,
// the next after the last was shown. A fetch that stopped (the rental's reply met a fault) is
// started again.
class RentalLane {
 public:
  RentalLane(Run& run, MainWindow* main) : run_(run), main_(main) {}

  bool open(ChannelWindow* foreign) {
    named<QPushButton>(foreign, "按钮8")->click();
    w_ = main_->channels()->rentalWindow();
    if (!w_) return false;
    auto* numbers = named<QComboBox>(w_, "组合框_取号_项目列表1");
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (waitFor([&] { return numbers->currentText().startsWith(QStringLiteral("[")); }, 20))
        break;
      w_->reloadNumbers();
    }
    const QString item = numbers->currentText();
    if (!item.startsWith(QStringLiteral("["))) return false;
    number_ = item.mid(item.indexOf(']') + 1).toStdString();
    return true;
  }

  void tick() {
    auto* fetch = named<QPushButton>(w_, "按钮2");
    if (fetch->text() == QStringLiteral("开始获取") && run_.now() >= restartAt_) {
      fetch->click();
      restartAt_ = run_.now() + 3000;
    }
    if (pending_) {
      if (!run_.settle(*pending_, treeText(named<QTreeWidget>(w_, "超级列表框_取码_列表框"))))
        return;
      pending_.reset();
      nextAt_ = run_.now() + run_.uniform(5000, 40000);
    }
    if (run_.delivering && run_.now() >= nextAt_)
      pending_ = run_.deliver("国外号[租用]", number_, "/foreign/rental", "Your code is ");
  }

  bool settled() const { return !pending_; }

 private:
  Run& run_;
  MainWindow* main_;
  RentedNumbersWindow* w_ = nullptr;
  std::string number_;
  std::shared_ptr<Delivery> pending_;
  qint64 nextAt_ = 0, restartAt_ = 0;
};

struct Sample {
  int minute = 0;
  long rssKb = 0;
  int fds = 0, threads = 0;
  double stallMs = 0, stallCpuMs = 0, stallRunWaitMs = 0, ownStallMs = 0, ownLeastMs = 0;
  double machineGapMs = 0;
  long long requests = 0, faults = 0;
  Run::Counts codes;
};

void printSample(const Sample& s, const char* label) {
  std::printf(
      "%-6s min %3d  rss %7ld kB  fds %3d  threads %3d  max stall %6.1f ms (CPU %5.1f, "
      "waiting for a core %6.1f)  own %5.1f ms (at least %5.1f)  machine %5.1f ms  requests %7lld "
      "(faults %5lld)  "
      "codes delivered %5d shown %5d lost %d\n",
      label, s.minute, s.rssKb, s.fds, s.threads, s.stallMs, s.stallCpuMs, s.stallRunWaitMs,
      s.ownStallMs, s.ownLeastMs, s.machineGapMs, s.requests, s.faults, s.codes.delivered,
      s.codes.shown, s.codes.lost);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int seconds = 30 * 60;
  std::uint32_t seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(10, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--minutes") == 0) seconds = std::max(10, 60 * std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seed") == 0)
      seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  const bool judged = seconds >= 10 * 60;
  const int warmupMinutes = judged ? 5 : 0;
  std::printf("bench-soak: seed %u, %d s%s\n", seed, seconds,
              judged ? ", 5-minute warm-up" : " (short run: only crashes and lost codes judged)");
  std::fflush(stdout);

  test::SimServer sim;
  {
    nlohmann::json scenario = sim.admin("GET", "/scenario");
    scenario["smsDelaySeconds"] = nullptr;  // every SMS comes from the driver
    scenario["maxHeldPerUser"] = 1000;      // a release lost to a fault leaves a number held
    scenario["channels"] = {{"smsDelaySeconds", nullptr}, {"stock", 5000}};
    sim.loadScenario(scenario);
  }

  AppContext context;
  context.settings = Settings::defaults();
  context.settings.line1 = sim.line();
  context.settings.line2 = sim.line();
  context.settings.websiteHost = sim.websiteHost();
  context.settings.segmentServiceUrl = sim.segmentServiceUrl();
  probeSignIn(context.session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
  if (!signIn(context.session, "demo01", "demo123456").success) {
    std::fprintf(stderr, "bench-soak: sign-in failed\n");
    return 1;
  }
  {
    channels::ChannelContext c;
    c.credentials = {"demo01", "demo123456"};
    c.channelAddress = ServiceAddresses::build(sim.line()).foreignAddress;
    const auto out = channels::applyRental(c, "波兰号", "[m1]一个月", "1");
    if (out.message.rfind("申请成功", 0) != 0) {
      std::fprintf(stderr, "bench-soak: the rental failed: %s\n", out.message.c_str());
      return 1;
    }
  }
  MessageBox::setAnswerAll(true);

  Run run;
  run.rng.seed(seed ^ 0x5eedu);
  auto* main = new MainWindow(context, nullptr);
  main->show();
  if (!waitFor([&] { return main->isVisible() && main->isEnabled(); }, 60)) return 1;

  NumberLane numbers(run, main);
  std::vector<std::unique_ptr<ChannelLane>> channels;
  channels.push_back(
      std::make_unique<ChannelLane>(run, main, "超级按钮_收短信1", "收短信2", false));
  channels.push_back(
      std::make_unique<ChannelLane>(run, main, "超级按钮_收短信3", "收短信4", false));
  channels.push_back(std::make_unique<ChannelLane>(run, main, "超级按钮_收短信4", "通道5", false));
  channels.push_back(
      std::make_unique<ChannelLane>(run, main, "超级按钮_收短信6", "收短信6", false));
  channels.push_back(std::make_unique<ChannelLane>(run, main, "超级按钮_收短信5", "国外号", true));
  RentalLane rental(run, main);
  bool opened = numbers.open();
  for (auto& c : channels) opened = opened && c->open();
  opened = opened && rental.open(channels.back()->window());
  if (!opened) {
    std::fprintf(stderr, "bench-soak: opening the windows failed\n");
    return 1;
  }

  // From here on the faults, and the run's clock.
  SimDriver driver(sim, seed);
  run.driver = &driver;
  run.clock.start();
  MachineGaps machine;
  std::printf("the machine's own gaps watched per CPU%s\n",
              machine.realTime() ? ", at real-time priority" : "");
  Heartbeat heartbeat;
  heartbeat.setMachineGaps(&machine);
  heartbeat.start();

  QTimer lanes;
  QObject::connect(&lanes, &QTimer::timeout, [&] {
    numbers.tick();
    for (auto& c : channels) c->tick();
    rental.tick();
  });
  lanes.start(100);

  std::vector<Sample> samples;
  int minute = 0;
  auto sample = [&](const char* label) {
    Sample s;
    s.minute = minute;
    s.rssKb = statusKb("VmRSS:");
    s.fds = openDescriptors();
    s.threads = int(statusKb("Threads:"));
    s.stallMs = heartbeat.longestMs();
    s.stallCpuMs = heartbeat.longestCpuMs();
    s.stallRunWaitMs = heartbeat.longestRunWaitMs();
    s.ownStallMs = heartbeat.longestOwnMs();
    s.ownLeastMs = heartbeat.longestOwnLeastMs();
    s.machineGapMs = machine.takeLongestMs();
    s.requests = driver.requests();
    s.faults = driver.faults();
    s.codes = run.counts();
    heartbeat.start();
    samples.push_back(s);
    printSample(s, label);
  };
  QTimer minutes;
  QObject::connect(&minutes, &QTimer::timeout, [&] {
    ++minute;
    sample("");
  });
  minutes.start(60000);
  sample("start");

  // The run, then a drain: no new SMS or takes, faults off, until every code delivered has
  // been shown or given up on.
  waitFor([] { return false; }, seconds);
  run.delivering = false;
  driver.setFaults(false);
  const bool drained = waitFor(
      [&] {
        if (!numbers.settled() || !rental.settled()) return false;
        for (auto& c : channels)
          if (!c->settled()) return false;
        return run.counts().pending == 0;
      },
      int(kCodeDeadlineMs / 1000) + 60);
  minutes.stop();
  lanes.stop();
  sample("end");
  heartbeat.stop();

  // The verdict.
  bool ok = drained;
  if (!drained) std::printf("FAIL: the drain did not settle\n");
  const Sample& last = samples.back();
  if (last.codes.lost > 0) {
    std::printf("FAIL: %d codes lost\n", last.codes.lost);
    ok = false;
  }
  if (last.codes.delivered == 0) {
    std::printf("FAIL: no code was delivered\n");
    ok = false;
  }
  long baseRss = 0;
  int baseFds = 0, baseThreads = 0, maxFds = 0, maxThreads = 0;
  double maxStall = 0, maxOwnStall = 0, maxOwnLeast = 0;
  for (const Sample& s : samples) {
    if (s.minute == warmupMinutes) {
      baseRss = s.rssKb;
      baseFds = s.fds;
      baseThreads = s.threads;
    }
    if (s.minute > warmupMinutes || (!judged && &s != &samples.front())) {
      maxFds = std::max(maxFds, s.fds);
      maxThreads = std::max(maxThreads, s.threads);
      maxStall = std::max(maxStall, s.stallMs);
      maxOwnStall = std::max(maxOwnStall, s.ownStallMs);
      maxOwnLeast = std::max(maxOwnLeast, s.ownLeastMs);
    }
  }
  // Connections and pool threads come and go with the requests under way: a few either side
  // of the figure at the end of the warm-up is flat.
  constexpr int kSlack = 4;
  std::printf(
      "after the warm-up: rss %+ld kB, fds %d -> max %d, threads %d -> max %d, max stall %.1f "
      "ms, the client's own %.1f ms (at least %.1f ms)%s\n",
      last.rssKb - baseRss, baseFds, maxFds, baseThreads, maxThreads, maxStall, maxOwnStall,
      maxOwnLeast, judged ? "" : " (not judged in a short run)");
  if (judged) {
    if (last.rssKb - baseRss >= 2048) {
      std::printf("FAIL: resident memory grew %ld kB after the warm-up\n", last.rssKb - baseRss);
      ok = false;
    }
    if (maxFds > baseFds + kSlack || maxThreads > baseThreads + kSlack) {
      std::printf("FAIL: descriptors or threads grew after the warm-up\n");
      ok = false;
    }
    if (maxOwnStall > 50) {
      std::printf("FAIL: a GUI-thread stall of %.1f ms of the client's own\n", maxOwnStall);
      ok = false;
    }
  }
  std::printf("seed %u: %s\n", seed, ok ? "PASS" : "FAIL");
  std::fflush(stdout);

  driver.stop();
  sim.clearFaults();
  main->close();
  waitFor([&] { return !main->isVisible(); }, 10);
  requestPool().waitForDone();
  return ok ? 0 : 1;
}
