// The signed manifest published beside the update package ("/dadaz.zip.sig").
//
// A detached signature over the package bytes alone would let anyone on the (plain HTTP) path
// serve an older package that was once validly signed. The manifest binds the version to the
// package:
//
//   smsdesk-update-manifest 1
//   version 12.3
//   size 123456
//   sha256 <64 hex digits>
//   signature <Ed25519 signature of every byte above, 128 hex digits>
//
// Lines end in "\n". A package is accepted only when the manifest verifies, its version is the
// one the version file announces and is newer than the running build (the same version is
// refused too: it would only reinstall, or put back an older build of it), and the package has
// the signed size and SHA-256.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace smsdesk {

using UpdateSecretKey = std::array<unsigned char, 64>;  // libsodium form: seed, public key
using Sha256 = std::array<unsigned char, 32>;

struct UpdateManifest {
  std::string version;
  unsigned long long size = 0;
  Sha256 sha256{};
};

// A secret key from 128 hex digits (libsodium's 64-byte form) or 64 (the 32-byte seed); blanks
// around it are ignored.
std::optional<UpdateSecretKey> decodeSecretKey(std::string_view text);
// The public half of a secret key, as 64 hex digits.
std::string publicKeyHexOf(const UpdateSecretKey& secretKey);

// A version is one or more decimal numbers joined by dots ("12.2", "12.10.1").
bool versionWellFormed(std::string_view version);
// Compares number by number ("12.10" is newer than "12.9"; "12.2" equals "12.2.0"); nothing
// when either is not well formed.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// The manifest text for the package, signed; nothing when the version is not well formed.
std::optional<std::string> signUpdateManifest(std::string_view package, std::string_view version,
                                              const UpdateSecretKey& secretKey);
// The same for a file, read in pieces; nothing also when the file cannot be read.
std::optional<std::string> signUpdateManifestFile(const std::string& packagePath,
                                                  std::string_view version,
                                                  const UpdateSecretKey& secretKey);

// The manifest, when the text has exactly the form above and its signature verifies against
// the key (hex or base64).
std::optional<UpdateManifest> openUpdateManifest(std::string_view text,
                                                 std::string_view publicKeyText);

enum class PackageCheck {
  Ok,
  Unreadable,    // the package file cannot be read
  BadManifest,   // malformed, unsigned, or signed by another key
  NotAnnounced,  // the signed version is not the one the version file announces
  NotNewer,      // the signed version is not newer than the running build
  SizeMismatch,  // the package is not the signed size
  HashMismatch,  // the package is not the signed bytes
};

struct UpdateVersions {
  std::string announced;  // what follows "版本号:" in the version file (blanks around ignored)
  std::string running;    // this build's version
};

PackageCheck checkPackageFile(const std::string& packagePath, std::string_view manifestText,
                              std::string_view publicKeyText, const UpdateVersions& versions);

}  // namespace smsdesk
