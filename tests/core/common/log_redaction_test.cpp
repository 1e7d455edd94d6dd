// No typed value reaches the log. Every request the client forms is made against the sim with
// a marker of its own in each typed value (and a marker password), while the log runs at
// debug level onto stderr and into its file. Each marker must have reached the platform, and
// none may appear on stderr or in any file under the config, data and state directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "core/account/account_security.h"
#include "core/account/funds.h"
#include "core/account/recharge.h"
#include "core/account/registration.h"
#include "core/channels/channel_model.h"
#include "core/channels/channel_variant.h"
#include "core/channels/rental_commands.h"
#include "core/common/log.h"
#include "core/filedb/remembered_account.h"
#include "core/net/clock.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/number_page.h"
#include "core/projects/catalogue.h"
#include "core/projects/dockings.h"
#include "core/projects/project_application.h"
#include "core/projects/send_page.h"
#include "core/session/request_context.h"
#include "core/session/session.h"
#include "core/statements/statements.h"
#include "env_var.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;

const std::string kUser = "demo01";
// A marker like the others: the sim account is given this password before the first row signs in
// with it.
const std::string kPassword = "MkPassword71";
// The take sends the id in the brackets. The test later looks for id=1234 in the logged yh_qh URL,
// so the two must change together.
const std::string kReceiveProject = "[1234]某应用 - {价格}：0.50";

// A file that cannot be opened reads as empty text, in which no marker is ever found. That is why
// the test also checks that request lines are present.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using test::EnvVar;

// What a request must have carried to the platform: the marker in its parameter.
struct Sent {
  std::string endpoint;
  std::string key;
  // The sim's parameter must equal this whole text, while the outputs are searched for it as a
  // substring. It therefore has to be text no log line would hold by chance, which is why even the
  // amounts are odd ones such as 4321.98.
  std::string marker;
};

// What the rows share. They run one after another on the same session, so a row works with
// whatever the earlier ones left there.
struct World {
  World(test::SimServer& s, Session& d, fs::path data)
      : sim(s), session(d), dataRoot(std::move(data)) {}
  test::SimServer& sim;
  Session& session;
  fs::path dataRoot;
  ManualClock clock;
  // No row triggers it, so no request is cut short by a stop.
  StopSignal stop;

  // Taken from a new snapshot on each call, so it holds the session as it is when the row runs,
  // not as it was when World was built.
  RequestContext context() const { return requestContextOf(session.snapshot()); }
  AccountContext account() const { return accountContextOf(session.snapshot()); }
  // The caller picks the service by pointer to member: &ServiceAddresses::foreignAddress for the
  // rented numbers, the variant's own address for the channel search.
  channels::ChannelContext channel(std::string ServiceAddresses::*address) const {
    const SessionData d = session.snapshot();
    return {Credentials{d.user, d.password}, d.services.*address, sim.websiteHost()};
  }
};

struct Row {
  const char* name;
  std::function<void(World&)> run;
  std::vector<Sent> sent;  // checked at the sim; every marker is also looked for in the log
  bool logged = true;      // a "request <endpoint>" line is expected in the file
};

// The order counts: sign-in comes first because later rows take their credentials from the
// session, and the password change comes last. A new row belongs between them.
std::vector<Row> rows() {
  return {
      {"sign-in",
       [](World& w) {
         const auto out =
             signIn(w.session, kUser, kPassword, [&w](const std::string& u, const std::string& p) {
               // Puts the remembered account under the data directory, so the later search also
               // covers how the password is stored there.
               writeRememberedAccount(w.dataRoot.string(), u, p);
             });
         // A fatal assertion leaves only this lambda. The failure is recorded and the rows after
         // it still run.
         ASSERT_TRUE(out.success) << out.message;
       },
       {{"sign", "password", kPassword}}},
      {"catalogue search",
       [](World& w) { searchCatalogue(w.context(), "MkCatalogueWord", &w.stop); },
       {{"liebiao_xm", "ss", "MkCatalogueWord"}}},
      {"catalogue and favourites",
       [](World& w) {
         // Nothing is typed here. The row only adds the output of these two loads to the text that
         // is searched.
         loadCatalogue(w.context(), &w.stop);
         loadFavourites(w.context(), &w.stop);
       },
       {}},
      {"number page search and take",
       [](World& w) {
         NumberPageModel model;
         NumberPageCommands commands(model, fixedRequestContext(w.context()), w.clock);
         commands.searchProjects("MkNumberWord", &w.stop);
         AcquireInput input;
         input.projectText = kReceiveProject;
         input.countText = [] { return std::string("1"); };
         input.filters.exclusionsText = "MkExclusions";
         commands.acquire(input, w.stop);
         // Both takes go to yh_qh: the one above carries the exclusions, this one the phone. Each
         // marker may arrive in a request of its own.
         commands.acquireSpecified(kReceiveProject, "MkSpecifiedNumber", w.stop);
         commands.releaseAll(w.stop);
       },
       {{"liebiao_xm", "ss", "MkNumberWord"},
        {"yh_qh", "filer", "MkExclusions"},
        {"yh_qh", "phone", "MkSpecifiedNumber"}}},
      {"send page",
       [](World& w) {
         SendPageModel model;
         SendPageCommands page(model, fixedRequestContext(w.context()), w.clock,
                               [](const std::string&, const StopSignal*) { return std::string(); });
         page.searchSendProjects("MkSendWord", &w.stop);
         page.loadSendProjects(&w.stop);
         // The take below is given only filters, so the number has to be in the model before it is
         // called.
         model.setSpecifiedNumber("MkSendSpecified");
         page.takeSpecifiedSendNumber(SendFilters{}, &w.stop);
         page.takeSendNumber(SendFilters{}, &w.stop);
         // Set before the submit for the same reason: submitSendContent gets no text of its own.
         model.setSendContent("MkSendContent");
         page.submitSendContent(&w.stop);
         page.releaseSendNumber(&w.stop);
       },
       {{"liebiao_xm", "ss", "MkSendWord"},
        {"yh_qh", "phone", "MkSendSpecified"},
        {"fdx_tj", "content", "MkSendContent"}}},
      {"project applications",
       [](World& w) {
         // Both applications go to sq_dx with the name in m. They differ in the second value, the
         // sample in dx or the numbers in hm, so each name needs its own marker.
         applyReceiveProject(w.context(), "MkAppName", "MkAppSample", &w.stop);
         applySendProject(w.context(), "MkAppSendName", "MkAppSendNumbers", &w.stop);
       },
       {{"sq_dx", "m", "MkAppName"},
        {"sq_dx", "dx", "MkAppSample"},
        {"sq_dx", "m", "MkAppSendName"},
        {"sq_dx", "hm", "MkAppSendNumbers"}}},
      {"dockings",
       [](World& w) {
         DockingListModel own, published;
         DockingCommands commands(own, published, fixedRequestContext(w.context()), w.clock);
         commands.loadDockings(&w.stop);
         // Both joins use the same endpoint and parameter. Only two different codes can show that
         // each of them was sent.
         commands.joinDocking("MkDockingCode1", &w.stop);
         commands.joinPublicDocking("MkPublicDocking1", &w.stop);
       },
       {{"yh_zs_jr", "d", "MkDockingCode1"}, {"yh_zs_jr", "d", "MkPublicDocking1"}}},
      {"statements",
       [](World& w) {
         StatementModel model;
         StatementSearchMode mode;
         StatementPager pager(kSmsDetailsList, model, mode, fixedRequestContext(w.context()),
                              w.clock);
         pager.refresh(&w.stop);
         pager.search("MkStatementText", &w.stop);
         StatementRecords records(StatementRecords::Kind::Recharges, model,
                                  fixedRequestContext(w.context()), w.clock);
         records.refresh(&w.stop);
       },
       {{"yh_mx_s", "n", "MkStatementText"}}},
      {"balance",
       [](World& w) {
         BalanceRefresher refresher(fixedRequestContext(w.context()), w.clock, {});
         // A single pass, so that the row returns and the table goes on.
         refresher.refreshOnce(w.stop);
       },
       {}},
      {"personal data",
       [](World& w) {
         // The four values leave in this order as w, q, z and f.
         changePersonalData(w.session, {"MkDataAnswer", "MkQqNumber", "MkFullName", "MkAlipay"},
                            &w.stop);
       },
       {{"xg_zl", "w", "MkDataAnswer"},
        {"xg_zl", "q", "MkQqNumber"},
        {"xg_zl", "z", "MkFullName"},
        {"xg_zl", "f", "MkAlipay"}}},
      {"security settings",
       [](World& w) {
         // The question comes from a fixed list and is not typed, so only the two answers are
         // markers: the old one goes out as w, the new one as w1.
         changeSecuritySettings(w.session, {"MkOldAnswer", kSecurityQuestions[0], "MkNewAnswer"},
                                &w.stop);
       },
       {{"xg_aq", "w", "MkOldAnswer"}, {"xg_aq", "w1", "MkNewAnswer"}}},
      {"withdrawal and trading hall",
       [](World& w) {
         // Amounts are compared as text at the sim, so 4321.98 must arrive exactly as typed.
         withdraw(w.account(), "4321.98", &w.stop);
         convertToKey(w.account(), {"MkKeyAnswer", "5678.12", "MkKeyQuestion"}, &w.stop);
         fetchKeyRecords(w.account(), &w.stop);
       },
       {{"tj", "j", "4321.98"},
        {"jezh", "answer", "MkKeyAnswer"},
        {"jezh", "je", "5678.12"},
        {"jezh", "problem", "MkKeyQuestion"}}},
      {"recharge",
       [](World& w) {
         submitTradeNumber(w.account(), "MkTradeNumber0123456789abcdefghi", &w.stop);
         redeemCardKey(w.account(), "MkCardKey42", &w.stop);
         fetchCardShops(w.account(), &w.stop);
       },
       {{"cz_tj", "d", "MkTradeNumber0123456789abcdefghi"}, {"key", "key", "MkCardKey42"}}},
      {"recharge picture",
       [](World& w) { requestQr(w.account(), ScanPage::First, "6789.34", &w.stop); },
       {{"sc", "j", "6789.34"}}},
      {"registration",
       [](World& w) {
         RegistrationForm form;
         form.user = "mkreguser7";
         form.password = form.confirmation = "MkRegPass1";
         form.qq = "MkRegQq01";
         form.fullName = "MkRegName";
         form.alipayAccount = "MkRegAlipay";
         form.question = kSecurityQuestions[1];
         form.answer = "MkRegAnswer";
         form.referrer = "MkRegReferrer";
         // Registration takes only the address from the session. The user and password it sends
         // are the form's, not those of the signed-in account.
         registerAccount(w.session.snapshot().services.accountAddress, form, &w.stop);
       },
       {{"ZC", "username", "mkreguser7"},
        {"ZC", "password1", "MkRegPass1"},
        {"ZC", "QQ", "MkRegQq01"},
        {"ZC", "Fullname", "MkRegName"},
        {"ZC", "account", "MkRegAlipay"},
        {"ZC", "Answer", "MkRegAnswer"},
        {"ZC", "Referee", "MkRegReferrer"}}},
      {"channel search",
       [](World& w) {
         // The context is built once, when the lambda is made, and the window gets a copy of it on
         // each call.
         channels::ChannelModel window(
             channels::channel5(), [c = w.channel(channels::channel5().address)] { return c; },
             w.clock);
         channels::ChannelInput input;
         input.searchBox = "MkChannelWord";
         window.search(input, w.stop);
       },
       {{"jm_ssxm", "ss", "MkChannelWord"}}},
      {"rented numbers",
       [](World& w) {
         // No row rents this number. The result is dropped, since only the request and what is
         // logged about it matter here.
         channels::fetchRentedSms(w.channel(&ServiceAddresses::foreignAddress), "MkRentedNumber",
                                  &w.stop);
       },
       {{"syzyhm", "numer", "MkRentedNumber"}}},
      // Last: it changes the password on the platform.
      {"password change",
       [](World& w) {
         changePassword(w.session, {"MkPwAnswer", "MkNewPass9", "MkNewPass9"}, &w.stop);
       },
       {{"xg_mm", "w", "MkPwAnswer"}, {"xg_mm", "p", "MkNewPass9"}}},
  };
}

// The rows run with stderr and the log captured, then both are put back and everything written is
// searched. The search waits for the last row, so a marker that shows up late, in another row's
// output, is found too.
TEST(LogRedaction, NoTypedValueReachesStderrOrAnyFile) {
  test::SimServer sim;
  sim.admin("POST", "/account", {{"user", kUser}, {"password", kPassword}});

  // The process id keeps test runs at the same time out of each other's files.
  const fs::path root =
      fs::temp_directory_path() / ("smsdesk-redaction-test-" + std::to_string(::getpid()));
  // Files left by an earlier run with the same id would otherwise be searched as if this run had
  // written them.
  fs::remove_all(root);
  for (const char* d : {"config", "data", "state"}) fs::create_directories(root / d);
  // The three variables must be set before the log is configured, because the default log path
  // lies under the state directory.
  EnvVar config("XDG_CONFIG_HOME", (root / "config").string());
  EnvVar data("XDG_DATA_HOME", (root / "data").string());
  EnvVar state("XDG_STATE_HOME", (root / "state").string());
  fs::create_directories(root / "config" / "smsdesk");
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(root / "config" / "smsdesk" / "smsdesk.ini")
      << "line1=" << sim.line() << "\nline2=" << sim.line() << "\n";

  // stderr into a file for the run.
  std::fflush(stderr);
  // Keeps the real stderr open under another descriptor, to be put back after the run.
  const int savedStderr = ::dup(2);
  {
    // The capture file lies beside the three directories, not in them, so the walk over those does
    // not meet it and it is read on its own.
    const int fd = ::open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  log::configure({log::defaultLogPath(), /*toStderr=*/true});

  Session session;
  // Sign-in finds the platform through these addresses, so they are filled in before the first
  // row.
  session.update([&](SessionData& d) {
    d.lineAddress = sim.line();
    d.services = ServiceAddresses::build(sim.line());
  });
  World world(sim, session, root / "data");
  const std::vector<Row> table = rows();
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so that a marker counts only if this row sent it.
    sim.clearLog();
    row.run(world);
    for (const Sent& s : row.sent) {
      bool arrived = false;
      // One matching request is enough, since a row may call the endpoint several times with
      // different values.
      for (const auto& r : sim.requests(s.endpoint))
        arrived = arrived || r.param(s.key) == s.marker;
      // Failure messages go to stdout, so the marker named here does not end up in the captured
      // stderr.
      EXPECT_TRUE(arrived) << s.endpoint << " " << s.key << "=" << s.marker
                           << " never reached the platform";
    }
  }

  // The order matters: the log is flushed and detached while descriptor 2 still points at the
  // capture file. Otherwise the last lines could go to the terminal and miss the search.
  log::flush();
  log::configure({});
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);

  const std::string onStderr = readFile(root / "stderr.txt");
  const std::string logFile = readFile(root / "state" / "smsdesk" / "smsdesk.log");
  for (const Row& row : table) {
    if (!row.logged) continue;
    for (const Sent& s : row.sent) {
      // The space after the endpoint keeps a longer name that begins the same way from matching.
      EXPECT_NE(logFile.find("request " + s.endpoint + " "), std::string::npos) << row.name;
      // The leading slash does the same at the front: without it, tj would also be found in fdx_tj
      // and cz_tj.
      EXPECT_NE(onStderr.find("/" + s.endpoint + "/username=***&password=***"), std::string::npos)
          << row.name;
    }
  }
  // Where the redacted URLs show values, the harmless ones are there.
  EXPECT_NE(onStderr.find("/yh_qh/username=***&password=***&id=1234&"), std::string::npos);

  std::vector<std::pair<std::string, std::string>> outputs = {{"stderr", onStderr}};
  // The directories are walked in full, not by a list of known files, so a file the client starts
  // writing later is searched as well.
  for (const char* d : {"config", "data", "state"})
    for (const auto& e : fs::recursive_directory_iterator(root / d))
      if (e.is_regular_file()) outputs.emplace_back(e.path().string(), readFile(e.path()));
  ASSERT_GT(outputs.size(), 3u);  // stderr, the settings, the log and the remembered account
  for (const auto& [where, text] : outputs) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << where;
    for (const Row& row : table)
      for (const Sent& s : row.sent)
        EXPECT_EQ(text.find(s.marker), std::string::npos) << s.marker << " in " << where;
  }
  // The user name is remembered in the data directory, by design; the log never shows it.
  for (const std::string& text : {onStderr, logFile})
    EXPECT_EQ(text.find(kUser), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
}  // namespace smsdesk
