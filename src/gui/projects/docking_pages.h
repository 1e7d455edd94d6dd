// Page 2 "专属对接" (the user's exclusive dockings) and page 9 "公开专属" (the public
// dockings). Both pages share one core: their two list models, the commands and
// `findIndex`. Every request is a DockingCommands call run as a one-shot command; while it
// runs the window is busy and the page's bar pulses.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/projects/dockings.h"
#include "core/session/request_context.h"
#include "gui/common/command.h"
#include "gui/common/model_binding.h"

class QGroupBox;
class QLayout;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QTreeView;

namespace smsdesk::gui {

class MainWindow;

// What both pages share; commands keep it alive after the pages.
struct DockingsCore {
  explicit DockingsCore(RequestContextProvider context)
      : commands(own, published, std::move(context), Clock::system()) {}
  DockingListModel own;
  DockingListModel published;
  DockingCommands commands;
  DockingFinder finder;  // window thread only
};

class DockingPage : public QWidget {
  Q_OBJECT
 public:
  explicit DockingPage(std::shared_ptr<DockingsCore> core, QWidget* parent = nullptr);
  ~DockingPage() override;

  // "刷新(R)", "刷新(W)", "刷新(K)", "刷新(Q)", the tool button; `after` runs once the
  // window is enabled again.
  void loadDockings(std::function<void()> after = {});
  void showJoinBox();    // "加入对接(A)"
  void joinDocking();    // "确定" in the join box
  void deleteDocking();  // "删除对接(S)", "删除对接(T)", "删除对接(P)"
  void pauseDocking();   // "暂停对接(Z)"
  void resumeDocking();  // "恢复对接(H)"
  void copyCode();       // "复制对接码", "复制对接码(Y)"
  void findKeyword();    // "关键字查找"
  void findNext();       // "查找下一个"
  void findPrevious();   // "查找上一个"

 Q_SIGNALS:
  // A command of the page has ended (its rows, if any, are shown).
  void commandDone();

 private:
  QLayout* buildToolRow();
  void buildJoinBox();
  void buildMenus();
  void bindModel();
  void run(std::function<Notice(DockingCommands&, const StopSignal*)> command, bool pulse,
           std::function<void()> after = {});
  void switchDocking(bool pause);
  void contextMenuAt(const QPoint& pos);
  void showFound(std::optional<std::size_t> row);
  int selectedIndex() const;
  const DockingRow* selectedRow() const;

  std::shared_ptr<DockingsCore> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  std::vector<DockingRow> rows_;
  unsigned long long generation_ = 0;
  QTreeView* list_;
  QStandardItemModel* table_;
  QLineEdit* keyword_;
  QProgressBar* bar_;
  QGroupBox* joinBox_;
  QLineEdit* joinCode_;
  QMenu* pauseMenu_;
  QMenu* resumeMenu_;
  QMenu* refreshMenu_;
  int pulsing_ = 0;
};

class PublicDockingPage : public QWidget {
  Q_OBJECT
 public:
  explicit PublicDockingPage(std::shared_ptr<DockingsCore> core, QWidget* parent = nullptr);
  ~PublicDockingPage() override;

  void loadPublicDockings();  // the tool button, "关键字查找", "刷新(R)"
  void joinPublicDocking();   // "加入专属(J)"
  void findNext();            // "查找下一个"
  void findPrevious();        // "查找上一个"

 Q_SIGNALS:
  // The list has been loaded (or the load ended without an answer).
  void listShown();
  void joinDone();

 private:
  void contextMenuAt(const QPoint& pos);
  void showFound(std::optional<std::size_t> row);

  std::shared_ptr<DockingsCore> core_;
  ModelBinding binding_;
  TaskStopper stopper_;
  std::vector<DockingRow> rows_;
  QTreeView* list_;
  QStandardItemModel* table_;
  QLineEdit* keyword_;
  QProgressBar* bar_;
  QMenu* menu_;
};

// Puts both pages into the main window with the tool buttons "专属对接" and "公开专属".
void installDockingPages(MainWindow& window, RequestContextProvider context);

}  // namespace smsdesk::gui
