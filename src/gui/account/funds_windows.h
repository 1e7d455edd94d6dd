// Moving money out: "用户推广奖励分成提现" (referral withdrawal) and "交易大厅" (trading hall).
#pragma once

#include <QDialog>

#include "gui/common/command.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace smsdesk::gui {

struct AppContext;

class WithdrawWindow : public QDialog {
  Q_OBJECT
 public:
  explicit WithdrawWindow(AppContext& context, QWidget* parent = nullptr);

 Q_SIGNALS:
  // The platform took the withdrawal: the withdrawal list and the figures are out of date.
  void withdrawalAccepted();

 private:
  void submit();

  AppContext& context_;
  TaskStopper stopper_;
  QLineEdit* amount_;
};

class TradingHallWindow : public QDialog {
  Q_OBJECT
 public:
  enum Page { Hall = 0, MakeKey = 1, Records = 2, Instructions = 3 };
  explicit TradingHallWindow(AppContext& context, QWidget* parent = nullptr);

 Q_SIGNALS:
  // A key was made: the account's balance went down.
  void balanceChanged();

 private:
  QWidget* buildHallPage();
  QWidget* buildMakeKeyPage();
  QWidget* buildRecordsPage();
  QWidget* buildInstructionsPage();
  void refreshBalance();
  void convert();
  void pageChanged(int index);
  void loadRecords();
  void copyRecord(QListWidgetItem* item);
  void openHall(bool web);

  AppContext& context_;
  TaskStopper stopper_;
  QTabWidget* tabs_ = nullptr;
  QLabel* balance_ = nullptr;
  QComboBox* question_ = nullptr;
  QLineEdit* answer_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QLineEdit* key_ = nullptr;
  QListWidget* records_ = nullptr;
};

}  // namespace smsdesk::gui
