#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace smsdesk::gui {

// "公告": the sign reply's announcement text.
class AnnouncementWindow : public QDialog {
  Q_OBJECT
 public:
  AnnouncementWindow(const QString& announcement, QWidget* parent = nullptr);
  QString text() const;

 private:
  QPlainTextEdit* box_;
};

}  // namespace smsdesk::gui
