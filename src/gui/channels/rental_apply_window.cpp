/*
 * Builds a small form from two combo boxes and a count field, fills the combos with one load at
 * opening, and sends the form as one application at a time. Loading and applying both go through
 * runCommand: the first lambda works on copies, and the second takes its result and touches the
 * widgets. The flags applying_ and closeWhenAnswered_ tie apply() to closeEvent(): a close during
 * an application is put off, and the lambda that receives the answer completes it.
 */
#include "gui/channels/rental_apply_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/common/busy.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

using namespace smsdesk::channels;

namespace {

// Replaces the old entries and picks the first one; with no items the index is -1, so
// currentText() is empty.
void fill(QComboBox* box, const std::vector<std::string>& items) {
  box->clear();
  for (const std::string& item : items) box->addItem(toQt(item));
  box->setCurrentIndex(items.empty() ? -1 : 0);
}

}  // namespace

RentalApplyWindow::RentalApplyWindow(ChannelContextProvider context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)) {
  setObjectName(QStringLiteral("租用"));
  setWindowTitle(QStringLiteral("租用"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(275, 220);

  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromUtf8(name));
    return w;
  };
  auto* grid = new QGridLayout(this);
  grid->setSizeConstraint(QLayout::SetNoConstraint);  // the window keeps its own size
  countries_ = static_cast<QComboBox*>(named(new QComboBox, "组合框_取号_项目列表2"));
  durations_ = static_cast<QComboBox*>(named(new QComboBox, "组合框_取号_项目列表1"));
  grid->addWidget(named(new QLabel(QStringLiteral("租用国家")), "标签3"), 0, 0);
  grid->addWidget(countries_, 0, 1);
  grid->addWidget(named(new QLabel(QStringLiteral("租用时长")), "标签1"), 1, 0);
  grid->addWidget(durations_, 1, 1);

  grid->addWidget(named(new QLabel(QStringLiteral("租用号码数量")), "标签2"), 2, 0);
  auto* countRow = new QHBoxLayout;
  auto* plus = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("+")), "按钮2"));
  count_ = static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("1")), "编辑框1"));
  auto* minus = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("-")), "按钮1"));
  // The window is small: the count's buttons are as narrow as their signs.
  for (QPushButton* b : {plus, minus}) b->setFixedWidth(b->fontMetrics().height() * 2);
  countRow->addWidget(plus);
  countRow->addWidget(count_, 1);
  countRow->addWidget(minus);
  grid->addLayout(countRow, 2, 1);

  auto* buttons = new QHBoxLayout;
  auto* applyButton =
      static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("申请租用")), "按钮5"));
  auto* back = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("返回")), "按钮6"));
  buttons->addWidget(applyButton);
  buttons->addWidget(back);
  grid->addLayout(buttons, 3, 0, 1, 2);

  connect(plus, &QPushButton::clicked, this,
          [this] { count_->setText(toQt(countPlus(toStd(count_->text())))); });
  connect(minus, &QPushButton::clicked, this,
          [this] { count_->setText(toQt(countMinus(toStd(count_->text())))); });
  connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
  connect(back, &QPushButton::clicked, this, &QWidget::close);

  struct Lists {
    std::vector<std::string> countries, durations;
  };
  // The task copies context_, since the constructor's parameter has already been moved from. Both
  // lists travel in one result, so the combos are filled in the same step.
  runCommand(
      this,
      [context = context_, stop = stopper_.signal()] {
        const ChannelContext c = context();
        Lists lists;
        lists.countries = loadCountryList(c, stop.get());
        // A stop requested during the first load skips the second and leaves the durations empty.
        if (!stop->stopRequested()) lists.durations = loadRentalDurations(c, stop.get());
        return lists;
      },
      [this](const Lists& lists) {
        fill(countries_, lists.countries);
        fill(durations_, lists.durations);
        loaded_ = true;
      });
}

void RentalApplyWindow::closeEvent(QCloseEvent* event) {
  if (applying_) {
    // The user may have paid: the answer is shown before the window goes.
    hide();
    closeWhenAnswered_ = true;
    // An accepted close would delete the window through WA_DeleteOnClose while the pending answer
    // still needs it.
    event->ignore();
    return;
  }
  event->accept();
}

void RentalApplyWindow::apply() {
  BusyState& state = BusyState::of(this);
  if (state.busy()) return;
  // The answer's lambda holds a copy, so the scope outlives this call and lasts as long as that
  // lambda does.
  BusyScope busy = state.enter();
  applying_ = true;
  // The texts are copied at the click, so edits made while the request is under way do not alter
  // it.
  runCommand(
      this,
      [context = context_, country = toStd(countries_->currentText()),
       duration = toStd(durations_->currentText()), count = toStd(count_->text()),
       stop = stopper_.signal()] {
        return applyRental(context(), country, duration, count, stop.get());
      },
      [this, busy](const RentalApplyOutcome& outcome) {
        applying_ = false;
        if (outcome.reloadRented) Q_EMIT rentedNumbersChanged();
        // After a close during the request this window is hidden, so the message belongs to the
        // parent instead.
        QWidget* owner = isVisible() ? this : parentWidget();
        if (outcome.fromPlatform)
          MessageBox::platformText(owner, toQt(outcome.message));
        else
          MessageBox::question(owner, toQt(outcome.message));
        // applying_ is false by now, so closeEvent() accepts this second close and the window is
        // deleted.
        if (closeWhenAnswered_) close();
      });
}

}  // namespace smsdesk::gui
