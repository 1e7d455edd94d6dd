// One channel window ("通道5", "收短信2", …), drawn from its ChannelVariant: the same class
// for every channel. It binds its controls to a core ChannelModel, runs the clicks as
// one-shot commands and owns the worker that polls once a second while a number is held.
#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/channels/channel_model.h"
#include "core/common/background_worker.h"
#include "core/history/history_page.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace smsdesk::gui {

class ChannelWindow : public QWidget {
  Q_OBJECT
 public:
  ChannelWindow(const channels::ChannelVariant& variant, channels::ChannelContextProvider context,
                QWidget* parent = nullptr);
  ~ChannelWindow() override;

  const channels::ChannelVariant& variant() const { return variant_; }
  // The core, for tests and measurements.
  channels::ChannelModel& core() { return core_->window; }
  // 收短信4: "使用专属项目" (true) or "使用普通项目" (false), as if clicked.
  void chooseMode(bool exclusive) { switchMode(exclusive); }
  // "再次取号" of the history for the entries taken here: the window's "指定号码".
  HistoryRetake specifiedRetake() const;
  // The records window opened last (null when closed).
  QWidget* recordsWindow() const { return records_; }

 Q_SIGNALS:
  // "专属项目": the exclusive-project window of this channel is to open.
  void exclusiveWindowRequested();
  // "国外租用" of 国外号: the window of the rented numbers is to open.
  void rentalWindowRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Core {
    Core(const channels::ChannelVariant& v, channels::ChannelContextProvider c)
        : context(std::move(c)), window(v, context, Clock::system()) {}
    channels::ChannelContextProvider context;
    channels::ChannelModel window;
  };
  using Step = std::function<Notice(channels::ChannelModel&, const channels::ChannelInput&,
                                    const StopSignal&)>;

  void build();
  QWidget* control(const std::string& name) const;
  channels::ChannelInput readInput() const;
  // Takes and releases must not run twice at once: a second click while one is under way
  // sends nothing. Everything else runs as clicked, and the window stays live throughout.
  enum class Guard { None, Action };
  void run(Step step, Guard guard = Guard::None);
  void apply(const channels::ChannelState& state, unsigned fields);
  void fillCombo(QComboBox* box, const std::vector<std::string>& items);
  // What a retake chose: the keyword, and every filter at its first choice.
  void showRetakeChoice(const channels::ChannelState& state);
  void switchMode(bool exclusive);
  void selectionChanged();
  void openRecords();
  void stopWork();

  const channels::ChannelVariant& variant_;
  std::shared_ptr<Core> core_;
  TaskStopper stopper_;
  ModelBinding binding_;
  QMap<QString, QWidget*> controls_;
  QLineEdit* searchBox_ = nullptr;
  QComboBox* projects_ = nullptr;
  QComboBox* exclusives_ = nullptr;
  QLineEdit* numberBox_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
  QPlainTextEdit* notice_ = nullptr;
  QCheckBox* normalMode_ = nullptr;
  QCheckBox* exclusiveMode_ = nullptr;
  QPointer<QWidget> records_;
  bool actionRunning_ = false;
  BackgroundWorker poller_{"channel poller"};  // last: joined first
};

}  // namespace smsdesk::gui
