// What the windows and the CLI tell the history: a number taken, a code arrived, a number
// ended. HistoryRecorder is the small interface the core's commands and pollers are given;
// HistoryWriter writes to a HistoryStore on a worker thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/history/history_store.h"

namespace smsdesk {

// The window a number came from, as entries name it.
inline constexpr std::string_view kHistorySourceNumberPage = "取号";
inline constexpr std::string_view kHistorySourceCli = "smsdesk-cli";

struct TakenNumber {
  std::string projectId;
  std::string projectName;
  std::string number;
  std::string source;
};

class HistoryRecorder {
 public:
  virtual ~HistoryRecorder() = default;
  // Queued; returns at once.
  virtual void numberTaken(const TakenNumber& taken) = 0;
  // Returns once the code is committed (or the history could not take it), so a code is
  // never shown before it is kept. Call it off the GUI thread.
  virtual void codeArrived(const TakenNumber& taken, const std::string& sms,
                           const std::string& code) = 0;
  // Queued; returns at once.
  virtual void numberEnded(const std::string& number, const std::string& projectId,
                           HistoryEnd end) = 0;
};

// A recorder and the window name its entries get; empty (no recorder) records nothing.
struct HistoryTap {
  std::shared_ptr<HistoryRecorder> recorder;
  std::string source;

  explicit operator bool() const { return recorder != nullptr; }
  void taken(const std::string& projectId, const std::string& projectName,
             const std::string& number) const {
    if (recorder) recorder->numberTaken({projectId, projectName, number, source});
  }
  void code(const std::string& projectId, const std::string& projectName, const std::string& number,
            const std::string& sms, const std::string& code) const {
    if (recorder) recorder->codeArrived({projectId, projectName, number, source}, sms, code);
  }
  void ended(const std::string& number, const std::string& projectId, HistoryEnd end) const {
    if (recorder) recorder->numberEnded(number, projectId, end);
  }
};

// The project name of a combo-box item "[id]name - {价格}：price" (or "[id]name").
std::string projectNameOfItem(std::string_view itemText);

class HistoryWriter : public HistoryRecorder {
 public:
  // Opens the store at `path` on its thread and removes entries older than `keepDays` days.
  // keepDays 0 turns the history off: the file is removed and nothing is written.
  HistoryWriter(std::string path, std::string user, int keepDays);
  ~HistoryWriter() override;
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void numberTaken(const TakenNumber& taken) override;
  void codeArrived(const TakenNumber& taken, const std::string& sms,
                   const std::string& code) override;
  void numberEnded(const std::string& number, const std::string& projectId,
                   HistoryEnd end) override;

  // Waits until everything queued so far is written.
  void flush();
  // False when the history is off or its file could not be used.
  bool enabled();

 private:
  using Job = std::function<void(HistoryStore&)>;
  void post(Job job);
  // Runs `job` on the worker and waits for it.
  void run(Job job);
  void loop();

  std::string path_;
  std::string user_;
  int keepDays_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> jobs_;
  std::uint64_t posted_ = 0;
  std::uint64_t finished_ = 0;
  bool stopping_ = false;
  bool enabled_ = false;
  std::thread thread_;
};

}  // namespace smsdesk
