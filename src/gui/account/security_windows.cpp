/*
 * Provides three modal dialogs that change the password, the personal data or the security
 * question of the account, built on one shared frame. The base class makes the title band, the
 * form grid and the buttons; the derived constructors add their rows, and OK leads to their
 * submit(). There the input is checked, then sent in the background with a pointer to the live
 * session, and the outcome's text is shown. Success clears the answer and password boxes, while a
 * failure keeps them for another try.
 */
#include "gui/account/security_windows.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/account/account_security.h"
#include "core/account/registration.h"
#include "core/filedb/remembered_account.h"
#include "gui/app/app_context.h"
#include "gui/common/busy.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

SecurityWindowBase::SecurityWindowBase(AppContext& context, const QString& caption,
                                       const char* okName, const char* cancelName, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle(caption);
  setModal(true);
  resize(380, 260);

  auto* band = new QLabel(caption, this);
  band->setObjectName(QStringLiteral("标签1"));
  band->setAlignment(Qt::AlignCenter);
  band->setStyleSheet(QStringLiteral(
      "background: #2b6cc4; color: white; font-size: 15px; font-weight: bold; padding: 8px;"));

  auto* form = new QWidget(this);
  grid_ = new QGridLayout(form);

  ok_ = new QPushButton(QStringLiteral("确定"), this);
  ok_->setObjectName(toQt(okName));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(toQt(cancelName));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(band);
  layout->addWidget(form, 1);
  layout->addLayout(buttons);

  // A click during a running change is dropped, because submit() keeps the window busy until its
  // reply arrives. submit() is looked up at the click, when the derived window is fully built, so
  // its own version runs.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (!BusyState::of(this).busy()) submit();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Label and box share a row because rows_ moves on with the box alone: at rows_ = 2 both go into
// row 2 and the next call uses row 3. Neither gets a parent here; adding them to the grid hands
// them to the form.
QLineEdit* SecurityWindowBase::addEdit(const char* caption, const char* captionName,
                                       const char* boxName) {
  auto* label = new QLabel(toQt(caption));
  label->setObjectName(toQt(captionName));
  auto* box = new QLineEdit;
  box->setObjectName(toQt(boxName));
  grid_->addWidget(label, rows_, 0, Qt::AlignRight);
  grid_->addWidget(box, rows_++, 1);
  return box;
}

// Counts on the same rows_ as addEdit, so the order of calls to both is the order on screen. The
// box comes back empty and the caller fills it.
QComboBox* SecurityWindowBase::addCombo(const char* caption, const char* captionName,
                                        const char* boxName) {
  auto* label = new QLabel(toQt(caption));
  label->setObjectName(toQt(captionName));
  auto* box = new QComboBox;
  box->setObjectName(toQt(boxName));
  grid_->addWidget(label, rows_, 0, Qt::AlignRight);
  grid_->addWidget(box, rows_++, 1);
  return box;
}

// Leaves the box with one entry, the account's current question, so there is nothing else to
// choose. Clearing first lets it be called again after a change without piling up old questions.
void SecurityWindowBase::showAccountQuestion(QComboBox* box) {
  box->clear();
  box->addItem(toQt(context_.session.snapshot().securityQuestion));
  box->setCurrentIndex(0);
}

// ---- 修改密码 ----

PasswordWindow::PasswordWindow(AppContext& context, QWidget* parent)
    : SecurityWindowBase(context, QStringLiteral("修改密码"), "按钮_修改密码_保存",
                         "按钮_修改密码_保存1", parent) {
  question_ = addCombo("安全问题：", "透明标签8", "组合框_修改密码_安全问题");
  answer_ = addEdit("安全答案：", "透明标签9", "编辑框_修改密码_安全答案");
  password_ = addEdit("新密码：", "透明标签10", "编辑框_修改密码_新密码");
  password_->setEchoMode(QLineEdit::Password);
  confirmation_ = addEdit("确认密码：", "透明标签11", "编辑框_修改密码_确认码");
  confirmation_->setEchoMode(QLineEdit::Password);
  showAccountQuestion(question_);
  answer_->setFocus();
}

void PasswordWindow::submit() {
  const PasswordChangeForm form{toStd(answer_->text()), toStd(password_->text()),
                                toStd(confirmation_->text())};
  // The cleaned copy serves the check alone; changePassword receives the form as typed.
  if (auto problem = formProblem(cleanedForm(form))) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  // The task works on the session itself, not on a snapshot, so the session has to outlive it.
  // Taking the pointer here keeps the window out of the task's captures.
  Session* session = &context_.session;
  runCommand(
      this,
      [session, form, stop = stopper_.signal()] {
        return changePassword(*session, form, stop.get());
      },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<SecurityOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        if (out->succeeded) {
          answer_->clear();
          password_->clear();
          confirmation_->clear();
        }
        MessageBox::question(this, toQt(out->message));
      });
}

// ---- 个人信息 ----

PersonalDataWindow::PersonalDataWindow(AppContext& context, QWidget* parent)
    : SecurityWindowBase(context, QStringLiteral("个人信息"), "按钮_修改个人资_保存",
                         "按钮_修改个人资_保存1", parent) {
  question_ = addCombo("安全问题：", "透明标签13", "组合框_修改个人资料_安全问题");
  answer_ = addEdit("安全答案：", "透明标签14", "编辑框_修改个人资_安全答案");
  qq_ = addEdit("联系QQ：", "透明标签5", "编辑框_修改个人资_联系QQ");
  fullName_ = addEdit("真实姓名：", "透明标签6", "编辑框_修改个人资_真实姓名");
  alipay_ = addEdit("支付宝：", "透明标签7", "编辑框_修改个人资_支付宝");
  showAccountQuestion(question_);
  // One snapshot fills the three boxes, so they show values from the same moment. The answer is
  // not filled in and gets the focus instead.
  const SessionData session = context_.session.snapshot();
  qq_->setText(toQt(session.contactQq));
  fullName_->setText(toQt(session.fullName));
  alipay_->setText(toQt(session.alipayAccount));
  answer_->setFocus();
}

void PersonalDataWindow::submit() {
  const PersonalDataForm form{toStd(answer_->text()), toStd(qq_->text()), toStd(fullName_->text()),
                              toStd(alipay_->text())};
  if (auto problem = formProblem(cleanedForm(form))) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  Session* session = &context_.session;
  runCommand(
      this,
      [session, form, stop = stopper_.signal()] {
        return changePersonalData(*session, form, stop.get());
      },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<SecurityOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        // The other boxes keep their text, which is now the saved data; the answer has to be typed
        // again for a further change.
        if (out->succeeded) answer_->clear();
        MessageBox::question(this, toQt(out->message));
      });
}

// ---- 安全设置 ----

SecuritySettingsWindow::SecuritySettingsWindow(AppContext& context, QWidget* parent)
    : SecurityWindowBase(context, QStringLiteral("安全设置"), "按钮_修改安全信息_保存",
                         "按钮_修改安全信息_保存1", parent) {
  question_ = addCombo("安全问题：", "透明标签1", "组合框_修改安全信息_旧问题");
  answer_ = addEdit("安全答案：", "透明标签2", "编辑框_修改安全信息_旧答案");
  newQuestion_ = addCombo("新安全问题：", "透明标签3", "组合框_修改安全信息_新问题");
  // The new question comes from the same list that the registration form offers, and submit()
  // sends its text, not its index.
  for (const char* item : kSecurityQuestions) newQuestion_->addItem(toQt(item));
  newQuestion_->setCurrentIndex(0);
  newAnswer_ = addEdit("新安全答案：", "透明标签4", "编辑框_修改安全信息_新答案");
  showAccountQuestion(question_);
  answer_->setFocus();
}

void SecuritySettingsWindow::submit() {
  const SecuritySettingsForm form{toStd(answer_->text()), toStd(newQuestion_->currentText()),
                                  toStd(newAnswer_->text())};
  if (auto problem = formProblem(cleanedForm(form))) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  Session* session = &context_.session;
  runCommand(
      this,
      [session, form, stop = stopper_.signal()] {
        return changeSecuritySettings(*session, form, stop.get());
      },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<SecurityOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        if (out->succeeded) {
          // Reads the session again, so the upper box shows the question it holds after the
          // change. The lower half goes back to the first question and an empty answer.
          showAccountQuestion(question_);
          answer_->clear();
          newAnswer_->clear();
          newQuestion_->setCurrentIndex(0);
        }
        MessageBox::question(this, toQt(out->message));
      });
}

}  // namespace smsdesk::gui
