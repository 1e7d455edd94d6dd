// What the GUI thread was doing while it stalled. EventTimingApplication times the delivery
// of every event on the GUI thread (type, receiver, nesting depth); StallLog takes the
// heartbeat's gaps and, for each, the events that filled it. Phases (marks by the benchmark)
// split the stalls: e.g. while the main window is built, and after it is shown.
#pragma once

#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace smsdesk::bench {

inline qint64 steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct TimedEvent {
  qint64 startNs = 0, endNs = 0;
  qint64 cpuNs =
      0;  // the GUI thread's CPU time in it (-1: not taken); the rest was waiting for a core,
  long waits = 0;  // or blocked: the times the thread gave up its core (a lock, a file, a join)
  int depth = 0;   // 0: delivered by the event loop; more: sent from inside another event
  QEvent::Type type = QEvent::None;
  QString receiver;
};

// Replaces QApplication: every event delivered on the GUI thread is timed. Kept: events
// from the event loop taking >= 0.1 ms and nested ones taking >= 0.5 ms, the newest
// kKeep of them. The CPU time and blocking take system calls, which would weigh on the
// figures where a handler sends an event to each of hundreds of widgets (disabling the main
// window, building it): so they are taken for the events from the event loop and for paints
// only (a paint may wait for Qt's raster threads). BENCH_NO_EVENT_TIMING=1 turns it all off,
// to see what it costs.
class EventTimingApplication : public QApplication {
 public:
  EventTimingApplication(int& argc, char** argv)
      : QApplication(argc, argv), timing_(!qEnvironmentVariableIsSet("BENCH_NO_EVENT_TIMING")) {}

  bool notify(QObject* receiver, QEvent* event) override {
    if (!timing_ || QThread::currentThread() != thread())
      return QApplication::notify(receiver, event);
    // Taken before delivery: a DeferredDelete (or a handler) may delete the receiver.
    const char* cls = receiver->metaObject()->className();
    QString name = receiver->objectName();
    const QObject* named = nullptr;
    if (name.isEmpty())
      for (QObject* up = receiver->parent(); up && !named; up = up->parent())
        if (!up->objectName().isEmpty()) named = up;
    const char* namedCls = named ? named->metaObject()->className() : nullptr;
    const QString namedName = named ? named->objectName() : QString();
    const QEvent::Type type = event->type();

    const int depth = depth_++;
    const bool full = depth == 0 || type == QEvent::Paint;
    const qint64 start = steadyNs();
    const qint64 cpuStart = full ? threadCpuNs() : 0;
    const long waitsStart = full ? voluntarySwitches() : 0;
    const bool result = QApplication::notify(receiver, event);
    const long waits = full ? voluntarySwitches() - waitsStart : 0;
    const qint64 cpu = full ? threadCpuNs() - cpuStart : -1;
    const qint64 end = steadyNs();
    --depth_;
    if (end - start >= (depth == 0 ? 100000 : 500000)) {
      QString what = QString::fromLatin1(cls);
      if (!name.isEmpty()) what += QStringLiteral(" '%1'").arg(name);
      if (namedCls) what += QStringLiteral(" in %1 '%2'").arg(QLatin1String(namedCls), namedName);
      kept_.push_back({start, end, cpu, waits, depth, type, what});
      if (kept_.size() > kKeep) kept_.pop_front();
    }
    return result;
  }

  // The kept events that overlap [fromNs, toNs], oldest first.
  std::vector<TimedEvent> eventsIn(qint64 fromNs, qint64 toNs) const {
    std::vector<TimedEvent> out;
    for (const TimedEvent& e : kept_)
      if (e.endNs > fromNs && e.startNs < toNs) out.push_back(e);
    return out;
  }

  static QString typeName(QEvent::Type type) {
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QStringLiteral("Event%1").arg(int(type));
  }

 private:
  const bool timing_;
  static long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
  }

  static constexpr std::size_t kKeep = 50000;
  int depth_ = 0;
  std::deque<TimedEvent> kept_;
};

// The heartbeat's gaps over kStallNs, each with what filled it, by phase. A gap in which
// phases were marked is cut at the marks: e.g. the gap in which the main window is built and
// shown and then first painted gives a stall for the building (up to the "shown" mark) and
// one after it.
class StallLog {
 public:
  static constexpr qint64 kStallNs = 8000000;

  StallLog(EventTimingApplication& app, Heartbeat& heartbeat) : app_(app) {
    heartbeat.onGap(kStallNs, [this](qint64 gapNs, qint64 cpuNs) {
      const qint64 end = steadyNs();
      recordGap(end - gapNs, end, cpuNs);
    });
  }

  // From now on, stalls belong to `phase`.
  void mark(const char* phase) { marks_.push_back({steadyNs(), phase}); }

  // The longest stall of a phase, in ms (0 if it had none over kStallNs).
  double longestMs(const std::string& phase) const {
    double longest = 0;
    for (const Stall& s : stalls_)
      if (s.phase == phase) longest = std::max(longest, (s.endNs - s.startNs) / 1e6);
    return longest;
  }

  // The most CPU time the GUI thread spent in one stall of the phase, in ms: the part of a
  // stall that is the program's own work rather than waiting for a core.
  double mostCpuMs(const std::string& phase) const {
    double most = 0;
    for (const Stall& s : stalls_)
      if (s.phase == phase) most = std::max(most, s.cpuNs / 1e6);
    return most;
  }

  // Prints the phase's stalls, longest first (at most `limit`), each with what filled it.
  void print(const std::string& phase, std::size_t limit = 12) const {
    std::vector<const Stall*> list;
    for (const Stall& s : stalls_)
      if (s.phase == phase) list.push_back(&s);
    std::sort(list.begin(), list.end(), [](const Stall* a, const Stall* b) {
      return a->endNs - a->startNs > b->endNs - b->startNs;
    });
    std::printf("  stalls over %.0f ms (%s): %zu%s\n", kStallNs / 1e6, phase.c_str(), list.size(),
                list.size() > limit ? ", the longest listed" : "");
    for (std::size_t i = 0; i < list.size() && i < limit; ++i) {
      const Stall& s = *list[i];
      std::printf(
          "    %.1f ms (GUI thread on CPU %.1f ms), at +%.2f s%s:\n", (s.endNs - s.startNs) / 1e6,
          s.cpuNs / 1e6, (s.startNs - origin()) / 1e9,
          s.gapNs != s.endNs - s.startNs
              ? qPrintable(QStringLiteral(", part of a %1 ms gap").arg(s.gapNs / 1e6, 0, 'f', 1))
              : "");
      for (const std::string& line : s.what) std::printf("      %s\n", line.c_str());
    }
  }

 private:
  struct Stall {
    qint64 startNs, endNs, cpuNs, gapNs;
    std::string phase;
    std::vector<std::string> what;
  };

  static std::string line(qint64 ns, qint64 cpuNs, long waits, const QString& what) {
    if (cpuNs < 0)
      return QStringLiteral("%1 ms  %2").arg(ns / 1e6, 5, 'f', 1).arg(what).toStdString();
    return QStringLiteral("%1 ms (CPU %2%3)  %4")
        .arg(ns / 1e6, 5, 'f', 1)
        .arg(cpuNs / 1e6, 4, 'f', 1)
        .arg(waits > 0 ? QStringLiteral(", blocked %1x").arg(waits) : QString())
        .arg(what)
        .toStdString();
  }

  static qint64 overlap(const TimedEvent& e, qint64 fromNs, qint64 toNs) {
    return std::max<qint64>(0, std::min(e.endNs, toNs) - std::max(e.startNs, fromNs));
  }

  // An event's CPU time that falls in [fromNs, toNs], pro rata.
  static qint64 cpuIn(const TimedEvent& e, qint64 fromNs, qint64 toNs) {
    const qint64 length = e.endNs - e.startNs;
    return length > 0 && e.cpuNs > 0 ? qint64(double(e.cpuNs) * overlap(e, fromNs, toNs) / length)
                                     : 0;
  }

  qint64 origin() const { return marks_.empty() ? 0 : marks_.front().first; }

  void recordGap(qint64 startNs, qint64 endNs, qint64 cpuNs) {
    std::string phase = "before the first mark";
    std::vector<std::pair<qint64, std::string>> cuts;  // segment starts and their phases
    for (const auto& [at, name] : marks_) {
      if (at <= startNs)
        phase = name;
      else if (at < endNs)
        cuts.push_back({at, name});
    }
    cuts.insert(cuts.begin(), {startNs, phase});
    // The gap's CPU time outside event delivery is shared out by length.
    const std::vector<TimedEvent> events = app_.eventsIn(startNs, endNs);
    qint64 eventCpu = 0;
    for (const TimedEvent& e : events)
      if (e.depth == 0) eventCpu += cpuIn(e, startNs, endNs);
    const qint64 otherCpu = std::max<qint64>(0, cpuNs - eventCpu);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const qint64 from = cuts[i].first, to = i + 1 < cuts.size() ? cuts[i + 1].first : endNs;
      if (to - from <= kStallNs) continue;
      qint64 cpu = qint64(double(otherCpu) * (to - from) / (endNs - startNs));
      for (const TimedEvent& e : events)
        if (e.depth == 0) cpu += cpuIn(e, from, to);
      record(from, to, cpu, endNs - startNs, cuts[i].second, events);
    }
  }

  void record(qint64 startNs, qint64 endNs, qint64 cpuNs, qint64 gapNs, const std::string& phase,
              const std::vector<TimedEvent>& events) {
    Stall stall{startNs, endNs, cpuNs, gapNs, phase, {}};
    // The events the event loop delivered in the stall, summed by type and receiver, the
    // largest first; under the longest one, the slowest events sent from inside it.
    struct Sum {
      qint64 ns = 0, cpuNs = 0;
      long waits = 0;
      int count = 0;
    };
    std::map<QString, Sum> byWhat;
    qint64 covered = 0, coveredCpu = 0;
    const TimedEvent* longest = nullptr;
    for (const TimedEvent& e : events) {
      const qint64 inside = overlap(e, startNs, endNs);
      if (e.depth != 0 || inside == 0) continue;
      covered += inside;
      coveredCpu += cpuIn(e, startNs, endNs);
      Sum& entry =
          byWhat[EventTimingApplication::typeName(e.type) + QStringLiteral(" -> ") + e.receiver];
      entry.ns += inside;
      entry.cpuNs += cpuIn(e, startNs, endNs);
      entry.waits += e.waits;
      entry.count += 1;
      if (!longest || e.endNs - e.startNs > longest->endNs - longest->startNs) longest = &e;
    }
    std::vector<std::pair<Sum, QString>> ranked;
    for (const auto& [what, sum] : byWhat)
      ranked.push_back(
          {sum, sum.count > 1 ? QStringLiteral("%1 (x%2)").arg(what).arg(sum.count) : what});
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
    for (std::size_t i = 0; i < ranked.size() && i < 5; ++i)
      stall.what.push_back(
          line(ranked[i].first.ns, ranked[i].first.cpuNs, ranked[i].first.waits, ranked[i].second));
    if (longest) {
      std::vector<const TimedEvent*> nested;
      for (const TimedEvent& e : events)
        if (e.depth > 0 && e.startNs >= longest->startNs && e.endNs <= longest->endNs)
          nested.push_back(&e);
      std::sort(nested.begin(), nested.end(), [](const TimedEvent* a, const TimedEvent* b) {
        return a->endNs - a->startNs > b->endNs - b->startNs;
      });
      for (std::size_t i = 0; i < nested.size() && i < 4; ++i)
        stall.what.push_back(
            line(nested[i]->endNs - nested[i]->startNs, nested[i]->cpuNs, nested[i]->waits,
                 QStringLiteral("  inside the longest: %1 -> %2 (depth %3)")
                     .arg(EventTimingApplication::typeName(nested[i]->type), nested[i]->receiver)
                     .arg(nested[i]->depth)));
    }
    // Off CPU there, the thread was sleeping until the tick or waiting for a core.
    stall.what.push_back(line((endNs - startNs) - covered, std::max<qint64>(0, cpuNs - coveredCpu),
                              0,
                              QStringLiteral("outside event delivery (the 5 ms tick itself, "
                                             "waiting for a core, the benchmark's checks)")));
    stalls_.push_back(std::move(stall));
  }

  EventTimingApplication& app_;
  std::vector<std::pair<qint64, std::string>> marks_;
  std::vector<Stall> stalls_;
};

}  // namespace smsdesk::bench
