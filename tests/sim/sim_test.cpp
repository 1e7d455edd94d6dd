// The simulated platform answers in the forms the client reads, logs what arrived, keeps each
// endpoint on its own port, and injects the faults the client's tests need.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>

#include "core/account/update_manifest.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "http_probe.h"
#include "sim_fixture.h"

namespace smsdesk::test {
namespace {

using nlohmann::json;

// The sign-in parameters that open nearly every request. They sit in the path after "/endpoint/",
// not in a query string, and callers append further ones with their own leading "&", so this must
// not end in one.
const std::string kAuth = "username=demo01&password=demo123456";

// Builds a URL on the sim's first line. The path must start with its own slash and be
// percent-encoded already, since it is joined on unchanged. Tests of the second line or the
// website host build their own.
std::string url(SimServer& sim, int port, const std::string& path) {
  return "http://" + sim.line() + ":" + std::to_string(port) + path;
}

// Returns the reply whatever its outcome, so the caller has to look at ok, error or status.
// Redirects are not followed by default, which lets a test see the 302 itself.
HttpReply fetch(const std::string& u, long timeoutMs = 10000, bool follow = false) {
  HttpOptions o;
  o.timeoutMs = timeoutMs;
  o.followRedirects = follow;
  return httpRequest(u, o);
}

// The reply text of "/endpoint/params" on a port, decoded from GBK.
std::string ask(SimServer& sim, int port, const std::string& endpoint,
                const std::string& params = kAuth) {
  // Neither ok nor status is checked here, so a failed request shows up only as text that does not
  // match. Tests that care about the status or a transport error call fetch instead.
  return gbkToUtf8(fetch(url(sim, port, "/" + endpoint + "/" + params)).body);
}

// ---------------------------------------------------------------------------------------------
// Reply forms: each endpoint's success and failure replies, as regular expressions on the text.

struct FormCase {
  // Becomes the last part of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  int port;
  std::string path;
  // Must describe the whole text in UTF-8. The regex works on bytes, so "." or "[^|]" takes one
  // byte of a Chinese character, not the character; literal "|", "." and "+" need escaping.
  std::string pattern;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormCase. It makes a failure show the case's name in place of a dump of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ReplyForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ReplyForms, MatchTheFormTheClientReads) {
  // A new sim for each case, so a case that changes state, such as RemoveFavourite, cannot alter
  // what another one finds, and the cases can run in any order.
  SimServer sim;
  const FormCase& c = GetParam();
  HttpReply r = fetch(url(sim, c.port, c.path));
  // Stops the case on a transport failure, as the status and text below would then mean nothing.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  std::string text = gbkToUtf8(r.body);
  // regex_match has to consume the entire reply, so an extra field or trailing text fails the
  // case; a regex search would let both through.
  EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << c.path << "\n gave: " << text;
}

// Sixteen fields, counted from 1. Fields 12, 13 and 16 are colon-separated port lists that match
// the ports used below: 8101 to 8103 for yh_qh, 8201 and 8202 for yh_qm, 8301 and 8302 for yh_gx.
// "[^|]*" lets a field be empty, "[^|]+" does not.
const std::string kSign16 =
    "100\\.00\\|12\\.50\\|[^|]*\\|[^|]*\\|你的梦想是什么？\\|10001\\|张三\\|demo01@example\\.com\\|"
    "[^|]+\\|800012345\\|用户\\|8101:8102:8103\\|8201:8202\\|[^|]+\\|[^|]+\\|8301:8302";

// Some patterns pin just what matters. SignMerchant skips ten fields to check the eleventh.
// Catalogue wants exactly six entries, each of five parts joined by "#c-" and closed by "#c+".
// ApplyExisting takes any non-empty text other than exactly 审核中, the reply to a new application.
// AddFavouriteTwice needs one request only, because 1234 is a favourite from the start. In
// TakeNumberExcluded the "|" inside filer travels as %7C, so the value is 138|139.
INSTANTIATE_TEST_SUITE_P(
    Sim, ReplyForms,
    ::testing::Values(
        FormCase{"SignFull", 82, "/sign/" + kAuth, kSign16},
        FormCase{"SignMerchant", 82, "/sign/username=merchant01&password=merchant123",
                 "([^|]*\\|){10}商户\\|.*"},
        FormCase{"SignWrongPassword", 82, "/sign/username=demo01&password=nope12",
                 "0\\|用户名或密码错误"},
        FormCase{
            "Register", 82,
            "/ZC/username=newuser1&password=abc123&password1=abc123&QQ=12345&Fullname=%E5%BC%A0"
            "&account=a%40b.c&Referee=&problem=%E4%BD%A0%E5%96%9C%E6%AC%A2%E7%9A%84%E9%A2%9C%E8%89%"
            "B2"
            "%EF%BC%9F&Answer=red&type=1",
            "注册成功"},
        FormCase{
            "RegisterTaken", 82,
            "/ZC/username=demo01&password=abc123&password1=abc123&QQ=12345&Fullname=x&account=y"
            "&Referee=&problem=q&Answer=abc&type=1",
            "用户名已存在"},
        FormCase{"TakeNumber", 8101,
                 "/yh_qh/" + kAuth + "&id=1234&operator=&region=&card=&loop=1&filer=",
                 "1\\|13800138000"},
        FormCase{"TakeNumberFiltered", 8102,
                 "/yh_qh/" + kAuth +
                     "&id=1234&operator=3&region=%E5%9B%9B%E5%B7%9D&card=2&loop=1&filer=",
                 "1\\|1335678\\d{4}"},
        FormCase{"TakeNumberExcluded", 8103,
                 "/yh_qh/" + kAuth + "&id=1234&operator=1&region=&card=&loop=1&filer=138%7C139",
                 "0\\|暂无号码.*"},
        FormCase{
            "TakeNumberNoProject", 8101,
            "/yh_qh/" + kAuth + "&id=999&operator=&region=&card=&loop=1&filer=", "0\\|项目不存在"},
        FormCase{
            "TakeNumberNoBalance", 8101,
            "/yh_qh/"
            "username=poor01&password=poor123456&id=1234&operator=&region=&card=&loop=1&filer=",
            "0\\|余额不足.*"},
        FormCase{"CodeNotHeld", 8201, "/yh_qm/" + kAuth + "&id=1234&phone=13800138000",
                 "0\\|13800138000\\|[^|]+"},
        FormCase{"ReleaseNotHeld", 108, "/yh_sf/" + kAuth + "&id=1234&phone=13800138000",
                 "0\\|[^|]+"},
        FormCase{"Balance", 8301, "/yh_gx/" + kAuth, "100\\.00\\|12\\.50"},
        FormCase{"BalanceWrongPassword", 8302, "/yh_gx/username=demo01&password=x", "[^|]+"},
        FormCase{"Favourites", 83, "/xiangmu_ysc/" + kAuth,
                 "1234#c-某应用#c-0\\.50#c\\+1235#c-某视频#c-0\\.80#c\\+2001#c-某应用\\(发送号码:"
                 "1069001#1069002\\)#c-1\\.50#c\\+"},
        FormCase{"FavouritesSendOnly", 83, "/xiangmu_ysc/" + kAuth + "&l=1",
                 "2001#c-某应用\\(发送号码:1069001#1069002\\)#c-1\\.50#c\\+"},
        FormCase{"Catalogue", 83, "/liebiao_xm/" + kAuth + "&lx=1&ss=",
                 "((\\d+#c-.+?#c-[\\d.]+#c-[^#]*#c-[01])#c\\+){6}"},
        FormCase{"CatalogueSearch", 83, "/liebiao_xm/" + kAuth + "&lx=1&ss=%E8%A7%86%E9%A2%91",
                 "1235#c-某视频#c-0\\.80#c-0#c-1#c\\+"},
        FormCase{"CatalogueSearchById", 83, "/liebiao_xm/" + kAuth + "&lx=1&ss=1236",
                 "1236#c-某购物#c-1\\.00#c-0#c-0#c\\+"},
        FormCase{"AddFavourite", 83,
                 "/xiangmu_shouchan/" + kAuth + "&id=1236%23c-%E6%9F%90%23c-1.00", "1\\|收藏成功"},
        FormCase{"AddFavouriteTwice", 83, "/xiangmu_shouchan/" + kAuth + "&id=1234%23c-x%23c-0.50",
                 "0\\|[^|]+"},
        FormCase{"RemoveFavourite", 83, "/xiangmu_qxsc/" + kAuth + "&id=1234", "1\\|取消收藏成功"},
        FormCase{"RemoveFavouriteNotThere", 83, "/xiangmu_qxsc/" + kAuth + "&id=1236", "0\\|[^|]+"},
        FormCase{"ApplyReceive", 83,
                 "/sq_dx/" + kAuth + "&m=%E7%81%AB%E5%B1%B1&dx=%E9%AA%8C%E8%AF%81%E7%A0%81&l=1",
                 "审核中"},
        FormCase{"ApplySend", 83, "/sq_dx/" + kAuth + "&m=%E7%81%AB%E5%B1%B1&hm=10690%2310691&l=2",
                 "审核中"},
        FormCase{"ApplyExisting", 83, "/sq_dx/" + kAuth + "&m=%E6%9F%90%E5%BA%94%E7%94%A8&dx=x&l=1",
                 "(?!审核中$).+"},
        FormCase{"SendNotHeld", 1780,
                 "/fdx_tj/" + kAuth + "&id=2001&send=1069001&phone=13800138000&content=hi",
                 "0\\|[^|]+"},
        FormCase{"VersionFile", 8080, "/dadaz.txt", ".*版本号:12\\.2"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SimServer, RepliesAreGbkBytes) {
  SimServer sim;
  HttpReply r = fetch(url(sim, 82, "/sign/username=demo01&password=wrong1"));
  // Compares the raw body, without the decoding that ask does, so a reply sent in UTF-8 fails
  // here. The charset header is checked apart from the bytes, since either could be wrong alone.
  EXPECT_EQ(r.body, utf8ToGbk("0|用户名或密码错误"));
  EXPECT_NE(r.headers.find("charset=gbk"), std::string::npos) << r.headers;
}

TEST(SimServer, ShortSignReplyFromScenario) {
  // A scenario of its own, with one port for each role and one account whose signFields cuts the
  // sign reply from 16 fields to 14.
  json sc = json::parse(R"({"ports":{"number":[8101],"code":[8201],"docking":[8301]},
    "accounts":[{"user":"short01","password":"short123","signFields":14}]})");
  SimServer sim(SimServer::Options{sc});
  BarReply bar(ask(sim, 82, "sign", "username=short01&password=short123"));
  EXPECT_EQ(bar.size(), 14u) << bar.text();
  // Field 12 keeps its place in the short reply. With a single number port it holds that port
  // alone, without a colon.
  EXPECT_EQ(bar.field(12), "8101");
}

TEST(SimServer, LoadedScenarioBindsItsPorts) {
  SimServer sim;
  // Starts from the scenario in force and changes one part, so the accounts and projects that the
  // requests below rely on stay in place.
  json sc = sim.admin("GET", "/scenario");
  // The braces make a JSON array of one element, not the bare number 8111.
  sc["ports"]["number"] = {8111};
  sim.loadScenario(sc);
  // The new port must show up in two places: in the list the sign reply announces, and as a port
  // that really hands out numbers.
  EXPECT_EQ(BarReply(ask(sim, 82, "sign")).field(12), "8111");
  EXPECT_EQ(ask(sim, 8111, "yh_qh", kAuth + "&id=1234&operator=&region=&card=&loop=1&filer="),
            "1|13800138000");
  // The old port still accepts the connection and answers 404, so the client would see a reply,
  // not a connection error.
  EXPECT_EQ(fetch(url(sim, 8101, "/yh_qh/" + kAuth + "&id=1234")).status, 404)
      << "no longer a number port";
  // Brings back the default scenario, and with it all three number ports.
  sim.reset();
  EXPECT_EQ(BarReply(ask(sim, 82, "sign")).field(12), "8101:8102:8103");
}

TEST(SimServer, ProjectRangeFillsTheCatalogue) {
  SimServer sim;
  json sc = sim.admin("GET", "/scenario");
  // One entry stands for a run of projects: id 50000 with count 3 gives 50000, 50001 and 50002,
  // and "{id}" in the name is replaced by each project's own id.
  sc["projects"].push_back({{"id", 50000}, {"count", 3}, {"name", "批量{id}"}, {"price", "0.30"}});
  sim.loadScenario(sc);
  const std::string all = ask(sim, 83, "liebiao_xm", kAuth + "&lx=1&ss=");
  // The projects already in the scenario must still be listed beside the generated ones.
  EXPECT_NE(all.find("1234#c-某应用#c-0.50#c-0#c-1#c+"), std::string::npos) << all;
  EXPECT_NE(all.find("50000#c-批量50000#c-0.30#c-0#c-0#c+50001#c-批量50001#c-0.30#c-0#c-0#c+"
                     "50002#c-批量50002#c-0.30#c-0#c-0#c+"),
            std::string::npos)
      << all;
  // Guards the upper end of the range: the last id is id + count - 1, here 50002.
  EXPECT_EQ(all.find("50003"), std::string::npos) << all;
  // A generated project can be found by its id, like one written out in the scenario.
  EXPECT_EQ(ask(sim, 83, "liebiao_xm", kAuth + "&lx=1&ss=50001"),
            "50001#c-批量50001#c-0.30#c-0#c-0#c+");

  // A range of no projects is refused. This posts through admin because the reply itself is under
  // test, and the default of true makes a reply without "ok" fail too.
  sc["projects"].back()["count"] = 0;
  EXPECT_EQ(sim.admin("POST", "/scenario", sc).value("ok", true), false);
}

// ---------------------------------------------------------------------------------------------
// The number's life: take, wait, code, deduction, automatic release, blacklist, reuse.

TEST(SimServer, NumberCodeAndRelease) {
  // One sim carries the whole story, so each step relies on the ones before it and the order of
  // the requests matters.
  SimServer sim;
  const std::string q = kAuth + "&id=1234";
  ASSERT_EQ(ask(sim, 8101, "yh_qh", q + "&operator=&region=&card=&loop=1&filer="), "1|13800138000");
  // A held number without an SMS answers "0", the number and a waiting text. The same "0" also
  // starts the reply for a number that is not held, so only the third field tells them apart.
  EXPECT_EQ(ask(sim, 8201, "yh_qm", q + "&phone=13800138000"), "0|13800138000|没有收到短信");

  sim.deliverSms("13800138000", "【某应用】验证码：123456，5分钟内有效。");
  // Asks on the other code port, 8202, which must see the number taken on 8101 and the SMS
  // delivered since: the ports share one state.
  EXPECT_EQ(ask(sim, 8202, "yh_qm", q + "&phone=13800138000"),
            "1|13800138000|【某应用】验证码：123456，5分钟内有效。");
  // The price of project 1234, 0.50, has been deducted: 100.00 - 0.50 = 99.50. The second amount
  // stays at 12.50.
  EXPECT_EQ(ask(sim, 8301, "yh_gx"), "99.50|12.50");
  // The code fetch released the number; loop=1 skips it, loop=2 may give it again.
  EXPECT_EQ(ask(sim, 8101, "yh_qh", q + "&operator=&region=&card=&loop=1&filer="), "1|13800138001");
  EXPECT_EQ(ask(sim, 8101, "yh_qh", q + "&operator=1&region=&card=&loop=2&filer="),
            "1|13800138000");
  // Reuse of a held number for a further SMS.
  EXPECT_EQ(ask(sim, 8101, "yh_qh", q + "&phone=13800138001"), "1|13800138001");

  // This release succeeds only because the loop=2 request above took 13800138000 again; the code
  // fetch had already let it go once.
  EXPECT_EQ(ask(sim, 108, "yh_sf", q + "&phone=13800138000"), "1|释放成功");
  // Blacklisting a held number does two things, checked in turn below: it can no longer be asked
  // for, and it is no longer held, so a request for its code says it was released.
  EXPECT_EQ(ask(sim, 108, "yh_lh", q + "&phone=13800138001"), "1|加黑成功");
  EXPECT_EQ(ask(sim, 8101, "yh_qh", q + "&phone=13800138001"), "0|该号码已被您拉黑");
  EXPECT_EQ(ask(sim, 8201, "yh_qm", q + "&phone=13800138001"), "0|13800138001|号码已释放或不存在");
}

TEST(SimServer, SmsArrivesAfterScenarioDelay) {
  // This first sim exists only to hand over its default scenario. As a temporary it is destroyed
  // at the end of the statement, before the second sim starts.
  json sc = SimServer(SimServer::Options{}).admin("GET", "/scenario");
  // With no delay the SMS is there at the first request for it, so the test needs neither
  // deliverSms nor a wait.
  sc["smsDelaySeconds"] = 0;
  SimServer sim(SimServer::Options{sc});
  const std::string q = kAuth + "&id=1235";
  ASSERT_EQ(ask(sim, 8101, "yh_qh", q + "&operator=&region=&card=&loop=1&filer="), "1|13800138000");
  BarReply code(ask(sim, 8201, "yh_qm", q + "&phone=13800138000"));
  ASSERT_EQ(code.size(), 3u) << code.text();
  EXPECT_EQ(code.field(1), "1");
  // The six digits of the code are left open and only the text around them is fixed. The opening
  // 某视频 is the name of project 1235.
  EXPECT_TRUE(
      std::regex_match(code.field(3), std::regex("【某视频】您的登录验证码是\\d{6}，请勿泄露。")))
      << code.text();
}

TEST(SimServer, SendSmsSubmissionAndResult) {
  SimServer sim;
  const std::string q = kAuth + "&id=2001";
  // The number has to be held first: the SendNotHeld case above shows that a submission for a
  // number not held is refused.
  ASSERT_EQ(ask(sim, 8101, "yh_qh", q + "&operator=&region=&card=&loop=1"), "1|13800138000");
  // Project 2001 lists 1069001 and 1069002 as its send numbers, so 1069009 is refused although the
  // phone is held.
  EXPECT_EQ(ask(sim, 1780, "fdx_tj", q + "&send=1069009&phone=13800138000&content=hi"),
            "0|发送号码错误");
  EXPECT_EQ(ask(sim, 1780, "fdx_tj", q + "&send=1069002&phone=13800138000&content=DL%20abc"),
            "1|发送内容提交成功等待卡商发送短信");
  BarReply waiting(ask(sim, 8201, "yh_qm", q + "&phone=13800138000"));
  EXPECT_EQ(waiting.field(1), "0");
  // Looks for the waiting text within the field, not for equality, so other words may stand beside
  // it.
  EXPECT_NE(waiting.field(3).find("没有收到短信"), std::string::npos);

  // The result is set by hand and read back through the same yh_qm request that serves received
  // codes.
  sim.setSendResult("13800138000", "success");
  EXPECT_EQ(ask(sim, 8201, "yh_qm", q + "&phone=13800138000"), "1|13800138000|发送成功");
  // A later result replaces the earlier one. A failed send also answers with "1", so a client has
  // to read the third field to tell failure from success.
  sim.setSendResult("13800138000", "failure", "发送失败，号码停机");
  EXPECT_EQ(ask(sim, 8201, "yh_qm", q + "&phone=13800138000"), "1|13800138000|发送失败，号码停机");
  // The accepted submission comes first in the list, not the refused "hi", and its %20 has been
  // decoded to a space.
  EXPECT_EQ(sim.state()["submissions"][0]["content"], "DL abc");
}

TEST(SimServer, RegisteredAccountSignsIn) {
  SimServer sim;
  ASSERT_EQ(ask(sim, 82, "ZC",
                "username=fresh01&password=pw1234&password1=pw1234&QQ=12345&Fullname=%E7%8E%8B&"
                "account=w%40x.y"
                "&Referee=&problem=q&Answer=abc&type=1"),
            "注册成功");
  // Signing in with the new password proves that the account was stored, not just acknowledged. It
  // starts with a balance of 0.00, and field 7 gives back the Fullname sent above, decoded.
  BarReply bar(ask(sim, 82, "sign", "username=fresh01&password=pw1234"));
  EXPECT_EQ(bar.size(), 16u);
  EXPECT_EQ(bar.field(1), "0.00");
  EXPECT_EQ(bar.field(7), "王");
}

TEST(SimServer, SegmentServiceOverHttps) {
  SimServer sim;
  HttpOptions o;
  // The sim's certificate is checked against its own CA file. fetch has no way to pass one, so
  // this test calls httpRequest directly.
  o.caFile = sim.caFile();
  HttpReply r = httpRequest(sim.segmentServiceUrl() + "13800138000", o);
  ASSERT_TRUE(r.ok) << r.error;
  std::string text = gbkToUtf8(r.body);
  EXPECT_NE(text.find("province:'北京',"), std::string::npos) << text;
  EXPECT_NE(text.find("telString:'13800138000'"), std::string::npos);
  // An unknown number gets a reply of the same form with an empty province, so a client must check
  // the value and not just the presence of the field.
  HttpReply unknown = httpRequest(sim.segmentServiceUrl() + "19900000000", o);
  EXPECT_NE(gbkToUtf8(unknown.body).find("province:'',"), std::string::npos);
}

TEST(SimServer, VersionAndSignedUpdatePackage) {
  SimServer sim;
  // Has to come before publishUpdate, which takes the version for the manifest from this
  // announcement: 12.3 below.
  sim.setVersion("最新版本号:12.3");
  EXPECT_EQ(gbkToUtf8(fetch("http://" + sim.websiteHost() + "/dadaz.txt").body), "最新版本号:12.3");
  // Until an update is published there is no package to fetch.
  EXPECT_EQ(fetch("http://" + sim.websiteHost() + "/dadaz.zip").status, 404);

  // Begins with the four bytes that mark a ZIP file; the rest is plain text, as the test only
  // compares bytes and never unpacks them.
  const std::string package = std::string("PK\x03\x04", 4) + "update bytes";
  std::string keyHex = sim.publishUpdate(package);
  // The key comes as hex, so 64 digits stand for 32 bytes.
  ASSERT_EQ(keyHex.size(), 64u);
  EXPECT_EQ(fetch("http://" + sim.websiteHost() + "/dadaz.zip").body, package);
  // The manifest is signed for the announced version, with the package's size and hash.
  std::string sig = fetch("http://" + sim.websiteHost() + "/dadaz.zip.sig").body;
  const auto manifest = openUpdateManifest(sig, keyHex);
  // Must hold before the fields are read, as dereferencing an empty optional is undefined.
  ASSERT_TRUE(manifest.has_value()) << sig;
  EXPECT_EQ(manifest->version, "12.3");
  EXPECT_EQ(manifest->size, package.size());
  Sha256 hash{};
  // The hash is worked out here from the package itself, so the manifest is compared with an
  // independent value.
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(package.data()),
                     package.size());
  EXPECT_EQ(manifest->sha256, hash);
  // The third argument overrides the version in the manifest, 12.4 against the announced 12.3. The
  // manifest still opens with the first keyHex, so publishing again keeps the same key.
  sim.publishUpdate(package, nullptr, "12.4");
  EXPECT_EQ(openUpdateManifest(fetch("http://" + sim.websiteHost() + "/dadaz.zip.sig").body, keyHex)
                ->version,
            "12.4");
  const std::string given(64, 'x');
  // A text passed in is served as the .sig file byte for byte, even one like this that is no
  // manifest, which lets a test offer a bad signature.
  sim.publishUpdate(package, &given);
  EXPECT_EQ(fetch("http://" + sim.websiteHost() + "/dadaz.zip.sig").body, given);
}

TEST(SimServer, SecondLineServesTheSameState) {
  // A null scenario leaves the default one in use; the second member switches on the second line.
  SimServer sim(SimServer::Options{nullptr, true});
  ASSERT_FALSE(sim.line2().empty());
  ASSERT_NE(sim.line2(), sim.line());
  ASSERT_EQ(ask(sim, 8101, "yh_qh", kAuth + "&id=1234&operator=&region=&card=&loop=1&filer="),
            "1|13800138000");
  // Succeeds only if the second line knows of the number taken through the first.
  std::string released = gbkToUtf8(
      fetch("http://" + sim.line2() + ":108/yh_sf/" + kAuth + "&id=1234&phone=13800138000").body);
  EXPECT_EQ(released, "1|释放成功");
  // The log is shared as well: a request that came in on the second line is found here, with the
  // port it used.
  auto log = sim.requests("yh_sf");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].port, 108);
}

// ---------------------------------------------------------------------------------------------
// The request log and the port roles.

TEST(SimServer, LogRecordsDecodedParametersInOrder) {
  SimServer sim;
  // Holds an encoded "&", "#" and "=" inside one value. The path must be split into parameters
  // before it is decoded, or ss would break apart at its own "&". The bare "+" has to stay a plus
  // and not become a space.
  const std::string raw = "/liebiao_xm/" + kAuth + "&lx=1&ss=a%26b%23c%3D%E4%B8%8A%E6%B5%B7+x";
  fetch(url(sim, 83, raw));
  auto log = sim.requests("liebiao_xm");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].port, 83);
  EXPECT_EQ(log[0].rawPath, raw);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"username", "demo01"}, {"password", "demo123456"}, {"lx", "1"}, {"ss", "a&b#c=上海+x"}};
  // Compares a list of pairs, so the order of the parameters counts and an extra or repeated one
  // fails.
  EXPECT_EQ(log[0].params, expected);
  EXPECT_EQ(log[0].param("ss"), "a&b#c=上海+x");
  // A parameter that was not sent reads as an empty string, the same as one sent without a value;
  // params tells the two apart.
  EXPECT_EQ(log[0].param("missing"), "");

  fetch("http://" + sim.websiteHost() + "/dadaz.txt");
  // Website files are looked up by their path with its slash, the platform's endpoints by bare
  // name.
  ASSERT_EQ(sim.requests("/dadaz.txt").size(), 1u);
  EXPECT_EQ(sim.requests().size(), 2u);
  sim.clearLog();
  EXPECT_TRUE(sim.requests().empty());
}

struct RouteCase {
  const char* name;
  int port;
  std::string path;
  // True means status 200 and no more: "/yh_sf/" without a phone counts as served, although it
  // releases nothing.
  bool served;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class PortRoles : public ::testing::TestWithParam<RouteCase> {};

TEST_P(PortRoles, EachPortAnswersOnlyItsEndpoints) {
  static SimServer* sim = nullptr;  // one sim for the whole table: routing has no state
  // Owns the sim until the program ends; it is created by whichever case runs first, so a single
  // case can also be run alone.
  static std::unique_ptr<SimServer> owner;
  if (!sim) {
    owner = std::make_unique<SimServer>();
    sim = owner.get();
  }
  const RouteCase& c = GetParam();
  HttpReply r = fetch(url(*sim, c.port, c.path));
  // Holds for the unserved cases too: the port must accept the connection and answer, so a refused
  // connection does not pass for a 404.
  ASSERT_TRUE(r.ok) << r.error;
  if (c.served) {
    EXPECT_EQ(r.status, 200) << c.path;
  } else {
    EXPECT_EQ(r.status, 404) << c.path;
    // A wrong port gives an HTML page, not a reply of the platform's "0|..." form.
    EXPECT_NE(r.body.find("<html>"), std::string::npos);
  }
}

// Most endpoints are tried on their own port and on one that belongs to another role. SparePort
// expects a port that listens but serves nothing.
INSTANTIATE_TEST_SUITE_P(
    Sim, PortRoles,
    ::testing::Values(RouteCase{"SignOnAccountPort", 82, "/sign/" + kAuth, true},
                      RouteCase{"SignOnProjectPort", 83, "/sign/" + kAuth, false},
                      RouteCase{"NumberOnNumberPort", 8103, "/yh_qh/" + kAuth + "&id=1", true},
                      RouteCase{"NumberOnCodePort", 8201, "/yh_qh/" + kAuth + "&id=1", false},
                      RouteCase{"CodeOnNumberPort", 8101, "/yh_qm/" + kAuth, false},
                      RouteCase{"BalanceOnDockingPort", 8302, "/yh_gx/" + kAuth, true},
                      RouteCase{"BalanceOnAccountPort", 82, "/yh_gx/" + kAuth, false},
                      RouteCase{"ReleaseOnReleasePort", 108, "/yh_sf/" + kAuth, true},
                      RouteCase{"SendOnSendPort", 1780, "/fdx_tj/" + kAuth, true},
                      RouteCase{"VersionOnWebsite", 8080, "/dadaz.txt", true},
                      RouteCase{"NoticeOnWebsite", 8080, "/api/app/dx5.txt", true},
                      RouteCase{"VersionOnAccountPort", 82, "/dadaz.txt", false},
                      RouteCase{"UnknownEndpoint", 82, "/nothing/" + kAuth, false},
                      RouteCase{"SparePort", 18901, "/sign/" + kAuth, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// Faults.

struct FaultCase {
  const char* name;
  // Endpoint or port picks the requests to hit, and mode picks what happens to them; the other
  // keys, such as delayMs or hops, set the details of that mode.
  json fault;
  long timeoutMs;
  bool follow;
  // Runs on the reply to the faulted request. An ASSERT in here would leave only this function,
  // not the test.
  std::function<void(const HttpReply&)> check;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, DoWhatTheySay) {
  SimServer sim;
  const FaultCase& c = GetParam();
  sim.injectFault(c.fault);
  // The request is the same for every case, sign on port 82, so a fault aimed at another endpoint
  // or port must leave it untouched.
  HttpReply r = fetch(url(sim, 82, "/sign/" + kAuth), c.timeoutMs, c.follow);
  c.check(r);
  sim.clearFaults();
  EXPECT_EQ(BarReply(ask(sim, 82, "sign")).size(), 16u) << "cleared faults leave normal replies";
}

// The length is given because the second byte is NUL; without it the string would end after the
// first byte. RawGarbage passes the same bytes as Base64, since JSON text cannot carry them
// directly.
const std::string kGarbage = std::string("\x81\x00\xff|1|", 6);

// The client's limit decides some outcomes: a delay of 3000 ms against a limit of 500 ms fails,
// while 50 ms against 10000 ms ends in the normal reply. HangOutlastsTheClient sets no holdMs, so
// there the client gives up first.
INSTANTIATE_TEST_SUITE_P(
    Sim, Faults,
    ::testing::Values(
        FaultCase{"DelayBeyondTheClientsPatience",
                  {{"endpoint", "sign"}, {"mode", "delay"}, {"delayMs", 3000}},
                  500,
                  false,
                  [](const HttpReply& r) { EXPECT_FALSE(r.ok); }},
        FaultCase{"DelayThenNormalReply",
                  {{"endpoint", "sign"}, {"mode", "delay"}, {"delayMs", 50}},
                  10000,
                  false,
                  [](const HttpReply& r) { EXPECT_EQ(BarReply(gbkToUtf8(r.body)).size(), 16u); }},
        FaultCase{"HangUntilLimitThenCloses",
                  {{"endpoint", "sign"}, {"mode", "hang"}, {"holdMs", 200}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_FALSE(r.ok);
                    EXPECT_TRUE(r.body.empty());
                  }},
        FaultCase{"HangOutlastsTheClient",
                  {{"endpoint", "sign"}, {"mode", "hang"}},
                  500,
                  false,
                  [](const HttpReply& r) { EXPECT_FALSE(r.ok); }},
        FaultCase{"CloseWithoutReply",
                  {{"endpoint", "/sign/"}, {"mode", "close"}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_FALSE(r.ok);
                    EXPECT_TRUE(r.body.empty());
                    // curl reports a connection closed before any byte arrived as "got nothing",
                    // which tells this fault from the reset below.
                    EXPECT_EQ(r.error, curl_easy_strerror(CURLE_GOT_NOTHING));
                  }},
        FaultCase{"ResetWithoutReply",
                  {{"endpoint", "sign"}, {"mode", "reset"}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_FALSE(r.ok);
                    EXPECT_TRUE(r.body.empty());
                    // A reset surfaces as a receive error, not as an empty reply, so the two modes
                    // stay distinct for the client.
                    EXPECT_EQ(r.error, curl_easy_strerror(CURLE_RECV_ERROR));
                  }},
        FaultCase{"PartOfTheNormalReply",
                  {{"endpoint", "sign"}, {"mode", "partial"}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_FALSE(r.ok);
                    // The headers promise more bytes than arrive before the close, which curl
                    // reports as a partial file.
                    EXPECT_EQ(r.error, curl_easy_strerror(CURLE_PARTIAL_FILE));
                    // The status line had already arrived, so a 200 in the headers does not mean
                    // the reply is complete; ok has to be checked first.
                    EXPECT_NE(r.headers.find(" 200 "), std::string::npos);
                    EXPECT_FALSE(r.body.empty());
                  }},
        FaultCase{
            "PartOfRawBytes",
            {{"endpoint", "sign"}, {"mode", "partial"}, {"raw", "1|13800138000"}, {"sendBytes", 4}},
            10000,
            false,
            [](const HttpReply& r) {
              EXPECT_FALSE(r.ok);
              // sendBytes is 4, so just "1|13" of the text gets through, while Content-Length
              // announces the full 13 bytes: 2 for "1|" and 11 for the number.
              EXPECT_EQ(r.body, "1|13");
              EXPECT_NE(r.headers.find("Content-Length: 13"), std::string::npos);
            }},
        FaultCase{"HttpErrorPage",
                  {{"port", 82}, {"mode", "status"}, {"status", 503}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.status, 503);
                    EXPECT_NE(r.body.find("503"), std::string::npos);
                    EXPECT_NE(r.body.find("<html>"), std::string::npos);
                  }},
        FaultCase{"RawGarbage",
                  {{"endpoint", "sign"}, {"mode", "raw"}, {"rawBase64", "gQD/fDF8"}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.status, 200);
                    EXPECT_EQ(r.body, kGarbage);
                  }},
        FaultCase{"RawHuge",
                  {{"endpoint", "sign"}, {"mode", "raw"}, {"raw", "很"}, {"repeat", 1000000}},
                  30000,
                  false,
                  [](const HttpReply& r) {
                    // The raw text is turned into GBK before it is repeated: 很 takes two bytes
                    // there, against three in UTF-8, so a million copies make 2,000,000 bytes.
                    EXPECT_EQ(r.body.size(), 2000000u);
                    EXPECT_EQ(r.body.substr(0, 2), utf8ToGbk("很"));
                  }},
        FaultCase{"RawStreamedWhenLarge",
                  {{"endpoint", "sign"}, {"mode", "raw"}, {"raw", "0|x"}, {"repeat", 10000000}},
                  60000,
                  false,
                  [](const HttpReply& r) {
                    // Three bytes times 10,000,000. The last three, from offset 29,999,997, are
                    // checked as well, so the end of the stream must be right and not just its
                    // length.
                    EXPECT_EQ(r.body.size(), 30000000u);
                    EXPECT_EQ(r.body.substr(29999997), "0|x");
                  }},
        FaultCase{"RawTruncatedGbk",
                  {{"endpoint", "sign"}, {"mode", "raw"}, {"rawBase64", "MXyxsQ=="}},
                  10000,
                  false,
                  [](const HttpReply& r) { EXPECT_EQ(r.body, std::string("1|\xb1\xb1", 4)); }},
        FaultCase{"RedirectChain",
                  {{"endpoint", "sign"}, {"mode", "redirect"}, {"hops", 3}},
                  10000,
                  true,
                  [](const HttpReply& r) {
                    // Three hops mean three redirects and then the normal reply, which must still
                    // have its 16 fields.
                    EXPECT_EQ(r.redirects, 3);
                    EXPECT_EQ(BarReply(gbkToUtf8(r.body)).size(), 16u);
                  }},
        FaultCase{"RedirectNotFollowed",
                  {{"endpoint", "sign"}, {"mode", "redirect"}, {"hops", 1}},
                  10000,
                  false,
                  [](const HttpReply& r) {
                    // With following switched off the client is handed the redirect itself, and
                    // its Location is an absolute URL.
                    EXPECT_EQ(r.status, 302);
                    EXPECT_NE(r.headers.find("Location: http://"), std::string::npos);
                  }},
        FaultCase{"OtherEndpointUntouched",
                  {{"endpoint", "yh_qh"}, {"mode", "close"}},
                  10000,
                  false,
                  [](const HttpReply& r) { EXPECT_EQ(BarReply(gbkToUtf8(r.body)).size(), 16u); }},
        FaultCase{"OtherPortUntouched",
                  {{"port", 83}, {"mode", "close"}},
                  10000,
                  false,
                  [](const HttpReply& r) { EXPECT_TRUE(r.ok); }}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SimServer, FaultForLimitedTimes) {
  SimServer sim;
  // Once its count is used up the fault no longer applies, so the second request gets a normal
  // reply without clearFaults.
  sim.injectFault({{"endpoint", "sign"}, {"mode", "status"}, {"status", 500}, {"times", 1}});
  EXPECT_EQ(fetch(url(sim, 82, "/sign/" + kAuth)).status, 500);
  EXPECT_EQ(fetch(url(sim, 82, "/sign/" + kAuth)).status, 200);
}

TEST(SimServer, ClearingFaultsReleasesAHeldConnection) {
  SimServer sim;
  // Held for ten minutes, far beyond the client's limit of one minute below, so within this test
  // only clearFaults can end the hold in good time.
  sim.injectFault({{"endpoint", "sign"}, {"mode", "hang"}, {"holdMs", 600000}});
  HttpReply held;
  // The thread writes to held, so nothing may read it before join. Until then the checks are
  // EXPECT and not ASSERT: an early return would destroy a thread that can still be joined, which
  // ends the program.
  std::thread asker([&] { held = fetch(url(sim, 82, "/sign/" + kAuth), 60000); });
  // Clear once the request is held, not merely logged: a clear before it takes its fault
  // would let it through with a normal reply.
  EXPECT_EQ(sim.waitForHeldRequests(1), 1);
  // The default of -1 makes a missing key fail, where 0 could pass for a real count.
  EXPECT_EQ(sim.state().value("heldRequests", -1), 1);
  sim.clearFaults();
  asker.join();
  // Clearing closes the held connection without a reply instead of answering it late.
  EXPECT_FALSE(held.ok);
  // The count must fall back to zero, or a later wait for held requests would count this one
  // again.
  EXPECT_EQ(sim.state().value("heldRequests", -1), 0);
  EXPECT_EQ(BarReply(ask(sim, 82, "sign")).size(), 16u);
}

}  // namespace
}  // namespace smsdesk::test
