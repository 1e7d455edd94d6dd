// CodePoller: one worker for all rows of NumberList, asking "/yh_qm/" for every row that
// still waits for its SMS.
//
// A pass walks the rows present at its start (later rows wait for the next pass); for
// each: the project selected NOW (not the row's) must have an id of at least 1000; rows
// without a time, or whose status is final, are passed over; a row older than 180 whole
// seconds is stopped without a request; a waiting row (status empty or containing
// "没有收到短信") is marked "读取中", then after 400 ms asked, and the reply becomes its
// status. 100 ms after every row, 5000 ms after every pass. Every pause goes through the
// Clock, so with a ManualClock tests run passes instantly. The Clock must be the one the
// rows' takenAt times came from.
//
// Results are written with NumberList::updateIf: a row deleted (or holding another
// number) by the time the reply comes keeps nothing of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/platform_rules.h"
#include "core/common/shared_text.h"
#include "core/history/history_recorder.h"
#include "core/net/clock.h"
#include "core/numbers/number_list.h"
#include "core/session/request_context.h"

namespace smsdesk {

inline constexpr std::string_view kStatusReading = "读取中";
inline constexpr std::string_view kStatusArrived = "短信已达到";
inline constexpr std::string_view kStatusStopped = "已停止获取原因：180秒内未取到短信";
inline constexpr std::string_view kStoppedMarker = "已停止获取原因";

// The verification code of an SMS: its first run of decimal digits, "" when none.
std::string cutCode(std::string_view sms);

// True for a status the poller never touches again.
bool statusFinal(std::string_view status);

struct CodeArrived {
  std::string number;
  std::string sms;
  std::string code;
  // What goes to the clipboard: the number immediately followed by the SMS.
  std::string clipboardText() const { return number + sms; }
};

class CodePoller {
 public:
  struct Events {
    // Called on the poller's thread once the row shows the SMS. The window puts
    // clipboardText() on the clipboard, plays the sound and may pop a notification;
    // none of these failing may affect the poller.
    std::function<void(const CodeArrived&)> codeArrived;
  };

  // `selectedProject` is the text of 组合框_取号_项目列表, kept current by the window.
  // An arrived code is recorded in `history` before its row shows it; a row given up is
  // recorded as timed out.
  CodePoller(NumberList& list, RequestContextProvider context, const SharedText& selectedProject,
             Clock& clock, Events events = {}, HistoryTap history = {});

  // Runs passes until `stop` is requested; returns promptly after it (a request in
  // flight is cut short by the transport).
  void run(const StopSignal& stop);
  // One pass over the rows, without the pause after it. Returns the number of requests.
  int runPass(const StopSignal& stop);

 private:
  NumberList& list_;
  RequestContextProvider context_;
  const SharedText& selectedProject_;
  Clock& clock_;
  Events events_;
  HistoryTap history_;
};

}  // namespace smsdesk
