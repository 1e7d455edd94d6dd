// A program folder before an update, the package that updates it, and a way to tell a folder's
// whole state: the install tests compare folders with it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zip_maker.h"

namespace smsdesk::test {

// Where the install tests make their folders: memory-backed where there is such a place, since
// they install hundreds of times and a loaded disk makes each rename wait.
inline std::filesystem::path scratchRoot() {
  const std::filesystem::path shm = "/dev/shm";
  std::error_code ec;
  return std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
             ? shm
             : std::filesystem::temp_directory_path();
}

// Every entry under a folder: files with their bytes and permission bits, folders, links.
inline std::map<std::string, std::string> folderState(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).generic_string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out[rel] = "folder";
    } else if (S_ISLNK(st.st_mode)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else {
      std::ifstream f(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << f.rdbuf();
      out[rel] = "file " + std::to_string(st.st_mode & 07777) + " " + bytes.str();
    }
  }
  return out;
}

// The program as installed: files the update replaces, one it leaves, one it does not know.
inline const std::vector<std::pair<std::string, std::string>>& oldProgram() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"smsdesk", "old program"},
      {"lib/libcore.so", "old core"},
      {"lib/libui.so", "old ui"},
      {"share/readme.txt", "old readme"},
      {"data/user-notes.txt", "not the update's"},
  };
  return files;
}

// Replaces three files, adds files in new folders (two levels deep) and an empty folder.
inline std::vector<ZipItem> updatePackageItems() {
  std::vector<ZipItem> items = {
      {"smsdesk", "new program"},
      {"lib/libcore.so", "new core"},
      {"lib/libui.so", "new ui"},
      {"lib/plugins/", ""},
      {"lib/plugins/sms.so", "new plugin"},
      {"share/translations/zh/main.qm", "new translation"},
      {"cache/", ""},
  };
  for (int i = 0; i < 6; ++i)
    items.push_back({"share/icons/icon" + std::to_string(i) + ".png", std::string(100 + i, 'i')});
  return items;
}

inline void writeOldProgram(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(dir, ec);
  for (const auto& [rel, bytes] : oldProgram()) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << bytes;
    fs::permissions(dir / rel, fs::perms(0644));
  }
}

}  // namespace smsdesk::test
