// The key that seals the remembered password: in a real Secret Service (gnome-keyring on a
// private session bus, see with_keyring.sh) and, where none answers, in the key file. Each
// group runs in its own process, with or without the bus (tests/CMakeLists.txt).
#include "core/filedb/secret_store.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/filedb/remembered_account.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

class DataDir : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    root_ =
        fs::temp_directory_path() / ("smsdesk-secret-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A record sealed the older way: with a key file in the data directory.
  std::string sealedWithKeyFile(const std::string& password) {
    fs::create_directories(root_);
    std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> key{};
    randombytes_buf(key.data(), key.size());
    std::ofstream(sealingKeyPath(root_.string()), std::ios::binary)
        .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
    std::string sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + password.size() +
                           crypto_aead_xchacha20poly1305_ietf_ABYTES,
                       '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(bytes, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, nullptr,
        reinterpret_cast<const unsigned char*>(password.data()), password.size(), nullptr, 0,
        nullptr, bytes, key.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return std::string(kSealedPrefix) + text;
  }

  fs::path root_;
};

// ---------- with the Secret Service ----------

using SecretService = DataDir;

TEST_F(SecretService, KeyLivesInTheServiceNotBesideTheRecord) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
  // Nothing of libsecret or GLib is in the process before the account is first touched.
  EXPECT_FALSE(mapped("libsecret-1.so"));
  EXPECT_FALSE(mapped("libglib-2.0.so"));

  const std::string root = root_.string();
  EXPECT_EQ(readRememberedAccount(root).action, RememberedAccount::Action::Clear);  // makes the db
  ASSERT_TRUE(writeRememberedAccount(root, "demo01", "s3cret-pass"));
  EXPECT_TRUE(mapped("libsecret-1.so"));
  EXPECT_FALSE(fs::exists(sealingKeyPath(root)));
  const SecretLookup item = lookupClientSecret(root);
  EXPECT_EQ(item.result, SecretResult::Found);
  const RememberedAccount back = readRememberedAccount(root);
  EXPECT_EQ(back.action, RememberedAccount::Action::Fill);
  EXPECT_EQ(back.password, "s3cret-pass");

  // A copy of the data directory alone opens nothing once the service item is gone.
  ASSERT_TRUE(removeClientSecret(root));
  EXPECT_EQ(readRememberedAccount(root).password, "");
}

TEST_F(SecretService, SealsIntoTheServiceAndKeyFileRecordsStillOpen) {
  const std::string root = root_.string();
  const std::string sealed = sealPassword(root, "密码pass");
  EXPECT_EQ(sealed.rfind(kSealedInServicePrefix, 0), 0u) << sealed;
  EXPECT_EQ(unsealPassword(root, sealed), "密码pass");
  // Sealing again reuses the stored key.
  EXPECT_EQ(unsealPassword(root, sealPassword(root, "again")), "again");
  // A record from before, sealed with a key file, keeps opening.
  const std::string old = sealedWithKeyFile("older-pass");
  EXPECT_EQ(unsealPassword(root, old), "older-pass");
  removeClientSecret(root);
}

// ---------- no Secret Service ----------

using KeyFile = DataDir;

TEST_F(KeyFile, WithNoBusTheKeyFileIsUsedAndSaidOnce) {
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  const std::string root = root_.string();
  EXPECT_EQ(lookupClientSecret(root).result, SecretResult::Unavailable);
  testing::internal::CaptureStderr();
  const std::string first = sealPassword(root, "pass-one");
  const std::string second = sealPassword(root, "pass-two");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.rfind(kSealedPrefix, 0), 0u) << first;
  EXPECT_TRUE(fs::exists(sealingKeyPath(root)));
  EXPECT_EQ(unsealPassword(root, first), "pass-one");
  EXPECT_EQ(unsealPassword(root, second), "pass-two");
  // Said once, and never with the password.
  const auto at = said.find("Secret Service");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("Secret Service", at + 1), std::string::npos) << said;
  EXPECT_EQ(said.find("pass-"), std::string::npos);
  // Neither libsecret nor GLib was loaded for nothing.
  EXPECT_FALSE(mapped("libglib-2.0.so"));
  // A record sealed in a Secret Service cannot be opened here.
  EXPECT_EQ(unsealPassword(root, std::string(kSealedInServicePrefix) + first.substr(8)), "");
}

}  // namespace
}  // namespace smsdesk
