// Posting to the GUI: handing work from any thread (endless workers, model observers) to a
// widget's thread, safely even while the widget goes.
//
// Workers and model observers keep a GuiPost (a cheap shared handle). The widget calls
// detach() in its destructor; from then on posts are dropped. Posting and detaching take the
// same lock, so a post never reaches a widget that is being destroyed. The work runs queued
// on the widget's thread; the poster never waits for it.
//
// This is the only way work reaches the GUI thread besides a command's `done`
// (gui/common/command.h); no raw QMetaObject::invokeMethod elsewhere.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace smsdesk::gui {

class GuiPost {
 public:
  explicit GuiPost(QObject* target) : shared_(std::make_shared<Shared>()) {
    shared_->target = target;
  }

  // Runs `fn` on the target's thread, queued; never waits for it.
  void operator()(std::function<void()> fn) const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->target) return;
    QMetaObject::invokeMethod(shared_->target, std::move(fn), Qt::QueuedConnection);
  }

  void detach() const {
    std::lock_guard lock(shared_->mutex);
    shared_->target = nullptr;
  }

 private:
  struct Shared {
    std::mutex mutex;
    QObject* target = nullptr;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace smsdesk::gui
