/*
 * Turns clicks and typing on the send page into model changes and worker commands, and shows the
 * model's state in the widgets. Typing and choices go straight into the model or the commands
 * object, while the request buttons go through run(), which calls a command on a worker and
 * restores the controls when it returns. What a command or the watcher changes in the model comes
 * back through the binding to applyState. The worker functions hold the shared Core and not the
 * page, so the model outlasts a command still running when the page goes.
 */
#include "gui/projects/send_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/common/busy.h"
#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/regions.h"

namespace smsdesk::gui {

namespace {

QLineEdit* readOnly(QLineEdit* edit) {
  edit->setReadOnly(true);
  return edit;
}

// Refills a combo box only when its items differ, so an open popup is not disturbed by an
// unrelated change. Code never emits `activated`, so this is not a user's choice.
void mirror(QComboBox* box, const std::vector<std::string>& items, int index) {
  // The comparison stops at the first difference: with three entries on both sides and the second
  // one changed, i = 1 clears `same` and the box is refilled.
  bool same = box->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == toQt(items[i]);
  const QSignalBlocker block(box);
  if (!same) {
    box->clear();
    for (const std::string& item : items) box->addItem(toQt(item));
  }
  // Set last and on both paths: Qt selects the first entry when an empty box is filled, and the
  // index can change while the items stay the same. An index of -1 leaves nothing selected.
  box->setCurrentIndex(index);
}

// Writes only a differing text, because setText moves the cursor to the end and drops the undo
// history; the model's echo of what the user just typed must not do that.
void mirror(QLineEdit* box, const std::string& text) {
  const QString t = toQt(text);
  if (box->text() != t) box->setText(t);
}

}  // namespace

// The model is declared first, so it is built before the commands and the watcher that work on it
// and destroyed after them. Keep that order.
struct SendPage::Core {
  // `context` is passed on without a move because both the commands and the watcher need it;
  // `lookup` has a single taker and is moved.
  Core(RequestContextProvider context, AttributionLookup lookup, Clock& clock)
      : page(model, context, clock, std::move(lookup)), watcher(model, context, clock) {}
  SendPageModel model;
  SendPageCommands page;
  SendResultWatcher watcher;
};

void SendPage::setHistory(HistoryTap history) { core_->page.setHistory(std::move(history)); }

// The returned function holds the Core, not the page, so it can be kept and called apart from the
// widget. It takes the project and number from the history entry, not from the page's selection,
// and bypasses run(): no button is disabled and the caller supplies the stop signal.
HistoryRetake SendPage::specifiedRetake() const {
  return [core = core_](const HistoryEntry& entry, const StopSignal& stop) {
    return retakeMessage(core->page.retakeSpecified(entry.projectId, entry.number, &stop),
                         entry.number);
  };
}

// The order of the three calls matters: the widget pointers have no value until createControls has
// run, and both the layout and the model binding use them.
SendPage::SendPage(RequestContextProvider context, AttributionLookup lookup, QWidget* parent,
                   Clock& clock)
    : QWidget(parent),
      core_(std::make_shared<Core>(std::move(context), std::move(lookup), clock)),
      binding_(this) {
  setObjectName(QStringLiteral("发短信"));
  createControls();
  layOut();
  connectControls();
}

void SendPage::createControls() {
  projects_ = combo(names::kSendProjects, this);
  // Reserves width for about 30 characters, so the box is not narrow while no projects are loaded.
  projects_->setMinimumContentsLength(30);
  keyword_ = edit(names::kSendKeyword, this);
  search_ = button(names::kSendSearch, "搜索", this);
  refresh_ = button("按钮_发短信刷新", "刷新", this);
  noFilter_ = new QCheckBox(QStringLiteral("不过滤已做号码"), this);
  noFilter_->setObjectName(names::kSendNoFilter);

  operator_ = combo("组合框_运营商1", this);
  // The position of an item is what filters() passes on, so the order here is part of the meaning:
  // "电信" is 3. The card box works the same way, with "实卡" as 2.
  operator_->addItems({QStringLiteral("默认"), QStringLiteral("移动"), QStringLiteral("联通"),
                       QStringLiteral("电信")});
  region_ = combo(names::kSendRegion, this);
  fillRegionBox(region_);
  card_ = combo("组合框_卡型1", this);
  card_->addItems({QStringLiteral("默认"), QStringLiteral("虚拟"), QStringLiteral("实卡")});

  number_ = readOnly(edit(names::kSendNumber, this));
  take_ = button(names::kSendTake, "取号", this);
  copyNumber_ = button(names::kSendCopyNumber, "复制手机号码", this);
  blacklist_ = button(names::kSendBlacklist, "号码加黑", this);
  release_ = button(names::kSendRelease, "释放号码", this);

  specified_ = edit(names::kSendSpecified, this);
  takeSpecified_ = button(names::kSendTakeSpecified, "指定取号", this);

  sendNumbers_ = combo(names::kSendTargets, this);
  content_ = edit(names::kSendContent, this);
  submit_ = button(names::kSendSubmit, "发送短信", this);

  result_ = readOnly(edit("编辑框_发短信_短信内容", this));
  copyResult_ = button("按钮_发短信_复制短信", "复制短信", this);
  attribution_ = label(names::kSendAttribution, "", this);
  takenTime_ = readOnly(edit(names::kSendTakenTime, this));
  status_ = readOnly(edit(names::kSendStatus, this));
  statusLine_ = label(names::kSendStatusLine, "", this);
}

// The captions stand in the layout only.
void SendPage::layOut() {
  auto* projectsCaption = label("透明标签21", "收藏项目：", this);
  auto* operatorCaption = label("透明标签22", "运营商：", this);
  auto* regionCaption = label("透明标签23", "归属地：", this);
  auto* cardCaption = label("透明标签24", "卡型：", this);
  auto* numberCaption = label("透明标签26", "手机号码：", this);
  auto* specifiedCaption = label("透明标签25", "指定号码：", this);
  auto* sendNumberCaption = label("透明标签37", "发送号码：", this);
  auto* contentCaption = label("透明标签27", "发送内容:", this);
  auto* resultCaption = label(names::kSendResultCaption, "短信内容：", this);
  auto* timeCaption = label("透明标签38", "取号时间：", this);
  auto* statusCaption = label("透明标签39", "状态：", this);
  auto* grid = new QGridLayout;
  int row = 0;
  auto* projectRow = new QHBoxLayout;
  projectRow->addWidget(projects_, 1);
  projectRow->addWidget(keyword_);
  projectRow->addWidget(search_);
  projectRow->addWidget(refresh_);
  projectRow->addWidget(noFilter_);
  grid->addWidget(projectsCaption, row, 0);
  grid->addLayout(projectRow, row++, 1, 1, 4);
  auto* filterRow = new QHBoxLayout;
  // The casts give the list one element type; labels and combo boxes side by side would not deduce
  // to one.
  for (QWidget* w : {static_cast<QWidget*>(operatorCaption), static_cast<QWidget*>(operator_),
                     static_cast<QWidget*>(regionCaption), static_cast<QWidget*>(region_),
                     static_cast<QWidget*>(cardCaption), static_cast<QWidget*>(card_)})
    filterRow->addWidget(w);
  filterRow->addStretch(1);
  // Spans all five columns from column 0, since the captions of this line sit inside its own row
  // layout.
  grid->addLayout(filterRow, row++, 0, 1, 5);
  grid->addWidget(numberCaption, row, 0);
  grid->addWidget(number_, row, 1);
  grid->addWidget(take_, row, 2);
  grid->addWidget(copyNumber_, row, 3);
  auto* endRow = new QHBoxLayout;
  endRow->addWidget(blacklist_);
  endRow->addWidget(release_);
  grid->addLayout(endRow, row++, 4);
  grid->addWidget(specifiedCaption, row, 0);
  grid->addWidget(specified_, row, 1);
  grid->addWidget(takeSpecified_, row, 2);
  grid->addWidget(attribution_, row++, 3, 1, 2);
  grid->addWidget(sendNumberCaption, row, 0);
  grid->addWidget(sendNumbers_, row++, 1);
  grid->addWidget(contentCaption, row, 0);
  grid->addWidget(content_, row, 1, 1, 3);
  grid->addWidget(submit_, row++, 4);
  grid->addWidget(resultCaption, row, 0);
  grid->addWidget(result_, row, 1, 1, 3);
  grid->addWidget(copyResult_, row++, 4);
  grid->addWidget(timeCaption, row, 0);
  grid->addWidget(takenTime_, row++, 1);
  grid->addWidget(statusCaption, row, 0);
  grid->addWidget(status_, row++, 1, 1, 3);
  grid->addWidget(statusLine_, row++, 1, 1, 4);
  // Column 1 takes the spare width, and the stretch below the grid takes the spare height, which
  // keeps the lines together at the top.
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
}

void SendPage::connectControls() {
  // The model-to-widget direction: `fields` is a bit mask of what changed. The connections below
  // carry the other direction and the commands.
  binding_.mirror(core_->model, [this](const SendPageState& state, unsigned fields) {
    applyState(state, fields);
  });

  connect(refresh_, &QPushButton::clicked, this, &SendPage::loadSendProjects);
  connect(search_, &QPushButton::clicked, this, &SendPage::searchSendProjects);
  connect(take_, &QPushButton::clicked, this, &SendPage::takeSendNumber);
  connect(takeSpecified_, &QPushButton::clicked, this, &SendPage::takeSpecifiedSendNumber);
  connect(submit_, &QPushButton::clicked, this, &SendPage::submitSendContent);
  connect(release_, &QPushButton::clicked, this, &SendPage::releaseSendNumber);
  connect(blacklist_, &QPushButton::clicked, this, &SendPage::blacklistSendNumber);
  connect(copyNumber_, &QPushButton::clicked, this, &SendPage::copyNumber);
  connect(copyResult_, &QPushButton::clicked, this, &SendPage::copyResult);
  // A user's choice only: code that fills or selects never emits `activated`.
  connect(projects_, &QComboBox::activated, this,
          [this](int index) { core_->page.chooseProject(index); });
  // Runs directly on the GUI thread, as the project choice above does, without run() and its busy
  // state.
  connect(sendNumbers_, &QComboBox::activated, this,
          [this](int index) { core_->model.selectSendNumber(index); });
  // `clicked` is not emitted by setChecked, nor `textEdited` below by setText, so values written
  // by applyState do not return to the model as user input.
  connect(noFilter_, &QCheckBox::clicked, this,
          [this](bool checked) { core_->model.setNoFilter(checked); });
  connect(specified_, &QLineEdit::textEdited, this,
          [this](const QString& text) { core_->model.setSpecifiedNumber(toStd(text)); });
  connect(content_, &QLineEdit::textEdited, this,
          [this](const QString& text) { core_->model.setSendContent(toStd(text)); });
}

// Stops the workers before any member is destroyed; a one-shot command still finishing keeps the
// Core alive through its own pointer.
SendPage::~SendPage() { stopResultWatcher(); }

SendPageState SendPage::state() const { return core_->model.snapshot(); }

// The load merely starts here, so the watcher does not wait for the project list to arrive.
void SendPage::startUp() {
  loadSendProjects();
  startResultWatcher();
}

void SendPage::startResultWatcher() {
  // The thread function captures the Core and no widget; what it changes reaches the page through
  // the model binding.
  watcher_.start([core = core_](const StopSignal& stop) { core->watcher.run(stop); });
}

void SendPage::stopResultWatcher() {
  // This stopper also feeds the signals that run() gives to commands, so stopping the watcher asks
  // running commands to stop too. It is signalled first, so they can wind down while the watcher
  // is being stopped.
  stopper_.requestStop();
  watcher_.stop();
}

// Reads the widgets, so it must run on the GUI thread. The operator and card go by position, the
// region by its text.
SendFilters SendPage::filters() const {
  return SendFilters::fromSelection(operator_->currentIndex(), toStd(region_->currentText()),
                                    card_->currentIndex());
}

// Disables the controls, calls `command` on a worker, then restores them in the completion
// callback. The callback's order is fixed: controls, notice, `after`, commandDone. `after` runs
// with or without a notice, so it is no sign of success.
void SendPage::run(Command command, QPushButton* button, bool wholeWindow,
                   std::function<void()> after) {
  // Null when the load is started, which has no button of its own to disable.
  if (button) button->setEnabled(false);
  BusyScope busy = wholeWindow ? BusyState::of(this).enter() : BusyScope();
  // The command receives a bare pointer; the copy captured in the lambda keeps the signal alive
  // while the command uses it.
  auto stop = stopper_.signal();
  runCommand(
      this,
      [core = core_, command = std::move(command), stop] {
        return command(core->page, stop.get());
      },
      [this, button, busy, after = std::move(after)](const Notice& notice) mutable {
        if (button) button->setEnabled(true);
        // Released before the notice, so the message box does not open over a window that is still
        // disabled.
        busy.release();
        if (notice) MessageBox::platformText(this, toQt(*notice));
        if (after) after();
        Q_EMIT commandDone();
      });
}

// Yields no notice, and emits projectsLoaded on each return, just before commandDone, whatever the
// load brought.
void SendPage::loadSendProjects() {
  run(
      [](SendPageCommands& page, const StopSignal* stop) -> Notice {
        page.loadSendProjects(stop);
        return std::nullopt;
      },
      nullptr, true, [this] { Q_EMIT projectsLoaded(); });
}

void SendPage::searchSendProjects() {
  // Read here because the lambda runs on a worker, where widgets must not be touched. The keyword
  // is not kept in the model, unlike the specified number and the content.
  const std::string keyword = toStd(keyword_->text());
  run([keyword](SendPageCommands& page,
                const StopSignal* stop) { return page.searchSendProjects(keyword, stop); },
      search_, true);
}

void SendPage::takeSendNumber() {
  // The filters are fixed at the click.
  const SendFilters f = filters();
  run([f](SendPageCommands& page, const StopSignal* stop) { return page.takeSendNumber(f, stop); },
      take_, true);
}

// Only the filters are passed along; typing has already put the specified number into the model.
void SendPage::takeSpecifiedSendNumber() {
  const SendFilters f = filters();
  run([f](SendPageCommands& page,
          const StopSignal* stop) { return page.takeSpecifiedSendNumber(f, stop); },
      takeSpecified_, true);
}

void SendPage::submitSendContent() {
  run([](SendPageCommands& page, const StopSignal* stop) { return page.submitSendContent(stop); },
      submit_, true);
}

// Disables just its own button, so other commands can be started while this one waits for its
// reply. Blacklisting does the same.
void SendPage::releaseSendNumber() {
  run([](SendPageCommands& page, const StopSignal* stop) { return page.releaseSendNumber(stop); },
      release_, false);
}

void SendPage::blacklistSendNumber() {
  // Asked on the GUI thread before anything starts; a refusal leaves the button enabled and emits
  // no commandDone.
  if (!MessageBox::confirm(this, toQt(std::string(kBlacklistQuestion)))) return;
  run([](SendPageCommands& page, const StopSignal* stop) { return page.blacklistSendNumber(stop); },
      blacklist_, false);
}

void SendPage::copyNumber() {
  QGuiApplication::clipboard()->setText(toQt(core_->page.numberToCopy()));
}

void SendPage::copyResult() {
  // With no result the clipboard keeps its content, whereas copyNumber sets it each time.
  if (const auto text = core_->page.resultToCopy())
    QGuiApplication::clipboard()->setText(toQt(*text));
}

// Several bits may be set at once: kSendNumber | kSendTakenTime rewrites those two boxes and
// leaves the rest alone, including text the user is typing.
void SendPage::applyState(const SendPageState& state, unsigned fields) {
  if (fields & kSendProjects) mirror(projects_, state.projectItems, state.projectIndex);
  if (fields & kSendNumbers) mirror(sendNumbers_, state.sendNumbers, state.sendNumberIndex);
  if (fields & kSendLoopFlag) {
    const QSignalBlocker block(noFilter_);
    // The box is ticked for "2" and cleared for every other value.
    noFilter_->setChecked(state.loopFlag == "2");
  }
  if (fields & kSendNumber) mirror(number_, state.number);
  if (fields & kSendSpecified) mirror(specified_, state.specifiedNumber);
  if (fields & kSendContent) mirror(content_, state.sendContent);
  if (fields & kSendTakenTime) mirror(takenTime_, state.takenTime);
  if (fields & kSendStatus) mirror(status_, state.status);
  if (fields & kSendResult) mirror(result_, state.resultText);
  if (fields & kSendStatusLine) statusLine_->setText(toQt(state.statusLine));
  if (fields & kSendAttribution) attribution_->setText(toQt(state.attributionLine));
}

}  // namespace smsdesk::gui
