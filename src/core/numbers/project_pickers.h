// The number page's project combo box: ProjectItemText, ProjectKind, and the two pickers
// that fill the box, loadNumberPageFavourites and searchNumberPageProjects.
//
// The pickers block on one request; run them on a worker and hand the items to the
// combo box on the window's thread (the window disables itself meanwhile and selects
// the first item afterwards).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/shared_text.h"
#include "core/net/clock.h"
#include "core/session/request_context.h"

namespace smsdesk {

// The text of one entry of a project combo box:
// "[" + id + "]" + name + " - {价格}：" + price. Read the id back with projectIdOf.
struct ProjectItemText {
  std::string id;
  std::string name;
  std::string price;
  std::string text() const;
};

enum class ProjectKind { ReceiveSms, SendSms };
// A name containing "发送号码" is a send-SMS project.
ProjectKind projectKindOf(std::string_view name);
// "收短信" or "发短信".
std::string_view projectKindText(ProjectKind kind);

inline constexpr std::string_view kNoFavouritesItem =
    "您未收藏[短信项目]，可通过关键字或项目ID进行搜索。";
inline constexpr std::string_view kNothingFoundItem = "未搜索到相关项目";
inline constexpr std::string_view kEnterKeywordMessage = "请输入项目ID或关键字";

// The items of a favourites reply ("/xiangmu_ysc/"): spaces removed, rows of at least 3
// fields whose name does not contain "发送", last row first; the placeholder item alone
// when none is left.
std::vector<std::string> favouriteItemsFromReply(std::string_view reply);
// The items of a catalogue reply ("/liebiao_xm/"): rows of at least 5 fields whose name
// does not contain "发送", in reply order; "未搜索到相关项目" alone when none is left.
std::vector<std::string> searchItemsFromReply(std::string_view reply);

std::vector<std::string> loadNumberPageFavourites(const RequestContext& context,
                                                  const StopSignal* stop = nullptr);

struct ProjectSearch {
  bool keywordMissing = false;  // show kEnterKeywordMessage (question icon); box unchanged
  std::vector<std::string> items;
};
// The keyword is the text of 编辑框1; every space is removed before it is checked and sent.
ProjectSearch searchNumberPageProjects(const RequestContext& context, std::string_view keyword,
                                       const StopSignal* stop = nullptr);

}  // namespace smsdesk
