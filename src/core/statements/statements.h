// The statement pages: SMS details and referral details (paged by the platform, 30 rows a
// page, with a search), withdrawals and recharges (whole lists). Reply readers are pure
// functions of the reply text; `StatementPager` is the one paging logic of both paged lists,
// parameterised by the list's endpoints.
#pragma once

#include <atomic>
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

// One list row's cells in the list's column order, "序号" first.
using StatementCells = std::vector<std::string>;

inline constexpr long long kStatementPageRows = 30;

// A paged reply "count|total|rows": rows at "#c+", fields at "#c-".
struct StatementPageReply {
  bool shown = false;  // at least 3 fields and a count above 0
  std::string count;   // field 1
  std::string total;   // field 2
  long long countValue = 0;
  // 序号, 项目ID, 名称, 手机号码, 价格, 时间, 短信内容; rows of fewer than 6 fields skipped.
  std::vector<StatementCells> rows;
};
StatementPageReply parseStatementPage(std::string_view reply);
// "/tx_mx/": rows at ",", fields at "|", 6 fields needed: 序号, 姓名, 账户, 金额,
// 申请提现时间, 处理结果, in reply order.
std::vector<StatementCells> parseWithdrawalReply(std::string_view reply);
// "/cz_mx/": rows at "|", fields at ",", 5 fields needed: 序号, 订单, 充值金额, 充值时间,
// 处理结果, from the reply's last row to its first.
std::vector<StatementCells> parseRechargeReply(std::string_view reply);

// Rows over 30, rounded up.
long long statementPageCount(long long rows);

// The pager's state as shown between its buttons: "current/total", "0/0" when empty.
struct PageLabel {
  long long current = 0;
  long long total = 0;
  // Current: the text before the first "/"; total: the text after the last "/".
  static PageLabel parse(std::string_view text);
  std::string text() const;
};

inline constexpr std::string_view kFirstPageAlready = "当前已是最前一页";
inline constexpr std::string_view kLastPageAlready = "当前已是最后一页";

// The endpoints of one paged list.
struct StatementList {
  std::string_view endpoint;
  std::string_view searchEndpoint;
};
inline constexpr StatementList kSmsDetailsList{"yh_mx", "yh_mx_s"};
inline constexpr StatementList kReferralDetailsList{"tj_mx", "tj_mx_s"};

// `statementSearchMode`: shared by both pagers; while set, their paging buttons page
// through search results.
class StatementSearchMode {
 public:
  bool on() const { return on_.load(); }
  void set(bool on) { on_.store(on); }

 private:
  std::atomic<bool> on_{false};
};

// What one statement page shows.
struct StatementState {
  std::vector<StatementCells> rows;
  std::string count = "0";  // "数量：" label
  std::string total = "0";  // "总消费：" / "推荐收入：" label
  std::string label = "0/0";
  int barPosition = 0;
};

enum StatementField : unsigned {
  kStatementRows = 1u << 0,
  kStatementTotals = 1u << 1,
  kStatementLabel = 1u << 2,
  kStatementBar = 1u << 3,
};

// Told after every change, on the changing thread, inside the lock: copy and post.
class StatementModel : public Observable<StatementState> {
 public:
  void setRows(std::vector<StatementCells> rows);
  void setTotals(std::string count, std::string total);
  void setLabel(std::string label);
  void setBarPosition(int position);
};

// The paging of one list. Each operation blocks (busy pulse, one request): run it as a
// one-shot command. A request that gets no answer is an empty reply: an empty list, and
// "0", "0", "0/0" where the operation rewrites the labels.
class StatementPager {
 public:
  StatementPager(StatementList list, StatementModel& model, StatementSearchMode& searchMode,
                 RequestContextProvider context, Clock& clock);

  // " 刷新 >": leaves search mode (the window empties its search box).
  void refresh(const StopSignal* stop);
  // "查询": the box text as typed, also when empty.
  void search(std::string text, const StopSignal* stop);
  // "首页", "<< 上一页 ", " 下一页 >>", "尾页": the box text is sent in search mode.
  void firstPage(std::string text, const StopSignal* stop);
  Notice previousPage(std::string text, const StopSignal* stop);
  Notice nextPage(std::string text, const StopSignal* stop);
  void lastPage(std::string text, const StopSignal* stop);

 private:
  // Busy pulse, then the request: nullopt when no answer came (or a stop cut it short).
  std::optional<StatementPageReply> fetch(bool search, const std::string& text,
                                          std::optional<long long> page, const StopSignal* stop);
  // A whole page: rows, totals and the label "page/count" (the count from the reply when
  // `labelPage` is empty).
  void showWhole(const StatementPageReply& reply, std::optional<long long> labelPage);
  Notice step(std::string text, int by, const StopSignal* stop);

  StatementList list_;
  StatementModel& model_;
  StatementSearchMode& searchMode_;
  RequestContextProvider context_;
  Clock& clock_;
};

// The whole lists "/tx_mx/" and "/cz_mx/": one operation, refresh.
class StatementRecords {
 public:
  enum class Kind { Withdrawals, Recharges };
  StatementRecords(Kind kind, StatementModel& model, RequestContextProvider context, Clock& clock);
  void refresh(const StopSignal* stop);

 private:
  Kind kind_;
  StatementModel& model_;
  RequestContextProvider context_;
  Clock& clock_;
};

}  // namespace smsdesk
