// Page 0 "项目列表" of the main window: the catalogue and favourites list, the keyword
// search, the favourite menus and "添加项目". The list mirrors CatalogueModel; every request
// is a CatalogueCommands call run as a one-shot command. While a list request runs the
// window is busy and `进度条1` pulses (busyPulse), so it keeps repainting.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/projects/catalogue.h"
#include "core/session/request_context.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;

namespace smsdesk::gui {

class CatalogueTable;

class CataloguePage : public QWidget {
  Q_OBJECT
 public:
  explicit CataloguePage(RequestContextProvider context, QWidget* parent = nullptr);
  ~CataloguePage() override;

  // "刷新(R)", the tool button "项目列表", unchecking the favourites box.
  void loadCatalogue();
  // "搜索": the keyword box as typed.
  void searchCatalogue();
  // Checking the favourites box.
  void loadFavourites();
  // Menu items "收藏(S)" and "取消收藏(A)" on the selected row.
  void addFavourite();
  void removeFavourite();
  // "添加项目": the window "申请项目", modal to the main window.
  void openApplication();

 Q_SIGNALS:
  // A list request has finished and its rows are shown.
  void listShown();
  // A favourite command has had its reply.
  void favouriteDone();

 private:
  struct Core;
  void createList();
  QHBoxLayout* createSearchBar();
  void createMenus();
  void bindModel();
  void connectControls();
  using Fetch = std::function<Notice(CatalogueCommands&, const StopSignal*)>;
  // A list request: the window is busy and the bar shows until it ends.
  void fetch(Fetch command, std::function<void()> after);
  void applyRows(std::vector<CatalogueRow> rows, unsigned long long generation);
  void applyRow(int index, const CatalogueRow& row);
  void contextMenuAt(const QPoint& pos);
  // The selected row's index in the list shown, -1 with none.
  int selectedIndex() const;

  RequestContextProvider context_;
  std::shared_ptr<Core> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  QTreeView* list_;
  CatalogueTable* rows_;
  QLineEdit* keyword_;
  QPushButton* search_;
  QPushButton* refresh_;
  QCheckBox* favouritesView_;
  QToolButton* addProject_;
  QProgressBar* bar_;
  QMenu* addMenu_;
  QMenu* removeMenu_;
  // The generation of the rows the list shows (see CatalogueState).
  unsigned long long shownGeneration_ = 0;
  int fetching_ = 0;
};

}  // namespace smsdesk::gui
