// Process start to login window shown (offscreen), next to a minimal Qt Widgets program,
// alternating runs in one go. Prints the medians and their ratio.
//   bench-startup [runs]   (default 15)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from spawn to the first line on the child's stdout; -1 on failure.
double timeToFirstLine(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  char c;
  bool got = false;
  while (::read(fds[0], &c, 1) == 1) {
    if (c == '\n') {
      got = true;
      break;
    }
  }
  const auto end = Clock::now();
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char tmpl[] = "/tmp/smsdesk-bench-startup.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  // A web site that never answers: the window must not wait for it.
  const std::string ini = dir + "/smsdesk.ini";
  std::ofstream(ini) << "line1=127.0.0.1\nline2=127.0.0.1\nwebsiteHost=10.255.255.1\n";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  const std::vector<std::string> client = {SMSDESK_BINARY, "--config",    ini,
                                           "--data-dir",   dir + "/data", "--exit-when-shown"};
  const std::vector<std::string> empty = {EMPTY_BINARY};
  // One warm-up each, so both start from a warm file cache.
  timeToFirstLine(client);
  timeToFirstLine(empty);

  std::vector<double> clientMs, emptyMs;
  for (int i = 0; i < runs; ++i) {
    const double e = timeToFirstLine(empty);
    const double c = timeToFirstLine(client);
    if (e < 0 || c < 0) {
      std::fprintf(stderr, "bench-startup: a run did not report its window\n");
      return 1;
    }
    emptyMs.push_back(e);
    clientMs.push_back(c);
  }
  const double mc = median(clientMs), me = median(emptyMs);
  std::printf("runs: %d\n", runs);
  std::printf("minimal Qt window shown: median %.1f ms\n", me);
  std::printf("smsdesk login shown:     median %.1f ms\n", mc);
  std::printf("ratio: %.2f (expected <= 1.5)\n", me > 0 ? mc / me : 0.0);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
