/*
 * Shows a modal dialog with five pages for adding money to the account and runs its platform calls
 * in the background. Each call follows one path: a session snapshot becomes an AccountContext,
 * runCommand gives copies of the inputs to a work lambda that touches no widget, and a second
 * lambda acts on the reply. Opening the dialog starts two calls, for the card shops and for the
 * transfer account. The three scan pages share one builder and one request method, told apart by a
 * number that indexes scan_. balanceChanged follows an accepted trade number or card key, not a QR
 * code.
 */
#include "gui/account/recharge_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/account/recharge.h"
#include "core/net/text.h"
#include "gui/account/web_address.h"
#include "gui/app/app_context.h"
#include "gui/common/busy.h"
#include "gui/common/click_label.h"
#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/untrusted_picture.h"

namespace smsdesk::gui {

namespace {

const char* const kScanHelp =
    "输入充值的金额最低10元起，\r\n如无法打开网页请尝试换个支付宝或者让朋友帮忙扫一下。";

const char* const kCardKeyHelp =
    "使用说明\r\n\r\n"
    "1.如何购买卡密?\r\n"
    "在下方任选一个卡密购买地址打开，选择面额并付款，付款后页面会给出卡密，复制粘贴到这里充值即可。"
    "\r\n\r\n"
    "2.卡密提示不存在？\r\n"
    "请检查卡密是否正确，前后不能有空格，字母区分大小写，卡密例如：K7M2Q9XW4T8B3N6P。"
    "充值未到账请联系在线客服。\r\n\r\n"
    "3.我支付了但是我把网页不小心关掉了怎么查卡密？\r\n"
    "在微信或支付宝中打开这笔付款的账单，在账单详情中找到订单号，"
    "到付款的网站用订单查询即可查到卡密。";

}  // namespace

RechargeWindow::RechargeWindow(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setWindowTitle(QStringLiteral("支付宝充值"));
  setModal(true);
  resize(640, 480);

  // The tabs are added in the order of the Page enum, whose values serve as tab indexes. A tab put
  // in front of the manual page would make Manual = 0 point at the newcomer.
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(names::kMainPages);
  tabs_->addTab(buildManualPage(), QStringLiteral("手动充值"));
  tabs_->addTab(buildScanPage(1, "透明标签36", "编辑框_二维码充值金额", "按钮_二维码充值",
                              "图片框2", "透明标签2", "透明标签103"),
                QStringLiteral("扫码充值"));
  tabs_->addTab(buildScanPage(2, "透明标签3", "编辑框_二维码充值金额1", "按钮_二维码充值1",
                              "图片框3", "透明标签4", "透明标签5"),
                QStringLiteral("扫码充值2"));
  tabs_->addTab(buildScanPage(3, "透明标签6", "编辑框_二维码充值金额2", "按钮_二维码充值2",
                              "图片框4", "透明标签7", "透明标签8"),
                QStringLiteral("扫码充值3"));
  tabs_->addTab(buildCardKeyPage(), QStringLiteral("卡密充值"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);

  tabs_->setCurrentIndex(Manual);
  // Connected after the tabs are in place: QTabWidget emits currentChanged when its first tab is
  // added, and an earlier connection would fetch the transfer account twice on opening.
  connect(tabs_, &QTabWidget::currentChanged, this, &RechargeWindow::pageChanged);
  loadCardShops();
  loadTransferAccount();
}

// The first caption is a bare "第一步：" until loadTransferAccount replaces it, so this page has to be
// built before that call.
QWidget* RechargeWindow::buildManualPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  transferLabel_ = wrapped(label("透明标签55", QStringLiteral("第一步："), page));
  auto* copy = button("按钮1", QStringLiteral("复制转账支付宝"), page);
  auto* first = new QHBoxLayout;
  first->addWidget(transferLabel_, 1);
  first->addWidget(copy);
  v->addLayout(first);
  auto* picture = new QLabel(page);
  picture->setObjectName(QStringLiteral("图片框1"));
  picture->setPixmap(QPixmap(QStringLiteral(":/smsdesk/icons/app.png"))
                         .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  v->addWidget(picture);
  v->addWidget(wrapped(
      label("透明标签1",
            QStringLiteral("转账时[添加备注]，请填写平台用户名方可自动到账。最低10，10一下不到账"),
            page)));
  v->addWidget(
      wrapped(label("透明标签56",
                    QStringLiteral("第二步：使用支付宝交易号例子：2026121422001401000000000000") +
                        QStringLiteral("****（平台会记录转账的金额）"),
                    page)));
  v->addWidget(
      wrapped(label("透明标签57",
                    QStringLiteral("第三步：输入完成转账交易的支付宝交易号再点击确认充值按钮，"
                                   "即可完成帐号充值"),
                    page)));
  auto* row = new QHBoxLayout;
  row->addWidget(wrapped(label("透明标签58", QStringLiteral("订单号："), page)));
  tradeNumber_ = edit("编辑框_支付宝订单", page);
  row->addWidget(tradeNumber_, 1);
  auto* submit = button("按钮_支付宝充值", QStringLiteral("充值"), page);
  row->addWidget(submit);
  v->addLayout(row);
  v->addStretch();
  connect(copy, &QPushButton::clicked, this, &RechargeWindow::copyTransferAccount);
  connect(submit, &QPushButton::clicked, this, &RechargeWindow::submitTradeNumber);
  return page;
}

// Stores the page's widgets in scan_[number], where requestQr finds them again by number alone.
// Valid numbers are 1 to 3: slot 0 of the four stays unused, and 4 would write past the array.
QWidget* RechargeWindow::buildScanPage(int number, const char* captionName, const char* amountName,
                                       const char* submitName, const char* pictureName,
                                       const char* busyName, const char* helpName) {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  ScanControls& c = scan_[number];
  auto* row = new QHBoxLayout;
  row->addWidget(wrapped(label(captionName, QStringLiteral("支付宝充值金额："), page)));
  c.amount = edit(amountName, page);
  row->addWidget(c.amount, 1);
  c.submit = button(submitName, QStringLiteral("充值"), page);
  row->addWidget(c.submit);
  v->addLayout(row);
  c.picture = new QLabel(page);
  c.picture->setObjectName(toQt(pictureName));
  c.picture->setMinimumSize(200, 200);
  c.picture->setAlignment(Qt::AlignCenter);
  v->addWidget(c.picture, 1);
  c.busyNote = wrapped(label(busyName, QStringLiteral("正在生成二维码请稍后.."), page));
  c.busyNote->hide();
  v->addWidget(c.busyNote);
  v->addWidget(wrapped(label(helpName, toQt(kScanHelp), page)));
  connect(c.submit, &QPushButton::clicked, this, [this, number] { requestQr(number); });
  return page;
}

QWidget* RechargeWindow::buildCardKeyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(wrapped(label("透明标签11",
                             QStringLiteral("---------------------------------- 卡密充值 "
                                            "--------------------------------------"),
                             page)));
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(wrapped(label("透明标签9", QStringLiteral("输入卡密"), page)));
  cardKey_ = edit("编辑框_充值卡密1", page);
  keyRow->addWidget(cardKey_, 1);
  auto* help = new ClickLabel(page);
  help->setObjectName(QStringLiteral("图片框5"));
  help->setText(QStringLiteral("?"));
  help->setToolTip(QStringLiteral("使用说明"));
  help->setCursor(Qt::PointingHandCursor);
  keyRow->addWidget(help);
  auto* redeem = button("按钮_二维码充值3", QStringLiteral("确认充值"), page);
  keyRow->addWidget(redeem);
  v->addLayout(keyRow);

  v->addWidget(wrapped(label("透明标签12",
                             QStringLiteral("---------------------------------- 卡密购买 "
                                            "--------------------------------------"),
                             page)));
  const char* boxes[3] = {"编辑框1", "编辑框2", "编辑框3"};
  const char* opens[3] = {"按钮6", "按钮7", "按钮8"};
  // i ties each button to its box. The lambda reads the text at the click and not now, since
  // loadCardShops fills in the addresses later.
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    shops_[i] = edit(boxes[i], page);
    row->addWidget(shops_[i], 1);
    auto* open = button(opens[i], QStringLiteral("打开网址"), page);
    row->addWidget(open);
    v->addLayout(row);
    connect(open, &QPushButton::clicked, this, [this, i] { openWebAddress(shops_[i]->text()); });
  }
  v->addWidget(wrapped(label("透明标签13",
                             QStringLiteral("---------------------------------- 交易购买 "
                                            "--------------------------------------"),
                             page)));
  auto* purchase = button("按钮5", QStringLiteral("交易大厅购买"), page);
  v->addWidget(purchase, 0, Qt::AlignLeft);
  v->addWidget(wrapped(label(
      "透明标签10",
      QStringLiteral("怎么充值？\r\n\r\n\r\n1.选择卡密充值，卡密地址购买成功后，将【卡密】或者"
                     "【卡号】复制粘贴到这里，点充值。\r\n\r\n2.也可交易大厅购买KRW糖果，KRW糖果"
                     "兑换成Lumexa密钥，密钥复制到这里充值。\r\n\r\n3.注意！看清复制的密钥或卡密"
                     "有没有多余的字或者符号，前后空格。"),
      page)));
  v->addStretch();
  connect(redeem, &QPushButton::clicked, this, &RechargeWindow::redeemCardKey);
  connect(purchase, &QPushButton::clicked, this, &RechargeWindow::openPurchaseAddress);
  connect(help, &ClickLabel::pressed, this, &RechargeWindow::showCardKeyHelp);
  return page;
}

void RechargeWindow::loadCardShops() {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  // The busy guard is made while the arguments are built, so the window counts as busy before the
  // work begins. The second lambda owns it and releases it first, ahead of any return or message;
  // it is mutable for that reason.
  runCommand(
      this, [account, stop = stopper_.signal()] { return fetchCardShops(account, stop.get()); },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<CardShopReply>& reply) mutable {
        busy.release();
        if (!reply) return;
        if (!reply->table) {
          MessageBox::show(this, QString(), toQt(reply->message), MessageBox::Icon::None);
          return;
        }
        // Both bounds matter: five addresses fill three boxes and drop the last two, while two
        // addresses leave the third box untouched.
        for (std::size_t i = 0; i < reply->addresses.size() && i < 3; ++i)
          shops_[i]->setText(toQt(reply->addresses[i]));
      });
}

// Coming back to the manual page fetches the account again, so the label does not keep the one
// from when the window opened.
void RechargeWindow::pageChanged(int index) {
  if (index == Manual) loadTransferAccount();
}

void RechargeWindow::loadTransferAccount() {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, stop = stopper_.signal()] { return fetchTransferAccount(account, stop.get()); },
      [this, busy = BusyState::of(this).enter()](const std::optional<std::string>& reply) mutable {
        busy.release();
        if (!reply) return;
        // A reply that cannot be read as an account is shown to the user as it came.
        // transferAccount_ and the label then keep their earlier values, so the copy button still
        // gives the last account that was read.
        const auto transfer = readTransferAccount(*reply);
        if (!transfer) {
          MessageBox::question(this, toQt(*reply));
          return;
        }
        transferAccount_ = toQt(transfer->account);
        transferNote_ = toQt(transfer->note);
        transferLabel_->setText(toQt(transfer->label()));
      });
}

void RechargeWindow::copyTransferAccount() {
  // Empty until the first readable reply; without the test an early click would wipe the user's
  // clipboard.
  if (!transferAccount_.isEmpty()) QApplication::clipboard()->setText(transferAccount_);
}

void RechargeWindow::submitTradeNumber() {
  // Copied out of the box here because the work lambda runs off the window's thread and must not
  // read a widget. The check comes before runCommand, so a refused number costs no request.
  const std::string tradeNumber = toStd(tradeNumber_->text());
  if (auto problem = tradeNumberProblem(tradeNumber)) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, tradeNumber, stop = stopper_.signal()] {
        // The prefix is needed: inside this class the plain name finds the method of the same
        // name, not the free function.
        return smsdesk::submitTradeNumber(account, tradeNumber, stop.get());
      },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<RechargeOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        // Sent ahead of the message, so a listener can start to refresh the balance before the
        // user deals with the text. A failed outcome shows its text and sends no signal.
        if (out->succeeded) Q_EMIT balanceChanged();
        MessageBox::question(this, toQt(out->message));
      });
}

// Asks for a payment code and shows it on the page it was asked from. For number 2, scan_[2] gives
// the amount, its button is locked and its label gets the picture, while pages 1 and 3 stay
// usable.
void RechargeWindow::requestQr(int number) {
  ScanControls& c = scan_[number];
  const std::string amount = toStd(c.amount->text());
  if (auto problem = qrAmountProblem(amount)) {
    MessageBox::question(this, toQt(*problem));
    return;
  }
  // Locked after the amount check, so a rejected amount leaves the button usable. Until the reply
  // is in, the page cannot start a second request whose code would compete for the same label.
  c.submit->setEnabled(false);
  c.busyNote->show();
  const AccountContext account = accountContextOf(context_.session.snapshot());
  const auto page = static_cast<ScanPage>(number);
  // The three pages work side by side: each has its own button and note, no window-wide busy.
  struct Shown {
    std::optional<QrReply> reply;
    // Null when there is no reply, when the reply is a message or when decoding fails. It is a
    // QImage because QPixmap belongs to the GUI thread; the second lambda converts it there.
    QImage picture;
  };
  runCommand(
      this,
      [account, page, amount, stop = stopper_.signal()] {
        Shown shown{smsdesk::requestQr(account, page, amount, stop.get()), {}};
        // Decoded here, off the window's thread, and only as one of the plain formats.
        if (shown.reply && shown.reply->picture)
          shown.picture = readUntrustedPicture(QByteArray::fromStdString(shown.reply->bytes));
        return shown;
      },
      [this, number](const Shown& shown) {
        ScanControls& controls = scan_[number];
        // Undone ahead of the returns below, so a missing reply or an error text does not leave
        // the page locked.
        controls.submit->setEnabled(true);
        controls.busyNote->hide();
        const std::optional<QrReply>& reply = shown.reply;
        if (!reply) return;
        if (!reply->picture) {
          MessageBox::question(this, toQt(reply->message));
          return;
        }
        // reply->picture marks the bytes as meant to be a picture; whether they could be decoded
        // shows here.
        if (!shown.picture.isNull()) {
          controls.picture->setPixmap(QPixmap::fromImage(shown.picture));
          return;
        }
        // Removes the code of an earlier request, which may be for another amount.
        controls.picture->clear();
        // Not a picture: most likely the platform's words without their marker.
        if (!reply->bytes.empty()) MessageBox::question(this, toQt(replyBytesToText(reply->bytes)));
      });
}

// Unlike the trade number, the key is neither checked nor trimmed here. It is passed on as typed,
// and the outcome's text tells the user how it went.
void RechargeWindow::redeemCardKey() {
  const std::string key = toStd(cardKey_->text());
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, key, stop = stopper_.signal()] {
        return smsdesk::redeemCardKey(account, key, stop.get());
      },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<RechargeOutcome>& out) mutable {
        busy.release();
        if (!out) return;
        if (out->succeeded) Q_EMIT balanceChanged();
        MessageBox::show(this, QString(), toQt(out->message), MessageBox::Icon::None);
      });
}

void RechargeWindow::openPurchaseAddress() {
  const AccountContext account = accountContextOf(context_.session.snapshot());
  runCommand(
      this,
      [account, stop = stopper_.signal()] { return fetchPurchaseAddress(account, stop.get()); },
      [this,
       busy = BusyState::of(this).enter()](const std::optional<PurchaseAddressReply>& out) mutable {
        busy.release();
        if (!out) return;
        // The reply has one text for two uses, an address to open or words for the user, and
        // opensBrowser() decides between them.
        if (out->opensBrowser())
          openWebAddress(toQt(out->text));
        else
          MessageBox::show(this, QString(), toQt(out->text), MessageBox::Icon::None);
      });
}

void RechargeWindow::showCardKeyHelp() {
  MessageBox::show(this, QString(), toQt(kCardKeyHelp), MessageBox::Icon::None);
}

}  // namespace smsdesk::gui
