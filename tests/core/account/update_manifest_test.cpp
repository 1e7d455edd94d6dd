// The signed manifest binds a package to its version: an older package, validly signed once,
// is refused, as is one that is not the announced version or not the signed bytes.
#include "core/account/update_manifest.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/account/update_check.h"
#include "core/account/update_package.h"
#include "install_scenario.h"
#include "sim_fixture.h"
#include "zip_maker.h"

namespace fs = std::filesystem;
using namespace smsdesk;

namespace {

// Binary mode keeps the bytes exactly as they are on disk, which hashes and signatures depend on.
// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path testKeyFile() {
  return fs::path(SMSDESK_TEST_KEYS_DIR) / "update_signing_key.TEST_ONLY.hex";
}

// A key file that does not decode makes value() throw, so a test cannot carry on with an empty
// key.
UpdateSecretKey testKey() { return decodeSecretKey(readAll(testKeyFile())).value(); }

class UpdateManifestTest : public testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when the library is already initialised, as it is from the second test
    // of a process on, so only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    // The process id and test name keep tests that run in parallel out of each other's folders;
    // the removal below clears what an earlier run with the same id may have left.
    base_ =
        fs::temp_directory_path() / ("smsdesk-manifest-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    package_ = base_ / "dadaz.zip";
    writePackage("PK release bytes");
  }
  void TearDown() override { fs::remove_all(base_); }

  void writePackage(const std::string& bytes) {
    std::ofstream(package_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Signs the bytes package_ holds at the time of the call. A test that rewrites the package
  // afterwards therefore has a manifest that no longer fits it, unless it calls this again.
  std::string manifestFor(const std::string& version) {
    return signUpdateManifest(readAll(package_), version, testKey()).value();
  }

  fs::path base_, package_;
  const std::string key_ = publicKeyHexOf(testKey());
};

TEST_F(UpdateManifestTest, OnlyTheAnnouncedNewerVersionIsAccepted) {
  struct Case {
    const char* name;
    const char* signedVersion;
    const char* announced;
    const char* running;
    PackageCheck expected;
  };
  // Parts are compared as numbers: 12.10 is newer than 12.9 because 10 > 9, though as text it
  // would sort lower. 12.2.0 equals 12.2, since a missing part counts as zero. In
  // NotTheAnnouncedOne the signed 12.3 is newer than the running 12.2, so only the announced 12.4
  // can cause the refusal. An empty running version cannot be compared and is refused too.
  const Case cases[] = {
      {"NewerAndAnnounced", "12.3", "12.3", "12.2", PackageCheck::Ok},
      {"AnnouncedWithALineBreak", "12.3", "12.3\r\n", "12.2", PackageCheck::Ok},
      {"NumbersNotText", "12.10", "12.10", "12.9", PackageCheck::Ok},
      {"MoreParts", "12.2.1", "12.2.1", "12.2", PackageCheck::Ok},
      // An old release with its genuine signature, served to roll the client back.
      {"OlderThanRunning", "12.1", "12.1", "12.2", PackageCheck::NotNewer},
      {"SameAsRunning", "12.2", "12.2", "12.2", PackageCheck::NotNewer},
      {"SameWithATrailingZero", "12.2.0", "12.2.0", "12.2", PackageCheck::NotNewer},
      // A site announcing 12.4 while an older (still newer than this build) package is served.
      {"NotTheAnnouncedOne", "12.3", "12.4", "12.2", PackageCheck::NotAnnounced},
      {"NothingAnnounced", "12.3", "", "12.2", PackageCheck::NotAnnounced},
      {"RunningVersionUnknown", "12.3", "12.3", "", PackageCheck::NotNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each manifest is freshly signed over the unchanged package, so signature, size and hash all
    // fit and the versions alone decide the result.
    EXPECT_EQ(checkPackageFile(package_.string(), manifestFor(c.signedVersion), key_,
                               {c.announced, c.running}),
              c.expected);
  }
}

TEST_F(UpdateManifestTest, TheManifestMustBeTheSignedOneForTheseBytes) {
  const std::string good = manifestFor("12.3");
  const UpdateVersions versions{"12.3", "12.2"};
  // Changes the first occurrence only, so the line ending case alters a single line. The text
  // looked for has to be in the manifest: otherwise find gives npos and replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string m = good;
    m.replace(m.find(from), from.size(), to);
    return m;
  };
  // A detached signature over the package alone, as older releases were published.
  unsigned char detached[crypto_sign_BYTES];
  const std::string bytes = readAll(package_);
  // The length output may be null because a detached signature has the fixed size
  // crypto_sign_BYTES.
  crypto_sign_detached(detached, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), testKey().data());
  unsigned char otherPk[32], otherSk[64];
  crypto_sign_keypair(otherPk, otherSk);
  UpdateSecretKey other{};
  std::copy(otherSk, otherSk + 64, other.begin());

  struct Case {
    const char* name;
    std::string manifest;
  };
  // Each edited text still carries the old signature. The expected result is BadManifest even
  // where the size or version was changed, not SizeMismatch or NotAnnounced: no field counts until
  // the signature over the text holds.
  const Case cases[] = {
      {"DetachedSignatureOnly", std::string(reinterpret_cast<char*>(detached), sizeof detached)},
      {"VersionChanged", replaced("version 12.3", "version 12.4")},
      {"SizeChanged", replaced("size ", "size 1")},
      {"LineEndingsChanged", replaced("\n", "\r\n")},
      {"ExtraLine", replaced("sha256", "note hello\nsha256")},
      {"NoSignature", good.substr(0, good.find("signature"))},
      {"SignedByAnotherKey", signUpdateManifest(bytes, "12.3", other).value()},
      {"Empty", ""},
  };
  // The untouched manifest passes first, which shows that the refusals below come from the edits
  // and not from the setup.
  EXPECT_EQ(checkPackageFile(package_.string(), good, key_, versions), PackageCheck::Ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkPackageFile(package_.string(), c.manifest, key_, versions),
              PackageCheck::BadManifest);
  }

  // The right manifest, other bytes.
  writePackage("PK release bytez");
  // The replacement has the same 16 bytes in length, so only the hash can tell it apart. The next
  // one has 25 bytes and is reported as a size mismatch, although its hash differs as well.
  EXPECT_EQ(checkPackageFile(package_.string(), good, key_, versions), PackageCheck::HashMismatch);
  writePackage("PK release bytes and more");
  EXPECT_EQ(checkPackageFile(package_.string(), good, key_, versions), PackageCheck::SizeMismatch);
  fs::remove(package_);
  EXPECT_EQ(checkPackageFile(package_.string(), good, key_, versions), PackageCheck::Unreadable);
}

// What the update window does with what the site serves: an older release, with the genuine
// manifest it was published with, is downloaded and refused; the announced newer one goes in.
TEST_F(UpdateManifestTest, AnOlderReleaseFromTheSiteIsRefusedAndTheNewerOneInstalled) {
  test::SimServer sim;
  const fs::path program = base_ / "program";
  test::writeOldProgram(program);
  // Taken before the package is downloaded into this same folder, so a later match also requires
  // that the refused package is gone.
  const auto before = test::folderState(program);
  const fs::path made = base_ / "made.zip";
  ASSERT_TRUE(test::makeZip(made, test::updatePackageItems()));
  const fs::path package = program / "dadaz.zip";

  struct Case {
    const char* site;  // what "/dadaz.txt" announces
    const char* signedFor;
    InstallResult expected;
  };
  // The installing case has to stay last: the refused ones compare the folder with its state
  // before any install. The first is refused for its age, the second because 12.3 is signed while
  // 12.4 is announced.
  const Case cases[] = {
      {"用户端最新版本号:12.1", "12.1", InstallResult::VerificationFailed},
      {"用户端最新版本号:12.4", "12.3", InstallResult::VerificationFailed},
      {"用户端最新版本号:12.3", "12.3", InstallResult::Installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    sim.setVersion(c.site);
    // The key returned here is the one the manifest is checked with below, so it has to be taken
    // anew after each publish.
    const std::string key = sim.publishUpdate(readAll(made), nullptr, c.signedFor);
    DownloadProgress progress;
    ASSERT_TRUE(
        downloadFile("http://" + sim.websiteHost() + "/dadaz.zip", package.string(), progress));
    // The announced version goes through the real fetch and parse of the served text instead of
    // being taken from the case.
    const auto announced = announcedVersion(fetchVersionFile(sim.websiteHost()));
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(installPackage(package.string(), fetchUpdateManifest(sim.websiteHost()), key,
                             {*announced, "12.2"}, program.string()),
              c.expected);
    // The package is deleted whatever the outcome, installed or refused.
    EXPECT_FALSE(fs::exists(package));
    if (c.expected != InstallResult::Installed) {
      EXPECT_EQ(test::folderState(program), before);
    }
  }
  EXPECT_EQ(readAll(program / "smsdesk"), "new program");
}

TEST(UpdateVersions, CompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // An empty order means that the two cannot be compared. The first differing part decides, so
  // 9.99 is below 10.0 although 99 > 0; leading zeros do not matter. A trailing space, an empty
  // part, a letter prefix or nine parts make a version unusable.
  const Case cases[] = {
      {"12.2", "12.2", 0},
      {"12.3", "12.2", 1},
      {"12.10", "12.9", 1},
      {"12", "12.0.0", 0},
      {"9.99", "10.0", -1},
      {"012.2", "12.2", 0},
      {"12.2 ", "12.2", {}},
      {"12..2", "12.2", {}},
      {"", "12.2", {}},
      {"12.2", "v12.3", {}},
      {"1.2.3.4.5.6.7.8.9", "1", {}},
      {"9999999999", "1", {}},  // more digits than a part may have
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; 0 stays 0.
    if (c.order) {
      EXPECT_EQ(compareVersions(c.b, c.a), -*c.order) << c.b << " vs " << c.a;
    }
  }
}

TEST(UpdateSecretKeys, SeedOrFullKeyWithItsOwnPublicHalf) {
  const std::string full = readAll(testKeyFile());
  const auto fromFull = decodeSecretKey(full);
  ASSERT_TRUE(fromFull.has_value());
  // The first 64 hex digits are the 32-byte seed. The public half can be derived from it, so both
  // forms must decode to the same key.
  const auto fromSeed = decodeSecretKey(full.substr(0, 64));
  ASSERT_TRUE(fromSeed.has_value());
  EXPECT_EQ(*fromSeed, *fromFull);
  // Changes only the last digit of the public half. The text still has 128 valid hex digits, so
  // the mismatch with the seed is the one reason left to refuse it.
  std::string wrongHalf = full.substr(0, 127) + (full[127] == '0' ? "1" : "0");
  EXPECT_FALSE(decodeSecretKey(wrongHalf).has_value());
  EXPECT_FALSE(decodeSecretKey("not a key").has_value());
}

#ifdef SMSDESK_SIGN_TOOL
// The publishers' script signs what the client accepts; the sim signs the same way.
TEST_F(UpdateManifestTest, TheSigningScriptMakesAManifestTheClientAccepts) {
  ASSERT_TRUE(test::makeZip(package_, test::updatePackageItems()));
  const fs::path out = base_ / "dadaz.zip.sig";
  // The tool's path is handed to the script through the environment, and the paths are in single
  // quotes so that spaces in them survive the shell.
  const std::string command = "SMSDESK_SIGN_TOOL='" + std::string(SMSDESK_SIGN_TOOL) + "' '" +
                              SMSDESK_SOURCE_DIR + "/scripts/sign-update.sh' '" +
                              testKeyFile().string() + "' '" + package_.string() + "' 12.3 '" +
                              out.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string manifest = readAll(out);
  // The two can be equal byte for byte because Ed25519 signing is deterministic: the same key and
  // text give the same signature.
  EXPECT_EQ(manifest, manifestFor("12.3"));
  EXPECT_EQ(checkPackageFile(package_.string(), manifest, key_, {"12.3", "12.2"}),
            PackageCheck::Ok);
  // And installs it.
  const fs::path program = base_ / "program";
  test::writeOldProgram(program);
  EXPECT_EQ(installPackage(package_.string(), manifest, key_, {"12.3", "12.2"}, program.string()),
            InstallResult::Installed);
  EXPECT_EQ(readAll(program / "smsdesk"), "new program");

  // A version that is no version is refused, and nothing is written.
  const fs::path none = base_ / "none.sig";
  // Signs the installed program file, since installing deleted package_. The input exists, which
  // leaves the malformed version as the reason for the failure.
  const std::string bad = "SMSDESK_SIGN_TOOL='" + std::string(SMSDESK_SIGN_TOOL) + "' '" +
                          SMSDESK_SOURCE_DIR + "/scripts/sign-update.sh' '" +
                          testKeyFile().string() + "' '" + (base_ / "program/smsdesk").string() +
                          "' 'v12 3' '" + none.string() + "' > /dev/null 2>&1";
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(fs::exists(none));
}
#endif

}  // namespace
