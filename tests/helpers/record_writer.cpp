// Writes the remembered account and a few FileDb records over and over until it is killed;
// the kill test of filedb_kill_test runs it.
//   record_writer ROOT FIRST   from value FIRST on: "writing N" on stdout, the records of
//                              value N, "wrote N"; forever
//   record_writer ROOT         starts as the client does (opens the store) and exits
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/filedb/file_db.h"
#include "core/filedb/remembered_account.h"
#include "record_values.h"

using namespace smsdesk;

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  readRememberedAccount(root);  // the start: makes and opens the store
  if (argc < 3) return 0;

  FileDb db;
  if (!db.openDatabase(root, kSettingsDatabase)) return 1;
  for (long long n = std::atoll(argv[2]);; ++n) {
    say("writing " + std::to_string(n));
    if (!writeRememberedAccount(root, killtest::user(n), killtest::password(n)) ||
        !db.write<std::string>(killtest::kText, killtest::text(n)) ||
        !db.write<std::int64_t>(killtest::kNumber, n) ||
        !db.write<double>(killtest::kFraction, killtest::fraction(n)))
      return 1;
    say("wrote " + std::to_string(n));
  }
}
