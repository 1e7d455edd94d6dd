#include "projects/project_pages.h"

#include <QIcon>
#include <QToolButton>

#include "app/app_context.h"
#include "numbers/frame_workers.h"
#include "numbers/main_window.h"
#include "projects/project_list_page.h"
#include "projects/send_page_widget.h"

namespace smsdesk::gui {

namespace {

// The setting holds the whole lookup URL; the lookup wants scheme, host and port.
std::string segmentAddressOf(const std::string& setting) {
  if (setting.size() >= kSegmentServicePath.size() &&
      setting.compare(setting.size() - kSegmentServicePath.size(), kSegmentServicePath.size(),
                      kSegmentServicePath) == 0)
    return setting.substr(0, setting.size() - kSegmentServicePath.size());
  return setting;
}

void installProjectPages(MainWindow& window, AppContext& context) {
  const ProjectContextProvider provider = sessionProjectContext(context.session);

  auto* list = new ProjectListPage(provider);
  window.installPage(MainWindow::ProjectListPage, list, QStringLiteral("项目列表"));
  window.installToolButton(QStringLiteral("超级按钮_项目列表"), QStringLiteral("项目列表"),
                           QIcon(QStringLiteral(":/smsdesk/icons/list.png")),
                           [&window, list] {
                             window.showPage(MainWindow::ProjectListPage);
                             list->loadCatalogue();
                           });

  auto* send = new SendPageWidget(
      provider, segmentServiceLookup(segmentAddressOf(context.settings.segmentServiceUrl)));
  window.installPage(MainWindow::SendPage, send, QStringLiteral("发短信"));
  window.installToolButton(QStringLiteral("超级按钮_发短信"), QStringLiteral("发短信"),
                           QIcon(QStringLiteral(":/smsdesk/icons/send.png")),
                           [&window] { window.showPage(MainWindow::SendPage); });
  // The send projects load and the result watcher starts with the window's other workers.
  QObject::connect(&window, &MainWindow::firstActivated, send, &SendPageWidget::startUp);
}

}  // namespace

void registerProjectPages() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  addMainWindowExtension(&installProjectPages);
}

}  // namespace smsdesk::gui
