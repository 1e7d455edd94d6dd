// The control makers every window builds its controls with: the object name first (it is
// what tests and the rest of the window find the control by; UTF-8 or a QString), then the
// text, then the parent (none when a layout adopts the control).
#pragma once

#include <QAnyStringView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace smsdesk::gui {

// Gives `widget` its object name and returns it.
template <class T>
T* named(T* widget, QAnyStringView name) {
  widget->setObjectName(name);
  return widget;
}

// Plain text only: a label may later show what the platform sent, never as markup.
inline QLabel* label(QAnyStringView name, const QString& text, QWidget* parent = nullptr) {
  auto* l = named(new QLabel(text, parent), name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The label, breaking its lines at the window's width.
inline QLabel* wrapped(QLabel* label) {
  label->setWordWrap(true);
  return label;
}

inline QPushButton* button(QAnyStringView name, const QString& text, QWidget* parent = nullptr) {
  return named(new QPushButton(text, parent), name);
}

inline QLineEdit* edit(QAnyStringView name, QWidget* parent = nullptr) {
  return named(new QLineEdit(parent), name);
}

inline QComboBox* combo(QAnyStringView name, QWidget* parent = nullptr) {
  return named(new QComboBox(parent), name);
}

// A read-only text of several lines.
inline QPlainTextEdit* note(QAnyStringView name, const QString& text, QWidget* parent = nullptr) {
  auto* e = named(new QPlainTextEdit(text, parent), name);
  e->setReadOnly(true);
  return e;
}

}  // namespace smsdesk::gui
