/*
 * Carries closures to the target's thread as custom Qt events. A post wraps its closure in an
 * event for the relay, whose event() runs it there. Both sides share one block, and the relay
 * pointer in it, guarded by the mutex, decides whether a post is still taken and still run.
 */
#include "gui/common/gui_post.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "gui/common/handoff.h"

namespace smsdesk::gui {

namespace {

QEvent::Type postedCallType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedCall final : public QEvent {
 public:
  explicit PostedCall(std::function<void()> call) : QEvent(postedCallType()), fn(std::move(call)) {}
  // A call dropped with its relay is deleted unrun, on the relay's thread.
  ~PostedCall() override { markTakenOver(this); }
  std::function<void()> fn;
};

}  // namespace

class GuiPost::Relay final : public QObject {
 public:
  Relay(QObject* parent, std::shared_ptr<Shared> shared)
      : QObject(parent), shared_(std::move(shared)) {}

  ~Relay() override {
    // Waits for a post in progress, which holds the lock from its check of the pointer until
    // postEvent() returns.
    std::lock_guard lock(shared_->mutex);
    shared_->relay = nullptr;
  }

  bool event(QEvent* e) override {
    if (e->type() != postedCallType()) return QObject::event(e);
    markTakenOver(e);
    {
      // Posts still queued when the target detached are dropped like later ones.
      std::lock_guard lock(shared_->mutex);
      if (shared_->relay != this) return true;
    }
    // Runs after the lock is let go: the closure may itself post or detach, and the mutex is not
    // recursive.
    static_cast<PostedCall*>(e)->fn();
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

GuiPost::GuiPost(QObject* target) : shared_(std::make_shared<Shared>()) {
  shared_->relay = new Relay(target, shared_);
}

void GuiPost::operator()(std::function<void()> fn) const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->relay) return;
  auto* call = new PostedCall(std::move(fn));
  // Must come before postEvent(), which gives the event to Qt: from then on the other thread may
  // run and delete it.
  markHandedOver(call);
  QCoreApplication::postEvent(shared_->relay, call);
}

void GuiPost::detach() const {
  std::lock_guard lock(shared_->mutex);
  shared_->relay = nullptr;
}

void GuiPost::close() const {
  QObject* relay = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    relay = std::exchange(shared_->relay, nullptr);
  }
  // The exchange leaves null behind, so a second close() finds nothing to delete.
  if (relay) relay->deleteLater();
}

}  // namespace smsdesk::gui
