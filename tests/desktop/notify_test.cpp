// A code that arrives on the number page is announced to the desktop's notification service.
// Run twice on a private session bus: beside the stand-in service (notification_server.py,
// which answers with the action "复制验证码"), and with no service at all, where nothing
// may be shown. The flow's log is checked for the password at the end.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "controls.h"
#include "core/common/log.h"
#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/desktop_notifier.h"
#include "gui/common/message_box.h"
#include "gui/numbers/number_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Gives null when no descendant has both this object name and the type T.
template <class T>
T* child(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromUtf8(name));
}

}  // namespace

class NotifyTest : public QObject {
  Q_OBJECT

 private:
  // A member, so the directory outlives the slot and is removed with the test object.
  QTemporaryDir logDir_;

 private Q_SLOTS:
  void aCodeIsAnnouncedOnTheDesktop() {
    const QString record = qEnvironmentVariable("SMSDESK_TEST_NOTIFICATIONS");
    const QString logFile = logDir_.filePath(QStringLiteral("smsdesk.log"));
    // Logging starts before sign-in, so the requests that carry the password are covered by the
    // check at the end.
    log::configure({logFile.toStdString(), false});

    test::SimServer sim;
    AppContext context;
    context.settings = Settings::defaults();
    context.settings.line1 = sim.line();
    context.settings.line2 = sim.line();
    context.settings.websiteHost = sim.websiteHost();
    context.settings.segmentServiceUrl = sim.segmentServiceUrl();
    probeSignIn(context.session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
    QVERIFY(signIn(context.session, "demo01", "demo123456").success);
    // The box count is compared with 0 later, so it must start from a clean record.
    MessageBox::resetRecord();

    test::Watched<MainWindow> window = new MainWindow(context, new QWidget);
    window->show();
    auto* projects = child<QComboBox>(window, names::kNumberProjects);
    // The projects arrive after the window is shown, so the test waits for the item. Only the
    // "[1234]" at its start is matched, as the rest of the text does not matter here.
    QTRY_VERIFY_WITH_TIMEOUT(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0,
                             20000);
    projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
    auto* view = child<QTreeWidget>(window, names::kNumberList);
    auto* acquire = child<QPushButton>(window, names::kNumberAcquire);
    // A click on a disabled button has no effect, so both the window and the button must be ready
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(window->isEnabled() && acquire->isEnabled(), 20000);
    QTest::mouseClick(child<QPushButton>(window, names::kNumberAcquire), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->topLevelItemCount(), 1, 20000);

    const QString number = view->topLevelItem(0)->text(1);
    // The spy must exist before the SMS is delivered, or the signal could be missed.
    QSignalSpy notified(window->numberPage()->notifier(), &DesktopNotifier::notified);
    sim.deliverSms(number.toStdString(), "【某应用】验证码：271828，5分钟内有效。");
    // The signal comes in both runs; its first argument is the notification's id, with 0 when
    // nothing was shown.
    QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, 30000);

    if (record.isEmpty()) {
      // No service: silence. Nothing shown, the clipboard as the page left it.
      QCOMPARE(notified.at(0).at(0).toUInt(), 0u);
      QCOMPARE(MessageBox::shownCount(), 0);
      QCOMPARE(QGuiApplication::clipboard()->text(),
               number + QStringLiteral("【某应用】验证码：271828，5分钟内有效。"));
    } else {
      QVERIFY(notified.at(0).at(0).toUInt() > 0);
      QFile file(record);
      QVERIFY(file.open(QIODevice::ReadOnly));
      // The record holds one JSON object a line. Trimming drops the final newline, which would
      // otherwise split off an empty extra line.
      const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
      QCOMPARE(lines.size(), 1);
      const QJsonObject n = QJsonDocument::fromJson(lines.first()).object();
      QVERIFY(n.value(QStringLiteral("body")).toString().contains(number));
      QVERIFY(n.value(QStringLiteral("body")).toString().contains(QStringLiteral("271828")));
      QVERIFY(n.value(QStringLiteral("summary")).toString().contains(QStringLiteral("271828")));
      QCOMPARE(n.value(QStringLiteral("app")).toString(), QStringLiteral("smsdesk"));
      const QJsonArray actions = n.value(QStringLiteral("actions")).toArray();
      // Actions are a flat list of key and label in turn, so two entries are one action and index
      // 1 is its label.
      QCOMPARE(actions.size(), 2);
      QCOMPARE(actions.at(1).toString(), QStringLiteral("复制验证码"));
      QCOMPARE(n.value(QStringLiteral("hints")).toObject().value(QStringLiteral("desktop-entry")),
               QString::fromLatin1(kDesktopId));
      // The service answered with the action: the code alone is on the clipboard.
      QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("271828"),
                                10000);
      QCOMPARE(MessageBox::shownCount(), 0);
    }

    // The answer is set before close(), so that a question asked on closing cannot hold up the
    // test.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    window->close();
    // The order counts: the window goes first, then the pool's requests finish, then the log is
    // flushed. Reading earlier could miss the poller's "stopped" line.
    QTRY_VERIFY(!window);
    requestPool().waitForDone();

    log::flush();
    QFile logText(logFile);
    QVERIFY(logText.open(QIODevice::ReadOnly));
    const QByteArray text = logText.readAll();
    QVERIFY(text.contains("worker code poller started"));
    QVERIFY(text.contains("worker code poller stopped"));
    // Finding request lines shows that requests are logged at all, which gives the missing
    // password below its meaning.
    QVERIFY(text.contains("request yh_qm "));
    QVERIFY2(!text.contains("demo123456"), "the password reached the log");
  }
};

QTEST_MAIN(NotifyTest)
#include "notify_test.moc"
