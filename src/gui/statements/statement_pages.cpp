/*
 * Builds the statement pages from constant tables and adds them, with their menu items, to the
 * main window. Two pages are paged lists with a search box and totals; the other two show a whole
 * list. A button or menu item starts an operation on a worker, which changes the page's
 * StatementModel, and the binding posts the changed parts to the table, labels and bar. The window
 * stays busy until the operation's completion callback runs. The paged pages share one search
 * mode, and installStatementPages must set the withdrawal action before a click can use it.
 */
#include "gui/statements/statement_pages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <vector>

#include "gui/app/main_window.h"
#include "gui/common/busy.h"
#include "gui/common/control_makers.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/style.h"
#include "gui/statements/statement_table.h"

namespace smsdesk::gui {

// One list column: the title is text for toQt and the width is in pixels. A column's place in its
// vector is its index in the view. These structs stand outside the unnamed namespace because the
// page constructors take the tables.
struct Column {
  const char* title;
  int width;
};

// The controls of one paged statement page; the button, box and label names are built
// from `key` ("短信明细" gives 超级按钮_短信明细_下一页, ...).
struct PagerPageTable {
  const char* key;
  StatementList list;
  const char* listName;
  std::vector<Column> columns;
  const char* bar;
  const char* countCaptionName;
  const char* countName;
  const char* totalCaptionName;
  const char* totalCaption;
  const char* totalName;
  const char* searchCaptionName;
  bool copyMenu;  // "资金明细复制"
};

// Has no fields for totals, search or paging, as these pages show the list and a bar alone. The
// context menu follows from `kind` and not from a flag.
struct RecordsPageTable {
  const char* key;
  StatementRecords::Kind kind;
  const char* listName;
  std::vector<Column> columns;
  const char* bar;
};

namespace {

// The values are matched to the fields by position. Many neighbours are plain strings, so two
// swapped names still compile and merely give the wrong control a name: here "透明标签30" is the count
// caption, 32 the count, 33 the total caption, 34 the total and 31 the search caption.
const PagerPageTable kSmsDetailsPage{
    "短信明细",
    kSmsDetailsList,
    names::kSmsDetailsList,
    {{"序号", 100},
     {"项目ID", 100},
     {"名称", 200},
     {"手机号码", 100},
     {"价格", 50},
     {"时间", 130},
     {"短信内容", 300}},
    "进度条4",
    "透明标签30",
    "透明标签32",
    "透明标签33",
    "总消费：",
    "透明标签34",
    "透明标签31",
    true,
};

// Has the same seven columns as the SMS details, with other widths and another total caption. The
// final `false` means that no copy menu is built, so a right click on this list does nothing.
const PagerPageTable kReferralDetailsPage{
    "推荐人明细",
    kReferralDetailsList,
    names::kReferralDetailsList,
    {{"序号", 90},
     {"项目ID", 90},
     {"名称", 200},
     {"手机号码", 130},
     {"价格", 50},
     {"时间", 130},
     {"短信内容", 300}},
    "进度条6",
    names::kReferralCountCaption,
    "透明标签32_推荐人",
    names::kReferralTotalCaption,
    "推荐收入：",
    "透明标签34_推荐人",
    "透明标签6",
    false,
};

const RecordsPageTable kWithdrawalsPage{
    "提现记录",
    StatementRecords::Kind::Withdrawals,
    names::kWithdrawalList,
    {{"序号", 100},
     {"姓名", 100},
     {"账户", 150},
     {"金额", 100},
     {"申请提现时间", 230},
     {"处理结果", 300}},
    "进度条5",
};

// The order number stands in column 1, where kOrderColumn expects it.
const RecordsPageTable kRechargesPage{
    "充值记录",
    StatementRecords::Kind::Recharges,
    names::kRechargeList,
    {{"序号", 100}, {"订单", 400}, {"充值金额", 120}, {"充值时间", 200}, {"处理结果", 170}},
    "进度条2",
};

// Zero-based positions in the tables above: 3 is "手机号码" and 6 is "短信内容" in both paged tables, 1 is
// "订单" in the recharge table. Moving a column there means changing the number here, or the menus
// copy another cell.
constexpr int kNumberColumn = 3;
constexpr int kSmsColumn = 6;
constexpr int kOrderColumn = 1;

QStringList titlesOf(const std::vector<Column>& columns) {
  QStringList titles;
  for (const Column& c : columns) titles << toQt(c.title);
  return titles;
}

QTreeView* makeList(QWidget* parent, const char* name, StatementTable* rows,
                    const std::vector<Column>& columns) {
  auto* list = new QTreeView(parent);
  list->setObjectName(toQt(name));
  // Must come before the widths at the end: the header has no sections to size until a model with
  // columns is set.
  list->setModel(rows);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  // Lets the view skip measuring each row, which holds as long as the rows are equally high.
  list->setUniformRowHeights(true);
  // One whole row at a time is what selectedCellOf relies on when it takes the first selected row.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Makes the view emit customContextMenuRequested; a page without a connection to it shows no
  // menu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // A tree view's header stretches its last section by default, which would override the width
  // given in the table.
  list->header()->setStretchLastSection(false);
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    list->setColumnWidth(c, columns[static_cast<std::size_t>(c)].width);
  return list;
}

// The bar starts hidden and is shown by the page while an operation runs. Positions from the model
// must lie within 0 to 100, as Qt ignores a value outside the range.
QProgressBar* makeBar(QWidget* parent, const char* name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(toQt(name));
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  bar->hide();
  return bar;
}

// selectedRows gives the index in column 0 of the selected row, and sibling moves to the wanted
// column. The result is empty both when no row is selected and when the cell itself is empty.
QString selectedCellOf(QTreeView* list, int column) {
  const QModelIndexList selected = list->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  return selected.first().sibling(selected.first().row(), column).data().toString();
}

}  // namespace

// --- paged pages ----------------------------------------------------------------------------

struct StatementPagerPage::Core {
  // Members are initialised in the order they are declared, so `*searchMode` in the pager's
  // initialiser is the member that has already been set. Declaring the pager above it would
  // dereference an unset pointer.
  Core(StatementList list, std::shared_ptr<StatementSearchMode> mode,
       RequestContextProvider context)
      : searchMode(std::move(mode)),
        pager(list, model, *searchMode, std::move(context), Clock::system()) {}
  StatementModel model;
  // The same object is held by the other paged page, so a change of mode made through one page is
  // seen by both.
  std::shared_ptr<StatementSearchMode> searchMode;
  StatementPager pager;
};

StatementPagerPage::StatementPagerPage(const PagerPageTable& table,
                                       std::shared_ptr<StatementSearchMode> searchMode,
                                       RequestContextProvider context, QWidget* parent)
    : QWidget(parent),
      core_(std::make_shared<Core>(table.list, std::move(searchMode), std::move(context))),
      binding_(this) {
  const QString key = toQt(table.key);
  setObjectName(key);
  // Built in the order of the focus chain: the list, the query row, the page row.
  rows_ = new StatementTable(titlesOf(table.columns), this);
  list_ = makeList(this, table.listName, rows_, table.columns);
  bar_ = makeBar(this, table.bar);
  // The two row builders return layouts without a parent; addLayout below gives them one. On
  // screen the query row stands above the list, although the list is created first.
  QLayout* queryRow = buildQueryRow(table, key);
  QLayout* pageRow = buildPageRow(key);
  // Needs list_, whose context menu request it connects.
  if (table.copyMenu) buildCopyMenu();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(queryRow);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);
  layout->addLayout(pageRow);

  // Comes last, because the posted updates write to the table, labels and bar created above.
  bindModel();
}

// The count and total of the page, and the search by project ID or number.
QLayout* StatementPagerPage::buildQueryRow(const PagerPageTable& table, const QString& key) {
  auto* countCaption = label(toQt(table.countCaptionName), toQt("数量："), this);
  count_ = label(toQt(table.countName), toQt("0"), this);
  auto* totalCaption = label(toQt(table.totalCaptionName), toQt(table.totalCaption), this);
  total_ = label(toQt(table.totalName), toQt("0"), this);
  auto* searchCaption = label(toQt(table.searchCaptionName), toQt("项目ID/手机号："), this);
  searchBox_ = new QLineEdit(this);
  // With the key "短信明细" this gives "编辑框_短信明细_搜索", and the button below "按钮_短信明细_搜索".
  searchBox_->setObjectName(QStringLiteral("编辑框_%1_搜索").arg(key));
  auto* searchButton = new QPushButton(toQt("查询"), this);
  searchButton->setObjectName(QStringLiteral("按钮_%1_搜索").arg(key));
  connect(searchButton, &QPushButton::clicked, this, &StatementPagerPage::search);

  auto* row = new QHBoxLayout;
  row->addWidget(countCaption);
  row->addWidget(count_);
  row->addSpacing(20);
  row->addWidget(totalCaption);
  row->addWidget(total_);
  row->addStretch(1);
  row->addWidget(searchCaption);
  row->addWidget(searchBox_);
  row->addWidget(searchButton);
  return row;
}

// Refresh, the page turns and the page label between them.
QLayout* StatementPagerPage::buildPageRow(const QString& key) {
  // Makes one button of the row; the key "推荐人明细" with the suffix "尾页" gives the name
  // "超级按钮_推荐人明细_尾页". Capturing `key` by reference is fine since the lambda is used only within
  // this call.
  auto tool = [this, &key](const char* suffix, const char* text) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("超级按钮_%1_%2").arg(key, toQt(suffix)));
    button->setText(toQt(text));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
  };
  QToolButton* refresh = tool("刷新", " 刷新 >");
  QToolButton* first = tool("首页", "首页");
  QToolButton* previous = tool("上一页", "<< 上一页 ");
  QToolButton* next = tool("下一页", " 下一页 >>");
  QToolButton* last = tool("尾页", "尾页");
  label_ = label(QStringLiteral("透明标签_%1_页数").arg(key), toQt("0/0"), this);

  // A lambda is needed because refresh takes a callback, to which the bool of `clicked` does not
  // convert. `this->` is needed because the local button has the same name as the method.
  connect(refresh, &QToolButton::clicked, this, [this] { this->refresh(); });
  connect(first, &QToolButton::clicked, this, &StatementPagerPage::firstPage);
  connect(previous, &QToolButton::clicked, this, &StatementPagerPage::previousPage);
  connect(next, &QToolButton::clicked, this, &StatementPagerPage::nextPage);
  connect(last, &QToolButton::clicked, this, &StatementPagerPage::lastPage);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(refresh);
  row->addWidget(first);
  row->addWidget(previous);
  row->addWidget(label_);
  row->addWidget(next);
  row->addWidget(last);
  return row;
}

// "资金明细复制", the list's context menu: the selected row's number or SMS to the clipboard.
void StatementPagerPage::buildCopyMenu() {
  menu_ = new QMenu(toQt("资金明细复制"), this);
  menu_->setObjectName(toQt("资金明细复制"));
  QAction* copyNumber = menu_->addAction(toQt("复制手机号码(E)"));
  copyNumber->setShortcut(QKeySequence(Qt::Key_E));
  QAction* copySms = menu_->addAction(toQt("复制短信内容(W)"));
  copySms->setShortcut(QKeySequence(Qt::Key_W));
  connect(copyNumber, &QAction::triggered, this, [this] {
    // Column 0 serves as the test for a selected row, so the clipboard keeps its content when
    // nothing is selected.
    if (!selectedCell(0).isEmpty())
      QGuiApplication::clipboard()->setText(selectedCell(kNumberColumn));
  });
  connect(copySms, &QAction::triggered, this, [this] {
    if (!selectedCell(0).isEmpty()) QGuiApplication::clipboard()->setText(selectedCell(kSmsColumn));
  });
  connect(list_, &QWidget::customContextMenuRequested, this, &StatementPagerPage::contextMenuAt);
}

// The page's rows, totals, page label and bar as the model changes.
void StatementPagerPage::bindModel() {
  // The observer touches no widget itself. It copies the changed parts out of `state`, which is
  // only a reference, and leaves the widget calls to the posted functions.
  binding_.observe(
      core_->model, [this](const GuiPost& post, const StatementState& state, unsigned fields) {
        // `mutable` allows the captured rows to be moved on into the table when the posted
        // function runs.
        if (fields & kStatementRows)
          post([this, rows = state.rows]() mutable { rows_->setRows(std::move(rows)); });
        // Count and total share one bit and one post, so the two labels change together.
        if (fields & kStatementTotals)
          post([this, count = state.count, total = state.total] {
            count_->setText(toQt(count));
            total_->setText(toQt(total));
          });
        if (fields & kStatementLabel)
          post([this, text = state.label] { label_->setText(toQt(text)); });
        if (fields & kStatementBar)
          post([this, position = state.barPosition] { bar_->setValue(position); });
      });
}

StatementPagerPage::~StatementPagerPage() = default;

// Common path of the page's operations: runs `operation` on a worker with the pager and the search
// text, then hides the bar, frees the window, shows a notice if there is one, calls `after` and
// emits commandDone.
void StatementPagerPage::run(Operation operation, std::function<void()> after) {
  // Clears the position left by the previous operation; the values in between arrive through
  // bindModel.
  bar_->setValue(0);
  bar_->show();
  // The search text is read and the busy state entered while the arguments are evaluated, so both
  // happen on the GUI thread before the worker starts. Page turns thus receive what the box holds
  // at the click, even if it was edited after the last search.
  runCommand(
      this,
      [core = core_, operation = std::move(operation), text = toStd(searchBox_->text()),
       stop = stopper_.signal()] { return operation(core->pager, text, stop.get()); },
      [this, busy = BusyState::of(this).enter(),
       after = std::move(after)](const Notice& notice) mutable {
        bar_->hide();
        // Must precede `after`: the menu items pass a setFocus call there, and Qt does not give
        // focus to a disabled widget.
        busy.release();
        if (notice) MessageBox::question(this, toQt(*notice));
        if (after) after();
        Q_EMIT commandDone();
      });
}

void StatementPagerPage::refresh(std::function<void()> after) {
  // Clearing comes before run() reads the box, so the page turns that follow also pass an empty
  // text until something new is typed.
  searchBox_->clear();
  run(
      [](StatementPager& pager, const std::string&, const StopSignal* stop) -> Notice {
        pager.refresh(stop);
        return std::nullopt;
      },
      std::move(after));
}

// Passes the text on unchecked, an empty one included; what it means is left to the pager.
void StatementPagerPage::search() {
  run([](StatementPager& pager, const std::string& text, const StopSignal* stop) -> Notice {
    pager.search(text, stop);
    return std::nullopt;
  });
}

void StatementPagerPage::firstPage() {
  run([](StatementPager& pager, const std::string& text, const StopSignal* stop) -> Notice {
    pager.firstPage(text, stop);
    return std::nullopt;
  });
}

// Returns the pager's own notice, which run() shows. nextPage does likewise, while the refresh,
// search, first-page and last-page operations yield none.
void StatementPagerPage::previousPage() {
  run([](StatementPager& pager, const std::string& text, const StopSignal* stop) {
    return pager.previousPage(text, stop);
  });
}

void StatementPagerPage::nextPage() {
  run([](StatementPager& pager, const std::string& text, const StopSignal* stop) {
    return pager.nextPage(text, stop);
  });
}

void StatementPagerPage::lastPage() {
  run([](StatementPager& pager, const std::string& text, const StopSignal* stop) -> Notice {
    pager.lastPage(text, stop);
    return std::nullopt;
  });
}

QString StatementPagerPage::selectedCell(int column) const { return selectedCellOf(list_, column); }

void StatementPagerPage::contextMenuAt(const QPoint& pos) {
  // The position is relative to the viewport, not to the whole list with its header, so it is
  // mapped from there. Without a selected row there is nothing to copy and no menu opens.
  if (menu_ && !selectedCell(0).isEmpty()) menu_->popup(list_->viewport()->mapToGlobal(pos));
}

// --- whole lists ----------------------------------------------------------------------------

struct StatementRecordsPage::Core {
  // The model is declared first because the records object is built on it.
  Core(StatementRecords::Kind kind, RequestContextProvider context)
      : records(kind, model, std::move(context), Clock::system()) {}
  StatementModel model;
  StatementRecords records;
};

StatementRecordsPage::StatementRecordsPage(const RecordsPageTable& table,
                                           RequestContextProvider context, QWidget* parent)
    : QWidget(parent),
      core_(std::make_shared<Core>(table.kind, std::move(context))),
      binding_(this) {
  setObjectName(toQt(table.key));
  rows_ = new StatementTable(titlesOf(table.columns), this);
  list_ = makeList(this, table.listName, rows_, table.columns);
  bar_ = makeBar(this, table.bar);
  // The kind decides the menu: withdrawals get "提现刷新" with a refresh item alone, recharges get
  // "复制订单" with the copy item before the refresh.
  const bool withdrawals = table.kind == StatementRecords::Kind::Withdrawals;
  menu_ = new QMenu(withdrawals ? toQt("提现刷新") : toQt("复制订单"), this);
  menu_->setObjectName(menu_->title());
  if (!withdrawals) {
    QAction* copy = menu_->addAction(toQt("复制订单号(F)"));
    copy->setShortcut(QKeySequence(Qt::Key_F));
    connect(copy, &QAction::triggered, this, [this] {
      // Unlike the copy items of the paged pages, this tests the cell itself, so neither a missing
      // selection nor an empty order number changes the clipboard.
      const QString order = selectedCellOf(list_, kOrderColumn);
      if (!order.isEmpty()) QGuiApplication::clipboard()->setText(order);
    });
  }
  QAction* refresh = menu_->addAction(withdrawals ? toQt("刷新(S)") : toQt("刷新(Y)"));
  refresh->setShortcut(QKeySequence(withdrawals ? Qt::Key_S : Qt::Key_Y));
  connect(refresh, &QAction::triggered, this, [this] {
    // Checked at each click, so the replacement can be set after construction. The withdrawals
    // page gets one that also shows the page and returns the focus; the recharges page falls
    // through to its own refresh.
    if (menuRefresh_)
      menuRefresh_();
    else
      this->refresh();
  });
  connect(list_, &QWidget::customContextMenuRequested, this, &StatementRecordsPage::contextMenuAt);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);

  // Totals and page label are not observed, as this page has no controls for them.
  binding_.observe(
      core_->model, [this](const GuiPost& post, const StatementState& state, unsigned fields) {
        if (fields & kStatementRows)
          post([this, rows = state.rows]() mutable { rows_->setRows(std::move(rows)); });
        if (fields & kStatementBar)
          post([this, position = state.barPosition] { bar_->setValue(position); });
      });
}

StatementRecordsPage::~StatementRecordsPage() = default;

// Follows the same sequence as StatementPagerPage::run, but the command returns nothing, so there
// is no notice to show before `after` and commandDone.
void StatementRecordsPage::refresh(std::function<void()> after) {
  bar_->setValue(0);
  bar_->show();
  runCommand(
      this, [core = core_, stop = stopper_.signal()] { core->records.refresh(stop.get()); },
      [this, busy = BusyState::of(this).enter(), after = std::move(after)]() mutable {
        bar_->hide();
        busy.release();
        if (after) after();
        Q_EMIT commandDone();
      });
}

// Opens without a selected row too, since refreshing makes sense on an empty list.
void StatementRecordsPage::contextMenuAt(const QPoint& pos) {
  menu_->popup(list_->viewport()->mapToGlobal(pos));
}

// --- the main window's part -----------------------------------------------------------------

void installStatementPages(MainWindow& window, RequestContextProvider context) {
  // Captured by the factories of both paged pages, which is how they come to share one mode.
  auto searchMode = std::make_shared<StatementSearchMode>();
  MainWindow* w = &window;
  // Page, refresh, and (but for the recharges) the focus back to "明细统计" once the window
  // is enabled again (a disabled window loses its focus). Set once the button is there.
  auto showWithdrawals = std::make_shared<std::function<void()>>();
  window.installPage(MainWindow::SmsDetails, toQt("短信明细"), [searchMode, context] {
    return new StatementPagerPage(kSmsDetailsPage, searchMode, context);
  });
  window.installPage(MainWindow::WithdrawalRecords, toQt("提现记录"), [context, showWithdrawals] {
    auto* withdrawals = new StatementRecordsPage(kWithdrawalsPage, context);
    // Captures the pointer and not the function it points to, which is still empty here and is
    // assigned further down. Calling it before then would throw std::bad_function_call.
    withdrawals->setMenuRefresh([showWithdrawals] { (*showWithdrawals)(); });
    return withdrawals;
  });
  window.installPage(MainWindow::ReferralDetails, toQt("推荐人明细"), [searchMode, context] {
    return new StatementPagerPage(kReferralDetailsPage, searchMode, context);
  });
  window.installPage(MainWindow::RechargeRecords, toQt("充值记录"),
                     [context] { return new StatementRecordsPage(kRechargesPage, context); });

  // The menu and its button may be there already (the withdrawal item "提现" comes first);
  // the four statement items follow it.
  auto* menu = window.findChild<QMenu*>(toQt(names::kStatementsMenu));
  auto* button = window.findChild<QToolButton*>(toQt(names::kToolStatements));
  // Menu and button are looked up and created separately, so either may exist without the other.
  // An existing menu keeps its items and the new ones are appended.
  if (!menu) {
    menu = new QMenu(toQt(names::kStatementsMenu), &window);
    menu->setObjectName(toQt(names::kStatementsMenu));
  }
  if (!button) {
    // The click handler needs the button, but installToolButton returns it only after taking the
    // handler. The shared pointer is therefore captured empty and filled after the call.
    auto buttonOf = std::make_shared<QPointer<QToolButton>>();
    button = window.installToolButton(
        names::kToolStatements, toQt("明细统计"), toolIcon("list"), [menu, buttonOf] {
          QToolButton* b = *buttonOf;
          // Opens the menu under the button: for one 32 pixels high at screen position (400, 100)
          // the menu's corner is (400, 132). If the button is gone, the cursor position is used.
          menu->popup(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
        });
    *buttonOf = button;
  }

  // Becomes null when the button is destroyed, so a refresh that finishes later skips the focus
  // call.
  QPointer<QToolButton> guard(button);
  const std::function<void()> focus = [guard] {
    if (guard) guard->setFocus();
  };
  // The cast gives null for a page of another type, and the callers use the result unchecked. Each
  // index passed in must therefore be one installed above with the matching page class.
  auto pager = [w](int index) { return qobject_cast<StatementPagerPage*>(w->page(index)); };
  auto records = [w](int index) { return qobject_cast<StatementRecordsPage*>(w->page(index)); };
  *showWithdrawals = [w, records, focus] {
    // The page is shown before its refresh starts, so the user sees its progress bar while the
    // list loads.
    w->showPage(MainWindow::WithdrawalRecords);
    records(MainWindow::WithdrawalRecords)->refresh(focus);
  };
  // Uses the shared function, so this item and the refresh item in the page's own context menu do
  // exactly the same.
  menu->addAction(toQt("提现记录"), w, [showWithdrawals] { (*showWithdrawals)(); })
      ->setObjectName(toQt("提现记录"));
  menu->addAction(toQt("充值记录"), w,
                  [w, records] {
                    w->showPage(MainWindow::RechargeRecords);
                    records(MainWindow::RechargeRecords)->refresh();
                  })
      ->setObjectName(toQt("充值记录"));
  // Opening the page from here goes through refresh, which clears the search box, so an earlier
  // search does not survive.
  menu->addAction(toQt("短信记录"), w,
                  [w, pager, focus] {
                    w->showPage(MainWindow::SmsDetails);
                    pager(MainWindow::SmsDetails)->refresh(focus);
                  })
      ->setObjectName(toQt("短信记录"));
  // The item's text and object name, "推荐人奖励明细", differ from the page's "推荐人明细"; a lookup by name
  // must use the right one.
  menu->addAction(toQt("推荐人奖励明细"), w,
                  [w, pager, focus] {
                    w->showPage(MainWindow::ReferralDetails);
                    pager(MainWindow::ReferralDetails)->refresh(focus);
                  })
      ->setObjectName(toQt("推荐人奖励明细"));
}

}  // namespace smsdesk::gui
