// Installing a package over the program folder is all or nothing: a failure at any step
// leaves the old folder (after a start at the latest), and a start finishes or undoes what an
// interrupted install left.
#include "core/account/update_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/account/update_package.h"
#include "install_probe.h"
#include "install_scenario.h"

namespace fs = std::filesystem;
using namespace smsdesk;
using smsdesk::test::folderState;
using smsdesk::test::InstallProbe;

namespace {

using State = std::map<std::string, std::string>;

class UpdateInstall : public testing::Test {
 protected:
  void SetUp() override {
    base_ = test::scratchRoot() / ("smsdesk-install-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    program_ = base_ / "program";
    zip_ = base_ / "dadaz.zip";
    ASSERT_TRUE(test::makeZip(zip_, test::updatePackageItems()));
    // The folder after an install that nothing disturbed.
    test::writeOldProgram(program_);
    oldState_ = folderState(program_);
    ASSERT_EQ(unpackPackage(zip_.string(), program_.string()).status, UnpackStatus::Ok);
    newState_ = folderState(program_);
    ASSERT_NE(oldState_, newState_);
    test::writeOldProgram(program_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // The folder without the install's work folder.
  State withoutWork() const {
    State s = folderState(program_);
    std::erase_if(s, [](const auto& e) { return e.first.starts_with(kInstallWorkFolder); });
    return s;
  }

  fs::path base_, program_, zip_;
  State oldState_, newState_;
};

TEST_F(UpdateInstall, AFailureAtAnyStepLeavesTheOldFolder) {
  // How many file operations a whole install makes.
  InstallProbe counting;
  counting.syncToDisk = false;
  ASSERT_EQ(unpackPackage(zip_.string(), program_.string(), {}, counting).status, UnpackStatus::Ok);
  const long steps = static_cast<long>(counting.steps.size());
  ASSERT_GT(steps, 20);

  struct Mode {
    const char* name;
    bool failAfter;
  };
  // One operation refused (a rename, a file that cannot be created ...), or that one and every
  // one after it (the disk turned read-only), so that putting the old files back fails too.
  for (const Mode mode : {Mode{"once", false}, Mode{"from then on", true}}) {
    int failed = 0, installed = 0;
    for (long k = 1; k <= steps; ++k) {
      test::writeOldProgram(program_);
      InstallProbe probe;
      probe.syncToDisk = false;  // nothing here outlives the process: no need to wait on the disk
      probe.failAt = k;
      probe.failAfter = mode.failAfter;
      const UnpackStatus status = unpackPackage(zip_.string(), program_.string(), {}, probe).status;
      SCOPED_TRACE(std::string(mode.name) + ", step " + std::to_string(k) + ": " +
                   counting.steps[static_cast<std::size_t>(k - 1)]);
      const bool ok = status == UnpackStatus::Ok;
      (ok ? installed : failed)++;
      if (!mode.failAfter) {
        EXPECT_EQ(withoutWork(), ok ? newState_ : oldState_);
      }
      // The next start: exactly the old or the new folder, nothing left over.
      const Recovery recovery = recoverInstall(program_.string());
      EXPECT_NE(recovery, Recovery::Failed);
      EXPECT_EQ(folderState(program_), ok ? newState_ : oldState_);
      if (!mode.failAfter && !ok) {
        EXPECT_EQ(recovery, Recovery::Nothing);
      }
    }
    // The failures before the commit leave the old folder; only a failed clean-up after it
    // leaves the new one.
    EXPECT_GT(failed, steps / 2) << mode.name;
    EXPECT_GT(installed, 0) << mode.name;
  }
}

TEST_F(UpdateInstall, FilesAndFoldersInTheWayRefuseTheWholePackage) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& program);
  };
  const Case cases[] = {
      // The package has a file "lib/plugins/sms.so": a file "lib/plugins" is in the way.
      {"FileWhereAFolderGoes",
       [](const fs::path& p) { std::ofstream(p / "lib/plugins", std::ios::binary) << "x"; }},
      // The package has a file "smsdesk": a folder of that name is in the way.
      {"FolderWhereAFileGoes",
       [](const fs::path& p) {
         fs::remove(p / "smsdesk");
         fs::create_directories(p / "smsdesk/inside");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeOldProgram(program_);
    c.prepare(program_);
    const State before = folderState(program_);
    EXPECT_EQ(unpackPackage(zip_.string(), program_.string()).status, UnpackStatus::WriteFailed);
    EXPECT_EQ(folderState(program_), before);
  }
}

TEST_F(UpdateInstall, APackageCannotWriteIntoTheWorkFolder) {
  const fs::path zip = base_ / "sneaky.zip";
  for (const char* name : {".smsdesk-update/journal", "./.smsdesk-update/new/smsdesk"}) {
    SCOPED_TRACE(name);
    fs::remove(zip);
    ASSERT_TRUE(test::makeZip(zip, {{"smsdesk", "new"}, {name, "state installing\n"}}));
    EXPECT_EQ(unpackPackage(zip.string(), program_.string()).status, UnpackStatus::UnsafeEntry);
    EXPECT_EQ(folderState(program_), oldState_);
  }
}

// What a start finds after an install that ended at a given step, found by killing nothing:
// the probe fails every operation from that step on, as if the process had ended there.
TEST_F(UpdateInstall, AStartFinishesOrUndoesWhatAnInterruptedInstallLeft) {
  InstallProbe counting;
  ASSERT_EQ(unpackPackage(zip_.string(), program_.string(), {}, counting).status, UnpackStatus::Ok);
  const long steps = static_cast<long>(counting.steps.size());
  std::map<Recovery, int> seen;
  for (long k = 1; k <= steps; ++k) {
    SCOPED_TRACE("ended before step " + std::to_string(k));
    test::writeOldProgram(program_);
    InstallProbe ended;
    ended.syncToDisk = false;
    ended.failAt = k;
    ended.failAfter = true;
    const bool ok =
        unpackPackage(zip_.string(), program_.string(), {}, ended).status == UnpackStatus::Ok;
    const Recovery r = recoverInstall(program_.string());
    ++seen[r];
    // New exactly when the install got as far as marking itself committed.
    EXPECT_EQ(folderState(program_), ok ? newState_ : oldState_);
    // A second start has nothing left to do.
    EXPECT_EQ(recoverInstall(program_.string()), Recovery::Nothing);
  }
  // Every kind of leftover came up: staged files only, a journal of an install midway, and a
  // committed one.
  EXPECT_GT(seen[Recovery::Swept], 0);
  EXPECT_GT(seen[Recovery::RolledBack], 0);
  EXPECT_GT(seen[Recovery::Finished], 0);
}

TEST_F(UpdateInstall, AJournalThatCannotBeReadLeavesEverythingAsItIs) {
  const fs::path work = program_ / kInstallWorkFolder;
  fs::create_directories(work / "old");
  std::ofstream(work / "old" / "smsdesk") << "kept aside";
  std::ofstream(work / "journal") << "smsdesk-install 1\nstate somewhere\n";
  const State before = folderState(program_);
  EXPECT_EQ(recoverInstall(program_.string()), Recovery::Failed);
  EXPECT_EQ(folderState(program_), before);
  // Nor does an install go ahead over it.
  EXPECT_EQ(unpackPackage(zip_.string(), program_.string()).status, UnpackStatus::WriteFailed);
  EXPECT_EQ(folderState(program_), before);
}

TEST_F(UpdateInstall, AnInstallFirstUndoesAnInterruptedOne) {
  // Ended just after the journal went in, before anything was moved.
  InstallProbe counting;
  ASSERT_EQ(unpackPackage(zip_.string(), program_.string(), {}, counting).status, UnpackStatus::Ok);
  test::writeOldProgram(program_);
  const auto journal = std::find_if(counting.steps.begin(), counting.steps.end(), [](auto& s) {
    return s.starts_with("rename") && s.ends_with("/journal");
  });
  ASSERT_NE(journal, counting.steps.end());
  InstallProbe ended;
  ended.failAt = journal - counting.steps.begin() + 2;
  ended.failAfter = true;
  ASSERT_NE(unpackPackage(zip_.string(), program_.string(), {}, ended).status, UnpackStatus::Ok);
  ASSERT_TRUE(fs::exists(program_ / kInstallWorkFolder / "journal"));
  EXPECT_EQ(unpackPackage(zip_.string(), program_.string()).status, UnpackStatus::Ok);
  EXPECT_EQ(folderState(program_), newState_);
}

}  // namespace
