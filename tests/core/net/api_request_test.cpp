// The request URL: its form, what the log shows of it, values kept whole.
#include "core/net/api_request.h"

#include <gtest/gtest.h>

#include <string>

#include "core/net/text.h"

using namespace smsdesk;

namespace {

// The parameters follow the endpoint after a slash, credentials first, then the added ones in call
// order. Values are percent-encoded as UTF-8 bytes: & becomes %26, # becomes %23, and the two
// characters of 上海 become six escapes.
TEST(ApiRequest, UrlForm) {
  ApiRequest r("127.0.0.1:8001", "yh_qh", {"demo01", "pa&ss#1"});
  r.add("id", Composed{"1234"}).add("operator", Composed{"0"}).add("area", Composed{"上海"});
  EXPECT_EQ(r.url(),
            "http://127.0.0.1:8001/yh_qh/username=demo01&password=pa%26ss%231&id=1234"
            "&operator=0&area=%E4%B8%8A%E6%B5%B7");
  // The search is for the encoded form, because the raw pa&ss would be absent even from a URL that
  // showed the password.
  EXPECT_EQ(r.redactedUrl().find("pa%26"), std::string::npos);
}

// The log's form of a request: names always, a value only when the client composed it for a
// harmless key; typed text never, whatever its key.
TEST(ApiRequest, RedactedUrlShowsNamesAndHarmlessValuesOnly) {
  struct Case {
    const char* name;
    std::function<void(ApiRequest&)> add;
    const char* tail;  // after "password=***"
  };
  // The same key id shows 1234 when composed and *** when typed, while phone is hidden even when
  // composed. An empty typed value also gives ***, so the log doesn't tell that it was empty.
  const Case cases[] = {
      {"none", [](ApiRequest&) {}, ""},
      {"project id and page",
       [](ApiRequest& r) { r.add("id", Composed{"1234"}).add("y", Composed{"3"}); },
       "&id=1234&y=3"},
      {"filters",
       [](ApiRequest& r) { r.add("operator", Composed{"2"}).add("loop", Composed{"1"}); },
       "&operator=2&loop=1"},
      {"typed under a harmless key", [](ApiRequest& r) { r.add("id", Typed{"secret-id"}); },
       "&id=***"},
      {"composed number", [](ApiRequest& r) { r.add("phone", Composed{"13800138000"}); },
       "&phone=***"},
      {"typed answer and key",
       [](ApiRequest& r) { r.add("w", Typed{"answer"}).add("key", Typed{"card-key"}); },
       "&w=***&key=***"},
      {"empty typed", [](ApiRequest& r) { r.add("n", Typed{""}); }, "&n=***"},
  };
  for (const Case& c : cases) {
    ApiRequest r("127.0.0.1:82", "xg_mm", {"someone", "pa&ss"});
    c.add(r);
    EXPECT_EQ(r.redactedUrl(),
              std::string("http://127.0.0.1:82/xg_mm/username=***&password=***") + c.tail)
        << c.name;
  }
}

TEST(ApiRequest, TypedKeywordStaysOneParameter) {
  ApiRequest r("h:83", "xiangmu_ysc", {"u", "p"});
  // Unescaped, the & would end gjz after "a" and start a second parameter b. The space is written
  // as %20, not as a plus sign.
  r.add("gjz", Typed{"a&b=c 微信"});
  EXPECT_EQ(r.url(),
            "http://h:83/xiangmu_ysc/username=u&password=p&gjz=a%26b%3Dc%20%E5%BE%AE%E4%BF%A1");
}

TEST(ApiRequest, ComposedHashReachesThePlatformWhole) {
  ApiRequest r("h:83", "xiangmu_shouchan", {"u", "p"});
  // A raw # starts a URL's fragment, which HTTP clients don't send, so the platform would receive
  // only id=1234.
  r.add("id", Composed{"1234#c-AB#c-0.5"});
  EXPECT_EQ(r.url(), "http://h:83/xiangmu_shouchan/username=u&password=p&id=1234%23c-AB%23c-0.5");
  // A bare URL carries no credentials, and the path brings its own leading slash.
  EXPECT_EQ(ApiRequest::bareUrl("web:80", "/dadaz.txt"), "http://web:80/dadaz.txt");
}

}  // namespace
