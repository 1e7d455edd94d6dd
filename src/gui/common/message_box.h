// Every message box of the client goes through here, so tests can answer boxes in advance
// and check what was shown without a modal box ever blocking them.
#pragma once

#include <QString>
#include <Qt>
#include <functional>

class QWidget;

namespace smsdesk::gui {

class MessageBox {
 public:
  enum class Icon { None, Question, Information, Warning, Critical };
  enum class Button { Ok, Cancel, Yes, No };
  enum class Buttons { Ok, OkCancel, YesNo };

  // Shows the box modally (unless an answer is waiting) and returns the button chosen.
  static Button show(QWidget* parent, const QString& title, const QString& text,
                     Icon icon = Icon::Question, Buttons buttons = Buttons::Ok);
  // The platform's replies and the client's messages: question icon, OK button.
  static void question(QWidget* parent, const QString& text) {
    show(parent, QString(), text, Icon::Question, Buttons::Ok);
  }

  // Text that came from the platform or the network (a reply, a notice built from one):
  // question icon, OK, always plain text (never a link or markup) and cut to a length a box
  // can show. Every box shows plain text; this one also bounds the length.
  static void platformText(QWidget* parent, const QString& text);
  // The most characters of platform text a box shows.
  static constexpr int kMaxPlatformChars = 3000;

  // A Yes/No question without an icon ("拉黑号码", ...): true on Yes.
  static bool confirm(QWidget* parent, const QString& text) {
    return show(parent, QString(), text, Icon::None, Buttons::YesNo) == Button::Yes;
  }

  // Tests: the next box is answered with `answer` at once, without being shown.
  static void setNextAnswer(Button answer);
  // Tests: every box is answered at once (OK / Yes) until switched off.
  static void setAnswerAll(bool on);
  // Tests: every box is answered at once by `answer`, given what it would show, until it is
  // set to an empty function. An answer waiting from setNextAnswer goes first.
  using Answerer = std::function<Button(const QString& title, const QString& text, Buttons)>;
  static void setAnswerer(Answerer answer);

  static QString lastText();
  static QString lastTitle();
  static Icon lastIcon();
  static Qt::TextFormat lastTextFormat();
  static int shownCount();
  static void resetRecord();
};

}  // namespace smsdesk::gui
