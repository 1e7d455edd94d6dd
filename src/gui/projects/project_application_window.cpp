/*
 * Shows a fixed-size dialog with two small forms, one for receiving SMS and one for sending, and
 * submits whichever one the user confirms. Two radio buttons choose the visible page of a tab
 * widget whose tab bar is hidden. The page builders create the input boxes and buttons, so they
 * have to run before the constructor connects the buttons. Both submit methods go through `apply`,
 * which reads the boxes, runs the request as a command and then handles its outcome back in the
 * dialog.
 */
#include "gui/projects/project_application_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

namespace {

// Red asterisk put beside an input box to mark it as required.
QLabel* star(const char* name, QWidget* parent) {
  QLabel* l = label(name, QStringLiteral("*"), parent);
  l->setStyleSheet(QStringLiteral("color: red;"));
  return l;
}

}  // namespace

ProjectApplicationWindow::ProjectApplicationWindow(RequestContextProvider context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  setWindowTitle(QStringLiteral("申请项目"));
  setFixedSize(401, 242);

  receive_ = new QRadioButton(QStringLiteral("收短信"), this);
  receive_->setObjectName(names::kApplyReceiveKind);
  // Checked before the signals are connected, so no page switch runs here. It agrees with the tab
  // widget, which makes the first page added to it the current one.
  receive_->setChecked(true);
  send_ = new QRadioButton(QStringLiteral("发短信"), this);
  send_->setObjectName(names::kApplySendKind);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(names::kApplyPages);
  // The radio buttons switch the pages.
  pages_->tabBar()->hide();

  // The builders also assign `receiveButton_`, `sendButton_` and the input boxes, which the
  // connections below and `apply` dereference.
  QWidget* receivePage = buildReceivePage();
  QWidget* sendPage = buildSendPage();
  // The order of the two `addTab` calls fixes the page numbers: receiving is 0 and sending is 1,
  // as the radio button handlers expect.
  pages_->addTab(receivePage, QStringLiteral("收码短信"));
  pages_->addTab(sendPage, QStringLiteral("发码短信 "));

  auto* radios = new QHBoxLayout;
  radios->addWidget(receive_);
  radios->addWidget(send_);
  radios->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  layout->addLayout(radios);
  layout->addWidget(pages_, 1);

  // A change of choice toggles both radio buttons, one off and one on. Only the one going on
  // switches the page.
  connect(receive_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) pages_->setCurrentIndex(0);
  });
  connect(send_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) pages_->setCurrentIndex(1);
  });
  connect(receiveButton_, &QPushButton::clicked, this,
          &ProjectApplicationWindow::applyReceiveProject);
  connect(sendButton_, &QPushButton::clicked, this, &ProjectApplicationWindow::applySendProject);
}

// "收码短信": a project to receive codes from, with a sample of its SMS.
QWidget* ProjectApplicationWindow::buildReceivePage() {
  // Created without a parent because `addTab` hands the page over to the tab widget.
  auto* receivePage = new QWidget;
  auto* receiveName = label("透明标签30", QStringLiteral("项目名称："), receivePage);
  receiveName_ = edit(names::kApplyReceiveName, receivePage);
  auto* receiveNameStar = star("透明标签98", receivePage);
  auto* sampleCaption =
      label(names::kApplyReceiveSampleCaption, QStringLiteral("短信模板："), receivePage);
  sampleSms_ = edit(names::kApplyReceiveSample, receivePage);
  auto* sampleStar = star("透明标签97", receivePage);
  receiveButton_ = button(names::kApplyReceiveButton, QStringLiteral("确定"), receivePage);
  auto* receiveHelp = label("透明标签94", QStringLiteral("    项目名称：例如，火山"), receivePage);
  auto* sampleHelp = label(
      "透明标签90",
      QStringLiteral("                  短信模板例如\n【火山】验证码：545503，验证码5分钟内有效。"
                     "\n\n以上短信内容填写真实有效的，就是你要注册接受验证码平台发发给你的\n\n"),
      receivePage);
  // The sample text is wider than the fixed 401 pixel window, so it has to wrap.
  sampleHelp->setWordWrap(true);
  auto* receiveGrid = new QGridLayout(receivePage);
  receiveGrid->setContentsMargins(4, 4, 4, 4);
  receiveGrid->setVerticalSpacing(2);
  receiveGrid->addWidget(receiveName, 0, 0);
  receiveGrid->addWidget(receiveName_, 0, 1);
  receiveGrid->addWidget(receiveNameStar, 0, 2);
  // Spans rows 0 and 1, so one button stands beside both input boxes.
  receiveGrid->addWidget(receiveButton_, 0, 3, 2, 1);
  receiveGrid->addWidget(sampleCaption, 1, 0);
  receiveGrid->addWidget(sampleSms_, 1, 1);
  receiveGrid->addWidget(sampleStar, 1, 2);
  receiveGrid->addWidget(receiveHelp, 2, 0, 1, 4);
  receiveGrid->addWidget(sampleHelp, 3, 0, 1, 4);
  // The help row takes all spare height, which keeps the input rows together at the top.
  receiveGrid->setRowStretch(3, 1);
  return receivePage;
}

// "发码短信": a project to send SMS to, with the numbers they go to.
QWidget* ProjectApplicationWindow::buildSendPage() {
  auto* sendPage = new QWidget;
  auto* sendName = label("透明标签36", QStringLiteral("项目名称："), sendPage);
  sendName_ = edit(names::kApplySendName, sendPage);
  auto* sendNameStar = star("透明标签33", sendPage);
  auto* numbersCaption = label("透明标签34", QStringLiteral("发送号码："), sendPage);
  // One box holds all the numbers. Text such as "106**#106**" is passed on as a single string and
  // is not split at the "#" here.
  sendNumbers_ = edit(names::kApplySendNumbers, sendPage);
  auto* numbersStar = star("透明标签31", sendPage);
  sendButton_ = button(names::kApplySendButton, QStringLiteral("确定"), sendPage);
  auto* sendHelp =
      label("透明标签95", QStringLiteral("项目名称：项目名称必填(如XXX注册-登录)"), sendPage);
  auto* numbersHelp = label(
      "透明标签96",
      QStringLiteral("发送号码：如（106**）\n\n多个发送号码用#隔开如（106**#106**）\n"), sendPage);
  auto* sendGrid = new QGridLayout(sendPage);
  sendGrid->setContentsMargins(4, 4, 4, 4);
  sendGrid->setVerticalSpacing(2);
  sendGrid->addWidget(sendName, 0, 0);
  sendGrid->addWidget(sendName_, 0, 1);
  sendGrid->addWidget(sendNameStar, 0, 2);
  sendGrid->addWidget(sendButton_, 0, 3, 2, 1);
  sendGrid->addWidget(numbersCaption, 1, 0);
  sendGrid->addWidget(sendNumbers_, 1, 1);
  sendGrid->addWidget(numbersStar, 1, 2);
  sendGrid->addWidget(sendHelp, 2, 0, 1, 4);
  sendGrid->addWidget(numbersHelp, 3, 0, 1, 4);
  sendGrid->setRowStretch(3, 1);
  return sendPage;
}

// The `smsdesk::` qualifier is needed: inside the class the bare name would find this method, not
// the free function that makes the request.
void ProjectApplicationWindow::applyReceiveProject() {
  apply(&smsdesk::applyReceiveProject, receiveName_, sampleSms_, receiveButton_);
}

void ProjectApplicationWindow::applySendProject() {
  apply(&smsdesk::applySendProject, sendName_, sendNumbers_, sendButton_);
}

// Shared path of both forms; `call` decides which request is made. The boxes are read up front, so
// the command works on plain strings and touches no widget.
void ProjectApplicationWindow::apply(Apply call, QLineEdit* first, QLineEdit* second,
                                     QPushButton* button) {
  const std::string a = toStd(first->text());
  const std::string b = toStd(second->text());
  // Asked for at each click, so an application uses the context current at that moment and not the
  // one from when the dialog opened.
  const RequestContext context = context_();
  auto stop = stopper_.signal();
  // Prevents a second submission of the same form while this one runs. The other form's button
  // stays enabled.
  button->setEnabled(false);
  // The lambda owns `a` and `b`, because `call` takes string views that must stay valid until it
  // returns.
  runCommand(
      this, [call, context, a, b, stop] { return call(context, a, b, stop.get()); },
      [this, first, second, button](const ApplicationOutcome& outcome) {
        button->setEnabled(true);
        // The outcome decides whether the boxes are emptied. Otherwise the text stays, and the
        // user can correct it and submit again.
        if (outcome.clearBoxes) {
          first->clear();
          second->clear();
        }
        MessageBox::platformText(this, toQt(outcome.message));
        Q_EMIT applicationDone();
      });
}

}  // namespace smsdesk::gui
