// Installs an update package over a program folder, as the update window does; the kill test
// of update_install_kill_test runs it and kills it.
//   update_installer ZIP PROGRAM [KILL_AT]   prints "installing", installs, then prints
//                                            "installed MICROSECONDS" (exit 0) or exits 1;
//                                            with KILL_AT it kills itself (SIGKILL) just
//                                            before its KILL_AT-th file operation
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/account/update_package.h"
#include "install_probe.h"

using namespace smsdesk;

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  test::InstallProbe files;
  // Page-cache contents outlive a killed process; syncing would only slow the loop down.
  files.syncToDisk = false;
  if (argc > 3) files.killAt = std::atol(argv[3]);
  say("installing");
  const auto start = std::chrono::steady_clock::now();
  if (unpackPackage(argv[1], argv[2], {}, files).status != UnpackStatus::Ok) return 1;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  say("installed " + std::to_string(took.count()));
  return 0;
}
