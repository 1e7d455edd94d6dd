// Running a piece of work off the GUI thread and taking its result back on it.
//
// The result is delivered to `owner`'s thread only while `owner` lives: the watcher is the
// owner's child, so a window closed meanwhile simply never hears back. Work that makes
// requests should take a StopSignal the owner sets when it goes away (see TaskStopper).
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/net/clock.h"

namespace smsdesk::gui {

template <class Work, class Done>
void runInBackground(QObject* owner, Work work, Done done) {
  using Result = std::invoke_result_t<Work>;
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                   [watcher, done = std::move(done)]() mutable {
                     if constexpr (std::is_void_v<Result>) {
                       done();
                     } else {
                       done(watcher->result());
                     }
                     watcher->deleteLater();
                   });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// A stop signal shared with the workers of one window; requested when the window goes.
class TaskStopper {
 public:
  TaskStopper() : stop_(std::make_shared<StopSignal>()) {}
  ~TaskStopper() { stop_->requestStop(); }
  TaskStopper(const TaskStopper&) = delete;
  TaskStopper& operator=(const TaskStopper&) = delete;
  std::shared_ptr<StopSignal> signal() const { return stop_; }

 private:
  std::shared_ptr<StopSignal> stop_;
};

}  // namespace smsdesk::gui
