// The description of one channel window: where it asks, what it sends in which order, its
// filters with their codes, and the few steps in which the channels differ. Every channel
// window is ChannelModel run over one of these; a further channel is a further
// description (plus a strategy value where its steps differ), not another window.
#pragma once

#include <string>
#include <vector>

#include "core/net/service_addresses.h"

namespace smsdesk::channels {

// Where a parameter's value comes from.
enum class Source {
  Empty,             // ""
  ItemId,            // id of the chosen project item
  ExclusiveId,       // id of the chosen exclusive-project item
  ProjectItem,       // the chosen project item's whole text
  Filter,            // code of the filter `filter` (index into ChannelVariant::filters)
  Number,            // the number box, every space removed and checked
  NumberAsTyped,     // the number box as typed
  PollProjectId,     // field 2 of the take reply
  OrderId,           // field 4 of the take reply
  ReleaseProjectId,  // the item id stored at the take
  SelectedNowId,     // id of the item selected at the time of the poll (mode decides which)
  Keyword,           // the keyword box
  SearchKey,         // the search text, every space removed
};

struct Param {
  std::string key;
  Source source = Source::Empty;
  int filter = -1;
};

struct Request {
  std::string endpoint;  // "" where the window has no such request
  std::vector<Param> params;
  bool defined() const { return !endpoint.empty(); }
};

struct Choice {
  std::string text;     // as shown
  std::string code;     // as sent
  std::string control;  // check-box filters: the box's name
};

struct Filter {
  enum class Kind { Combo, CheckBoxes };
  Kind kind = Kind::Combo;
  std::string control;       // combo name (Combo)
  std::string labelControl;  // its caption's name
  std::string label;
  std::vector<Choice> choices;  // the first is chosen on opening (none: filled on opening)
  bool lockedWhileHeld = true;  // off: usable while a number is held
  bool codeIsText = false;      // the chosen text is sent (a list the platform sends)
  std::string codeOf(const std::string& text) const {
    for (const Choice& c : choices)
      if (c.text == text) return c.code;
    return {};
  }
};

// How the window treats "指定号码" before its request.
enum class SpecifiedFlow {
  StatusThenCheck,       // status, number check, request (no pause)
  StatusPauseThenCheck,  // status, pause, number check, request
  CheckThenStatusPause,  // number check, status, pause, request
  CheckOnly,             // empty-box message, number check, request; no status, no pause
  KeywordAsTyped,        // keyword check, empty-box message, the box as typed
};

// What a successful take reply holds.
enum class TakeLayout {
  Ids,             // field 2 poll project id, field 3 number, field 4 order id
  NumberInField2,  // field 2 number; no ids kept
  WholeReply,      // the whole reply is the number unless it holds "ERROR"
};

enum class ChannelKind {
  Standard,  // search, take, polls once a second, times out
  Modes,     // as Standard, with a normal and an exclusive-project mode
  Keyword,   // keyword instead of search, no timers: the SMS is collected by hand
  // Search ordinary projects, load the exclusive projects of one, take for an exclusive one.
  Exclusive,
  // Keyword and country instead of search; polls once a second, each reply time-stamped.
  Foreign,
};

// How a search reply is read.
enum class SearchReply {
  Json,        // the JSON list of jm_ssxm
  BreakLines,  // pieces between "</br>" marks, as sent
};

struct ChannelVariant {
  std::string caption;  // window title and name
  int width = 482;
  int height = 588;
  std::string ServiceAddresses::*address = nullptr;
  std::string noticePath;  // "/api/app/dx5.txt"
  ChannelKind kind = ChannelKind::Standard;

  // The top row: caption, box placeholder and button (search, or keyword help).
  std::string searchLabel = "搜索项目";
  std::string searchPlaceholder = "输入要搜索的项目名称";
  std::string searchButton = "搜索";

  std::vector<Filter> filters;
  Request search, take, specified, poll, release;
  Request exclusiveList, takeExclusive, specifiedExclusive;  // Modes
  Request collect;                                           // Keyword
  SpecifiedFlow specifiedFlow = SpecifiedFlow::StatusThenCheck;
  TakeLayout takeLayout = TakeLayout::Ids;

  // Controls disabled while a number is held (besides the filters, which always are).
  std::vector<std::string> lockedControls;
  std::string recordsButton;     // "按钮8" or "按钮7"
  bool recordsModal = false;     // only "通道5" opens its records modal
  bool exclusiveButton = false;  // "按钮7" "专属项目"

  // Exclusive windows: captions of the project and exclusive combos and of the load button.
  SearchReply searchReply = SearchReply::Json;
  std::string projectsLabel, exclusivesLabel, loadButton;
  std::string chooseNotice = "请先选择项目";
  int takePauseMs = 1000;
  // The release id is the part of the exclusive item's bracket text before its first "-".
  bool releaseIdBeforeDash = false;

  // Foreign: the help text of the keyword button, where the country list comes from (the
  // first filter's choices) and the prefix a specified number gets for a country.
  std::string keywordHelp;
  std::string countriesPath;
  std::vector<std::pair<std::string, std::string>> countryPrefixes;
  // Polls run on workers, so a slow reply can come after a faster success: a success once
  // shown stays. The windows that poll in the tick show every reply.
  bool pollsOnWorkers = false;
  bool polls() const { return kind != ChannelKind::Keyword; }
};

// The five windows. Each call gives the same description.
const ChannelVariant& channel5();
const ChannelVariant& channel2();
const ChannelVariant& channel3();
const ChannelVariant& channel4();
const ChannelVariant& channel6();
const std::vector<const ChannelVariant*>& allChannels();
// The exclusive-project windows of 收短信2 and 通道5, on their parent's address.
const ChannelVariant& channel2Exclusive();
const ChannelVariant& channel5Exclusive();
// "国外号".
const ChannelVariant& foreignChannel();
// The exclusive window opened from `parent`, or null.
const ChannelVariant* exclusiveWindowOf(const ChannelVariant& parent);

}  // namespace smsdesk::channels
