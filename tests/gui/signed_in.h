// The start most GUI tests share: demo01 signed in against a fresh simulator, and the main
// window shown for it; and the end: the window closed and its commands drained.
#pragma once

#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "controls.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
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
inline void closeMainWindow(Watched<gui::MainWindow>& window) {
  if (window) window->close();
  QTRY_VERIFY(!window);
  gui::requestPool().waitForDone();
}

// The members and the start and end of a test class whose every test runs in the signed-in
// main window. The test class derives from it beside QObject; its init() calls start() (or
// signIn() and openMainWindow() with its own steps between) and its cleanup() calls stop().
class SignedInFixture {
 protected:
  // A fresh simulator, `beforeSignIn` (a scenario to load, say), then demo01 signed in.
  void signIn(const std::function<void()>& beforeSignIn = {}) {
    sim_ = std::make_unique<SimServer>();
    if (beforeSignIn) beforeSignIn();
    context_ = signedInContext(*sim_);
    QVERIFY(context_);
  }

  // The main window of the signed-in context, shown and idle; every message box answers OK.
  void openMainWindow() {
    gui::MessageBox::resetRecord();
    gui::MessageBox::setAnswerAll(true);
    window_ = new gui::MainWindow(*context_, nullptr);
    showMainWindow(window_);
  }

  void start() {
    signIn();
    if (!QTest::currentTestFailed()) openMainWindow();
  }

  // Clicks the main window's tool button `name`.
  void clickTool(const char* name) {
    QTest::mouseClick(child<QToolButton>(window_, name), Qt::LeftButton);
  }

  // Waits until the main window is no longer busy.
  void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(window_->isEnabled(), 20000); }

  void stop() {
    closeMainWindow(window_);
    gui::MessageBox::setAnswerAll(false);
    context_.reset();
    sim_.reset();
  }

  std::unique_ptr<SimServer> sim_;
  std::unique_ptr<gui::AppContext> context_;
  Watched<gui::MainWindow> window_;
};

}  // namespace smsdesk::test
