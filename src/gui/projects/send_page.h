// Page 4 "发短信" of the main window. The page's number state lives in SendPageModel; the
// widgets only mirror it (the model's observer posts snapshots here through GuiPost) and
// push the user's typing and choices into it. SendPageCommands run as one-shot commands
// under the window's busy state; the result watcher is the page's endless worker.
#pragma once

#include <QWidget>
#include <memory>

#include "core/common/background_worker.h"
#include "core/history/history_page.h"
#include "core/projects/send_page.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace smsdesk::gui {

class SendPage : public QWidget {
  Q_OBJECT
 public:
  // `clock` must outlive the page (the system clock in the client).
  SendPage(RequestContextProvider context, AttributionLookup lookup, QWidget* parent = nullptr,
           Clock& clock = Clock::system());
  ~SendPage() override;

  // The main window's first activation: the send projects on a worker, and the watcher.
  void startUp();
  // "刷新": loadSendProjects on a worker; the window is disabled until it returns.
  void loadSendProjects();
  // The send-result watcher's thread; a second call does nothing.
  void startResultWatcher();
  void stopResultWatcher();

  void searchSendProjects();
  void takeSendNumber();
  void takeSpecifiedSendNumber();
  void submitSendContent();
  void releaseSendNumber();
  void blacklistSendNumber();
  void copyNumber();
  void copyResult();

  SendPageState state() const;
  // Where the numbers taken here are kept.
  void setHistory(HistoryTap history);
  // "再次取号" of the history for the entries taken here: the page's "指定取号".
  HistoryRetake specifiedRetake() const;

 Q_SIGNALS:
  // A command started from this page has returned (its notice, if any, shown).
  void commandDone();
  // The project list has been (re)loaded.
  void projectsLoaded();

 private:
  void createControls();
  void layOut();
  void connectControls();
  struct Core;
  using Command = std::function<Notice(SendPageCommands&, const StopSignal*)>;
  // `button` is off while the command runs; `wholeWindow`: the window is busy meanwhile.
  void run(Command command, QPushButton* button, bool wholeWindow,
           std::function<void()> after = {});
  void applyState(const SendPageState& state, unsigned fields);
  SendFilters filters() const;

  std::shared_ptr<Core> core_;
  ModelBinding binding_;
  TaskStopper stopper_;

  QComboBox* projects_;
  QLineEdit* keyword_;
  QPushButton* search_;
  QPushButton* refresh_;
  QCheckBox* noFilter_;
  QComboBox* operator_;
  QComboBox* region_;
  QComboBox* card_;
  QLineEdit* number_;
  QPushButton* take_;
  QPushButton* copyNumber_;
  QPushButton* blacklist_;
  QPushButton* release_;
  QLineEdit* specified_;
  QPushButton* takeSpecified_;
  QComboBox* sendNumbers_;
  QLineEdit* content_;
  QPushButton* submit_;
  QLineEdit* result_;
  QPushButton* copyResult_;
  QLabel* attribution_;
  QLineEdit* takenTime_;
  QLineEdit* status_;
  QLabel* statusLine_;

  // Declared last: joined first, while the model it reads still lives.
  BackgroundWorker watcher_{"send-result watcher"};
};

}  // namespace smsdesk::gui
