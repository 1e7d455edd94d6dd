#include "core/history/history_recorder.h"

#include <filesystem>

#include "core/common/log.h"

namespace smsdesk {

std::string projectNameOfItem(std::string_view itemText) {
  std::string_view name = itemText;
  if (const auto close = name.find(']');
      !name.empty() && name.front() == '[' && close != std::string_view::npos)
    name.remove_prefix(close + 1);
  if (const auto price = name.find(" - {"); price != std::string_view::npos)
    name = name.substr(0, price);
  return std::string(name);
}

HistoryWriter::HistoryWriter(std::string path, std::string user, int keepDays)
    : path_(std::move(path)), user_(std::move(user)), keepDays_(keepDays) {
  thread_ = std::thread([this] { loop(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryWriter::loop() {
  HistoryStore store;
  if (keepDays_ <= 0) {
    // Keeping nothing: what an earlier run kept goes too.
    std::error_code ec;
    bool removed = false;
    for (const char* suffix : {"", "-wal", "-shm"})
      removed = std::filesystem::remove(path_ + suffix, ec) || removed;
    if (removed) log::info("history: historyDays is 0; " + path_ + " removed");
  } else if (store.open(path_) != HistoryStore::Opened::Failed) {
    store.prune(nowSeconds() - static_cast<std::int64_t>(keepDays_) * 24 * 3600);
  }
  {
    std::lock_guard lock(mutex_);
    enabled_ = store.isOpen();
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and everything queued is written
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    if (store.isOpen()) job(store);
    lock.lock();
    ++finished_;
    done_.notify_all();
  }
}

void HistoryWriter::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++posted_;
  }
  wake_.notify_one();
}

void HistoryWriter::run(Job job) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ticket = ++posted_;
  }
  wake_.notify_one();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished_ >= ticket; });
}

void HistoryWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = posted_;
  done_.wait(lock, [&] { return finished_ >= ticket; });
}

bool HistoryWriter::enabled() {
  flush();  // the store is opened before the first job runs
  run([](HistoryStore&) {});
  std::lock_guard lock(mutex_);
  return enabled_;
}

void HistoryWriter::numberTaken(const TakenNumber& taken) {
  post([taken, user = user_, at = nowSeconds()](HistoryStore& store) {
    HistoryEntry e;
    e.user = user;
    e.projectId = taken.projectId;
    e.projectName = taken.projectName;
    e.number = taken.number;
    e.source = taken.source;
    e.takenAt = at;
    if (!store.addEntry(e)) log::warn("history: a taken number was not kept");
  });
}

void HistoryWriter::codeArrived(const TakenNumber& taken, const std::string& sms,
                                const std::string& code) {
  run([&, at = nowSeconds()](HistoryStore& store) {
    auto id = store.latestEntry(user_, taken.number, taken.projectId);
    if (!id) {
      // Taken before the history was on, or by another program: the code still counts.
      HistoryEntry e;
      e.user = user_;
      e.projectId = taken.projectId;
      e.projectName = taken.projectName;
      e.number = taken.number;
      e.source = taken.source;
      e.takenAt = at;
      e.messages.push_back({at, sms, code});
      if (!store.addEntry(e)) log::warn("history: an arrived code was not kept");
      return;
    }
    if (!store.addSms(*id, {at, sms, code})) log::warn("history: an arrived code was not kept");
  });
}

void HistoryWriter::numberEnded(const std::string& number, const std::string& projectId,
                                HistoryEnd end) {
  post([=, user = user_, at = nowSeconds()](HistoryStore& store) {
    if (const auto id = store.latestEntry(user, number, projectId)) store.setEnd(*id, end, at);
  });
}

}  // namespace smsdesk
