/*
 * Turns two list replies of the platform into ready combo box lines and sends the requests behind
 * them. Both paths build a request from the caller's context, block in askPlatform and hand the
 * text to a parser that drops some projects by name. A request that gave no text is parsed as an
 * empty reply, so a stop or a failure looks like an empty list. Nothing is kept between calls.
 */
#include "core/numbers/project_pickers.h"

#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

// Shorter than the "发送号码" that projectKindOf looks for, so leftOut also drops names projectKindOf
// still calls ReceiveSms, such as "发送验证".
constexpr std::string_view kSendWord = "发送";

bool leftOut(const std::string& name) { return name.find(kSendWord) != std::string::npos; }

}  // namespace

std::string ProjectItemText::text() const { return "[" + id + "]" + name + " - {价格}：" + price; }

ProjectKind projectKindOf(std::string_view name) {
  return name.find("发送号码") != std::string_view::npos ? ProjectKind::SendSms
                                                         : ProjectKind::ReceiveSms;
}

std::string_view projectKindText(ProjectKind kind) {
  return kind == ProjectKind::SendSms ? "发短信" : "收短信";
}

std::vector<std::string> favouriteItemsFromReply(std::string_view reply) {
  const auto rows = ListReply(reply, ListReply::Spaces::RemoveAll).rows(3);
  std::vector<std::string> items;
  // Walks backwards: rows A, B, C with "发送" in B's name give C, then A.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const auto& f = *it;
    if (leftOut(f[1])) continue;
    items.push_back(ProjectItemText{f[0], f[1], f[2]}.text());
  }
  if (items.empty()) items.emplace_back(kNoFavouritesItem);
  return items;
}

std::vector<std::string> searchItemsFromReply(std::string_view reply) {
  std::vector<std::string> items;
  // Only three fields are used, but a row of three or four is skipped here while the favourites
  // reader takes it.
  for (const auto& f : ListReply(reply, ListReply::Spaces::RemoveAll).rows(5)) {
    if (leftOut(f[1])) continue;
    items.push_back(ProjectItemText{f[0], f[1], f[2]}.text());
  }
  if (items.empty()) items.emplace_back(kNothingFoundItem);
  return items;
}

std::vector<std::string> loadNumberPageFavourites(const RequestContext& context,
                                                  const StopSignal* stop) {
  const ApiRequest request(context.projectAddress, "xiangmu_ysc", context.credentials);
  return favouriteItemsFromReply(
      askPlatform(request, RequestKind::Query, stop).value_or(std::string()));
}

ProjectSearch searchNumberPageProjects(const RequestContext& context, std::string_view keyword,
                                       const StopSignal* stop) {
  ProjectSearch result;
  // A keyword of spaces alone becomes empty here, so it counts as missing and no request is sent.
  const std::string cleaned = removeAllSpaces(keyword);
  if (cleaned.empty()) {
    result.keywordMissing = true;
    return result;
  }
  ApiRequest request(context.projectAddress, "liebiao_xm", context.credentials);
  request.add("lx", Composed{"1"}).add("ss", Typed{cleaned});
  result.items =
      searchItemsFromReply(askPlatform(request, RequestKind::Query, stop).value_or(std::string()));
  return result;
}

}  // namespace smsdesk
