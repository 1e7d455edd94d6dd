// smsdesk-sign-update: signs a release's update package for publishing.
//
//   smsdesk-sign-update sign KEY_FILE PACKAGE VERSION   the manifest ("dadaz.zip.sig") on stdout
//   smsdesk-sign-update public-key KEY_FILE             the public key (hex) for updatePublicKey
//   smsdesk-sign-update keygen KEY_FILE                 makes a new secret key file (mode 0600)
//
// KEY_FILE holds the Ed25519 secret key as hex: 128 digits (libsodium's form) or 64 (the seed).
// scripts/sign-update.sh runs it.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/account/update_manifest.h"

using namespace smsdesk;

namespace {

int usage() {
  std::cerr << "usage: smsdesk-sign-update sign KEY_FILE PACKAGE VERSION\n"
               "       smsdesk-sign-update public-key KEY_FILE\n"
               "       smsdesk-sign-update keygen KEY_FILE\n";
  return 1;
}

std::optional<UpdateSecretKey> readKey(const std::string& path) {
  std::ifstream f(path);
  if (!f) {
    std::cerr << "smsdesk-sign-update: cannot read the key file " << path << "\n";
    return std::nullopt;
  }
  std::ostringstream text;
  text << f.rdbuf();
  auto key = decodeSecretKey(text.str());
  if (!key) std::cerr << "smsdesk-sign-update: the key file holds no Ed25519 secret key\n";
  return key;
}

int keygen(const std::string& path) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  UpdateSecretKey sk{};
  crypto_sign_keypair(pk, sk.data());
  sodium_memzero(pk, sizeof pk);
  std::string hex(sk.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), sk.data(), sk.size());
  hex.back() = '\n';
  const std::string publicHex = publicKeyHexOf(sk);
  sodium_memzero(sk.data(), sk.size());
  // Never over an existing key: that would lose the key every installed copy trusts.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(("smsdesk-sign-update: " + path).c_str());
    return 1;
  }
  const bool ok =
      ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) && ::fsync(fd) == 0;
  ::close(fd);
  sodium_memzero(hex.data(), hex.size());
  if (!ok) return 1;
  std::cout << publicHex << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0 || argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  const auto key = readKey(argv[2]);
  if (!key) return 1;
  if (command == "public-key" && argc == 3) {
    std::cout << publicKeyHexOf(*key) << "\n";
    return 0;
  }
  if (command == "sign" && argc == 5) {
    if (!versionWellFormed(argv[4])) {
      std::cerr << "smsdesk-sign-update: a version is numbers joined by dots, as 12.3\n";
      return 1;
    }
    const auto manifest = signUpdateManifestFile(argv[3], argv[4], *key);
    if (!manifest) {
      std::cerr << "smsdesk-sign-update: cannot read " << argv[3] << "\n";
      return 1;
    }
    std::cout << *manifest;
    return std::cout.flush() ? 0 : 1;
  }
  return usage();
}
