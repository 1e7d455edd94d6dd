/*
 * Shows a catalogue of projects as a table that can be refreshed, searched or narrowed to
 * favourites, and lets the user add or remove a favourite from a context menu. Each loader empties
 * the table and passes a fetch function to `fetchRows`, which runs it as a command with the window
 * disabled and then fills in the rows. The favourite commands remember the table item they started
 * from. Since the table may change before they finish, they compare `listGeneration_` and look the
 * item up again before touching it.
 */
#include "gui/projects/project_list_page.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/common/message_box.h"
#include "gui/projects/project_application_window.h"

namespace smsdesk::gui {

namespace {

// Both directions convert through UTF-8, so Chinese text survives the trip from a row into a cell
// and back in `selectedRow`.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Column positions in the table. The header labels and the `widths` array in the constructor
// follow the same order, so a new column has to be added in all three places and in the loop bound
// of 5.
enum Column { kId, kName, kPrice, kType, kFavourite };

}  // namespace

ProjectListPage::ProjectListPage(RequestContextProvider context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), post_(this) {
  setObjectName(QStringLiteral("项目列表"));

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("超级列表框_项目列表_收短信"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Makes the list emit `customContextMenuRequested`, which `contextMenuAt` answers.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setHeaderLabels({QStringLiteral("项目ID"), QStringLiteral("名称"), QStringLiteral("价格"),
                          QStringLiteral("类型"), QStringLiteral("收藏")});
  const int widths[] = {100, 400, 150, 120, 200};
  for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, widths[c]);
  // A tree view stretches its last column by default, which would override the width of 200 set
  // for it above.
  list_->header()->setStretchLastSection(false);

  auto* caption = new QLabel(QStringLiteral("搜索项目/ID:"), this);
  caption->setObjectName(QStringLiteral("透明标签_项目列表_收短信_搜索标签"));
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(QStringLiteral("编辑框_项目列表_收短信_搜索项目"));
  search_ = new QPushButton(QStringLiteral("搜索"), this);
  search_->setObjectName(QStringLiteral("按钮_项目列表_收短信_搜索"));
  refresh_ = new QPushButton(QStringLiteral("刷新(R)"), this);
  refresh_->setObjectName(QStringLiteral("按钮_项目列表_收短信_刷新"));
  refresh_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
  favouritesView_ = new QCheckBox(QStringLiteral("查看已收藏项目列表"), this);
  favouritesView_->setObjectName(QStringLiteral("选择框_已收藏项目列表"));
  addProject_ = new QToolButton(this);
  addProject_->setObjectName(QStringLiteral("超级按钮1"));
  addProject_->setText(QStringLiteral("添加项目"));
  addProject_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("进度条1"));
  // The bar is full exactly when a command reports `kCatalogueArrivedPosition`.
  bar_->setRange(0, kCatalogueArrivedPosition);
  bar_->setTextVisible(false);
  bar_->hide();

  addMenu_ = new QMenu(QStringLiteral("短信收藏项目"), this);
  addMenu_->setObjectName(QStringLiteral("短信收藏项目"));
  QAction* add = addMenu_->addAction(QStringLiteral("收藏(S)"));
  add->setObjectName(QStringLiteral("收藏(S)"));
  add->setShortcut(QKeySequence(Qt::Key_S));
  removeMenu_ = new QMenu(QStringLiteral("取消收藏项目"), this);
  removeMenu_->setObjectName(QStringLiteral("取消收藏项目"));
  QAction* remove = removeMenu_->addAction(QStringLiteral("取消收藏(A)"));
  remove->setObjectName(QStringLiteral("取消收藏(A)"));
  remove->setShortcut(QKeySequence(Qt::Key_A));

  auto* bar = new QHBoxLayout;
  bar->addWidget(caption);
  bar->addWidget(keyword_, 1);
  bar->addWidget(search_);
  bar->addWidget(refresh_);
  bar->addWidget(favouritesView_);
  bar->addWidget(addProject_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);

  connect(refresh_, &QPushButton::clicked, this, &ProjectListPage::loadCatalogue);
  connect(search_, &QPushButton::clicked, this, &ProjectListPage::searchCatalogue);
  // clicked, not toggled: the loaders uncheck the box themselves without reloading.
  connect(favouritesView_, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked)
      loadFavourites();
    else
      loadCatalogue();
  });
  connect(addProject_, &QToolButton::clicked, this, &ProjectListPage::openApplication);
  connect(list_, &QWidget::customContextMenuRequested, this, &ProjectListPage::contextMenuAt);
  connect(add, &QAction::triggered, this, &ProjectListPage::addFavourite);
  connect(remove, &QAction::triggered, this, &ProjectListPage::removeFavourite);
}

// Position setters given to running commands hold copies of `post_` along with a raw pointer to
// this page, so the page detaches before it goes away.
ProjectListPage::~ProjectListPage() { post_.detach(); }

// Clearing deletes the items, so any item pointer held by a running favourite command becomes
// invalid. The new generation tells that command so: one started at generation 4 finds 5 after a
// refresh and leaves the table alone.
void ProjectListPage::clearRows() {
  list_->clear();
  ++listGeneration_;
}

void ProjectListPage::setBusy(bool busy) {
  busy_ = busy;
  // The whole window, not only this page: nothing else may start meanwhile.
  window()->setEnabled(!busy);
  // Reset at the start and at the end, so a run never begins at the position where the last one
  // stopped.
  bar_->setValue(0);
  bar_->setVisible(busy);
}

// The returned function can outlive this call and be used off the window thread, so it carries its
// own copy of `post_` and dereferences the page only inside the posted lambda.
std::function<void(int)> ProjectListPage::barPositionSetter() {
  // Called from the worker; the bar is moved on the window thread.
  return
      [post = post_, this](int position) { post([this, position] { bar_->setValue(position); }); };
}

// Common path of the three loaders, which call `clearRows` first because `showRows` only appends.
// `listShown` is emitted for an empty result too.
void ProjectListPage::fetchRows(Fetch fetch) {
  setBusy(true);
  const RequestContext context = context_();
  auto stop = stopper_.signal();
  auto setPosition = barPositionSetter();
  runCommand(
      this,
      [context, stop, fetch = std::move(fetch), setPosition] {
        // If the pulse returns false, the fetch is never called and the list stays empty.
        if (!busyPulse(Clock::system(), stop.get(), setPosition))
          return std::vector<CatalogueRow>{};
        return fetch(context, stop.get(), setPosition);
      },
      [this](const std::vector<CatalogueRow>& rows) {
        // Rows first, then the window is enabled, then the signal: a listener finds the list
        // filled and the page ready for the next command.
        showRows(rows);
        setBusy(false);
        Q_EMIT listShown();
      });
}

void ProjectListPage::showRows(const std::vector<CatalogueRow>& rows) {
  for (const CatalogueRow& row : rows) {
    // Constructing the item with the list as parent appends it and gives the list ownership.
    auto* item = new QTreeWidgetItem(list_);
    item->setText(kId, q(row.id));
    item->setText(kName, q(row.name));
    item->setText(kPrice, q(row.price));
    item->setText(kType, q(row.type));
    item->setText(kFavourite, q(row.favourite));
  }
}

void ProjectListPage::loadCatalogue() {
  // The box must match the rows on show, because `contextMenuAt` reads it to choose between the
  // add and remove menus.
  favouritesView_->setChecked(false);
  clearRows();
  fetchRows([](const RequestContext& c, const StopSignal* stop,
               const std::function<void(int)>& progress) {
    return smsdesk::loadCatalogue(c, stop, progress);
  });
}

void ProjectListPage::searchCatalogue() {
  const std::string keyword = s(keyword_->text());
  // Checked before anything is cleared, so a rejected keyword leaves the current rows and the
  // favourites box as they were.
  if (const std::string problem = catalogueKeywordProblem(keyword); !problem.empty()) {
    MessageBox::question(this, q(problem));
    return;
  }
  favouritesView_->setChecked(false);
  clearRows();
  fetchRows([keyword](const RequestContext& c, const StopSignal* stop,
                      const std::function<void(int)>& progress) {
    return smsdesk::searchCatalogue(c, keyword, stop, progress).rows;
  });
}

// Leaves the box alone, since the click that leads here has already checked it. The fetch ignores
// its progress argument, so on this path only `busyPulse` receives the position setter.
void ProjectListPage::loadFavourites() {
  clearRows();
  fetchRows([](const RequestContext& c, const StopSignal* stop, const std::function<void(int)>&) {
    return smsdesk::loadFavourites(c, stop);
  });
}

// Rebuilds the row from the cell texts, so it includes a favourite mark set after loading. Without
// a selection it returns a row with an empty id, which callers have to handle.
CatalogueRow ProjectListPage::selectedRow() const {
  CatalogueRow row;
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return row;
  const QTreeWidgetItem* item = selected.first();
  row.id = s(item->text(kId));
  row.name = s(item->text(kName));
  row.price = s(item->text(kPrice));
  row.type = s(item->text(kType));
  row.favourite = s(item->text(kFavourite));
  return row;
}

void ProjectListPage::contextMenuAt(const QPoint& pos) {
  // The menu depends on the selected row, not on the item under `pos`; the position only places
  // the popup.
  switch (favouriteMenuFor(selectedRow().id, favouritesView_->isChecked())) {
    case FavouriteMenu::Add:
      addMenu_->popup(list_->viewport()->mapToGlobal(pos));
      break;
    case FavouriteMenu::Remove:
      removeMenu_->popup(list_->viewport()->mapToGlobal(pos));
      break;
    case FavouriteMenu::None:
      break;
  }
}

// Unlike removal, this does not make the window busy. The user can refresh or search while it
// runs, so the result may arrive when the row is gone.
void ProjectListPage::addFavourite() {
  const CatalogueRow row = selectedRow();
  if (row.id.empty()) return;
  QTreeWidgetItem* item = list_->selectedItems().first();
  const unsigned long long generation = listGeneration_;
  const RequestContext context = context_();
  auto stop = stopper_.signal();
  runCommand(
      this, [context, row, stop] { return smsdesk::addFavourite(context, row, stop.get()); },
      [this, item, generation](const AddFavouriteOutcome& outcome) {
        // Three endings: added marks the row, sent but not added shows the message, and not sent
        // stays silent. `favouriteDone` follows each of them.
        if (outcome.added) {
          // Only the row the command was given, and only while it is still listed.
          if (generation == listGeneration_ && list_->indexOfTopLevelItem(item) >= 0)
            item->setText(kFavourite, QStringLiteral("√"));
        } else if (outcome.sent) {
          MessageBox::question(this, q(outcome.message));
        }
        Q_EMIT favouriteDone();
      });
}

void ProjectListPage::removeFavourite() {
  const CatalogueRow row = selectedRow();
  // Applies the rule that picks the context menu, with the favourites view taken as on, so a row
  // it answers `None` for is turned away before the window goes busy.
  if (favouriteMenuFor(row.id, true) == FavouriteMenu::None) return;
  QTreeWidgetItem* item = list_->selectedItems().first();
  const unsigned long long generation = listGeneration_;
  setBusy(true);
  const RequestContext context = context_();
  auto stop = stopper_.signal();
  auto setPosition = barPositionSetter();
  runCommand(
      this,
      [context, id = row.id, stop, setPosition] {
        // A pulse that returns false counts as not removed: no request is made and the row stays.
        if (!busyPulse(Clock::system(), stop.get(), setPosition)) return false;
        return smsdesk::removeFavourite(context, id, stop.get());
      },
      [this, item, generation](bool removed) {
        // Deleting the item also takes it out of the tree. This does not raise the generation,
        // which is why the favourite commands also check that their item is still listed.
        if (removed && generation == listGeneration_ && list_->indexOfTopLevelItem(item) >= 0)
          delete item;
        setBusy(false);
        Q_EMIT favouriteDone();
      });
}

void ProjectListPage::openApplication() {
  // Allocated on the heap because `open` returns at once while the dialog stays up; closing it
  // deletes it. The dialog gets the context provider, not a context, so it can ask for a current
  // one at each application.
  auto* dialog = new ProjectApplicationWindow(context_, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace smsdesk::gui
