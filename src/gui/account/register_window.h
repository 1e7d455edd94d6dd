#pragma once

#include <QDialog>

#include "gui/common/command.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace smsdesk::gui {

struct AppContext;

// "用户注册": creates an account; on success the login window gets the new user name and
// password.
class RegisterWindow : public QDialog {
  Q_OBJECT
 public:
  explicit RegisterWindow(AppContext& context, QWidget* parent = nullptr);

 Q_SIGNALS:
  void registered(const QString& user, const QString& password);

 private:
  void registerClicked();
  QLineEdit* addRow(int row, const char* caption, const char* captionName, const char* boxName,
                    const char* hint, const char* hintName);

  AppContext& context_;
  TaskStopper stopper_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
  QLineEdit* qq_;
  QLineEdit* fullName_;
  QLineEdit* alipay_;
  QComboBox* question_;
  QLineEdit* answer_;
  QLineEdit* referrer_;
  QPushButton* registerButton_;
  QPushButton* backButton_;
};

}  // namespace smsdesk::gui
