#include "core/channels/channel_model.h"

#include <algorithm>
#include <ctime>

#include "core/channels/channel_replies.h"
#include "core/net/text.h"
#include "core/numbers/code_poller.h"
#include "core/session/platform_call.h"
#include "core/session/request_context.h"

namespace smsdesk::channels {
namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

ChannelModel::ChannelModel(const ChannelVariant& variant, ChannelContextProvider context,
                           Clock& clock)
    : variant_(variant), context_(std::move(context)), clock_(clock) {}

void ChannelModel::setHistory(HistoryTap history) {
  locked([&](ChannelState&) { history_ = std::move(history); });
}

HistoryTap ChannelModel::history() const {
  return locked([this](const ChannelState&) { return history_; });
}

void ChannelModel::holdNumber(Hold& h, const ChannelState& state, const std::string& project,
                              const std::string& number) {
  ++h.generation;
  h.since = clock_.now();
  h.number = number;
  // An item "[id]name ..." names its project; a keyword is its own name.
  h.projectId = project.rfind('[', 0) == 0 ? itemId(project) : std::string();
  h.projectName = h.projectId.empty() ? project : projectNameOfItem(project);
  HistoryTap tap = history_;
  if (variant_.kind == ChannelKind::Modes && state.exclusiveMode)
    tap.source += kExclusiveModeSource;
  h.source = tap.source;
  tap.taken(h.projectId, h.projectName, number);
}

void ChannelModel::change(const std::function<unsigned(ChannelState&, Hold&)>& apply) {
  locked([&](ChannelState& s) { notify(apply(s, hold_)); });
}

void ChannelModel::setStatus(std::string text) {
  change([&](ChannelState& s, Hold&) {
    s.status = std::move(text);
    return unsigned(kChannelStatus);
  });
}

void ChannelModel::setNumberBox(std::string text) {
  // The window's own edit: nothing to tell it back.
  locked([&](ChannelState& s) { s.numberBox = std::move(text); });
}

void ChannelModel::setSelection(std::string projectItem, std::string exclusiveItem) {
  locked([&](ChannelState&) {
    selectedProject_ = std::move(projectItem);
    selectedExclusive_ = std::move(exclusiveItem);
  });
}

void ChannelModel::setExclusiveMode(bool on) {
  ++exclusiveLoads_;
  change([&](ChannelState& s, Hold&) {
    s.exclusiveMode = on;
    s.projects.clear();
    s.exclusives.clear();
    selectedProject_.clear();
    selectedExclusive_.clear();
    return unsigned(kChannelMode | kChannelProjects | kChannelExclusives);
  });
}

bool ChannelModel::exclusive() const {
  return variant_.kind == ChannelKind::Modes &&
         locked([](const ChannelState& s) { return s.exclusiveMode; });
}

std::string ChannelModel::valueOf(const Param& param, const Values& v) const {
  switch (param.source) {
    case Source::Empty:
      return {};
    case Source::ItemId:
      return itemId(v.input ? v.input->projectItem : std::string());
    case Source::ExclusiveId:
      return itemId(v.input ? v.input->exclusiveItem : std::string());
    case Source::ProjectItem:
      return v.input ? v.input->projectItem : std::string();
    case Source::Filter: {
      if (!v.input || param.filter < 0 || param.filter >= static_cast<int>(variant_.filters.size()))
        return {};
      const auto& texts = v.input->filterTexts;
      const std::size_t i = static_cast<std::size_t>(param.filter);
      const std::string text = i < texts.size() ? texts[i] : std::string();
      return variant_.filters[i].codeIsText ? text : variant_.filters[i].codeOf(text);
    }
    case Source::Number:
      return v.checkedNumber;
    case Source::NumberAsTyped:
      return v.numberBox;
    case Source::PollProjectId:
      return v.number.pollProjectId;
    case Source::OrderId:
      return v.number.orderId;
    case Source::ReleaseProjectId:
      return v.number.releaseProjectId;
    case Source::SelectedNowId:
      return v.selectedNowId;
    case Source::Keyword:
      return v.input ? v.input->searchBox : std::string();
    case Source::SearchKey:
      return v.searchKey;
  }
  return {};
}

ChannelModel::Answer ChannelModel::ask(const Request& request, const Values& values,
                                       const StopSignal& stop) {
  const ChannelContext context = context_();
  ApiRequest r(context.channelAddress, request.endpoint, context.credentials);
  for (const Param& param : request.params) {
    // Every value is escaped whole: typed text and platform text alike can hold "&" or "#",
    // and neither may change the shape of the request.
    r.add(param.key, Typed{valueOf(param, values)});
  }
  // Takes and releases change the platform's state; everything else is read only when it is
  // the platform's own reply (a search, a list, a poll), so no box shows a proxy's page.
  const bool action = &request == &variant_.take || &request == &variant_.takeExclusive ||
                      &request == &variant_.specified || &request == &variant_.specifiedExclusive ||
                      &request == &variant_.release;
  return askPlatform(r, action ? RequestKind::Action : RequestKind::Poll, &stop);
}

void ChannelModel::openChannel(const StopSignal& stop) {
  if (variant_.noticePath.empty()) return;
  const ChannelContext context = context_();
  const auto notice =
      askAddress(variant_.noticePath, ApiRequest::bareUrl(context.websiteHost, variant_.noticePath),
                 RequestKind::Poll, &stop, AskOptions{.form = ReplyForm::Bytes});
  if (!notice) return;
  // The notice files are UTF-8.
  std::string text = sanitizeUtf8(*notice);
  change([&](ChannelState& s, Hold&) {
    s.notice = std::move(text);
    return unsigned(kChannelNotice);
  });
  loadCountries(stop);
}

void ChannelModel::loadCountries(const StopSignal& stop) {
  if (variant_.countriesPath.empty()) return;
  // The country list is public: asked for without the account.
  const ChannelContext context = context_();
  const auto text = askAddress(variant_.countriesPath,
                               ApiRequest::bareUrl(context.channelAddress, variant_.countriesPath),
                               RequestKind::Poll, &stop);
  if (!text) return;
  std::vector<std::string> items = parseBreakList(*text);
  change([&](ChannelState& s, Hold&) {
    s.countries = std::move(items);
    return unsigned(kChannelCountries);
  });
}

Notice ChannelModel::search(const ChannelInput& input, const StopSignal& stop) {
  if (!variant_.search.defined()) return std::nullopt;
  if (input.searchBox == variant_.searchPlaceholder) return std::string(kNoticeEnterSearch);
  const std::string key = removeAllSpaces(input.searchBox);
  if (key.empty()) return std::string(kNoticeEnterSearch);
  if (variant_.kind == ChannelKind::Exclusive) return exclusiveSearch(input, key, stop);
  const bool exclusiveMode = exclusive();
  change([&](ChannelState& s, Hold&) {
    s.projects.clear();
    s.status = kStatusSearching;
    unsigned fields = kChannelProjects | kChannelStatus;
    if (variant_.kind == ChannelKind::Modes) {
      s.exclusives.clear();
      fields |= kChannelExclusives;
    }
    return fields;
  });
  if (!clock_.pause(kPauseBeforeSearch, &stop)) return std::nullopt;
  Values values{&input};
  values.searchKey = key;
  const Answer a = ask(variant_.search, values, stop);
  if (!a) return std::nullopt;
  std::optional<std::vector<std::string>> items = parseSearchReply(*a, !exclusiveMode);
  change([&](ChannelState& s, Hold&) {
    s.status = items ? std::string(kStatusSearched) : *a;
    s.projects = items ? *items : std::vector<std::string>{};
    return unsigned(kChannelProjects | kChannelStatus);
  });
  if (exclusiveMode && items && !items->empty() && !items->front().empty())
    loadExclusiveProjects(items->front(), stop);
  if (!items || items->empty()) {
    change([&](ChannelState& s, Hold&) {
      s.projects.emplace_back(kNoResultItem);
      return unsigned(kChannelProjects);
    });
  }
  return std::nullopt;
}

Notice ChannelModel::exclusiveSearch(const ChannelInput& input, const std::string& key,
                                     const StopSignal& stop) {
  change([&](ChannelState& s, Hold&) {
    s.projects.clear();
    s.exclusives.clear();
    s.status = kStatusSearching;
    return unsigned(kChannelProjects | kChannelExclusives | kChannelStatus);
  });
  if (!clock_.pause(kPauseBeforeSearch, &stop)) return std::nullopt;
  Values values{&input};
  values.searchKey = key;
  const Answer a = ask(variant_.search, values, stop);
  if (!a) return std::nullopt;
  std::vector<std::string> items;
  std::string status(kStatusSearched);
  if (variant_.searchReply == SearchReply::BreakLines) {
    // The reply itself is never shown: an error text reads as no result.
    items = parseBreakList(*a);
  } else if (auto json = parseSearchReply(*a, false)) {
    items = std::move(*json);
  } else {
    status = *a;
  }
  if (items.empty()) items.emplace_back(kNoResultItem);
  change([&](ChannelState& s, Hold&) {
    s.projects = std::move(items);
    s.exclusives.clear();
    s.status = std::move(status);
    return unsigned(kChannelProjects | kChannelExclusives | kChannelStatus);
  });
  return std::nullopt;
}

void ChannelModel::loadExclusiveList(const std::string& projectItem, const StopSignal& stop) {
  change([&](ChannelState& s, Hold&) {
    s.exclusives.clear();
    s.status = kStatusExclusiveSearching;
    return unsigned(kChannelStatus | kChannelExclusives);
  });
  if (!clock_.pause(kPauseBeforeExclusiveList, &stop)) return;
  ChannelInput input;
  input.projectItem = projectItem;
  const Answer a = ask(variant_.exclusiveList, Values{&input}, stop);
  if (!a) return;
  std::vector<std::string> items = parseBreakList(*a);
  if (items.empty()) items.emplace_back(kNoExclusiveItem);
  change([&](ChannelState& s, Hold&) {
    s.exclusives = std::move(items);
    s.status = kStatusSearched;
    return unsigned(kChannelExclusives | kChannelStatus);
  });
}

const std::string& ChannelModel::takeItem(const ChannelInput& input) const {
  return variant_.kind == ChannelKind::Exclusive || exclusive() ? input.exclusiveItem
                                                                : input.projectItem;
}

std::string ChannelModel::releaseIdFor(const ChannelInput& input) const {
  if (variant_.kind != ChannelKind::Exclusive) return itemId(input.projectItem);
  return variant_.releaseIdBeforeDash ? beforeDash(itemId(input.exclusiveItem)) : std::string();
}

void ChannelModel::loadExclusiveProjects(const std::string& projectItem, const StopSignal& stop) {
  if (variant_.kind == ChannelKind::Exclusive) {
    // An empty search list sends nothing.
    if (!projectItem.empty()) loadExclusiveList(projectItem, stop);
    return;
  }
  if (!variant_.exclusiveList.defined() || !exclusive() || projectItem.empty()) return;
  // The list belongs to the project chosen last: a late reply for an earlier choice would let
  // a take send another project's exclusive id.
  const unsigned long long load = ++exclusiveLoads_;
  change([&](ChannelState& s, Hold&) {
    s.status = kStatusExclusiveLoading;
    s.exclusives.clear();
    return unsigned(kChannelStatus | kChannelExclusives);
  });
  if (!clock_.pause(kPauseBeforeExclusiveList, &stop)) return;
  ChannelInput input;
  input.projectItem = projectItem;
  const Answer a = ask(variant_.exclusiveList, Values{&input}, stop);
  if (!a) return;
  const ExclusiveList list = parseExclusiveList(*a);
  if (list.kind == ExclusiveList::Kind::NoAnswer) return;
  change([&](ChannelState& s, Hold&) {
    if (load != exclusiveLoads_.load() || !s.exclusiveMode) return 0u;
    if (list.kind == ExclusiveList::Kind::Message) {
      s.status = list.message;
      return unsigned(kChannelStatus);
    }
    s.exclusives = list.items;
    s.status = kStatusSearched;
    return unsigned(kChannelExclusives | kChannelStatus);
  });
}

bool ChannelModel::acceptTake(const std::string& reply, const std::string& releaseProjectId,
                              const std::string& project) {
  const TakeReply take = parseTakeReply(reply);
  if (!take.success) return false;
  ChannelNumber number;
  std::string phone;
  if (variant_.takeLayout == TakeLayout::NumberInField2) {
    phone = take.field(2);
  } else {
    number.releaseProjectId = releaseProjectId;
    number.pollProjectId = take.field(2);
    phone = take.field(3);
    number.orderId = take.field(4);
  }
  // A success without a number holds nothing that could be polled or released.
  if (variant_.kind == ChannelKind::Foreign) phone = removeAllSpaces(phone);
  if (phone.empty()) return false;
  change([&](ChannelState& s, Hold& h) {
    s.number = number;
    s.numberBox = phone;
    s.locked = true;
    holdNumber(h, s, project, phone);
    return unsigned(kChannelNumberBox | kChannelLock);
  });
  return true;
}

Notice ChannelModel::take(const ChannelInput& input, const StopSignal& stop) {
  if (variant_.kind == ChannelKind::Keyword) return keywordTake(input, false, stop);
  if (variant_.kind == ChannelKind::Foreign) {
    // No status and no pause before the request.
    if (input.searchBox == variant_.searchPlaceholder || input.searchBox.empty())
      return std::string(kNoticeNoKeyword);
    const Answer a = ask(variant_.take, Values{&input}, stop);
    if (!a) return std::nullopt;
    if (!acceptTake(*a, {}, input.searchBox)) setStatus(*a);
    return std::nullopt;
  }
  const bool exclusiveMode = exclusive();
  if (takeItem(input).empty()) return variant_.chooseNotice;
  setStatus(std::string(kStatusTaking));
  if (!clock_.pause(Millis{variant_.takePauseMs}, &stop)) return std::nullopt;
  const Answer a =
      ask(exclusiveMode ? variant_.takeExclusive : variant_.take, Values{&input}, stop);
  if (!a) return std::nullopt;
  if (!acceptTake(*a, releaseIdFor(input), takeItem(input))) setStatus(*a);
  return std::nullopt;
}

Notice ChannelModel::foreignSpecified(const ChannelInput& input, const StopSignal& stop) {
  if (input.searchBox == variant_.searchPlaceholder || input.searchBox.empty())
    return std::string(kNoticeNoKeyword);
  if (input.numberBox.empty()) return std::string(kNoticeEnterPhone);
  std::string number = removeAllSpaces(input.numberBox);
  if (number.empty()) return std::string(kNoticeEnterNumber);
  const std::string country = input.filterTexts.empty() ? std::string() : input.filterTexts[0];
  for (const auto& [name, prefix] : variant_.countryPrefixes)
    if (country == name && number.rfind(prefix, 0) != 0) number = prefix + number;
  change([&](ChannelState& s, Hold&) {
    s.numberBox = number;
    return unsigned(kChannelNumberBox);
  });
  Values values{&input};
  values.checkedNumber = number;
  const Answer a = ask(variant_.specified, values, stop);
  if (!a) return std::nullopt;
  if (!acceptTake(*a, {}, input.searchBox)) setStatus(*a);
  return std::nullopt;
}

Notice ChannelModel::takeSpecified(const ChannelInput& input, const StopSignal& stop) {
  if (variant_.kind == ChannelKind::Keyword) return keywordTake(input, true, stop);
  if (variant_.kind == ChannelKind::Foreign) return foreignSpecified(input, stop);
  const bool exclusiveMode = exclusive();
  if (takeItem(input).empty()) return variant_.chooseNotice;
  const std::string number = removeAllSpaces(input.numberBox);
  const auto check = [&]() -> Notice {
    if (!isMobileNumber(number)) return std::string(kNoticeBadNumber);
    return std::nullopt;
  };
  switch (variant_.specifiedFlow) {
    case SpecifiedFlow::StatusThenCheck:
      setStatus(std::string(kStatusTaking));
      if (Notice n = check()) return n;
      break;
    case SpecifiedFlow::StatusPauseThenCheck:
      setStatus(std::string(kStatusTaking));
      if (!clock_.pause(kPauseBeforeTake, &stop)) return std::nullopt;
      if (Notice n = check()) return n;
      break;
    case SpecifiedFlow::CheckThenStatusPause:
      if (Notice n = check()) return n;
      setStatus(std::string(kStatusTaking));
      if (!clock_.pause(kPauseBeforeTake, &stop)) return std::nullopt;
      break;
    case SpecifiedFlow::CheckOnly:
      if (number.empty()) return std::string(kNoticeEnterNumber);
      if (Notice n = check()) return n;
      break;
    case SpecifiedFlow::KeywordAsTyped:
      break;
  }
  Values values{&input};
  values.checkedNumber = number;
  const Answer a =
      ask(exclusiveMode ? variant_.specifiedExclusive : variant_.specified, values, stop);
  if (!a) return std::nullopt;
  if (!acceptTake(*a, releaseIdFor(input), takeItem(input))) setStatus(*a);
  return std::nullopt;
}

std::string ChannelModel::retake(const std::string& projectId, const std::string& projectName,
                                 const std::string& number, const StopSignal& stop) {
  const bool keyword =
      variant_.kind == ChannelKind::Keyword || variant_.kind == ChannelKind::Foreign;
  if (number.empty() || (keyword ? projectName.empty() : projectId.empty()))
    return std::string(kRetakeNothing);
  if (variant_.kind == ChannelKind::Foreign &&
      locked([](const ChannelState& s) { return s.countries.empty(); }))
    loadCountries(stop);
  if (stop.stopRequested()) return {};

  ChannelInput input;
  input.numberBox = number;
  const std::string item = "[" + projectId + "]" + projectName;
  if (keyword)
    input.searchBox = projectName;
  else if (variant_.kind == ChannelKind::Exclusive || exclusive())
    input.exclusiveItem = item;
  else
    input.projectItem = item;
  std::string country;
  std::optional<std::string> held;
  long long generation = 0;
  change([&](ChannelState& s, Hold& hold) -> unsigned {
    if (s.locked) {
      held = s.numberBox;
      return 0;
    }
    generation = hold.generation;
    if (variant_.kind == ChannelKind::Foreign) {
      // The country whose prefix the number has, else the first of the list.
      for (const auto& [name, prefix] : variant_.countryPrefixes)
        if (number.rfind(prefix, 0) == 0 &&
            std::find(s.countries.begin(), s.countries.end(), name) != s.countries.end())
          country = name;
      if (country.empty() && !s.countries.empty()) country = s.countries.front();
      s.retakeCountry = country;
    }
    unsigned fields = kChannelRetakeChoice | kChannelNumberBox;
    if (keyword) {
      s.searchBox = input.searchBox;
    } else if (!input.exclusiveItem.empty()) {
      s.exclusives = {input.exclusiveItem};
      selectedExclusive_ = input.exclusiveItem;
      fields |= kChannelExclusives;
    } else {
      s.projects = {input.projectItem};
      selectedProject_ = input.projectItem;
      fields |= kChannelProjects;
    }
    s.numberBox = number;
    return fields;
  });
  if (held) return "本窗口正持有号码 " + *held + "，请先释放";
  for (const Filter& filter : variant_.filters) {
    if (filter.codeIsText)
      input.filterTexts.push_back(country);
    else
      input.filterTexts.push_back(filter.choices.empty() ? std::string()
                                                         : filter.choices.front().text);
  }

  if (Notice notice = takeSpecified(input, stop)) return *notice;
  if (stop.stopRequested()) return {};
  std::string answer;
  locked([&](const ChannelState& s) {
    if (hold_.generation != generation && !hold_.number.empty())
      answer = "取号成功：" + hold_.number;
    else
      answer = s.status.empty() ? std::string(kRetakeNoAnswer) : s.status;
  });
  return answer;
}

Notice ChannelModel::keywordTake(const ChannelInput& input, bool specified,
                                 const StopSignal& stop) {
  if (input.searchBox == variant_.searchPlaceholder || input.searchBox.empty())
    return std::string(kNoticeNoKeyword);
  if (specified && input.numberBox.empty()) return std::string(kNoticeEnterPhone);
  Values values{&input};
  values.numberBox = input.numberBox;
  const Answer a = ask(specified ? variant_.specified : variant_.take, values, stop);
  if (!a) return std::nullopt;
  // No answer is not a number: holding "" would leave nothing to release.
  // Any other reply is the number, an empty one too (no answer): the box is emptied and held,
  // and the release then says there is no number to release.
  if (contains(*a, "ERROR")) {
    setStatus(*a);
    return std::nullopt;
  }
  change([&](ChannelState& s, Hold& h) {
    s.numberBox = *a;
    s.status = kStatusCollectHint;
    s.locked = true;
    if (a->empty()) {
      ++h.generation;
      h.since = clock_.now();
      h.number.clear();
    } else {
      holdNumber(h, s, input.searchBox, *a);
    }
    return unsigned(kChannelNumberBox | kChannelStatus | kChannelLock);
  });
  return std::nullopt;
}

void ChannelModel::collect(const ChannelInput& input, const StopSignal& stop) {
  if (!variant_.collect.defined()) return;
  const std::string number = removeAllSpaces(input.numberBox);
  if (number.empty() || !isMobileNumber(number)) return;
  Values values{&input};
  values.numberBox = input.numberBox;
  const Answer a = ask(variant_.collect, values, stop);
  if (!a) return;
  setStatus(*a);
}

Notice ChannelModel::release(const ChannelInput& input, const StopSignal& stop) {
  const bool keyword = variant_.kind == ChannelKind::Keyword;
  if (input.numberBox.empty())
    return keyword || variant_.kind == ChannelKind::Foreign
               ? Notice(std::string(kNoticeNothingToRelease))
               : std::nullopt;
  Values values{&input};
  values.numberBox = input.numberBox;
  values.number = snapshot().number;
  const Answer a = ask(variant_.release, values, stop);
  if (!a) return std::nullopt;
  std::string endedNumber, endedProject;
  change([&](ChannelState& s, Hold& hold) {
    if (!hold.number.empty() && (!keyword || keywordReleaseSucceeded(*a))) {
      endedNumber = hold.number;
      endedProject = hold.projectId;
      hold.number.clear();
    }
    if (keyword) {
      s.locked = false;
      ++hold.generation;
      if (keywordReleaseSucceeded(*a)) {
        s.status = kStatusReleased;
        s.numberBox.clear();
      } else {
        s.status = *a;
      }
      return unsigned(kChannelLock | kChannelStatus | kChannelNumberBox);
    }
    // Whatever came back, no answer included, the window lets the number go.
    s.status = *a;
    s.numberBox.clear();
    s.locked = false;
    ++hold.generation;
    return unsigned(kChannelLock | kChannelStatus | kChannelNumberBox);
  });
  if (!endedNumber.empty()) history().ended(endedNumber, endedProject, HistoryEnd::Released);
  return std::nullopt;
}

int ChannelModel::tick(const StopSignal& stop) {
  if (!variant_.polls() || !variant_.poll.defined()) return 0;
  long long generation = 0;
  Values values;
  bool send = false;
  Hold held;
  bool timedOut = false;
  change([&](ChannelState& s, Hold& hold) -> unsigned {
    if (!s.locked) return 0;
    if (clock_.now() - hold.since >= kHoldTimeout) {
      s.locked = false;
      ++hold.generation;
      held = hold;
      timedOut = true;
      hold.number.clear();
      // The foreign window keeps its last poll reply in sight.
      if (variant_.kind == ChannelKind::Foreign) return unsigned(kChannelLock);
      s.status = kStatusTimedOut;
      return kChannelLock | kChannelStatus;
    }
    generation = hold.generation;
    held = hold;
    values.number = s.number;
    values.numberBox = s.numberBox;
    if (variant_.kind == ChannelKind::Modes) {
      const std::string& item = s.exclusiveMode ? selectedExclusive_ : selectedProject_;
      values.selectedNowId = itemId(item);
      send = !item.empty();
    } else if (variant_.kind == ChannelKind::Foreign) {
      send = !removeAllSpaces(s.numberBox).empty();
    } else {
      send = !s.number.pollProjectId.empty();
    }
    return 0;
  });
  if (timedOut && !held.number.empty())
    history().ended(held.number, held.projectId, HistoryEnd::TimedOut);
  if (!send) return 0;

  const int now = ++inFlight_;
  for (int seen = maxInFlight_.load();
       now > seen && !maxInFlight_.compare_exchange_weak(seen, now);)
    ;
  ++polls_;
  const Answer a = ask(variant_.poll, values, stop);
  --inFlight_;
  if (!a) return 1;
  // The code is kept before the window shows it.
  if (a->rfind(kTakeSuccess, 0) == 0 && !held.number.empty()) {
    const std::size_t bar = a->find('|');
    const std::string sms = bar == std::string::npos ? *a : a->substr(bar + 1);
    HistoryTap tap = history();
    tap.source = held.source;
    tap.code(held.projectId, held.projectName, held.number, sms, cutCode(sms));
  }
  change([&](ChannelState& s, Hold& hold) -> unsigned {
    // A reply for a number the window no longer holds (released, timed out, taken anew).
    if (hold.generation != generation || !s.locked) return 0;
    if (variant_.kind == ChannelKind::Foreign) {
      // Every reply replaces the status, with the time it came.
      const std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      s.status = *a + "[" +
                 pollTimeStamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec) +
                 "]";
      if (!contains(*a, kTakeSuccess)) return kChannelStatus;
      s.locked = false;
      ++hold.generation;
      return kChannelLock | kChannelStatus;
    }
    if (contains(*a, kTakeSuccess)) {
      s.locked = false;
      ++hold.generation;
      s.status = *a;
      return kChannelLock | kChannelStatus;
    }
    // On workers a slower poll may answer after a success, which stays in sight.
    if (variant_.pollsOnWorkers && contains(s.status, kTakeSuccess)) return 0;
    s.status = *a;
    return kChannelStatus;
  });
  return 1;
}

void ChannelModel::runPoller(const StopSignal& stop) {
  Clock::TimePoint next = clock_.now() + kPollPeriod;
  while (!stop.stopRequested()) {
    const Clock::TimePoint now = clock_.now();
    if (next > now && !clock_.pause(std::chrono::duration_cast<Millis>(next - now), &stop)) return;
    if (stop.stopRequested()) return;
    tick(stop);
    // Ticks that fell due while the poll ran are skipped, not made up.
    const Clock::TimePoint after = clock_.now();
    next += kPollPeriod;
    while (next <= after) next += kPollPeriod;
  }
}

PollStats ChannelModel::pollStats() const { return PollStats{polls_.load(), maxInFlight_.load()}; }

std::vector<std::string> loadChannelSmsRecords(const ChannelContext& context,
                                               const StopSignal* stop) {
  const ApiRequest request(context.channelAddress, "cxjl", context.credentials);
  return parseRecords(askPlatform(request, RequestKind::Poll, stop).value_or(""));
}

}  // namespace smsdesk::channels
