#include "gui/app/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

#include "core/common/background_worker.h"
#include "core/history/history_recorder.h"
#include "core/numbers/frame_workers.h"
#include "gui/account/developer_doc_window.h"
#include "gui/app/app_context.h"
#include "gui/channels/channel_launcher.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/regions.h"
#include "gui/common/style.h"
#include "gui/history/history_page.h"
#include "gui/numbers/number_page.h"
#include "gui/projects/catalogue_page.h"
#include "gui/projects/docking_pages.h"
#include "gui/projects/send_page.h"
#include "gui/statements/statement_pages.h"

// Q_INIT_RESOURCE declares a function at the place of use, which fails inside a namespace, so this
// wrapper stays at file level. The constructor calls it before it asks for the first icon.
static void initGuiResources() { Q_INIT_RESOURCE(resources); }

namespace smsdesk::gui {

namespace {

// The row of picture buttons, left to right.
const char* const kButtonOrder[] = {
    names::kToolReceiveSms,    "超级按钮_收短信1",   "超级按钮_收短信2",  "超级按钮_收短信3",
    "超级按钮_收短信4",        "超级按钮_收短信6",   "超级按钮_收短信5",  names::kToolSendSms,
    names::kToolProjectList,   "超级按钮_启动服务5", "超级按钮_专属对接", "超级按钮_公开对接",
    names::kToolDeveloperApi,  "超级按钮_启动服务1", names::kToolWebsite, "超级按钮_安全中心",
    names::kToolServiceCentre, "超级按钮_启动服务6", "超级按钮_收短信7",
};

// Place of a button in the row, counted from 0: names::kToolSendSms gives 7. A name that is not in
// the list gets the list's length, 19, and so sorts to the right of the known ones.
int buttonRank(const QString& name) {
  int rank = 0;
  for (const char* known : kButtonOrder) {
    if (name == QString::fromUtf8(known)) return rank;
    ++rank;
  }
  return rank;
}

}  // namespace

MainWindow::MainWindow(AppContext& context, QWidget* loginWindow, QWidget* parent)
    : QMainWindow(parent), context_(context), login_(loginWindow), post_(this) {
  initGuiResources();
  setObjectName(QStringLiteral("vuv2.0Ezar82Eveve47"));
  setWindowTitle(QStringLiteral("vuv2.0Ezar82Eveve47"));
  setWindowIcon(toolIcon("app"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1111, 689);

  createFrame();
  createStatusBar();
  createServerBoxes();
  installPagesAndTools();
  showPage(Numbers);
}

// The tool-button row and, under it, the pages.
void MainWindow::createFrame() {
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  // The tool buttons keep their size; a row wider than the window is clipped at its right
  // edge rather than widening the window.
  auto* buttonStrip = new QWidget;
  buttonRow_ = new QHBoxLayout(buttonStrip);
  buttonRow_->setContentsMargins(0, 0, 0, 0);
  buttonRow_->setSpacing(2);
  // Added first, yet it stays at the right end: installToolButton() puts a button at position 0 or
  // straight after another button, never behind the stretch, which then takes the spare width.
  buttonRow_->addStretch(1);
  auto* buttonView = new QScrollArea;
  buttonView->setFrameShape(QFrame::NoFrame);
  buttonView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  buttonView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  buttonView->setWidgetResizable(true);
  buttonView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  buttonView->setWidget(buttonStrip);
  layout->addWidget(buttonView);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(names::kMainPages);
  // A page picked on the tab bar itself is built as it comes up.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    const int shown = currentPage();
    if (unbuilt_.contains(shown)) buildPage(shown);
  });
  layout->addWidget(tabs_, 1);
  setCentralWidget(central);
}

void MainWindow::createStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(names::kMainStatusBar);
  bar->setSizeGripEnabled(false);
  // In order: user, balance, withdrawable amount, version, service QQ. activateFirstTime() and
  // showBalance() fill the parts by these indexes.
  const int widths[5] = {200, 200, 200, 120, 200};
  for (int i = 0; i < 5; ++i) {
    statusParts_[i] = new QLabel;
    statusParts_[i]->setTextFormat(Qt::PlainText);  // balance and QQ come from the platform
    statusParts_[i]->setObjectName(QStringLiteral("状态条1_%1").arg(i));
    statusParts_[i]->setMinimumWidth(widths[i]);
    bar->addWidget(statusParts_[i]);
  }
}

// Server choice: the boxes sit outside the visible area and act only through their
// selection.
void MainWindow::createServerBoxes() {
  auto* numberCaption = new QLabel(QStringLiteral("取号服务器："), this);
  numberServers_ = new QComboBox(this);
  numberServers_->setObjectName(names::kMainNumberServers);
  auto* codeCaption = new QLabel(QStringLiteral("取码服务器："), this);
  codeServers_ = new QComboBox(this);
  codeServers_->setObjectName(names::kMainCodeServers);
  numberCaption->setGeometry(1200, 100, 90, 22);
  numberServers_->setGeometry(1290, 100, 110, 22);
  codeCaption->setGeometry(1200, 130, 90, 22);
  codeServers_->setGeometry(1290, 130, 110, 22);
}

// In tool-button order; only 取号 and 发短信 are built now, the other pages on first use.
void MainWindow::installPagesAndTools() {
  // Built at once because installHistory(), activateFirstTime() and stopWorkers() work on
  // numberPage_ itself, not on a page index.
  numberPage_ = new NumberPage(sessionRequestContext(context_.session),
                               segmentServiceAddress(context_.settings.segmentServiceUrl));
  installPage(Numbers, numberPage_, QStringLiteral("取号"));

  installToolButton(names::kToolReceiveSms, QStringLiteral("收短信1"), toolIcon("receive"),
                    [this] { showPage(Numbers); });
  installToolButton(names::kToolDeveloperApi, QStringLiteral("开发者API"), toolIcon("doc"),
                    [this] { openDeveloperDoc(); });
  installToolButton(names::kToolWebsite, QStringLiteral("官方网站"), toolIcon("web"),
                    [this] { openWebsite(); });
  installToolButton(names::kToolServiceCentre, QStringLiteral("客服中心"), toolIcon("service"),
                    [this] { popContactMenu(); });

  contactMenu_ = new QMenu(QStringLiteral("联系方式"), this);
  contactMenu_->setObjectName(names::kMainContactMenu);
  contactMenu_->addAction(QStringLiteral("在线客服"), this, [this] { openCustomerService(); });
  contactMenu_->addAction(QStringLiteral("其他联系"), this, [this] { openQqChat(); });

  const RequestContextProvider provider = sessionRequestContext(context_.session);
  installPage(ProjectList, QStringLiteral("项目列表"),
              [provider] { return new CataloguePage(provider); });
  installToolButton(names::kToolProjectList, QStringLiteral("项目列表"), toolIcon("list"), [this] {
    showPage(ProjectList);
    projectListPage()->loadCatalogue();
  });
  sendPage_ = new SendPage(
      provider, segmentServiceLookup(segmentServiceAddress(context_.settings.segmentServiceUrl)));
  installPage(Send, sendPage_, QStringLiteral("发短信"));
  installToolButton(names::kToolSendSms, QStringLiteral("发短信"), toolIcon("send"),
                    [this] { showPage(Send); });
  // Before the statement pages: the menu 资金操作 starts with 提现.
  installAccountActions();
  installDockingPages(*this, provider);
  installStatementPages(*this, provider);
  // Needed before installHistory(), which hands it the commands to add its retakes to.
  channels_ = new ChannelLauncher(this);
  installHistory();
}

HistoryPage* MainWindow::historyPage() { return qobject_cast<HistoryPage*>(page(History)); }

CataloguePage* MainWindow::projectListPage() {
  return qobject_cast<CataloguePage*>(page(ProjectList));
}

std::shared_ptr<HistoryRecorder> MainWindow::historyRecorder() const { return history_; }

void MainWindow::installHistory() {
  // Without a data directory there is nowhere to keep it: the page says it is off.
  const std::string root = toStd(context_.dataRoot);
  // Being on and having a writer are separate: with a data directory and historyDays 30 both hold,
  // with historyDays 0 the writer exists but on is false, and with no directory there is neither.
  const bool on = !root.empty() && context_.settings.historyDays > 0;
  const std::string path = root.empty() ? std::string() : historyPathIn(root);
  const std::string user = context_.session.snapshot().user;
  if (!root.empty()) {
    // With historyDays 0 the writer removes what was kept and records nothing.
    history_ = std::make_shared<HistoryWriter>(path, user, context_.settings.historyDays);
    numberPage_->setHistory({history_, std::string(kHistorySourceNumberPage)});
    sendPage_->setHistory({history_, "发短信"});
  }
  auto commands = std::make_shared<HistoryCommands>(path, user, on);
  commands->setWriter(history_);
  // The keys are the same source names as in setHistory() above and must be changed together with
  // them; kHistorySourceCli shares the number page's retake.
  commands->setRetake(std::string(kHistorySourceNumberPage), numberPage_->specifiedRetake());
  commands->setRetake(std::string(kHistorySourceCli), numberPage_->specifiedRetake());
  commands->setRetake("发短信", sendPage_->specifiedRetake());
  channels_->installRetakes(*commands);
  installPage(History, QStringLiteral("历史记录"), [this, commands] {
    historyPage_ = new HistoryPage(commands);
    // A code is in the history before the page shows it, so a search now finds it.
    connect(numberPage_, &NumberPage::codeArrived, historyPage_, [this] {
      if (HistoryPage* page = historyPage_; page && page->isVisible()) page->refresh();
    });
    return historyPage_.data();
  });
  auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+H")), this);
  connect(shortcut, &QShortcut::activated, this, [this] { showPage(History); });
}

// post_ is detached before the workers are stopped, as a balance posted in between must not reach
// a window that is being destroyed.
MainWindow::~MainWindow() {
  post_.detach();
  stopWorkers();
}

// Puts a page under its index, replacing whatever stood there. The builder goes first: left in
// unbuilt_, it would later overwrite the page given here.
void MainWindow::installPage(int index, QWidget* page, const QString& title) {
  unbuilt_.remove(index);
  if (QWidget* old = pages_.value(index)) {
    tabs_->removeTab(tabs_->indexOf(old));
    old->deleteLater();
  }
  int position = 0;
  // pages_ is ordered by index, so the tab position is the number of pages with a smaller one:
  // with pages 0, 2 and 5 present, page 3 goes to position 2.
  for (auto it = pages_.cbegin(); it != pages_.cend() && it.key() < index; ++it) ++position;
  pages_.insert(index, page);
  tabs_->insertTab(position, page, title);
}

void MainWindow::installPage(int index, const QString& title, std::function<QWidget*()> build) {
  installPage(index, new QWidget, title);
  // Only after installPage(), which removes any builder stored under this index.
  unbuilt_.insert(index, std::move(build));
}

// Returns the page under the index, building it on first use; a page already built comes back as
// it is, and an index never installed gives null.
QWidget* MainWindow::buildPage(int index) {
  QWidget* standIn = pages_.value(index);
  const auto waiting = unbuilt_.find(index);
  if (waiting == unbuilt_.end()) return standIn;
  const std::function<QWidget*()> build = std::move(waiting.value());
  unbuilt_.erase(waiting);
  QWidget* built = build();
  pages_.insert(index, built);
  // The page takes its stand-in's tab; nobody hears of a page change that is none.
  const int position = tabs_->indexOf(standIn);
  const bool current = tabs_->currentWidget() == standIn;
  {
    const QSignalBlocker quiet(tabs_);
    tabs_->insertTab(position, built, tabs_->tabText(position));
    if (current) tabs_->setCurrentIndex(position);
    tabs_->removeTab(position + 1);
  }
  // removeTab() leaves the widget alive. It is deleted later, not here, because this may run
  // inside the currentChanged signal its own tab set off.
  standIn->deleteLater();
  return built;
}

// Builds before it switches, so the currentChanged handler finds nothing left to build. False for
// an index no page was installed under.
bool MainWindow::showPage(int index) {
  QWidget* target = buildPage(index);
  if (!target) return false;
  tabs_->setCurrentWidget(target);
  return true;
}

QWidget* MainWindow::page(int index) { return buildPage(index); }

bool MainWindow::pageBuilt(int index) const {
  return pages_.contains(index) && !unbuilt_.contains(index);
}

int MainWindow::currentPage() const {
  QWidget* shown = tabs_->currentWidget();
  for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
    if (it.value() == shown) return it.key();
  return -1;
}

// Buttons may be installed in any sequence; the rank decides the place. With ranks 0, 12, 14 and
// 16 in the row, the project list button (8) passes only the first and lands at position 1. Equal
// ranks keep the order of installation.
QToolButton* MainWindow::installToolButton(const QString& objectName, const QString& caption,
                                           const QIcon& buttonIcon, std::function<void()> onClick) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setText(caption);
  button->setIcon(buttonIcon);
  button->setIconSize(QSize(36, 36));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFixedSize(60, 73);
  const int rank = buttonRank(objectName);
  int position = 0;
  for (int i = 0; i < buttonRow_->count(); ++i) {
    auto* other = qobject_cast<QToolButton*>(buttonRow_->itemAt(i)->widget());
    if (other && buttonRank(other->objectName()) <= rank) position = i + 1;
  }
  buttonRow_->insertWidget(position, button);
  // Switching buttons keep the focus on themselves.
  connect(button, &QToolButton::clicked, this, [button, onClick = std::move(onClick)] {
    button->setFocus();
    if (onClick) onClick();
  });
  return button;
}

QString MainWindow::statusPart(int part) const {
  return part >= 0 && part < 5 ? statusParts_[part]->text() : QString();
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !activated_) activateFirstTime();
  if (event->type() == QEvent::Show && !activated_) {
    // Platforms without window activation (offscreen, some window managers) still start.
    QTimer::singleShot(0, this, [this] {
      if (!activated_ && isVisible()) activateFirstTime();
    });
  }
  return QMainWindow::event(event);
}

// Runs once, when the window first comes up. The flag is set first because the steps below can
// bring new events to event() before they are done.
void MainWindow::activateFirstTime() {
  activated_ = true;
  if (login_) login_->deleteLater();

  const SessionData session = context_.session.snapshot();
  statusParts_[0]->setText(QStringLiteral("用户:") + toQt(session.user));
  showBalance(session.balance, session.withdrawable);
  statusParts_[3]->setText(QStringLiteral("版本:") + QString::fromLatin1(kClientVersion));
  statusParts_[4]->setText(QStringLiteral("客服QQ:") + toQt(session.serviceQq));

  fillServerBox(numberServers_, true);
  fillServerBox(codeServers_, false);

  // findChild() sees only widgets that exist, so a region box on a page still waiting to be built
  // would be skipped here.
  for (const char* name : {names::kNumberRegion, names::kSendRegion})
    if (auto* box = findChild<QComboBox*>(QString::fromUtf8(name))) fillRegionBox(box);

  if (auto* first = findChild<QToolButton*>(QString::fromUtf8(names::kToolReceiveSms)))
    first->setFocus();

  numberPage_->startWorkers();
  BalanceRefresher::Events events;
  // Called on the balance worker, while labels may be changed only on the GUI thread: post takes
  // copies of both texts across.
  events.balance = [post = post_, this](const std::string& balance,
                                        const std::string& withdrawable) {
    post([this, balance, withdrawable] { showBalance(balance, withdrawable); });
  };
  balanceWorker_ = std::make_unique<BackgroundWorker>("balance");
  balanceWorker_->start(
      [context = sessionRequestContext(context_.session), events](const StopSignal& stop) {
        BalanceRefresher refresher(context, Clock::system(), events);
        refresher.run(stop);
      });
  sendPage_->startUp();
  Q_EMIT firstActivated();
}

void MainWindow::showBalance(const std::string& balance, const std::string& withdrawable) {
  statusParts_[1]->setText(QStringLiteral("余额:") + toQt(balance));
  statusParts_[2]->setText(QStringLiteral("可提现:") + toQt(withdrawable));
}

// Fills a box with the session's ports and selects the one in use. With ports 8000 and 8001 and
// the address "host:8001" the second item, "2号服务器", is chosen. To be called once per box, as each
// call adds a connection.
void MainWindow::fillServerBox(QComboBox* box, bool numberBox) {
  const SessionData session = context_.session.snapshot();
  const auto& ports = numberBox ? session.numberPorts : session.codePorts;
  const std::string& address = numberBox ? session.numberServerAddress : session.codeServerAddress;
  const auto colon = address.rfind(':');
  const std::string chosenPort = colon == std::string::npos ? "" : address.substr(colon + 1);
  box->clear();
  int chosen = -1;  // a port outside the list: no item is shown as chosen
  for (std::size_t i = 0; i < ports.size(); ++i) {
    box->addItem(QStringLiteral("%1号服务器").arg(i + 1), toQt(ports[i]).toInt());
    if (ports[i] == chosenPort) chosen = static_cast<int>(i);
  }
  box->setCurrentIndex(chosen);
  // Connected last: a combo box selects its first item by itself when filled, and serverPicked()
  // would then write that port into the session.
  connect(box, &QComboBox::currentIndexChanged, this,
          [this, box, numberBox] { serverPicked(box, numberBox); });
}

void MainWindow::serverPicked(QComboBox* box, bool numberBox) {
  if (box->currentIndex() < 0) return;
  const std::string port = std::to_string(box->currentData().toInt());
  context_.session.update([&](SessionData& d) {
    (numberBox ? d.numberServerAddress : d.codeServerAddress) = d.lineAddress + ":" + port;
  });
}

void MainWindow::openDeveloperDoc() {
  // One window at a time: an open one is only raised. As it deletes itself on close, developerDoc_
  // has to turn null with it.
  if (!developerDoc_) {
    auto* doc = new DeveloperDocWindow(toQt(context_.session.snapshot().lineAddress), this);
    doc->setAttribute(Qt::WA_DeleteOnClose);
    developerDoc_ = doc;
  }
  developerDoc_->show();
  developerDoc_->raise();
}

void MainWindow::openWebsite() {
  QDesktopServices::openUrl(
      QUrl(QStringLiteral("http://") + toQt(context_.settings.websiteHost) + QStringLiteral("/")));
}

void MainWindow::openCustomerService() {
  const QUrl base(toQt(context_.settings.customerServiceUrl));
  QUrl url;
  // Only scheme, host and port come from the setting; path and query are fixed here. A setting
  // with no port gives -1, which setPort() takes as none.
  url.setScheme(base.scheme().isEmpty() ? QStringLiteral("http") : base.scheme());
  url.setHost(base.host());
  url.setPort(base.port());
  url.setPath(QStringLiteral("/index/index/home"));
  url.setQuery(
      QStringLiteral("visiter_id=&visiter_name=&avatar=&business_id=2&groupid=0&special=2"));
  QDesktopServices::openUrl(url);
}

void MainWindow::openQqChat() {
  // The number comes from the platform's reply: encoded, so it cannot add keys to the link.
  const QByteArray uin = QUrl::toPercentEncoding(toQt(context_.session.snapshot().serviceQq));
  // fromEncoded() keeps the escapes as they are, so an "&" in the number stays "%26".
  QDesktopServices::openUrl(QUrl::fromEncoded(QByteArrayLiteral("tencent://message/?uin=") + uin +
                                              QByteArrayLiteral("&Site=&Menu=yes")));
}

// The connection is single-shot because each opening makes a new one: lasting ones would add up,
// and the third opening would bring the service page three times.
void MainWindow::popContactMenu() {
  // Whatever was picked, the customer-service page follows once the menu has closed.
  connect(
      contactMenu_, &QMenu::aboutToHide, this,
      [this] { QTimer::singleShot(0, this, [this] { openCustomerService(); }); },
      Qt::SingleShotConnection);
  auto* button = findChild<QToolButton*>(QString::fromUtf8(names::kToolServiceCentre));
  contactMenu_->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

// A refused close leaves the workers running. closing_ is set before they stop, so a further close
// event skips the question.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closing_ &&
      MessageBox::show(this, QString(), QStringLiteral("退出用户端"), MessageBox::Icon::None,
                       MessageBox::Buttons::OkCancel) != MessageBox::Button::Ok) {
    event->ignore();
    return;
  }
  closing_ = true;
  // Held numbers are not released: the workers just end.
  stopWorkers();
  event->accept();
}

// Called on close and again by the destructor, so each step must bear repetition. The balance
// worker is asked to stop before the pages are stopped and gets its stop() last, so it can wind
// down meanwhile.
void MainWindow::stopWorkers() {
  stopper_.signal()->requestStop();
  if (channels_) channels_->closeAll();
  if (balanceWorker_) balanceWorker_->requestStop();
  if (numberPage_) numberPage_->stopWorkers();
  if (sendPage_) sendPage_->stopResultWatcher();
  if (balanceWorker_) balanceWorker_->stop();
}

}  // namespace smsdesk::gui
