/*
 * Runs the money dialogs: withdrawing a referral reward, and the trading hall with its key
 * conversion, key records and hall links. Each request follows one pattern: copy the account from
 * a session snapshot, pass it to runCommand with a stop signal, and let a second callback update
 * the widgets from the result. That callback holds a busy token from the moment it is built until
 * its first line releases it. An empty result means there is nothing to show, and the callback
 * returns with the widgets unchanged.
 */
#include "gui/account/funds_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/account/funds.h"
#include "core/account/registration.h"
#include "gui/account/form_controls.h"
#include "gui/account/web_address.h"
#include "gui/app/app_context.h"
#include "gui/common/busy.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

using form::button;
using form::label;
using form::note;

// ---- 用户推广奖励分成提现 ----

WithdrawWindow::WithdrawWindow(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle(QStringLiteral("用户推广奖励分成提现"));
  setModal(true);
  resize(340, 110);
  auto* row = new QHBoxLayout(this);
  row->addWidget(label(QStringLiteral("提现金额："), "透明标签29", this));
  amount_ = new QLineEdit(this);
  amount_->setObjectName(toQt("编辑框4"));
  row->addWidget(amount_, 1);
  auto* ok = button(QStringLiteral("确定"), "按钮5", this);
  row->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, [this] {
    // The check belongs here because submit() makes none itself. Without it a second click during
    // a running request would send a second withdrawal.
    if (!BusyState::of(this).busy()) submit();
  });
}

// The amount and account are copied before the command starts, so later typing or a session change
// does not alter the request under way. The work callback touches no widget.
void WithdrawWindow::submit() {
  const std::string amount = toStd(amount_->text());
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, amount, stop = stopper_.signal()] { return withdraw(account, amount, stop.get()); },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<WithdrawalOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        // Emitted before the message is shown, so listeners hear of the withdrawal without waiting
        // for the user to answer the box.
        if (out->accepted) Q_EMIT withdrawalAccepted();
        MessageBox::question(this, toQt(out->message));
        // Closes the dialog only on acceptance; after a refusal it stays open with the amount
        // still in its box.
        if (out->accepted) accept();
      });
}

// ---- 交易大厅 ----

TradingHallWindow::TradingHallWindow(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle(QStringLiteral("交易大厅"));
  setModal(true);
  resize(560, 420);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(names::kMainPages);
  // The order of these tabs has to match the Hall and Records indexes, which setCurrentIndex and
  // pageChanged rely on.
  tabs_->addTab(buildHallPage(), QStringLiteral("交易大厅"));
  tabs_->addTab(buildMakeKeyPage(), QStringLiteral("生成密钥"));
  tabs_->addTab(buildRecordsPage(), QStringLiteral("生成记录"));
  tabs_->addTab(buildInstructionsPage(), QStringLiteral("使用说明"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  tabs_->setCurrentIndex(Hall);
  // Connected after the tabs are added and the first one is chosen, so setting up the dialog does
  // not reach pageChanged.
  connect(tabs_, &QTabWidget::currentChanged, this, &TradingHallWindow::pageChanged);
  // Needs the balance label, so it comes after buildMakeKeyPage has created it.
  refreshBalance();
}

QWidget* TradingHallWindow::buildHallPage() {
  // Built without a parent, as the other pages are; addTab gives it to the tab widget.
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* web = button(QStringLiteral("交易大厅（网页版）"), "按钮2", page);
  auto* android = button(QStringLiteral("交易大厅（安卓版）"), "按钮5", page);
  v->addWidget(web);
  v->addWidget(android);
  v->addWidget(label(QStringLiteral("生成的密钥可以到交易大厅进行交易，详情查看使用说明"),
                     "透明标签10", page));
  v->addStretch();
  connect(web, &QPushButton::clicked, this, [this] { openHall(true); });
  connect(android, &QPushButton::clicked, this, [this] { openHall(false); });
  return page;
}

// Creates the inputs that convert() reads and the balance label and key box that it fills. The
// members set here must exist before refreshBalance() or convert() runs.
QWidget* TradingHallWindow::buildMakeKeyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  // The zero amount is a starting text that stays until refreshBalance() gets a result.
  balance_ = label(QStringLiteral("可生成密钥的余额:0.00元"), "标签1", page);
  v->addWidget(balance_);
  question_ = new QComboBox(page);
  question_->setObjectName(QStringLiteral("组合框_安全问题"));
  // convert() sends the chosen question as its text, not its index, so these entries are data as
  // well as captions.
  for (const char* item : kSecurityQuestions) question_->addItem(toQt(item));
  v->addWidget(question_);
  answer_ = new QLineEdit(page);
  answer_->setObjectName(QStringLiteral("编辑框5"));
  answer_->setPlaceholderText(toQt(kAnswerPlaceholder));
  v->addWidget(answer_);
  amount_ = new QLineEdit(page);
  amount_->setObjectName(toQt(names::kEditBox1));
  amount_->setPlaceholderText(toQt(kAmountPlaceholder));
  v->addWidget(amount_);
  auto* convertButton = button(QStringLiteral("确认转换"), "按钮1", page);
  v->addWidget(convertButton);
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(label(QStringLiteral("生成的密钥:"), "标签2", page));
  key_ = new QLineEdit(page);
  key_->setObjectName(QStringLiteral("编辑框2"));
  // Read-only, since its content comes from convert(); the copy button takes whatever stands in it
  // at the click.
  key_->setReadOnly(true);
  keyRow->addWidget(key_, 1);
  v->addLayout(keyRow);
  v->addWidget(
      note(QStringLiteral("\r\n密钥生成；需扣百分之三十手续费，谨慎操作。\r\n\r\n用户余额；"
                          "可生成密钥，密钥可到交易大厅充值为KRW糖果，KRW糖果可出售。"),
           "编辑框4", page));
  auto* buttons = new QHBoxLayout;
  auto* copy = button(QStringLiteral("复制密钥"), "按钮3", page);
  auto* clear = button(QStringLiteral("清空信息"), "按钮4", page);
  buttons->addWidget(copy);
  buttons->addWidget(clear);
  buttons->addStretch();
  v->addLayout(buttons);
  connect(convertButton, &QPushButton::clicked, this, [this] {
    // Guards against a second conversion while a command is running, as convert() itself does not
    // check.
    if (!BusyState::of(this).busy()) convert();
  });
  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(key_->text()); });
  // Empties the key box alone; the answer and the amount keep their text.
  connect(clear, &QPushButton::clicked, key_, &QLineEdit::clear);
  return page;
}

QWidget* TradingHallWindow::buildRecordsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  records_ = new QListWidget(page);
  records_->setObjectName(QStringLiteral("列表框1"));
  v->addWidget(records_);
  connect(records_, &QListWidget::itemClicked, this, &TradingHallWindow::copyRecord);
  return page;
}

QWidget* TradingHallWindow::buildInstructionsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(
      note(QStringLiteral("密钥生成；需扣百分之三十手续费，谨慎操作。\r\n\r\n\r\n用户余额；"
                          "可生成密钥，密钥可到交易大厅充值为KWR糖果，KWR糖果可出售。"),
           "编辑框3", page));
  return page;
}

// The fetched text is the complete label, caption included, so it replaces the old one as a whole.
void TradingHallWindow::refreshBalance() {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, stop = stopper_.signal()] { return fetchKeyBalanceLabel(account, stop.get()); },
      [this, busy = BusyState::of(this).enter()](const std::optional<std::string>& text) mutable {
        busy.release();
        if (text) balance_->setText(toQt(*text));
      });
}

void TradingHallWindow::convert() {
  const KeyConversionForm form{toStd(answer_->text()), toStd(amount_->text()),
                               toStd(question_->currentText())};
  // The form is checked before the busy state is entered and before any request, so a local
  // problem shows its message and leaves the inputs for correction.
  if (auto problem = keyConversionProblem(form)) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, form, stop = stopper_.signal()] { return convertToKey(account, form, stop.get()); },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<KeyConversionOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        // The outcome's text goes into the key box whether or not the conversion succeeded, so the
        // box can also hold a message.
        key_->setText(toQt(out->text));
        // The balance comes with the outcome when there is a new one; otherwise the old label
        // stays, and no separate refresh is started.
        if (out->balanceLabel) balance_->setText(toQt(*out->balanceLabel));
        if (out->succeeded) Q_EMIT balanceChanged();
      });
}

void TradingHallWindow::pageChanged(int index) {
  // The records are asked for again on each switch to their tab, so a key made a moment ago can
  // appear without reopening the dialog.
  if (index == Records) loadRecords();
}

void TradingHallWindow::loadRecords() {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this, [account, stop = stopper_.signal()] { return fetchKeyRecords(account, stop.get()); },
      [this, busy = BusyState::of(this).enter()](
          const std::optional<std::vector<std::string>>& lines) mutable {
        busy.release();
        if (!lines) return;
        // Cleared only once a result is there, so a failed load keeps the earlier list, while an
        // empty result empties it.
        records_->clear();
        for (const auto& line : *lines) records_->addItem(toQt(line));
      });
}

void TradingHallWindow::copyRecord(QListWidgetItem* item) {
  if (!item) return;
  // The row shows the whole record line; keyOfRecord picks the key out of it, and just that part
  // reaches the clipboard.
  QApplication::clipboard()->setText(toQt(keyOfRecord(toStd(item->text()))));
  MessageBox::show(this, QString(), QStringLiteral("复制成功"), MessageBox::Icon::None);
}

// Both hall buttons end here and differ only in the hall asked for. The address is fetched on each
// click and not kept.
void TradingHallWindow::openHall(bool web) {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  const TradingHall which = web ? TradingHall::Web : TradingHall::Android;
  runCommand(
      this,
      [account, which, stop = stopper_.signal()] {
        return fetchTradingHallAddress(account, which, stop.get());
      },
      [busy = BusyState::of(this).enter()](const std::optional<std::string>& address) mutable {
        busy.release();
        if (address) openWebAddress(toQt(*address));
      });
}

}  // namespace smsdesk::gui
