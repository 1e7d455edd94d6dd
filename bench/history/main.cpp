// A history of 100 000 entries (two in three with an SMS). Prints:
// - a filtered search (number part, project, code, SMS text, a date range; newest first, every
//   match read with its SMS): median and slowest of repeated runs;
// - writing one code on the writer's thread: the store's own commit, and codeArrived as a
//   poller calls it (hand-over to the worker, lookup of the entry, commit, answer);
// - the longest stall of the GUI thread while the page "历史记录" opens with every entry
//   and is scrolled from top to bottom.
//
//   QT_QPA_PLATFORM=offscreen bench-history [--entries N]      (default 100000)
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/history/history_page.h"
#include "core/history/history_recorder.h"
#include "core/history/history_store.h"
#include "gui/history/history_page.h"

using namespace smsdesk;
using namespace smsdesk::bench;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Durations in ms. p99 is filled for every series but printed only for the two write measurements.
struct Figures {
  double median = 0, p99 = 0, slowest = 0;
};

// Takes the vector by value, so sorting leaves the caller's order alone; it must hold at least one
// figure. The indexes round down after scaling: 500 runs give ms[250] as the median and ms[495] as
// the 99th percentile, with four figures above it. With 15 runs the median is ms[7], and the
// percentile index is 14, the same element as the slowest.
Figures summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

const char* const kProjects[] = {"某某网",   "快递100",  "外卖平台", "社交应用",
                                 "游戏大厅", "银行服务", "视频会员", "打车出行"};

// Fills the store with `count` entries for demo01, oldest first. The fixed seed repeats the same
// projects, numbers and codes on each run; only the times move with the clock. Entries are 140 s
// apart from 170 days ago, so 100000 of them span about 162 days and end about 8 days before now.
void fill(const std::string& path, int count) {
  HistoryStore store;
  store.open(path);
  std::mt19937 random(7);
  const std::int64_t start = nowSeconds() - 170LL * 24 * 3600;
  std::vector<HistoryEntry> batch;
  for (int i = 0; i < count; ++i) {
    HistoryEntry e;
    e.user = "demo01";
    const int project = static_cast<int>(random() % 8);
    e.projectId = std::to_string(1001 + project);
    e.projectName = kProjects[project];
    // Eleven digits from 13000000000 to 13999999998. The later codeArrived measurement uses
    // numbers from 14000000000 up, so it never meets one of these.
    e.number = std::to_string(13000000000LL + static_cast<long long>(random() % 999999999));
    e.source = "取号";
    e.takenAt = start + static_cast<std::int64_t>(i) * 140;
    e.end = i % 3 == 0 ? HistoryEnd::TimedOut : HistoryEnd::Released;
    // Of i = 0, 1, 2 the first timed out without an SMS and the other two were released with one,
    // and so on in threes.
    if (i % 3 != 0) {
      const std::string code = std::to_string(100000 + random() % 900000);
      // The project name is part of the text, so the SMS search for "外卖" has matches to find.
      e.messages.push_back(
          {e.takenAt + 30,
           "【" + e.projectName + "】您的验证码是" + code + "，5分钟内有效，请勿泄露。", code});
    }
    batch.push_back(std::move(e));
    if (batch.size() == 5000) {
      store.addEntries(batch);
      batch.clear();
    }
  }
  // The rest below 5000. With the default 100000 the loop has already stored 20 full batches, and
  // this one is empty.
  store.addEntries(batch);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000;
  // Stops one short of the end, so argv[i + 1] exists; a trailing --entries without a value leaves
  // the default.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
  QApplication app(argc, argv);

  // mkdtemp writes the directory's final name over the X's in place, so it needs a modifiable
  // string.
  std::string pattern = (fs::temp_directory_path() / "bench-history-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const std::string path = (dir / "history.sqlite3").string();
  auto start = Steady::now();
  fill(path, entries);
  std::printf("history of %d entries made in %.0f ms, file %.1f MB\n", entries, msSince(start),
              fs::file_size(path) / 1e6);

  // Searches as the page and the CLI make them: a connection of their own, the newest
  // kHistoryPageRows matches with their SMS.
  HistoryCommands searcher(path, "demo01", true);
  // A window from 30 to 23 days back. The entries start 170 days back at 140 s each, so it takes
  // roughly 86400 of them to reach it; a much smaller --entries leaves this search without
  // matches.
  const std::string monthAgo = localTimeText(nowSeconds() - 30LL * 24 * 3600).substr(0, 10);
  const std::string weekLater = localTimeText(nowSeconds() - 23LL * 24 * 3600).substr(0, 10);
  struct Search {
    const char* name;
    HistoryQuery query;
  };
  const Search searches[] = {
      {"number part \"8888\"", {.number = "8888"}},
      {"project id 1003", {.project = "1003"}},
      {"project name part \"快递\"", {.project = "快递"}},
      {"code \"123456\" (none)", {.text = "123456"}},
      {"SMS text \"外卖\" + number \"139\"", {.number = "139", .text = "外卖"}},
      {"one week", {.since = monthAgo, .until = weekLater}},
      {"no filter (the page opening)", {}},
  };
  std::printf(
      "\nfiltered search, newest %zu with their SMS (ms, median / slowest of 15; then the "
      "median CPU time of the searching thread, which a busy machine does not inflate):\n",
      kHistoryPageRows);
  for (const Search& s : searches) {
    std::vector<double> runs, cpu;
    std::size_t found = 0;
    for (int i = 0; i < 15; ++i) {
      start = Steady::now();
      // Read inside the wall-clock interval at both ends. It counts the calling thread only, which
      // is enough because the search runs on it.
      const qint64 cpuStart = threadCpuNs();
      found = searcher.search(s.query).entries->size();
      cpu.push_back((threadCpuNs() - cpuStart) / 1e6);
      runs.push_back(msSince(start));
    }
    const Figures f = summarise(runs);
    std::printf("  %-36s %5zu shown  %6.2f / %6.2f   cpu %6.2f\n", s.name, found, f.median,
                f.slowest, summarise(cpu).median);
  }
  start = Steady::now();
  const std::size_t all = searcher.search({}, 0).entries->size();
  std::printf("  %-36s %5zu read   %6.2f (the CSV export, on a worker)\n", "everything", all,
              msSince(start));

  // Writing one code: the worker's own cost, then as a poller sees it.
  {
    HistoryStore writer;
    writer.open(path);
    std::vector<double> commit;
    for (int i = 0; i < 500; ++i) {
      // The lookup stays outside the timed part, since the clock restarts after it. If no entry
      // has this number, the SMS goes to id 1.
      const auto id = writer.latestEntry("demo01", "13000000001", "");
      start = Steady::now();
      writer.addSms(id.value_or(1), {nowSeconds(), "验证码 " + std::to_string(i), "1"});
      commit.push_back(msSince(start));
    }
    const Figures f = summarise(commit);
    std::printf(
        "\nwriting one code on the worker (ms, median / 99th percentile / slowest of 500): "
        "%.3f / %.3f / %.3f\n",
        f.median, f.p99, f.slowest);
  }
  {
    HistoryWriter writer(path, "demo01", 180);
    writer.enabled();
    std::vector<double> roundTrip;
    for (int i = 0; i < 500; ++i) {
      // A new number each round, so the entry just made by numberTaken is the one that fits the
      // code. The clock starts after that call and covers codeArrived alone.
      const std::string number = std::to_string(14000000000LL + i);
      writer.numberTaken({"1001", "某某网", number, "取号"});
      start = Steady::now();
      writer.codeArrived({"1001", "某某网", number, "取号"}, "验证码 " + std::to_string(i), "1");
      roundTrip.push_back(msSince(start));
    }
    const Figures f = summarise(roundTrip);
    std::printf(
        "a code kept before it is shown, as the poller waits for it (ms, median / 99th "
        "percentile / slowest of 500): %.3f / %.3f / %.3f\n",
        f.median, f.p99, f.slowest);
  }

  // The page with every entry: opening it, then scrolling it through.
  auto commands = std::make_shared<HistoryCommands>(path, "demo01", true);
  gui::HistoryPage page(commands);
  page.resize(1100, 650);
  Heartbeat beat;
  beat.start();
  int refreshed = 0;
  // Connected before show(), so the first refresh cannot be missed.
  QObject::connect(&page, &gui::HistoryPage::refreshed, [&refreshed] { ++refreshed; });
  QElapsedTimer shown;
  shown.start();
  page.show();
  if (!waitFor([&] { return refreshed > 0; }, 120)) {
    std::fprintf(stderr, "bench-history: the page did not fill\n");
    return 1;
  }
  const double openMs = shown.elapsed();
  // The heartbeat still runs here, so laying out and painting the new rows counts towards opening.
  // A stall is also recorded only by the tick that ends it, which needs the event loop to run once
  // more before stop().
  settle(200);
  beat.stop();
  // Copied now because the next start() resets the heartbeat's figures.
  const double openStall = beat.longestMs(), openStallCpu = beat.longestCpuMs();

  auto* view = page.findChild<QTableView*>(QString::fromUtf8(gui::names::kHistoryTable));
  QScrollBar* bar = view->verticalScrollBar();
  beat.start();
  const int steps = 400;
  for (int i = 0; i <= steps; ++i) {
    // Multiplied in 64 bits: a maximum of 6000000 times 400 is 2.4 billion, more than an int
    // holds. Dividing last makes step 400 land exactly on the maximum.
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps));
    // Lets each position paint and the heartbeat tick between moves; without it the whole loop
    // would count as one long gap.
    QCoreApplication::processEvents();
  }
  // The jump back to the top, with its repaint, still counts in the scrolling figure.
  bar->setValue(0);
  settle(100);
  beat.stop();
  std::printf(
      "\npage 历史记录 showing %d rows: filled %.0f ms after it was shown; longest GUI stall while "
      "opening %.1f ms (%.1f ms on CPU); while scrolling top to bottom in %d steps %.1f ms "
      "(%.1f ms on CPU)\n",
      page.model()->rowCount(), openMs, openStall, openStallCpu, steps, beat.longestMs(),
      beat.longestCpuMs());
  std::printf("peak memory %ld kB\n", peakKb());

  page.close();
  // Waits for the pool's requests before the directory with the database is removed below.
  gui::requestPool().waitForDone();
  // With an error code, remove_all reports a failure there instead of throwing, so leftover files
  // do not change the exit status.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
