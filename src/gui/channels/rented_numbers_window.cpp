/*
 * Shows a rental model's state and turns clicks into calls on that model. The model lives in a
 * shared core: the commands and the fetcher each hold a reference to it, so it outlasts the window
 * for as long as they run. Loading goes to the request pool and the repeated fetching to the
 * window's own worker, and neither touches a control. Changes come back through the binding to
 * `apply()`, which redraws just the flagged parts. Closing stops the work first, then closes the
 * windows that are not this one's children.
 */
#include "gui/channels/rented_numbers_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/channels/rental_apply_window.h"
#include "gui/channels/rental_list_window.h"
#include "gui/channels/rental_records_window.h"
#include "gui/common/control_makers.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

using namespace smsdesk::channels;

// The order matters: `apply()` writes to the controls, so they are all made before the binding is
// set up, and the binding is in place before the first load can change the model.
RentedNumbersWindow::RentedNumbersWindow(ChannelContextProvider context, QWidget* parent)
    : QWidget(parent, Qt::Window),
      core_(std::make_shared<Core>(std::move(context))),
      binding_(this) {
  setObjectName(QStringLiteral("国外号[租用]"));
  setWindowTitle(QStringLiteral("国外号[租用]"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(822, 490);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(createNumberRow());
  sms_ = makeRentalListView({"手机号", "短信内容", "时间"});
  layout->addWidget(sms_, 1);

  status_ = new QLineEdit;
  status_->setObjectName(QStringLiteral("编辑框1"));
  status_->setReadOnly(true);  // platform text, shown as plain text only
  layout->addWidget(status_);

  layout->addLayout(createWindowButtons());

  binding_.mirror(core_->numbers,
                  [this](const RentedState& state, unsigned fields) { apply(state, fields); });

  loadAndFetch();
}

// The rented numbers, the fetcher's switch and the copy button.
QHBoxLayout* RentedNumbersWindow::createNumberRow() {
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("号码"));
  label->setObjectName(QStringLiteral("标签1"));
  numbers_ = new QComboBox;
  numbers_->setObjectName(QStringLiteral("组合框_取号_项目列表1"));
  fetchButton_ = button("按钮2", "开始获取");
  QPushButton* copy = button("按钮3", "复制号码");
  top->addWidget(label);
  top->addWidget(numbers_, 1);
  top->addWidget(fetchButton_);
  top->addWidget(copy);

  // The model gets the text on show at the moment of the click, and the same call serves for
  // starting and stopping. The caption changes later, when the new state reaches `apply()`.
  connect(fetchButton_, &QPushButton::clicked, this,
          [this] { core_->numbers.toggle(toStd(numbers_->currentText())); });
  // Fills are made with the signals blocked: only the user's choice stops the fetching.
  connect(numbers_, &QComboBox::currentIndexChanged, this,
          [this] { core_->numbers.chosenItemChanged(); });
  connect(copy, &QPushButton::clicked, this, [this] {
    // An item that yields no number is copied whole, so the button puts the text on show into the
    // clipboard instead of failing.
    const std::string item = toStd(numbers_->currentText());
    QGuiApplication::clipboard()->setText(toQt(rentedNumberOf(item).value_or(item)));
  });
  return top;
}

// The buttons that open the rental's other windows, and "返回".
QHBoxLayout* RentedNumbersWindow::createWindowButtons() {
  auto* more = new QHBoxLayout;
  QPushButton* rent = button("按钮5", "租用号码");
  QPushButton* applications = button("按钮1", "申请记录");
  QPushButton* rentals = button("按钮7", "租用记录");
  QPushButton* smsRecords = button("按钮8", "短信记录");
  QPushButton* back = button("按钮6", "返回");
  for (QPushButton* b : {rent, applications, rentals, smsRecords, back}) more->addWidget(b);

  connect(rent, &QPushButton::clicked, this, [this] {
    bringUp<RentalApplyWindow>(apply_, [this] {
      // Beside this window, not inside it: an application in flight outlives it.
      auto* w = new RentalApplyWindow(core_->numbers.context(), parentWidget());
      // `this` is the receiver, so Qt drops the connection if this window goes first and a late
      // signal from the surviving window reaches nobody.
      connect(w, &RentalApplyWindow::rentedNumbersChanged, this,
              &RentedNumbersWindow::reloadNumbers);
      return w;
    });
  });
  connect(applications, &QPushButton::clicked, this, [this] {
    bringUp<RentalListWindow>(applications_, [this] {
      // The second pair of parentheses calls the provider: the list works with the context as it
      // is on opening, while the windows for applying and renewing take the provider itself. As a
      // child, the list is destroyed with this window.
      return new RentalListWindow(applicationsList(), core_->numbers.context()(), this);
    });
  });
  connect(rentals, &QPushButton::clicked, this, [this] {
    bringUp<RentalRecordsWindow>(records_, [this] {
      // Has this window's parent for the same reason as the application window: a renewal in
      // flight must be able to outlive this window.
      return new RentalRecordsWindow(core_->numbers.context(), parentWidget());
    });
  });
  connect(smsRecords, &QPushButton::clicked, this, [this] {
    bringUp<RentalListWindow>(smsRecords_, [this] {
      return new RentalListWindow(rentedSmsRecordsList(), core_->numbers.context()(), this);
    });
  });
  connect(back, &QPushButton::clicked, this, &QWidget::close);
  return more;
}

// One command does both loads in turn, numbers before notice. A stop requested between them skips
// the second request and hands back an empty notice. The fetcher starts at once, without waiting
// for the command.
void RentedNumbersWindow::loadAndFetch() {
  runCommand(
      this,
      [core = core_, stop = stopper_.signal()] {
        core->numbers.loadNumbers(*stop);
        return stop->stopRequested() ? std::string() : core->numbers.loadNotice(*stop);
      },
      [this](const std::string& notice) {
        loaded_ = true;
        MessageBox::platformText(this, toQt(notice));
      });
  fetcher_.start([core = core_](const StopSignal& stop) { core->numbers.runFetcher(stop); });
}

RentedNumbersWindow::~RentedNumbersWindow() { stopWork(); }

// An ordinary close comes here twice, from `closeEvent()` and then from the destructor, so both
// steps must bear repeating. The destructor's call covers a window deleted without being closed.
void RentedNumbersWindow::stopWork() {
  stopper_.requestStop();
  fetcher_.stop();
}

void RentedNumbersWindow::closeEvent(QCloseEvent* event) {
  stopWork();
  // They close with this window; one waiting for the platform's answer to an application or
  // a renewal only hides until it has shown it.
  if (apply_) apply_->close();
  // The two list windows need no call here, since they are children and go when this window is
  // deleted.
  if (records_) records_->close();
  event->accept();
}

// The slot empties itself when its window is deleted, and then the next click makes a new one. A
// window that is merely hidden still fills the slot, so it is shown again and no second one is
// made.
template <class W>
void RentedNumbersWindow::bringUp(QPointer<W>& slot, const std::function<W*()>& make) {
  // Each opens once; a second click brings the open one to the front. Modeless.
  if (!slot) slot = make();
  slot->show();
  slot->raise();
  slot->activateWindow();
}

// Nothing is left for `done` to do: the new list arrives through the binding. The window's stop
// signal is shared, so closing cuts this load short too.
void RentedNumbersWindow::reloadNumbers() {
  runCommand(
      this, [core = core_, stop = stopper_.signal()] { core->numbers.loadNumbers(*stop); }, [] {});
}

// `fields` is a set of bits tested one by one, so a single call may redraw several parts and
// leaves the others as they are.
void RentedNumbersWindow::apply(const RentedState& state, unsigned fields) {
  if (fields & kRentedNumbers) {
    const QSignalBlocker block(numbers_);
    numbers_->clear();
    for (const std::string& item : state.numbers) numbers_->addItem(toQt(item));
    // The list is rebuilt, so the choice returns to the first item: with three numbers the index
    // becomes 0 even if the third was chosen before, and with none it is -1.
    numbers_->setCurrentIndex(state.numbers.empty() ? -1 : 0);
  }
  // The caption names what the next click does, not the present state: while fetching is on, it
  // offers to stop.
  if (fields & kRentedFetching)
    fetchButton_->setText(
        toQt(std::string(state.fetching ? kCaptionStopFetching : kCaptionStartFetching)));
  if (fields & kRentedStatus) status_->setText(toQt(state.status));
  if (fields & kRentedSms) fillRentalListView(sms_, state.sms);
}

}  // namespace smsdesk::gui
