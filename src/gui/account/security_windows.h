// The account-care windows of the menu "安全中心": "修改密码", "个人信息" and "安全设置".
// Each proves the user by the security answer and shows the platform's reply.
#pragma once

#include <QDialog>

#include "gui/common/command.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace smsdesk::gui {

struct AppContext;

// The frame the three windows share: the title band, a grid of captioned rows, the two
// buttons "确定" and "取消".
class SecurityWindowBase : public QDialog {
  Q_OBJECT
 protected:
  SecurityWindowBase(AppContext& context, const QString& caption, const char* okName,
                     const char* cancelName, QWidget* parent);
  QLineEdit* addEdit(const char* caption, const char* captionName, const char* boxName);
  QComboBox* addCombo(const char* caption, const char* captionName, const char* boxName);
  // Empties the combo box and gives it the account's question as its only item.
  void showAccountQuestion(QComboBox* box);
  virtual void submit() = 0;

  AppContext& context_;
  TaskStopper stopper_;
  QPushButton* ok_ = nullptr;

 private:
  QGridLayout* grid_ = nullptr;
  int rows_ = 0;
};

class PasswordWindow : public SecurityWindowBase {
  Q_OBJECT
 public:
  explicit PasswordWindow(AppContext& context, QWidget* parent = nullptr);

 private:
  void submit() override;
  QComboBox* question_;
  QLineEdit* answer_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
};

class PersonalDataWindow : public SecurityWindowBase {
  Q_OBJECT
 public:
  explicit PersonalDataWindow(AppContext& context, QWidget* parent = nullptr);

 private:
  void submit() override;
  QComboBox* question_;
  QLineEdit* answer_;
  QLineEdit* qq_;
  QLineEdit* fullName_;
  QLineEdit* alipay_;
};

class SecuritySettingsWindow : public SecurityWindowBase {
  Q_OBJECT
 public:
  explicit SecuritySettingsWindow(AppContext& context, QWidget* parent = nullptr);

 private:
  void submit() override;
  QComboBox* question_;
  QLineEdit* answer_;
  QComboBox* newQuestion_;
  QLineEdit* newAnswer_;
};

}  // namespace smsdesk::gui
