// Installing an unpacked update over the program folder, all or nothing.
//
// Everything happens in a work folder inside the program folder (same file system, so renames
// are atomic): new files are written to "new/", then a journal naming every file and folder
// the install will touch is written atomically, then each old file is moved to "old/" and its
// new one moved into place. Once all are in, the journal is marked committed and the work
// folder removed. On a failure the old files are put back. A start after a crash finishes the
// job by the journal: committed means keep the new files; otherwise every file is put back
// (the steps are undone in a way that can itself be interrupted and run again); with no
// journal nothing in the program folder was touched yet. So the folder is always the old
// one or the new one, and the next start sweeps what a crash left.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace smsdesk {

// The name of the work folder inside the program folder; no package may use it.
inline constexpr const char* kInstallWorkFolder = ".smsdesk-update";

// The file operations an install makes. Tests replace them to make one fail or to kill the
// process at a chosen step.
class InstallFiles {
 public:
  virtual ~InstallFiles() = default;
  // Opens a new (or truncated) file for writing.
  virtual bool create(const std::filesystem::path& path, std::ofstream& out);
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // One folder; true when it exists afterwards.
  virtual bool makeFolder(const std::filesystem::path& path);
  // A file or an empty folder; true when it is gone afterwards.
  virtual bool remove(const std::filesystem::path& path);
  // Flushes a file's or a folder's contents to the disk.
  virtual bool sync(const std::filesystem::path& path);
};
InstallFiles& realInstallFiles();

enum class Recovery {
  Nothing,     // no install was interrupted
  Swept,       // one stopped before it touched the program: its work folder is gone
  RolledBack,  // one stopped midway: the old files are back
  Finished,    // one stopped after it was complete: the new files stay
  Failed,      // the work folder could not be dealt with now; a later start tries again
};
// Run at start (and before every install): deals with what an interrupted install left.
Recovery recoverInstall(const std::string& programDir, InstallFiles& files = realInstallFiles());

// One install. Stage every file and folder, then commit.
class InstallTransaction {
 public:
  InstallTransaction(std::filesystem::path programDir, InstallFiles& files);
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // Recovers an interrupted install and makes the work folder; false when either fails.
  bool begin();
  // A folder the package holds (relative to the program folder).
  void addFolder(const std::filesystem::path& relative);
  // Where a file's new bytes are written (its folders in the work folder are made); nothing
  // when they cannot be made. The file itself is the caller's to create, write and sync.
  std::optional<std::filesystem::path> stageFile(const std::filesystem::path& relative);
  // Puts every staged file in place. On false the program folder is the old one again, or,
  // when even that failed, the journal is left for the next start to finish the rollback.
  bool commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace smsdesk
