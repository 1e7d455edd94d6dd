// "支付宝充值": the manual transfer, three scan-to-pay pages and the card key.
#pragma once

#include <QDialog>
#include <QString>

#include "gui/common/command.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace smsdesk::gui {

struct AppContext;

class RechargeWindow : public QDialog {
  Q_OBJECT
 public:
  enum Page { Manual = 0, Scan1 = 1, Scan2 = 2, Scan3 = 3, CardKey = 4 };

  explicit RechargeWindow(AppContext& context, QWidget* parent = nullptr);

  // The transfer account of the last "/cx/" reply ("" until one came).
  const QString& transferAccount() const { return transferAccount_; }

 Q_SIGNALS:
  // A card key or a trade number was taken: the balance has changed.
  void balanceChanged();

 private:
  struct ScanControls {
    QLineEdit* amount = nullptr;
    QPushButton* submit = nullptr;
    QLabel* picture = nullptr;
    QLabel* busyNote = nullptr;
  };

  QWidget* buildManualPage();
  QWidget* buildScanPage(int page, const char* captionName, const char* amountName,
                         const char* submitName, const char* pictureName, const char* busyName,
                         const char* helpName);
  QWidget* buildCardKeyPage();

  void loadCardShops();
  void pageChanged(int index);
  void loadTransferAccount();
  void copyTransferAccount();
  void submitTradeNumber();
  void requestQr(int page);
  void redeemCardKey();
  void openPurchaseAddress();
  void showCardKeyHelp();

  AppContext& context_;
  TaskStopper stopper_;
  QTabWidget* tabs_ = nullptr;
  QLabel* transferLabel_ = nullptr;
  QLineEdit* tradeNumber_ = nullptr;
  ScanControls scan_[4];  // by page number 1..3
  QLineEdit* cardKey_ = nullptr;
  QLineEdit* shops_[3] = {};
  QString transferAccount_;
  QString transferNote_;
};

}  // namespace smsdesk::gui
