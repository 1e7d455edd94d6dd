// Records arrived codes as the client does, printing each one only once the history has it,
// as the window shows a code only then; runs until it is killed. history_kill_test runs it.
//   history_code_writer FILE FIRST   from N = FIRST on: a number taken, its code N arrives,
//                                    "shown N" on stdout; forever
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/history/history_recorder.h"

using namespace smsdesk;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HistoryWriter writer(argv[1], "demo01", 180);
  if (!writer.enabled()) return 1;
  for (long long n = std::atoll(argv[2]);; ++n) {
    const std::string number = std::to_string(13800000000LL + n);
    const TakenNumber taken{"1234", "某应用", number, "取号"};
    writer.numberTaken(taken);
    writer.codeArrived(taken, "【某应用】验证码：" + std::to_string(n), std::to_string(n));
    const std::string line = "shown " + std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return 3;
  }
}
