// One-shot commands: a blocking piece of work (usually one or a few platform requests) run
// on the request pool, its result handed back on the receiver's thread.
//
//   runCommand(this, [model, stop = stopper_.signal()] { return commands.doIt(*stop); },
//              [this](const Outcome& o) { show(o); });
//
// The result is delivered only while `receiver` lives: the watcher is the receiver's child,
// so a window closed meanwhile never hears back. The work must not touch the receiver;
// it gets what it needs by value or through shared core objects, and takes the window's
// TaskStopper signal so closing the window cuts its requests short.
//
// Commands run on requestPool(), not on Qt's global pool: that one is as large as the
// number of cores, so on a small machine two requests waiting for their time-out would
// hold every further command back.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/net/clock.h"

namespace smsdesk::gui {

// Room for every command a user can have running at once across the windows; threads are
// made on demand and end after a minute idle.
inline constexpr int kRequestPoolThreads = 32;

// The pool of blocking platform requests. main() waits for it before the shared state the
// commands read goes away.
QThreadPool& requestPool();

template <class Work, class Done>
void runCommand(QObject* receiver, Work work, Done done) {
  using Result = std::invoke_result_t<Work>;
  auto* watcher = new QFutureWatcher<Result>(receiver);
  QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                   [watcher, done = std::move(done)]() mutable {
                     if constexpr (std::is_void_v<Result>) {
                       done();
                     } else {
                       done(watcher->result());
                     }
                     watcher->deleteLater();
                   });
  watcher->setFuture(QtConcurrent::run(&requestPool(), std::move(work)));
}

// The stop signal shared with the commands of one window; requested when the window goes
// (or earlier, when the window stops its work on close).
class TaskStopper {
 public:
  TaskStopper() : stop_(std::make_shared<StopSignal>()) {}
  ~TaskStopper() { stop_->requestStop(); }
  TaskStopper(const TaskStopper&) = delete;
  TaskStopper& operator=(const TaskStopper&) = delete;
  std::shared_ptr<StopSignal> signal() const { return stop_; }
  void requestStop() const { stop_->requestStop(); }

 private:
  std::shared_ptr<StopSignal> stop_;
};

}  // namespace smsdesk::gui
