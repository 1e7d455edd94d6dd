// An install killed (SIGKILL) at any point, followed by a start: the program folder is the
// old one or the new one, never a mix, and nothing of the install is left. The installer is
// tests/helpers/update_installer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/account/update_install.h"
#include "core/account/update_package.h"
#include "install_probe.h"
#include "install_scenario.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

// An update_installer run with `args`.
class Installer : public test::ChildProcess {
 public:
  explicit Installer(const std::vector<std::string>& args)
      : ChildProcess(SMSDESK_UPDATE_INSTALLER, args) {}
};

bool killed(int status) { return test::killedBySigkill(status); }
bool installed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

class UpdateInstallKill : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (test::scratchRoot() / "update-kill-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    program_ = base_ / "program";
    zip_ = base_ / "dadaz.zip";
    ASSERT_TRUE(test::makeZip(zip_, test::updatePackageItems()));
    test::writeOldProgram(program_);
    oldState_ = test::folderState(program_);
    // One whole install in this process: the new folder and every file operation on the way.
    ASSERT_EQ(unpackPackage(zip_.string(), program_.string(), {}, steps_).status, UnpackStatus::Ok);
    newState_ = test::folderState(program_);
    // The step that marks the install committed: the second journal put in place.
    int journals = 0;
    for (std::size_t i = 0; i < steps_.steps.size(); ++i)
      if (steps_.steps[i].starts_with("rename") && steps_.steps[i].ends_with("/journal") &&
          ++journals == 2)
        commitStep_ = static_cast<long>(i) + 1;
    ASSERT_GT(commitStep_, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // The start after a kill: recovery, then the folder is exactly the old or the new one.
  // Returns whether it is the new one.
  bool startAndCheck() {
    EXPECT_NE(recoverInstall(program_.string()), Recovery::Failed);
    const auto state = test::folderState(program_);
    EXPECT_TRUE(state == oldState_ || state == newState_) << "a mixed program folder";
    return state == newState_;
  }

  fs::path base_, program_, zip_;
  std::map<std::string, std::string> oldState_, newState_;
  test::InstallProbe steps_;
  long commitStep_ = 0;
};

TEST_F(UpdateInstallKill, KilledBeforeEveryStepTheStartLeavesOldOrNew) {
  const long steps = static_cast<long>(steps_.steps.size());
  for (long k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + ": " +
                 steps_.steps[static_cast<std::size_t>(k - 1)]);
    test::writeOldProgram(program_);
    Installer installer({zip_.string(), program_.string(), std::to_string(k)});
    ASSERT_TRUE(installer.started());
    ASSERT_TRUE(killed(installer.wait()));
    // Old until the commit step has run, new from then on.
    EXPECT_EQ(startAndCheck(), k > commitStep_);
  }
  std::cout << "[ kill test ] killed before each of the " << steps
            << " file operations of an install; old up to step " << commitStep_
            << " (the commit), new after it\n";
}

TEST_F(UpdateInstallKill, KilledAtRandomMomentsTheStartLeavesOldOrNew) {
  // How long an install takes here, so that the kills spread over all of it.
  long long installMicros = 0;
  {
    test::writeOldProgram(program_);
    Installer installer({zip_.string(), program_.string()});
    ASSERT_TRUE(installer.started());
    while (const auto line = installer.line())
      if (line->starts_with("installed ")) installMicros = std::stoll(line->substr(10));
    ASSERT_TRUE(installed(installer.wait()));
    ASSERT_TRUE(startAndCheck());
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delayMicros(0, installMicros + installMicros / 4);
  constexpr int kKills = 100;
  int endedOld = 0, endedNew = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::writeOldProgram(program_);
    Installer installer({zip_.string(), program_.string()});
    ASSERT_TRUE(installer.started());
    const auto first = installer.line();
    ASSERT_EQ(first, std::optional<std::string>("installing"));
    // The kill lands at a random moment of the install (or just after it).
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(installer.pid(), SIGKILL);
    const int status = installer.wait();
    ASSERT_TRUE(killed(status) || installed(status)) << "status " << status;
    const bool isNew = startAndCheck();
    if (installed(status)) {
      EXPECT_TRUE(isNew);
    }
    (isNew ? endedNew : endedOld)++;
    if (HasFatalFailure()) return;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  std::cout << "[ kill test ] " << kKills << " installs killed at random (an install takes "
            << installMicros << " us): " << endedOld << " ended old, " << endedNew
            << " ended new, none mixed; " << took.count() << " ms (seed " << seed << ")\n";
}

}  // namespace
