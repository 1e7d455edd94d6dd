// Which settings file is read when none is named: never one found through a relative
// XDG_CONFIG_HOME or the current directory, since the file decides where the password goes.
#include "core/session/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "env_var.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;

using test::EnvVar;

// Writes only line1, so the value read back tells which file was used. The folders are made first
// because ofstream does not create them, and the temporary stream closes at the end of its
// statement, so the file is complete on return.
void writeIni(const fs::path& file, const std::string& line1) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "line1=" << line1 << "\n";
}

struct LookupCase {
  const char* name;
  // nullopt leaves the variable unset, while "" sets it to nothing. "ABS" is a marker that the
  // test replaces with the xdg folder, whose path is known only at run time.
  std::optional<std::string> xdgConfigHome;  // relative values are taken in the current dir
  bool homeSet;
  const char* expectedLine1;  // "" : the built-in default
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// Builds a tree with planted and genuine files, then moves into its cwd folder so that relative
// lookups would hit the planted ones. The 6.6.6.x value tells which lookup went wrong.
class SettingsLookup : public testing::TestWithParam<LookupCase> {
 protected:
  SettingsLookup() {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier run with the same id left.
    root_ = fs::temp_directory_path() / ("smsdesk-settings-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // Files a stranger could plant where the current directory is.
    writeIni(root_ / "cwd" / "rel" / "smsdesk" / "smsdesk.ini", "6.6.6.1");
    // What an empty configuration folder would lead to if it were joined without a check; the next
    // file does the same for an empty home.
    writeIni(root_ / "cwd" / "smsdesk" / "smsdesk.ini", "6.6.6.2");
    writeIni(root_ / "cwd" / ".config" / "smsdesk" / "smsdesk.ini", "6.6.6.3");
    // The user's own.
    writeIni(root_ / "home" / ".config" / "smsdesk" / "smsdesk.ini", "10.0.0.1");
    writeIni(root_ / "xdg" / "smsdesk" / "smsdesk.ini", "10.0.0.2");
    // Must be read before the switch, or the destructor would return to the folder it is about to
    // delete.
    saved_ = fs::current_path();
    fs::current_path(root_ / "cwd");
  }
  ~SettingsLookup() override {
    // Leaves the tree before removing it, so the process is not left in a deleted current
    // directory.
    fs::current_path(saved_);
    fs::remove_all(root_);
  }

  fs::path root_;
  fs::path saved_;
};

TEST_P(SettingsLookup, ReadsOnlyTheUsersOwnFile) {
  const LookupCase& c = GetParam();
  std::optional<std::string> xdg = c.xdgConfigHome;
  if (xdg && *xdg == "ABS") xdg = (root_ / "xdg").string();
  // Both variables must be set before defaultSettingsPath is called, and they stay in scope until
  // the test ends.
  EnvVar xdgVar("XDG_CONFIG_HOME", xdg);
  EnvVar homeVar("HOME",
                 c.homeSet ? std::optional<std::string>((root_ / "home").string()) : std::nullopt);
  const std::string path = defaultSettingsPath();
  EXPECT_TRUE(path.empty() || path.front() == '/') << path;
  const std::string line1 = loadSettings(path).line1;
  // An empty expectation is checked loosely: line1 may be anything except an address from a
  // planted file.
  if (*c.expectedLine1)
    EXPECT_EQ(line1, c.expectedLine1) << path;
  else
    EXPECT_EQ(line1.rfind("6.6.6.", 0), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsLookup,
    testing::Values(LookupCase{"AbsoluteXdgConfigHome", "ABS", true, "10.0.0.2"},
                    LookupCase{"RelativeXdgConfigHomeIsIgnored", "rel", true, "10.0.0.1"},
                    LookupCase{"EmptyXdgConfigHome", "", true, "10.0.0.1"},
                    LookupCase{"NoXdgConfigHome", std::nullopt, true, "10.0.0.1"},
                    LookupCase{"HomeUnset", std::nullopt, false, ""},
                    LookupCase{"HomeUnsetAndRelativeXdg", "rel", false, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// defaultSettingsPath may return an empty path, so loading one has to work.
TEST(Settings, AnEmptyPathGivesTheDefaults) {
  EXPECT_EQ(loadSettings("").line1, Settings::defaults().line1);
}

// ---------- the file's keys ----------

TEST(Settings, MissingKeysKeepTheirDefaults) {
  // Blanks around "=" and the quotes are stripped, and the section, comment and unknown key do no
  // harm. "line2=" has no value and counts as missing, so it cannot blank out the default.
  const Settings s = parseSettings(
      "[smsdesk]\nline1 = 127.0.0.5\n; "
      "comment\nwebsiteHost=\"127.0.0.5:8080\"\nunknown=1\nline2=\n");
  const Settings d = Settings::defaults();
  EXPECT_EQ(s.line1, "127.0.0.5");
  EXPECT_EQ(s.websiteHost, "127.0.0.5:8080");
  EXPECT_EQ(s.line2, d.line2);
  EXPECT_EQ(s.updatePublicKey, d.updatePublicKey);
  EXPECT_EQ(loadSettings("/nonexistent/smsdesk.ini").line1, d.line1);
}

// The whole value must be a number that fits: "7d" is not read as 7, and negative or overflowing
// values fall back to 180. Zero is a valid setting and must not be taken for a missing one.
TEST(Settings, HistoryDaysTakesWholeDaysOnly) {
  struct Case {
    const char* text;
    int days;
  };
  const Case cases[] = {
      {"", 180},
      {"historyDays=30", 30},
      {"historyDays=0", 0},
      {"historyDays=-5", 180},
      {"historyDays=7d", 180},
      {"historyDays=99999999999", 180},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSettings(c.text).historyDays, c.days) << c.text;
}

}  // namespace
}  // namespace smsdesk
