/*
 * Builds and fills a flat table on top of QTreeWidget, and wraps it in a window that loads its
 * rows once through the load function of the given RentalList. The two free functions hold no
 * state, so other windows can embed the same view and refill it at will.
 */
#include "gui/channels/rental_list_window.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/common/qt_text.h"

namespace smsdesk::gui {

QTreeWidget* makeRentalListView(const std::vector<std::string>& columns) {
  auto* view = new QTreeWidget;
  view->setObjectName(QStringLiteral("超级列表框_取码_列表框"));
  view->setRootIsDecorated(false);
  view->setSortingEnabled(false);  // the platform's order
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList headers;
  for (const std::string& c : columns) headers << toQt(c);
  view->setHeaderLabels(headers);
  view->header()->setStretchLastSection(true);
  return view;
}

void fillRentalListView(QTreeWidget* view, const channels::ListRows& rows) {
  // Clearing a view with a selected row would emit itemSelectionChanged, and a window that acts on
  // the selection would take the refill for a user's pick. The block ends when the function
  // returns.
  const QSignalBlocker block(view);
  view->clear();
  QList<QTreeWidgetItem*> items;
  for (const std::vector<std::string>& row : rows) {
    QStringList cells;
    // Platform text: shown as plain text in cells, which never interpret markup.
    for (const std::string& cell : row) cells << toQt(cell);
    items << new QTreeWidgetItem(cells);
  }
  view->addTopLevelItems(items);
}

RentalListWindow::RentalListWindow(const channels::RentalList& list,
                                   const channels::ChannelContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  const QString caption = toQt(list.caption);
  setObjectName(caption);
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(list.width, list.height);
  auto* layout = new QVBoxLayout(this);
  view_ = makeRentalListView(list.columns);
  layout->addWidget(view_);

  // The context and the load function are captured by value because both parameters are references
  // that may be gone when the task runs.
  runCommand(
      this,
      [context, load = list.load, stop = stopper_.signal()] { return load(context, stop.get()); },
      [this](const channels::ListRows& rows) {
        fillRentalListView(view_, rows);
        loaded_ = true;
      });
}

}  // namespace smsdesk::gui
