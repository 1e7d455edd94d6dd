#include "core/history/history_page.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/history/history_csv.h"

namespace smsdesk {

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const auto b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

}  // namespace

std::optional<HistoryFilter> historyFilterOf(const HistoryQuery& query) {
  HistoryFilter filter;
  filter.number = trimmed(query.number);
  filter.project = trimmed(query.project);
  filter.text = trimmed(query.text);
  if (const std::string since = trimmed(query.since); !since.empty()) {
    const auto start = localDayStart(since);
    if (!start) return std::nullopt;
    filter.since = *start;
  }
  if (const std::string until = trimmed(query.until); !until.empty()) {
    const auto start = localDayStart(until);
    if (!start) return std::nullopt;
    // The whole day: up to the next local midnight (found by date, so a day of 23 or 25
    // hours ends right).
    const std::string next = localTimeText(*start + 36 * 3600).substr(0, 10);
    filter.until = localDayStart(next).value_or(*start + 24 * 3600);
  }
  return filter;
}

std::string retakeMessage(const SpecifiedResult& result, const std::string& number) {
  switch (result.kind) {
    case SpecifiedResult::Kind::Added:
      return "取号成功：" + number;
    case SpecifiedResult::Kind::Refused:
      return result.message.empty() ? std::string("平台拒绝了再次取号") : result.message;
    case SpecifiedResult::Kind::NoAnswer:
      return "平台没有应答";
    case SpecifiedResult::Kind::Stopped:
      return {};
    case SpecifiedResult::Kind::NotRun:
      return result.message.empty() ? std::string("该记录没有可用的项目或号码") : result.message;
  }
  return {};
}

HistoryCommands::HistoryCommands(std::string path, std::string user, bool enabled)
    : path_(std::move(path)), user_(std::move(user)), enabled_(enabled) {}

HistorySearch HistoryCommands::search(const HistoryQuery& query, std::size_t limit) const {
  HistorySearch out;
  out.entries = std::make_shared<const std::vector<HistoryEntry>>();
  if (!enabled_) {
    out.message = std::string(kHistoryOff);
    return out;
  }
  auto filter = historyFilterOf(query);
  if (!filter) {
    out.message = std::string(kHistoryBadDate);
    return out;
  }
  filter->user = user_;
  std::shared_ptr<HistoryWriter> writer;
  {
    std::lock_guard lock(mutex_);
    writer = writer_;
  }
  if (writer) writer->flush();
  filter->limit = limit == 0 ? 0 : limit + 1;  // one more tells whether there are more
  std::vector<HistoryEntry> found;
  {
    std::lock_guard lock(readerMutex_);
    if (!reader_ || !reader_->isOpen()) {
      reader_ = std::make_unique<HistoryStore>();
      if (reader_->open(path_) == HistoryStore::Opened::Failed) {
        reader_.reset();
        return out;
      }
    }
    found = reader_->search(*filter);
  }
  if (limit != 0 && found.size() > limit) {
    found.resize(limit);
    out.message = std::string(kHistoryMore);
  }
  out.entries = std::make_shared<const std::vector<HistoryEntry>>(std::move(found));
  return out;
}

Notice HistoryCommands::exportCsv(const HistoryQuery& query, const std::string& path) const {
  const HistorySearch found = search(query, 0);
  if (!found.message.empty()) return found.message;
  const std::vector<HistoryEntry>& entries = *found.entries;
  const std::string text = historyCsv(entries, true);
  // The codes are the user's own: the file is readable by the user alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "无法写入文件：" + path;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (written != text.size() || !closed) return "无法写入文件：" + path;
  return "已导出 " + std::to_string(entries.size()) + " 条记录";
}

void HistoryCommands::setWriter(std::shared_ptr<HistoryWriter> writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

void HistoryCommands::setRetake(const std::string& source, HistoryRetake retake) {
  setRetakeOpener(source, [retake = std::move(retake)](const HistoryEntry&) { return retake; });
}

void HistoryCommands::setRetakeOpener(const std::string& source, HistoryRetakeOpener open) {
  std::lock_guard lock(mutex_);
  retakes_[source] = std::move(open);
}

HistoryRetake HistoryCommands::prepareRetake(const HistoryEntry& entry) const {
  HistoryRetakeOpener open;
  {
    std::lock_guard lock(mutex_);
    const auto it = retakes_.find(entry.source);
    if (it != retakes_.end()) open = it->second;
  }
  HistoryRetake retake = open ? open(entry) : HistoryRetake();
  if (!retake)
    retake = [](const HistoryEntry&, const StopSignal&) { return std::string(kHistoryNoRetake); };
  return retake;
}

std::string HistoryCommands::retake(const HistoryEntry& entry, const StopSignal& stop) const {
  return prepareRetake(entry)(entry, stop);
}

}  // namespace smsdesk
