// Page 0 "项目列表" of the main window: the catalogue and favourites list, the keyword
// search, the favourite menus and "添加项目". Every request runs on a worker; while one runs
// the whole window is disabled and `进度条1` pulses (busyPulse), so it keeps repainting.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "core/projects/catalogue.h"
#include "core/session/request_context.h"
#include "gui/common/gui_post.h"
#include "gui/common/command.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace smsdesk::gui {

class ProjectListPage : public QWidget {
  Q_OBJECT
 public:
  explicit ProjectListPage(RequestContextProvider context, QWidget* parent = nullptr);
  ~ProjectListPage() override;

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

  bool busy() const { return busy_; }

 Q_SIGNALS:
  // A list request has finished and its rows are shown.
  void listShown();
  // A favourite command has had its reply.
  void favouriteDone();

 private:
  using Fetch = std::function<std::vector<CatalogueRow>(const RequestContext&, const StopSignal*,
                                                        const std::function<void(int)>&)>;
  void clearRows();
  void fetchRows(Fetch fetch);
  void showRows(const std::vector<CatalogueRow>& rows);
  void setBusy(bool busy);
  // Sets 进度条1 from a worker (busyPulse and the reply's 600 position).
  std::function<void(int)> barPositionSetter();
  void contextMenuAt(const QPoint& pos);
  CatalogueRow selectedRow() const;

  RequestContextProvider context_;
  GuiPost post_;
  TaskStopper stopper_;
  QTreeWidget* list_;
  QLineEdit* keyword_;
  QPushButton* search_;
  QPushButton* refresh_;
  QCheckBox* favouritesView_;
  QToolButton* addProject_;
  QProgressBar* bar_;
  QMenu* addMenu_;
  QMenu* removeMenu_;
  // Bumped whenever the rows are deleted, so a late reply never touches a row of another list.
  unsigned long long listGeneration_ = 0;
  bool busy_ = false;
};

}  // namespace smsdesk::gui
