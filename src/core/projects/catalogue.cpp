#include "core/projects/catalogue.h"

#include "core/common/platform_rules.h"
#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/project_pickers.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

constexpr std::string_view kFavouriteMark = "√";

std::string request(const ApiRequest& r, const StopSignal* stop) {
  return askPlatform(r, stop).value_or(std::string());
}

CatalogueRow rowOf(const std::vector<std::string>& fields, bool favourite) {
  return CatalogueRow{fields[0], fields[1], fields[2], catalogueTypeText(fields[1]),
                      favourite ? std::string(kFavouriteMark) : std::string()};
}

ApiRequest catalogueRequest(const RequestContext& context, std::string_view keyword) {
  ApiRequest r(context.projectAddress, "liebiao_xm", context.credentials);
  r.add("lx", Composed{"1"}).add("ss", Typed{std::string(keyword)});
  return r;
}

std::vector<CatalogueRow> fetchCatalogue(const RequestContext& context, std::string_view keyword,
                                         const StopSignal* stop,
                                         const std::function<void(int)>& progress) {
  const std::string reply = request(catalogueRequest(context, keyword), stop);
  if (progress) progress(kCatalogueArrivedPosition);
  return parseCatalogueReply(reply);
}

}  // namespace

bool isSendProjectName(std::string_view name) {
  return projectKindOf(name) == ProjectKind::SendSms;
}

std::string catalogueTypeText(std::string_view name) {
  return std::string(projectKindText(projectKindOf(name)));
}

std::vector<CatalogueRow> parseCatalogueReply(std::string_view reply) {
  std::vector<CatalogueRow> out;
  for (const auto& f : ListReply(reply, ListReply::Spaces::RemoveAll).rows(5))
    out.push_back(rowOf(f, f[4] != "0"));
  return out;
}

std::vector<CatalogueRow> parseFavouritesReply(std::string_view reply) {
  std::vector<CatalogueRow> out;
  for (const auto& f : ListReply(reply, ListReply::Spaces::RemoveAll).rows(3))
    out.push_back(rowOf(f, true));
  return out;
}

std::vector<CatalogueRow> loadCatalogue(const RequestContext& context, const StopSignal* stop,
                                        const std::function<void(int)>& progress) {
  return fetchCatalogue(context, "", stop, progress);
}

std::string catalogueKeywordProblem(std::string_view keyword) {
  return keyword.empty() ? std::string(kCatalogueKeywordMissing) : std::string();
}

CatalogueOutcome searchCatalogue(const RequestContext& context, std::string_view keyword,
                                 const StopSignal* stop, const std::function<void(int)>& progress) {
  CatalogueOutcome out;
  out.message = catalogueKeywordProblem(keyword);
  if (out.message.empty()) out.rows = fetchCatalogue(context, keyword, stop, progress);
  return out;
}

std::vector<CatalogueRow> loadFavourites(const RequestContext& context, const StopSignal* stop) {
  const ApiRequest r(context.projectAddress, "xiangmu_ysc", context.credentials);
  return parseFavouritesReply(request(r, stop));
}

FavouriteMenu favouriteMenuFor(std::string_view idCell, bool favouritesView) {
  if (!requestableProjectId(toWholeNumber(idCell))) return FavouriteMenu::None;
  return favouritesView ? FavouriteMenu::Remove : FavouriteMenu::Add;
}

AddFavouriteOutcome addFavourite(const RequestContext& context, const CatalogueRow& row,
                                 const StopSignal* stop) {
  AddFavouriteOutcome out;
  if (row.id.empty()) return out;
  ApiRequest r(context.projectAddress, "xiangmu_shouchan", context.credentials);
  // Composed from the row's cells; its "#" separators are escaped so the value arrives whole.
  r.add("id", Composed{row.id + "#c-" + row.name + "#c-" + row.price});
  const std::string reply = request(r, stop);
  out.sent = true;
  out.added = reply.find("成功") != std::string::npos;
  if (!out.added) out.message = reply;
  return out;
}

bool removeFavourite(const RequestContext& context, std::string_view idCell,
                     const StopSignal* stop) {
  if (!requestableProjectId(toWholeNumber(idCell))) return false;
  ApiRequest r(context.projectAddress, "xiangmu_qxsc", context.credentials);
  r.add("id", Composed{std::string(idCell)});
  return request(r, stop).find("成功") != std::string::npos;
}

bool busyPulse(Clock& clock, const StopSignal* stop, const std::function<void(int)>& setPosition) {
  for (int position = 20; position <= 100; position += 20) {
    if (setPosition) setPosition(position);
    if (!clock.pause(Millis(100), stop)) return false;
  }
  return true;
}

}  // namespace smsdesk
