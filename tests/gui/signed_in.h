// The start most GUI tests share: demo01 signed in against a fresh simulator, and the main
// window shown for it; and the end: the window closed and its commands drained.
#pragma once

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "sim_fixture.h"

namespace smsdesk::test {

// Settings pointing every address at `sim`, and demo01 signed in; null when the sign-in failed.
inline std::unique_ptr<gui::AppContext> signedInContext(const SimServer& sim) {
  auto context = std::make_unique<gui::AppContext>();
  context->settings = Settings::defaults();
  context->settings.line1 = sim.line();
  context->settings.line2 = sim.line();
  context->settings.websiteHost = sim.websiteHost();
  context->settings.segmentServiceUrl = sim.segmentServiceUrl();
  probeSignIn(context->session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
  if (!signIn(context->session, "demo01", "demo123456").success) return nullptr;
  return context;
}

// Shows the main window and waits for its first activation and for the pages' first loads,
// which keep it busy for a moment.
inline void showMainWindow(gui::MainWindow* window) {
  QSignalSpy activated(window, &gui::MainWindow::firstActivated);
  window->show();
  QTRY_COMPARE(activated.count(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(window->isEnabled(), 20000);
}

// Closes the window and waits until it is gone and the commands it left on the pool (which
// read the context) are over.
inline void closeMainWindow(QPointer<gui::MainWindow>& window) {
  if (window) window->close();
  QTRY_VERIFY(!window);
  gui::requestPool().waitForDone();
}

}  // namespace smsdesk::test
