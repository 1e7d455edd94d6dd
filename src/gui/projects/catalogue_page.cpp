/*
 * Shows the project catalogue, its keyword search and the favourites in one list, fed by a model
 * that background commands work on. A loader calls clearRows, takes the generation number it
 * returns and hands that number to a command through fetch. Changes to the model reach the
 * observer set in bindModel, which posts copies of the changed fields to the window, and the table
 * repaints from them. The favourite commands name a project by row index plus the generation of
 * the rows shown, so the two must always be read together.
 */
#include "gui/projects/catalogue_page.h"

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
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/common/busy.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/projects/catalogue_table.h"
#include "gui/projects/project_application_window.h"

namespace smsdesk::gui {

// Model and commands live together behind a shared pointer. A running command holds its own copy
// of that pointer, so both outlast the page if the page goes first.
struct CataloguePage::Core {
  explicit Core(RequestContextProvider context)
      : commands(model, std::move(context), Clock::system()) {}
  // Declared before the commands, which are constructed from it.
  CatalogueModel model;
  CatalogueCommands commands;
};

// core_ is built from the member context_, not from the parameter, which has been moved from by
// then; this relies on context_ being declared ahead of core_. The member is kept for the
// application window.
CataloguePage::CataloguePage(RequestContextProvider context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      core_(std::make_shared<Core>(context_)),
      binding_(this) {
  setObjectName(QStringLiteral("项目列表"));

  createList();
  QHBoxLayout* searchBar = createSearchBar();
  createMenus();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(searchBar);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);

  // These two steps use the list, the bar, the box and the buttons made above, so they come after
  // them.
  bindModel();
  connectControls();
}

void CataloguePage::createList() {
  rows_ = new CatalogueTable(this);
  list_ = new QTreeView(this);
  list_->setObjectName(names::kProjectListView);
  list_->setModel(rows_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);  // a long catalogue is laid out without measuring rows
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // One width per column, in the order of CatalogueTable::Column. The loop runs to kColumnCount,
  // now 5, so a column added there needs an entry here.
  const int widths[] = {100, 400, 150, 120, 200};
  for (int c = 0; c < CatalogueTable::kColumnCount; ++c) list_->setColumnWidth(c, widths[c]);
  list_->header()->setStretchLastSection(false);
}

QHBoxLayout* CataloguePage::createSearchBar() {
  auto* caption = new QLabel(QStringLiteral("搜索项目/ID:"), this);
  caption->setObjectName(QStringLiteral("透明标签_项目列表_收短信_搜索标签"));
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(names::kProjectListKeyword);
  search_ = new QPushButton(QStringLiteral("搜索"), this);
  search_->setObjectName(names::kProjectListSearch);
  refresh_ = new QPushButton(QStringLiteral("刷新(R)"), this);
  refresh_->setObjectName(names::kProjectListRefresh);
  refresh_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
  favouritesView_ = new QCheckBox(QStringLiteral("查看已收藏项目列表"), this);
  favouritesView_->setObjectName(names::kProjectListFavouritesOnly);
  addProject_ = new QToolButton(this);
  addProject_->setObjectName(names::kProjectListApply);
  addProject_->setText(QStringLiteral("添加项目"));
  addProject_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(names::kProjectListProgress);
  // The bar is full when the model's position reaches kCatalogueArrivedPosition.
  bar_->setRange(0, kCatalogueArrivedPosition);
  bar_->setTextVisible(false);
  bar_->hide();
  auto* bar = new QHBoxLayout;
  bar->addWidget(caption);
  bar->addWidget(keyword_, 1);
  bar->addWidget(search_);
  bar->addWidget(refresh_);
  bar->addWidget(favouritesView_);
  bar->addWidget(addProject_);
  return bar;
}

void CataloguePage::createMenus() {
  addMenu_ = new QMenu(QStringLiteral("短信收藏项目"), this);
  addMenu_->setObjectName(names::kProjectListFavouriteMenu);
  QAction* add = addMenu_->addAction(QStringLiteral("收藏(S)"));
  add->setObjectName(QStringLiteral("收藏(S)"));
  add->setShortcut(QKeySequence(Qt::Key_S));
  removeMenu_ = new QMenu(QStringLiteral("取消收藏项目"), this);
  removeMenu_->setObjectName(names::kProjectListUnfavouriteMenu);
  QAction* remove = removeMenu_->addAction(QStringLiteral("取消收藏(A)"));
  remove->setObjectName(QStringLiteral("取消收藏(A)"));
  remove->setShortcut(QKeySequence(Qt::Key_A));
  connect(add, &QAction::triggered, this, &CataloguePage::addFavourite);
  connect(remove, &QAction::triggered, this, &CataloguePage::removeFavourite);
}

void CataloguePage::bindModel() {
  // The closures take copies of what they show, because they run later than the change, when the
  // state may have moved on. Rows and generation go in one post, so the page takes over both at
  // once.
  binding_.observe(core_->model, [this](const GuiPost& post, const CatalogueState& state,
                                        unsigned fields, int changedRow) {
    if (fields & kCatalogueRows)
      post([this, rows = state.rows, generation = state.generation]() mutable {
        applyRows(std::move(rows), generation);
      });
    // changedRow is tested before it indexes the rows; a negative value means there is no single
    // row to copy.
    if ((fields & kCatalogueRow) && changedRow >= 0)
      post([this, changedRow, row = state.rows[changedRow]] { applyRow(changedRow, row); });
    if (fields & kCatalogueView)
      post([this, on = state.favouritesView] { favouritesView_->setChecked(on); });
    if (fields & kCatalogueBar)
      post([this, position = state.barPosition] { bar_->setValue(position); });
  });
}

void CataloguePage::connectControls() {
  connect(refresh_, &QPushButton::clicked, this, &CataloguePage::loadCatalogue);
  connect(search_, &QPushButton::clicked, this, &CataloguePage::searchCatalogue);
  // clicked, not toggled: the loaders uncheck the box themselves without reloading.
  connect(favouritesView_, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked)
      loadFavourites();
    else
      loadCatalogue();
  });
  connect(addProject_, &QToolButton::clicked, this, &CataloguePage::openApplication);
  connect(list_, &QWidget::customContextMenuRequested, this, &CataloguePage::contextMenuAt);
}

CataloguePage::~CataloguePage() = default;

// Runs a list request with the window busy. The work captures the shared core and the stop signal
// but not the page; widgets are touched in the completion. fetching_ counts the requests in
// flight: with two running, the first to end takes it from 2 to 1 and the bar stays, the second
// takes it to 0 and hides it.
void CataloguePage::fetch(Fetch command, std::function<void()> after) {
  ++fetching_;
  bar_->setValue(0);
  bar_->show();
  runCommand(
      this,
      [core = core_, command = std::move(command), stop = stopper_.signal()] {
        return command(core->commands, stop.get());
      },
      [this, busy = BusyState::of(this).enter(),
       after = std::move(after)](const Notice& notice) mutable {
        if (--fetching_ == 0) bar_->hide();
        // Given back before the message and the callback, so this request no longer holds the
        // window busy when they run.
        busy.release();
        if (notice) MessageBox::platformText(this, toQt(*notice));
        if (after) after();
      });
}

void CataloguePage::applyRows(std::vector<CatalogueRow> rows, unsigned long long generation) {
  // Changes together with the rows, because the favourite commands send this number with a row
  // index.
  shownGeneration_ = generation;
  rows_->setRows(std::move(rows));
}

void CataloguePage::applyRow(int index, const CatalogueRow& row) { rows_->setRow(index, row); }

void CataloguePage::loadCatalogue() {
  // The number returned here ties the request to the list just cleared. False stands for the
  // catalogue, as in the search; loadFavourites passes true.
  const auto generation = core_->model.clearRows(false);
  fetch(
      [generation](CatalogueCommands& commands, const StopSignal* stop) -> Notice {
        commands.load(generation, stop);
        return std::nullopt;
      },
      [this] { Q_EMIT listShown(); });
}

void CataloguePage::searchCatalogue() {
  std::string keyword = toStd(keyword_->text());
  // A refused keyword returns before clearRows, so the rows on show stay.
  if (const std::string problem = catalogueKeywordProblem(keyword); !problem.empty()) {
    MessageBox::question(this, toQt(problem));
    return;
  }
  const auto generation = core_->model.clearRows(false);
  fetch([generation, keyword = std::move(keyword)](
            CatalogueCommands& commands,
            const StopSignal* stop) { return commands.search(generation, keyword, stop); },
        [this] { Q_EMIT listShown(); });
}

void CataloguePage::loadFavourites() {
  const auto generation = core_->model.clearRows(true);
  fetch(
      [generation](CatalogueCommands& commands, const StopSignal* stop) -> Notice {
        commands.loadFavourites(generation, stop);
        return std::nullopt;
      },
      [this] { Q_EMIT listShown(); });
}

int CataloguePage::selectedIndex() const {
  // The list allows a single selection, so the first entry is the only one.
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// The menu depends on the selected row, not on the row under the mouse. With no selection an empty
// id goes to favouriteMenuFor, which decides whether a menu opens. The point is in viewport
// coordinates, hence the mapping through the viewport and not through the list.
void CataloguePage::contextMenuAt(const QPoint& pos) {
  const int index = selectedIndex();
  const std::string id = index < 0 ? std::string() : rows_->rows()[index].id;
  switch (favouriteMenuFor(id, favouritesView_->isChecked())) {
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

void CataloguePage::addFavourite() {
  const int index = selectedIndex();
  if (index < 0 || rows_->rows()[index].id.empty()) return;
  // Runs outside fetch, so neither the busy state nor the bar is involved. Index and generation
  // are both captured at the click and describe the same list.
  runCommand(
      this,
      [core = core_, generation = shownGeneration_, index, stop = stopper_.signal()] {
        return core->commands.addFavourite(generation, static_cast<std::size_t>(index), stop.get());
      },
      [this](const Notice& notice) {
        if (notice) MessageBox::platformText(this, toQt(*notice));
        Q_EMIT favouriteDone();
      });
}

void CataloguePage::removeFavourite() {
  const int index = selectedIndex();
  // Passing true asks the question as for the favourites view, whatever the box shows; an id for
  // which that view has no menu is not sent.
  if (index < 0 || favouriteMenuFor(rows_->rows()[index].id, true) == FavouriteMenu::None) return;
  fetch(
      [generation = shownGeneration_, index](CatalogueCommands& commands,
                                             const StopSignal* stop) -> Notice {
        commands.removeFavourite(generation, static_cast<std::size_t>(index), stop);
        return std::nullopt;
      },
      [this] { Q_EMIT favouriteDone(); });
}

void CataloguePage::openApplication() {
  // open() returns at once, so the dialog has to live on the heap and delete itself when closed.
  auto* dialog = new ProjectApplicationWindow(context_, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace smsdesk::gui
