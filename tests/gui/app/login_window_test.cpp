// The client from start to announcement, through its real windows, against smsdesk-sim.
#include "gui/app/login_window.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "controls.h"
#include "core/account/update_package.h"
#include "core/filedb/remembered_account.h"
#include "gui/account/register_window.h"
#include "gui/account/update_window.h"
#include "gui/app/announcement_window.h"
#include "gui/app/app_context.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

using test::child;

// Returns the first visible top-level widget of type T, or null. Hidden windows are passed over,
// so a hit means the window is on screen and not merely constructed. The null result lets a QTRY
// condition repeat the search until the window comes up.
template <class T>
T* topLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Every file under a directory with its bytes.
QMap<QString, QByteArray> snapshot(const QString& dir) {
  // Keyed by relative path and sorted by QMap, so two snapshots compare equal whatever order the
  // iterator delivers the files in.
  QMap<QString, QByteArray> out;
  // Hidden files are included so that a leftover dot file shows up too. Directories are not
  // entries themselves: an empty one that appears makes no difference to the result.
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    out[QDir(dir).relativeFilePath(p)] = readFile(p);
  }
  return out;
}

// Packs name and content pairs into a new zip. Entry names go in exactly as given, which is how a
// test can build an entry such as "../outside.txt".
void writeZip(const QString& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  QVERIFY(z);
  for (const auto& [name, data] : entries) {
    // Value-initialised, so minizip reads zeros and not stray memory for the entry's date and
    // attributes.
    zip_fileinfo info{};
    zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    // An entry has to be closed before the next one is opened. The archive's directory is written
    // by zipClose() at the end, so the file is not a readable zip until then.
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

}  // namespace

// Each test gets a fresh simulator, temporary directory and context from init(), drives the
// windows through their named controls, and judges the outcome by three things: the control
// states, the record kept by MessageBox and the simulator's request log. The update tests also
// compare the program directory's files, and the last test runs the built program itself as
// separate processes.
class LoginTest : public QObject {
  Q_OBJECT

 private:
  // cleanup() drops the context before the simulator whose addresses its settings carry. The
  // directory stays until the next init() replaces it.
  std::unique_ptr<test::SimServer> sim_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<AppContext> context_;

  // Needs sim_ and dir_ to exist. Both lines lead to the same simulator, so either tick box
  // reaches it. Data and program directories are siblings, so a snapshot of the program directory
  // is not disturbed by what the client stores about accounts.
  void makeContext() {
    context_ = std::make_unique<AppContext>();
    context_->settings = Settings::defaults();
    context_->settings.line1 = sim_->line();
    context_->settings.line2 = sim_->line();
    context_->settings.websiteHost = sim_->websiteHost();
    context_->dataRoot = dir_->filePath(QStringLiteral("data"));
    context_->programDir = dir_->filePath(QStringLiteral("program"));
    // A command that does nothing and exits with 0, so starting it from a test has no effect.
    context_->executablePath = QStringLiteral("/bin/true");
    QDir().mkpath(context_->dataRoot);
    QDir().mkpath(context_->programDir);
  }

  // A login window whose start-up has run to its end.
  std::unique_ptr<LoginWindow> startedLogin() {
    auto login = std::make_unique<LoginWindow>(*context_);
    // The spy is connected before startUp(). Its wait() counts only signals that arrive while it
    // is waiting, so the helper relies on startUpFinished coming from the event loop and not from
    // inside the startUp() call.
    QSignalSpy finished(login.get(), &LoginWindow::startUpFinished);
    login->show();
    login->startUp();
    // QVERIFY cannot be used here: it expands to a plain return, which does not compile in a
    // function that returns a value.
    if (!finished.wait(20000)) qFatal("start-up did not finish");
    return login;
  }

 private Q_SLOTS:
  // Message boxes are answered without a user for the whole run, since the tests do not click
  // them. They read the text, icon and count from the record afterwards.
  void initTestCase() { MessageBox::setAnswerAll(true); }

  // The order matters: makeContext() reads the simulator's addresses and the directory's path. The
  // record is cleared so that shownCount() starts from 0, as the tests compare it with absolute
  // numbers.
  void init() {
    sim_ = std::make_unique<test::SimServer>();
    dir_ = std::make_unique<QTemporaryDir>();
    makeContext();
    MessageBox::resetRecord();
  }

  void cleanup() {
    // Removes windows a test left open, for instance the update window that has outlived its
    // login. Login windows are passed over because the tests hold them themselves or see them
    // delete themselves.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!qobject_cast<LoginWindow*>(w)) w->deleteLater();
    }
    // deleteLater() only posts an event. Sending those events by hand runs the destructors now,
    // while the context that the windows refer to still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A closed window's commands may still be running on the pool, reading the context.
    requestPool().waitForDone();
    context_.reset();
    sim_.reset();
  }

  void windowShowsItsControlsAndWaitsForTheVersionCheck() {
    // Holding the version reply back for 1.5 seconds leaves time to see the button while it is
    // still off.
    sim_->injectFault({{"endpoint", "/dadaz.txt"}, {"mode", "delay"}, {"delayMs", 1500}});
    LoginWindow login(*context_);
    login.show();
    login.startUp();
    QCOMPARE(login.windowTitle(), QString());
    QCOMPARE(login.size(), QSize(346, 297));
    auto* button = child<QPushButton>(&login, names::kLoginButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(child<QCheckBox>(&login, names::kLoginLine1)->isChecked());
    QVERIFY(!child<QCheckBox>(&login, names::kLoginLine2)->isChecked());
    QCOMPARE(child<QLineEdit>(&login, names::kPassword)->echoMode(), QLineEdit::Password);
    // The QTRY macro keeps the event loop turning, without which the delayed reply would never be
    // handled. Its 20 seconds leave ample room beyond the 1.5 second delay.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
    QCOMPARE(button->text(), QStringLiteral("立即登录"));
  }

  void signInShowsTheAnnouncementAndHandsOver() {
    auto login = startedLogin();
    // The blank is deliberate: "demo 01" has to become "demo01", both in the box and in the
    // session, as checked below.
    child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("demo 01"));
    child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("demo123456"));
    QSignalSpy handOver(login.get(), &LoginWindow::handOver);
    QTest::mouseClick(child<QPushButton>(login.get(), names::kLoginButton), Qt::LeftButton);

    AnnouncementWindow* announcement = nullptr;
    // The condition is evaluated again and again, and the attempt that succeeds leaves the window
    // in the pointer. findChild() also finds a window that is not visible yet, hence the separate
    // visibility check that follows.
    QTRY_VERIFY_WITH_TIMEOUT((announcement = topLevel<AnnouncementWindow>()) ||
                                 (announcement = login->findChild<AnnouncementWindow*>()),
                             20000);
    QTRY_VERIFY(announcement->isVisible());
    QCOMPARE(announcement->windowTitle(), QStringLiteral("公告"));
    QCOMPARE(child<QPlainTextEdit>(announcement, names::kAnnouncementText)->toPlainText(),
             QStringLiteral("欢迎使用短信验证码平台。\n请勿用于违法用途，发现违规帐号一律封停。"));
    QCOMPARE(child<QLineEdit>(login.get(), names::kUserName)->text(), QStringLiteral("demo01"));
    QCOMPARE(MessageBox::shownCount(), 0);
    announcement->close();
    // Closing the announcement completes the sign-in. The hand-over must come exactly once and
    // leave the login hidden but alive, as the test still owns it.
    QTRY_COMPARE(handOver.count(), 1);
    QVERIFY(!login->isVisible());
    QCOMPARE(context_->session.snapshot().user, std::string("demo01"));

    // The next start restores the account, the password unsealed.
    login.reset();
    // Both starts use the same context_->dataRoot, so the second window can only know the account
    // from what the first one stored there. The name comes back in its form without the blank.
    auto again = startedLogin();
    QCOMPARE(child<QLineEdit>(again.get(), names::kUserName)->text(), QStringLiteral("demo01"));
    QCOMPARE(child<QLineEdit>(again.get(), names::kPassword)->text(), QStringLiteral("demo123456"));
  }

  void failedSignInShowsThePlatformText() {
    auto login = startedLogin();
    child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("demo01"));
    child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("wrongpass"));
    QTest::mouseClick(child<QPushButton>(login.get(), names::kLoginButton), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), 1, 20000);
    // The platform's reply is shown as it came, with its leading "0|" kept.
    QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("0|")));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::Question);
    QVERIFY(login->isVisible());
    QVERIFY(child<QPushButton>(login.get(), names::kLoginButton)->isEnabled());
    QVERIFY(!topLevel<AnnouncementWindow>());

    child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("merchant01"));
    child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("merchant123"));
    QTest::mouseClick(child<QPushButton>(login.get(), names::kLoginButton), Qt::LeftButton);
    // The record is not reset between the two attempts, so the second box brings the count from 1
    // to 2. A count of 1 would already be true before the click.
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), 2, 20000);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("商户帐号禁止登录客户端"));
    // The refusal must reach the stored account as well: read back from the data directory, the
    // record now says Clear.
    QCOMPARE(readRememberedAccount(toStd(context_->dataRoot)).action,
             RememberedAccount::Action::Clear);
  }

  void forgottenPasswordHintHasNoIcon() {
    auto login = startedLogin();
    QTest::mouseClick(child<QLabel>(login.get(), names::kLoginForgotLink), Qt::LeftButton);
    // No waiting is needed, because the box has been shown and answered by the time mouseClick()
    // returns.
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("安全提示"));
    QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::None);
    QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("为保障用户资金安全!请联系客服QQ: ")));
  }

  void registrationFillsTheLoginBoxes() {
    auto login = startedLogin();
    QTest::mouseClick(child<QLabel>(login.get(), names::kLoginRegisterLink), Qt::LeftButton);
    // The window deletes itself when it closes.
    test::Watched<RegisterWindow> reg = login->findChild<RegisterWindow*>();
    QVERIFY(reg);
    QTRY_VERIFY(reg->isVisible());
    QCOMPARE(reg->windowTitle(), QStringLiteral("用户注册"));
    child<QLineEdit>(reg, names::kUserName)->setText(QStringLiteral("new user7"));
    child<QLineEdit>(reg, names::kPassword)->setText(QStringLiteral("pass123456"));
    child<QLineEdit>(reg, names::kRegisterConfirmPassword)->setText(QStringLiteral("pass123456"));
    child<QLineEdit>(reg, names::kRegisterQq)->setText(QStringLiteral("1234"));
    child<QLineEdit>(reg, names::kRegisterRealName)->setText(QStringLiteral("张三"));
    child<QLineEdit>(reg, names::kRegisterAlipay)->setText(QStringLiteral("zs@example.com"));
    child<QLineEdit>(reg, names::kRegisterSecurityAnswer)->setText(QStringLiteral("蓝色"));
    QTest::mouseClick(child<QPushButton>(reg, names::kRegisterButton), Qt::LeftButton);
    // The four digits of "1234" are refused in the window itself, which the empty ZC log below
    // confirms. The five digits of "12345" pass in the second attempt. The user name has lost its
    // blank even though the form was refused.
    QCOMPARE(MessageBox::lastText(), QStringLiteral("QQ号位数必须大于6位"));
    QCOMPARE(child<QLineEdit>(reg, names::kUserName)->text(), QStringLiteral("newuser7"));
    QVERIFY(sim_->requests("ZC").empty());

    child<QLineEdit>(reg, names::kRegisterQq)->setText(QStringLiteral("12345"));
    QTest::mouseClick(child<QPushButton>(reg, names::kRegisterButton), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("注册成功"), 20000);
    QCOMPARE(child<QLineEdit>(login.get(), names::kUserName)->text(), QStringLiteral("newuser7"));
    QCOMPARE(child<QLineEdit>(login.get(), names::kPassword)->text(), QStringLiteral("pass123456"));
    // The pointer turns null when the window deletes itself, which can happen during any turn of
    // the event loop. Testing it first avoids a call on a deleted window.
    QTRY_VERIFY(!reg || !reg->isVisible());
  }

  void newerVersionOpensTheUpdateInsteadOfTheLogin() {
    // 12.3 is higher than the client's own 12.2, which the main window shows in its status bar, so
    // the start-up must choose the update.
    sim_->setVersion("用户端最新版本号:12.3");
    // A package signed by someone else.
    const QString made = dir_->filePath(QStringLiteral("made.zip"));
    writeZip(made, {{"smsdesk", "evil program"}});
    const QByteArray bytes = readFile(made);
    // The tests further down send no signature field and their packages are installed. Here 64
    // bytes of 'x' are given as the signature, so the package must be turned down.
    sim_->admin("POST", "/update",
                {{"package", bytes.toBase64().toStdString()},
                 {"signature", QByteArray(64, 'x').toBase64().toStdString()}});
    // Creates an empty program file, so that installing "evil program" over it would change the
    // snapshot taken next.
    QFile(context_->programDir + QStringLiteral("/smsdesk")).open(QIODevice::WriteOnly);
    const auto before = snapshot(context_->programDir);
    // The key is given explicitly, as a deployment would set it.
    context_->settings.updatePublicKey = sim_->admin("GET", "/update/public-key")["publicKeyHex"];

    // The window deletes itself once the update takes over, so an owning pointer would delete it a
    // second time. The QPointer turns null instead, and the test waits for exactly that.
    QPointer<LoginWindow> login = new LoginWindow(*context_);
    QSignalSpy updating(login.data(), &LoginWindow::updateStarted);
    login->show();
    login->startUp();
    QVERIFY(updating.wait(20000));
    QVERIFY(!login->isVisible());
    QVERIFY(!child<QPushButton>(login.data(), names::kLoginButton)->isEnabled());
    // The update window replaces the login window, which goes with its workers.
    QTRY_VERIFY(login.isNull());
    // Searched among the top-level windows, since it has to survive the login. In the test without
    // a key the update window is a child of the login instead, because there the login stays.
    UpdateWindow* update = topLevel<UpdateWindow>();
    QVERIFY(update);
    QCOMPARE(update->windowTitle(), QStringLiteral("用户端更新"));
    QSignalSpy done(update, &UpdateWindow::finishedUpdate);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QCOMPARE(update->status(), toQt(downloadHint(sim_->websiteHost())));
    QCOMPARE(snapshot(context_->programDir), before);
    QVERIFY(!QFile::exists(context_->programDir + QStringLiteral("/dadaz.zip")));
  }

  // A build without an update key cannot check a package: none is downloaded, the update
  // window says why, and the login goes on.
  void updateWithoutAKeyIsRefusedAndTheLoginGoesOn() {
    // The test depends on this default: with a key set, the update would take the other path and
    // replace the login.
    QCOMPARE(context_->settings.updatePublicKey, std::string());
    sim_->setVersion("用户端最新版本号:12.3");
    const QString made = dir_->filePath(QStringLiteral("made.zip"));
    writeZip(made, {{"smsdesk", "new program"}});
    sim_->admin("POST", "/update", {{"package", readFile(made).toBase64().toStdString()}});
    // startedLogin() returns only after startUpFinished, so its success already shows that the
    // newer version did not stop the start-up.
    auto login = startedLogin();
    UpdateWindow* update = nullptr;
    QTRY_VERIFY(update = login->findChild<UpdateWindow*>());
    QTRY_VERIFY(update->status().contains(QStringLiteral("无法校验更新包")));
    QVERIFY(update->status().contains(toQt(sim_->websiteHost())));
    QVERIFY(login->isVisible());
    QVERIFY(child<QPushButton>(login.get(), names::kLoginButton)->isEnabled());
    // The request log shows that the package was never asked for, which a missing file alone would
    // not prove.
    QVERIFY(sim_->requests("/dadaz.zip").empty());
    QVERIFY(!QFile::exists(context_->programDir + QStringLiteral("/dadaz.zip")));
    update->close();
    // The login works as usual.
    child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("demo01"));
    child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("demo123456"));
    QTest::mouseClick(child<QPushButton>(login.get(), names::kLoginButton), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(login->findChild<AnnouncementWindow*>(), 20000);
  }

  // A package left by an earlier run is checked first (this one fails and is thrown away);
  // the download follows and installs the published package.
  void leftoverPackageIsHandledAndTheDownloadFollows() {
    sim_->setVersion("用户端最新版本号:12.3");
    context_->settings.updatePublicKey = sim_->admin("GET", "/update/public-key")["publicKeyHex"];
    writeZip(context_->programDir + QStringLiteral("/dadaz.zip"), {{"smsdesk", "stale program"}});
    const QString made = dir_->filePath(QStringLiteral("made.zip"));
    writeZip(made, {{"smsdesk", "new program"}});
    sim_->admin("POST", "/update", {{"package", readFile(made).toBase64().toStdString()}});
    UpdateWindow update(*context_);
    QSignalSpy done(&update, &UpdateWindow::finishedUpdate);
    // Showing the window is enough to set the update going; no further call is needed.
    update.show();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    // One request exactly: the leftover file did not take the place of the download, and its
    // failure did not cause a second one. The content check below tells the two packages apart,
    // "new program" against "stale program".
    QCOMPARE(sim_->requests("/dadaz.zip").size(), std::size_t(1));
    QCOMPARE(readFile(context_->programDir + QStringLiteral("/smsdesk")),
             QByteArray("new program"));
    QVERIFY(!QFile::exists(context_->programDir + QStringLiteral("/dadaz.zip")));
  }

  // Enter in either box signs in, as the button would.
  void enterSignsInFromBothBoxes() {
    for (const char* box : {names::kUserName, names::kPassword}) {
      auto login = startedLogin();
      child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("demo01"));
      child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("wrongpass"));
      // The record and the log are cleared in each round, so that the expected counts of 1 hold
      // for the second box as well.
      MessageBox::resetRecord();
      // Cleared after the start-up, because the start-up probe goes to the same "sign" endpoint
      // and would be counted with the sign-in.
      sim_->clearLog();
      QTest::keyClick(child<QLineEdit>(login.get(), box), Qt::Key_Return);
      QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), 1, 20000);
      QCOMPARE(sim_->requests("sign").size(), std::size_t(1));
    }
  }

  // The ticked line is in force as soon as the login can be clicked, not once the start-up
  // probe has run; a stale probe cannot take the line back.
  void tickedLineIsInForceWhenTheButtonComesOn() {
    context_->settings.line2 = QStringLiteral("127.255.255.254").toStdString();
    sim_->injectFault({{"endpoint", "sign"}, {"mode", "hang"}});
    LoginWindow login(*context_);
    login.show();
    login.startUp();
    auto* button = child<QPushButton>(&login, names::kLoginButton);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
    QCOMPARE(context_->session.snapshot().lineAddress, sim_->line());
    // Confirms that the probe really is waiting at the simulator, so the address checked just
    // above cannot have come from its answer.
    QCOMPARE(sim_->waitForHeldRequests(1), 1);

    // Line 2, then back to line 1 while the first probe still hangs: the line is the last
    // one ticked, and the stale probe's answer is dropped.
    QTest::mouseClick(child<QCheckBox>(&login, names::kLoginLine2), Qt::LeftButton);
    // Checked directly after the click, without turning the event loop: the line must change
    // within the click itself.
    QCOMPARE(context_->session.snapshot().lineAddress, context_->settings.line2);
    QTest::mouseClick(child<QCheckBox>(&login, names::kLoginLine1), Qt::LeftButton);
    QCOMPARE(context_->session.snapshot().lineAddress, sim_->line());
    // Lets the held probes go before the teardown, as cleanup() waits for the request pool to
    // finish.
    sim_->clearFaults();
  }

  // Platform text is shown as plain text, cut to a length a box can show.
  void platformTextIsPlainAndBounded() {
    auto login = startedLogin();
    // The markup comes first so that it survives the cut, followed by 524288 characters of filler
    // that must not all reach the box.
    const std::string planted =
        "<a href=\"http://evil.example/\">点这里</a>" + std::string(512 * 1024, 'x');
    sim_->injectFault({{"endpoint", "sign"}, {"mode", "raw"}, {"raw", planted}});
    child<QLineEdit>(login.get(), names::kUserName)->setText(QStringLiteral("demo01"));
    child<QLineEdit>(login.get(), names::kPassword)->setText(QStringLiteral("demo123456"));
    QTest::mouseClick(child<QPushButton>(login.get(), names::kLoginButton), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), 1, 20000);
    QCOMPARE(MessageBox::lastTextFormat(), Qt::PlainText);
    QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("<a href=")));
    // The bound allows one character beyond kMaxPlatformChars, which is tiny beside the reply that
    // was sent.
    QVERIFY(MessageBox::lastText().size() <= MessageBox::kMaxPlatformChars + 1);
  }

  void signedUpdateIsInstalledAndZipSlipWritesNothingOutside() {
    sim_->setVersion("用户端最新版本号:12.3");
    const QString made = dir_->filePath(QStringLiteral("made.zip"));
    // The good entry comes before the bad one on purpose: the package must be refused as a whole,
    // without "new program" having been written first.
    writeZip(made, {{"smsdesk", "new program"}, {"../outside.txt", "evil"}});
    sim_->admin("POST", "/update", {{"package", readFile(made).toBase64().toStdString()}});
    context_->settings.updatePublicKey = sim_->admin("GET", "/update/public-key")["publicKeyHex"];
    QFile(context_->programDir + QStringLiteral("/smsdesk")).open(QIODevice::WriteOnly);
    // Covers the whole temporary directory and not just the program directory, so a file written
    // one level up would be noticed.
    const auto before = snapshot(dir_->path());

    UpdateWindow update(*context_);
    QSignalSpy done(&update, &UpdateWindow::finishedUpdate);
    update.show();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("outside.txt"))));
    auto after = snapshot(dir_->path());
    // The package is the test's own input, so it is left out on both sides of the comparison.
    after.remove(QStringLiteral("made.zip"));
    auto expected = before;
    expected.remove(QStringLiteral("made.zip"));
    QCOMPARE(after, expected);

    // The same package without the bad entry goes in.
    QFile::remove(made);
    writeZip(made, {{"smsdesk", "new program"}});
    sim_->admin("POST", "/update", {{"package", readFile(made).toBase64().toStdString()}});
    UpdateWindow second(*context_);
    QSignalSpy secondDone(&second, &UpdateWindow::finishedUpdate);
    second.show();
    QVERIFY(secondDone.wait(20000));
    QCOMPARE(secondDone.at(0).at(0).toBool(), true);
    QCOMPARE(readFile(context_->programDir + QStringLiteral("/smsdesk")),
             QByteArray("new program"));
  }

  void secondCopyEndsAtOnceWithExitCodeZero() {
    // Both processes share this directory and so compete for one lock, while a client running in
    // the user's real session stays out of it. Declared before the processes, it is also destroyed
    // after them.
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList args = {QStringLiteral("--data-dir"), dir_->filePath(QStringLiteral("data"))};

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(SMSDESK_BINARY), args);
    QVERIFY(first.waitForStarted());
    // The first copy holds the lock once our own attempt fails.
    const QByteArray lock =
        QFile::encodeName(runtime.filePath(QStringLiteral("erd5829941266.lock")));
    // Tries the lock without waiting. A file that does not exist yet counts as not held, and
    // leaving out O_CREAT keeps the probe from creating it. If the attempt succeeds, closing the
    // descriptor gives the lock back at once.
    auto held = [&] {
      const int fd = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return false;
      const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      ::close(fd);
      return busy;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 20000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(SMSDESK_BINARY), args);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    // The second copy must end without taking the first one down.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) first.kill();
  }
};

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(LoginTest)
#include "login_window_test.moc"
