// The one busy state of a window: counted, so two operations of two pages overlap safely
// and the window comes back only when the last one has ended.
//
//   BusyScope busy = BusyState::of(this).enter();   // window disabled from here
//   runCommand(this, work, [this, busy](const Outcome& o) { ... });  // released with `done`
//
// A scope is a cheap copyable token: the state is left when its last copy goes. Capture it in
// `done`, never in the work. The last copy may go on any thread (a command whose window has
// gone drops its `done` on the pool): the state is always left on the window's thread, posted
// there when need be, and never once the window has started going.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "gui/common/gui_post.h"

class QWidget;

namespace smsdesk::gui {

class BusyState;

class BusyScope {
 public:
  BusyScope() = default;
  void release() { token_.reset(); }

 private:
  friend class BusyState;
  explicit BusyScope(std::shared_ptr<void> token) : token_(std::move(token)) {}
  std::shared_ptr<void> token_;
};

class BusyState : public QObject {
  Q_OBJECT
 public:
  // The busy state of the top-level window holding `widget` (made on first use).
  static BusyState& of(QWidget* widget);

  BusyScope enter();
  bool busy() const { return count_ > 0; }
  // From now on scopes that end leave the window alone. Called when the window starts going,
  // before its children (and the commands' `done` they drop) go.
  void closeWindow();

 Q_SIGNALS:
  void busyChanged(bool busy);

 private:
  explicit BusyState(QWidget* window);
  void leave();

  QWidget* window_;
  GuiPost post_;
  int count_ = 0;
};

}  // namespace smsdesk::gui
