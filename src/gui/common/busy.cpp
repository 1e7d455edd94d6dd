#include "gui/common/busy.h"

#include <QWidget>

namespace smsdesk::gui {

BusyState::BusyState(QWidget* window) : QObject(window), window_(window) {
  setObjectName(QStringLiteral("smsdesk-busy-state"));
}

BusyState& BusyState::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* state = window->findChild<BusyState*>(QString(), Qt::FindDirectChildrenOnly))
    return *state;
  return *new BusyState(window);
}

BusyScope BusyState::enter() {
  if (count_++ == 0) {
    window_->setEnabled(false);
    Q_EMIT busyChanged(true);
  }
  QPointer<BusyState> self(this);
  return BusyScope(std::shared_ptr<void>(nullptr, [self](void*) {
    if (self) self->leave();
  }));
}

void BusyState::leave() {
  if (count_ > 0 && --count_ == 0) {
    window_->setEnabled(true);
    Q_EMIT busyChanged(false);
  }
}

}  // namespace smsdesk::gui
