// smsdesk-sim: a stand-in for the SMS verification-code platform, for tests and the demo.
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sim_http.h"
#include "sim_tls.h"
#include "sim_world.h"

namespace {

// Exit codes let a calling script tell a bad command line or scenario (2) from a port in use (3),
// another bind failure (4) and failed preparation (5).
constexpr int kExitUsage = 2;
constexpr int kExitInUse = 3;
constexpr int kExitBind = 4;
constexpr int kExitSetup = 5;

void usage() {
  std::cerr
      << "usage: smsdesk-sim [--line ADDR] [--line2 ADDR] [--scenario FILE] [--state-dir DIR]\n"
         "                   [--admin-port N] [--website-port N] [--segment-port N] [--threads "
         "N]\n";
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  return static_cast<bool>(f);
}

// Creates the path one level at a time, "/tmp/" before "/tmp/a/". A level that exists is accepted,
// and 0700 applies just to the levels created here. On failure errno is left for the caller's
// message.
bool makeDirs(const std::string& path) {
  std::string part;
  std::stringstream ss(path);
  std::string item;
  // The leading slash reaches the loop as an empty item and is skipped, so it is put back here;
  // without it an absolute path would turn relative.
  if (!path.empty() && path[0] == '/') part = "/";
  while (std::getline(ss, item, '/')) {
    if (item.empty()) continue;
    part += item + "/";
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace smsdesk::sim;
  HttpConfig config;
  std::string scenarioFile;
  // The process id keeps simulators running side by side out of each other's certificates.
  std::string stateDir = "/tmp/smsdesk-sim-" + std::to_string(::getpid());
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances the loop's own index, so the value is not parsed as an option in the next round.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "smsdesk-sim: " << a << " needs a value\n";
        std::exit(kExitUsage);
      }
      return argv[++i];
    };
    try {
      if (a == "--line")
        config.line = next();
      else if (a == "--line2")
        config.line2 = next();
      else if (a == "--scenario")
        scenarioFile = next();
      else if (a == "--state-dir")
        stateDir = next();
      else if (a == "--admin-port")
        config.adminPort = std::stoi(next());
      else if (a == "--website-port")
        config.websitePort = std::stoi(next());
      else if (a == "--segment-port")
        config.segmentPort = std::stoi(next());
      else if (a == "--threads")
        config.threadsPerServer = std::max(1, std::stoi(next()));
      else if (a == "--help" || a == "-h") {
        usage();
        return 0;
      } else {
        std::cerr << "smsdesk-sim: unknown option " << a << "\n";
        usage();
        return kExitUsage;
      }
    } catch (const std::exception&) {
      std::cerr << "smsdesk-sim: bad value for " << a << "\n";
      return kExitUsage;
    }
  }

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocking has to precede the server start: a thread with these signals unblocked could take
  // SIGTERM and end the process before sigwait sees it. A signal that comes during start-up stays
  // pending until then.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // 1 means already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) {
    std::cerr << "smsdesk-sim: libsodium failed to start\n";
    return kExitSetup;
  }

  SimWorld world;
  // An unreadable file, broken JSON and a scenario the world rejects end the same way, before any
  // directory or port is touched.
  if (!scenarioFile.empty()) {
    try {
      std::ifstream in(scenarioFile, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + scenarioFile);
      world.load(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
      std::cerr << "smsdesk-sim: scenario " << scenarioFile << ": " << e.what() << "\n";
      return kExitUsage;
    }
  }

  if (!makeDirs(stateDir)) {
    std::cerr << "smsdesk-sim: cannot create state dir " << stateDir << ": " << std::strerror(errno)
              << "\n";
    return kExitSetup;
  }
  TlsIdentity tls;
  std::string error;
  std::vector<std::string> ips = {config.line};
  if (!config.line2.empty()) ips.push_back(config.line2);
  if (!makeTlsIdentity(ips, tls, error)) {
    std::cerr << "smsdesk-sim: " << error << "\n";
    return kExitSetup;
  }
  // Written before "ready" is printed, so whoever waits for that word finds both files in place.
  if (!writeFile(stateDir + "/ca.pem", tls.caPem) ||
      !writeFile(stateDir + "/segment-cert.pem", tls.certPem)) {
    std::cerr << "smsdesk-sim: cannot write certificates into " << stateDir << "\n";
    return kExitSetup;
  }

  SimHttp http(world, config, &tls);
  BindFailure failure = http.start(error);
  if (failure != BindFailure::None) {
    std::cerr << error << std::endl;
    http.stop();
    return failure == BindFailure::InUse ? kExitInUse : kExitBind;
  }
  // endl flushes, which a parent reading through a pipe depends on.
  std::cout << "ready" << std::endl;

  int sig = 0;
  sigwait(&signals, &sig);
  // Stopped while world and tls, which the server was given, still exist.
  http.stop();
  return 0;
}
