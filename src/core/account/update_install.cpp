#include "core/account/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace smsdesk {

namespace {

constexpr std::string_view kJournalHeader = "smsdesk-install 1\n";

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string hexOf(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> fromHex(std::string_view h) {
  if (h.size() % 2) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    const int hi = value(h[i]), lo = value(h[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// What the journal records: the folders the install makes (parents first) and every file it
// puts in place, with whether an old file was there to keep aside.
struct Plan {
  std::vector<fs::path> newFolders;
  std::vector<std::pair<fs::path, bool>> files;  // relative path, an old file existed
};

std::string journalText(const Plan& plan) {
  std::string text(kJournalHeader);
  text += "state installing\n";
  for (const auto& f : plan.newFolders) text += "folder " + hexOf(f.generic_string()) + "\n";
  for (const auto& [rel, old] : plan.files)
    text += std::string("file ") + (old ? "1 " : "0 ") + hexOf(rel.generic_string()) + "\n";
  return text;
}

enum class JournalState { Missing, Unreadable, Installing, Committed };

JournalState readJournal(const fs::path& path, Plan& plan) {
  if (!present(path)) return JournalState::Missing;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  if (!in && !in.eof()) return JournalState::Unreadable;
  std::istringstream lines(all.str());
  std::string line;
  if (!std::getline(lines, line) || line + "\n" != kJournalHeader) return JournalState::Unreadable;
  if (!std::getline(lines, line)) return JournalState::Unreadable;
  if (line == "state committed") return JournalState::Committed;
  if (line != "state installing") return JournalState::Unreadable;
  // A relative path of the journal must stay inside the program folder.
  auto inside = [](const std::string& s) -> std::optional<fs::path> {
    const fs::path p = fs::path(s).lexically_normal();
    if (s.empty() || p.is_absolute() || p.empty() || *p.begin() == ".." || *p.begin() == ".")
      return std::nullopt;
    return p;
  };
  while (std::getline(lines, line)) {
    if (line.starts_with("folder ")) {
      const auto name = fromHex(std::string_view(line).substr(7));
      const auto rel = name ? inside(*name) : std::nullopt;
      if (!rel) return JournalState::Unreadable;
      plan.newFolders.push_back(*rel);
    } else if (line.starts_with("file ") && line.size() > 7 && line[6] == ' ' &&
               (line[5] == '0' || line[5] == '1')) {
      const auto name = fromHex(std::string_view(line).substr(7));
      const auto rel = name ? inside(*name) : std::nullopt;
      if (!rel) return JournalState::Unreadable;
      plan.files.emplace_back(*rel, line[5] == '1');
    } else {
      return JournalState::Unreadable;
    }
  }
  return JournalState::Installing;
}

// Written beside and renamed over, so the journal is whole or absent.
bool writeJournal(InstallFiles& files, const fs::path& work, const std::string& text) {
  const fs::path tmp = work / "journal.tmp";
  std::ofstream out;
  if (!files.create(tmp, out)) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return false;
  return files.sync(tmp) && files.rename(tmp, work / "journal") && files.sync(work);
}

// Removes the work folder: the journal first, so from then on nothing claims an install is
// under way, then everything else, deepest first.
bool sweep(InstallFiles& files, const fs::path& work) {
  if (!files.remove(work / "journal")) return false;
  std::vector<fs::path> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(work, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    all.push_back(it->path());
  if (ec) return false;
  std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& p : all)
    if (!files.remove(p)) return false;
  return files.remove(work);
}

// Undoes the plan's steps, last first. Each step looks at what is there, so the undo can be
// cut short and run again.
bool rollBack(InstallFiles& files, const fs::path& root, const fs::path& work, const Plan& plan) {
  for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
    const auto& [rel, hadOld] = *it;
    const fs::path dest = root / rel;
    const fs::path backup = work / "old" / rel;
    const bool staged = present(work / "new" / rel);
    if (hadOld) {
      // Kept aside: put it back (over the new file when that is in place already).
      if (present(backup) && !files.rename(backup, dest)) return false;
    } else if (!staged) {
      // The new file is in place, or was removed by an earlier undo.
      if (!files.remove(dest)) return false;
    }
  }
  for (auto it = plan.newFolders.rbegin(); it != plan.newFolders.rend(); ++it) {
    const fs::path dir = root / *it;
    std::error_code ec;
    // Something the install did not put there stays, with its folder.
    if (!files.remove(dir) && present(dir) && fs::is_empty(dir, ec)) return false;
  }
  return files.sync(root);
}

}  // namespace

bool InstallFiles::create(const fs::path& path, std::ofstream& out) {
  out.open(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out);
}

bool InstallFiles::rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool InstallFiles::makeFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool InstallFiles::remove(const fs::path& path) {
  return ::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool InstallFiles::sync(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

InstallFiles& realInstallFiles() {
  static InstallFiles files;
  return files;
}

Recovery recoverInstall(const std::string& programDir, InstallFiles& files) {
  const fs::path root(programDir);
  const fs::path work = root / kInstallWorkFolder;
  if (!present(work)) return Recovery::Nothing;
  std::error_code ec;
  if (fs::symlink_status(work, ec).type() != fs::file_type::directory)
    return files.remove(work) ? Recovery::Swept : Recovery::Failed;
  Plan plan;
  switch (readJournal(work / "journal", plan)) {
    case JournalState::Missing:
      return sweep(files, work) ? Recovery::Swept : Recovery::Failed;
    case JournalState::Committed:
      return sweep(files, work) ? Recovery::Finished : Recovery::Failed;
    case JournalState::Installing:
      return rollBack(files, root, work, plan) && sweep(files, work) ? Recovery::RolledBack
                                                                     : Recovery::Failed;
    case JournalState::Unreadable:
      break;
  }
  // Without its journal nobody can tell which files are new: leave all as they are.
  return Recovery::Failed;
}

struct InstallTransaction::Impl {
  fs::path root, work;
  InstallFiles& files;
  std::set<fs::path> folders;      // relative folders the package holds or its files need
  std::set<fs::path> stagedFiles;  // relative
  std::set<fs::path> madeInWork;   // folders made in the work folder
  bool begun = false;
  bool done = false;

  Impl(fs::path r, InstallFiles& f) : root(std::move(r)), files(f) {
    work = root / kInstallWorkFolder;
  }

  bool makeInWork(const fs::path& dir) {
    if (madeInWork.count(dir)) return true;
    if (dir != work && !makeInWork(dir.parent_path())) return false;
    if (!files.makeFolder(dir)) return false;
    madeInWork.insert(dir);
    return true;
  }

  void addParents(const fs::path& rel) {
    for (fs::path p = rel.parent_path(); !p.empty(); p = p.parent_path()) folders.insert(p);
  }

  // Which folders to make and which old files to keep aside; nothing when the package would
  // put a file where a folder is, or the other way round.
  std::optional<Plan> plan() const {
    Plan plan;
    for (const auto& rel : folders) {
      if (stagedFiles.count(rel)) return std::nullopt;
      std::error_code ec;
      const fs::file_status st = fs::status(root / rel, ec);
      if (!present(root / rel))
        plan.newFolders.push_back(rel);
      else if (st.type() != fs::file_type::directory)
        return std::nullopt;
    }
    for (const auto& rel : stagedFiles) {
      std::error_code ec;
      const fs::file_status st = fs::symlink_status(root / rel, ec);
      if (st.type() == fs::file_type::directory) return std::nullopt;
      plan.files.emplace_back(rel, present(root / rel));
    }
    return plan;
  }

  bool install(const Plan& plan) {
    std::set<fs::path> touched{root};
    for (const auto& rel : plan.newFolders)
      if (!files.makeFolder(root / rel)) return false;
    for (const auto& [rel, hadOld] : plan.files) {
      const fs::path dest = root / rel;
      if (hadOld && !files.rename(dest, work / "old" / rel)) return false;
      if (!files.rename(work / "new" / rel, dest)) return false;
      touched.insert(dest.parent_path());
    }
    for (const auto& dir : touched)
      if (!files.sync(dir)) return false;
    if (writeJournal(files, work, std::string(kJournalHeader) + "state committed\n")) return true;
    // Once the committed journal is in place a start would keep the new files, so they stay,
    // even when a later step of writing it failed.
    Plan ignored;
    return readJournal(work / "journal", ignored) == JournalState::Committed;
  }
};

InstallTransaction::InstallTransaction(fs::path programDir, InstallFiles& files)
    : impl_(std::make_unique<Impl>(std::move(programDir), files)) {}

InstallTransaction::~InstallTransaction() {
  // Staged and never committed: the program folder was not touched.
  if (impl_->begun && !impl_->done) sweep(impl_->files, impl_->work);
}

bool InstallTransaction::begin() {
  const Recovery r = recoverInstall(impl_->root.string(), impl_->files);
  if (r == Recovery::Failed) return false;
  impl_->begun = true;
  return impl_->makeInWork(impl_->work) && impl_->makeInWork(impl_->work / "new") &&
         impl_->makeInWork(impl_->work / "old");
}

void InstallTransaction::addFolder(const fs::path& relative) {
  impl_->folders.insert(relative);
  impl_->addParents(relative);
}

std::optional<fs::path> InstallTransaction::stageFile(const fs::path& relative) {
  impl_->stagedFiles.insert(relative);
  impl_->addParents(relative);
  const fs::path staged = impl_->work / "new" / relative;
  if (!impl_->makeInWork(staged.parent_path()) ||
      !impl_->makeInWork((impl_->work / "old" / relative).parent_path()))
    return std::nullopt;
  return staged;
}

bool InstallTransaction::commit() {
  Impl& t = *impl_;
  if (!t.begun || t.done) return false;
  const std::optional<Plan> plan = t.plan();
  if (!plan || !t.files.sync(t.work / "new")) return false;
  if (!writeJournal(t.files, t.work, journalText(*plan))) return false;
  t.done = true;
  if (t.install(*plan)) {
    // Complete; a leftover work folder is swept by the next start.
    sweep(t.files, t.work);
    return true;
  }
  if (rollBack(t.files, t.root, t.work, *plan)) sweep(t.files, t.work);
  return false;
}

}  // namespace smsdesk
