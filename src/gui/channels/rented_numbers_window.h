// "国外号[租用]": the user's rented foreign numbers and the SMS of the chosen one, fetched
// every five seconds while "开始获取" is on. Its buttons open "租用", "申请记录", "租用记录"
// and the rented numbers' "短信记录". The fetching runs on the window's worker; a click only
// switches it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/channels/rented_numbers_model.h"
#include "core/common/background_worker.h"
#include "gui/channels/rental_apply_window.h"
#include "gui/channels/rental_list_window.h"
#include "gui/channels/rental_records_window.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace smsdesk::gui {

class RentedNumbersWindow : public QWidget {
  Q_OBJECT
 public:
  RentedNumbersWindow(channels::ChannelContextProvider context, QWidget* parent = nullptr);
  ~RentedNumbersWindow() override;

  // The core, for tests.
  channels::RentedNumbersModel& core() { return core_->numbers; }
  // True once the numbers and the notice have come (or failed to).
  bool loaded() const { return loaded_; }
  // The windows it opened, while they are open.
  RentalApplyWindow* applyWindow() const { return apply_; }
  RentalRecordsWindow* recordsWindow() const { return records_; }
  RentalListWindow* applicationsWindow() const { return applications_; }
  RentalListWindow* smsRecordsWindow() const { return smsRecords_; }

 public Q_SLOTS:
  // The number combo anew from the platform.
  void reloadNumbers();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QHBoxLayout* createNumberRow();
  QHBoxLayout* createWindowButtons();
  void loadAndFetch();
  struct Core {
    explicit Core(channels::ChannelContextProvider c) : numbers(std::move(c), Clock::system()) {}
    channels::RentedNumbersModel numbers;
  };

  void apply(const channels::RentedState& state, unsigned fields);
  template <class W>
  void bringUp(QPointer<W>& slot, const std::function<W*()>& make);
  void stopWork();

  std::shared_ptr<Core> core_;
  TaskStopper stopper_;
  ModelBinding binding_;
  QComboBox* numbers_ = nullptr;
  QPushButton* fetchButton_ = nullptr;
  QLineEdit* status_ = nullptr;
  QTreeWidget* sms_ = nullptr;
  bool loaded_ = false;
  QPointer<RentalApplyWindow> apply_;
  QPointer<RentalRecordsWindow> records_;
  QPointer<RentalListWindow> applications_;
  QPointer<RentalListWindow> smsRecords_;
  BackgroundWorker fetcher_{"rented sms"};  // last: joined first
};

}  // namespace smsdesk::gui
