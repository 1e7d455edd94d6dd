/*
 * Builds two list pages, the user's own dockings and the published ones, and hooks both into the
 * main window. They share one DockingsCore: commands run in the background on it, each page
 * observes one of its two lists, and copies of the rows are posted back to the page. A page keeps
 * those copies in rows_ beside the table model, index for index, so a selected view row or a
 * search result can index either. Commands on an own docking pass index and generation, while a
 * public join passes the code itself.
 */
#include "gui/projects/docking_pages.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/app/main_window.h"
#include "gui/common/busy.h"
#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/style.h"

namespace smsdesk::gui {

namespace {

// Position of the state cell in the order fillTable writes: code 0, name 1, price 2, type 3, state
// 4, supply 5. The one-row update rewrites this cell alone, so the two must agree.
constexpr int kStateColumn = 4;
constexpr char kHint[] = "公开专属对接后，将在用户区显示此专属对接，用户可自用加入。";

// Gives both pages the same flat, read-only list with one selectable row. The widths are applied
// by position and after setModel, because the view has no columns to size before it has its model.
QTreeView* makeList(QWidget* parent, const char* name, QStandardItemModel* table,
                    const QStringList& titles, const std::vector<int>& widths) {
  auto* list = new QTreeView(parent);
  list->setObjectName(toQt(name));
  table->setHorizontalHeaderLabels(titles);
  list->setModel(table);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  list->header()->setStretchLastSection(false);
  // Allows the width of 0 that the public page passes for its state column.
  list->header()->setMinimumSectionSize(0);
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) list->setColumnWidth(c, widths[c]);
  return list;
}

// Cells in the lists' column order: 对接码, 项目名称, 价格, 类型, 状态 (or the hidden
// column), 供卡数量.
void fillTable(QStandardItemModel* table, const std::vector<DockingRow>& rows) {
  // removeRows leaves the header labels in place, which clear() would drop.
  table->removeRows(0, table->rowCount());
  for (const DockingRow& r : rows) {
    QList<QStandardItem*> items;
    // This order has to match the titles passed to makeList and kStateColumn. The table takes
    // ownership of the new items in appendRow.
    for (const std::string* cell : {&r.code, &r.name, &r.price, &r.type, &r.state, &r.supply})
      items << new QStandardItem(toQt(*cell));
    table->appendRow(items);
  }
}

// One name per row, in row order, so the position the finder returns is also the row to select.
// The searches built on this look at names and not at codes.
std::vector<std::string> namesOf(const std::vector<DockingRow>& rows) {
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const DockingRow& r : rows) names.push_back(r.name);
  return names;
}

QProgressBar* makeBar(QWidget* parent, const char* name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(toQt(name));
  // Positions from the model are set as they come, so they are meant to lie between 0 and 100. The
  // bar stays hidden until a request shows it.
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  bar->hide();
  return bar;
}

// The text serves as the object name too, so rewording an item also changes the name it can be
// found by. Without a key no shortcut is set.
QAction* addItem(QMenu* menu, const char* text, QKeySequence key = {}) {
  QAction* action = menu->addAction(toQt(text));
  action->setObjectName(toQt(text));
  if (!key.isEmpty()) action->setShortcut(key);
  return action;
}

QMenu* makeMenu(QWidget* parent, const char* name) {
  auto* menu = new QMenu(toQt(name), parent);
  menu->setObjectName(toQt(name));
  return menu;
}

// A result row becomes the selected row, scrolled into view, and the list takes the focus;
// none: "找不到：" and the keyword, without an icon.
void showFoundIn(QWidget* page, QTreeView* list, std::optional<std::size_t> row,
                 const QString& keyword) {
  if (!row) {
    MessageBox::show(page, QString(), toQt(kFindMissingPrefix) + keyword, MessageBox::Icon::None);
    return;
  }
  // The position comes from a search over the page's rows, which the table mirrors, so it can be
  // used as a table row directly.
  const QModelIndex index = list->model()->index(static_cast<int>(*row), 0);
  // This moves the keyboard position; the explicit select then leaves exactly this whole row
  // selected.
  list->setCurrentIndex(index);
  list->selectionModel()->select(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(index);
  list->setFocus();
}

}  // namespace

// --- page 2 ---------------------------------------------------------------------------------

DockingPage::DockingPage(std::shared_ptr<DockingsCore> core, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), binding_(this) {
  setObjectName(QStringLiteral("专属对接"));
  // Built in the order of the focus chain: the list, the tool row, the bar, the join box.
  table_ = new QStandardItemModel(0, 6, this);
  list_ = makeList(this, names::kDockingList, table_,
                   {toQt("对接码"), toQt("项目名称"), toQt("价格"), toQt("类型"), toQt("状态"),
                    toQt("供卡数量")},
                   {130, 400, 80, 90, 90, 178});
  QLayout* toolRow = buildToolRow();
  bar_ = makeBar(this, "进度条3");
  buildJoinBox();
  buildMenus();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(toolRow);
  layout->addWidget(bar_);
  layout->addWidget(joinBox_);
  layout->addWidget(list_, 1);

  // The table, the bar and the menus exist by now; the posted updates and the menu slot use them.
  bindModel();
  connect(list_, &QWidget::customContextMenuRequested, this, &DockingPage::contextMenuAt);
}

// "加入对接(A)", "删除对接(S)", "刷新(R)" and the keyword search.
QLayout* DockingPage::buildToolRow() {
  // Makes one tool button with Alt plus the given key as its shortcut: Qt::Key_A gives Alt+A.
  auto tool = [this](const char* name, const char* text, Qt::Key key) {
    auto* button = new QToolButton(this);
    button->setObjectName(toQt(name));
    button->setText(toQt(text));
    button->setToolTip(toQt(kHint));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setShortcut(QKeySequence(Qt::ALT | key));
    return button;
  };
  QToolButton* join = tool(names::kDockingJoinShow, "加入对接(A)", Qt::Key_A);
  QToolButton* remove = tool(names::kDockingDelete, "删除对接(S)", Qt::Key_S);
  QToolButton* refresh = tool(names::kDockingRefresh, "刷新(R)", Qt::Key_R);

  auto* caption = new QLabel(toQt("搜索项目/ID:"), this);
  caption->setObjectName(QStringLiteral("透明标签_公开搜索标签1"));
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(toQt(names::kDockingKeyword));
  QPushButton* find = button(names::kDockingFind, "关键字查找", this);
  QPushButton* next = button(names::kDockingFindNext, "查找下一个", this);
  QPushButton* previous = button(names::kDockingFindPrevious, "查找上一个", this);

  connect(join, &QToolButton::clicked, this, &DockingPage::showJoinBox);
  connect(remove, &QToolButton::clicked, this, &DockingPage::deleteDocking);
  // A lambda rather than the method itself, because loadDockings takes a callback as its parameter
  // and not the bool that clicked sends.
  connect(refresh, &QToolButton::clicked, this, [this] { loadDockings(); });
  connect(find, &QPushButton::clicked, this, &DockingPage::findKeyword);
  connect(next, &QPushButton::clicked, this, &DockingPage::findNext);
  connect(previous, &QPushButton::clicked, this, &DockingPage::findPrevious);

  auto* row = new QHBoxLayout;
  row->addWidget(join);
  row->addWidget(remove);
  row->addWidget(refresh);
  row->addStretch(1);
  row->addWidget(caption);
  row->addWidget(keyword_);
  row->addWidget(find);
  row->addWidget(next);
  row->addWidget(previous);
  return row;
}

// The hidden box "加入对接(A)" shows: the code, 确定, 取消 and the rules of a docking.
void DockingPage::buildJoinBox() {
  joinBox_ = new QGroupBox(this);
  joinBox_->setObjectName(toQt(names::kDockingJoinBox));
  auto* joinCaption = new QLabel(toQt("请输入卡商的对接码："), joinBox_);
  joinCaption->setObjectName(QStringLiteral("透明标签12"));
  joinCode_ = new QLineEdit(joinBox_);
  joinCode_->setObjectName(toQt(names::kDockingJoinCode));
  QPushButton* confirm = button(names::kDockingJoin, "确定", joinBox_);
  QPushButton* cancel = button(names::kDockingJoinCancel, "取消", joinBox_);
  auto* rules = new QGroupBox(joinBox_);
  rules->setObjectName(QStringLiteral("分组框5"));
  auto* rulesLayout = new QVBoxLayout(rules);
  // Each pair holds a label's object name and its text; the labels are stacked in this order.
  const char* const ruleTexts[][2] = {
      {"标签5", "1、用户要和卡商对接时请与卡商联系，双方协定价格后由卡商建立对接项。"},
      {"标签2", "2、卡商将对接码发给用户，由用户加入专属对接。"},
      {"标签3", "3、加入对接后用户该项目的号码只能获取指定卡商"},
      {"标签4", "4、同个项目存在多个对接时，随机获取指定的对接"},
  };
  for (const auto& rule : ruleTexts) {
    auto* label = new QLabel(toQt(rule[1]), rules);
    label->setObjectName(toQt(rule[0]));
    // Keeps Qt from guessing whether a text is rich text.
    label->setTextFormat(Qt::PlainText);
    rulesLayout->addWidget(label);
  }
  auto* joinLayout = new QGridLayout(joinBox_);
  joinLayout->addWidget(joinCaption, 0, 0);
  joinLayout->addWidget(joinCode_, 0, 1);
  joinLayout->addWidget(confirm, 0, 2);
  joinLayout->addWidget(cancel, 0, 3);
  joinLayout->addWidget(rules, 1, 0, 1, 4);
  joinBox_->hide();

  connect(confirm, &QPushButton::clicked, this, &DockingPage::joinDocking);
  // Cancel only hides the box; the typed code is cleared the next time showJoinBox runs.
  connect(cancel, &QPushButton::clicked, joinBox_, &QWidget::hide);
}

// The list's context menus: of a running docking, of a paused one, and of no row.
void DockingPage::buildMenus() {
  // contextMenuAt picks one of the three by the selected row. Copy, delete and refresh are
  // separate actions in each menu that offers them, and are joined to common slots below.
  pauseMenu_ = makeMenu(this, names::kDockingPauseMenu);
  QAction* copyA = addItem(pauseMenu_, "复制对接码");
  QAction* pause = addItem(pauseMenu_, "暂停对接(Z)", Qt::Key_Z);
  QAction* removeA = addItem(pauseMenu_, "删除对接(T)", Qt::Key_T);
  QAction* refreshA = addItem(pauseMenu_, "刷新(W)", Qt::Key_W);
  resumeMenu_ = makeMenu(this, names::kDockingResumeMenu);
  QAction* copyB = addItem(resumeMenu_, "复制对接码(Y)", Qt::Key_Y);
  QAction* resume = addItem(resumeMenu_, "恢复对接(H)", Qt::Key_H);
  QAction* removeB = addItem(resumeMenu_, "删除对接(P)", Qt::Key_P);
  QAction* refreshB = addItem(resumeMenu_, "刷新(K)", Qt::Key_K);
  refreshMenu_ = makeMenu(this, names::kDockingRefreshMenu);
  QAction* refreshC = addItem(refreshMenu_, "刷新(Q)", Qt::Key_Q);

  for (QAction* a : {copyA, copyB}) connect(a, &QAction::triggered, this, &DockingPage::copyCode);
  connect(pause, &QAction::triggered, this, &DockingPage::pauseDocking);
  connect(resume, &QAction::triggered, this, &DockingPage::resumeDocking);
  for (QAction* a : {removeA, removeB})
    connect(a, &QAction::triggered, this, &DockingPage::deleteDocking);
  for (QAction* a : {refreshA, refreshB, refreshC})
    connect(a, &QAction::triggered, this, [this] { loadDockings(); });
}

// The user's dockings as they change: the rows, one row's state, the bar.
void DockingPage::bindModel() {
  binding_.observe(core_->own, [this](const GuiPost& post, const DockingListState& state,
                                      unsigned fields, int changedRow) {
    // rows_, generation_ and the table change in one posted call, so a click finds them either all
    // old or all new.
    if (fields & kDockingRows)
      post([this, rows = state.rows, generation = state.generation]() mutable {
        rows_ = std::move(rows);
        generation_ = generation;
        fillTable(table_, rows_);
      });
    if ((fields & kDockingRow) && changedRow >= 0)
      post([this, changedRow, row = state.rows[static_cast<std::size_t>(changedRow)]] {
        // The index was valid in the model when the change happened. It is checked again against
        // the page's own rows, which may by now be a list of another length. Within that range the
        // cell exists, because fillTable makes six for each row.
        if (changedRow >= static_cast<int>(rows_.size())) return;
        rows_[static_cast<std::size_t>(changedRow)] = row;
        table_->item(changedRow, kStateColumn)->setText(toQt(row.state));
      });
    if (fields & kDockingBar)
      post([this, position = state.barPosition] { bar_->setValue(position); });
  });
}

DockingPage::~DockingPage() = default;

// Common path of the commands that answer with a notice. The window is busy until the work has
// ended, and pulse shows the bar as well. The completion keeps a fixed order of bar, busy state,
// message, callback and commandDone, so a listener to the signal finds the rest done.
void DockingPage::run(std::function<Notice(DockingCommands&, const StopSignal*)> command,
                      bool pulse, std::function<void()> after) {
  if (pulse) {
    ++pulsing_;
    bar_->setValue(0);
    bar_->show();
  }
  // The work holds the core and the stop signal itself and does not touch the page.
  runCommand(
      this,
      [core = core_, command = std::move(command), stop = stopper_.signal()] {
        return command(core->commands, stop.get());
      },
      [this, pulse, busy = BusyState::of(this).enter(),
       after = std::move(after)](const Notice& notice) mutable {
        // A command without pulse leaves the counter alone. If a load and a join overlap, the
        // counter stands at 2; the first to end makes it 1 and the bar stays until the other has
        // ended.
        if (pulse && --pulsing_ == 0) bar_->hide();
        // Has to come before the callback, since a caller may use that to set the focus, which a
        // busy window loses.
        busy.release();
        if (notice) MessageBox::question(this, toQt(*notice));
        if (after) after();
        Q_EMIT commandDone();
      });
}

int DockingPage::selectedIndex() const {
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// Null when nothing is selected or the index lies beyond rows_. The pointer leads into rows_ and
// holds only until the next posted list replaces the vector, so use it at once and do not store
// it.
const DockingRow* DockingPage::selectedRow() const {
  const int index = selectedIndex();
  return index < 0 || index >= static_cast<int>(rows_.size()) ? nullptr : &rows_[index];
}

// The callback runs when the request has ended and its busy state is released; a plain refresh
// passes none.
void DockingPage::loadDockings(std::function<void()> after) {
  run(
      [](DockingCommands& commands, const StopSignal* stop) -> Notice {
        commands.loadDockings(stop);
        return std::nullopt;
      },
      true, std::move(after));
}

void DockingPage::showJoinBox() {
  // The box starts empty each time, even if it is already open.
  joinCode_->clear();
  joinBox_->show();
  joinCode_->setFocus();
}

void DockingPage::joinDocking() {
  const std::string text = toStd(joinCode_->text());
  // The check sees the text as typed; trimSpaces is applied later, when the code is captured for
  // the command. A problem ends the method before the bar or the busy state is touched.
  if (const std::string problem = joinCodeProblem(text); !problem.empty()) {
    MessageBox::question(this, toQt(problem));
    return;
  }
  // Carries the success flag from the work to the completion, because the work returns only the
  // notice. Both closures hold the pointer, so the flag outlives this method.
  auto joined = std::make_shared<bool>(false);
  // A join that succeeds reloads the list: the bar pulses meanwhile.
  ++pulsing_;
  bar_->setValue(0);
  bar_->show();
  runCommand(
      this,
      [core = core_, code = trimSpaces(text), joined, stop = stopper_.signal()] {
        JoinOutcome outcome = core->commands.joinDocking(code, stop.get());
        *joined = outcome.joined;
        return outcome.message;
      },
      [this, joined, busy = BusyState::of(this).enter()](const Notice& notice) mutable {
        if (--pulsing_ == 0) bar_->hide();
        busy.release();
        // After a refusal the box stays open with the typed code, ready to be corrected.
        if (*joined) joinBox_->hide();
        if (notice) MessageBox::question(this, toQt(*notice));
        Q_EMIT commandDone();
      });
}

void DockingPage::deleteDocking() {
  const int index = selectedIndex();
  // selectedRow may be null here, and deleteProblem judges that case too. Any text it gives is
  // shown and ends the command before the question is asked.
  if (const std::string problem = deleteProblem(selectedRow()); !problem.empty()) {
    MessageBox::question(this, toQt(problem));
    return;
  }
  if (!MessageBox::confirm(this, toQt(kDockingDeleteQuestion))) return;
  run(
      [generation = generation_, index](DockingCommands& commands, const StopSignal* stop) {
        return commands.deleteDocking(generation, static_cast<std::size_t>(index), stop);
      },
      false);
}

// Pause and resume differ only in the flag, which is passed on to the check, the choice of
// question and the command.
void DockingPage::switchDocking(bool pause) {
  const int index = selectedIndex();
  // Refuse shows a message, Silent ends without one, and only Go leads on to the question.
  switch (switchCheck(selectedRow(), pause)) {
    case SwitchCheck::Refuse:
      MessageBox::question(this, toQt(kDockingSwitchNone));
      return;
    case SwitchCheck::Silent:
      return;
    case SwitchCheck::Go:
      break;
  }
  if (!MessageBox::confirm(this, toQt(pause ? kDockingPauseQuestion : kDockingResumeQuestion)))
    return;
  // Pulse is false here, so the window is busy but the bar stays out of it.
  run(
      [generation = generation_, index, pause](DockingCommands& commands, const StopSignal* stop) {
        return commands.switchDocking(generation, static_cast<std::size_t>(index), pause, stop);
      },
      false);
}

void DockingPage::pauseDocking() { switchDocking(true); }
void DockingPage::resumeDocking() { switchDocking(false); }

void DockingPage::copyCode() {
  const DockingRow* row = selectedRow();
  // With no row, or a row with an empty code, the clipboard keeps what it had.
  if (row && !row->code.empty()) QGuiApplication::clipboard()->setText(toQt(row->code));
}

void DockingPage::contextMenuAt(const QPoint& pos) {
  // The selected row decides, not the point clicked; without one the refresh menu opens.
  const DockingRow* row = selectedRow();
  const QPoint at = list_->viewport()->mapToGlobal(pos);
  switch (row ? dockingMenuFor(row->code, row->state) : DockingMenu::Refresh) {
    case DockingMenu::Refresh:
      refreshMenu_->popup(at);
      break;
    case DockingMenu::Pause:
      pauseMenu_->popup(at);
      break;
    case DockingMenu::Resume:
      resumeMenu_->popup(at);
      break;
  }
}

void DockingPage::showFound(std::optional<std::size_t> row) {
  showFoundIn(this, list_, row, keyword_->text());
}

// The names are collected afresh for each search, so the finder works on the rows shown now. It
// searches the loaded list and sends no request. The finder belongs to the shared core, so the
// public page's next and previous go through the same one.
void DockingPage::findKeyword() {
  showFound(core_->finder.find(namesOf(rows_), toStd(keyword_->text())));
}

// These two act on this page's list like their namesakes on the public page.
void DockingPage::findNext() {
  showFound(core_->finder.next(namesOf(rows_), toStd(keyword_->text())));
}

void DockingPage::findPrevious() {
  showFound(core_->finder.previous(namesOf(rows_), toStd(keyword_->text())));
}

// --- page 9 ---------------------------------------------------------------------------------

PublicDockingPage::PublicDockingPage(std::shared_ptr<DockingsCore> core, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), binding_(this) {
  setObjectName(QStringLiteral("公开专属"));
  table_ = new QStandardItemModel(0, 6, this);
  // The same six cells as in the own list, but the state column has no title and a width of 0.
  // That way fillTable serves both pages without a special case.
  list_ = makeList(
      this, names::kPublicDockingList, table_,
      {toQt("对接码"), toQt("项目名称"), toQt("价格"), toQt("类型"), QString(), toQt("供卡数量")},
      {150, 340, 100, 100, 0, 300});
  auto* caption = new QLabel(toQt("搜索项目/ID:"), this);
  caption->setObjectName(QStringLiteral("透明标签_公开搜索标签2"));
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(toQt(names::kPublicDockingKeyword));
  QPushButton* find = button(names::kPublicDockingFind, "关键字查找", this);
  QPushButton* next = button(names::kPublicDockingFindNext, "查找下一个", this);
  QPushButton* previous = button(names::kPublicDockingFindPrevious, "查找上一个", this);
  bar_ = makeBar(this, "进度条7");
  menu_ = makeMenu(this, names::kPublicDockingMenu);
  QAction* join = addItem(menu_, "加入专属(J)", Qt::Key_J);
  QAction* refresh = addItem(menu_, "刷新(R)", Qt::Key_R);

  auto* top = new QHBoxLayout;
  top->addWidget(caption);
  top->addWidget(keyword_, 1);
  top->addWidget(find);
  top->addWidget(next);
  top->addWidget(previous);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);

  binding_.observe(core_->published, [this](const GuiPost& post, const DockingListState& state,
                                            unsigned fields, int) {
    // A change to one row refills the whole table too, which is why the row index is left unnamed.
    // No generation is kept, because this page's join sends a code and not an index.
    if (fields & (kDockingRows | kDockingRow))
      post([this, rows = state.rows]() mutable {
        rows_ = std::move(rows);
        fillTable(table_, rows_);
      });
    if (fields & kDockingBar)
      post([this, position = state.barPosition] { bar_->setValue(position); });
  });

  // Unlike on the own page, this button starts a request with the keyword as its filter; next and
  // previous then search the rows already loaded.
  connect(find, &QPushButton::clicked, this, &PublicDockingPage::loadPublicDockings);
  connect(next, &QPushButton::clicked, this, &PublicDockingPage::findNext);
  connect(previous, &QPushButton::clicked, this, &PublicDockingPage::findPrevious);
  connect(list_, &QWidget::customContextMenuRequested, this, &PublicDockingPage::contextMenuAt);
  connect(join, &QAction::triggered, this, &PublicDockingPage::joinPublicDocking);
  connect(refresh, &QAction::triggered, this, &PublicDockingPage::loadPublicDockings);
}

PublicDockingPage::~PublicDockingPage() = default;

// Shared by the find button, the menu's refresh item and the main window's tool button. The work
// returns nothing, so there is no message to show; the rows arrive through the observer.
void PublicDockingPage::loadPublicDockings() {
  bar_->setValue(0);
  bar_->show();
  // The filter is read here, on the window's thread.
  runCommand(
      this,
      [core = core_, filter = toStd(keyword_->text()), stop = stopper_.signal()] {
        core->commands.loadPublicDockings(filter, stop.get());
      },
      [this, busy = BusyState::of(this).enter()]() mutable {
        bar_->hide();
        // Released before the signal, because the tool button is given the focus in answer to it.
        busy.release();
        Q_EMIT listShown();
      });
}

void PublicDockingPage::joinPublicDocking() {
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  const int index = selected.isEmpty() ? -1 : selected.first().row();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  // The code is copied out of the row, so the command does not depend on rows_ staying as it is. A
  // code that is empty after trimming is not sent.
  const std::string code = trimSpaces(rows_[index].code);
  if (code.empty()) return;
  runCommand(
      this,
      [core = core_, code, stop = stopper_.signal()] {
        return core->commands.joinPublicDocking(code, stop.get());
      },
      [this, busy = BusyState::of(this).enter()](const Notice& notice) mutable {
        busy.release();
        if (notice) MessageBox::question(this, toQt(*notice));
        Q_EMIT joinDone();
      });
}

// Makes the same tests as joinPublicDocking, so the menu does not open on a row where a join would
// end silently. The refresh item in it is therefore offered only on a row with a code.
void PublicDockingPage::contextMenuAt(const QPoint& pos) {
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  const int index = selected.isEmpty() ? -1 : selected.first().row();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  if (trimSpaces(rows_[index].code).empty()) return;
  menu_->popup(list_->viewport()->mapToGlobal(pos));
}

void PublicDockingPage::showFound(std::optional<std::size_t> row) {
  showFoundIn(this, list_, row, keyword_->text());
}

// Uses the keyword as it stands in the box now, which may differ from the filter the rows were
// loaded with.
void PublicDockingPage::findNext() {
  showFound(core_->finder.next(namesOf(rows_), toStd(keyword_->text())));
}

void PublicDockingPage::findPrevious() {
  showFound(core_->finder.previous(namesOf(rows_), toStd(keyword_->text())));
}

// --- the main window's part -----------------------------------------------------------------

void installDockingPages(MainWindow& window, RequestContextProvider context) {
  // One core for both pages. The page factories hold it, so it exists before either page does and
  // both pages get the same commands and finder.
  auto core = std::make_shared<DockingsCore>(std::move(context));
  // The button callbacks keep this plain pointer, so they may run only while the window exists.
  MainWindow* w = &window;
  // The buttons take the focus once their load has ended: the busy window loses it.
  auto ownButton = std::make_shared<QPointer<QToolButton>>();
  // A shared cell, because the closure that uses the button is made before the button is. It stays
  // empty until installToolButton has returned, and a QPointer turns null when its button is
  // destroyed, hence the tests before setFocus.
  auto publicButton = std::make_shared<QPointer<QToolButton>>();
  window.installPage(MainWindow::Docking, QStringLiteral("专属对接"),
                     [core] { return new DockingPage(core); });
  window.installPage(MainWindow::PublicDockings, QStringLiteral("公开专属"), [core, publicButton] {
    auto* published = new PublicDockingPage(core);
    // The public load takes no callback, so its signal does this job. It fires after a find or a
    // menu refresh as well, and the focus then moves to the tool button too.
    QObject::connect(published, &PublicDockingPage::listShown, published, [publicButton] {
      if (*publicButton) (*publicButton)->setFocus();
    });
    return published;
  });
  *ownButton = window.installToolButton(
      names::kToolDockings, QStringLiteral("专属对接"), toolIcon("list"), [w, ownButton] {
        w->showPage(MainWindow::Docking);
        // Each click loads the list again, even if the page is already on show.
        qobject_cast<DockingPage*>(w->page(MainWindow::Docking))->loadDockings([ownButton] {
          if (*ownButton) (*ownButton)->setFocus();
        });
      });
  *publicButton = window.installToolButton(
      names::kToolPublicDockings, QStringLiteral("公开专属"), toolIcon("list"), [w] {
        w->showPage(MainWindow::PublicDockings);
        auto* published = qobject_cast<PublicDockingPage*>(w->page(MainWindow::PublicDockings));
        // Emptied before the load, which reads its filter from this box; otherwise an earlier
        // keyword would narrow the list opened here. The box is found by the object name set in
        // the page's constructor, so the two names must stay the same.
        published->findChild<QLineEdit*>(toQt(names::kPublicDockingKeyword))->clear();
        published->loadPublicDockings();
      });
}

}  // namespace smsdesk::gui
