// The account-care windows through the main window's 安全中心 menu, against smsdesk-sim: the
// password changed (the session and the remembered account keep the signed-in password), the
// personal data and the security question changed.
#include "gui/account/security_windows.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "account/account_fixture.h"
#include "controls.h"
#include "core/filedb/remembered_account.h"
#include "core/session/session.h"
#include "gui/app/main_window.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using test::child;

namespace {

// Opens each window from the menu, fills in controls found by object name, saves, and then looks
// beyond the message at what the change did to the session, the data folder and the windows opened
// later. Saving is answered through the event loop, so the message count is read before the click
// and waited on afterwards. Each window must be gone before the slot opens the next one. The order
// inside a slot matters, since later steps build on what earlier ones saved.
QString toQt(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class SecurityWindowsTest : public QObject, protected test::AccountFixture {
  Q_OBJECT

 private Q_SLOTS:
  void init() { startInDataFolder(); }
  void cleanup() { stopInDataFolder(); }

  void passwordChangedAndSignInAskedFor() {
    triggerMenu("安全中心", "修改密码");
    auto* w = opened<PasswordWindow>();
    QCOMPARE(w->windowTitle(), toQt("修改密码"));
    QVERIFY(w->isModal());
    QCOMPARE(child<QComboBox>(w, "组合框_修改密码_安全问题")->currentText(),
             toQt("你的梦想是什么？"));
    QLineEdit* answer = child<QLineEdit>(w, "编辑框_修改密码_安全答案");
    QLineEdit* fresh = child<QLineEdit>(w, "编辑框_修改密码_新密码");
    QLineEdit* confirm = child<QLineEdit>(w, "编辑框_修改密码_确认码");
    QCOMPARE(fresh->echoMode(), QLineEdit::Password);
    QCOMPARE(confirm->echoMode(), QLineEdit::Password);
    QPushButton* ok = child<QPushButton>(w, "按钮_修改密码_保存");

    // A local refusal shows its message and sends nothing.
    sim_->clearLog();
    // Two things are wrong at once, a missing answer and a password that is too short. The answer
    // is checked first, so the length message appears only once the answer has been filled in.
    fresh->setText(QStringLiteral("abc"));
    int shown = MessageBox::shownCount();
    ok->click();
    // No waiting here: a local refusal shows its message before click returns.
    QCOMPARE(MessageBox::shownCount(), shown + 1);
    QCOMPARE(MessageBox::lastText(), toQt("请输入安全答案"));
    answer->setText(toQt("环游世界"));
    ok->click();
    QCOMPARE(MessageBox::lastText(), toQt("新密码长度不够或新密码长度过长"));
    // Called without an endpoint name, so a request of any kind would fail this.
    QVERIFY(sim_->requests().empty());

    const std::string root = toStd(context_->dataRoot);
    // Both copies are taken before the save, as the values the later comparisons must still find.
    const std::string signedInPassword = context_->session.snapshot().password;
    const RememberedAccount before = readRememberedAccount(root);
    fresh->setText(QStringLiteral("fresh12345"));
    confirm->setText(QStringLiteral("fresh12345"));
    shown = MessageBox::shownCount();
    ok->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("修改成功,请重新登录。"));
    // All three boxes are emptied after a success, so neither the answer nor the new password
    // stays in the window.
    QVERIFY(answer->text().isEmpty() && fresh->text().isEmpty() && confirm->text().isEmpty());

    // The remembered account and the session keep the signed-in password: the message asks
    // the user to sign in again, and no file of the database holds the new one.
    const RememberedAccount after = readRememberedAccount(root);
    QCOMPARE(int(after.action), int(before.action));
    QCOMPARE(after.user, before.user);
    QCOMPARE(after.password, before.password);
    QDirIterator files(context_->dataRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile f(files.next());
      // A file that cannot be opened fails the test instead of being passed over unsearched.
      QVERIFY(f.open(QIODevice::ReadOnly));
      QVERIFY(!f.readAll().contains("fresh12345"));
    }
    QCOMPARE(context_->session.snapshot().password, signedInPassword);
    child<QPushButton>(w, "按钮_修改密码_保存1")->click();
    // The window counts as closed once it is no longer a child of the main window. Its deletion
    // may need a turn of the event loop, so this polls.
    QTRY_VERIFY(!window_->findChild<PasswordWindow*>());
  }

  void personalDataAndSecuritySettings() {
    triggerMenu("安全中心", "个人信息");
    auto* data = opened<PersonalDataWindow>();
    QCOMPARE(child<QLineEdit>(data, "编辑框_修改个人资_联系QQ")->text(), QStringLiteral("10001"));
    QCOMPARE(child<QLineEdit>(data, "编辑框_修改个人资_真实姓名")->text(), toQt("张三"));
    // The save also needs the current security answer, the same one the password change uses.
    child<QLineEdit>(data, "编辑框_修改个人资_安全答案")->setText(toQt("环游世界"));
    child<QLineEdit>(data, "编辑框_修改个人资_联系QQ")->setText(QStringLiteral("123456"));
    int shown = MessageBox::shownCount();
    child<QPushButton>(data, "按钮_修改个人资_保存")->click();
    waitForMessage(shown);
    QCOMPARE(MessageBox::lastText(), toQt("个人资料修改成功"));
    // Unlike a new password, the new contact number goes into the running session at once.
    QCOMPARE(context_->session.snapshot().contactQq, std::string("123456"));
    data->close();
    QTRY_VERIFY(!window_->findChild<PersonalDataWindow*>());

    triggerMenu("安全中心", "安全设置");
    auto* settings = opened<SecuritySettingsWindow>();
    QComboBox* fresh = child<QComboBox>(settings, "组合框_修改安全信息_新问题");
    QCOMPARE(fresh->count(), 4);
    // Index 1 differs from the first entry, so the later check for index 0 proves that the box was
    // reset.
    fresh->setCurrentIndex(1);
    child<QLineEdit>(settings, "编辑框_修改安全信息_旧答案")->setText(toQt("环游世界"));
    child<QLineEdit>(settings, "编辑框_修改安全信息_新答案")->setText(toQt("蓝色"));
    shown = MessageBox::shownCount();
    child<QPushButton>(settings, "按钮_修改安全信息_保存")->click();
    waitForMessage(shown);
    // After a successful save the chosen question moves to the old-question box and the
    // new-question box returns to its first entry. These two checks stand in for one on the
    // message text.
    QCOMPARE(child<QComboBox>(settings, "组合框_修改安全信息_旧问题")->currentText(),
             toQt("你喜欢的颜色？"));
    QCOMPARE(fresh->currentIndex(), 0);
    settings->close();
    QTRY_VERIFY(!window_->findChild<SecuritySettingsWindow*>());
    // The next window shows the new question.
    triggerMenu("安全中心", "修改密码");
    // A newly opened window, so the question it shows must come from what the save left behind and
    // not from a control filled in earlier. Before the change this box showed a different
    // question, as the first slot checks.
    auto* password = opened<PasswordWindow>();
    QCOMPARE(child<QComboBox>(password, "组合框_修改密码_安全问题")->currentText(),
             toQt("你喜欢的颜色？"));
  }
};

QTEST_MAIN(SecurityWindowsTest)
#include "security_windows_test.moc"
