// What a message box shows: always text that converts to UTF-8, whatever a user typed or
// pasted into the box it quotes.
#include "gui/common/message_box.h"

#include <QtTest>

using namespace smsdesk::gui;

namespace {

QString withUnits(std::initializer_list<char16_t> units) {
  QString s;
  for (char16_t u : units) s += QChar(u);
  return s;
}

bool convertsToUtf8(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      return false;
  }
  return true;
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    MessageBox::resetRecord();
    MessageBox::setAnswerAll(true);
  }
  void cleanup() {
    MessageBox::setAnswerAll(false);
    MessageBox::setAnswerer({});
  }

  // A lone surrogate (half of a pair, as a cut paste leaves it) becomes U+FFFD in the title
  // and the text; whole pairs and everything else stay as they were.
  void theShownTextIsValidUnicode_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    const QString fffd(QChar(0xFFFD));
    QTest::newRow("plain text") << QStringLiteral("找不到：微信") << QStringLiteral("找不到：微信");
    QTest::newRow("a whole pair") << QStringLiteral("找不到：😀") << QStringLiteral("找不到：😀");
    QTest::newRow("a high half at the end")
        << QStringLiteral("找不到：x") + withUnits({0xD83D}) << QStringLiteral("找不到：x") + fffd;
    QTest::newRow("a high half before other text")
        << withUnits({u'x', 0xD800, u'\0', u'y'})
        << QStringLiteral("x") + fffd + withUnits({u'\0', u'y'});
    QTest::newRow("a low half alone") << withUnits({0xDC00, u'a'}) << fffd + QStringLiteral("a");
    QTest::newRow("two high halves") << withUnits({0xD800, 0xD801}) << fffd + fffd;
  }
  void theShownTextIsValidUnicode() {
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QString answeredText, answeredTitle;
    MessageBox::setAnswerer([&](const QString& title, const QString& text, MessageBox::Buttons) {
      answeredTitle = title;
      answeredText = text;
      return MessageBox::Button::Ok;
    });
    MessageBox::show(nullptr, given, given, MessageBox::Icon::None);
    QCOMPARE(MessageBox::lastText(), shown);
    QCOMPARE(MessageBox::lastTitle(), shown);
    QVERIFY(convertsToUtf8(answeredText));
    QCOMPARE(answeredText, shown);
    QCOMPARE(answeredTitle, shown);

    MessageBox::setAnswerer({});
    MessageBox::platformText(nullptr, given);
    QCOMPARE(MessageBox::lastText(), shown);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
