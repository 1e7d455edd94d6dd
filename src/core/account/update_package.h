// The update package "dadaz.zip": download, check, safe unpacking.
//
// A package is trusted only when the signed manifest published beside it ("/dadaz.zip.sig",
// see update_manifest.h) verifies against the `updatePublicKey` setting, names the announced
// version, newer than this build, and gives the package's size and SHA-256. Unpacking refuses
// the whole package when any entry is absolute, climbs with "..", is a symbolic link, or would
// land outside the target directory through a link already there; the files are put in place
// all or none (update_install.h).
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/update_install.h"
#include "core/account/update_manifest.h"
#include "core/net/clock.h"

namespace smsdesk {

using UpdatePublicKey = std::array<unsigned char, 32>;

// 32 bytes given as 64 hex digits or as base64; nothing when the text is neither.
std::optional<UpdatePublicKey> decodePublicKey(std::string_view text);

// An entry name as stored in the package is safe to unpack: not empty, not absolute (either
// slash, or a drive), no ".." part, no zero byte.
bool packageEntryNameSafe(std::string_view name);

enum class UnpackStatus { Ok, CannotOpen, UnsafeEntry, WriteFailed, TooLarge };
struct UnpackResult {
  UnpackStatus status = UnpackStatus::CannotOpen;
  std::string entry;               // the offending entry, when there is one
  std::vector<std::string> files;  // written files, relative to the target directory
};
// What a package may unpack to. The declared sizes are added up before anything is written,
// and every entry is held to its declared size while it is written, so a small archive cannot
// fill the disk.
struct UnpackLimits {
  unsigned long long maxTotalBytes = 1024ull * 1024 * 1024;
  unsigned long long maxEntries = 20000;
};
// On any status but Ok the target directory is as it was (or, when even putting it back
// failed, is put back by the next start's recoverInstall).
UnpackResult unpackPackage(const std::string& zipPath, const std::string& targetDir,
                           const UnpackLimits& limits = {},
                           InstallFiles& files = realInstallFiles());

// True when a file can be created in the directory (an installed copy usually cannot).
bool directoryWritable(const std::string& dir);

enum class InstallResult { Installed, VerificationFailed, UnpackFailed };
// Checks the package against the manifest (checkPackageFile), unpacks it and deletes it (it is
// deleted whatever happens).
InstallResult installPackage(const std::string& packagePath, std::string_view manifest,
                             std::string_view publicKeyText, const UpdateVersions& versions,
                             const std::string& targetDir,
                             InstallFiles& files = realInstallFiles());

// Byte counts shared between the download worker and the window's timer.
struct DownloadProgress {
  std::atomic<long long> total{-1};  // -1 until the size is known
  std::atomic<long long> done{0};
};

inline constexpr long long kMaxPackageBytes = 200ll * 1024 * 1024;
// How long the package download may go without a byte once the request is out: a large
// package on a slow line must not be cut off, so far longer than a platform request.
inline constexpr int kPackageStallTimeoutMs = 300000;

// GETs the URL into the file: the body is streamed into a hidden file beside it (".name.part-…")
// and renamed over it once complete. The progress follows Content-Length and the bytes
// received. False on no reply, a status other than 200, an empty body, a body above
// `maxBytes` (announced or received) or one whose length differs from Content-Length; the
// file is then absent. `stallTimeoutMs` is there for tests.
bool downloadFile(const std::string& url, const std::string& path, DownloadProgress& progress,
                  const StopSignal* stop = nullptr, long long maxBytes = kMaxPackageBytes,
                  int stallTimeoutMs = kPackageStallTimeoutMs);

// The key updates are checked with, when it is usable; a build without one cannot verify any
// package and so downloads none.
bool updateKeyUsable(std::string_view publicKeyText);
// The manifest published beside the package ("" when none came, or more than 64 KB).
std::string fetchUpdateManifest(const std::string& websiteHost, const StopSignal* stop = nullptr);

// One tick of the progress bar (positions 0 to 10): the fraction done, rounded; while below
// 10 one more step is shown and the status reads "downloading".
struct ProgressTick {
  int position = 0;
  bool downloading = false;
};
ProgressTick progressTick(long long done, long long total);

// "更新包正在下载中...更新失败打开官网下载" + websiteHost.
std::string downloadHint(const std::string& websiteHost);

}  // namespace smsdesk
