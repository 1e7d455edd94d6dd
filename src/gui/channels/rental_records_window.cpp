/*
 * Shows the rented numbers in a list, copies the number of a selected row to the clipboard, and
 * renews the number typed into the box for the chosen duration. The list is filled when the window
 * opens and again whenever a renewal brings new rows. While a renewal is under way, renewing_
 * makes closeEvent() hide the window instead of closing it, and the lambda that receives the
 * outcome finishes the close after any message.
 */
#include "gui/channels/rental_records_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/channels/rental_list_window.h"
#include "gui/common/busy.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

using namespace smsdesk::channels;

namespace {

// Columns count from zero, so in a row of "a", "b", "c" the number is "b".
constexpr int kNumberColumn = 1;  // 手机号

}  // namespace

RentalRecordsWindow::RentalRecordsWindow(ChannelContextProvider context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)) {
  const RentalList& list = rentalRecordsList();
  setObjectName(toQt(list.caption));
  setWindowTitle(toQt(list.caption));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(list.width, list.height);

  auto* layout = new QVBoxLayout(this);
  view_ = makeRentalListView(list.columns);
  layout->addWidget(view_, 1);

  auto* grid = new QGridLayout;
  auto* label = new QLabel(QStringLiteral("手机号"));
  label->setObjectName(QStringLiteral("标签1"));
  number_ = new QLineEdit;
  number_->setObjectName(QStringLiteral("编辑框1"));
  durations_ = new QComboBox;
  durations_->setObjectName(QStringLiteral("组合框_取号_项目列表1"));
  auto* renewButton = new QPushButton(QStringLiteral("续费"));
  renewButton->setObjectName(QStringLiteral("按钮7"));
  auto* renewalsButton = new QPushButton(QStringLiteral("续费记录"));
  renewalsButton->setObjectName(QStringLiteral("按钮1"));
  grid->addWidget(label, 0, 0);
  grid->addWidget(number_, 0, 1);
  grid->addWidget(durations_, 1, 1);
  grid->addWidget(renewButton, 0, 2);
  grid->addWidget(renewalsButton, 1, 2);
  layout->addLayout(grid);

  // The selection, not the current row: the view makes a row current on its own when it gets
  // the focus, and that must copy nothing.
  connect(view_, &QTreeWidget::itemSelectionChanged, this, [this] { rowPicked(); });
  connect(renewButton, &QPushButton::clicked, this, [this] { renew(); });
  connect(renewalsButton, &QPushButton::clicked, this, [this] {
    auto* window = new RentalListWindow(renewalsList(), context_(), this);
    // Modality has to be set before show(); Qt does not apply a change to a window already
    // visible.
    window->setWindowModality(Qt::ApplicationModal);
    renewals_ = window;
    window->show();
  });

  struct Lists {
    ListRows rentals;
    std::vector<std::string> durations;
  };
  runCommand(
      this,
      [context = context_, stop = stopper_.signal()] {
        const ChannelContext c = context();
        Lists lists;
        lists.rentals = loadRentalRecords(c, stop.get());
        // The rentals already loaded are still returned when a stop skips the durations.
        if (!stop->stopRequested()) lists.durations = loadRentalDurations(c, stop.get());
        return lists;
      },
      [this](const Lists& lists) {
        // The fill blocks the view's signals, so loading rows never reaches rowPicked() and leaves
        // the clipboard alone.
        fillRentalListView(view_, lists.rentals);
        for (const std::string& item : lists.durations) durations_->addItem(toQt(item));
        durations_->setCurrentIndex(lists.durations.empty() ? -1 : 0);
        loaded_ = true;
      });
}

void RentalRecordsWindow::rowPicked() {
  const QList<QTreeWidgetItem*> selected = view_->selectedItems();
  // Deselecting a row also emits the signal; the clipboard then keeps what it had.
  if (selected.isEmpty()) return;
  // The view allows a single selection, so the front item is the whole selection. The number goes
  // to the clipboard and not into the number box.
  const QString number = selected.front()->text(kNumberColumn);
  QGuiApplication::clipboard()->setText(number);
  if (!number.isEmpty()) MessageBox::question(this, QStringLiteral("复制号码成功"));
}

void RentalRecordsWindow::closeEvent(QCloseEvent* event) {
  if (renewing_) {
    hide();
    closeWhenAnswered_ = true;
    // Ignoring the event keeps WA_DeleteOnClose from destroying the window that the pending
    // outcome will use.
    event->ignore();
    return;
  }
  event->accept();
}

void RentalRecordsWindow::renew() {
  // An empty number box does nothing; a renewal is only ever the user's own click.
  if (number_->text().isEmpty()) return;
  BusyState& state = BusyState::of(this);
  if (state.busy()) return;
  // A click that finds the state busy has returned above. The copy captured by the outcome's
  // lambda keeps this scope alive after renew() returns.
  BusyScope busy = state.enter();
  renewing_ = true;
  runCommand(
      this,
      [context = context_, number = toStd(number_->text()),
       duration = toStd(durations_->currentText()),
       stop = stopper_.signal()] { return renewRental(context(), number, duration, stop.get()); },
      [this, busy](const RenewalOutcome& outcome) {
        renewing_ = false;
        // Rows are optional in the outcome: without them the list stays as it is, with them it is
        // replaced and its selection is dropped without a signal.
        if (outcome.rentals) fillRentalListView(view_, *outcome.rentals);
        QWidget* owner = isVisible() ? this : parentWidget();
        if (outcome.message) {
          if (outcome.fromPlatform)
            MessageBox::platformText(owner, toQt(*outcome.message));
          else
            MessageBox::question(owner, toQt(*outcome.message));
        }
        // This must follow the reset of renewing_, or closeEvent() would only hide the window
        // again.
        if (closeWhenAnswered_) close();
      });
}

}  // namespace smsdesk::gui
