/*
 * Shows the recorded numbers and codes as a filtered table and lets the user copy, export or take
 * a number again. refresh() reads the filters, searches and builds the cell texts in the
 * background, and swaps the finished rows into the model on the GUI thread. Copying and retaking
 * work on the selected entry, while the export repeats the query behind the rows on show. Searches
 * never overlap: a request made during one is remembered and run after it.
 */
#include "gui/history/history_page.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/common/busy.h"
#include "gui/common/control_makers.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

namespace {

// A column's caption in UTF-8 and its starting width in pixels.
struct Column {
  const char* title;
  int width;
};
// The order must match the cells built in rowsOf(). The count of 7 also stands in columnCount(),
// headerData() and the width loop of the page.
constexpr Column kColumns[7] = {{"取号时间", 140}, {"手机号码", 110}, {"项目", 160}, {"验证码", 80},
                                {"短信内容", 380}, {"状态", 70},      {"来源", 90}};

}  // namespace

// --- the table model -------------------------------------------------------------------

HistoryTableModel::Rows HistoryTableModel::rowsOf(
    std::shared_ptr<const std::vector<HistoryEntry>> entries) {
  // Called from the background part of refresh(), so the text conversion for a long history does
  // not hold up the GUI. It must not touch the model or a widget.
  Rows rows;
  rows.cells.reserve(entries->size());
  for (const HistoryEntry& e : *entries) {
    // For the id 12 and the name "abc" the cell reads "[12]abc".
    const std::string project = "[" + e.projectId + "]" + e.projectName;
    rows.cells.push_back({toQt(localTimeText(e.takenAt)), toQt(e.number), toQt(project),
                          toQt(e.lastCode()), toQt(e.lastText()), toQt(historyEndCaption(e.end)),
                          toQt(e.source)});
  }
  // Moved only after the loop, which still reads the list. Cell row i and entry i are the same
  // record, and entry() relies on that.
  rows.entries = std::move(entries);
  return rows;
}

void HistoryTableModel::setRows(Rows rows) {
  // The view must hear of the change before and after the swap. A reset also clears its selection,
  // so nothing is selected after a search until the user picks a row again.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

const HistoryEntry* HistoryTableModel::entry(int row) const {
  // There is no list before the first search. The pointer returned leads into the current list, so
  // it must not be kept across setRows().
  if (!rows_.entries || row < 0 || row >= static_cast<int>(rows_.entries->size())) return nullptr;
  return &(*rows_.entries)[static_cast<std::size_t>(row)];
}

const std::vector<HistoryEntry>& HistoryTableModel::entries() const {
  // Static, so the reference returned before the first search stays valid.
  static const std::vector<HistoryEntry> none;
  return rows_.entries ? *rows_.entries : none;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.cells.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 7;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.cells.size())) return {};
  // The tooltip repeats the cell, so a long message can be read whole when its column cuts it off.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return rows_
        .cells[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 7)
    return {};
  return QString::fromUtf8(kColumns[section].title);
}

// --- the page ----------------------------------------------------------------------------

HistoryPage::HistoryPage(std::shared_ptr<HistoryCommands> commands, QWidget* parent)
    : QWidget(parent), commands_(std::move(commands)) {
  setObjectName(QString::fromUtf8(names::kHistoryPage));
  setWindowTitle(QString::fromUtf8(names::kHistoryPage));

  number_ = named(new QLineEdit, names::kHistoryNumber);
  number_->setPlaceholderText(QStringLiteral("号码"));
  project_ = named(new QLineEdit, names::kHistoryProject);
  project_->setPlaceholderText(QStringLiteral("项目ID或名称"));
  text_ = named(new QLineEdit, names::kHistoryText);
  text_->setPlaceholderText(QStringLiteral("验证码或短信内容"));
  since_ = named(new QLineEdit, names::kHistorySince);
  since_->setPlaceholderText(QStringLiteral("起始日期 YYYY-MM-DD"));
  until_ = named(new QLineEdit, names::kHistoryUntil);
  until_->setPlaceholderText(QStringLiteral("结束日期 YYYY-MM-DD"));
  search_ = named(new QPushButton(QStringLiteral("查询")), names::kHistorySearch);
  copyNumber_ = named(new QPushButton(QStringLiteral("复制号码")), names::kHistoryCopyNumber);
  copyCode_ = named(new QPushButton(QStringLiteral("复制验证码")), names::kHistoryCopyCode);
  export_ = named(new QPushButton(QStringLiteral("导出CSV")), names::kHistoryExport);
  retake_ = named(new QPushButton(QStringLiteral("再次取号")), names::kHistoryRetake);
  status_ = named(new QLabel, names::kHistoryStatus);
  // The label also shows messages from searches and exports, which must not be read as markup.
  status_->setTextFormat(Qt::PlainText);

  model_ = new HistoryTableModel(this);
  view_ = named(new QTableView, names::kHistoryTable);
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  // Fixed sizes: a hundred thousand rows are laid out without measuring any of them.
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(22);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setStretchLastSection(true);
  for (int i = 0; i < 7; ++i) view_->setColumnWidth(i, kColumns[i].width);

  auto* filters = new QGridLayout;
  filters->addWidget(number_, 0, 0);
  filters->addWidget(project_, 0, 1);
  filters->addWidget(text_, 0, 2);
  filters->addWidget(since_, 0, 3);
  filters->addWidget(until_, 0, 4);
  filters->addWidget(search_, 0, 5);
  filters->addWidget(copyNumber_, 1, 0);
  filters->addWidget(copyCode_, 1, 1);
  filters->addWidget(export_, 1, 2);
  filters->addWidget(retake_, 1, 3);
  filters->addWidget(status_, 1, 4, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(view_, 1);

  connect(search_, &QPushButton::clicked, this, [this] { refresh(); });
  for (QLineEdit* box : {number_, project_, text_, since_, until_})
    connect(box, &QLineEdit::returnPressed, this, [this] { refresh(); });
  connect(copyNumber_, &QPushButton::clicked, this, [this] { copySelected(false); });
  connect(copyCode_, &QPushButton::clicked, this, [this] { copySelected(true); });
  // A double click copies the code when the entry has one, and the number otherwise.
  connect(view_, &QTableView::doubleClicked, this, [this] {
    const HistoryEntry* e = selectedEntry();
    copySelected(e && !e->lastCode().empty());
  });
  connect(export_, &QPushButton::clicked, this, [this] { exportClicked(); });
  connect(retake_, &QPushButton::clicked, this, [this] { retakeClicked(); });
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor does not search; the list is loaded when the page is shown, and again at each
  // later showing.
  refresh();
}

// Takes the place of the file dialog in exportClicked(); an empty function brings the dialog back.
void HistoryPage::setExportPathChooser(std::function<QString()> choose) {
  chooseExportPath_ = std::move(choose);
}

void HistoryPage::refresh() {
  // One search at a time. However many calls come in during a search, they lead to one more, which
  // reads the filters as they stand then.
  if (searching_) {
    searchAgain_ = true;  // the filters changed or a code came meanwhile
    return;
  }
  searching_ = true;
  // Read here because widgets belong to the GUI thread; the work gets a copy. The values go in by
  // position: number, project, text, since, until.
  HistoryQuery query{toStd(number_->text()), toStd(project_->text()), toStd(text_->text()),
                     toStd(since_->text()), toStd(until_->text())};
  runCommand(
      this,
      [commands = commands_, query] {
        HistorySearch found = commands->search(query);
        // In a shared pointer, so the callback, which gets it as const, can still move the rows
        // out instead of copying them.
        return std::make_shared<std::pair<HistoryTableModel::Rows, std::string>>(
            HistoryTableModel::rowsOf(found.entries), found.message);
      },
      [this,
       query](const std::shared_ptr<std::pair<HistoryTableModel::Rows, std::string>>& result) {
        searching_ = false;
        // Kept for the export, which then matches the table even if the filter boxes have been
        // edited since.
        shownQuery_ = query;
        // Counted before the rows are moved away.
        const int count = static_cast<int>(result->first.cells.size());
        model_->setRows(std::move(result->first));
        status_->setText(result->second.empty() ? QStringLiteral("共 %1 条").arg(count)
                                                : toQt(result->second));
        // The flag is cleared first, or the next search would repeat without end. refreshed()
        // waits until no further search is due.
        if (searchAgain_) {
          searchAgain_ = false;
          refresh();
          return;
        }
        Q_EMIT refreshed();
      });
}

// Null when nothing is selected. The pointer has the short life of those from entry(): use it
// before control returns to the event loop, or copy the entry.
const HistoryEntry* HistoryPage::selectedEntry() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : model_->entry(rows.front().row());
}

void HistoryPage::copySelected(bool code) {
  const HistoryEntry* e = selectedEntry();
  if (!e) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(toQt(code ? e->lastCode() : e->number));
}

void HistoryPage::exportClicked() {
  const QString path = chooseExportPath_
                           ? chooseExportPath_()
                           : QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"),
                                                          QStringLiteral("历史记录.csv"),
                                                          QStringLiteral("CSV (*.csv)"));
  // An empty path means the choice was cancelled.
  if (path.isEmpty()) return;
  // The callback holds a copy of this scope, so the scope lasts until the export has reported
  // back.
  BusyScope busy = BusyState::of(this).enter();
  runCommand(
      this,
      [commands = commands_, query = shownQuery_, file = toStd(path)] {
        return commands->exportCsv(query, file);
      },
      [this, busy](const Notice& notice) {
        // Without a notice the status line keeps its text.
        if (notice) status_->setText(toQt(*notice));
      });
}

void HistoryPage::retakeClicked() {
  const HistoryEntry* e = selectedEntry();
  if (!e) {
    MessageBox::question(this, QStringLiteral("请先选择一条记录"));
    return;
  }
  // A click while other work holds the busy state is dropped without a message.
  if (BusyState::of(this).busy()) return;
  BusyScope busy = BusyState::of(this).enter();
  // A channel window is opened here, on this thread; the take itself runs on the pool.
  HistoryRetake take = commands_->prepareRetake(*e);
  // The entry is copied, since a refresh during the take can replace the list it came from. The
  // work also shares ownership of the stop signal, so the signal is still there if the page goes
  // first.
  runCommand(
      this,
      [take = std::move(take), entry = *e, stop = stopper_.signal()] { return take(entry, *stop); },
      [this, busy](const std::string& message) {
        // The box is modal, so the signal and the new search wait until the user has closed it.
        if (!message.empty()) MessageBox::platformText(this, toQt(message));
        Q_EMIT retakeDone(toQt(message));
        refresh();
      });
}

}  // namespace smsdesk::gui
