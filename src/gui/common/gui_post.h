// Posting to the GUI: handing work from any thread (endless workers, model observers) to a
// widget's thread, safely even while the widget goes.
//
// Workers and model observers keep a GuiPost (a cheap shared handle). When the widget goes,
// it is detached (by the widget's ModelBinding, gui/common/model_binding.h, or by detach()
// in the destructor of a window without one); from then on posts are dropped. Posting and
// detaching take the same lock, so a post never reaches a widget that is being destroyed.
// The work runs queued on the widget's thread; the poster never waits for it.
//
// The posts go to a small relay object, a child of the target, which runs them; it goes with
// the target, and the posts still queued for it go with it.
//
// This is the only way work reaches the GUI thread besides a command's `done`
// (gui/common/command.h); no raw QMetaObject::invokeMethod elsewhere.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace smsdesk::gui {

class GuiPost {
 public:
  // Call on the target's thread.
  explicit GuiPost(QObject* target);

  // Runs `fn` on the target's thread, queued; never waits for it.
  void operator()(std::function<void()> fn) const;

  void detach() const;

  // Detaches and deletes the relay once the current event is over; on the target's thread.
  void close() const;

 private:
  struct Shared {
    std::mutex mutex;
    QObject* relay = nullptr;
  };
  class Relay;
  std::shared_ptr<Shared> shared_;
};

}  // namespace smsdesk::gui
