/*
 * Keeps one remembered login, a user name and a sealed password, as a "user|field" text record in
 * a FileDb under a data directory, and turns it back into an account. On write the password is
 * encrypted with XChaCha20-Poly1305 under a random key, and the field's prefix records whether
 * that key came from the Secret Service or from a key file in the data directory. On read the text
 * is checked for damage, split at "|", and the prefix picks the key source to open the field with.
 * Writing only opens the database, while reading also creates it and its tables, so a read has to
 * come first on a fresh directory.
 */
#include "core/filedb/remembered_account.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/common/user_dirs.h"
#include "core/filedb/file_db.h"
#include "core/filedb/secret_store.h"
#include "core/net/text.h"

namespace smsdesk {

namespace {

constexpr std::string_view kKeyFile = ".smsdesk-key";
constexpr std::array<std::string_view, 4> kSettingsTables = {"归属地", "用户", "标识", "商户信息"};
using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Adds a slash only where one is missing, so "/a" and "/a/" with "b" both give "/a/b". An empty
// directory gives "/b", a path at the file system root, which is why callers test for an empty
// root first.
std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Creates the missing levels of the data directory, readable by the user alone.
bool ensureDirectory(std::string_view root) {
  if (root.empty()) return false;
  std::string path;
  std::size_t start = 0;
  // For "/home/u" the prefixes tried are "" (skipped), "/home" and "/home/u". mkdir results are
  // ignored because existing levels fail with EEXIST; the stat after the loop decides. Levels that
  // already exist keep their permissions.
  while (start <= root.size()) {
    std::size_t end = root.find('/', start);
    if (end == std::string_view::npos) end = root.size();
    path.assign(root.substr(0, end));
    if (!path.empty()) ::mkdir(path.c_str(), 0700);
    start = end + 1;
  }
  struct stat st;
  return ::stat(std::string(root).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readKey(const std::string& path, Key& key) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and the fstat
  // below refuses anything but a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::size_t got = 0;
  unsigned char extra;
  while (ok && got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the key was full, so a short file fails just as a read
    // error does.
    if (n <= 0)
      ok = false;
    else
      got += static_cast<std::size_t>(n);
  }
  // A key file of any other length is damaged, not a key.
  if (ok && ::read(fd, &extra, 1) != 0) ok = false;
  ::close(fd);
  // A partly read key is wiped, so after a failure the caller holds zeros and not a fragment.
  if (!ok) sodium_memzero(key.data(), key.size());
  return ok;
}

// The key appears under its name whole or not at all: written to a private temporary file
// (O_EXCL, 0600), then linked into place, so a racing copy of the client reads the winner's key.
bool createKey(std::string_view root, const std::string& path) {
  if (!ensureDirectory(root)) return false;
  // The process id keeps two running copies off each other's temporary file. The unlink clears a
  // leftover from an earlier process that had the same id, which O_EXCL would otherwise trip over.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  Key key;
  randombytes_buf(key.data(), key.size());
  // fchmod sets the exact mode whatever the umask took away at open. A short write counts as
  // failure, and fsync comes before the link so that the final name is not given to unflushed
  // contents.
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  sodium_memzero(key.data(), key.size());
  // close stands first in the expression so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  // link, unlike rename, fails with EEXIST instead of replacing an existing key, which would leave
  // passwords sealed under the old one unreadable.
  const bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
  // errno is examined here because the unlink below may overwrite it. Losing the race is a
  // success: loadKey then reads the key that the other copy put in place.
  const bool lostRace = ok && !linked && errno == EEXIST;
  ::unlink(temp.c_str());
  return linked || lostRace;
}

bool loadKey(std::string_view root, Key& key, bool create) {
  if (root.empty() || sodium_init() < 0) return false;
  const std::string path = sealingKeyPath(root);
  struct stat st;
  // Only a name that does not exist leads to a new key. A damaged key file, or a symbolic link,
  // even a dangling one, passes lstat and is then refused by readKey, so it is never silently
  // replaced.
  if (::lstat(path.c_str(), &st) != 0) {
    if (!create || errno != ENOENT || !createKey(root, path)) return false;
  }
  return readKey(path, key);
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  // The encoded length includes the terminating zero: 32 bytes need 45 characters of room, and the
  // resize cuts the text to the 44 real ones.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// The Secret Service item is named by the data directory it seals for.
std::string serviceKeyName(std::string_view root) { return std::string(root); }

// Unavailable lets sealPassword fall back to the key file; Failed does not, and sealing is given
// up.
enum class ServiceKey { Loaded, Unavailable, Failed };

// The key kept in the Secret Service for this data directory; made and stored there when
// `create` is set and there is none yet.
ServiceKey loadServiceKey(std::string_view root, Key& key, bool create) {
  if (root.empty() || sodium_init() < 0) return ServiceKey::Failed;
  SecretLookup found = lookupClientSecret(serviceKeyName(root));
  if (found.result == SecretResult::Unavailable) return ServiceKey::Unavailable;
  if (found.result == SecretResult::Missing) {
    if (!create) return ServiceKey::Failed;
    Key fresh;
    randombytes_buf(fresh.data(), fresh.size());
    std::string text = base64(fresh.data(), fresh.size());
    const bool stored =
        storeClientSecret(serviceKeyName(root), "smsdesk: key of the remembered password", text);
    sodium_memzero(text.data(), text.size());
    sodium_memzero(fresh.data(), fresh.size());
    // A service that cannot store the key is treated like an absent one, so sealing can still use
    // the key file.
    if (!stored) return ServiceKey::Unavailable;
    // Read back what the service holds, so two racing copies end up with the same key.
    found = lookupClientSecret(serviceKeyName(root));
    if (found.result != SecretResult::Found) return ServiceKey::Failed;
  }
  std::size_t length = 0;
  const char* end = nullptr;
  // The decoder stops at the first foreign character, so `end` must reach the end of the text, and
  // the length must match exactly; a truncated or padded-out secret is rejected.
  const bool ok =
      sodium_base642bin(key.data(), key.size(), found.secret.data(), found.secret.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
      length == key.size() && end == found.secret.data() + found.secret.size();
  sodium_memzero(found.secret.data(), found.secret.size());
  if (!ok) sodium_memzero(key.data(), key.size());
  return ok ? ServiceKey::Loaded : ServiceKey::Failed;
}

void sayKeyFileOnce(std::string_view root) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::fprintf(stderr,
                 "smsdesk: no Secret Service answered; the key of the remembered password is "
                 "kept in %s\n",
                 sealingKeyPath(root).c_str());
  });
}

std::string sealWith(const Key& key, std::string_view prefix, std::string_view password) {
  // Layout: 24-byte nonce, ciphertext as long as the password, 16-byte tag. An 8-byte password
  // gives 48 bytes before base64. The nonce is drawn afresh per call, so sealing the same password
  // twice gives different text.
  std::vector<unsigned char> sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + password.size() +
                                    crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long cipherLength = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &cipherLength,
      reinterpret_cast<const unsigned char*>(password.data()), password.size(), nullptr, 0, nullptr,
      nonce, key.data());
  return std::string(prefix) + base64(sealed.data(), sealed.size());
}

RecordAddress accountAddress() { return {kAccountTable, kAccountKey, kAccountRecord}; }

// Text read from a damaged or foreign file: undecodable bytes or control characters.
bool looksDamaged(std::string_view text) {
  // These three bytes are U+FFFD, the replacement character, in UTF-8.
  if (text.find("\xEF\xBF\xBD") != std::string_view::npos) return true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string defaultDataRoot() {
  const std::string base = xdgBaseDirectory("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return {};
  return join(base, "smsdesk");
}

std::string sealingKeyPath(std::string_view root) { return join(root, kKeyFile); }

// Returns empty text only on failure: even an empty password seals to a prefix and 40 encoded
// bytes, so callers can test the result for emptiness.
std::string sealPassword(std::string_view root, std::string_view password) {
  Key key;
  std::string sealed;
  switch (loadServiceKey(root, key, true)) {
    case ServiceKey::Loaded:
      sealed = sealWith(key, kSealedInServicePrefix, password);
      break;
    case ServiceKey::Unavailable:
      // No Secret Service on this desktop: the key file beside the record is all there is.
      if (!loadKey(root, key, true)) return {};
      sayKeyFileOnce(root);
      sealed = sealWith(key, kSealedPrefix, password);
      break;
    case ServiceKey::Failed:
      return {};
  }
  sodium_memzero(key.data(), key.size());
  return sealed;
}

std::string unsealPassword(std::string_view root, std::string_view field) {
  const bool inService = field.starts_with(kSealedInServicePrefix);
  // A field without either prefix is taken as a plain password and returned unchanged.
  if (!inService && !field.starts_with(kSealedPrefix)) return std::string(field);
  field.remove_prefix(kSealedPrefix.size());
  // Nothing after the prefix: nothing to open, and no buffer to decode into.
  if (field.empty()) return {};

  std::vector<unsigned char> sealed(field.size());
  std::size_t sealedLength = 0;
  const char* end = nullptr;
  // Anything shorter than nonce plus tag (40 bytes) is refused here, because the two subtractions
  // below are unsigned and would wrap around.
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), field.data(), field.size(), nullptr,
                        &sealedLength, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != field.data() + field.size() ||
      sealedLength < crypto_aead_xchacha20poly1305_ietf_NPUBBYTES +
                         crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return {};
  }
  Key key;
  // Opening never creates a key, since a new one could not open an old field. Nor does it try the
  // other source: a field sealed with the service's key stays closed while the service is
  // unavailable.
  if (inService ? loadServiceKey(root, key, false) != ServiceKey::Loaded
                : !loadKey(root, key, false))
    return {};
  const std::size_t cipherLength = sealedLength - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string password(cipherLength - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long passwordLength = 0;
  const int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(password.data()), &passwordLength, nullptr,
      sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, cipherLength, nullptr, 0,
      sealed.data(), key.data());
  sodium_memzero(key.data(), key.size());
  // A wrong key or altered bytes fail the tag check, and the result is the same empty text as for
  // the other failures.
  if (opened != 0) return {};
  password.resize(passwordLength);
  return isValidUtf8(password) ? password : std::string();
}

RememberedAccount readRememberedAccount(std::string_view root) {
  // Results of the set-up calls are ignored; if one of them fails, the read below fails too or
  // finds no record, and a default account is returned.
  ensureDirectory(root);
  FileDb db;
  db.createDatabase(root, kSettingsDatabase);
  for (const auto table : kSettingsTables) db.createTable(table);
  db.openDatabase(root, kSettingsDatabase);

  std::string text;
  if (!db.read(accountAddress(), text)) return {};
  return rememberedAccountFromRecord(root, text);
}

RememberedAccount rememberedAccountFromRecord(std::string_view root, std::string_view text) {
  RememberedAccount account;  // Clear unless something readable is found
  if (text.empty() || looksDamaged(text)) return account;
  const std::vector<std::string> parts = splitText(text, "|");
  // Text without a "|" holds no password field, so the action is Keep and no user name is filled
  // in.
  if (parts.size() < 2) {
    account.action = RememberedAccount::Action::Keep;
    return account;
  }
  account.action = RememberedAccount::Action::Fill;
  account.user = parts[0];
  // If the password cannot be opened it is empty, yet the action stays Fill and the user name is
  // still given. Parts after the second are ignored.
  account.password = unsealPassword(root, parts[1]);
  return account;
}

bool writeRememberedAccount(std::string_view root, std::string_view user,
                            std::string_view password) {
  // A "|" in the name would shift the password field on the next start.
  if (user.find('|') != std::string_view::npos) return false;
  // Sealing comes before the database is opened, so a failure here leaves the stored record
  // untouched.
  const std::string sealed = sealPassword(root, password);
  if (sealed.empty()) return false;
  FileDb db;
  if (!db.openDatabase(root, kSettingsDatabase)) return false;
  return db.write(accountAddress(), std::string(user) + "|" + sealed);
}

}  // namespace smsdesk
