// File operations of an update install that a test can watch, fail or cut short: every
// operation is counted and named; the chosen one fails (and, if asked, all after it), or the
// process is killed (SIGKILL) just before it.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/account/update_install.h"

namespace smsdesk::test {

class InstallProbe : public InstallFiles {
 public:
  long failAt = 0;         // 1-based operation that fails; 0 for none
  bool failAfter = false;  // the operations after it fail too (a disk gone read-only)
  long killAt = 0;         // 1-based operation before which the process kills itself
  bool syncToDisk = true;  // a kill loses nothing that is not synced; the kill loop skips it
  std::vector<std::string> steps;

  bool create(const std::filesystem::path& p, std::ofstream& out) override {
    return step("create", p) && InstallFiles::create(p, out);
  }
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return step("rename", from, to) && InstallFiles::rename(from, to);
  }
  bool makeFolder(const std::filesystem::path& p) override {
    return step("makeFolder", p) && InstallFiles::makeFolder(p);
  }
  bool remove(const std::filesystem::path& p) override {
    return step("remove", p) && InstallFiles::remove(p);
  }
  bool sync(const std::filesystem::path& p) override {
    return step("sync", p) && (!syncToDisk || InstallFiles::sync(p));
  }

 private:
  bool step(const char* what, const std::filesystem::path& p,
            const std::filesystem::path& to = {}) {
    steps.push_back(std::string(what) + " " + p.string() +
                    (to.empty() ? "" : " -> " + to.string()));
    const long n = static_cast<long>(steps.size());
    if (n == killAt) ::raise(SIGKILL);
    return !(failAt > 0 && (n == failAt || (failAfter && n > failAt)));
  }
};

}  // namespace smsdesk::test
