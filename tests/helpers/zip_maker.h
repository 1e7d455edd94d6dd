// Writes a ZIP archive of files and folders (names ending in "/"), as a release's package is.
#pragma once

#include <minizip/zip.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace smsdesk::test {

struct ZipItem {
  std::string name;
  std::string data;
};

// Returns true only if every entry and the closing directory were written. After a first failure
// the && chain skips the remaining entries.
inline bool makeZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  bool ok = true;
  for (const auto& item : items) {
    zip_fileinfo info{};
    const bool folder = !item.name.empty() && item.name.back() == '/';
    const unsigned mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // The upper 16 bits carry the Unix mode: a file's 0100644 is 0x81A4, stored as 0x81A40000.
    info.external_fa = static_cast<unsigned long>(mode) << 16;
    // The 3 in the high byte marks the entry as made on Unix, which tells readers to take the mode
    // from those bits; negative window bits give the raw deflate stream ZIP needs.
    ok = ok &&
         zipOpenNewFileInZip4_64(z, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                 Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(z, item.data.data(), static_cast<unsigned>(item.data.size())) ==
                   ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  // zipClose comes first so that the handle is released even when ok is already false.
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

}  // namespace smsdesk::test
