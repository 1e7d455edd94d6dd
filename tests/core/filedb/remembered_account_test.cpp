// The remembered account: its record in the database, the sealed password and its key file.
#include "core/filedb/remembered_account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/filedb/file_db.h"
#include "temp_files.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

using test::slurp;
using test::spit;
using test::TempDir;

// ---- the remembered account ----

class RememberedAccountTest : public ::testing::Test {
 protected:
  // Neither directory below the temporary one exists at first, so a test either lets
  // readRememberedAccount create them or calls create_directories before it puts a file there.
  std::string root() const { return (dir.path() / "data" / "smsdesk").string(); }
  // Spelled out by hand so that tests can read and plant raw bytes without going through FileDb. A
  // change to how the database lays out its files must be repeated here.
  fs::path recordFile() const {
    return fs::path(root()) / "设置22" / "商户信息" / "211195" / "187167" / "用户.数据";
  }
  void writeRecord(std::string_view text) {
    FileDb db;
    ASSERT_TRUE(db.openDatabase(root(), "设置22"));
    ASSERT_TRUE(db.write<std::string>({"商户信息", "用户", "用户"}, std::string(text)));
  }
  TempDir dir;
};

TEST_F(RememberedAccountTest, StartUpMakesTheDatabaseAndItsTables) {
  // Called for its side effect as much as its result: reading creates the database, and with no
  // record in it the answer is Clear.
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Clear);
  for (const char* table : {"归属地", "用户", "标识", "商户信息"}) {
    EXPECT_TRUE(fs::is_directory(fs::path(root()) / "设置22" / table)) << table;
  }
  // Exact equality, so the test also fails if group or others get any access to the directory.
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RememberedAccountTest, SealedPasswordRoundTrips) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "密码pw16"));
  const std::string onDisk = slurp(recordFile());
  // The user name stays readable and only the password is sealed. This prefix belongs to the key
  // file; a key held in the Secret Service gives another one.
  EXPECT_TRUE(onDisk.starts_with("bob|sealed1:")) << onDisk;
  EXPECT_EQ(onDisk.find("pw16"), std::string::npos);

  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Fill);
  EXPECT_EQ(account.user, "bob");
  EXPECT_EQ(account.password, "密码pw16");
}

TEST_F(RememberedAccountTest, KeyFileIsTheUsersAlone) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  struct stat st;
  ASSERT_EQ(::stat(sealingKeyPath(root()).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // A second seal reuses the key instead of replacing it.
  const std::string key = slurp(sealingKeyPath(root()));
  ASSERT_FALSE(sealPassword(root(), "other").empty());
  EXPECT_EQ(slurp(sealingKeyPath(root())), key);
}

TEST_F(RememberedAccountTest, SealingIsRandomised) {
  ASSERT_TRUE(fs::create_directories(root()));
  // The first call makes the key and the second reuses it, so the difference has to come from
  // fresh randomness in each seal. Equal passwords therefore don't show as equal records.
  EXPECT_NE(sealPassword(root(), "pw"), sealPassword(root(), "pw"));
}

struct RestoreCase {
  const char* name;
  std::string record;  // "" writes no record
  RememberedAccount::Action action;
  const char* user;
  const char* password;
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as RestoreCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public RememberedAccountTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, GivesTheLoginBoxesWhatTheRecordHolds) {
  const auto& c = GetParam();
  readRememberedAccount(root());
  // Writes the bytes directly, which allows records that writeRememberedAccount would not produce,
  // such as GBK text or a damaged seal.
  if (!c.record.empty()) spit(recordFile(), c.record);
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, c.action);
  EXPECT_EQ(account.user, c.user);
  EXPECT_EQ(account.password, c.password);
}

// A missing bar gives Keep, while an absent or unusable record gives Clear. The single zero byte
// has size 1, so it passes the empty() check and a file is written, yet it reads as no text.
// "AAAA" is valid base64 but decodes to 3 bytes, less than the 24-byte nonce and 16-byte tag; the
// user name is still filled in. The last record needs its explicit length of 6 and contains a bar,
// yet still clears.
INSTANTIATE_TEST_SUITE_P(
    Records, Restore,
    ::testing::Values(RestoreCase{"plain older form", "bob|secret", RememberedAccount::Action::Fill,
                                  "bob", "secret"},
                      RestoreCase{"GBK user name", "\xD3\xC3\xBB\xA7|pw",
                                  RememberedAccount::Action::Fill, "用户", "pw"},
                      RestoreCase{"more than two parts", "bob|pw|x",
                                  RememberedAccount::Action::Fill, "bob", "pw"},
                      RestoreCase{"no bar keeps the boxes", "bob", RememberedAccount::Action::Keep,
                                  "", ""},
                      RestoreCase{"no record clears", "", RememberedAccount::Action::Clear, "", ""},
                      RestoreCase{"text cut to nothing clears", std::string(1, '\0'),
                                  RememberedAccount::Action::Clear, "", ""},
                      RestoreCase{"damaged sealed field", "bob|sealed1:AAAA",
                                  RememberedAccount::Action::Fill, "bob", ""},
                      RestoreCase{"sealed prefix with nothing after",
                                  "bob|sealed1:", RememberedAccount::Action::Fill, "bob", ""},
                      RestoreCase{"sealed field not base64", "bob|sealed1:!!!",
                                  RememberedAccount::Action::Fill, "bob", ""},
                      RestoreCase{"foreign binary file", std::string("\x81\x01|\xFF\xFE\x02", 6),
                                  RememberedAccount::Action::Clear, "", ""}));

TEST_F(RememberedAccountTest, SealedWithAnotherKeyGivesNoPassword) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  // The replacement has the right length of 32 bytes, so it is accepted as a key and the failure
  // comes from authenticating the sealed text.
  spit(sealingKeyPath(root()), std::string(32, 'k'));
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Fill);
  EXPECT_EQ(account.user, "bob");
  EXPECT_EQ(account.password, "");
}

TEST_F(RememberedAccountTest, UnreadableKeyGivesNoPasswordAndWritesNothing) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  const std::string before = slurp(recordFile());
  fs::remove(sealingKeyPath(root()));
  fs::create_directory(sealingKeyPath(root()));  // unreadable as a key, even for root

  EXPECT_EQ(readRememberedAccount(root()).password, "");
  // Sealing has to succeed before the record is touched, so a failed write leaves bob's record in
  // place.
  EXPECT_FALSE(writeRememberedAccount(root(), "alice", "pw2"));
  EXPECT_EQ(slurp(recordFile()), before) << "the plain password is never written";
}

TEST_F(RememberedAccountTest, KeyFileOfTheWrongLengthIsNotUsed) {
  ASSERT_TRUE(fs::create_directories(root()));
  spit(sealingKeyPath(root()), "short");
  // Five bytes instead of 32: sealing fails with an empty string.
  EXPECT_EQ(sealPassword(root(), "pw"), "");
  // Text without a sealed prefix is returned unchanged and needs no key, which is how the older
  // plain records keep working.
  EXPECT_EQ(unsealPassword(root(), "plain"), "plain");
}

TEST_F(RememberedAccountTest, UnwritableDataDirectoryLeavesTheBoxesEmpty) {
  // A regular file in the middle of the path makes creating directories fail even for root, which
  // permission bits would not.
  spit(dir.path() / "file", "not a directory");
  const std::string badRoot = (dir.path() / "file" / "smsdesk").string();
  const auto account = readRememberedAccount(badRoot);
  EXPECT_EQ(account.action, RememberedAccount::Action::Clear);
  EXPECT_FALSE(writeRememberedAccount(badRoot, "bob", "pw"));
  EXPECT_EQ(readRememberedAccount("").action, RememberedAccount::Action::Clear);
}

TEST_F(RememberedAccountTest, UserNameWithBarIsNotRemembered) {
  readRememberedAccount(root());
  // The bar separates the fields: "a|b|pw" would read back as user "a" with password "b", so the
  // name is refused before anything is written.
  EXPECT_FALSE(writeRememberedAccount(root(), "a|b", "pw"));
  EXPECT_FALSE(fs::exists(recordFile()));
}

}  // namespace
