// What the GUI thread was doing while it stalled. EventTimingApplication times the delivery
// of every event on the GUI thread (type, receiver, nesting depth); StallLog takes the
// heartbeat's gaps and, for each, the events that filled it. Phases (marks by the benchmark)
// split the stalls: e.g. while the main window is built, and after it is shown.
#pragma once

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
  int depth = 0;  // 0: delivered by the event loop; more: sent from inside another event
  QEvent::Type type = QEvent::None;
  QString receiver;
};

// Replaces QApplication: every event delivered on the GUI thread is timed. Kept: events
// from the event loop taking >= 0.1 ms and nested ones taking >= 0.5 ms, the newest
// kKeep of them.
class EventTimingApplication : public QApplication {
 public:
  EventTimingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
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
    const qint64 start = steadyNs();
    const bool result = QApplication::notify(receiver, event);
    const qint64 end = steadyNs();
    --depth_;
    if (end - start >= (depth == 0 ? 100000 : 500000)) {
      QString what = QString::fromLatin1(cls);
      if (!name.isEmpty()) what += QStringLiteral(" '%1'").arg(name);
      if (namedCls) what += QStringLiteral(" in %1 '%2'").arg(QLatin1String(namedCls), namedName);
      kept_.push_back({start, end, depth, type, what});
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
  static constexpr std::size_t kKeep = 50000;
  int depth_ = 0;
  std::deque<TimedEvent> kept_;
};

// The heartbeat's gaps over kStallNs, each with what filled it, by phase.
class StallLog {
 public:
  static constexpr qint64 kStallNs = 8000000;

  StallLog(EventTimingApplication& app, Heartbeat& heartbeat) : app_(app) {
    heartbeat.onGap(kStallNs, [this](qint64 gapNs, qint64 cpuNs) {
      const qint64 end = steadyNs();
      record(end - gapNs, end, cpuNs);
    });
  }

  // From now on, stalls belong to `phase`; a stall that spans marks belongs to the first
  // phase marked inside it (so the stall in which the main window is built belongs to the
  // building, though its heartbeat resumes only after the window is shown).
  void mark(const char* phase) { marks_.push_back({steadyNs(), phase}); }

  // The longest stall of a phase, in ms (0 if it had none over kStallNs).
  double longestMs(const std::string& phase) const {
    double longest = 0;
    for (const Stall& s : stalls_)
      if (s.phase == phase) longest = std::max(longest, (s.endNs - s.startNs) / 1e6);
    return longest;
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
      std::printf("    %.1f ms (GUI thread on CPU %.1f ms), at +%.2f s:\n",
                  (s.endNs - s.startNs) / 1e6, s.cpuNs / 1e6, (s.startNs - origin()) / 1e9);
      for (const std::string& line : s.what) std::printf("      %s\n", line.c_str());
    }
  }

 private:
  struct Stall {
    qint64 startNs, endNs, cpuNs;
    std::string phase;
    std::vector<std::string> what;
  };

  qint64 origin() const { return marks_.empty() ? 0 : marks_.front().first; }

  std::string phaseOf(qint64 startNs, qint64 endNs) const {
    std::string phase = "before the first mark";
    for (const auto& [at, name] : marks_) {
      if (at > endNs) break;
      if (at > startNs) return name;
      phase = name;
    }
    return phase;
  }

  void record(qint64 startNs, qint64 endNs, qint64 cpuNs) {
    Stall stall{startNs, endNs, cpuNs, phaseOf(startNs, endNs), {}};
    // The events the event loop delivered in the gap, summed by type and receiver, the
    // largest first; under the largest one, the slowest events sent from inside it.
    const std::vector<TimedEvent> events = app_.eventsIn(startNs, endNs);
    std::map<QString, std::pair<qint64, int>> byWhat;
    qint64 covered = 0;
    const TimedEvent* largest = nullptr;
    for (const TimedEvent& e : events) {
      if (e.depth != 0) continue;
      const qint64 inside = std::min(e.endNs, endNs) - std::max(e.startNs, startNs);
      covered += inside;
      auto& entry =
          byWhat[EventTimingApplication::typeName(e.type) + QStringLiteral(" -> ") + e.receiver];
      entry.first += inside;
      entry.second += 1;
      if (!largest || e.endNs - e.startNs > largest->endNs - largest->startNs) largest = &e;
    }
    std::vector<std::pair<qint64, QString>> ranked;
    for (const auto& [what, sum] : byWhat)
      ranked.push_back({sum.first, sum.second > 1
                                       ? QStringLiteral("%1 (x%2)").arg(what).arg(sum.second)
                                       : what});
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i)
      stall.what.push_back(QStringLiteral("%1 ms  %2")
                               .arg(ranked[i].first / 1e6, 5, 'f', 1)
                               .arg(ranked[i].second)
                               .toStdString());
    if (largest) {
      std::vector<const TimedEvent*> nested;
      for (const TimedEvent& e : events)
        if (e.depth > 0 && e.startNs >= largest->startNs && e.endNs <= largest->endNs)
          nested.push_back(&e);
      std::sort(nested.begin(), nested.end(), [](const TimedEvent* a, const TimedEvent* b) {
        return a->endNs - a->startNs > b->endNs - b->startNs;
      });
      for (std::size_t i = 0; i < nested.size() && i < 4; ++i)
        stall.what.push_back(QStringLiteral("  inside: %1 ms  %2 -> %3 (depth %4)")
                                 .arg((nested[i]->endNs - nested[i]->startNs) / 1e6, 5, 'f', 1)
                                 .arg(EventTimingApplication::typeName(nested[i]->type))
                                 .arg(nested[i]->receiver)
                                 .arg(nested[i]->depth)
                                 .toStdString());
    }
    const qint64 outside = (endNs - startNs) - covered;
    stall.what.push_back(QStringLiteral("%1 ms  outside event delivery (the heartbeat's own 5 ms, "
                                        "waiting, the benchmark's checks)")
                             .arg(outside / 1e6, 5, 'f', 1)
                             .toStdString());
    stalls_.push_back(std::move(stall));
  }

  EventTimingApplication& app_;
  std::vector<std::pair<qint64, std::string>> marks_;
  std::vector<Stall> stalls_;
};

}  // namespace smsdesk::bench
