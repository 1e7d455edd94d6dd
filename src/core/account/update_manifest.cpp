/*
 * Writes and reads the signed text that describes an update package, and checks a package file
 * against it. The signer builds header, version, size and SHA-256 lines and adds an Ed25519
 * signature over exactly those bytes. The reader takes the lines in the same order and verifies
 * the signature before it interprets any value. The package check then compares versions, and last
 * the file itself, with what was signed. Layout changes must therefore be made in both the writer
 * and the reader.
 */
#include "core/account/update_manifest.h"

#include <sodium.h>

#include <fstream>
#include <vector>

#include "core/account/update_package.h"

namespace smsdesk {

namespace {

// Part of the signed bytes, and matched exactly by the reader: any change here makes it refuse
// manifests that were already issued.
constexpr std::string_view kHeader = "smsdesk-update-manifest 1\n";

std::string trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  // Text of blanks alone ends here; going on would call substr with npos, which throws.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

// sodium_bin2hex also writes a terminating zero, so the buffer has one extra char that is dropped
// again: 32 bytes need 65 chars and return 64.
std::string hexOf(const unsigned char* bytes, std::size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

// Accepts exactly 2 * N hex digits, in either case. With no ignore set passed, a space or colon
// between digits makes it fail instead of being skipped.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> exactHex(std::string_view text) {
  std::array<unsigned char, N> out{};
  std::size_t len = 0;
  const char* end = nullptr;
  if (text.size() != 2 * N ||
      sodium_hex2bin(out.data(), N, text.data(), text.size(), nullptr, &len, &end) != 0 ||
      len != N || end != text.data() + text.size())
    return std::nullopt;
  return out;
}

// The numbers of a well-formed version; empty when it is not.
std::vector<unsigned long long> versionNumbers(std::string_view v) {
  std::vector<unsigned long long> out;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned long long n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
      // Leading zeros count as digits too. Nine digits keep each number below 1,000,000,000, so
      // the sum can't overflow.
      if (++digits > 9) return {};
      n = n * 10 + static_cast<unsigned>(v[i] - '0');
      ++i;
    }
    // Catches empty text, a leading or trailing dot and two dots in a row: "1." reads 1, steps
    // over the dot and finds no digit.
    if (digits == 0) return {};
    out.push_back(n);
    if (i == v.size()) return out;
    // A dot after the eighth number is refused, so a version has one to eight parts.
    if (v[i] != '.' || out.size() >= 8) return {};
    ++i;
  }
}

std::string manifestBody(std::string_view version, unsigned long long size, const Sha256& hash) {
  std::string body(kHeader);
  body += "version ";
  body += version;
  body += "\nsize " + std::to_string(size) + "\nsha256 " + hexOf(hash.data(), hash.size()) + "\n";
  return body;
}

std::optional<std::string> signedManifest(std::string_view version, unsigned long long size,
                                          const Sha256& hash, const UpdateSecretKey& secretKey) {
  // Also keeps a line break out of the version, which could otherwise add lines of its own to the
  // signed body.
  if (!versionWellFormed(version)) return std::nullopt;
  const std::string body = manifestBody(version, size, hash);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), secretKey.data());
  return body + "signature " + hexOf(sig, sizeof sig) + "\n";
}

// Size and SHA-256 of a file, read in pieces (a package may be up to 200 MB).
std::optional<std::pair<unsigned long long, Sha256>> hashFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buffer(1 << 16);
  unsigned long long size = 0;
  while (f) {
    f.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail state, yet its bytes still count. A file
    // of 70,000 bytes comes as 65,536 and then 4,464.
    const std::streamsize n = f.gcount();
    if (n <= 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(n));
    size += static_cast<unsigned long long>(n);
  }
  // Reaching the end sets the eof and fail bits as well, so only the bad bit tells a read error
  // from a normal finish.
  if (f.bad()) return std::nullopt;
  Sha256 hash{};
  crypto_hash_sha256_final(&state, hash.data());
  return std::make_pair(size, hash);
}

// Cuts "NAME VALUE\n" off the front of `text`.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view name) {
  // The space must follow the name directly, so "sizes 5" is no "size" line. On failure the text
  // is left uncut.
  if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != ' ')
    return std::nullopt;
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(name.size() + 1, end - name.size() - 1);
  // From "size 42\nsha256 ..." the caller gets "42" and the text now starts at "sha256". The value
  // may be empty, so callers check it.
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

// Takes either 128 hex digits (the full key) or 64 (the seed alone), with blanks around them
// allowed. The two lengths differ, so one form can't be mistaken for the other.
std::optional<UpdateSecretKey> decodeSecretKey(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  const std::string t = trimmed(text);
  if (auto full = exactHex<64>(t)) {
    // The public half must be the one the seed makes, or signatures would not verify.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    UpdateSecretKey sk{};
    // Only the first 32 bytes, the seed, are read here; the comparison below then covers all 64.
    crypto_sign_seed_keypair(pk, sk.data(), full->data());
    if (sk != *full) return std::nullopt;
    return sk;
  }
  if (auto seed = exactHex<32>(t)) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    UpdateSecretKey sk{};
    crypto_sign_seed_keypair(pk, sk.data(), seed->data());
    return sk;
  }
  return std::nullopt;
}

std::string publicKeyHexOf(const UpdateSecretKey& secretKey) {
  // A libsodium Ed25519 secret key is the 32-byte seed followed by the 32-byte public key.
  return hexOf(secretKey.data() + 32, 32);
}

bool versionWellFormed(std::string_view version) { return !versionNumbers(version).empty(); }

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto x = versionNumbers(a);
  auto y = versionNumbers(b);
  if (x.empty() || y.empty()) return std::nullopt;
  const std::size_t n = std::max(x.size(), y.size());
  // Missing parts count as zero, so "1.2" equals "1.2.0". Parts compare as numbers from the left,
  // which puts "1.10" above "1.9".
  x.resize(n, 0);
  y.resize(n, 0);
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}

std::optional<std::string> signUpdateManifest(std::string_view package, std::string_view version,
                                              const UpdateSecretKey& secretKey) {
  if (sodium_init() < 0) return std::nullopt;
  Sha256 hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(package.data()),
                     package.size());
  return signedManifest(version, package.size(), hash, secretKey);
}

std::optional<std::string> signUpdateManifestFile(const std::string& packagePath,
                                                  std::string_view version,
                                                  const UpdateSecretKey& secretKey) {
  if (sodium_init() < 0) return std::nullopt;
  const auto hashed = hashFile(packagePath);
  if (!hashed) return std::nullopt;
  return signedManifest(version, hashed->first, hashed->second, secretKey);
}

std::optional<UpdateManifest> openUpdateManifest(std::string_view text,
                                                 std::string_view publicKeyText) {
  if (sodium_init() < 0) return std::nullopt;
  const auto key = decodePublicKey(publicKeyText);
  if (!key || !text.starts_with(kHeader)) return std::nullopt;
  std::string_view rest = text.substr(kHeader.size());
  const auto version = takeLine(rest, "version");
  const auto size = takeLine(rest, "size");
  const auto hash = takeLine(rest, "sha256");
  if (!version || !size || !hash) return std::nullopt;
  // What is left is the tail of the text, so the difference in size is the part consumed so far:
  // the header and three lines, exactly what the signer signed. This must stay ahead of taking the
  // signature line.
  const std::string_view body = text.substr(0, text.size() - rest.size());
  const auto sigLine = takeLine(rest, "signature");
  // Anything after the signature line isn't covered by it, so only blanks may follow.
  if (!sigLine || !trimmed(rest).empty()) return std::nullopt;
  const auto sig = exactHex<64>(*sigLine);
  if (!sig ||
      crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(body.data()),
                                  body.size(), key->data()) != 0)
    return std::nullopt;

  // Signed, so written by the publisher's tool; still read strictly.
  UpdateManifest m;
  if (!versionWellFormed(*version)) return std::nullopt;
  m.version = std::string(*version);
  // Nineteen digits reach at most 9,999,999,999,999,999,999, which still fits in 64 bits; twenty
  // might not.
  if (size->empty() || size->size() > 19) return std::nullopt;
  for (char c : *size) {
    if (c < '0' || c > '9') return std::nullopt;
    m.size = m.size * 10 + static_cast<unsigned>(c - '0');
  }
  const auto digest = exactHex<32>(*hash);
  if (!digest) return std::nullopt;
  m.sha256 = *digest;
  return m;
}

PackageCheck checkPackageFile(const std::string& packagePath, std::string_view manifestText,
                              std::string_view publicKeyText, const UpdateVersions& versions) {
  const auto manifest = openUpdateManifest(manifestText, publicKeyText);
  if (!manifest) return PackageCheck::BadManifest;
  // Compared as text after trimming the announced version, so "1.2" doesn't match an announced
  // "1.2.0" although compareVersions calls them equal.
  if (manifest->version != trimmed(versions.announced)) return PackageCheck::NotAnnounced;
  const auto order = compareVersions(manifest->version, versions.running);
  // The running version itself is refused too, and so is every package when the running version is
  // malformed.
  if (!order || *order <= 0) return PackageCheck::NotNewer;
  // Reads the whole package, so it waits until the cheaper checks have passed. Size and hash come
  // from the same pass over the file.
  const auto hashed = hashFile(packagePath);
  if (!hashed) return PackageCheck::Unreadable;
  if (hashed->first != manifest->size) return PackageCheck::SizeMismatch;
  if (sodium_memcmp(hashed->second.data(), manifest->sha256.data(), hashed->second.size()) != 0)
    return PackageCheck::HashMismatch;
  return PackageCheck::Ok;
}

}  // namespace smsdesk
