#include "gui/common/message_box.h"

#include <QMessageBox>
#include <optional>

#include "core/common/log.h"

namespace smsdesk::gui {

namespace {

struct Record {
  std::optional<MessageBox::Button> nextAnswer;
  bool answerAll = false;
  QString text;
  QString title;
  MessageBox::Icon icon = MessageBox::Icon::None;
  int count = 0;
};

// Message boxes exist on the GUI thread only.
Record& record() {
  static Record r;
  return r;
}

QMessageBox::Icon toQt(MessageBox::Icon icon) {
  switch (icon) {
    case MessageBox::Icon::Question:
      return QMessageBox::Question;
    case MessageBox::Icon::Information:
      return QMessageBox::Information;
    case MessageBox::Icon::Warning:
      return QMessageBox::Warning;
    case MessageBox::Icon::Critical:
      return QMessageBox::Critical;
    case MessageBox::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageBox::Button MessageBox::show(QWidget* parent, const QString& title, const QString& text,
                                    Icon icon, Buttons buttons) {
  Record& r = record();
  if (icon == Icon::Warning || icon == Icon::Critical)
    log::warn("message box: " + text.toStdString());
  r.text = text;
  r.title = title;
  r.icon = icon;
  ++r.count;
  const Button positive = buttons == Buttons::YesNo ? Button::Yes : Button::Ok;
  if (r.nextAnswer) {
    const Button answer = *r.nextAnswer;
    r.nextAnswer.reset();
    return answer;
  }
  if (r.answerAll) return positive;

  QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, parent);
  // Most texts are the platform's replies: never read as rich text.
  box.setTextFormat(Qt::PlainText);
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return Button::Cancel;
    case QMessageBox::Yes:
      return Button::Yes;
    case QMessageBox::No:
      return Button::No;
    default:
      return buttons == Buttons::YesNo ? Button::No : Button::Ok;
  }
}

void MessageBox::setNextAnswer(Button answer) { record().nextAnswer = answer; }
void MessageBox::setAnswerAll(bool on) { record().answerAll = on; }
QString MessageBox::lastText() { return record().text; }
QString MessageBox::lastTitle() { return record().title; }
MessageBox::Icon MessageBox::lastIcon() { return record().icon; }
int MessageBox::shownCount() { return record().count; }
void MessageBox::resetRecord() {
  Record& r = record();
  r.text.clear();
  r.title.clear();
  r.icon = Icon::None;
  r.count = 0;
  r.nextAnswer.reset();
}

}  // namespace smsdesk::gui
