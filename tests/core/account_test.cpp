// Registration checks and request, the version check, and the update package: signature,
// safe unpacking, download.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/account/registration.h"
#include "core/account/update_check.h"
#include "core/account/update_manifest.h"
#include "core/account/update_package.h"
#include "core/net/service_addresses.h"
#include "core/session/settings.h"
#include "param_text.h"
#include "sim_fixture.h"

namespace fs = std::filesystem;
using namespace smsdesk;

namespace {

// ---------- registration ----------

RegistrationForm validForm() {
  RegistrationForm f;
  f.user = "newuser01";
  f.password = "pass123456";
  f.confirmation = "pass123456";
  f.qq = "123456";
  f.fullName = "张三";
  f.alipayAccount = "zs@example.com";
  f.question = kSecurityQuestions[1];
  f.answer = "蓝色";
  f.referrer = "";
  return f;
}

struct RegistrationCase {
  const char* name;
  void (*change)(RegistrationForm&);
  const char* message;  // nullptr: passes
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class RegistrationChecks : public testing::TestWithParam<RegistrationCase> {};

TEST_P(RegistrationChecks, FirstFailingCheckGivesItsMessage) {
  RegistrationForm f = validForm();
  GetParam().change(f);
  const auto problem = registrationProblem(cleanedRegistrationForm(f));
  if (GetParam().message) {
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, GetParam().message);
  } else {
    EXPECT_FALSE(problem.has_value()) << *problem;
  }
}

const RegistrationCase kRegistrationCases[] = {
    {"Valid", [](RegistrationForm&) {}, nullptr},
    {"MixedCaseAtDotPasses", [](RegistrationForm& f) { f.user = "Ab.C@d9"; }, nullptr},
    {"ChineseUser", [](RegistrationForm& f) { f.user = "用户"; }, "注册不支持中文或字符"},
    {"Underscore", [](RegistrationForm& f) { f.user = "a_b123"; }, "注册不支持中文或字符"},
    {"BrokenUtf8",
     [](RegistrationForm& f) {
       f.user =
           "abc\xff\xfe"
           "def";
     },
     "注册不支持中文或字符"},
    {"CharacterCheckBeforeLength", [](RegistrationForm& f) { f.user = "a_"; },
     "注册不支持中文或字符"},
    {"UserFive", [](RegistrationForm& f) { f.user = "abcde"; }, "用户名长度必须大于6位。"},
    {"UserSpacesRemoved", [](RegistrationForm& f) { f.user = "ab cd e"; },
     "用户名长度必须大于6位。"},
    {"PasswordShort", [](RegistrationForm& f) { f.password = "12345"; }, "密码长度必须大于6位。"},
    {"ConfirmationShort", [](RegistrationForm& f) { f.confirmation = "12345"; },
     "确认密码长度必须大于6位。"},
    {"Mismatch", [](RegistrationForm& f) { f.confirmation = "pass1234567"; },
     "密码与确认密码不一致。"},
    {"AnswerOneChinese", [](RegistrationForm& f) { f.answer = "蓝"; }, "安全答案必须大于3位。"},
    {"AnswerTwoChinesePass", [](RegistrationForm& f) { f.answer = "蓝色"; }, nullptr},
    {"UserSeventeen", [](RegistrationForm& f) { f.user = "abcdefghijklmnopq"; },
     "用户名长度必须大于16位。"},
    {"PasswordSeventeen",
     [](RegistrationForm& f) { f.password = f.confirmation = "12345678901234567"; },
     "密码长度必须大于16位。"},
    {"QqFourDigits", [](RegistrationForm& f) { f.qq = "1234"; }, "QQ号位数必须大于6位"},
    {"QqFiveDigitsPass", [](RegistrationForm& f) { f.qq = "12345"; }, nullptr},
    {"NoFullName", [](RegistrationForm& f) { f.fullName = "  "; },
     "请输入支付宝姓名[用于开发者提现]"},
    {"NoAlipay", [](RegistrationForm& f) { f.alipayAccount = ""; },
     "请输入支付宝账号[用于开发者提现]"},
    {"ReferrerMayBeEmpty", [](RegistrationForm& f) { f.referrer = ""; }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Registration, RegistrationChecks, testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Registration, SendsEveryFieldAndTheNewAccountCanSignIn) {
  test::SimServer sim;
  RegistrationForm f = validForm();
  f.referrer = "7";
  const std::string address = ServiceAddresses::build(sim.line()).accountAddress;
  EXPECT_EQ(registerAccount(address, f), "注册成功");

  const auto logged = sim.requests("ZC");
  ASSERT_EQ(logged.size(), 1u);
  const auto& r = logged[0];
  EXPECT_EQ(r.param("username"), "newuser01");
  EXPECT_EQ(r.param("password"), "pass123456");
  EXPECT_EQ(r.param("password1"), "pass123456");
  EXPECT_EQ(r.param("QQ"), "123456");
  EXPECT_EQ(r.param("Fullname"), "张三");
  EXPECT_EQ(r.param("account"), "zs@example.com");
  EXPECT_EQ(r.param("Referee"), "7");
  EXPECT_EQ(r.param("problem"), kSecurityQuestions[1]);
  EXPECT_EQ(r.param("Answer"), "蓝色");
  EXPECT_EQ(r.param("type"), "1");

  // The same name again is the platform's business; its text comes back unchanged.
  const std::string again = registerAccount(address, f);
  EXPECT_FALSE(registrationSucceeded(again));
  EXPECT_FALSE(again.empty());
}

TEST(Registration, OnlyTheExactWordCountsAsSuccess) {
  EXPECT_TRUE(registrationSucceeded("注册成功"));
  EXPECT_FALSE(registrationSucceeded("注册成功!"));
  EXPECT_FALSE(registrationSucceeded(""));
}

// ---------- version check ----------

struct VersionCase {
  const char* text;
  bool due;
};

void PrintTo(const VersionCase& c, std::ostream* os) { test::printQuoted(c.text, os); }

class VersionCheck : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, ComparesWhatFollowsTheLastLabel) {
  EXPECT_EQ(updateDue(GetParam().text, "12.2"), GetParam().due) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Update, VersionCheck,
    testing::Values(VersionCase{"用户端最新版本号:12.2", false}, VersionCase{"版本号:12.3", true},
                    VersionCase{"版本号:12.2\r\n", true}, VersionCase{"版本号12.2", true},
                    VersionCase{"版本号:11.0 版本号:12.2", false},
                    VersionCase{"版本号:12.2 版本号:12.1", true}, VersionCase{"", false},
                    VersionCase{"<html>404</html>", false}));

TEST(VersionCheckOnSite, FollowsThePublishedText) {
  test::SimServer sim;
  sim.setVersion("用户端最新版本号:12.2");
  EXPECT_FALSE(checkForUpdate(sim.websiteHost(), "12.2"));
  sim.setVersion("用户端最新版本号:12.3");
  EXPECT_TRUE(checkForUpdate(sim.websiteHost(), "12.2"));
}

TEST(VersionCheckOnSite, NoAnswerMeansNoUpdate) {
  // A closed port on the loopback: nothing answers.
  EXPECT_FALSE(checkForUpdate("127.0.0.1:9", "12.2", nullptr, 2000));
}

// ---------- update package ----------

std::string testSecretKey() {
  std::ifstream f(fs::path(SMSDESK_TEST_KEYS_DIR) / "update_signing_key.TEST_ONLY.hex");
  std::string hex;
  f >> hex;
  std::string sk(crypto_sign_SECRETKEYBYTES, '\0');
  sodium_hex2bin(reinterpret_cast<unsigned char*>(sk.data()), sk.size(), hex.data(), hex.size(),
                 nullptr, nullptr, nullptr);
  return sk;
}

// The manifest the publisher's tool writes for a package of this version.
std::string manifestFor(const std::string& bytes, const std::string& secretKey,
                        const std::string& version = "12.3") {
  UpdateSecretKey sk{};
  std::copy(secretKey.begin(), secretKey.end(), sk.begin());
  return signUpdateManifest(bytes, version, sk).value_or("");
}

// Announced on the site and newer than this build.
const UpdateVersions kNewer{"12.3", "12.2"};

std::string hexOf(const std::string& bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

std::string base64Of(const std::string& bytes) {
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

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;
};

void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    const unsigned mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0755);
    info.external_fa = static_cast<unsigned long>(mode) << 16;
    ASSERT_EQ(zipOpenNewFileInZip4_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                      /*versionMadeBy=*/(3 << 8) | 20, 0, 0),
              ZIP_OK);
    zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(z);
  }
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
    program_ = base_ / "program";
    outside_ = base_ / "outside";
    fs::create_directories(program_);
    fs::create_directories(outside_);
    std::ofstream(program_ / "smsdesk") << "old program";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Every file under a directory with its content.
  static std::map<std::string, std::string> contents(const fs::path& dir) {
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
  auto check = [&](const std::string& m, const std::string& key) {
    return checkPackageFile(package.string(), m, key, kNewer);
  };
  EXPECT_EQ(check(manifest, key_), PackageCheck::Ok);
  EXPECT_EQ(check(manifest + "\n", key_), PackageCheck::Ok);
  const std::string keyBytes = testSecretKey().substr(32);
  EXPECT_EQ(check(manifest, base64Of(keyBytes)), PackageCheck::Ok);

  const std::string original = readAll(package);
  std::string tampered = original;
  tampered[3] ^= 1;
  std::ofstream(package, std::ios::binary | std::ios::trunc) << tampered;
  EXPECT_EQ(check(manifest, key_), PackageCheck::HashMismatch);
  std::ofstream(package, std::ios::binary | std::ios::trunc) << original;
  EXPECT_EQ(check("", key_), PackageCheck::BadManifest);
  EXPECT_EQ(check(manifest.substr(0, manifest.size() - 3), key_), PackageCheck::BadManifest);
  EXPECT_EQ(check(manifest, "not a key"), PackageCheck::BadManifest);
  unsigned char otherPk[32], otherSk[64];
  crypto_sign_keypair(otherPk, otherSk);
  EXPECT_EQ(check(manifest, hexOf(std::string(reinterpret_cast<char*>(otherPk), 32))),
            PackageCheck::BadManifest);
}

TEST_F(UpdatePackage, UnpacksFilesAndFoldersOverTheProgram) {
  const fs::path zip = base_ / "dadaz.zip";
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

class UnsafeEntries : public UpdatePackage, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeEntries, RefuseTheWholePackageAndWriteNothing) {
  const auto before = contents(program_);
  const fs::path zip = base_ / "dadaz.zip";
  std::vector<ZipEntry> entries = GetParam().entries;
  for (auto& e : entries) {
    const std::string marker = "OUTSIDE";
    if (auto pos = e.name.find(marker); pos != std::string::npos)
      e.name.replace(pos, marker.size(), outside_.string());
  }
  writeZip(zip, entries);
  const UnpackResult r = unpackPackage(zip.string(), program_.string());
  EXPECT_EQ(r.status, UnpackStatus::UnsafeEntry);
  EXPECT_EQ(contents(program_), before);
  EXPECT_TRUE(fs::is_empty(outside_));
  EXPECT_FALSE(fs::exists(base_ / "evil"));
}

INSTANTIATE_TEST_SUITE_P(
    Update, UnsafeEntries,
    testing::Values(UnsafeCase{"DotDot", {{"smsdesk", "new"}, {"../evil", "x"}}},
                    UnsafeCase{"DotDotInside", {{"data/../../evil", "x"}}},
                    UnsafeCase{"BackslashDotDot", {{"ok.txt", "fine"}, {"..\\evil", "x"}}},
                    UnsafeCase{"Absolute", {{"OUTSIDE/evil", "x"}}},
                    UnsafeCase{"DrivePath", {{"C:evil", "x"}}},
                    UnsafeCase{"Symlink", {{"link", "/etc/passwd", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdatePackage, ALinkAlreadyInTheProgramFolderDoesNotLeadOut) {
  fs::create_directory_symlink(outside_, program_ / "plugins");
  const fs::path zip = base_ / "dadaz.zip";
  writeZip(zip, {{"plugins/evil.so", "x"}});
  EXPECT_EQ(unpackPackage(zip.string(), program_.string()).status, UnpackStatus::UnsafeEntry);
  EXPECT_TRUE(fs::is_empty(outside_));
}

TEST_F(UpdatePackage, BadSignatureDeletesThePackageAndLeavesTheProgramAlone) {
  const auto before = contents(program_);
  const fs::path zip = program_ / "dadaz.zip";
  writeZip(zip, {{"smsdesk", "evil program"}});
  const std::string goodManifest = manifestFor("something else", testSecretKey());
  EXPECT_EQ(installPackage(zip.string(), goodManifest, key_, kNewer, program_.string()),
            InstallResult::VerificationFailed);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(contents(program_), before);
}

TEST_F(UpdatePackage, SignedPackageIsInstalledAndDeleted) {
  const fs::path zip = program_ / "dadaz.zip";
  writeZip(zip, {{"smsdesk", "new program"}});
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
  sim.admin("POST", "/update", {{"package", base64Of(bytes)}, {"signature", base64Of(manifest)}});

  DownloadProgress progress;
  const fs::path target = program_ / "dadaz.zip";
  ASSERT_TRUE(
      downloadFile("http://" + sim.websiteHost() + "/dadaz.zip", target.string(), progress));
  EXPECT_EQ(readAll(target), bytes);
  EXPECT_EQ(progress.total.load(), static_cast<long long>(bytes.size()));
  EXPECT_EQ(progress.done.load(), progress.total.load());
  const std::string published = fetchUpdateManifest(sim.websiteHost());
  EXPECT_EQ(checkPackageFile(target.string(), published, key_, kNewer), PackageCheck::Ok);
}

TEST_F(UpdatePackage, FailedDownloadLeavesNoFile) {
  DownloadProgress progress;
  const fs::path target = program_ / "dadaz.zip";
  EXPECT_FALSE(downloadFile("http://127.0.0.1:9/dadaz.zip", target.string(), progress));
  EXPECT_FALSE(fs::exists(target));
}

TEST(UpdateProgress, BarFollowsTheDoneFraction) {
  struct Case {
    long long done, total;
    int position;
    bool downloading;
  };
  const Case cases[] = {{0, -1, 1, true},     {500, -1, 1, true},     {0, 1000, 1, true},
                        {440, 1000, 5, true}, {960, 1000, 10, false}, {1000, 1000, 10, false}};
  for (const auto& c : cases) {
    const ProgressTick t = progressTick(c.done, c.total);
    EXPECT_EQ(t.position, c.position) << c.done << "/" << c.total;
    EXPECT_EQ(t.downloading, c.downloading) << c.done << "/" << c.total;
  }
}

}  // namespace
