// The update package: signature, safe unpacking, download.
#include "core/account/update_package.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/account/update_manifest.h"
#include "core/net/service_addresses.h"
#include "core/session/settings.h"
#include "param_text.h"
#include "sim_fixture.h"

namespace fs = std::filesystem;
using namespace smsdesk;

namespace {

// ---------- update package ----------

std::string testSecretKey() {
  // Reading with >> stops at white space, so a line break at the end of the key file does not get
  // into the hex text.
  std::ifstream f(fs::path(SMSDESK_TEST_KEYS_DIR) / "update_signing_key.TEST_ONLY.hex");
  std::string hex;
  f >> hex;
  // The 64 raw bytes are the seed followed by the public key, which is why the tests take
  // substr(32) wherever they need the public half.
  std::string sk(crypto_sign_SECRETKEYBYTES, '\0');
  sodium_hex2bin(reinterpret_cast<unsigned char*>(sk.data()), sk.size(), hex.data(), hex.size(),
                 nullptr, nullptr, nullptr);
  return sk;
}

// The manifest the publisher's tool writes for a package of this version.
std::string manifestFor(const std::string& bytes, const std::string& secretKey,
                        const std::string& version = "12.3") {
  // The copy has no bounds check, so secretKey must not be longer than the 64 bytes of sk. If
  // signing fails the result is an empty manifest, which the package check then refuses.
  UpdateSecretKey sk{};
  std::copy(secretKey.begin(), secretKey.end(), sk.begin());
  return signUpdateManifest(bytes, version, sk).value_or("");
}

// Announced on the site and newer than this build.
const UpdateVersions kNewer{"12.3", "12.2"};

std::string hexOf(const std::string& bytes) {
  // sodium_bin2hex also writes a terminating null, so the buffer has one byte more than the digits
  // and pop_back drops it again: 32 bytes need 65 and leave 64.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

std::string base64Of(const std::string& bytes) {
  // The length macro counts the terminating null, which is removed below: 32 bytes give 45, and 44
  // characters remain.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// For a symlink the data is the path it points to, as Unix zip archives store it.
struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;
};

// The assertions in here end only this helper, not the calling test, and they require it to return
// void.
void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    const unsigned mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0755);
    // Zip keeps the Unix file mode in the upper 16 bits of the external attributes. It counts as a
    // Unix mode because versionMadeBy below names system 3, Unix, in its high byte; without that a
    // reader need not see the symlink type.
    info.external_fa = static_cast<unsigned long>(mode) << 16;
    ASSERT_EQ(zipOpenNewFileInZip4_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                      /*versionMadeBy=*/(3 << 8) | 20, 0, 0),
              ZIP_OK);
    zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(z);
  }
  // Closing writes the central directory, without which the file is not a complete archive, so
  // nothing may read it earlier.
  zipClose(z, nullptr);
}

class UpdatePackage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    base_ =
        fs::temp_directory_path() / ("smsdesk-update-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    // The program folder and the outside folder are siblings under base_, so an entry that climbs
    // one level out of the program lands in base_, where the tests can see it and TearDown removes
    // it.
    program_ = base_ / "program";
    outside_ = base_ / "outside";
    fs::create_directories(program_);
    fs::create_directories(outside_);
    std::ofstream(program_ / "smsdesk") << "old program";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Every file under a directory with its content.
  static std::map<std::string, std::string> contents(const fs::path& dir) {
    // Directories are recorded as well, so a comparison also notices a folder that was created and
    // left empty.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? readAll(e.path()) : "<dir>";
    return out;
  }

  fs::path base_, program_, outside_;
  // The test key is passed explicitly; no build carries it by default.
  const std::string key_ = hexOf(testSecretKey().substr(32));
};

TEST_F(UpdatePackage, ManifestIsCheckedWithTheKeyInEveryAcceptedForm) {
  const fs::path package = base_ / "dadaz.zip";
  std::ofstream(package, std::ios::binary) << "PK package bytes";
  const std::string manifest = manifestFor(readAll(package), testSecretKey());
  // The package is read from disk on each call, so rewriting the file between calls changes what
  // is checked while the lambda stays the same.
  auto check = [&](const std::string& m, const std::string& key) {
    return checkPackageFile(package.string(), m, key, kNewer);
  };
  EXPECT_EQ(check(manifest, key_), PackageCheck::Ok);
  // A line break added after the manifest is tolerated, whereas the three characters cut off
  // further down are not.
  EXPECT_EQ(check(manifest + "\n", key_), PackageCheck::Ok);
  const std::string keyBytes = testSecretKey().substr(32);
  EXPECT_EQ(check(manifest, base64Of(keyBytes)), PackageCheck::Ok);

  const std::string original = readAll(package);
  std::string tampered = original;
  // Flips one bit, turning the "p" of "package" into "q". The length stays the same, so the hash
  // has to catch it.
  tampered[3] ^= 1;
  std::ofstream(package, std::ios::binary | std::ios::trunc) << tampered;
  EXPECT_EQ(check(manifest, key_), PackageCheck::HashMismatch);
  // The original bytes go back first, so the refusals that follow are due to the manifest or the
  // key alone.
  std::ofstream(package, std::ios::binary | std::ios::trunc) << original;
  EXPECT_EQ(check("", key_), PackageCheck::BadManifest);
  EXPECT_EQ(check(manifest.substr(0, manifest.size() - 3), key_), PackageCheck::BadManifest);
  EXPECT_EQ(check(manifest, "not a key"), PackageCheck::BadManifest);
  // A well-formed key that did not sign the manifest, unlike the text above that is no key at all.
  unsigned char otherPk[32], otherSk[64];
  crypto_sign_keypair(otherPk, otherSk);
  EXPECT_EQ(check(manifest, hexOf(std::string(reinterpret_cast<char*>(otherPk), 32))),
            PackageCheck::BadManifest);
}

TEST_F(UpdatePackage, UnpacksFilesAndFoldersOverTheProgram) {
  const fs::path zip = base_ / "dadaz.zip";
  // The third name uses a backslash, as archives made on Windows may; it must become a folder and
  // a file, not one file with a backslash in its name.
  writeZip(
      zip,
      {{"smsdesk", "new program"}, {"data/readme.txt", "hello"}, {"win\\style.txt", "backslash"}});
  const UnpackResult r = unpackPackage(zip.string(), program_.string());
  ASSERT_EQ(r.status, UnpackStatus::Ok) << r.entry;
  EXPECT_EQ(readAll(program_ / "smsdesk"), "new program");
  EXPECT_EQ(readAll(program_ / "data/readme.txt"), "hello");
  EXPECT_EQ(readAll(program_ / "win/style.txt"), "backslash");
  EXPECT_TRUE(fs::status(program_ / "smsdesk").permissions() != fs::perms::none);
  // Nothing staged is left beside the files.
  for (const auto& e : fs::recursive_directory_iterator(program_))
    EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

struct UnsafeCase {
  const char* name;
  std::vector<ZipEntry> entries;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

// UpdatePackage already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnsafeEntries : public UpdatePackage, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeEntries, RefuseTheWholePackageAndWriteNothing) {
  const auto before = contents(program_);
  const fs::path zip = base_ / "dadaz.zip";
  std::vector<ZipEntry> entries = GetParam().entries;
  // The outside folder's path depends on the process and the test, so it is unknown when the cases
  // are built. They carry a marker instead, replaced here in a copy because the parameter itself
  // is const.
  for (auto& e : entries) {
    const std::string marker = "OUTSIDE";
    if (auto pos = e.name.find(marker); pos != std::string::npos)
      e.name.replace(pos, marker.size(), outside_.string());
  }
  writeZip(zip, entries);
  const UnpackResult r = unpackPackage(zip.string(), program_.string());
  EXPECT_EQ(r.status, UnpackStatus::UnsafeEntry);
  // Some cases put a harmless entry ahead of the bad one, such as ok.txt before the backslash
  // path. The folder must still be unchanged, so one bad entry undoes or prevents the writing of
  // the good ones.
  EXPECT_EQ(contents(program_), before);
  EXPECT_TRUE(fs::is_empty(outside_));
  // Both "../evil" and "data/../../evil", resolved from the program folder, would end up at this
  // path.
  EXPECT_FALSE(fs::exists(base_ / "evil"));
}

// The case names become part of the test names, so they must be unique and contain no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Update, UnsafeEntries,
    testing::Values(UnsafeCase{"DotDot", {{"smsdesk", "new"}, {"../evil", "x"}}},
                    UnsafeCase{"DotDotInside", {{"data/../../evil", "x"}}},
                    UnsafeCase{"BackslashDotDot", {{"ok.txt", "fine"}, {"..\\evil", "x"}}},
                    UnsafeCase{"Absolute", {{"OUTSIDE/evil", "x"}}},
                    UnsafeCase{"DrivePath", {{"C:evil", "x"}}},
                    UnsafeCase{"Symlink", {{"link", "/etc/passwd", true}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(UpdatePackage, ALinkAlreadyInTheProgramFolderDoesNotLeadOut) {
  // The entry's own name is harmless here. Only this link, present before the update, would carry
  // the write out of the program folder, so checking names alone is not enough.
  fs::create_directory_symlink(outside_, program_ / "plugins");
  const fs::path zip = base_ / "dadaz.zip";
  writeZip(zip, {{"plugins/evil.so", "x"}});
  EXPECT_EQ(unpackPackage(zip.string(), program_.string()).status, UnpackStatus::UnsafeEntry);
  EXPECT_TRUE(fs::is_empty(outside_));
}

TEST_F(UpdatePackage, BadSignatureDeletesThePackageAndLeavesTheProgramAlone) {
  // Recorded before the package is written into the same folder, so the final comparison holds
  // only if the package has been removed again.
  const auto before = contents(program_);
  const fs::path zip = program_ / "dadaz.zip";
  writeZip(zip, {{"smsdesk", "evil program"}});
  // Signed with the right key but for other bytes, so the manifest itself is genuine and the
  // refusal comes from its not matching the package.
  const std::string goodManifest = manifestFor("something else", testSecretKey());
  EXPECT_EQ(installPackage(zip.string(), goodManifest, key_, kNewer, program_.string()),
            InstallResult::VerificationFailed);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(contents(program_), before);
}

TEST_F(UpdatePackage, SignedPackageIsInstalledAndDeleted) {
  const fs::path zip = program_ / "dadaz.zip";
  writeZip(zip, {{"smsdesk", "new program"}});
  // The manifest is made from the finished archive on disk; signing has to come after writeZip has
  // closed it.
  const std::string manifest = manifestFor(readAll(zip), testSecretKey());
  EXPECT_EQ(installPackage(zip.string(), manifest, key_, kNewer, program_.string()),
            InstallResult::Installed);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(readAll(program_ / "smsdesk"), "new program");
}

TEST_F(UpdatePackage, DownloadsThePublishedPackageAndSignature) {
  test::SimServer sim;
  const fs::path zip = base_ / "made.zip";
  writeZip(zip, {{"smsdesk", "new program"}});
  const std::string bytes = readAll(zip);
  const std::string manifest = manifestFor(bytes, testSecretKey());
  // Package and manifest are sent as base64 because the archive is binary and the request carries
  // text fields.
  sim.admin("POST", "/update", {{"package", base64Of(bytes)}, {"signature", base64Of(manifest)}});

  DownloadProgress progress;
  const fs::path target = program_ / "dadaz.zip";
  ASSERT_TRUE(
      downloadFile("http://" + sim.websiteHost() + "/dadaz.zip", target.string(), progress));
  EXPECT_EQ(readAll(target), bytes);
  EXPECT_EQ(progress.total.load(), static_cast<long long>(bytes.size()));
  // At the end the bytes received must equal the announced total, which the line above ties to the
  // real package size.
  EXPECT_EQ(progress.done.load(), progress.total.load());
  // The manifest is fetched back from the site, so the check covers its transfer as well as that
  // of the package.
  const std::string published = fetchUpdateManifest(sim.websiteHost());
  EXPECT_EQ(checkPackageFile(target.string(), published, key_, kNewer), PackageCheck::Ok);
}

TEST_F(UpdatePackage, FailedDownloadLeavesNoFile) {
  DownloadProgress progress;
  const fs::path target = program_ / "dadaz.zip";
  // Nothing is expected to answer on this loopback port, so the download fails, and no empty or
  // partial file may stay at the target.
  EXPECT_FALSE(downloadFile("http://127.0.0.1:9/dadaz.zip", target.string(), progress));
  EXPECT_FALSE(fs::exists(target));
}

TEST(UpdateProgress, BarFollowsTheDoneFraction) {
  struct Case {
    long long done, total;
    int position;
    bool downloading;
  };
  // A total of -1 keeps the bar at 1 however much has arrived, since no fraction can be formed.
  // 440 of 1000 gives 5. At 960 of 1000 the bar is already at 10 and the downloading flag is off,
  // before the last bytes are in.
  const Case cases[] = {{0, -1, 1, true},     {500, -1, 1, true},     {0, 1000, 1, true},
                        {440, 1000, 5, true}, {960, 1000, 10, false}, {1000, 1000, 10, false}};
  for (const auto& c : cases) {
    const ProgressTick t = progressTick(c.done, c.total);
    EXPECT_EQ(t.position, c.position) << c.done << "/" << c.total;
    EXPECT_EQ(t.downloading, c.downloading) << c.done << "/" << c.total;
  }
}

}  // namespace
