// Renting foreign numbers against the simulated platform: apply, list, renew and read SMS,
// and the rented numbers' fetcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/channels/rental_commands.h"
#include "core/channels/rental_replies.h"
#include "core/channels/rented_numbers_model.h"
#include "core/common/background_worker.h"
#include "core/history/history_recorder.h"
#include "core/net/service_addresses.h"
#include "sim_fixture.h"

namespace smsdesk::channels {
namespace {

using Items = std::vector<std::string>;

class RentalSim : public ::testing::Test {
 protected:
  ChannelContext context() const {
    ChannelContext c;
    c.credentials = {"demo01", "demo123456"};
    c.channelAddress = ServiceAddresses::build(sim.line()).foreignAddress;
    return c;
  }
  // The end of a rental as the sim keeps it.
  long long endSeconds(const std::string& number) {
    for (const nlohmann::json& r : sim.admin("GET", "/foreign/rentals"))
      if (r.value("number", "") == number) return r.value("endSeconds", 0LL);
    ADD_FAILURE() << number << " is not rented";
    return 0;
  }
  void admin(const nlohmann::json& body) {
    const nlohmann::json reply = sim.admin("POST", "/foreign/rental", body);
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  }
  test::SimServer sim;
};

// A rental applied, listed, renewed (the end moves on the sim), its SMS listed, and the
// three record lists.
TEST_F(RentalSim, ApplyListRenewAndReadSms) {
  const ChannelContext c = context();
  const Items durations = loadRentalDurations(c);
  ASSERT_EQ(durations, (Items{"[m1]一个月", "[m3]三个月"}));
  EXPECT_EQ(loadRentedNumbers(c), Items{"暂无租用号码"});

  // Local refusals send nothing.
  sim.clearLog();
  const struct {
    const char *country, *duration, *count, *message;
    bool reload;  // the rented numbers are listed anew afterwards
  } refusals[] = {
      {"点我选择国家代号", "[m1]一个月", "1", "点我选择国家代号", false},
      {"英国号", "一个月", "1", "窗口获取时长租用异常，请关闭窗口重新打开", false},
      {"英国号", "[m1]一个月", "", "租用数量不能为空", false},
      {"英国号", "[m1]一个月", "0", "租用数量不能为0", true},
  };
  for (const auto& r : refusals) {
    const RentalApplyOutcome out = applyRental(c, r.country, r.duration, r.count);
    EXPECT_EQ(out.message, r.message);
    EXPECT_FALSE(out.fromPlatform);
    EXPECT_EQ(out.reloadRented, r.reload) << r.message;
  }
  const RenewalOutcome nothing = renewRental(c, "", durations[0]);
  EXPECT_EQ(nothing.message, std::nullopt);
  EXPECT_EQ(nothing.rentals, std::nullopt);
  const RenewalOutcome broken = renewRental(c, "447700900100", "x");
  EXPECT_EQ(broken.message, Notice("窗口获取时长租用异常，请关闭窗口重新打开"));
  EXPECT_EQ(broken.rentals, std::nullopt);
  EXPECT_TRUE(sim.requests().empty());

  const RentalApplyOutcome applied = applyRental(c, "英国号", durations[0], "2");
  EXPECT_EQ(applied.message, "申请成功,已租用2个号码");
  EXPECT_TRUE(applied.fromPlatform);
  EXPECT_TRUE(applied.reloadRented);
  const auto apply = sim.requests("qdzyhm").back();
  EXPECT_EQ(apply.param("zyname"), "英国号");
  EXPECT_EQ(apply.param("yfname"), "m1");
  EXPECT_EQ(apply.param("number"), "2");
  // Counts the platform refuses are its to refuse: sent, and its text comes back.
  for (const char* count : {"99", "-1", "abc"}) {
    const RentalApplyOutcome out = applyRental(c, "英国号", durations[0], count);
    EXPECT_EQ(sim.requests("qdzyhm").back().param("number"), count);
    EXPECT_TRUE(out.fromPlatform);
    EXPECT_EQ(out.message, std::string(count) == "99" ? "库存不足,请减少租用数量" : "租用数量错误");
  }

  const Items rented = loadRentedNumbers(c);
  ASSERT_EQ(rented, (Items{"[英国号]447700900100", "[英国号]447700900101"}));
  const ListRows before = loadRentalRecords(c);
  ASSERT_EQ(before.size(), 2u);
  const std::string number = *rentedNumberOf(rented[0]);

  // Renewal moves the end time on by the duration, on the sim; the list comes back with it.
  const long long endBefore = endSeconds(number);
  const RenewalOutcome renewed = renewRental(c, number, durations[1]);
  ASSERT_TRUE(renewed.message);
  EXPECT_EQ(renewed.message->rfind("续费成功", 0), 0u) << *renewed.message;
  EXPECT_TRUE(renewed.fromPlatform);
  EXPECT_EQ(sim.requests("xfzyhm").back().param("numer"), number);
  EXPECT_EQ(sim.requests("xfzyhm").back().param("yfname"), "m3");
  EXPECT_EQ(endSeconds(number) - endBefore, 3 * 30 * 24 * 3600);
  ASSERT_TRUE(renewed.rentals);
  const ListRows after = *renewed.rentals;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_GT(after[0][2], before[0][2]);  // "YYYY-MM-DD hh:mm:ss" orders as text
  EXPECT_EQ(after[1][2], before[1][2]);
  // A number that is not the user's: the platform's refusal, and the list as it was.
  const RenewalOutcome refused = renewRental(c, "10000", durations[0]);
  EXPECT_EQ(refused.message, Notice("续费失败,号码不存在"));
  EXPECT_EQ(refused.rentals, after);

  // An expired rental leaves the number combo, stays in the records.
  admin({{"number", "447700900101"}, {"expire", true}});
  EXPECT_EQ(loadRentedNumbers(c), Items{"[英国号]447700900100"});
  EXPECT_EQ(loadRentalRecords(c)[1][2], "已到期");

  // SMS on the rented number.
  RentedSms none = fetchRentedSms(c, number);
  EXPECT_EQ(none.message, "暂无短信");
  admin({{"number", number}, {"text", "Your code 777"}});
  RentedSms sms = fetchRentedSms(c, number);
  EXPECT_EQ(sms.message, std::nullopt);
  ASSERT_EQ(sms.rows.size(), 1u);
  EXPECT_EQ(sms.rows[0][0], number);
  EXPECT_EQ(sms.rows[0][1], "Your code 777");
  EXPECT_EQ(sim.requests("syzyhm").back().param("numer"), number);

  // An ended rental shows no SMS and takes none until it is renewed.
  EXPECT_EQ(fetchRentedSms(c, "447700900101").message, "该号码已到期,请续费后查看短信");
  EXPECT_FALSE(sim.admin("POST", "/foreign/rental", {{"number", "447700900101"}, {"text", "x"}})
                   .value("ok", true));

  EXPECT_EQ(loadRentedSmsRecords(c).size(), 1u);
  const ListRows applications = loadApplications(c);
  ASSERT_EQ(applications.size(), 1u);
  EXPECT_EQ(applications[0][1], "英国号");
  EXPECT_EQ(applications[0][3], "2");
  const ListRows renewals = loadRenewals(c);
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(renewals[0][0], "demo01");
  EXPECT_EQ(renewals[0][2], number);
}

// The window of the rented numbers, model and worker: the SMS of the chosen number fetched
// at once and then every five seconds, stopped by another choice, and a rental that ends
// while it is fetched shows the platform's word on the next fetch and is never renewed.
class RentedNumbersSim : public RentalSim {
 protected:
  void SetUp() override {
    model.setObserver([this](const RentedState& s, unsigned) {
      std::lock_guard lock(mutex);
      state = s;
      changed.notify_all();
    });
  }
  // Waits for a state the observer reported; false when it did not come in a generous time.
  bool waitFor(const std::function<bool(const RentedState&)>& pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return pred(state); });
  }

  RentedNumbersModel model{[this] { return context(); }, Clock::system()};
  std::mutex mutex;
  std::condition_variable changed;
  RentedState state;
  BackgroundWorker worker;  // last: joined first
};

TEST_F(RentedNumbersSim, FetchesTheChosenNumberUntilStopped) {
  const ChannelContext c = context();
  ASSERT_TRUE(applyRental(c, "波兰号", "[m1]一个月", "2").fromPlatform);
  StopSignal stop;
  model.loadNumbers(stop);
  const Items items = model.snapshot().numbers;
  ASSERT_EQ(items, (Items{"[波兰号]48500100100", "[波兰号]48500100101"}));
  admin({{"number", "48500100100"}, {"text", "Your code 1357"}});
  worker.start([this](const StopSignal& s) { model.runFetcher(s); });

  model.toggle(items[0]);
  EXPECT_TRUE(model.snapshot().fetching);
  EXPECT_EQ(model.snapshot().status, kStatusFetchStarted);
  ASSERT_TRUE(waitFor([](const RentedState& s) { return s.sms.size() == 1; }));
  EXPECT_EQ(model.snapshot().sms[0][1], "Your code 1357");
  EXPECT_EQ(sim.requests("syzyhm").front().param("numer"), "48500100100");

  // Another choice stops it.
  model.chosenItemChanged();
  EXPECT_FALSE(model.snapshot().fetching);
  EXPECT_EQ(model.snapshot().status, kStatusFetchStopped);
  model.chosenItemChanged();  // not fetching: nothing changes
  EXPECT_EQ(model.snapshot().status, kStatusFetchStopped);

  // An item without a number only switches the caption.
  model.toggle("暂无租用号码");
  EXPECT_TRUE(model.snapshot().fetching);
  EXPECT_EQ(model.snapshot().status, kStatusFetchStopped);
  model.toggle("暂无租用号码");
  EXPECT_FALSE(model.snapshot().fetching);

  // The second number: no SMS yet, the platform's word in the status line.
  sim.clearLog();
  model.toggle(items[1]);
  ASSERT_TRUE(waitFor([](const RentedState& s) { return s.status == "暂无短信"; }));
  EXPECT_TRUE(model.snapshot().sms.empty());
  // It ends while fetched: the next fetch shows it; nothing renews it.
  admin({{"number", "48500100101"}, {"expire", true}});
  ASSERT_TRUE(
      waitFor([](const RentedState& s) { return s.status == "该号码已到期,请续费后查看短信"; }));
  EXPECT_TRUE(model.snapshot().fetching);
  for (const auto& r : sim.requests()) {
    EXPECT_EQ(r.endpoint, "syzyhm");
    EXPECT_EQ(r.param("numer"), "48500100101");
  }
  model.loadNumbers(stop);
  EXPECT_EQ(model.snapshot().numbers, Items{"[波兰号]48500100100"});

  // A stop ends the fetching at once; the worker ends promptly with the window.
  model.toggle(items[1]);
  EXPECT_FALSE(model.snapshot().fetching);
  worker.stop();
}

TEST_F(RentedNumbersSim, AnSmsFetchedIsInTheHistoryBeforeTheListShowsIt) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("rented-history-" + std::to_string(::getpid()) + ".sqlite3"))
                               .string();
  {
    auto writer = std::make_shared<HistoryWriter>(path, "demo01", 180);
    model.setHistory({writer, "国外号[租用]"});
    ASSERT_TRUE(applyRental(context(), "波兰号", "[m1]一个月", "1").fromPlatform);
    StopSignal stop;
    model.loadNumbers(stop);
    const Items items = model.snapshot().numbers;
    ASSERT_FALSE(items.empty());
    const std::string number = *rentedNumberOf(items[0]);
    admin({{"number", number}, {"text", "Your code 2468"}});
    worker.start([this](const StopSignal& s) { model.runFetcher(s); });
    model.toggle(items[0]);
    ASSERT_TRUE(waitFor([](const RentedState& s) { return s.sms.size() == 1; }));
    // No flush: the list shows it only once it is kept.
    HistoryStore reader;
    ASSERT_NE(reader.open(path), HistoryStore::Opened::Failed);
    const auto found = reader.search({.number = number});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].messages.size(), 1u);
    EXPECT_EQ(found[0].messages[0].text, "Your code 2468");
    EXPECT_EQ(found[0].lastCode(), "2468");
    EXPECT_EQ(found[0].source, "国外号[租用]");
    worker.stop();
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

}  // namespace
}  // namespace smsdesk::channels
