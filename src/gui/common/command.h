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

#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/net/clock.h"
#include "gui/common/gui_post.h"
#include "gui/common/handoff.h"

namespace smsdesk::gui {

// Room for every command a user can have running at once across the windows; threads are
// made on demand and end after a minute idle.
inline constexpr int kRequestPoolThreads = 32;

// The pool of blocking platform requests. main() waits for it before the shared state the
// commands read goes away.
QThreadPool& requestPool();

namespace detail {

template <class Work, class Done>
class CommandTask final : public QRunnable {
 public:
  CommandTask(Work work, Done done, GuiPost back)
      : work_(std::move(work)), done_(std::move(done)), back_(std::move(back)) {}

  void run() override {
    markTakenOver(this);
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
      work_();
      back_([back = back_, done = std::move(done_)]() mutable {
        done();
        back.close();
      });
    } else {
      back_([back = back_, done = std::move(done_), result = work_()]() mutable {
        done(result);
        back.close();
      });
    }
  }

 private:
  Work work_;
  Done done_;
  GuiPost back_;
};

}  // namespace detail

template <class Work, class Done>
void runCommand(QObject* receiver, Work work, Done done) {
  // The way back is a child of the receiver: a receiver gone meanwhile takes it along, and
  // the result is dropped.
  auto* task =
      new detail::CommandTask<Work, Done>(std::move(work), std::move(done), GuiPost(receiver));
  markHandedOver(task);
  requestPool().start(task);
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
