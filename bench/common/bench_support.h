// What the GUI benchmarks share: waiting in the event loop without spinning, and the
// heartbeat that measures the longest stall of the GUI thread.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace smsdesk::bench {
inline long peakKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
  return -1;
}

// Sleeps in the event loop until an event comes; the timer bounds the sleep to 20 ms, so a
// condition that no event announces is looked at again. (processEvents with a time limit
// drops WaitForMoreEvents and would spin, taking a core from the workers and the sim.)
inline void waitForEvents() {
  QTimer wake;
  wake.start(20);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Processes events until `done` holds; false after `seconds`.
inline bool waitFor(const std::function<bool()>& done, int seconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    waitForEvents();
  }
  return true;
}

// CPU time of the calling thread, in ns.
inline qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Time the calling thread has spent ready to run but waiting for a core, in ns (the second
// figure of /proc/thread-self/schedstat); -1 where the kernel does not keep it.
inline qint64 threadRunWaitNs() {
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return -1;
  unsigned long long onCpu = 0, waiting = 0;
  const bool read = std::fscanf(f, "%llu %llu", &onCpu, &waiting) == 2;
  std::fclose(f);
  return read ? qint64(waiting) : -1;
}

// One thread per CPU, each held to its CPU and doing nothing but sleep 5 ms at a time: the
// gaps one sees are the machine's (that virtual CPU not run by the host), since it has no work
// of its own and, at real-time priority, nothing in this machine runs before it. A GUI-thread
// stall that the gaps of the CPU it slept and woke on cover is not the program's.
class MachineGaps {
 public:
  MachineGaps() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_SET(0, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && cpu < kMaxCpus; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        threads_.emplace_back([this, cpu] { watch(cpu); });
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(threads_.back().native_handle(), sizeof one, &one);
        sched_param param{};
        param.sched_priority = 1;
        if (pthread_setschedparam(threads_.back().native_handle(), SCHED_FIFO, &param) == 0)
          realTime_ = true;
      }
  }
  ~MachineGaps() {
    stopping_ = true;
    for (auto& t : threads_) t.join();
  }
  MachineGaps(const MachineGaps&) = delete;
  MachineGaps& operator=(const MachineGaps&) = delete;

  // Steady-clock time in ns, the clock both sides compare on.
  static qint64 nanos(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }
  static qint64 nowNs() { return nanos(std::chrono::steady_clock::now()); }
  // How much of [from, to] the gaps of `cpu` covered; with cpu -1, of whichever CPU covered
  // most.
  qint64 coveredNs(qint64 from, qint64 to, int cpu = -1) const {
    std::lock_guard lock(mutex_);
    qint64 most = 0;
    for (int c = 0; c < kMaxCpus; ++c) {
      if (cpu >= 0 && c != cpu) continue;
      qint64 covered = 0;
      for (const auto& g : gaps_[c])
        covered += std::max<qint64>(0, std::min(to, g.to) - std::max(from, g.from));
      most = std::max(most, covered);
    }
    return most;
  }
  // The longest gap on any CPU since the last call.
  double takeLongestMs() {
    std::lock_guard lock(mutex_);
    const double ms = longest_ / 1e6;
    longest_ = 0;
    return ms;
  }
  // Whether the watchers run at real-time priority (they need the right to; without it they
  // still see the host's gaps, less sharply under load).
  bool realTime() const { return realTime_; }

 private:
  static constexpr qint64 kOverNs = 15000000;
  static constexpr int kMaxCpus = 64;
  struct Gap {
    qint64 from, to;
  };

  void watch(int cpu) {
    auto last = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = std::chrono::steady_clock::now();
      const qint64 gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
      if (gap > kOverNs) {
        std::lock_guard lock(mutex_);
        gaps_[cpu].push_back({nanos(last), nanos(now)});
        if (gaps_[cpu].size() > 4096) gaps_[cpu].pop_front();
        longest_ = std::max(longest_, gap);
      }
      last = now;
    }
  }

  mutable std::mutex mutex_;
  std::array<std::deque<Gap>, kMaxCpus> gaps_;
  qint64 longest_ = 0;
  std::atomic<bool> stopping_{false};
  bool realTime_ = false;
  std::vector<std::thread> threads_;
};

// The longest gap between two ticks of a 5 ms timer is the longest stall of the GUI thread.
// Its CPU time in that gap tells the program's own work from waiting for a core. On a shared
// machine it also keeps the longest gap less the time the thread was ready but had no core,
// and less what MachineGaps, if given, saw the thread's CPU stop for at the same time:
// the part of a stall the program itself made (its work, and what it waited on).
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
  }
  void start() {
    last_ = 0;
    longest_ = 0;
    longestCpu_ = 0;
    longestRunWait_ = 0;
    longestOwn_ = 0;
    longestOwnLeast_ = 0;
    timer_.start(5);
  }
  void stop() { timer_.stop(); }
  // Told of every gap longer than `overNs` as it ends: its length and the GUI thread's CPU
  // time in it.
  void onGap(qint64 overNs, std::function<void(qint64 gapNs, qint64 cpuNs)> listener) {
    gapOverNs_ = overNs;
    gapListener_ = std::move(listener);
  }
  void setMachineGaps(const MachineGaps* machine) { machine_ = machine; }
  double longestMs() const { return longest_ / 1e6; }
  double longestCpuMs() const { return longestCpu_ / 1e6; }
  // Of the longest gap: the time the GUI thread waited for a core.
  double longestRunWaitMs() const { return longestRunWait_ / 1e6; }
  // The longest gap less the time the thread waited for a core in it or the machine's gap,
  // whichever is larger: the most the program itself can have made.
  double longestOwnMs() const { return longestOwn_ / 1e6; }
  // The least: each gap less both (a thread not queued while the host stopped its CPU waits
  // after the stop, apart from it), and never less than the thread's CPU time in the gap.
  double longestOwnLeastMs() const { return longestOwnLeast_ / 1e6; }

 private:
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const qint64 runWait = threadRunWaitNs();
    if (last_ && now - last_ > 20000000 && qEnvironmentVariableIsSet("BENCH_TRACE"))
      std::fprintf(stderr, "stall %.1f ms (%.1f ms on CPU) at %.2f s, peak %ld kB\n",
                   (now - last_) / 1e6, (cpu - lastCpu_) / 1e6, now / 1e9, peakKb());
    if (last_ && gapListener_ && now - last_ > gapOverNs_)
      gapListener_(now - last_, cpu - lastCpu_);
    const qint64 waited = runWait >= 0 && lastRunWait_ >= 0 ? runWait - lastRunWait_ : 0;
    if (last_ && now - last_ > longest_) {
      longest_ = now - last_;
      longestCpu_ = cpu - lastCpu_;
      longestRunWait_ = waited;
    }
    const qint64 nowSteady = MachineGaps::nowNs();
    const int cpuNow = sched_getcpu();
    if (last_) {
      // The thread slept on one CPU and may have woken on another: the gaps of either count,
      // but not over the time the thread was running (the other CPU's gap may fall there).
      const qint64 gap = now - last_, ran = cpu - lastCpu_;
      const qint64 machine =
          machine_ ? std::min(gap - ran,
                              std::max(machine_->coveredNs(lastSteady_, nowSteady, lastCpuIndex_),
                                       machine_->coveredNs(lastSteady_, nowSteady, cpuNow)))
                   : 0;
      longestOwn_ = std::max(longestOwn_, gap - std::max(waited, machine));
      longestOwnLeast_ = std::max(longestOwnLeast_, std::max(ran, gap - waited - machine));
    }
    lastSteady_ = nowSteady;
    lastCpuIndex_ = cpuNow;
    last_ = now;
    lastCpu_ = cpu;
    lastRunWait_ = runWait;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0, lastCpu_ = 0, longestCpu_ = 0;
  qint64 lastRunWait_ = -1, longestRunWait_ = 0, longestOwn_ = 0, longestOwnLeast_ = 0;
  qint64 lastSteady_ = 0;
  const MachineGaps* machine_ = nullptr;
  int lastCpuIndex_ = -1;
  qint64 gapOverNs_ = 0;
  std::function<void(qint64, qint64)> gapListener_;
};

// Keeps processing events for `ms`, so what a change queued (layout, paint) happens meanwhile.
inline void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) waitForEvents();
}

}  // namespace smsdesk::bench
