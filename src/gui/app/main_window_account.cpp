// The main window's ways into account care and funds.
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <optional>
#include <string>
#include <utility>

#include "core/numbers/frame_workers.h"
#include "gui/account/funds_windows.h"
#include "gui/account/recharge_window.h"
#include "gui/account/security_windows.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/control_names.h"
#include "gui/common/qt_text.h"
#include "gui/common/style.h"
#include "gui/statements/statement_pages.h"

namespace smsdesk::gui {

namespace {

// The account windows are modal; each lives while it is open.
template <class Window>
Window* openModal(MainWindow* owner, AppContext& context) {
  // Each click builds a new window. It deletes itself on closing, so the returned pointer is good
  // only for connecting signals straight away and must not be kept.
  auto* window = new Window(context, owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->open();
  return window;
}

}  // namespace

// Wires three buttons and one menu item. Windows that move money are connected to
// refreshBalanceNow(), while the password, personal data and security windows report nothing back.
void MainWindow::installAccountActions() {
  installToolButton("超级按钮_启动服务1", QStringLiteral("充值"), toolIcon("app"), [this] {
    auto* window = openModal<RechargeWindow>(this, context_);
    connect(window, &RechargeWindow::balanceChanged, this, &MainWindow::refreshBalanceNow);
  });
  installToolButton("超级按钮_启动服务6", QStringLiteral("交易大厅"), toolIcon("list"), [this] {
    auto* window = openModal<TradingHallWindow>(this, context_);
    connect(window, &TradingHallWindow::balanceChanged, this, &MainWindow::refreshBalanceNow);
  });

  securityMenu_ = new QMenu(QStringLiteral("安全中心"), this);
  securityMenu_->setObjectName(QStringLiteral("安全中心"));
  securityMenu_->addAction(QStringLiteral("修改密码"), this,
                           [this] { openModal<PasswordWindow>(this, context_); });
  securityMenu_->addAction(QStringLiteral("个人信息"), this,
                           [this] { openModal<PersonalDataWindow>(this, context_); });
  securityMenu_->addAction(QStringLiteral("安全设置"), this,
                           [this] { openModal<SecuritySettingsWindow>(this, context_); });
  installToolButton("超级按钮_安全中心", QStringLiteral("安全中心"), toolIcon("service"),
                    [this] { popMenu(securityMenu_, "超级按钮_安全中心"); });

  // fundsMenu() creates the menu on its first call, so this works whether or not the statement
  // pages have added their items yet. The items stand in the order of the calls.
  fundsMenu()->addAction(QStringLiteral("提现"), this, [this] {
    auto* window = openModal<WithdrawWindow>(this, context_);
    connect(window, &WithdrawWindow::withdrawalAccepted, this, [this] {
      // page() builds the records page if nobody has opened it yet and gives null when none is
      // installed; the cast passes null through, and then only the balance is refreshed.
      if (auto* records = qobject_cast<StatementRecordsPage*>(page(WithdrawalRecords)))
        records->refresh();
      refreshBalanceNow();
    });
  });
}

// Creates the menu and its button together on the first call, so callers can ask for the menu as
// often as they like without adding a second button.
QMenu* MainWindow::fundsMenu() {
  if (!fundsMenu_) {
    // The statement pages append their items to this menu and use its button.
    fundsMenu_ = new QMenu(QString::fromUtf8(names::kStatementsMenu), this);
    fundsMenu_->setObjectName(QString::fromUtf8(names::kStatementsMenu));
    installToolButton(names::kToolStatements, QStringLiteral("明细统计"), toolIcon("list"),
                      [this] { popMenu(fundsMenu_, names::kToolStatements); });
  }
  return fundsMenu_;
}

// Opens the menu with its top left corner at the button's bottom left one: for a button 60 pixels
// high, that is the point (0, 60) in the button's own coordinates. If no button has that name, the
// menu opens at the mouse pointer.
void MainWindow::popMenu(QMenu* menu, const char* buttonName) {
  auto* button = findChild<QToolButton*>(QString::fromUtf8(buttonName));
  menu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void MainWindow::refreshBalanceNow() {
  const RequestContextProvider provider = sessionRequestContext(context_.session);
  using Balance = std::optional<std::pair<std::string, std::string>>;
  // The work takes the provider and the stop signal by value and touches no widget. Only the
  // second function, which receives the result, writes to the status bar.
  runCommand(
      this,
      [provider, stop = stopper_.signal()] {
        Balance got;
        BalanceRefresher::Events events;
        // The callback may hold `got` by reference because the refresher is a temporary that is
        // gone before `got` is returned.
        events.balance = [&got](const std::string& balance, const std::string& withdrawable) {
          got.emplace(balance, withdrawable);
        };
        BalanceRefresher(provider, Clock::system(), events).refreshOnce(*stop);
        return got;
      },
      [this](const Balance& got) {
        // An empty result means no balance was reported, and the status bar keeps its old figures.
        if (got) showBalance(got->first, got->second);
      });
}

}  // namespace smsdesk::gui
