// The catalogue page "项目列表": the platform's project catalogue, the favourites view and
// the favourite commands. Every request function blocks: a window runs it on a worker and
// applies the result on its own thread. Nothing is cached; every view change fetches again.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/observable.h"
#include "core/common/platform_rules.h"
#include "core/net/clock.h"
#include "core/session/request_context.h"

namespace smsdesk {

// One row of the list `超级列表框_项目列表_收短信`, its cells as shown.
struct CatalogueRow {
  std::string id;         // "项目ID"
  std::string name;       // "名称"
  std::string price;      // "价格"
  std::string type;       // "类型": "发短信" or "收短信"
  std::string favourite;  // "收藏": "√" or ""

  bool operator==(const CatalogueRow&) const = default;
};

// The catalogue's type rule: a name holding "发送号码" is a send-SMS project. (The number
// page's pickers use the looser "发送"; that rule is theirs, not this page's.)
bool isSendProjectName(std::string_view name);
std::string catalogueTypeText(std::string_view name);

// Reply readers. All spaces (ASCII and ideographic) are removed before splitting.
// Catalogue rows need 5 fields; the fifth is the favourite flag ("0" = not a favourite).
std::vector<CatalogueRow> parseCatalogueReply(std::string_view reply);
// Favourite rows need 3 fields and are all marked "√".
std::vector<CatalogueRow> parseFavouritesReply(std::string_view reply);

// A keyword search that the page refuses before sending anything.
inline constexpr std::string_view kCatalogueKeywordMissing = "请输入搜索内容";

struct CatalogueOutcome {
  // Non-empty: show it (question icon) and leave the list as it is.
  std::string message;
  // Otherwise: uncheck the favourites box (catalogue view) and show these rows.
  std::vector<CatalogueRow> rows;
};

// Position of `进度条1` once the catalogue reply has arrived.
inline constexpr int kCatalogueArrivedPosition = 600;

// "/liebiao_xm/" with an empty keyword. `progress`, when given, is told the bar position
// once the reply has arrived (from the calling thread).
std::vector<CatalogueRow> loadCatalogue(const RequestContext& context,
                                        const StopSignal* stop = nullptr,
                                        const std::function<void(int)>& progress = {});
// "/liebiao_xm/" with the keyword as typed (not trimmed; escaped as a typed value).
// The empty-keyword check runs first; call `catalogueKeywordProblem` on the window thread
// to refuse before starting a worker.
std::string catalogueKeywordProblem(std::string_view keyword);
CatalogueOutcome searchCatalogue(const RequestContext& context, std::string_view keyword,
                                 const StopSignal* stop = nullptr,
                                 const std::function<void(int)>& progress = {});
// "/xiangmu_ysc/" (no "&l=").
std::vector<CatalogueRow> loadFavourites(const RequestContext& context,
                                         const StopSignal* stop = nullptr);

// Right-click on a row: which popup menu opens for the row's "项目ID" cell.
enum class FavouriteMenu { None, Add /* "短信收藏项目" */, Remove /* "取消收藏项目" */ };
FavouriteMenu favouriteMenuFor(std::string_view idCell, bool favouritesView);

struct AddFavouriteOutcome {
  bool sent = false;    // false when the id cell was empty
  bool added = false;   // reply held "成功": set the row's "收藏" cell to "√"
  std::string message;  // otherwise (sent, not added): the whole reply to show
};
// "/xiangmu_shouchan/" with id = id + "#c-" + name + "#c-" + price, sent whole.
AddFavouriteOutcome addFavourite(const RequestContext& context, const CatalogueRow& row,
                                 const StopSignal* stop = nullptr);

// "/xiangmu_qxsc/" with the id cell. True when the reply held "成功": delete the row.
// Ids of 999 or less send nothing. A refusal is not shown.
bool removeFavourite(const RequestContext& context, std::string_view idCell,
                     const StopSignal* stop = nullptr);

// The busy indicator of the list pages: positions 20, 40, 60, 80 and 100, each followed by
// a 100 ms pause. Run it on the worker before its request; the window disables itself and
// shows the bar meanwhile, and `setPosition` must post the value to the window's thread.
// False when a stop cut it short.
bool busyPulse(Clock& clock, const StopSignal* stop, const std::function<void(int)>& setPosition);

// --- the page's model and commands ---------------------------------------------------------

// What the page shows. Rows are addressed by (generation, index): the generation changes
// whenever the rows are emptied, so a late reply never touches a row of another list.
struct CatalogueState {
  std::vector<CatalogueRow> rows;  // 超级列表框_项目列表_收短信
  bool favouritesView = false;     // 选择框_已收藏项目列表
  int barPosition = 0;             // 进度条1
  unsigned long long generation = 0;
};

enum CatalogueField : unsigned {
  kCatalogueRows = 1u << 0,  // the whole list
  kCatalogueRow = 1u << 1,   // one row changed or went: see changedRow
  kCatalogueView = 1u << 2,
  kCatalogueBar = 1u << 3,
};

// Told after every change, on the changing thread, inside the model's lock: copy what the
// fields name (the rows only with kCatalogueRows) and post it; never call back in.
// The extra argument is the row index for kCatalogueRow (-1 otherwise: a removed row is told
// as the whole list with kCatalogueRows).
class CatalogueModel : public Observable<CatalogueState, int> {
 public:
  // Empties the list (a new list is coming) and returns its generation.
  unsigned long long clearRows(std::optional<bool> favouritesView = std::nullopt);
  // The list of `generation`, unless another one was started since.
  bool showRows(unsigned long long generation, std::vector<CatalogueRow> rows);
  bool markFavourite(unsigned long long generation, std::size_t index);
  bool removeRow(unsigned long long generation, std::size_t index);
  void setBarPosition(int position);
  void setFavouritesView(bool on);
};

// The page's commands; each blocks (busy pulse, one request): run it as a one-shot command.
// The window empties the list (CatalogueModel::clearRows) on its thread at the click and
// hands the generation over, so the list is empty at once and a late reply is dropped.
class CatalogueCommands {
 public:
  CatalogueCommands(CatalogueModel& model, RequestContextProvider context, Clock& clock);

  // "刷新(R)", the tool button "项目列表", unchecking the favourites box.
  void load(unsigned long long generation, const StopSignal* stop);
  // "搜索": the keyword as typed (check catalogueKeywordProblem on the window's thread).
  Notice search(unsigned long long generation, std::string keyword, const StopSignal* stop);
  // Checking the favourites box.
  void loadFavourites(unsigned long long generation, const StopSignal* stop);
  // "收藏(S)" on row `index` of list `generation`: a refusal's whole reply to show.
  Notice addFavourite(unsigned long long generation, std::size_t index, const StopSignal* stop);
  // "取消收藏(A)": the row goes when the platform says "成功"; a refusal is not shown.
  void removeFavourite(unsigned long long generation, std::size_t index, const StopSignal* stop);

 private:
  std::optional<CatalogueRow> rowAt(unsigned long long generation, std::size_t index) const;
  std::function<void(int)> bar();

  CatalogueModel& model_;
  RequestContextProvider context_;
  Clock& clock_;
};

}  // namespace smsdesk
