// The controls the money windows build by the dozen, each with its object name.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/common/qt_text.h"

namespace smsdesk::gui::form {

// Plain text only: some labels show what the platform sent.
inline QLabel* label(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(toQt(name));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

inline QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(toQt(name));
  return b;
}

inline QLineEdit* edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(toQt(name));
  return e;
}

inline QPlainTextEdit* note(const QString& text, const char* name, QWidget* parent) {
  auto* e = new QPlainTextEdit(text, parent);
  e->setObjectName(toQt(name));
  e->setReadOnly(true);
  return e;
}

}  // namespace smsdesk::gui::form
