/*
 * Shows modal boxes, or answers them from presets, and keeps what was last asked in one static
 * record. show() repairs the strings, records them and then tries the one-time answer, the
 * answerer and the answer-all switch in that order; with none of them set it runs a real
 * QMessageBox. platformText() shortens its text first and then takes the same path.
 */
#include "gui/common/message_box.h"

#include <QMessageBox>
#include <optional>

#include "core/common/log.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

namespace {

struct Record {
  // Empty when no answer is waiting. There is room for one: setting a second before a box comes
  // replaces the first.
  std::optional<MessageBox::Button> nextAnswer;
  bool answerAll = false;
  MessageBox::Answerer answerer;
  QString text;
  QString title;
  MessageBox::Icon icon = MessageBox::Icon::None;
  Qt::TextFormat format = Qt::PlainText;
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

// Half of a surrogate pair on its own (a cut paste, a broken conversion) has no UTF-8 form:
// it is shown as U+FFFD.
QString wholeCharacters(const QString& given) {
  // A valid pair is stepped over whole, so its low half is never tested alone. High, low stays as
  // it is; high, "A" becomes U+FFFD, "A". The length does not change.
  QString text = given;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      text[i] = QChar(QChar::ReplacementCharacter);
  }
  return text;
}

}  // namespace

MessageBox::Button MessageBox::show(QWidget* parent, const QString& givenTitle,
                                    const QString& givenText, Icon icon, Buttons buttons) {
  const QString title = wholeCharacters(givenTitle);
  const QString text = wholeCharacters(givenText);
  Record& r = record();
  if (icon == Icon::Warning || icon == Icon::Critical) log::warn("message box: " + toStd(text));
  // Recorded before any preset is tried, so boxes answered without being shown are counted and can
  // be checked too.
  r.text = text;
  r.title = title;
  r.icon = icon;
  // QMessageBox would guess rich text from the first tag it sees, and open links: a reply
  // could plant one. The client's own texts need no markup either.
  r.format = Qt::PlainText;
  ++r.count;
  const Button positive = buttons == Buttons::YesNo ? Button::Yes : Button::Ok;
  if (r.nextAnswer) {
    const Button answer = *r.nextAnswer;
    // Used up by this one box; the next goes on to the answerer or the switch.
    r.nextAnswer.reset();
    return answer;
  }
  if (r.answerer) return r.answerer(title, text, buttons);
  if (r.answerAll) return positive;

  QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, parent);
  box.setTextFormat(r.format);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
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
  // Ok has no case of its own and ends in the default, with any result not listed. For a Yes/No
  // box the default is No, so confirm() takes nothing but a real Yes as consent.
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

void MessageBox::platformText(QWidget* parent, const QString& text) {
  QString shown = text;
  // Counted in UTF-16 units, with the ellipsis on top. 3000 units pass unchanged; 3001 become 3000
  // and the ellipsis, or 2999 and the ellipsis when the cut would fall inside a pair.
  if (shown.size() > kMaxPlatformChars) {
    shown.truncate(kMaxPlatformChars);
    // Never cut a surrogate pair in two.
    if (!shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
    shown += QChar(0x2026);
  }
  show(parent, QString(), shown, Icon::Question, Buttons::Ok);
}

Qt::TextFormat MessageBox::lastTextFormat() { return record().format; }

void MessageBox::setNextAnswer(Button answer) { record().nextAnswer = answer; }
void MessageBox::setAnswerAll(bool on) { record().answerAll = on; }
void MessageBox::setAnswerer(Answerer answer) { record().answerer = std::move(answer); }
QString MessageBox::lastText() { return record().text; }
QString MessageBox::lastTitle() { return record().title; }
MessageBox::Icon MessageBox::lastIcon() { return record().icon; }
int MessageBox::shownCount() { return record().count; }
// Forgets what was shown and drops a waiting one-time answer. The answer-all switch and the
// answerer stay set; they have to be switched off through their own setters.
void MessageBox::resetRecord() {
  Record& r = record();
  r.text.clear();
  r.title.clear();
  r.icon = Icon::None;
  r.format = Qt::PlainText;
  r.count = 0;
  r.nextAnswer.reset();
}

}  // namespace smsdesk::gui
