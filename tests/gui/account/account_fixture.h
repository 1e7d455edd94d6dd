// What the account-care and funds window tests share: the signed-in main window over a data
// folder of the test's own (the remembered account is written there), opening its windows and
// waiting for their answers.
#pragma once

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "controls.h"
#include "core/filedb/remembered_account.h"
#include "gui/common/busy.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"

namespace smsdesk::test {

class AccountFixture : public SignedInFixture {
 protected:
  void startInDataFolder() {
    dir_ = std::make_unique<QTemporaryDir>();
    // The start-up creates the database the login then writes into.
    const QString dataRoot = dir_->filePath(QStringLiteral("data"));
    QDir().mkpath(dataRoot);
    readRememberedAccount(gui::toStd(dataRoot));
    signIn();
    if (QTest::currentTestFailed()) return;
    context_->dataRoot = dataRoot;
    openMainWindow();
  }

  void stopInDataFolder() {
    if (window_) gui::MessageBox::setNextAnswer(gui::MessageBox::Button::Ok);
    stop();
    dir_.reset();
  }

  void triggerMenu(const char* menuName, const char* item) {
    QMenu* menu = child<QMenu>(window_, menuName);
    for (QAction* action : menu->actions())
      if (action->text() == QString::fromUtf8(item)) {
        action->trigger();
        return;
      }
    QFAIL(qPrintable(QStringLiteral("no menu item %1").arg(QString::fromUtf8(item))));
  }

  // The main window's child window of type `Window` once it is shown.
  template <class Window>
  Window* opened() {
    Window* w = nullptr;
    (void)QTest::qWaitFor([&] { return (w = window_->findChild<Window*>()) && w->isVisible(); },
                          10000);
    if (!w) qFatal("window not opened");
    return w;
  }

  // Waits until the window's requests have come back (its busy state is over).
  void settle(QWidget* w) { QTRY_VERIFY_WITH_TIMEOUT(!gui::BusyState::of(w).busy(), 20000); }

  void waitForMessage(int before) {
    QTRY_VERIFY_WITH_TIMEOUT(gui::MessageBox::shownCount() > before, 20000);
  }

  // demo01's `field` on the platform, -1 when the account is missing.
  double simField(const char* field) {
    const nlohmann::json state = sim_->state();
    for (const auto& a : state["accounts"])
      if (a["user"] == "demo01") return a[field].get<double>();
    return -1;
  }

  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace smsdesk::test
