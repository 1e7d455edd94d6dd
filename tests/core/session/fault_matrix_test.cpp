// Every way the platform can fail, against every kind of request the client makes: for each
// operation and each fault, the operation must end (by its own time-outs), report a failure
// or nothing, never a success, and leave the stored data (the remembered account, the other
// FileDb records, the program folder of an update) as it was. The whole matrix is printed.
//
// One sim serves a column (one fault) at a time; the operations of a column run at once, each
// on its own port, so the column of hangs costs one time-out, not seven.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/account/update_package.h"
#include "core/channels/channel_model.h"
#include "core/channels/channel_replies.h"
#include "core/filedb/remembered_account.h"
#include "core/net/platform_reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/number_page.h"
#include "core/projects/catalogue.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/statements/statements.h"
#include "demo_context.h"
#include "refusing_port.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::SimServer;
using SteadyClock = std::chrono::steady_clock;

const std::string kUser = "demo01";
const std::string kPassword = "demo123456";
const std::string kProject = "[1234]某应用 - {价格}：0.50";
// The package download waits this long for a byte; its own limit (minutes) is too long for
// a test, and the other operations use the platform's 15 s.
constexpr int kDownloadStallMs = kPlatformTimeoutMs;
// A watchdog, not a timing check: an operation still running this long after its start has
// no working time-out at all.
constexpr auto kHungAfter = std::chrono::milliseconds(4 * kPlatformTimeoutMs);

// --- helpers -------------------------------------------------------------------------------

std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += abc[(n >> s) & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += left == 2 ? abc[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Bytes that are no reply of anyone's: a picture's header and noise.
std::string garbage() {
  std::string g("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) g += static_cast<char>(random() & 0xff);
  return g;
}

// A failure text of the platform cut inside its last character.
std::string truncatedGbk() {
  std::string gbk = utf8ToGbk("0|系统维护中,请稍后再试");
  gbk.pop_back();
  return gbk;
}

// One kilobyte that would pass for a success with every operation (sign fields, a number, an
// SMS, a catalogue row, a statement page), for a reply of 50 MB made of it.
std::string successLookalike() {
  std::string unit = "1|获取成功|3|4|5|6|7|8|9|10|11|12|13|14|15|16|1000#c-名#c-1#c-0#c-0#c+";
  std::string out;
  while (out.size() + unit.size() <= 1024) out += unit;
  out.resize(1024, ' ');
  return out;
}

// Every file and folder under `dir` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
      continue;
    }
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    out[rel] = s.str();
  }
  return out;
}

std::string zipOf(const fs::path& dir, const std::string& name, const std::string& data) {
  const fs::path path = dir / "made.zip";
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  zip_fileinfo info{};
  zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION, 0);
  zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
  zipCloseFileInZip(z);
  zipClose(z, nullptr);
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  fs::remove(path);
  return s.str();
}

int portOf(const std::string& hostPort) {
  return std::stoi(hostPort.substr(hostPort.rfind(':') + 1));
}

// --- outcomes ------------------------------------------------------------------------------

struct Outcome {
  enum class Kind { Success, Failed, Silent };
  Kind kind = Kind::Silent;
  std::string message;  // what the user is shown (Failed), or what the success showed
  bool ended = false;
  double seconds = 0;

  static Outcome success(std::string what) { return {Kind::Success, std::move(what)}; }
  static Outcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static Outcome silent() { return {}; }

  std::string text() const {
    if (!ended) return "HUNG";
    std::string m = clipPlatformText(message, 40);
    for (char& c : m)
      if (c == '\r' || c == '\n' || c == '|') c = c == '|' ? '/' : ' ';
    switch (kind) {
      case Kind::Success:
        return "SUCCESS: " + m;
      case Kind::Failed:
        return "failed: \"" + m + "\"";
      case Kind::Silent:
        break;
    }
    return "silent";
  }
};

// What every operation of a column shares.
struct Env {
  SimServer& sim;
  fs::path dataRoot;
  fs::path programDir;
  std::string updateKey;
};

// One row of the matrix: prepared with the platform working, then run against the fault with
// its requests sent to `target` (host:port).
class Operation {
 public:
  virtual ~Operation() = default;
  virtual const char* name() const = 0;
  // Where its requests go on the sim's line.
  virtual std::string address(const Env& env) const = 0;
  virtual void prepare(Env&) {}
  virtual Outcome run(Env& env, const std::string& target, const StopSignal& stop) = 0;
};

class SignInOp : public Operation {
 public:
  const char* name() const override { return "sign-in"; }
  std::string address(const Env& env) const override {
    return ServiceAddresses::build(env.sim.line()).accountAddress;
  }
  Outcome run(Env& env, const std::string& target, const StopSignal& stop) override {
    Session session;
    session.update([&](SessionData& d) {
      d.lineAddress = env.sim.line();
      d.services = ServiceAddresses::build(env.sim.line());
      d.services.accountAddress = target;
    });
    const std::string root = env.dataRoot.string();
    const SignInOutcome out = signIn(
        session, kUser, kPassword,
        [root](const std::string& u, const std::string& p) { writeRememberedAccount(root, u, p); },
        &stop);
    if (out.success || session.snapshot().signedIn)
      return Outcome::success("balance " + session.snapshot().balance);
    return Outcome::failed(out.message);
  }
};

class TakeOp : public Operation {
 public:
  const char* name() const override { return "take a number"; }
  std::string address(const Env& env) const override {
    return test::demoContext(env.sim).numberServerAddress;
  }
  Outcome run(Env& env, const std::string& target, const StopSignal& stop) override {
    RequestContext context = test::demoContext(env.sim);
    context.numberServerAddress = target;
    NumberPageModel model;
    NumberPageCommands commands(model, fixedRequestContext(context), clock_);
    AcquireInput input;
    input.projectText = kProject;
    input.countText = [] { return std::string("1"); };
    const AcquireResult r = commands.acquire(input, stop);
    if (r.added > 0 || !model.rows().empty())
      return Outcome::success("row " + model.rows().rows().front().number);
    if (!r.message.empty() || r.kind == AcquireResult::Kind::Refused)
      return Outcome::failed(r.message);
    return Outcome::silent();
  }

 private:
  ManualClock clock_;
};

// A number is held and its SMS has arrived: the one poll would show it.
class CodePollOp : public Operation {
 public:
  const char* name() const override { return "code poll"; }
  std::string address(const Env& env) const override {
    return test::demoContext(env.sim).codeServerAddress;
  }
  void prepare(Env& env) override {
    context_ = test::demoContext(env.sim);
    NumberPageCommands commands(
        model_, [this] { return context_; }, clock_);
    AcquireInput input;
    input.projectText = kProject;
    input.countText = [] { return std::string("1"); };
    commands.acquire(input, StopSignal{});
    ASSERT_EQ(model_.rows().size(), 1u);
    env.sim.deliverSms(model_.rows().rows().front().number, "");
  }
  Outcome run(Env&, const std::string& target, const StopSignal& stop) override {
    context_.codeServerAddress = target;
    SharedText selected;
    selected.set(kProject);
    CodePoller poller(model_.rows(), fixedRequestContext(context_), selected, clock_);
    poller.runPass(stop);
    const NumberRow row = model_.rows().rows().front();
    if (row.status == kStatusArrived || !row.sms.empty()) return Outcome::success(row.sms);
    if (row.status.empty()) return Outcome::silent();
    return Outcome::failed(row.status);
  }

 private:
  ManualClock clock_;
  RequestContext context_;
  NumberPageModel model_;
};

class CatalogueOp : public Operation {
 public:
  const char* name() const override { return "catalogue load"; }
  std::string address(const Env& env) const override {
    return test::demoContext(env.sim).projectAddress;
  }
  Outcome run(Env& env, const std::string& target, const StopSignal& stop) override {
    RequestContext context = test::demoContext(env.sim);
    context.projectAddress = target;
    CatalogueModel model;
    CatalogueCommands commands(model, fixedRequestContext(context), clock_);
    commands.load(model.clearRows(false), &stop);
    const CatalogueState s = model.snapshot();
    if (!s.rows.empty()) return Outcome::success(std::to_string(s.rows.size()) + " rows");
    return Outcome::silent();
  }

 private:
  ManualClock clock_;
};

class StatementOp : public Operation {
 public:
  const char* name() const override { return "statement page"; }
  std::string address(const Env& env) const override {
    return test::demoContext(env.sim).statementAddress;
  }
  Outcome run(Env& env, const std::string& target, const StopSignal& stop) override {
    RequestContext context = test::demoContext(env.sim);
    context.statementAddress = target;
    StatementModel model;
    StatementSearchMode mode;
    StatementPager pager(kSmsDetailsList, model, mode, fixedRequestContext(context), clock_);
    pager.refresh(&stop);
    const StatementState s = model.snapshot();
    if (!s.rows.empty() || s.label != "0/0" || s.count != "0")
      return Outcome::success(std::to_string(s.rows.size()) + " rows, " + s.label);
    return Outcome::silent();
  }

 private:
  ManualClock clock_;
};

// "通道5" holds a number whose SMS has arrived: the one poll would show it.
class ChannelPollOp : public Operation {
 public:
  const char* name() const override { return "channel poll"; }
  std::string address(const Env& env) const override {
    return ServiceAddresses::build(env.sim.line()).channel5Address;
  }
  void prepare(Env& env) override {
    context_.credentials = {kUser, kPassword};
    context_.channelAddress = address(env);
    context_.websiteHost = env.sim.websiteHost();
    window_ = std::make_unique<channels::ChannelModel>(
        channels::channel5(), [this] { return context_; }, clock_);
    channels::ChannelInput in;
    in.searchBox = "微信";
    window_->search(in, StopSignal{});
    ASSERT_FALSE(window_->snapshot().projects.empty());
    in.projectItem = window_->snapshot().projects.front();
    in.filterTexts = {"默认"};
    window_->take(in, StopSignal{});
    ASSERT_TRUE(window_->snapshot().locked);
    env.sim.admin("POST", "/channels/sms",
                  {{"number", window_->snapshot().numberBox}, {"text", ""}});
    before_ = window_->snapshot().status;
  }
  Outcome run(Env&, const std::string& target, const StopSignal& stop) override {
    context_.channelAddress = target;
    window_->tick(stop);
    const channels::ChannelState s = window_->snapshot();
    if (!s.locked || s.status.find(channels::kTakeSuccess) != std::string::npos)
      return Outcome::success(s.status);
    if (s.status == before_) return Outcome::silent();
    return Outcome::failed(s.status);
  }

 private:
  ManualClock clock_;
  channels::ChannelContext context_;
  std::unique_ptr<channels::ChannelModel> window_;
  std::string before_;
};

// A signed package is published: the download, check and unpacking the update window runs
// would replace the program.
class UpdateOp : public Operation {
  static constexpr const char* kNewVersion = "12.3";

 public:
  const char* name() const override { return "update download"; }
  std::string address(const Env& env) const override { return env.sim.websiteHost(); }
  void prepare(Env& env) override {
    env.updateKey = env.sim.publishUpdate(
        zipOf(env.programDir.parent_path(), "smsdesk", "new program"), nullptr, kNewVersion);
  }
  Outcome run(Env& env, const std::string& target, const StopSignal& stop) override {
    const std::string package = (env.programDir / "dadaz.zip").string();
    DownloadProgress progress;
    if (!downloadFile(ApiRequest::bareUrl(target, "/dadaz.zip"), package, progress, &stop,
                      kMaxPackageBytes, kDownloadStallMs))
      return Outcome::failed("not downloaded");
    const std::string manifest = fetchUpdateManifest(target, &stop);
    // The announced version is given: this operation meets the faults on the package's way.
    switch (installPackage(package, manifest, env.updateKey, {kNewVersion, kClientVersion},
                           env.programDir.string())) {
      case InstallResult::Installed:
        return Outcome::success("installed");
      case InstallResult::VerificationFailed:
        return Outcome::failed("signature refused");
      case InstallResult::UnpackFailed:
        break;
    }
    return Outcome::failed("not unpacked");
  }
};

// --- faults ---------------------------------------------------------------------------------

enum class Where { Normal, Down, Refused, Sim };

struct FaultColumn {
  const char* name;
  Where where;
  // The fault for one operation's port; `other` is the second line, another host.
  std::function<json(int port, const std::string& other)> fault;
  bool holds = false;  // the sim keeps the request (every operation's must be held at once)
};

std::vector<FaultColumn> columns() {
  auto fixed = [](json f) { return [f](int, const std::string&) { return f; }; };
  return {
      {"none (control)", Where::Normal, nullptr},
      {"platform down", Where::Down, nullptr},
      {"refused", Where::Refused, nullptr},
      {"hang past time-out", Where::Sim, fixed({{"mode", "hang"}, {"holdMs", 120000}}), true},
      {"close, no byte", Where::Sim, fixed({{"mode", "close"}})},
      {"close mid-body", Where::Sim, fixed({{"mode", "partial"}})},
      {"TCP reset", Where::Sim, fixed({{"mode", "reset"}})},
      {"HTTP 500 page", Where::Sim, fixed({{"mode", "status"}, {"status", 500}})},
      {"garbage bytes", Where::Sim, fixed({{"mode", "raw"}, {"rawBase64", base64(garbage())}})},
      {"50 MB reply", Where::Sim,
       fixed({{"mode", "raw"}, {"rawBase64", base64(successLookalike())}, {"repeat", 50 * 1024}})},
      {"truncated GBK", Where::Sim,
       fixed({{"mode", "raw"}, {"rawBase64", base64(truncatedGbk())}})},
      {"redirect loop", Where::Sim, fixed({{"mode", "redirect"}, {"hops", 1000}})},
      {"redirect other host", Where::Sim,
       [](int port, const std::string& other) {
         return json{{"mode", "redirect"},
                     {"location", "http://" + other + ":" + std::to_string(port) + "/moved/"}};
       }},
  };
}

std::vector<std::unique_ptr<Operation>> operations() {
  std::vector<std::unique_ptr<Operation>> ops;
  ops.push_back(std::make_unique<SignInOp>());
  ops.push_back(std::make_unique<TakeOp>());
  ops.push_back(std::make_unique<CodePollOp>());
  ops.push_back(std::make_unique<CatalogueOp>());
  ops.push_back(std::make_unique<StatementOp>());
  ops.push_back(std::make_unique<ChannelPollOp>());
  ops.push_back(std::make_unique<UpdateOp>());
  return ops;
}

// A loopback address on which every port the operations use refuses: the platform is down.
std::pair<std::string, std::vector<std::unique_ptr<test::RefusingPort>>> deadLine(
    const std::vector<int>& ports) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string ip =
        "127.254." + std::to_string(::getpid() % 250 + 1) + "." + std::to_string(attempt + 1);
    std::vector<std::unique_ptr<test::RefusingPort>> held;
    bool all = true;
    for (int p : ports) {
      held.push_back(std::make_unique<test::RefusingPort>(ip, p));
      all = all && held.back()->ok();
    }
    if (all) return {ip, std::move(held)};
  }
  return {};
}

// Runs the operations at once; each ends by itself or is reported as hung (and then stopped).
void runAll(std::vector<std::unique_ptr<Operation>>& ops, Env& env,
            const std::vector<std::string>& targets, std::vector<Outcome>& outcomes,
            const std::function<void()>& whileRunning) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<StopSignal> stops(ops.size());
  outcomes.assign(ops.size(), Outcome{});
  std::vector<std::thread> threads;
  const auto start = SteadyClock::now();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto begun = SteadyClock::now();
      Outcome out = ops[i]->run(env, targets[i], stops[i]);
      out.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
      std::lock_guard lock(mutex);
      out.ended = !stops[i].stopRequested();
      outcomes[i] = std::move(out);
      changed.notify_all();
    });
  }
  if (whileRunning) whileRunning();
  {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, start + kHungAfter, [&] {
      for (const Outcome& o : outcomes)
        if (!o.ended) return false;
      return true;
    });
    for (auto& s : stops) s.requestStop();
  }
  for (auto& t : threads) t.join();
}

void printMatrix(const std::vector<std::string>& opNames, const std::vector<FaultColumn>& cols,
                 const std::vector<std::vector<Outcome>>& cells) {
  std::string out = "\n| operation | fault | outcome | s |\n|---|---|---|---|\n";
  for (std::size_t o = 0; o < opNames.size(); ++o)
    for (std::size_t c = 0; c < cols.size(); ++c) {
      char secs[32];
      std::snprintf(secs, sizeof secs, "%.1f", cells[c][o].seconds);
      out += "| " + opNames[o] + " | " + cols[c].name + " | " + cells[c][o].text() + " | " + secs +
             " |\n";
    }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

TEST(FaultMatrix, NoFaultCrashesHangsSucceedsOrChangesStoredData) {
  SimServer sim(SimServer::Options{nullptr, true});
  const fs::path base = fs::temp_directory_path() / ("fault-matrix-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const std::vector<FaultColumn> cols = columns();
  std::vector<std::string> opNames;
  std::vector<std::vector<Outcome>> cells;

  for (const FaultColumn& col : cols) {
    SCOPED_TRACE(col.name);
    sim.clearFaults();
    sim.reset();
    Env env{sim, base / "data", base / "program", ""};
    fs::remove_all(base);
    fs::create_directories(env.dataRoot);
    fs::create_directories(env.programDir);
    readRememberedAccount(env.dataRoot.string());
    ASSERT_TRUE(writeRememberedAccount(env.dataRoot.string(), kUser, kPassword));
    std::ofstream(env.programDir / "smsdesk") << "old program";

    auto ops = operations();
    if (opNames.empty())
      for (const auto& op : ops) opNames.push_back(op->name());
    for (auto& op : ops) {
      op->prepare(env);
      ASSERT_FALSE(::testing::Test::HasFatalFailure()) << op->name() << " could not be prepared";
    }

    std::vector<std::string> targets;
    for (const auto& op : ops) targets.push_back(op->address(env));
    std::vector<std::unique_ptr<test::RefusingPort>> refusing;
    if (col.where == Where::Refused) {
      refusing.push_back(std::make_unique<test::RefusingPort>(sim.line(), 0));
      ASSERT_TRUE(refusing.back()->ok());
      for (auto& t : targets) t = refusing.back()->address();
    } else if (col.where == Where::Down) {
      std::vector<int> ports;
      for (const auto& t : targets) ports.push_back(portOf(t));
      auto [ip, held] = deadLine(ports);
      ASSERT_FALSE(ip.empty()) << "no free loopback address for a platform that is down";
      refusing = std::move(held);
      for (auto& t : targets) t = ip + ":" + std::to_string(portOf(t));
    } else if (col.where == Where::Sim) {
      json faults = json::array();
      for (const auto& t : targets) {
        json f = col.fault(portOf(t), sim.line2());
        f["port"] = portOf(t);
        f["line"] = sim.line();
        faults.push_back(f);
      }
      sim.injectFault(faults);
    }
    sim.clearLog();

    const auto dataBefore = snapshot(env.dataRoot);
    const auto programBefore = snapshot(env.programDir);
    std::vector<Outcome> outcomes;
    runAll(ops, env, targets, outcomes, [&] {
      // Every operation's request is held at once, so the hang is what each one met.
      if (col.holds) {
        const int all = static_cast<int>(ops.size());
        EXPECT_EQ(sim.waitForHeldRequests(all), all);
      }
    });
    sim.clearFaults();

    const bool control = col.where == Where::Normal;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const Outcome& o = outcomes[i];
      SCOPED_TRACE(ops[i]->name());
      EXPECT_TRUE(o.ended) << "did not end by its time-outs";
      EXPECT_TRUE(isValidUtf8(o.message)) << o.message;
      if (control) {
        EXPECT_EQ(o.kind, Outcome::Kind::Success) << o.text();
      } else {
        EXPECT_NE(o.kind, Outcome::Kind::Success) << o.text();
      }
    }
    if (control) {
      // The checks below can see a change: the working platform made one.
      EXPECT_NE(snapshot(env.dataRoot), dataBefore);
      EXPECT_NE(snapshot(env.programDir), programBefore);
    } else {
      EXPECT_EQ(snapshot(env.dataRoot), dataBefore) << "the remembered account changed";
      EXPECT_EQ(snapshot(env.programDir), programBefore) << "the program folder changed";
    }
    // Whatever the other host got, the password never went with it.
    for (const auto& entry : sim.admin("GET", "/log")) {
      if (entry.value("line", "") == sim.line2()) {
        EXPECT_EQ(entry.value("rawPath", "").find(kPassword), std::string::npos);
      }
    }
    cells.push_back(std::move(outcomes));
  }
  fs::remove_all(base);
  printMatrix(opNames, cols, cells);
}

// The manifest beside the package is a few hundred bytes: a reply of megabytes is none, and is
// not read into memory whole (a large enough one would end the process).
TEST(FaultMatrix, AnOversizedSignatureReplyIsNoSignature) {
  SimServer sim;
  sim.injectFault({{"endpoint", "dadaz.zip.sig"},
                   {"mode", "raw"},
                   {"raw", std::string(1024, 'A')},
                   {"repeat", 50 * 1024}});
  EXPECT_EQ(fetchUpdateManifest(sim.websiteHost()).size(), 0u);
}

}  // namespace
}  // namespace smsdesk
