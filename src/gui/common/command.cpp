/*
 * Makes the shared request pool on first use and never destroys it, even at exit.
 */
#include "gui/common/command.h"

namespace smsdesk::gui {

QThreadPool& requestPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(kRequestPoolThreads);
    p->setExpiryTimeout(60000);
    return p;
  }();
  return *pool;
}

}  // namespace smsdesk::gui
