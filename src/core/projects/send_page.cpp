/*
 * Fills the project and send-number boxes, takes a number to send from, submits the message,
 * releases or blacklists the number and polls for the result. Each take starts a new generation in
 * the model; take replies, release replies and polls carry the generation they began with, so one
 * that arrives after a newer take leaves the page alone. A take first clears the page, then shows
 * the number, and last sets the time taken, and only then does the watcher start polling. Commands
 * read a snapshot, block on the platform and write back through the model.
 */
#include "core/projects/send_page.h"

#include <ctime>

#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/project_pickers.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// An index of -1, or one beyond a list that has shrunk, gives empty text instead of an invalid
// read.
std::string itemAt(const std::vector<std::string>& items, int index) {
  return index >= 0 && index < static_cast<int>(items.size()) ? items[index] : std::string();
}

// Entry 0 and no selection both become an empty value, while entry 3 becomes "3".
std::string indexValue(int index) { return index > 0 ? std::to_string(index) : std::string(); }

}  // namespace

std::string SendPageState::projectText() const { return itemAt(projectItems, projectIndex); }
std::string SendPageState::sendNumberText() const { return itemAt(sendNumbers, sendNumberIndex); }

// --- SendPageModel ---------------------------------------------------------------------

bool SendPageModel::updateTake(unsigned long long generation, unsigned fields,
                               const std::function<void(SendPageState&)>& change) {
  // The generation test and the change share one lock, so no new take can slip in between them. A
  // stale caller gets false, with no change and no notification.
  return locked([&](SendPageState& s) {
    if (generation != generation_) return false;
    change(s);
    notify(fields);
    return true;
  });
}

void SendPageModel::setSpecifiedNumber(std::string text) {
  update(kSendSpecified, [&](SendPageState& s) { s.specifiedNumber = std::move(text); });
}

void SendPageModel::setSendContent(std::string text) {
  update(kSendContent, [&](SendPageState& s) { s.sendContent = std::move(text); });
}

void SendPageModel::selectSendNumber(int index) {
  update(kSendNumbers, [&](SendPageState& s) {
    // -1 clears the selection. With three numbers, -1 to 2 are accepted and other values leave the
    // selection as it was.
    if (index >= -1 && index < static_cast<int>(s.sendNumbers.size())) s.sendNumberIndex = index;
  });
}

void SendPageModel::setNoFilter(bool checked) {
  // Stored as the very text that the next take sends in its "loop" parameter.
  update(kSendLoopFlag, [&](SendPageState& s) { s.loopFlag = checked ? "2" : "1"; });
}

SendPageModel::Take SendPageModel::currentTake() const {
  // One lock covers all four values, so the number, its status and its time belong to the
  // generation returned with them.
  return locked([&](const SendPageState& s) {
    return Take{s.number, s.status, takenAt_, generation_};
  });
}

// Starts a take by making earlier generations stale and clearing what the last one showed. A
// specified take keeps the old number on the page until a new one arrives. The specified-number
// box is left alone because take reads it afterwards.
unsigned long long SendPageModel::beginTake(bool keepNumber) {
  return locked([&](SendPageState& s) {
    ++generation_;
    // Without a time the watcher skips the page, so nothing is polled until setTaken.
    takenAt_.reset();
    if (!keepNumber) s.number.clear();
    s.attributionLine.clear();
    s.resultText.clear();
    s.takenTime.clear();
    s.status.clear();
    s.statusLine.clear();
    s.sendContent.clear();
    notify(kSendNumber | kSendAttribution | kSendResult | kSendTakenTime | kSendStatus |
           kSendStatusLine | kSendContent);
    return generation_;
  });
}

bool SendPageModel::setTaken(unsigned long long generation, std::string attributionLine,
                             Clock::TimePoint at, std::string timeText) {
  return locked([&](SendPageState& s) {
    if (generation != generation_) return false;
    // From this moment the watcher may poll, and its waiting limit counts from this time.
    takenAt_ = at;
    s.attributionLine = std::move(attributionLine);
    s.takenTime = std::move(timeText);
    notify(kSendAttribution | kSendTakenTime);
    return true;
  });
}

bool SendPageModel::clearAfterRelease(unsigned long long generation) {
  return locked([&](SendPageState& s) {
    if (generation != generation_) return false;
    // A poll still in flight for the released number now fails the generation test and cannot
    // refill the cleared page.
    ++generation_;
    takenAt_.reset();
    s.number.clear();
    s.specifiedNumber.clear();
    s.sendNumbers.clear();
    s.sendNumberIndex = -1;
    s.sendContent.clear();
    s.resultText.clear();
    s.takenTime.clear();
    s.status.clear();
    notify(kSendNumber | kSendSpecified | kSendNumbers | kSendContent | kSendResult |
           kSendTakenTime | kSendStatus);
    return true;
  });
}

// Operator entry 2, region "默认" and card entry 0 give "2" and two empty values.
SendFilters SendFilters::fromSelection(int operatorIndex, std::string_view regionText,
                                       int cardIndex) {
  return SendFilters{indexValue(operatorIndex),
                     regionText == "默认" ? std::string() : std::string(regionText),
                     indexValue(cardIndex)};
}

// The address is moved into the returned function, so the lookup does not depend on the caller's
// string.
AttributionLookup segmentServiceLookup(std::string serviceAddress) {
  return [address = std::move(serviceAddress)](const std::string& number, const StopSignal* stop) {
    return lookupAttribution(address, number, stop);
  };
}

// --- SendPageCommands -----------------------------------------------------------------------

SendPageCommands::SendPageCommands(SendPageModel& model, RequestContextProvider context,
                                   Clock& clock, AttributionLookup lookup)
    : model_(model), context_(std::move(context)), clock_(clock), lookup_(std::move(lookup)) {}

void SendPageCommands::loadProjects(const SendProjectList& list) {
  model_.update(kSendProjects | kSendNumbers, [&](SendPageState& s) {
    s.projectItems = list.items;
    // With no items, index 0 still reads as empty project text, because itemAt checks the range.
    s.projectIndex = 0;
    s.sendProjectNames = list.names;
    // Without a send project the send-number box keeps what it had.
    if (list.found) s.sendNumbers = allSendNumbers(list.names);
    // Applies to kept numbers as well: the selection returns to the first one.
    s.sendNumberIndex = s.sendNumbers.empty() ? -1 : 0;
  });
}

void SendPageCommands::loadSendProjects(const StopSignal* stop) {
  model_.update(kSendProjects, [](SendPageState& s) {
    s.sendProjectNames.clear();
    s.projectItems.clear();
    s.projectIndex = -1;
  });
  // The boxes are already cleared here, so a stop or a missing answer leaves the project list
  // empty; the send numbers are untouched.
  if (!clock_.pause(Millis(300), stop)) return;
  const RequestContext ctx = context_();
  ApiRequest r(ctx.projectAddress, "xiangmu_ysc", ctx.credentials);
  r.add("l", Composed{"1"});
  const auto answer = askPlatform(r, RequestKind::Query, stop);
  if (!answer) return;
  const std::string& reply = *answer;
  loadProjects(sendProjectsFromFavourites(reply));
}

Notice SendPageCommands::searchSendProjects(std::string_view keyword, const StopSignal* stop) {
  // Spaces inside the keyword go too, and this cleaned form is what is sent. The check comes
  // before the clearing, so an empty keyword leaves the current list in place.
  const std::string cleaned = removeAllSpaces(keyword);
  if (cleaned.empty()) return std::string(kEnterKeywordMessage);
  model_.update(kSendProjects, [](SendPageState& s) {
    s.sendProjectNames.clear();
    s.projectItems.clear();
    s.projectIndex = -1;
  });
  if (!clock_.pause(Millis(100), stop)) return std::nullopt;
  const RequestContext ctx = context_();
  ApiRequest r(ctx.projectAddress, "liebiao_xm", ctx.credentials);
  r.add("lx", Composed{"1"}).add("ss", Typed{cleaned});
  const auto answer = askPlatform(r, RequestKind::Query, stop);
  if (!answer) return std::nullopt;
  const std::string& reply = *answer;
  loadProjects(sendProjectsFromSearch(reply));
  return std::nullopt;
}

void SendPageCommands::chooseProject(int index) {
  model_.update(kSendProjects | kSendNumbers, [&](SendPageState& s) {
    if (index < 0 || index >= static_cast<int>(s.projectItems.size())) return;
    s.projectIndex = index;
    auto numbers = sendNumbersForChoice(s.projectItems[index], s.sendProjectNames);
    // The project stays selected even when it brings no number list; the send-number box then
    // keeps its contents.
    if (!numbers) return;
    s.sendNumbers = std::move(*numbers);
    s.sendNumberIndex = s.sendNumbers.empty() ? -1 : 0;
  });
}

SpecifiedResult SendPageCommands::take(const SendFilters& filters, bool specified,
                                       const StopSignal* stop) {
  using Kind = SpecifiedResult::Kind;
  const auto outcome = [](Kind kind, std::string message = {}) {
    return SpecifiedResult{kind, std::move(message)};
  };
  const unsigned long long generation = model_.beginTake(specified);
  if (!clock_.pause(Millis(300), stop)) return outcome(Kind::Stopped);
  // Read after the pause, so a project or number changed during those 300 ms is the one used.
  const SendPageState s = model_.snapshot();
  // Spaces do not count towards the length: six digits are refused and seven pass. The request
  // below still carries the text as typed.
  if (specified && gbkLength(removeAllSpaces(s.specifiedNumber)) <= 6)
    return outcome(Kind::NotRun, "指定手机号码错误");
  const std::string project = s.projectText();
  // Ends without a message, so the buttons show nothing, although beginTake has already cleared
  // the page.
  if (!requestableProject(project)) return outcome(Kind::NotRun);
  const long long id = projectIdOf(project);

  const RequestContext ctx = context_();
  ApiRequest r(ctx.numberServerAddress, "yh_qh", ctx.credentials);
  r.add("id", Composed{std::to_string(id)})
      .add("operator", Composed{filters.operatorValue})
      .add("region", Composed{filters.region})
      .add("card", Composed{filters.card})
      .add("loop", Composed{s.loopFlag});
  if (specified) r.add("phone", Typed{s.specifiedNumber});
  const auto answer = askPlatform(r, RequestKind::Action, stop);
  if (!answer) return outcome(Kind::Stopped);
  const std::string& reply = *answer;
  const BarReply bar(reply);
  // Tested before the flag, so that an empty reply counts as no answer and not as a refusal with
  // blank text.
  if (bar.size() == 0) return outcome(Kind::NoAnswer);
  if (!bar.flagSuccess()) return outcome(Kind::Refused, reply);
  // A success flag without a number is no number, and there are no words to show.
  if (bar.field(2).empty()) return outcome(Kind::Refused);

  const std::string number = bar.field(2);
  // The platform holds the number now, whether or not this window still shows it.
  history().taken(std::to_string(id), projectNameOfItem(project), number);
  // False means a newer take owns the page: the lookup and the time are skipped, but the result is
  // still Added because the number was obtained.
  if (!model_.updateTake(generation, kSendNumber, [&](SendPageState& st) { st.number = number; }))
    return outcome(Kind::Added);
  // The number is already on the page, so a slow lookup delays only the attribution and the start
  // of polling. A missing lookup function and an empty result both end as "未知".
  std::string province = lookup_ ? lookup_(number, stop) : std::string();
  if (province.empty()) province = "未知";
  // The clock is read after the lookup, so time spent there does not use up the watcher's waiting
  // limit.
  model_.setTaken(generation, "号码归属地: " + province, clock_.now(), localDateTimeText());
  return outcome(Kind::Added);
}

namespace {

// What the buttons show of a take: the refusal or a check's message as it came.
Notice noticeOf(const SpecifiedResult& result) {
  // Outcomes without text, such as a stop or no answer, become no notice at all.
  if (result.message.empty()) return std::nullopt;
  return result.message;
}

}  // namespace

Notice SendPageCommands::takeSendNumber(const SendFilters& filters, const StopSignal* stop) {
  return noticeOf(take(filters, false, stop));
}

Notice SendPageCommands::takeSpecifiedSendNumber(const SendFilters& filters,
                                                 const StopSignal* stop) {
  return noticeOf(take(filters, true, stop));
}

// Compares parsed ids, not item texts, and returns the first match or -1.
int SendPageCommands::listedProject(long long id) const {
  const SendPageState s = model_.snapshot();
  for (std::size_t i = 0; i < s.projectItems.size(); ++i)
    if (projectIdOf(s.projectItems[i]) == id) return static_cast<int>(i);
  return -1;
}

SpecifiedResult SendPageCommands::retakeSpecified(const std::string& projectId,
                                                  const std::string& number,
                                                  const StopSignal* stop) {
  // The brackets let a bare id go through the same parser as the list items: "17" is read as
  // "[17]".
  const long long id = projectIdOf("[" + projectId + "]");
  if (!requestableProjectId(id) || number.empty()) return {};
  int index = listedProject(id);
  if (index < 0) {
    // As the user would: search the project by its id, then choose it.
    searchSendProjects(projectId, stop);
    // Checked before the second look at the list, so a stopped search is not reported as a missing
    // project.
    if (stop && stop->stopRequested()) return {SpecifiedResult::Kind::Stopped, {}};
    index = listedProject(id);
    if (index < 0) return {SpecifiedResult::Kind::Refused, "发短信页找不到项目[" + projectId + "]"};
  }
  chooseProject(index);
  // The project and the number must both be in the model before take, which reads them from its
  // own snapshot.
  model_.setSpecifiedNumber(number);
  return take(SendFilters{}, true, stop);
}

Notice SendPageCommands::submitSendContent(const StopSignal* stop) {
  // Read before the pause, unlike in take: what is sent is exactly what the checks below passed,
  // and edits made during the 300 ms are not included.
  const SendPageState s = model_.snapshot();
  if (gbkLength(removeAllSpaces(s.number)) <= 6) return std::string("手机号码错");
  const std::string sendNumber = s.sendNumberText();
  if (sendNumber.empty()) return std::string("请选择发送号码");
  // Text of only spaces is refused, but accepted content goes out with its spaces.
  if (removeAllSpaces(s.sendContent).empty()) return std::string("请输入发送内容");
  if (!requestableProject(s.projectText())) return std::nullopt;
  const long long id = projectIdOf(s.projectText());
  if (!clock_.pause(Millis(300), stop)) return std::nullopt;

  const RequestContext ctx = context_();
  ApiRequest r(ctx.sendSmsAddress, "fdx_tj", ctx.credentials);
  r.add("id", Composed{std::to_string(id)})
      .add("send", Composed{sendNumber})
      .add("phone", Typed{s.number})
      .add("content", Typed{s.sendContent});
  const auto answer =
      askPlatform(r, RequestKind::Action, stop, AskOptions{.phaseTimeoutMs = kSendSubmitTimeoutMs});
  if (!answer) return std::nullopt;
  const std::string& reply = *answer;
  // Any reply is returned for display, success included, and the page keeps its number and
  // content.
  return reply;
}

Notice SendPageCommands::endNumber(std::string_view endpoint, const StopSignal* stop) {
  // Must be read before the snapshot. If a take starts in between, the old generation is paired
  // with the newer number and the clearing is refused; in the reverse order, an old number could
  // be paired with the new generation and the newer take would be wiped.
  const unsigned long long generation = model_.currentTake().generation;
  const SendPageState s = model_.snapshot();
  if (!requestableProject(s.projectText()) || s.number.empty()) return std::nullopt;
  const long long id = projectIdOf(s.projectText());
  const RequestContext ctx = context_();
  ApiRequest r(ctx.releaseAddress, std::string(endpoint), ctx.credentials);
  r.add("id", Composed{std::to_string(id)}).add("phone", Typed{s.number});
  const auto answer = askPlatform(r, RequestKind::Action, stop);
  if (!answer) return std::nullopt;
  const std::string& reply = *answer;
  if (contains(reply, "成功")) {
    // Recorded whether or not the page still shows the number, since the platform has accepted the
    // end of it.
    history().ended(s.number, std::to_string(id),
                    endpoint == "yh_lh" ? HistoryEnd::Blacklisted : HistoryEnd::Released);
    // A number taken while the reply was on its way stays.
    model_.clearAfterRelease(generation);
    return std::nullopt;
  }
  // Without the success word the number stays on the page, so the user can try again.
  return reply;
}

Notice SendPageCommands::releaseSendNumber(const StopSignal* stop) {
  return endNumber("yh_sf", stop);
}
Notice SendPageCommands::blacklistSendNumber(const StopSignal* stop) {
  return endNumber("yh_lh", stop);
}

void SendPageCommands::setHistory(HistoryTap history) {
  std::lock_guard lock(historyMutex_);
  history_ = std::move(history);
}

// Returns a copy, so the history is called after the mutex has been released.
HistoryTap SendPageCommands::history() const {
  std::lock_guard lock(historyMutex_);
  return history_;
}

std::string SendPageCommands::numberToCopy() const { return model_.snapshot().number; }

std::optional<std::string> SendPageCommands::resultToCopy() const {
  std::string text = model_.snapshot().resultText;
  if (text.empty()) return std::nullopt;
  return text;
}

// --- SendResultWatcher -----------------------------------------------------------------

SendResultWatcher::SendResultWatcher(SendPageModel& model, RequestContextProvider context,
                                     Clock& clock)
    : model_(model), context_(std::move(context)), clock_(clock) {}

// The result of a cycle is ignored: idle and polling rounds are followed by the same pause, and a
// stop during it ends the loop.
void SendResultWatcher::run(const StopSignal& stop) {
  while (!stop.stopRequested()) {
    runCycle(&stop);
    if (!clock_.pause(kBetweenWaitRounds, &stop)) break;
  }
}

// Runs one round and returns true once a request was made, even if no answer came. False means a
// check, the waiting limit or a stop ended the round earlier.
bool SendResultWatcher::runCycle(const StopSignal* stop) {
  const std::string project = model_.snapshot().projectText();
  if (!projectAboveFirstId(project)) return false;
  const long long id = projectIdOf(project);
  const SendPageModel::Take take = model_.currentTake();
  if (!take.takenAt) return false;
  // The status is the memory between rounds: a "成功" or "失败" written below ends polling until the
  // next take clears it.
  if (take.number.empty() || contains(take.status, "已停止获取原因") ||
      contains(take.status, "成功") || contains(take.status, "失败"))
    return false;

  // Tested before statusWaiting, so a take that is still open runs out even when its status would
  // not allow another poll.
  if (waitExpired(*take.takenAt, clock_.now())) {
    model_.updateTake(take.generation, kSendStatus | kSendStatusLine, [](SendPageState& s) {
      s.status = kSendStoppedReason;
      s.statusLine = kSendStoppedReason;
    });
    return false;
  }
  if (!statusWaiting(take.status)) return false;

  if (!clock_.pause(kBeforeWaitRequest, stop)) return false;
  const RequestContext ctx = context_();
  ApiRequest r(ctx.codeServerAddress, "yh_qm", ctx.credentials);
  r.add("id", Composed{std::to_string(id)}).add("phone", Typed{take.number});
  const auto answer = askPlatform(r, RequestKind::Poll, stop);
  if (!answer) return true;
  const std::string& reply = *answer;

  const BarReply bar(clipPlatformText(reply));
  const std::string& message = bar.field(3);
  // Written only while the page still holds the number that was asked about.
  if (bar.size() < 3) {
    // Too short to hold a message, so the whole reply serves as both status and line.
    model_.updateTake(take.generation, kSendStatus | kSendStatusLine, [&](SendPageState& s) {
      s.status = bar.text();
      s.statusLine = bar.text();
    });
  } else if (!bar.flagSuccess()) {
    // The letter tag makes each poll visibly change the line.
    const std::string line = message + " [" + randomLetters(1, LetterCase::Lower) + "]";
    model_.updateTake(take.generation, kSendStatus | kSendStatusLine, [&](SendPageState& s) {
      // The status keeps the bare message because the next round tests it; the random tag belongs
      // only in the displayed line.
      s.status = message;
      s.statusLine = line;
    });
  } else if (contains(message, "成功") || contains(message, "失败")) {
    // A message holding both words counts as success. The short word goes into the status to end
    // polling, and the line keeps the full message.
    const char* final = contains(message, "成功") ? "成功" : "失败";
    model_.updateTake(take.generation, kSendStatus | kSendStatusLine, [&](SendPageState& s) {
      s.status = final;
      s.statusLine = message;
    });
  } else {
    // The status is left alone, so later rounds keep asking until a final word arrives or the wait
    // runs out.
    model_.updateTake(take.generation, kSendResult,
                      [&](SendPageState& s) { s.resultText = message; });
  }
  return true;
}

}  // namespace smsdesk
