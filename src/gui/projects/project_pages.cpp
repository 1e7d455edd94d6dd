/*
 * Adds the catalogue page and the send page, each with a tool button, to a main window through an
 * install function that is registered ahead of time and builds both pages over one request-context
 * provider.
 */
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


void installProjectPages(MainWindow& window, AppContext& context) {
  const RequestContextProvider provider = sessionRequestContext(context.session);

  auto* list = new ProjectListPage(provider);
  window.installPage(MainWindow::ProjectListPage, list, QStringLiteral("项目列表"));
  window.installToolButton(QStringLiteral("超级按钮_项目列表"), QStringLiteral("项目列表"),
                           QIcon(QStringLiteral(":/smsdesk/icons/list.png")),
                           [&window, list] {
                             // A click shows the page and fetches the catalogue anew; the send
                             // button further down just switches pages, as its projects are loaded
                             // on firstActivated.
                             window.showPage(MainWindow::ProjectListPage);
                             list->loadCatalogue();
                           });

  auto* send = new SendPageWidget(
      provider, segmentServiceLookup(segmentServiceAddress(context.settings.segmentServiceUrl)));
  window.installPage(MainWindow::SendPage, send, QStringLiteral("发短信"));
  window.installToolButton(QStringLiteral("超级按钮_发短信"), QStringLiteral("发短信"),
                           QIcon(QStringLiteral(":/smsdesk/icons/send.png")),
                           [&window] { window.showPage(MainWindow::SendPage); });
  // The send projects load and the result watcher starts with the window's other workers.
  QObject::connect(&window, &MainWindow::firstActivated, send, &SendPageWidget::startUp);
}

}  // namespace

void registerProjectPages() {
  // The flag turns a second call into a no-op, which keeps the extension from being added twice
  // and a window from getting both pages twice.
  static bool registered = false;
  if (registered) return;
  registered = true;
  addMainWindowExtension(&installProjectPages);
}

}  // namespace smsdesk::gui
