// Without its network library the client says so once, plainly, instead of treating every
// request as unanswered. The library is replaced by a name that cannot be loaded before
// anything in this process has loaded it.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/common/log.h"
#include "core/net/web_client.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/common/transport_check.h"

using namespace smsdesk;
using namespace smsdesk::gui;

class TransportTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aMissingLibraryIsToldOnce() {
    setTransportLibraryForTesting("libsmsdesk-no-such-curl.so.4");
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("smsdesk.log"));
    log::configure({logFile.toStdString(), false});
    MessageBox::resetRecord();
    MessageBox::setAnswerAll(true);

    AppContext context;
    context.settings = Settings::defaults();
    context.settings.line1 = context.settings.line2 = "127.0.0.1";
    context.settings.websiteHost = "127.0.0.1:9";
    context.dataRoot = dir.filePath(QStringLiteral("data"));
    auto* login = new LoginWindow(context);
    QSignalSpy finished(login, &LoginWindow::startUpFinished);
    login->show();
    login->startUp();
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(MessageBox::lastText(), QString::fromUtf8(kTransportMissingText));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::Critical);
    delete login;
    requestPool().waitForDone();
    QCOMPARE(MessageBox::shownCount(), 1);

    log::flush();
    QFile text(logFile);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray lines = text.readAll();
    QCOMPARE(lines.count("cannot load libsmsdesk-no-such-curl.so.4"), 1);
  }
};

QTEST_MAIN(TransportTest)
#include "transport_test.moc"
