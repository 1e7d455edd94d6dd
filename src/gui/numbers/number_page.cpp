/*
 * Lets the user request phone numbers, follow them in a list and release, reuse or blacklist them,
 * with the slow work kept off the GUI thread. A click copies the widgets' values into a closure,
 * runCommand executes it against the shared commands object, and an optional notice returns to be
 * shown. The list and hint are not filled from those answers: they follow events from the model,
 * which the code poller and the attribution worker also use. Those two run from startWorkers until
 * stopWorkers, which the destructor calls as well. List-wide operations exclude one another by a
 * flag on the page, row commands by the busy state.
 */
#include "gui/numbers/number_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/net/text.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/project_pickers.h"
#include "core/numbers/row_commands.h"
#include "gui/common/busy.h"
#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/desktop_notifier.h"
#include "gui/common/event_sound.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

namespace {

// Runs on the GUI thread, where Qt wants its clipboard used: the callers are slots of this page or
// closures posted to it.
void setClipboard(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(toQt(text));
}

// Column 0 of each item carries the row's id under this role. Commands name a row by that id
// because its position shifts whenever a row above it is inserted or removed.
constexpr int kRowIdRole = Qt::UserRole + 1;

}  // namespace

// What a background closure may still need after the page has gone. It is held by shared_ptr and
// closures copy that pointer, so the model and the commands live until the last of them ends.
struct NumberPage::Core {
  explicit Core(RequestContextProvider provider)
      : context(std::move(provider)), commands(model, context, Clock::system()) {}
  // The order of these three members matters: they are initialised as declared, and commands is
  // built from the two above it. It is given this member, not the constructor's parameter, which
  // has been moved from by then.
  RequestContextProvider context;
  NumberPageModel model;
  NumberPageCommands commands;
};

// Widgets come first because the model binding writes to the hint, the buttons and the list.
// Controls are connected last, so texts and items set during building trigger no slot. No worker
// starts here; that waits for startWorkers.
NumberPage::NumberPage(RequestContextProvider context, std::string segmentServiceAddress,
                       QWidget* parent)
    : QWidget(parent),
      segmentServiceAddress_(std::move(segmentServiceAddress)),
      core_(std::make_shared<Core>(std::move(context))),
      binding_(this) {
  setObjectName(QStringLiteral("取号"));

  // The widgets in this layout have no parent yet. Adding it to the page's own layout below makes
  // them children of the page, which then deletes them.
  QLayout* filters = buildFilters();
  buildList();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(view_, 1);

  bindModel();
  connectControls();
}

// The two rows of choices above the list and the buttons that act on them.
QLayout* NumberPage::buildFilters() {
  projects_ = named(new QComboBox, names::kNumberProjects);
  projects_->setMinimumWidth(380);
  refreshButton_ = named(new QPushButton(QStringLiteral("刷新")), names::kNumberRefresh);
  keyword_ = named(new QLineEdit, names::kNumberKeyword);
  searchButton_ = named(new QPushButton(QStringLiteral("搜索项目")), names::kNumberSearch);
  specified_ = named(new QLineEdit, "编辑框_取号_指定");
  specifiedButton_ =
      named(new QPushButton(QStringLiteral("指定取号")), names::kNumberTakeSpecified);
  blacklistAllButton_ =
      named(new QPushButton(QStringLiteral("号码加黑")), names::kNumberBlacklistAll);
  operators_ = named(new QComboBox, "组合框_运营商");
  // Positions count as well as texts: acquireClicked passes both, so 移动 goes out with index 1. An
  // entry put in the middle would shift the index of those after it.
  operators_->addItems({QStringLiteral("默认"), QStringLiteral("移动"), QStringLiteral("联通"),
                        QStringLiteral("电信")});
  regions_ = named(new QComboBox, names::kNumberRegion);
  cards_ = named(new QComboBox, "组合框_卡型");
  cards_->addItems({QStringLiteral("默认"), QStringLiteral("虚拟"), QStringLiteral("实卡")});
  count_ = named(new QLineEdit(QStringLiteral("1")), names::kNumberCount);
  // The placeholder is real text in the box, not QLineEdit's own placeholder. The event filter
  // swaps it on focus changes, and acquireClicked passes it on as it stands if the box was never
  // touched.
  exclusions_ = named(new QLineEdit(toQt(kExclusionsPlaceholder)), "编辑框2");
  acquireButton_ = named(new QPushButton(QStringLiteral("获取手机号")), names::kNumberAcquire);
  releaseAllButton_ = named(new QPushButton(QStringLiteral("释放号码")), names::kNumberReleaseAll);
  noFilter_ = named(new QCheckBox(QStringLiteral("不过滤已做号码")), "选择框_取号_不过滤");
  hint_ = named(new QLabel, "透明标签_取号_状态提示");
  // The hint is text from the model; left to detect the format itself, QLabel would render
  // anything resembling markup as rich text.
  hint_->setTextFormat(Qt::PlainText);
  auto* reading = label("标签_读取1", "正在读取数据....");

  // Eleven columns, 0 to 10, each row filling all of them. In the last row the hint spans 0 to 5,
  // the reading label 6 and 7, the check box 8 and 9, and the release button takes 10.
  auto* filters = new QGridLayout;
  filters->addWidget(label(names::kNumberFavouritesCaption, "收藏项目"), 0, 0);
  filters->addWidget(projects_, 0, 1, 1, 3);
  filters->addWidget(refreshButton_, 0, 4);
  filters->addWidget(keyword_, 0, 5);
  filters->addWidget(searchButton_, 0, 6);
  filters->addWidget(label("透明标签20", "指定号码"), 0, 7);
  filters->addWidget(specified_, 0, 8);
  filters->addWidget(specifiedButton_, 0, 9);
  filters->addWidget(blacklistAllButton_, 0, 10);
  filters->addWidget(label(names::kNumberOperatorCaption, "运营商"), 1, 0);
  filters->addWidget(operators_, 1, 1);
  filters->addWidget(label(names::kNumberRegionCaption, "归属地"), 1, 2);
  filters->addWidget(regions_, 1, 3);
  filters->addWidget(label(names::kNumberCardCaption, "卡型"), 1, 4);
  filters->addWidget(cards_, 1, 5);
  filters->addWidget(label("透明标签19", "取号数量"), 1, 6);
  filters->addWidget(count_, 1, 7);
  filters->addWidget(label(names::kNumberExcludeCaption, "排除号段"), 1, 8);
  filters->addWidget(exclusions_, 1, 9);
  filters->addWidget(acquireButton_, 1, 10);
  filters->addWidget(releaseAllButton_, 2, 10);
  filters->addWidget(noFilter_, 2, 8, 1, 2);
  filters->addWidget(hint_, 2, 0, 1, 6);
  filters->addWidget(reading, 2, 6, 1, 2);
  return filters;
}

// The numbers taken, one row each; columns of width 0 are hidden.
void NumberPage::buildList() {
  view_ = named(new QTreeWidget, names::kNumberList);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  // selectedRowId relies on there being at most one selected row, which it finds through the
  // current item.
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Makes the view emit customContextMenuRequested; without this policy showContextMenu would not
  // be called.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setColumnCount(NumberRow::kColumnCount);
  QStringList titles;
  for (const ListColumn& column : kNumberListColumns) titles << QString::fromUtf8(column.title);
  view_->setHeaderLabels(titles);
  view_->header()->setStretchLastSection(false);
  // A hidden column keeps its index, so applyListEvent can fill every column with the same number
  // it has in NumberRow.
  for (int i = 0; i < NumberRow::kColumnCount; ++i) {
    view_->setColumnWidth(i, kNumberListColumns[i].width);
    if (kNumberListColumns[i].width == 0) view_->setColumnHidden(i, true);
  }
}

void NumberPage::bindModel() {
  // The view mirrors the model; changes may come from any thread, the view is changed here.
  binding_.observe(core_->model.rows(), [this](const GuiPost& post, const NumberListEvent& event) {
    // The event is captured by copy because the closure may run after the observer's reference has
    // ended. Events must be applied in the order they were sent, since each index refers to the
    // list as the earlier ones left it.
    post([this, event] { applyListEvent(event); });
  });
  binding_.mirror(core_->model, [this](const NumberPageState& state, unsigned fields) {
    applyState(state, fields);
  });
}

void NumberPage::connectControls() {
  // Also fires when the box is cleared, so while a project list is being loaded the model's
  // selected project is empty. The code poller is given this same value.
  connect(projects_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { core_->model.selectedProject().set(toStd(text)); });
  // textChanged, unlike textEdited, also reports setText, and countChanged depends on that to
  // store a corrected count.
  connect(count_, &QLineEdit::textChanged, this, &NumberPage::countChanged);
  exclusions_->installEventFilter(this);
  connect(refreshButton_, &QPushButton::clicked, this, &NumberPage::loadFavourites);
  connect(searchButton_, &QPushButton::clicked, this, &NumberPage::searchClicked);
  connect(acquireButton_, &QPushButton::clicked, this, &NumberPage::acquireClicked);
  connect(specifiedButton_, &QPushButton::clicked, this, &NumberPage::specifiedClicked);
  connect(releaseAllButton_, &QPushButton::clicked, this, &NumberPage::releaseAllClicked);
  connect(blacklistAllButton_, &QPushButton::clicked, this, &NumberPage::blacklistAllClicked);
  connect(view_, &QWidget::customContextMenuRequested, this, &NumberPage::showContextMenu);
  connect(view_, &QTreeWidget::itemDoubleClicked, this, &NumberPage::rowDoubleClicked);
}

NumberPage::~NumberPage() { stopWorkers(); }

// Call it before startWorkers: the poller is handed the model's history when it is built on its
// own thread.
void NumberPage::setHistory(HistoryTap history) { core_->model.setHistory(std::move(history)); }

// The closure holds the core and not the page, so it stays usable after the page is gone, and it
// runs on the caller's thread. The project text is put together again from the entry: id 12 with
// name abc gives "[12]abc".
HistoryRetake NumberPage::specifiedRetake() const {
  return [core = core_](const HistoryEntry& entry, const StopSignal& stop) {
    const std::string project = "[" + entry.projectId + "]" + entry.projectName;
    return retakeMessage(core->commands.acquireSpecified(project, entry.number, stop),
                         entry.number);
  };
}

void NumberPage::startWorkers() {
  auto core = core_;
  RequestContextProvider context = core->context;
  CodePoller::Events events;
  const GuiPost post = binding_.post();
  // Called from the poller, so the arrival is copied and posted; codeReceived touches the
  // clipboard and widgets and has to run on the GUI thread.
  events.codeArrived = [post, this](const CodeArrived& arrived) {
    post([this, arrived] { codeReceived(arrived); });
  };
  // The poller object is created inside the closure, so it exists just as long as its run. The
  // copied core keeps the row list it works on alive.
  poller_.start([core, context, events](const StopSignal& stop) {
    CodePoller poller(core->model.rows(), context, core->model.selectedProject(), Clock::system(),
                      events, core->model.history());
    poller.run(stop);
  });
  attribution_.start([core, address = segmentServiceAddress_](const StopSignal& stop) {
    AttributionWorker worker(core->model.rows(), address, Clock::system());
    worker.run(stop);
  });
  prepareNotifications();
  loadFavourites();
}

// All stop requests go out before the first stop(), so the second worker is already winding down
// while the first is being ended. The destructor comes here even if startWorkers was never called,
// so stopping a worker that has not started must be harmless.
void NumberPage::stopWorkers() {
  stopper_.requestStop();
  poller_.requestStop();
  attribution_.requestStop();
  poller_.stop();
  attribution_.stop();
}

// A reference to the live list, not a copy; it is valid only as long as the core exists.
NumberList& NumberPage::list() { return core_->model.rows(); }

bool NumberPage::workersRunning() const { return poller_.running() || attribution_.running(); }

// fields is a bit mask of what changed, and parts whose bit is not set leave their widgets alone.
void NumberPage::applyState(const NumberPageState& state, unsigned fields) {
  if (fields & kNumberHint) hint_->setText(toQt(state.hint));
  if (fields & kNumberActions) {
    modelActionsEnabled_ = state.actionsEnabled;
    updateActionButtons();
  }
  // specifiedClears is a counter, compared with the last value seen so that each request to clear
  // acts once. Going from 2 to 3 empties the box; a further delivery of 3 leaves whatever the user
  // has typed since.
  if ((fields & kNumberSpecifiedCleared) && state.specifiedClears != specifiedClears_) {
    specifiedClears_ = state.specifiedClears;
    specified_->clear();
  }
}

// Replays one model change on the view at the same index, which keeps item positions and model
// rows in step.
void NumberPage::applyListEvent(const NumberListEvent& event) {
  const int index = static_cast<int>(event.index);
  switch (event.kind) {
    case RowChange::Inserted: {
      auto* item = new QTreeWidgetItem;
      for (int c = 0; c < NumberRow::kColumnCount; ++c) item->setText(c, toQt(event.row.column(c)));
      item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(event.row.id));
      view_->insertTopLevelItem(index, item);
      break;
    }
    case RowChange::Updated:
      // topLevelItem gives null for an index outside the list, and the update is then dropped.
      if (QTreeWidgetItem* item = view_->topLevelItem(index)) {
        for (int c = 0; c < NumberRow::kColumnCount; ++c)
          item->setText(c, toQt(event.row.column(c)));
        item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(event.row.id));
      }
      break;
    case RowChange::Removed:
      // Taking an item out passes its ownership to the caller, hence the delete. For an index
      // outside the list the result is null, which delete accepts.
      delete view_->takeTopLevelItem(index);
      break;
    case RowChange::Cleared:
      view_->clear();
      break;
  }
}

void NumberPage::updateActionButtons() {
  // Both conditions are needed: the model may forbid actions while nothing runs here, and a
  // running operation blocks them whatever the model says.
  const bool enabled = !listOperationRunning_ && modelActionsEnabled_;
  for (QPushButton* b : {acquireButton_, specifiedButton_, blacklistAllButton_, releaseAllButton_})
    b->setEnabled(enabled);
}

// Runs one operation on the whole list at a time; a call during another is dropped, not queued.
// The flag is a plain bool because it is read and written on the GUI thread alone, before the
// command starts and in its completion closure.
void NumberPage::runListOperation(ListOperation operation) {
  if (listOperationRunning_) return;
  listOperationRunning_ = true;
  updateActionButtons();
  runCommand(
      this,
      [core = core_, operation = std::move(operation), stop = stopper_.signal()] {
        return operation(core->commands, *stop);
      },
      [this](const Notice& notice) {
        // Reset before the notice is shown, so the buttons do not wait for the user to dismiss it.
        // commandDone follows after the notice.
        listOperationRunning_ = false;
        updateActionButtons();
        if (notice) MessageBox::platformText(this, toQt(*notice));
        Q_EMIT commandDone();
      });
}

void NumberPage::runRowCommand(ListOperation command) {
  // The gate here is the busy state, not listOperationRunning_. Loading favourites and searching
  // projects enter it too, so a row command is also refused while either is under way.
  BusyState& busy = BusyState::of(this);
  if (busy.busy()) return;  // one at a time: a second click must not send twice
  runCommand(
      this,
      [core = core_, command = std::move(command), stop = stopper_.signal()] {
        return command(core->commands, *stop);
      },
      [this, scope = busy.enter()](const Notice& notice) mutable {
        // The scope was entered while this closure was being built, before the command started.
        // Releasing it by hand, which is why the lambda is mutable, ends the busy state before the
        // notice and commandDone instead of when the closure is destroyed.
        scope.release();
        if (notice) MessageBox::platformText(this, toQt(*notice));
        Q_EMIT commandDone();
      });
}

std::optional<RowId> NumberPage::selectedRowId() const {
  QTreeWidgetItem* item = view_->currentItem();
  // An item can stay current after it has been deselected, so being current is not enough.
  if (!item || !item->isSelected()) return std::nullopt;
  return static_cast<RowId>(item->data(0, kRowIdRole).toULongLong());
}

std::optional<NumberRow> NumberPage::selectedRow() const {
  const auto id = selectedRowId();
  if (!id) return std::nullopt;
  // Read from the model by id and not from the cells, because the view trails the model by the
  // events still posted.
  return core_->model.rows().find(*id);
}

// Every widget is read here, on the GUI thread; the closure takes copies and the worker never
// touches a widget.
void NumberPage::acquireClicked() {
  AcquireInput input;
  input.projectText = toStd(projects_->currentText());
  // A function, not a value: the count is fetched when acquire asks for it, so an edit made after
  // the click can still be seen. It reads the text stored by countChanged, not the box.
  input.countText = [core = core_] { return core->model.countText().get(); };
  input.filters.operatorText = toStd(operators_->currentText());
  input.filters.operatorIndex = operators_->currentIndex();
  input.filters.regionText = toStd(regions_->currentText());
  input.filters.cardText = toStd(cards_->currentText());
  input.filters.cardIndex = cards_->currentIndex();
  input.filters.exclusionsText = toStd(exclusions_->text());
  input.loopFlag = numberLoopFlag(noFilter_->isChecked());
  runListOperation([input](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
    const AcquireResult result = commands.acquire(input, stop);
    if (result.message.empty()) return std::nullopt;
    return result.message;
  });
}

// The number box is not emptied here. That happens in applyState, when the model raises its
// specifiedClears counter.
void NumberPage::specifiedClicked() {
  runListOperation([project = toStd(projects_->currentText()), number = toStd(specified_->text())](
                       NumberPageCommands& commands, const StopSignal& stop) -> Notice {
    const SpecifiedResult result = commands.acquireSpecified(project, number, stop);
    if (result.message.empty()) return std::nullopt;
    return result.message;
  });
}

void NumberPage::releaseAllClicked() {
  runListOperation([](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
    commands.releaseAll(stop);
    return std::nullopt;
  });
}

void NumberPage::blacklistAllClicked() {
  // The flag is tested before asking, so the user is not asked to confirm something
  // runListOperation would drop. That method tests it again once the question is answered.
  if (listOperationRunning_ || !MessageBox::confirm(this, toQt(kBlacklistQuestion))) return;
  runListOperation([](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
    commands.blacklistAll(stop);
    return std::nullopt;
  });
}

void NumberPage::loadFavourites() {
  // Emptied at once, so that no project from the old list can be picked while the new one is
  // loading.
  projects_->clear();
  runCommand(
      this,
      [core = core_, stop = stopper_.signal()] {
        return core->commands.loadFavourites(stop.get());
      },
      [this, busy = BusyState::of(this).enter()](const std::vector<std::string>& items) {
        // The captured busy scope is not released by hand as in runRowCommand; it lasts until this
        // closure is destroyed.
        fillProjects(items);
      });
}

void NumberPage::searchClicked() {
  QString keyword = keyword_->text();
  // Removes ordinary and full-width spaces anywhere, not just at the ends: "ab c" is searched as
  // "abc", and a box with only spaces counts as empty. The text in the box itself stays as typed.
  keyword.remove(QLatin1Char(' ')).remove(QChar(0x3000));
  if (keyword.isEmpty()) {
    MessageBox::question(this, toQt(kEnterKeywordMessage));
    return;
  }
  // Comes after the keyword check, so an empty keyword leaves the current list in place.
  projects_->clear();
  runCommand(
      this,
      [core = core_, keyword = toStd(keyword), stop = stopper_.signal()] {
        return core->commands.searchProjects(keyword, stop.get());
      },
      [this, busy = BusyState::of(this).enter()](const ProjectSearch& search) {
        if (search.keywordMissing)
          MessageBox::question(this, toQt(kEnterKeywordMessage));
        else
          fillProjects(search.items);
      });
}

void NumberPage::fillProjects(const std::vector<std::string>& items) {
  // Cleared again although the callers did so: a refresh and a search can overlap, and the later
  // answer must replace the earlier one's items, not add to them.
  projects_->clear();
  for (const std::string& item : items) projects_->addItem(toQt(item));
  if (projects_->count() > 0) projects_->setCurrentIndex(0);
}

void NumberPage::countChanged(const QString& text) {
  const CountBoxCheck check = checkCountBox(toStd(text));
  // setText calls this slot again at once, and that inner call stores the corrected count; the
  // outer one returns without storing the rejected text. Because it precedes the message, the
  // model already holds a passing count while the message is open.
  if (check.clamped) {
    count_->setText(toQt(check.text));  // re-enters with "5", which passes
    MessageBox::show(this, toQt(kCountBoxTitle), toQt(kCountBoxMessage),
                     MessageBox::Icon::Critical);
    return;
  }
  core_->model.countText().set(toStd(text));
}

bool NumberPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == exclusions_) {
    if (event->type() == QEvent::FocusIn)
      exclusions_->setText(toQt(exclusionsOnFocusIn(toStd(exclusions_->text()))));
    else if (event->type() == QEvent::FocusOut)
      exclusions_->setText(toQt(exclusionsOnFocusOut(toStd(exclusions_->text()))));
  }
  // The event is passed on, not swallowed, so the line edit still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

void NumberPage::showContextMenu(const QPoint& pos) {
  if (!contextMenuAvailable(toStd(projects_->currentText()))) return;
  // popup() below returns without waiting, so the previous menu may still be open when another is
  // requested.
  if (menu_) menu_->close();
  auto* menu = new QMenu(toQt(kContextMenuTitle), this);
  menu->setObjectName(names::kNumberRowMenu);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QStringLiteral("复制手机号码(A)"), this, [this] { copyColumn(1); });
  menu->addAction(QStringLiteral("复制验证码(B)"), this, [this] { copyColumn(3); });
  menu->addAction(QStringLiteral("复制全部手机号码(D)"), this, &NumberPage::copyAllNumbers);
  menu->addAction(QStringLiteral("复制短信内容(C)"), this, [this] { copyColumn(5); });
  menu->addAction(QStringLiteral("再次使用号码"), this, &NumberPage::reuseSelected);
  menu->addAction(QStringLiteral("释放号码"), this, &NumberPage::releaseSelected);
  menu->addAction(QStringLiteral("拉黑号码"), this, &NumberPage::blacklistSelected);
  menu_ = menu;
  // For a scrolling view the signal's position is relative to the viewport, not to the whole
  // widget with its header.
  menu->popup(view_->viewport()->mapToGlobal(pos));
}

void NumberPage::copyColumn(int column) {
  // Only 1 and 3 are told apart; any other value means the message text, which the menu requests
  // with 5.
  const CopyColumn which = column == 1   ? CopyColumn::Number
                           : column == 3 ? CopyColumn::Code
                                         : CopyColumn::Sms;
  // If copyText yields nothing, for example because it has no row to take text from, the clipboard
  // keeps what it had.
  if (auto text = copyText(selectedRow(), which, toStd(projects_->currentText())))
    setClipboard(*text);
}

void NumberPage::copyAllNumbers() {
  // Takes every row of the model, whatever is selected in the view.
  const std::string text = copyAllNumbersText(core_->model.rows().rows());
  if (!text.empty()) setClipboard(text);
}

void NumberPage::reuseSelected() {
  const std::string project = toStd(projects_->currentText());
  const auto selected = selectedRow();
  // Nothing to ask about: reuse would refuse before any request.
  if (!selected || selected->number.empty() || !requestableProject(project)) return;
  runRowCommand(
      [id = selected->id, project](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
        const ReuseResult result = commands.reuse(id, project, stop);
        // Only a refusal brings a message; the other outcomes end without one.
        if (result.kind != ReuseResult::Kind::Refused) return std::nullopt;
        return result.message;
      });
}

void NumberPage::releaseSelected() {
  // The id is taken at the click, so the command keeps to that row even if the selection moves
  // while it runs. With nothing selected an empty id is passed on.
  runRowCommand(
      [id = selectedRowId()](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
        commands.release(id, stop);
        return std::nullopt;
      });
}

void NumberPage::blacklistSelected() {
  // Busy is checked first so that no question is asked in vain. The id is read after the answer,
  // so the selection at that moment decides which row is meant.
  if (BusyState::of(this).busy() || !MessageBox::confirm(this, toQt(kBlacklistQuestion))) return;
  runRowCommand(
      [id = selectedRowId()](NumberPageCommands& commands, const StopSignal& stop) -> Notice {
        commands.blacklist(id, stop);
        return std::nullopt;
      });
}

void NumberPage::rowDoubleClicked() {
  // Uses the selection, not the item the signal reports; the first press of the double click has
  // already selected that row.
  if (const auto row = selectedRow()) setClipboard(doubleClickText(*row));
}

void NumberPage::codeReceived(const CodeArrived& arrived) {
  // Each arrival replaces the clipboard, so when two codes come close together the later one
  // remains.
  setClipboard(arrived.clipboardText());
  // Until prepareNotifications has reported success a code arrives without sound, but is still
  // copied and announced. Playing goes through runCommand to keep the GUI thread free.
  if (soundReady_)
    runCommand(
        this, [] { event_sound::playCode(); }, [] {});
  notify(toQt(arrived.number), toQt(arrived.code));
  Q_EMIT codeArrived(toQt(arrived.number), toQt(arrived.sms), toQt(arrived.code));
}

void NumberPage::prepareNotifications() {
  // Loading the sound library and its audio back-end, and finding the session bus, take a
  // while: done once, off this thread, before the first code needs them. The notification
  // service itself is asked at the first code.
  runCommand(
      this,
      [] {
        DesktopNotifier::connectBus();
        return event_sound::prepare();
      },
      [this](bool sound) {
        soundReady_ = sound;
        // The property stays readable afterwards, for anyone who connects too late to catch the
        // signal.
        setProperty("notificationsPrepared", true);
        Q_EMIT notificationsPrepared(sound);
      });
}

void NumberPage::notify(const QString& number, const QString& code) {
  notifier()->notifyCode(number, code);
}

DesktopNotifier* NumberPage::notifier() {
  // Created on first use and parented to the page, which deletes it. There is no lock, so it must
  // be called on the GUI thread.
  if (!notifier_) notifier_ = new DesktopNotifier(this);
  return notifier_;
}

}  // namespace smsdesk::gui
