// smsdesk-cli: the client's commands for scripts, on the same core as the windows.
//
//   smsdesk-cli [--config FILE] [--data-dir DIR] [--json] [--verbose] COMMAND ...
//     sign-in [--user USER] [--password-file FILE]   (else the password is asked for)
//     projects [KEYWORD]
//     take PROJECT [--count N] [--operator 移动|联通|电信] [--region NAME] [--card 虚拟|实卡]
//                  [--exclude PREFIXES] [--no-filter]
//     wait-code NUMBER [--project ID] [--timeout S]
//     release NUMBER [--project ID]
//     blacklist NUMBER [--project ID]
//     balance
//     history [--number N] [--project P] [--since YYYY-MM-DD] [--limit K] [--csv]
//
// Exit status: 0 done, 1 usage or local failure, 2 wait-code ran out of time, 3 the platform
// refused or did not answer. The password is never an argument: a prompt (without echo) or a
// file. Text from the platform is printed with its control and escape characters replaced.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/log.h"
#include "core/common/platform_rules.h"
#include "core/filedb/remembered_account.h"
#include "core/history/history_csv.h"
#include "core/history/history_recorder.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/number_page.h"
#include "core/numbers/project_pickers.h"
#include "core/numbers/row_commands.h"
#include "core/session/request_context.h"
#include "core/session/session.h"
#include "core/session/settings.h"

using namespace smsdesk;
using json = nlohmann::json;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitTimeOut = 2;
constexpr int kExitRefused = 3;

struct Options {
  std::string config;
  std::string dataDir;
  bool json = false;
  bool verbose = false;
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // --name VALUE
  std::vector<std::string> flags;             // --name
};

const std::vector<std::string> kValueOptions = {
    "--config", "--data-dir", "--user",    "--password-file", "--count",  "--operator", "--region",
    "--card",   "--exclude",  "--project", "--timeout",       "--number", "--since",    "--limit"};

void usage() {
  std::fputs(
      "usage: smsdesk-cli [--config FILE] [--data-dir DIR] [--json] [--verbose] COMMAND\n"
      "  sign-in [--user USER] [--password-file FILE]\n"
      "  projects [KEYWORD]\n"
      "  take PROJECT [--count N] [--operator 移动|联通|电信] [--region NAME]\n"
      "       [--card 虚拟|实卡] [--exclude PREFIXES] [--no-filter]\n"
      "  wait-code NUMBER [--project ID] [--timeout S]\n"
      "  release NUMBER [--project ID]\n"
      "  blacklist NUMBER [--project ID]\n"
      "  balance\n"
      "  history [--number N] [--project P] [--since YYYY-MM-DD] [--limit K] [--csv]\n",
      stderr);
}

const std::vector<std::string> kFlagOptions = {"--json", "--verbose", "--no-filter", "--csv"};

bool known(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::optional<Options> parseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      if (o.command.empty())
        o.command = arg;
      else
        o.positional.push_back(arg);
      continue;
    }
    // "--name=value" is "--name value".
    std::optional<std::string> attached;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      attached = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "--password") {
      std::fputs(
          "smsdesk-cli: the password is never an argument (other users can read the command "
          "line, and the shell keeps it in its history); use --password-file or the prompt\n",
          stderr);
      return std::nullopt;
    }
    if (known(kFlagOptions, arg) && !attached) {
      if (arg == "--json")
        o.json = true;
      else if (arg == "--verbose")
        o.verbose = true;
      else
        o.flags.push_back(arg);
    } else if (known(kValueOptions, arg)) {
      if (attached) {
        o.values[arg] = *attached;
      } else {
        if (i + 1 >= argc) return std::nullopt;
        o.values[arg] = argv[++i];
      }
    } else {
      std::fprintf(stderr, "smsdesk-cli: unknown option %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  if (o.values.count("--config")) o.config = o.values["--config"];
  if (o.values.count("--data-dir")) o.dataDir = o.values["--data-dir"];
  if (o.command.empty()) return std::nullopt;
  return o;
}

std::string value(const Options& o, const std::string& name, std::string fallback = {}) {
  const auto it = o.values.find(name);
  return it == o.values.end() ? fallback : it->second;
}

bool hasFlag(const Options& o, const std::string& name) {
  return std::find(o.flags.begin(), o.flags.end(), name) != o.flags.end();
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when it is not one.
std::size_t utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  if (c < 0x80) {
    code = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Platform text for a terminal: control characters (C0, DEL and the C1 range, which some
// terminals take as escape sequences) and bytes that are not UTF-8 become "?", so a reply
// cannot move the cursor, retitle the window or hide what it printed.
std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = utf8Sequence(text, i, code);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
      out += '?';
    else
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// JSON whose strings hold no raw control character: the dump escapes C0 itself; DEL and the
// C1 range are escaped here, which keeps every value as it was.
std::string jsonText(const json& data) {
  const std::string dumped = data.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size());
  char escape[8];
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && i + 1 < dumped.size() &&
               static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(dumped[i + 1]) <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(dumped[i + 1]));
      out += escape;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Prints the result: JSON on one line with --json, else the plain text (already made safe
// for a terminal by the caller, line by line).
void emit(const Options& o, const json& data, const std::string& plain) {
  if (o.json)
    std::cout << jsonText(data) << '\n';
  else if (!plain.empty())
    std::cout << plain << '\n';
  std::cout.flush();
}

// The message may be the platform's: it is printed made safe, and only the status goes to the
// log (a reply may echo what was typed).
int fail(const Options& o, int status, const std::string& message) {
  log::error("cli: " + o.command + " ended with status " + std::to_string(status));
  if (o.json) {
    std::cout << jsonText(json{{"ok", false}, {"status", status}, {"message", message}}) << '\n';
  }
  std::cerr << "smsdesk-cli: " << terminalText(message) << '\n';
  return status;
}

// A typed value that goes to the platform as it is (a number, a region name): ASCII letters,
// digits and non-ASCII text only, so nothing in it can end its parameter or add another.
bool plainValue(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok =
        c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

// The password from a file (its first line) or from the terminal without echo.
std::optional<std::string> readPassword(const Options& o) {
  const std::string file = value(o, "--password-file");
  std::string password;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, password)) return std::nullopt;
  } else {
    std::fputs("密码: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    if (!read) return std::nullopt;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

struct Client {
  Settings settings;
  std::string dataRoot;
  Session session;

  // Points the session at the first server line and signs in; "" on success, else what the
  // platform (or the local checks) said.
  std::optional<std::string> signIn(const std::string& user, const std::string& password,
                                    bool remember) {
    const std::string line = settings.line1.empty() ? settings.line2 : settings.line1;
    session.update([&](SessionData& d) {
      d.lineAddress = line;
      d.services = ServiceAddresses::build(line);
    });
    RememberAccount rememberIt;
    if (remember) {
      // Makes the database and its tables when this is the first run, as the login window does.
      readRememberedAccount(dataRoot);
      rememberIt = [root = dataRoot](const std::string& u, const std::string& p) {
        writeRememberedAccount(root, u, p);
      };
    }
    const SignInOutcome outcome = smsdesk::signIn(session, user, password, rememberIt);
    if (outcome.success) return std::nullopt;
    return outcome.message.empty() ? std::string("平台没有应答") : outcome.message;
  }

  RequestContext context() const { return requestContextOf(session.snapshot()); }
};

// Numbers taken here and the project they were taken for, so wait-code, release and
// blacklist find the project without being told: "number project" lines in the data
// directory.
std::string takenPath(const Client& c) { return c.dataRoot + "/cli-taken.txt"; }

void rememberTaken(const Client& c, const std::string& number, const std::string& projectId) {
  std::ofstream out(takenPath(c), std::ios::app);
  out << number << ' ' << projectId << '\n';
}

std::string takenProject(const Client& c, const std::string& number) {
  std::ifstream in(takenPath(c));
  std::string line, found;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string n, p;
    if (fields >> n >> p && n == number) found = p;
  }
  return found;
}

std::string projectItem(const std::string& project) {
  // "1234" stands for the item "[1234]"; a whole item text is used as it is.
  if (!project.empty() && project.front() == '[') return project;
  return "[" + project + "]";
}

int commandSignIn(const Options& o, Client& c) {
  std::string user = value(o, "--user");
  if (user.empty()) {
    std::fputs("用户名: ", stderr);
    std::fflush(stderr);
    if (!std::getline(std::cin, user)) return fail(o, kExitFailure, "no user name");
  }
  const auto password = readPassword(o);
  if (!password) return fail(o, kExitFailure, "no password");
  if (auto problem = c.signIn(user, *password, true)) return fail(o, kExitRefused, *problem);
  const SessionData d = c.session.snapshot();
  emit(o, {{"ok", true}, {"user", d.user}, {"balance", d.balance}},
       terminalText("已登录 " + d.user + "，余额 " + d.balance));
  return kExitOk;
}

int commandProjects(const Options& o, Client& c, NumberPageCommands& commands) {
  StopSignal stop;
  std::vector<std::string> items;
  if (o.positional.empty()) {
    items = commands.loadFavourites(&stop);
  } else {
    const ProjectSearch found = commands.searchProjects(o.positional.front(), &stop);
    if (found.keywordMissing) return fail(o, kExitFailure, std::string(kEnterKeywordMessage));
    items = found.items;
  }
  json list = json::array();
  std::string plain;
  for (const std::string& item : items) {
    list.push_back({{"id", projectIdOf(item)}, {"item", item}});
    plain += terminalText(item) + '\n';
  }
  if (!plain.empty()) plain.pop_back();
  (void)c;
  emit(o, {{"ok", true}, {"projects", list}}, plain);
  return kExitOk;
}

int commandTake(const Options& o, Client& c, NumberPageModel& model, NumberPageCommands& commands) {
  if (o.positional.empty()) return fail(o, kExitFailure, "take: which project?");
  AcquireInput input;
  input.projectText = projectItem(o.positional.front());
  const std::string count = value(o, "--count", "1");
  input.countText = [count] { return count; };
  const std::vector<std::string> operators = {"默认", "移动", "联通", "电信"};
  const std::vector<std::string> cards = {"默认", "虚拟", "实卡"};
  FilterControls& f = input.filters;
  f.operatorText = value(o, "--operator", "默认");
  const auto op = std::find(operators.begin(), operators.end(), f.operatorText);
  if (op == operators.end()) return fail(o, kExitFailure, "take: unknown --operator");
  f.operatorIndex = static_cast<int>(op - operators.begin());
  f.regionText = value(o, "--region", "默认");
  if (!plainValue(f.regionText)) return fail(o, kExitFailure, "take: --region is a region's name");
  f.cardText = value(o, "--card", "默认");
  const auto card = std::find(cards.begin(), cards.end(), f.cardText);
  if (card == cards.end()) return fail(o, kExitFailure, "take: unknown --card");
  f.cardIndex = static_cast<int>(card - cards.begin());
  if (o.values.count("--exclude")) f.exclusionsText = value(o, "--exclude");
  input.loopFlag = numberLoopFlag(hasFlag(o, "--no-filter"));

  StopSignal stop;
  const AcquireResult result = commands.acquire(input, stop);
  json numbers = json::array();
  std::string plain;
  for (const NumberRow& row : model.rows().rows()) {
    rememberTaken(c, row.number, row.projectId);
    numbers.push_back({{"number", row.number}, {"project", row.projectId}});
    plain += terminalText(row.number) + '\n';
  }
  if (!plain.empty()) plain.pop_back();
  switch (result.kind) {
    case AcquireResult::Kind::TooMany:
    case AcquireResult::Kind::NoProject:
      return fail(o, kExitFailure,
                  result.message.empty() ? "take: no such project" : result.message);
    case AcquireResult::Kind::Refused:
      if (numbers.empty()) return fail(o, kExitRefused, result.message);
      break;
    default:
      break;
  }
  emit(o, {{"ok", true}, {"numbers", numbers}, {"message", result.message}}, plain);
  return numbers.empty() ? kExitRefused : kExitOk;
}

int commandWaitCode(const Options& o, Client& c, NumberPageModel& model) {
  if (o.positional.empty()) return fail(o, kExitFailure, "wait-code: which number?");
  const std::string number = o.positional.front();
  // The poll sends the number as the platform gave it: a typed one must be no more than that.
  if (number.empty() || !plainValue(number))
    return fail(o, kExitFailure, "wait-code: a number is made of digits");
  const std::string project = value(o, "--project", takenProject(c, number));
  if (!requestableProjectId(toWholeNumber(project)))
    return fail(o, kExitFailure, "wait-code: which project? (--project ID)");
  const int timeoutSeconds = static_cast<int>(toWholeNumber(value(o, "--timeout", "180")));

  Clock& clock = Clock::system();
  model.selectedProject().set(projectItem(project));
  const RowId id = model.rows().append(number, localDateTimeText(), clock.now(), project);
  CodePoller poller(
      model.rows(), [&c] { return c.context(); }, model.selectedProject(), clock, {},
      model.history());
  const auto deadline = clock.now() + std::chrono::seconds(std::max(timeoutSeconds, 0));
  StopSignal stop;
  for (;;) {
    poller.runPass(stop);
    const auto row = model.rows().find(id);
    if (!row) return fail(o, kExitFailure, "wait-code: the number is gone");
    if (row->status == kStatusArrived) {
      emit(o, {{"ok", true}, {"number", number}, {"code", row->code}, {"sms", row->sms}},
           terminalText(row->code));
      return kExitOk;
    }
    if (row->status == kStatusStopped || clock.now() >= deadline) {
      return fail(o, kExitTimeOut, "wait-code: no SMS in time");
    }
    if (!statusWaiting(row->status) && row->status != kStatusReading)
      return fail(o, kExitRefused, row->status);
    // One ask per number and round, as the number page does.
    const auto left = std::chrono::duration_cast<Millis>(deadline - clock.now());
    clock.pause(std::min<Millis>(kBetweenWaitRounds, std::max(left, Millis(1))), &stop);
  }
}

// Release or blacklist: the platform's answer is the outcome ("成功" in it), as typed values
// the number and project go out escaped whole.
int commandEnd(const Options& o, Client& c, const NumberPageModel& model, bool blacklist) {
  if (o.positional.empty()) return fail(o, kExitFailure, o.command + ": which number?");
  const std::string number = o.positional.front();
  const std::string project = value(o, "--project", takenProject(c, number));
  StopSignal stop;
  const std::string reply =
      endTypedNumber(c.context(), blacklist ? "yh_lh" : "yh_sf", number, project, &stop)
          .value_or(std::string());
  if (reply.empty()) return fail(o, kExitRefused, o.command + ": the platform did not answer");
  const std::string message = withoutFailureMarks(reply);
  if (!endNumberSucceeded(reply)) return fail(o, kExitRefused, message);
  model.history().ended(number, project,
                        blacklist ? HistoryEnd::Blacklisted : HistoryEnd::Released);
  const std::string answer = reply.rfind("1|", 0) == 0 ? reply.substr(2) : reply;
  emit(o, {{"ok", true}, {"number", number}, {"message", answer}},
       terminalText(number + " " + answer));
  return kExitOk;
}

int commandBalance(const Options& o, Client& c) {
  std::string balance, withdrawable;
  BalanceRefresher::Events events;
  events.balance = [&](const std::string& b, const std::string& w) {
    balance = b;
    withdrawable = w;
  };
  BalanceRefresher refresher([&c] { return c.context(); }, Clock::system(), events);
  StopSignal stop;
  if (!refresher.refreshOnce(stop)) return fail(o, kExitFailure, "balance: no answer");
  emit(o, {{"ok", true}, {"balance", balance}, {"withdrawable", withdrawable}},
       terminalText("余额:" + balance + " 可提现:" + withdrawable));
  return kExitOk;
}

// What the history holds, newest first: plain lines, --json or --csv. Needs no sign-in.
int commandHistory(const Options& o, const Client& c) {
  HistoryFilter filter;
  filter.number = value(o, "--number");
  filter.project = value(o, "--project");
  if (const std::string since = value(o, "--since"); !since.empty()) {
    const auto start = localDayStart(since);
    if (!start) return fail(o, kExitFailure, "history: --since wants YYYY-MM-DD");
    filter.since = *start;
  }
  if (const std::string limit = value(o, "--limit"); !limit.empty()) {
    const long long k = toWholeNumber(limit);
    if (k <= 0 || std::to_string(k) != limit)
      return fail(o, kExitFailure, "history: --limit wants a whole number above 0");
    filter.limit = static_cast<std::size_t>(k);
  }
  std::vector<HistoryEntry> entries;
  const std::string path = historyPathIn(c.dataRoot);
  if (std::ifstream(path).good()) {
    HistoryStore store;
    if (store.open(path) == HistoryStore::Opened::Failed)
      return fail(o, kExitFailure, "history: " + path + " cannot be read");
    entries = store.search(filter);
  }
  if (hasFlag(o, "--csv")) {
    std::cout << historyCsv(entries, false);
  } else if (o.json) {
    std::cout << historyJson(entries) << '\n';
  } else {
    for (const HistoryEntry& e : entries) {
      std::cout << localTimeText(e.takenAt) << "  " << e.number << "  [" << e.projectId << "]"
                << e.projectName << "  " << (e.lastCode().empty() ? "-" : e.lastCode()) << "  "
                << historyEndCaption(e.end) << '\n';
    }
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parseArguments(argc, argv);
  if (!parsed) {
    usage();
    return kExitFailure;
  }
  const Options& o = *parsed;
  log::configure({log::defaultLogPath(), o.verbose});

  Client c;
  c.settings = loadSettings(o.config.empty() ? defaultSettingsPath() : o.config);
  c.dataRoot = o.dataDir.empty() ? defaultDataRoot() : o.dataDir;
  if (o.command == "history") return commandHistory(o, c);
  if (!transportAvailable())
    return fail(o, kExitFailure,
                std::string("cannot load ") + kTransportLibrary +
                    ": install libcurl4 to reach the platform");

  if (o.command == "sign-in") return commandSignIn(o, c);

  static const std::vector<std::string> kCommands = {"projects", "take",      "wait-code",
                                                     "release",  "blacklist", "balance"};
  if (std::find(kCommands.begin(), kCommands.end(), o.command) == kCommands.end()) {
    usage();
    return kExitFailure;
  }
  const RememberedAccount account = readRememberedAccount(c.dataRoot);
  if (account.action != RememberedAccount::Action::Fill)
    return fail(o, kExitFailure, "no remembered account: run sign-in first");
  if (auto problem = c.signIn(account.user, account.password, false))
    return fail(o, kExitRefused, *problem);

  NumberPageModel model;
  // Numbers taken, codes and ends go to the same history as the window's.
  const bool records = o.command == "take" || o.command == "wait-code" || o.command == "release" ||
                       o.command == "blacklist";
  std::shared_ptr<HistoryWriter> history;
  if (records) {
    history = std::make_shared<HistoryWriter>(historyPathIn(c.dataRoot), account.user,
                                              c.settings.historyDays);
    model.setHistory({history, std::string(kHistorySourceCli)});
  }
  NumberPageCommands commands(
      model, [&c] { return c.context(); }, Clock::system());
  if (o.command == "projects") return commandProjects(o, c, commands);
  if (o.command == "take") return commandTake(o, c, model, commands);
  if (o.command == "wait-code") return commandWaitCode(o, c, model);
  if (o.command == "release") return commandEnd(o, c, model, false);
  if (o.command == "blacklist") return commandEnd(o, c, model, true);
  return commandBalance(o, c);
}
