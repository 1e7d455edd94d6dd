/*
 * Shows the modal sign-up form and sends it to the platform. The constructor lays out the rows,
 * and a click on the register button cleans the input, writes it back into the boxes, checks it
 * and sends it in the background. A refusal leaves the window open with the entries in place.
 * Success emits registered, shows the reply and closes with accept(); the button back to the login
 * closes with reject() and emits nothing.
 */
#include "gui/account/register_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/account/registration.h"
#include "gui/app/app_context.h"
#include "gui/common/busy.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

// Puts a caption, an input box and a grey hint into one grid row and returns the box. The form is
// looked up by its object name and its layout is cast without a check, so a child named "form"
// with a QGridLayout has to exist before the first call. Otherwise findChild returns null and the
// call crashes.
QLineEdit* RegisterWindow::addRow(int row, const char* caption, const char* captionName,
                                  const char* boxName, const char* hint, const char* hintName) {
  auto* grid = static_cast<QGridLayout*>(findChild<QWidget*>(QStringLiteral("form"))->layout());
  QWidget* form = grid->parentWidget();
  auto* label = new QLabel(QString::fromUtf8(caption), form);
  label->setObjectName(QString::fromUtf8(captionName));
  auto* box = new QLineEdit(form);
  box->setObjectName(QString::fromUtf8(boxName));
  auto* hintLabel = new QLabel(QString::fromUtf8(hint), form);
  hintLabel->setObjectName(QString::fromUtf8(hintName));
  hintLabel->setStyleSheet(QStringLiteral("color: #6b7785;"));
  grid->addWidget(label, row, 0, Qt::AlignRight);
  grid->addWidget(box, row, 1);
  grid->addWidget(hintLabel, row, 2);
  return box;
}

RegisterWindow::RegisterWindow(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle(QStringLiteral("用户注册"));
  setModal(true);
  resize(480, 420);

  auto* band = new QLabel(QStringLiteral("用户注册"), this);
  band->setObjectName(QStringLiteral("标签1"));
  band->setAlignment(Qt::AlignCenter);
  band->setStyleSheet(QStringLiteral(
      "background: #2b6cc4; color: white; font-size: 15px; font-weight: bold; padding: 8px;"));

  auto* form = new QWidget(this);
  form->setObjectName(QStringLiteral("form"));
  auto* grid = new QGridLayout(form);

  user_ = addRow(0, "用户名：", names::kTransparentLabel1, names::kUserName, "用户登录帐号",
                 "透明标签6");
  password_ = addRow(1, "密  码：", names::kTransparentLabel2, names::kPassword, "用户登录密码",
                     "透明标签8");
  password_->setEchoMode(QLineEdit::Password);
  confirmation_ = addRow(2, "确认密码：", names::kTransparentLabel3,
                         names::kRegisterConfirmPassword, "确认您的登录密码", "透明标签9");
  confirmation_->setEchoMode(QLineEdit::Password);
  qq_ = addRow(3, "联系QQ：", "透明标签10", names::kRegisterQq, "您的联系QQ", "透明标签13");
  fullName_ = addRow(4, "真实姓名：", "透明标签11", names::kRegisterRealName, "用于用户提现确认",
                     "透明标签14");
  alipay_ = addRow(5, "支付宝：", "透明标签12", names::kRegisterAlipay, "用于用户提现转帐",
                   names::kTransparentLabel15);

  // Row 6 is laid out by hand because addRow makes line edits and this row needs a list. Row
  // numbers are fixed: a new row at 3 would mean moving rows 3 to 8 down by one, this one
  // included.
  auto* questionLabel = new QLabel(QStringLiteral("安全问题："), form);
  questionLabel->setObjectName(names::kTransparentLabel4);
  question_ = new QComboBox(form);
  question_->setObjectName(QStringLiteral("组合框_安全问题"));
  for (const char* item : kSecurityQuestions) question_->addItem(QString::fromUtf8(item));
  question_->setCurrentIndex(0);
  auto* questionHint = new QLabel(QStringLiteral("用于方便您找回您的密码"), form);
  questionHint->setObjectName(names::kTransparentLabel16);
  questionHint->setStyleSheet(QStringLiteral("color: #6b7785;"));
  grid->addWidget(questionLabel, 6, 0, Qt::AlignRight);
  grid->addWidget(question_, 6, 1);
  grid->addWidget(questionHint, 6, 2);

  answer_ = addRow(7, "安全答案：", "透明标签5", names::kRegisterSecurityAnswer,
                   "用于方便您找回您的密码", names::kTransparentLabel17);
  referrer_ = addRow(8, "推荐人：", "透明标签7", "编辑框_推荐人ID", "没有可以不填",
                     names::kTransparentLabel18);

  registerButton_ = new QPushButton(QStringLiteral("立即注册"), this);
  registerButton_->setObjectName(names::kRegisterButton);
  backButton_ = new QPushButton(QStringLiteral("返回登录"), this);
  backButton_->setObjectName(QStringLiteral("按钮_注册1"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(registerButton_);
  buttons->addWidget(backButton_);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(band);
  layout->addWidget(form, 1);
  layout->addLayout(buttons);

  connect(registerButton_, &QPushButton::clicked, this, &RegisterWindow::registerClicked);
  connect(backButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void RegisterWindow::registerClicked() {
  RegistrationForm typed;
  typed.user = toStd(user_->text());
  typed.password = toStd(password_->text());
  typed.confirmation = toStd(confirmation_->text());
  typed.qq = toStd(qq_->text());
  typed.fullName = toStd(fullName_->text());
  typed.alipayAccount = toStd(alipay_->text());
  typed.question = toStd(question_->currentText());
  typed.answer = toStd(answer_->text());
  typed.referrer = toStd(referrer_->text());
  // The cleaned values go back into the boxes before the check, so the user sees what is being
  // judged even when the form is refused. The question is left alone, since it was picked from the
  // list and not typed.
  const RegistrationForm form = cleanedRegistrationForm(typed);
  user_->setText(toQt(form.user));
  password_->setText(toQt(form.password));
  confirmation_->setText(toQt(form.confirmation));
  qq_->setText(toQt(form.qq));
  fullName_->setText(toQt(form.fullName));
  alipay_->setText(toQt(form.alipayAccount));
  answer_->setText(toQt(form.answer));
  referrer_->setText(toQt(form.referrer));

  if (auto problem = registrationProblem(form)) {
    MessageBox::question(this, toQt(*problem));
    return;
  }

  std::string address = context_.session.snapshot().services.accountAddress;
  if (address.empty())  // before the start-up has chosen a line: line 1, as ticked at start
    address = ServiceAddresses::build(context_.settings.line1).accountAddress;
  auto stop = stopper_.signal();
  // [=] copies address, form and stop. It does not capture this, because the lambda names no
  // member, so the task has no way to touch the window from another thread.
  runCommand(
      this, [=] { return registerAccount(address, form, stop.get()); },
      [this, form, busy = BusyState::of(this).enter()](const std::string& reply) mutable {
        busy.release();
        if (!registrationSucceeded(reply)) {
          MessageBox::platformText(this, toQt(reply));
          return;
        }
        // Takes the values from the captured form and not from the boxes, so the receiver gets the
        // user name and password that were registered. It is emitted before accept(), while the
        // dialog is still open.
        Q_EMIT registered(toQt(form.user), toQt(form.password));
        MessageBox::platformText(this, toQt(reply));
        accept();
      });
}

}  // namespace smsdesk::gui
