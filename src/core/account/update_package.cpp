#include "core/account/update_package.h"

#include <minizip/unzip.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/account/update_install.h"
#include "core/account/update_manifest.h"
#include "core/net/api_request.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace fs = std::filesystem;

namespace smsdesk {

namespace {

std::string trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

template <std::size_t N>
std::optional<std::array<unsigned char, N>> decodeText(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  const std::string t = trimmed(text);
  std::array<unsigned char, N> out{};
  std::size_t len = 0;
  const char* end = nullptr;
  if (t.size() == 2 * N &&
      sodium_hex2bin(out.data(), N, t.data(), t.size(), nullptr, &len, &end) == 0 && len == N &&
      end == t.data() + t.size())
    return out;
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                      sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING}) {
    if (sodium_base642bin(out.data(), N, t.data(), t.size(), nullptr, &len, &end, variant) == 0 &&
        len == N && end == t.data() + t.size())
      return out;
  }
  return std::nullopt;
}

std::string randomSuffix() {
  std::random_device rd;
  std::ostringstream s;
  s << ".part-" << std::hex << rd() << rd();
  return s.str();
}

bool entryIsSymlink(const unz_file_info64& info) {
  const unsigned madeBy = static_cast<unsigned>(info.version >> 8);
  const unsigned long mode = info.external_fa >> 16;
  return madeBy == 3 && (mode & S_IFMT) == S_IFLNK;
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
  const fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

struct Entry {
  std::string name;
  fs::path relative;
  bool directory = false;
  unsigned mode = 0;
  unsigned long long size = 0;  // declared uncompressed size
};

}  // namespace

// Both slashes count as separators, since packages are often made on Windows.
bool packageEntryNameSafe(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..." drive paths
  std::string part;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return false;
      part.clear();
    } else {
      part += name[i];
    }
  }
  return true;
}

std::optional<UpdatePublicKey> decodePublicKey(std::string_view text) {
  return decodeText<32>(text);
}

UnpackResult unpackPackage(const std::string& zipPath, const std::string& targetDir,
                           const UnpackLimits& limits, InstallFiles& files) {
  UnpackResult result;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(targetDir, ec), ec);
  if (ec || !fs::is_directory(root)) return result;

  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) return result;
  struct Closer {
    unzFile z;
    ~Closer() { unzClose(z); }
  } closer{zip};

  // First pass: every entry is checked before anything is written.
  std::vector<Entry> entries;
  unsigned long long declaredTotal = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    if (entries.size() >= limits.maxEntries) {
      result.status = UnpackStatus::TooLarge;
      result.entry.clear();
      return result;
    }
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return result;
    Entry e;
    e.name.assign(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
    result.entry = e.name;
    if (!packageEntryNameSafe(e.name) || entryIsSymlink(info)) {
      result.status = UnpackStatus::UnsafeEntry;
      return result;
    }
    std::string normal = e.name;
    for (char& c : normal)
      if (c == '\\') c = '/';
    e.directory = normal.back() == '/';
    e.relative = fs::path(normal).lexically_normal();
    if (!e.relative.has_filename()) e.relative = e.relative.parent_path();
    // The install's own work folder is no place for a package's files.
    if (!e.relative.empty() && *e.relative.begin() == kInstallWorkFolder) {
      result.status = UnpackStatus::UnsafeEntry;
      return result;
    }
    // Through links already in the target directory, a harmless name could still lead out.
    const fs::path resolved = fs::weakly_canonical(root / e.relative, ec);
    if (ec || !isWithin(resolved, root) || resolved == root) {
      if (!(e.directory && resolved == root)) {
        result.status = UnpackStatus::UnsafeEntry;
        return result;
      }
    }
    if ((info.version >> 8) == 3) e.mode = static_cast<unsigned>((info.external_fa >> 16) & 0777);
    e.size = info.uncompressed_size;
    declaredTotal += e.size;
    if (e.size > limits.maxTotalBytes || declaredTotal > limits.maxTotalBytes) {
      result.status = UnpackStatus::TooLarge;
      return result;
    }
    entries.push_back(std::move(e));
  }
  result.entry.clear();

  // Second pass: every file is staged in the work folder; the transaction puts them all in
  // place, or none.
  InstallTransaction install(root, files);
  if (!install.begin()) {
    result.status = UnpackStatus::WriteFailed;
    return result;
  }
  int index = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip), ++index) {
    const Entry& e = entries[static_cast<std::size_t>(index)];
    if (e.directory) {
      if (!e.relative.empty() && e.relative != ".") install.addFolder(e.relative);
      continue;
    }
    const std::optional<fs::path> tmp = install.stageFile(e.relative);
    std::ofstream out;
    if (!tmp || unzOpenCurrentFile(zip) != UNZ_OK) {
      result.status = UnpackStatus::WriteFailed;
      result.entry = e.name;
      return result;
    }
    bool ok = files.create(*tmp, out);
    char buffer[65536];
    int n = 0;
    bool tooLarge = false;
    unsigned long long written = 0;
    while (ok && (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
      written += static_cast<unsigned long long>(n);
      // An entry that inflates past its declared size is lying about it.
      if (written > e.size) {
        tooLarge = true;
        break;
      }
      out.write(buffer, n);
      ok = static_cast<bool>(out);
    }
    out.close();
    const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    if (tooLarge || !ok || n < 0 || !crcOk || !out ||
        ::chmod(tmp->c_str(), e.mode ? (e.mode & 0755) : 0644) != 0 || !files.sync(*tmp)) {
      result.status = tooLarge ? UnpackStatus::TooLarge : UnpackStatus::WriteFailed;
      result.entry = e.name;
      return result;
    }
    result.files.push_back(e.relative.generic_string());
  }
  if (!install.commit()) {
    result.files.clear();
    result.status = UnpackStatus::WriteFailed;
    return result;
  }
  result.status = UnpackStatus::Ok;
  return result;
}

bool directoryWritable(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

InstallResult installPackage(const std::string& packagePath, std::string_view manifest,
                             std::string_view publicKeyText, const UpdateVersions& versions,
                             const std::string& targetDir, InstallFiles& files) {
  std::error_code ec;
  InstallResult result = InstallResult::VerificationFailed;
  if (checkPackageFile(packagePath, manifest, publicKeyText, versions) == PackageCheck::Ok) {
    result = unpackPackage(packagePath, targetDir, {}, files).status == UnpackStatus::Ok
                 ? InstallResult::Installed
                 : InstallResult::UnpackFailed;
  }
  fs::remove(packagePath, ec);
  return result;
}

bool downloadFile(const std::string& url, const std::string& path, DownloadProgress& progress,
                  const StopSignal* stop, long long maxBytes, int stallTimeoutMs) {
  const fs::path target(path);
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + randomSuffix());
  std::error_code ec;
  std::ofstream out;
  long long announced = -1;
  long long received = 0;
  bool opened = false;

  WebClient client;
  client.setTimeouts(15000, 15000, 120000, stallTimeoutMs);
  client.setStopSignal(stop);
  // Error pages and redirect bodies are small; a package comes only through the sink.
  client.setBodyLimit(64 * 1024);
  client.setBodySink([&](std::string_view chunk) {
    if (!opened) {
      opened = true;
      const std::string length = client.responseHeader("Content-Length");
      if (!length.empty()) {
        char* end = nullptr;
        const long long n = std::strtoll(length.c_str(), &end, 10);
        if (end == length.c_str() || *end != '\0' || n < 0) return false;
        if (n > maxBytes) return false;
        announced = n;
        progress.total = n;
      }
      out.open(tmp, std::ios::binary | std::ios::trunc);
      if (!out) return false;
    }
    received += static_cast<long long>(chunk.size());
    if (received > maxBytes || (announced >= 0 && received > announced)) return false;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) return false;
    progress.done = received;
    return true;
  });
  client.open("GET", url);
  const bool answered = client.sendText();
  if (out.is_open()) out.close();
  const bool complete = answered && client.status() == 200 && opened && received > 0 &&
                        (announced < 0 || received == announced) && static_cast<bool>(out);
  if (!complete) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool updateKeyUsable(std::string_view publicKeyText) {
  return decodePublicKey(publicKeyText).has_value();
}

std::string fetchUpdateManifest(const std::string& websiteHost, const StopSignal* stop) {
  // A manifest is a few hundred bytes; a larger reply is none, and is not read into memory
  // whole.
  return askAddress("/dadaz.zip.sig", ApiRequest::bareUrl(websiteHost, "/dadaz.zip.sig"),
                    RequestKind::Poll, stop,
                    AskOptions{.bodyLimit = 64 * 1024, .form = ReplyForm::Bytes})
      .value_or("");
}

ProgressTick progressTick(long long done, long long total) {
  ProgressTick t;
  if (total > 0) {
    t.position = static_cast<int>(
        std::lround(static_cast<double>(done) / static_cast<double>(total) * 10.0));
  }
  if (t.position >= 10) return t;
  t.position += 1;
  t.downloading = true;
  return t;
}

std::string downloadHint(const std::string& websiteHost) {
  return "更新包正在下载中...更新失败打开官网下载" + websiteHost;
}

}  // namespace smsdesk
