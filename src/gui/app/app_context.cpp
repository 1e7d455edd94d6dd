/*
 * Holds the one main-window factory in a function-local static, created on first use by setter or
 * getter.
 */
#include "app/app_context.h"

namespace smsdesk::gui {

namespace {
MainWindowFactory& factorySlot() {
  static MainWindowFactory factory;
  return factory;
}
}  // namespace

void setMainWindowFactory(MainWindowFactory factory) { factorySlot() = std::move(factory); }
const MainWindowFactory& mainWindowFactory() { return factorySlot(); }

}  // namespace smsdesk::gui
