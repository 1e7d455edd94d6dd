// The password never leaves the client in clear: a whole session (start-up, sign-in, a take,
// a failed request) with every debug category on, and afterwards the password is in no line
// the process wrote and in no file under its config, data and state directories.
#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "controls.h"
#include "core/net/api_request.h"
#include "gui/app/announcement_window.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

using test::child;

// Sends what this process writes to stdout and stderr into a file until it goes.
class CapturedOutput {
 public:
  explicit CapturedOutput(const QString& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    ::dup2(fd_, 1);
    ::dup2(fd_, 2);
  }
  ~CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    ::close(fd_);
  }

 private:
  int fd_ = -1, savedOut_ = -1, savedErr_ = -1;
};

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

class SecretsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void passwordIsInNoOutputAndNoFile() {
    const QByteArray password = "Pw-7f3Kq-unique";
    test::SimServer sim;
    sim.setAccount({{"user", "demo01"}, {"password", password.toStdString()}});

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    const QString state = home.filePath(QStringLiteral("state"));
    for (const QString& d : {config, data, state}) QDir().mkpath(d);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    // The most verbose output there is.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));

    AppContext context;
    context.settings = Settings::defaults();
    context.settings.line1 = sim.line();
    context.settings.line2 = sim.line();
    context.settings.websiteHost = sim.websiteHost();
    context.settings.segmentServiceUrl = sim.segmentServiceUrl();
    context.dataRoot = data + QStringLiteral("/smsdesk");
    context.programDir = home.filePath(QStringLiteral("program"));
    context.executablePath = QStringLiteral("/bin/true");
    QDir().mkpath(context.programDir);
    MessageBox::setAnswerAll(true);

    const QString outputPath = home.filePath(QStringLiteral("output.txt"));
    {
      CapturedOutput captured(outputPath);

      // Start-up and sign-in through the login window, as main() does it.
      auto* login = new LoginWindow(context);
      login->setAttribute(Qt::WA_DeleteOnClose);
      test::Watched<MainWindow> main;
      connect(login, &LoginWindow::handOver, login, [&] {
        main = new MainWindow(context, login);
        main->show();
      });
      QSignalSpy started(login, &LoginWindow::startUpFinished);
      login->show();
      login->startUp();
      QVERIFY(started.wait(20000));
      child<QLineEdit>(login, names::kUserName)->setText(QStringLiteral("demo01"));
      child<QLineEdit>(login, names::kPassword)->setText(QString::fromLatin1(password));
      QTest::mouseClick(child<QPushButton>(login, names::kLoginButton), Qt::LeftButton);
      AnnouncementWindow* announcement = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT(announcement = login->findChild<AnnouncementWindow*>(), 20000);
      QTRY_VERIFY(announcement->isVisible());
      announcement->close();
      QTRY_VERIFY_WITH_TIMEOUT(main && main->isEnabled(), 20000);

      // A take.
      auto* projects = child<QComboBox>(main, names::kNumberProjects);
      QTRY_VERIFY_WITH_TIMEOUT(
          projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith) >= 0, 20000);
      projects->setCurrentIndex(projects->findText(QStringLiteral("[1234]"), Qt::MatchStartsWith));
      child<QLineEdit>(main, names::kNumberCount)->setText(QStringLiteral("1"));
      auto* acquire = child<QPushButton>(main, names::kNumberAcquire);
      QTest::mouseClick(acquire, Qt::LeftButton);
      auto* list = child<QTreeWidget>(main, names::kNumberList);
      QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(acquire->isEnabled(), 20000);

      // A failed request: the server answers the next take with an error page.
      sim.injectFault({{"endpoint", "yh_qh"}, {"mode", "status"}, {"status", 500}});
      QTest::mouseClick(acquire, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(acquire->isEnabled() && sim.requests("yh_qh").size() >= 2, 20000);

      MessageBox::setNextAnswer(MessageBox::Button::Ok);
      main->close();
      QTRY_VERIFY(!main);
      requestPool().waitForDone();
    }

    // The password and its escaped form, wherever it could have gone.
    const QList<QByteArray> forms = {
        password, QByteArray::fromStdString(escapeTyped(password.toStdString()))};
    const QByteArray output = readFile(outputPath);
    QVERIFY(!output.isEmpty());  // the verbose output was caught
    for (const QByteArray& form : forms) QVERIFY2(!output.contains(form), output.constData());
    int files = 0;
    for (const QString& dir : {config, data, state}) {
      QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        const QByteArray bytes = readFile(path);
        for (const QByteArray& form : forms) QVERIFY2(!bytes.contains(form), qPrintable(path));
      }
    }
    QVERIFY(files > 0);  // the remembered account was written (sealed)
  }
};

QTEST_MAIN(SecretsTest)
#include "secrets_test.moc"
