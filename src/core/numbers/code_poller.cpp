#include "core/numbers/code_poller.h"

#include <chrono>

#include "core/common/platform_rules.h"
#include "core/net/platform_reply.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace smsdesk {

std::string cutCode(std::string_view sms) {
  // Same as the first match of "[0-9][0-9]{0,}": ASCII digits only.
  std::size_t start = 0;
  while (start < sms.size() && !(sms[start] >= '0' && sms[start] <= '9')) ++start;
  std::size_t end = start;
  while (end < sms.size() && sms[end] >= '0' && sms[end] <= '9') ++end;
  return std::string(sms.substr(start, end - start));
}

bool statusFinal(std::string_view status) {
  return status.find(kStoppedMarker) != std::string_view::npos ||
         status.find(kStatusArrived) != std::string_view::npos;
}

CodePoller::CodePoller(NumberList& list, RequestContextProvider context,
                       const SharedText& selectedProject, Clock& clock, Events events,
                       HistoryTap history)
    : list_(list),
      context_(std::move(context)),
      selectedProject_(selectedProject),
      clock_(clock),
      events_(std::move(events)),
      history_(std::move(history)) {}

void CodePoller::run(const StopSignal& stop) {
  while (!stop.stopRequested()) {
    runPass(stop);
    if (!clock_.pause(kBetweenWaitRounds, &stop)) break;
  }
}

int CodePoller::runPass(const StopSignal& stop) {
  int requests = 0;
  for (const RowId id : list_.ids()) {
    if (stop.stopRequested()) break;
    const std::string project = selectedProject_.get();
    const long long projectId = projectIdOf(project);
    const auto row = requestableProjectId(projectId) ? list_.find(id) : std::nullopt;
    if (row && row->takenAt && !row->takenText.empty() && !statusFinal(row->status)) {
      if (waitExpired(*row->takenAt, clock_.now())) {
        bool stopped = false;
        list_.updateIf(id, row->number, [&](NumberRow& r) {
          if (!statusFinal(r.status)) {
            r.status = std::string(kStatusStopped);
            stopped = true;
          }
        });
        if (stopped) history_.ended(row->number, row->projectId, HistoryEnd::TimedOut);
      } else if (statusWaiting(row->status)) {
        const bool marked = list_.updateIf(
            id, row->number, [](NumberRow& r) { r.status = std::string(kStatusReading); });
        if (marked && !clock_.pause(kBeforeWaitRequest, &stop)) {
          list_.updateIf(id, row->number, [&](NumberRow& r) {
            if (r.status == kStatusReading) r.status = row->status;
          });
          break;
        }
        if (marked) {
          const RequestContext context = context_();
          ApiRequest request(context.codeServerAddress, "yh_qm", context.credentials);
          request.add("id", Composed{std::to_string(projectId)})
              .add("phone", Composed{row->number});
          const auto answer = askPlatform(request, RequestKind::Poll, &stop);
          ++requests;
          if (!answer) {
            // Cut short: leave the row to be asked again rather than blank by accident.
            list_.updateIf(id, row->number, [&](NumberRow& r) {
              if (r.status == kStatusReading) r.status = row->status;
            });
            break;
          }
          const BarReply reply(*answer);
          if (reply.size() < 3) {
            list_.updateIf(id, row->number,
                           [&](NumberRow& r) { r.status = clipPlatformText(reply.text()); });
          } else if (!reply.flagSuccess()) {
            list_.updateIf(id, row->number,
                           [&](NumberRow& r) { r.status = clipPlatformText(reply.field(3)); });
          } else {
            const std::string sms = clipPlatformText(reply.field(3));
            const CodeArrived arrived{row->number, sms, cutCode(sms)};
            // Kept before it is shown: whatever happens to the process after this, the
            // code is in the history.
            const std::string selectedId = std::to_string(projectId);
            const bool sameProject = row->projectId.empty() || row->projectId == selectedId;
            history_.code(row->projectId.empty() ? selectedId : row->projectId,
                          sameProject ? projectNameOfItem(project) : std::string(), row->number,
                          arrived.sms, arrived.code);
            const bool written = list_.updateIf(id, row->number, [&](NumberRow& r) {
              r.status = std::string(kStatusArrived);
              r.sms = arrived.sms;
              r.code = arrived.code;
            });
            if (written && events_.codeArrived) events_.codeArrived(arrived);
          }
        }
      }
    }
    if (!clock_.pause(Millis(100), &stop)) break;
  }
  return requests;
}

}  // namespace smsdesk
