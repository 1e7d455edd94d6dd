// Process start to login window shown (offscreen), next to two Qt Widgets programs that
// show a window and end: a blank one, and the fair floor (Chinese text in the application
// font, two line edits and a button). Whole processes, the three in turn in every round, the
// order rotating so none always runs first. Prints the medians and both ratios; and beside
// them each process's CPU time (user + system) up to its window, which a busy machine
// disturbs less than the wall time.
//   bench-startup [runs]   (default 21)
#include <spawn.h>
#include <sys/resource.h>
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

// Milliseconds from spawn to the first line on the child's stdout; -1 on failure. The child
// ends as it prints: its CPU time (ms) goes to `cpuMs`.
double timeToFirstLine(const std::vector<std::string>& argv, double* cpuMs = nullptr) {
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
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (cpuMs)
    *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (!got) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Program {
  const char* label;
  std::vector<std::string> argv;
  std::vector<double> ms, cpuMs;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  char tmpl[] = "/tmp/smsdesk-bench-startup.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  // A web site that never answers: the window must not wait for it.
  const std::string ini = dir + "/smsdesk.ini";
  std::ofstream(ini) << "line1=127.0.0.1\nline2=127.0.0.1\nwebsiteHost=10.255.255.1\n";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  Program programs[] = {
      {"smsdesk login shown:         ",
       {SMSDESK_BINARY, "--config", ini, "--data-dir", dir + "/data", "--exit-when-shown"},
       {},
       {}},
      {"blank Qt window shown:       ", {EMPTY_BINARY}, {}, {}},
      {"fair floor window shown:     ", {FAIR_BINARY}, {}, {}},
  };
  constexpr int kPrograms = 3;
  // One warm-up each, so all start from a warm file cache.
  for (const Program& p : programs) timeToFirstLine(p.argv);

  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < kPrograms; ++k) {
      Program& p = programs[(i + k) % kPrograms];
      double cpu = 0;
      const double ms = timeToFirstLine(p.argv, &cpu);
      if (ms < 0) {
        std::fprintf(stderr, "bench-startup: a run did not report its window\n");
        return 1;
      }
      p.ms.push_back(ms);
      p.cpuMs.push_back(cpu);
    }
  }
  const double client = median(programs[0].ms), blank = median(programs[1].ms),
               fair = median(programs[2].ms);
  std::printf("runs: %d of each, in turn\n", runs);
  for (const Program& p : programs) {
    const auto [lo, hi] = std::minmax_element(p.ms.begin(), p.ms.end());
    std::printf("%s median %.1f ms (min %.1f, max %.1f); CPU time median %.1f ms\n", p.label,
                median(p.ms), *lo, *hi, median(p.cpuMs));
  }
  std::printf("ratio to the blank window: %.2f (expected <= 1.5)\n",
              blank > 0 ? client / blank : 0.0);
  std::printf("ratio to the fair floor:   %.2f (expected <= 1.10)\n",
              fair > 0 ? client / fair : 0.0);
  const double clientCpu = median(programs[0].cpuMs), blankCpu = median(programs[1].cpuMs),
               fairCpu = median(programs[2].cpuMs);
  std::printf("CPU time ratios: %.2f to the blank window, %.2f to the fair floor\n",
              blankCpu > 0 ? clientCpu / blankCpu : 0.0, fairCpu > 0 ? clientCpu / fairCpu : 0.0);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
