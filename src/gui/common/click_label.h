// A label that reports a left mouse press.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace smsdesk::gui {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 Q_SIGNALS:
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) Q_EMIT pressed();
    QLabel::mousePressEvent(event);
  }
};

}  // namespace smsdesk::gui
