// The one busy state of a window: counted, so two operations of two pages overlap safely
// and the window comes back only when the last one has ended.
//
//   BusyScope busy = BusyState::of(this).enter();   // window disabled from here
//   runCommand(this, work, [this, busy](const Outcome& o) { ... });  // released with `done`
//
// A scope is a cheap copyable token: the state is left when its last copy goes. Keep copies
// on the window's thread only (capture it in `done`, never in the work).
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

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

 Q_SIGNALS:
  void busyChanged(bool busy);

 private:
  explicit BusyState(QWidget* window);
  void leave();

  QWidget* window_;
  int count_ = 0;
};

}  // namespace smsdesk::gui
