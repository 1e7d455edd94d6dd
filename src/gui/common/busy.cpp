#include "gui/common/busy.h"

#include <QThread>
#include <QWidget>

namespace smsdesk::gui {

BusyState::BusyState(QWidget* window) : QObject(window), window_(window), post_(this) {
  setObjectName(QStringLiteral("smsdesk-busy-state"));
  // A window emits this before its children go, and with them the `done` of its pages'
  // commands still queued: the scopes they hold must not reach a half-destroyed window.
  connect(window, &QObject::destroyed, this, &BusyState::closeWindow);
}

BusyState& BusyState::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* state = window->findChild<BusyState*>(QString(), Qt::FindDirectChildrenOnly))
    return *state;
  return *new BusyState(window);
}

BusyScope BusyState::enter() {
  if (count_++ == 0 && window_) {
    window_->setEnabled(false);
    Q_EMIT busyChanged(true);
  }
  // `self` is only looked at on the state's own thread; from any other the leave is posted
  // to a relay that goes with the state, so a state gone meanwhile drops it.
  QPointer<BusyState> self(this);
  QThread* home = thread();
  GuiPost post = post_;
  return BusyScope(std::shared_ptr<void>(nullptr, [self, home, post](void*) {
    if (QThread::currentThread() != home) {
      post([self] {
        if (self) self->leave();
      });
      return;
    }
    if (self) self->leave();
  }));
}

void BusyState::closeWindow() {
  window_ = nullptr;
  post_.detach();
}

void BusyState::leave() {
  if (count_ > 0 && --count_ == 0 && window_) {
    window_->setEnabled(true);
    Q_EMIT busyChanged(false);
  }
}

}  // namespace smsdesk::gui
