// Renders the README's pictures from the real windows, offscreen, against smsdesk-sim:
//   smsdesk-screenshots OUTPUT_DIR
// login.png (the login window with the demo account typed in), number-page.png (the page
// "取号" after a number was taken and its code arrived) and channel.png (the window "通道5" with
// the SMS of its number). scripts/screenshots.sh runs it.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/style.h"
#include "gui/history/history_page.h"
#include "gui/numbers/number_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Polls the condition while running the GUI thread's event loop, so the signals, timers and
// replies that make it true can arrive. It is tested before the clock, so one that already holds
// succeeds at once; with the default of 30 the wait gives up after 30000 ms.
bool waitFor(const std::function<bool()>& done, int seconds = 30) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Searches all descendants of root by type and object name together; null when none matches both.
// Names are read as UTF-8, since some of them are Chinese.
template <class T>
T* named(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromUtf8(name));
}

bool save(QWidget* window, const QString& path) {
  // Lets pending layout and text changes take effect before the window is grabbed.
  QCoreApplication::processEvents();
  const bool ok = window->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Checked after QApplication is built, because it removes Qt's own options from argc and argv:
  // "-platform offscreen out" leaves argc at 2 and "out" in argv[1].
  if (argc < 2) {
    std::fputs("usage: smsdesk-screenshots OUTPUT_DIR\n", stderr);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  applyLook(app);
  MessageBox::setAnswerAll(true);

  test::SimServer sim;
  // Names the simulator's CA file to OpenSSL, and must be set before the first TLS connection is
  // made.
  qputenv("SSL_CERT_FILE", QByteArray::fromStdString(sim.caFile()));
  QTemporaryDir data;
  AppContext context;
  context.settings = Settings::defaults();
  context.settings.line1 = sim.line();
  context.settings.line2 = sim.line();
  context.settings.websiteHost = sim.websiteHost();
  context.settings.segmentServiceUrl = sim.segmentServiceUrl();
  context.dataRoot = data.path();

  // Each step stands to the left of "&& ok", so it still runs after an earlier failure; one
  // failure is enough to make the exit status 1.
  bool ok = true;
  {
    LoginWindow login(context);
    bool started = false;
    // Connected before startUp() so that a signal emitted during that call is not missed.
    QObject::connect(&login, &LoginWindow::startUpFinished, [&] { started = true; });
    login.show();
    login.startUp();
    ok = waitFor([&] { return started; }) && ok;
    const auto boxes = login.findChildren<QLineEdit*>();
    if (boxes.size() >= 2) {
      boxes[0]->setText(QStringLiteral("demo01"));
      boxes[1]->setText(QStringLiteral("demo123456"));
    }
    ok = save(&login, out + QStringLiteral("/login.png")) && ok;
  }

  // The login window was only filled in for its picture and never submitted; the session is signed
  // in directly here.
  probeSignIn(context.session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
  ok = signIn(context.session, "demo01", "demo123456").success && ok;
  auto* main = new MainWindow(context, new QWidget);
  main->show();
  auto* projects = named<QComboBox>(main, names::kNumberProjects);
  ok = waitFor([&] {
         return projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0;
       }) &&
       ok;
  projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
  auto* view = named<QTreeWidget>(main, names::kNumberList);
  auto* acquire = named<QPushButton>(main, names::kNumberAcquire);
  // click() does nothing on a disabled button, so both the window and the button must be enabled
  // first.
  ok = waitFor([&] { return main->isEnabled() && acquire->isEnabled(); }) && ok;
  acquire->click();
  ok = waitFor([&] { return view->topLevelItemCount() == 1; }) && ok;
  if (view->topLevelItemCount() == 1) {
    // Column 1 of the new row holds the number taken, so the SMS goes to whichever number the
    // simulator gave out.
    sim.deliverSms(view->topLevelItem(0)->text(1).toStdString(),
                   "【某应用】您的验证码是 583920，5分钟内有效。");
    ok = waitFor([&] { return !view->topLevelItem(0)->text(3).isEmpty(); }) && ok;
    ok = waitFor([&] { return !view->topLevelItem(0)->text(2).isEmpty(); }) && ok;
  }
  ok = save(main, out + QStringLiteral("/number-page.png")) && ok;

  // The history with that number and its code, reached by Ctrl+H.
  if (HistoryPage* history = main->historyPage()) {
    int shown = 0;
    // Counting starts before the page is switched, so a refresh during the switch counts too.
    QObject::connect(history, &HistoryPage::refreshed, [&shown] { ++shown; });
    main->showPage(MainWindow::History);
    ok = waitFor([&] { return shown > 0 && history->model()->rowCount() > 0; }) && ok;
    ok = save(main, out + QStringLiteral("/history.png")) && ok;
    main->showPage(MainWindow::Numbers);
  } else {
    ok = false;
  }

  if (auto* button = named<QToolButton>(main, "超级按钮_收短信4")) button->click();
  if (ChannelWindow* channel = main->channels()->window(QStringLiteral("通道5"))) {
    auto* search = named<QLineEdit>(channel, "编辑框4");
    auto* status = named<QPlainTextEdit>(channel, "编辑框5");
    auto* number = named<QLineEdit>(channel, "编辑框1");
    search->setText(QStringLiteral("微信"));
    named<QPushButton>(channel, "按钮2")->click();
    ok = waitFor([&] { return status->toPlainText() == QStringLiteral("搜索完毕"); }) && ok;
    // The search result can show while the window is still disabled, and the next click would then
    // be lost.
    ok = waitFor([&] { return channel->isEnabled(); }) && ok;
    named<QPushButton>(channel, "按钮3")->click();
    ok = waitFor([&] { return !number->text().isEmpty() && channel->isEnabled(); }) && ok;
    sim.admin("POST", "/channels/sms",
              {{"number", number->text().toStdString()}, {"text", "【微信】验证码246810。"}});
    ok = waitFor([&] { return status->toPlainText().contains(QStringLiteral("246810")); }) && ok;
    ok = save(channel, out + QStringLiteral("/channel.png")) && ok;
  } else {
    ok = false;
  }
  main->close();
  delete main;
  // Lets running requests finish while the simulator, data directory and context still exist; they
  // are destroyed when main returns.
  requestPool().waitForDone();
  return ok ? 0 : 1;
}
