/*
 * Runs the record database on real files in a temporary directory and checks both what its calls
 * return and what lies on disk. The common fixture opens a database with one table, and a manual
 * clock adds up the pauses instead of waiting, so the number of retries can be read from the time
 * paused. Tables of cases cover the value types, the stored bytes and the messages, where an empty
 * message stands for a silent failure. Tests with several threads or processes give each its own
 * database object, so only the locking and the way files are replaced can keep the records whole.
 */
#include "core/filedb/file_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "core/filedb/remembered_account.h"
#include "core/net/clock.h"
#include "env_var.h"
#include "param_text.h"
#include "temp_files.h"

namespace smsdesk {

// Readable failures for the record value wrappers.
void PrintTo(const DateTime& value, std::ostream* os) { *os << "DateTime{" << value.days << "}"; }
// GoogleTest finds PrintTo through the namespace of its argument, so these overloads have to stay
// in smsdesk, next to the types, and not in the unnamed namespace below.
void PrintTo(const Routine& value, std::ostream* os) { *os << "Routine{" << value.address << "}"; }
void PrintTo(const Bytes& value, std::ostream* os) {
  *os << "Bytes{";
  test::printQuoted(value.bytes, os);
  *os << "}";
}

}  // namespace smsdesk

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

using test::slurp;
using test::spit;
using test::TempDir;

// Turns bytes into two hex digits each with spaces between, so "ab" gives "61 62". Comparing this
// form makes a failure readable even for zeros and GBK bytes.
std::string hex(std::string_view bytes) {
  std::string out;
  // Room for two digits, a space and the terminating zero.
  char buffer[4];
  for (const char c : bytes) {
    // Where char is signed, 0xD3 would be widened to ffffffd3 and cut by the buffer; the cast
    // keeps it at d3.
    std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(c));
    out += buffer;
  }
  // Drops the last space. pop_back() on an empty string is undefined, hence the test.
  if (!out.empty()) out.pop_back();
  return out;
}

// The record most tests use: key "a" is the key directory "97".
const RecordAddress kRecord{"商户信息", "a", "r"};

// An open database "设置22" with the table "商户信息", on a clock that never waits.
class FileDbTest : public ::testing::Test {
 protected:
  // ASSERT ends the setup at the first failure, and GoogleTest then skips the test body, so no
  // test runs without its table.
  void SetUp() override {
    ASSERT_TRUE(db.createDatabase(root(), "设置22"));
    ASSERT_TRUE(db.createTable("商户信息"));
  }
  std::string root() const { return dir.path().string(); }
  fs::path table() const { return dir.path() / "设置22" / "商户信息"; }
  // 97 is the byte value of "a" in decimal; the file is named after the record with the ending
  // ".数据".
  fs::path recordFile() const { return table() / "97" / "r.数据"; }
  // Counts the files and directories at every depth below the temporary directory. Equal counts
  // before and after a refused call show that it left nothing behind, not even a key directory.
  long entries() const {
    return std::distance(fs::recursive_directory_iterator(dir.path()),
                         fs::recursive_directory_iterator());
  }

  // The order of these members matters: db is built from clock, so clock comes first, and dir is
  // destroyed last, after the database that works in it.
  TempDir dir;
  ManualClock clock;
  FileDb db{clock};
  std::string error;
};

// ---- paths ----

TEST_F(FileDbTest, RememberedAccountRecordLivesWhereTheWindowsClientPutsIt) {
  const RecordAddress account{"商户信息", "用户", "用户"};
  ASSERT_TRUE(db.write<std::string>(account, "bob|x", &error)) << error;
  // In GBK "用户" is D3 C3 BB A7, in decimal 211 195 187 167. Two bytes make one directory level:
  // 211195, then 187167.
  EXPECT_TRUE(fs::is_regular_file(table() / "211195" / "187167" / "用户.数据"));
  EXPECT_EQ(db.path(account), (table() / "211195" / "187167" / "用户.数据").string());
}

// A key and the directories it leads to below the table.
struct KeyCase {
  const char* key;
  const char* levels;
};

void PrintTo(const KeyCase& c, std::ostream* os) { test::printQuoted(c.key, os); }

class KeyLevels : public FileDbTest, public ::testing::WithParamInterface<KeyCase> {};

// The key's GBK bytes are taken two at a time and each pair's decimal values are joined without
// padding. "abc" is 97, 98, 99 and gives "9798/99"; an odd last byte makes a level of its own. The
// file written and the answer of path() must both follow this.
TEST_P(KeyLevels, FollowThePairRule) {
  const auto& c = GetParam();
  const RecordAddress at{"商户信息", c.key, "r"};
  ASSERT_TRUE(db.write(at, 7, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(table() / c.levels / "r.数据")) << c.key;
  EXPECT_EQ(db.path(at), (table() / c.levels / "r.数据").string());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyLevels,
                         ::testing::Values(KeyCase{"a", "97"}, KeyCase{"abc", "9798/99"},
                                           KeyCase{"用户", "211195/187167"},
                                           KeyCase{"用a", "211195/97"},
                                           KeyCase{"\x01\x17", "123"}));

TEST_F(FileDbTest, KeysThatMeetInOneDirectoryShareTheRecord) {
  // The bytes 1 and 23 give "123", and so do 12 and 3 in the read below. As nothing separates the
  // numbers, the two keys name the same file.
  ASSERT_TRUE(db.write({"商户信息", "\x01\x17", "r"}, 1));
  std::int32_t value = 0;
  ASSERT_TRUE(db.read({"商户信息", "\x0c\x03", "r"}, value));
  EXPECT_EQ(value, 1);
}

// ---- every value type ----

// One value of a type, chosen so that a wrong width, sign or encoding would show, and the
// messages of a read and a write of that type without a key ("" for a silent failure).
template <typename T>
struct TypeCase {
  const char* name;
  T value;
  const char* readWithoutKey;
  const char* writeWithoutKey;
};

template <typename T>
TypeCase<T> typeCase();
template <>
TypeCase<std::uint8_t> typeCase() {
  // Read as a signed byte, 0xFE would come back as -2.
  return {"byte", 0xFE, "", "标识无效"};
}
template <>
TypeCase<std::int16_t> typeCase() {
  return {"short", -2, "", "标识无效"};
}
template <>
TypeCase<std::int32_t> typeCase() {
  // Too large for 16 bits, so a value stored as a short would not come back.
  return {"int", -70000, "", "标识无效"};
}
template <>
TypeCase<std::int64_t> typeCase() {
  // Goes beyond 32 bits: its lower half alone would read as -3.
  return {"long", -(std::int64_t{1} << 40) - 3, "", "标识无效"};
}
template <>
TypeCase<float> typeCase() {
  return {"float", -1.25f, "", "标识无效"};
}
template <>
TypeCase<double> typeCase() {
  // Far above the largest float, so a detour through float would turn it into infinity.
  return {"double", 1e300, "", "标识无效"};
}
template <>
TypeCase<bool> typeCase() {
  return {"bool", true, "", "标识无效"};
}
template <>
TypeCase<DateTime> typeCase() {
  // Unlike the numbers, a date-time read without a key has a message.
  return {"dateTime", {45000.75}, "标识错误", "标识无效"};
}
template <>
TypeCase<std::string> typeCase() {
  // Text has messages of its own for both directions, and the Chinese characters need the
  // conversion to GBK and back.
  return {"text", "用户|a", "标识无效", "表标识无效"};
}
template <>
TypeCase<Routine> typeCase() {
  return {"routine", {-5}, "", "标识无效"};
}
template <>
TypeCase<Bytes> typeCase() {
  // The length is given because a string built from the literal alone would end at its first zero.
  // Bytes fail silently in both directions when there is no key.
  return {"bytes", {std::string("\0\xFF\x01", 3)}, "", ""};
}

// GoogleTest calls GetName<T> for each type in the list, so the tests carry names such as
// "EveryType/int" instead of a bare index.
struct TypeName {
  template <typename T>
  static std::string GetName(int) {
    return typeCase<T>().name;
  }
};

// The fixture is a template, so the tests have to reach its inherited members through this->.
template <typename T>
class EveryType : public FileDbTest {
 protected:
  const TypeCase<T> sample = typeCase<T>();
};

using RecordTypes = ::testing::Types<std::uint8_t, std::int16_t, std::int32_t, std::int64_t, float,
                                     double, bool, DateTime, std::string, Routine, Bytes>;
TYPED_TEST_SUITE(EveryType, RecordTypes, TypeName);

// Starts from an empty value, so the comparison can only succeed if the read filled it in.
TYPED_TEST(EveryType, ReadsBackWhatItWrote) {
  ASSERT_TRUE(this->db.write(kRecord, this->sample.value, &this->error)) << this->error;
  TypeParam value{};
  ASSERT_TRUE(this->db.read(kRecord, value, &this->error)) << this->error;
  EXPECT_EQ(value, this->sample.value);
}

// The value starts as the sample, so an overwrite by the failed read would show. No time is
// paused: a file that doesn't exist is reported at once, without retries.
TYPED_TEST(EveryType, MissingRecordIsNotThereAndLeavesTheValue) {
  TypeParam value = this->sample.value;
  EXPECT_FALSE(this->db.read(kRecord, value, &this->error));
  EXPECT_EQ(this->error, "不存在");
  EXPECT_EQ(value, this->sample.value);
  EXPECT_EQ(this->clock.paused(), Millis(0));
}

// An existing but empty file is treated differently from a missing one: it is read again up to 100
// times with a pause of 1 ms, which adds up to 100 ms on the manual clock.
TYPED_TEST(EveryType, EmptyRecordFileFailsAfterAHundredReadsAndLeavesTheValue) {
  spit(this->recordFile(), "");
  TypeParam value = this->sample.value;
  EXPECT_FALSE(this->db.read(kRecord, value, &this->error));
  EXPECT_EQ(this->error, "读取失败");
  EXPECT_EQ(value, this->sample.value);
  EXPECT_EQ(this->clock.paused(), Millis(100));
}

TYPED_TEST(EveryType, WithoutAKeyFailsWithItsOwnMessage) {
  const RecordAddress noKey{"商户信息", "", "r"};
  const auto before = this->entries();
  TypeParam value{};
  EXPECT_FALSE(this->db.read(noKey, value, &this->error));
  EXPECT_EQ(this->error, this->sample.readWithoutKey);
  // Without this the message left by the read could be taken for the one of the write.
  this->error.clear();
  EXPECT_FALSE(this->db.write(noKey, this->sample.value, &this->error));
  EXPECT_EQ(this->error, this->sample.writeWithoutKey);
  EXPECT_EQ(this->entries(), before) << "nothing may be created";
}

// Uses a new object instead of the fixture's db, since that one is already open.
TYPED_TEST(EveryType, OnANewObjectSaysTheDatabaseIsNotOpen) {
  FileDb fresh;
  TypeParam value = this->sample.value;
  EXPECT_FALSE(fresh.read(kRecord, value, &this->error));
  EXPECT_EQ(this->error, "库没有打开");
  this->error.clear();
  EXPECT_FALSE(fresh.write(kRecord, this->sample.value, &this->error));
  EXPECT_EQ(this->error, "库没有打开");
}

// ---- record bytes ----

using WriteCall = std::function<bool(FileDb&, const RecordAddress&, std::string*)>;

// The write is held as a function so that values of different types fit in one table.
struct WriteCase {
  const char* name;
  WriteCall write;
  std::string bytes;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// Builds a case whose function keeps its own copy of the value. T is deduced unless named: "ab"
// would be deduced as a character pointer and 200 as an int, so the text and byte cases name their
// type.
template <RecordValue T>
WriteCase writing(const char* name, T value, std::string bytes) {
  return {name,
          [value](FileDb& db, const RecordAddress& at, std::string* e) {
            return db.write(at, value, e);
          },
          std::move(bytes)};
}

class WrittenBytes : public FileDbTest, public ::testing::WithParamInterface<WriteCase> {};

// Nothing but the value may be in the file, neither a length, a type mark nor a terminating zero;
// an extra byte would lengthen the hex text and fail.
TEST_P(WrittenBytes, AreTheValueAloneInItsFixedForm) {
  const auto& c = GetParam();
  ASSERT_TRUE(c.write(db, kRecord, &error)) << error;
  EXPECT_EQ(hex(slurp(recordFile())), hex(c.bytes));
}

// Numbers are stored low byte first, so the short 0x1234 is 34 12. A bool takes four bytes like an
// int. Expected bytes that contain zeros are given with their length, as the literal would
// otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Types, WrittenBytes,
    ::testing::Values(
        writing<std::string>("text ab", "ab", "\x61\x62"),
        writing<std::string>("text in GBK", "用户", "\xD3\xC3\xBB\xA7"),
        writing<std::int32_t>("int 1", 1, std::string("\1\0\0\0", 4)),
        writing<std::int32_t>("int -2", -2, "\xFE\xFF\xFF\xFF"),
        writing("bool true", true, std::string("\1\0\0\0", 4)),
        writing("bool false", false, std::string(4, '\0')),
        writing<std::uint8_t>("byte 200", 200, "\xC8"),
        writing<std::int16_t>("short 0x1234", 0x1234, "\x34\x12"),
        writing<std::int64_t>("long", 0x0102030405060708LL, "\x08\x07\x06\x05\x04\x03\x02\x01"),
        writing("float 1", 1.0f, std::string("\0\0\x80\x3F", 4)),
        writing("double 1", 1.0, std::string("\0\0\0\0\0\0\xF0\x3F", 8)),
        writing("date-time 2.5", DateTime{2.5}, std::string("\0\0\0\0\0\0\x04\x40", 8)),
        writing("routine", Routine{0x11223344}, "\x44\x33\x22\x11"),
        writing("bytes", Bytes{std::string("\0\xFF\0", 3)}, std::string("\0\xFF\0", 3))));

// A file's bytes and the text its decoded value should show; the type to read is hidden in the
// function.
struct ReadCase {
  const char* name;
  std::string file;
  std::function<std::string(FileDb&)> read;  // the value read, as text
  std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadBack : public FileDbTest, public ::testing::WithParamInterface<ReadCase> {};

// The file is written directly, not through the database, so decoding is checked apart from
// encoding and with lengths a write of that type would not produce.
TEST_P(ReadBack, DecodesTheFirstBytes) {
  const auto& c = GetParam();
  spit(recordFile(), c.file);
  EXPECT_EQ(c.read(db), c.expected);
}

// %g keeps six significant digits, so 2958465 shows as 2.95846e+06. The exact upper bound is
// therefore checked in a test of its own.
std::string shown(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}
std::string shown(const std::string& value) { return value; }
std::string shown(const Bytes& value) { return value.bytes; }
std::string shown(DateTime value) { return shown(value.days); }
std::string shown(Routine value) { return std::to_string(value.address); }
// The unary plus promotes bool, byte and short to int, so true shows as "1" and the byte 0xFF as
// "255".
template <typename T>
requires std::is_integral_v<T> std::string shown(T value) { return std::to_string(+value); }

// A failed read gives "failed", which no case expects, so it shows up in the comparison like a
// wrong value.
template <RecordValue T>
std::function<std::string(FileDb&)> reading() {
  return [](FileDb& db) {
    T value{};
    if (!db.read(kRecord, value)) return std::string("failed");
    return shown(value);
  };
}

// Takes the bytes as the machine holds them, which on a little-endian machine is the order the
// records use.
std::string doubleBytes(double value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Missing high bytes count as zero: 34 12 read as an int is 0x1234 = 4660, and a single FF read as
// a short is 255, not -1. Surplus bytes are ignored for numbers. Text ends at the first zero byte
// while Bytes keeps all of them. A bool is true if its four bytes are not all zero, even when only
// the last one is set.
INSTANTIATE_TEST_SUITE_P(
    Types, ReadBack,
    ::testing::Values(
        ReadCase{"int of two bytes", "\x34\x12", reading<std::int32_t>(), "4660"},
        ReadCase{"int ignores extra bytes", std::string("\1\0\0\0\xFF", 5), reading<std::int32_t>(),
                 "1"},
        ReadCase{"int negative", "\xFC\xFF\xFF\xFF", reading<std::int32_t>(), "-4"},
        ReadCase{"text cut at zero", std::string("ab\0cd", 5), reading<std::string>(), "ab"},
        ReadCase{"text from GBK", "\xD3\xC3\xBB\xA7", reading<std::string>(), "用户"},
        ReadCase{"bytes whole", std::string("ab\0cd", 5), reading<Bytes>(),
                 std::string("ab\0cd", 5)},
        ReadCase{"bool any non-zero", std::string("\0\0\0\2", 4), reading<bool>(), "1"},
        ReadCase{"bool zero", std::string(4, '\0'), reading<bool>(), "0"},
        ReadCase{"byte unsigned", "\xFF", reading<std::uint8_t>(), "255"},
        ReadCase{"short of one byte", "\xFF", reading<std::int16_t>(), "255"},
        ReadCase{"short signed", "\xFF\xFF", reading<std::int16_t>(), "-1"},
        ReadCase{"long", "\x08\x07\x06\x05\x04\x03\x02\x01", reading<std::int64_t>(),
                 "72623859790382856"},
        ReadCase{"float", std::string("\0\0\xC0\x3F", 4), reading<float>(), "1.5"},
        ReadCase{"double", doubleBytes(-0.25), reading<double>(), "-0.25"},
        ReadCase{"date-time as stored", doubleBytes(45000.5), reading<DateTime>(), "45000.5"},
        ReadCase{"date-time clamped low", doubleBytes(-1e7), reading<DateTime>(), "-657434"},
        ReadCase{"date-time clamped high", doubleBytes(1e7), reading<DateTime>(), "2.95846e+06"},
        ReadCase{"routine as int", "\x44\x33\x22\x11", reading<Routine>(), "287454020"}));

// 1e7 days lie above the range and come back as exactly 2958465. The file is left unclamped; the
// limit is applied when reading.
TEST_F(FileDbTest, DateTimeClampsToTheExactBounds) {
  spit(recordFile(), doubleBytes(1e7));
  DateTime value;
  ASSERT_TRUE(db.read(kRecord, value));
  EXPECT_EQ(value.days, 2958465.0);
}

// ---- reads and writes that fail ----

TEST_F(FileDbTest, MissingRecordOrTableIsNotThere) {
  std::string text;
  EXPECT_FALSE(db.read(kRecord, text, &error));
  EXPECT_EQ(error, "不存在");
  error.clear();
  EXPECT_FALSE(db.read({"没有的表", "a", "r"}, text, &error));
  EXPECT_EQ(error, "不存在");
  EXPECT_EQ(clock.paused(), Millis(0));
}

// A write creates key directories but never a table, so it can't succeed here however often it
// tries. The clock adds up both writes: the int write fails without a pause, and the whole 98 ms
// come from the text write, whose 99 attempts have 98 gaps between them.
TEST_F(FileDbTest, WriteIntoAMissingTableFailsAfterItsAttempts) {
  EXPECT_FALSE(db.write({"没有的表", "a", "r"}, 1, &error));
  EXPECT_EQ(error, "写入失败");
  EXPECT_FALSE(fs::exists(dir.path() / "设置22" / "没有的表"));
  error.clear();
  EXPECT_FALSE(db.write<std::string>({"没有的表", "a", "r"}, "x", &error));
  EXPECT_EQ(error, "写入失败");
  EXPECT_EQ(clock.paused(), Millis(98));  // text waits 1 ms between its 99 attempts
}

// A success doesn't clear the text, so the return value, not an empty message, tells whether a
// call worked.
TEST_F(FileDbTest, ErrorTextIsLeftAloneOnSuccess) {
  error = "earlier";
  ASSERT_TRUE(db.write<std::string>(kRecord, "x", &error));
  std::string text;
  ASSERT_TRUE(db.read(kRecord, text, &error));
  EXPECT_EQ(error, "earlier");
}

// ---- checks and their messages ----

struct MessageCase {
  const char* name;
  std::function<bool(FileDb&, std::string*)> call;
  const char* message;  // "" for a silent failure
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Wraps a member call in a function without captures. The argument itself names e, the message
// pointer of that function, and its commas lie inside the call's own parentheses, so the macro
// sees one argument.
#define CALL(call) [](FileDb& db, std::string* e) { return db.call; }

// A read needs a variable for its value, which CALL can't provide. The address is captured by
// copy, as the function is called long after the argument has gone.
template <RecordValue T>
std::function<bool(FileDb&, std::string*)> readingFrom(RecordAddress at) {
  return [at](FileDb& db, std::string* e) {
    T value{};
    return db.read(at, value, e);
  };
}

class OnANewObject : public ::testing::TestWithParam<MessageCase> {};

// The open check comes before the others: a date-time read with an empty key reports the closed
// database here, and the key only once one is open.
TEST_P(OnANewObject, EveryOperationSaysTheDatabaseIsNotOpen) {
  FileDb fresh;
  std::string message;
  EXPECT_FALSE(GetParam().call(fresh, &message));
  EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OnANewObject,
    ::testing::Values(
        MessageCase{"createTable", CALL(createTable("t", e)), "库没有打开"},
        MessageCase{"deleteTable", CALL(deleteTable("t", e)), "库没有打开"},
        MessageCase{"write text", CALL(write<std::string>({"t", "k", "r"}, "x", e)), "库没有打开"},
        MessageCase{"write int", CALL(write({"t", "k", "r"}, 1, e)), "库没有打开"},
        MessageCase{"add int", CALL(add({"t", "k", "r"}, 1, e)), "库没有打开"},
        MessageCase{"add double", CALL(add({"t", "k", "r"}, 1.0, e)), "库没有打开"},
        MessageCase{"remove", CALL(remove({"t", "k", "r"}, e)), "库没有打开"},
        MessageCase{"path",
                    [](FileDb& db, std::string* e) {
                      // path() returns a string, so an empty one is turned into false to fit the
                      // table.
                      return !db.path({"t", "k", "r"}, e).empty();
                    },
                    "库没有打开"},
        MessageCase{"read text", readingFrom<std::string>({"t", "k", "r"}), "库没有打开"},
        MessageCase{"read date-time empty key", readingFrom<DateTime>({"t", "", "r"}),
                    "库没有打开"}));

class Checks : public FileDbTest, public ::testing::WithParamInterface<MessageCase> {};

// A refused call must change nothing on disk, so the entries are counted before and after it.
TEST_P(Checks, RefuseWithTheirMessage) {
  const auto& c = GetParam();
  const auto before = entries();
  EXPECT_FALSE(c.call(db, &error));
  EXPECT_EQ(error, c.message);
  EXPECT_EQ(entries(), before) << "nothing may be created";
}

// Names are checked before they become paths: "..", "." and names with a slash would lead out of
// the database or into another directory of it. An empty table name on a read or write counts as a
// table that doesn't exist, while createTable has its own message for it. The message for an empty
// key depends on the value type and the operation, and some calls fail without one.
INSTANTIATE_TEST_SUITE_P(
    Messages, Checks,
    ::testing::Values(
        MessageCase{"createTable exists", CALL(createTable("商户信息", e)), "表已存在"},
        MessageCase{"createTable empty", CALL(createTable("", e)), "表名长度不能低于1字节"},
        MessageCase{"createTable bar", CALL(createTable("a|b", e)), "表名不能使用特殊符号"},
        MessageCase{"createTable slash", CALL(createTable("../逃出", e)), "表名不能使用特殊符号"},
        MessageCase{"createTable dotdot", CALL(createTable("..", e)), "表名不能使用特殊符号"},
        MessageCase{"createTable dot", CALL(createTable(".", e)), "表名不能使用特殊符号"},
        MessageCase{"deleteTable missing", CALL(deleteTable("没有", e)), "表不存在"},
        MessageCase{"deleteTable dotdot", CALL(deleteTable("..", e)), "表名不能使用特殊符号"},
        MessageCase{"deleteTable bar", CALL(deleteTable("a|b", e)), "表名不能使用特殊符号"},
        MessageCase{"write text empty table", CALL(write<std::string>({"", "k", "r"}, "x", e)),
                    "表不存在"},
        MessageCase{"write text escaping table", CALL(write<std::string>({"..", "k", "r"}, "x", e)),
                    "表名不能使用特殊符号"},
        MessageCase{"write int table with slash", CALL(write({"商户信息/97", "k", "r"}, 1, e)),
                    "表名不能使用特殊符号"},
        MessageCase{"write text escaping record",
                    CALL(write<std::string>({"商户信息", "k", "../../../逃出"}, "x", e)),
                    "记录名不能使用特殊符号"},
        MessageCase{"remove escaping record", CALL(remove({"商户信息", "k", "../../x"}, e)),
                    "记录名不能使用特殊符号"},
        MessageCase{"write text empty text", CALL(write<std::string>(kRecord, "", e)),
                    "禁止空数据"},
        MessageCase{"write bytes no bytes", CALL(write(kRecord, Bytes{}, e)), "禁止空数据"},
        MessageCase{"write text empty key", CALL(write<std::string>({"商户信息", "", "r"}, "x", e)),
                    "表标识无效"},
        MessageCase{"write int empty key", CALL(write({"商户信息", "", "r"}, 1, e)), "标识无效"},
        MessageCase{"write double empty key", CALL(write({"商户信息", "", "r"}, 1.0, e)),
                    "标识无效"},
        MessageCase{"write bytes empty key", CALL(write({"商户信息", "", "r"}, Bytes{"x"}, e)), ""},
        MessageCase{"add int empty key", CALL(add({"商户信息", "", "r"}, 1, e)), "标识无效"},
        MessageCase{"add double empty key", CALL(add({"商户信息", "", "r"}, 1.0, e)), "标识无效"},
        MessageCase{"read text empty key", readingFrom<std::string>({"商户信息", "", "r"}),
                    "标识无效"},
        MessageCase{"read text empty table", readingFrom<std::string>({"", "k", "r"}), "表不存在"},
        MessageCase{"read int empty key", readingFrom<std::int32_t>({"商户信息", "", "r"}), ""},
        MessageCase{"remove empty key", CALL(remove({"商户信息", "", "r"}, e)), ""},
        MessageCase{
            "path empty key",
            [](FileDb& db, std::string* e) { return !db.path({"商户信息", "", "r"}, e).empty(); },
            ""}));

TEST_F(FileDbTest, ReadDateTimeWithoutKeyGivesNow) {
  DateTime value;
  // The time is taken on both sides of the read, so the value must lie between the two. It is set
  // although the read returns false, unlike the other types, which leave the value alone.
  const double before = currentAutomationDate();
  EXPECT_FALSE(db.read({"商户信息", "", "r"}, value, &error));
  EXPECT_EQ(error, "标识错误");
  EXPECT_GE(value.days, before);
  EXPECT_LE(value.days, currentAutomationDate());
  EXPECT_GT(value.days, 43831.0);  // after 2020-01-01
}

// ---- databases ----

TEST(FileDbDatabase, CreateOnAnExistingDirectoryFailsButOpens) {
  // The directory is made beforehand, so createDatabase() has nothing to create. It then returns
  // false without a message but still opens the database, so isOpen() and not the result tells
  // whether it can be used.
  TempDir dir;
  fs::create_directory(dir.path() / "设置22");
  FileDb db;
  std::string error;
  EXPECT_FALSE(db.createDatabase(dir.path().string(), "设置22", &error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(db.isOpen());
  EXPECT_TRUE(db.createTable("商户信息", &error)) << error;
}

TEST(FileDbDatabase, CreateWithoutNameOrWithAPathRefuses) {
  TempDir dir;
  FileDb db;
  std::string error;
  EXPECT_FALSE(db.createDatabase(dir.path().string(), "", &error));
  EXPECT_EQ(error, "0001|数据库名必须1字节以上");
  for (const char* name : {"..", "a/b", "../逃出", "."}) {
    error.clear();
    // The root is one level below dir, so that "../逃出" would end up at dir/逃出, where the check
    // after the loop looks for it.
    EXPECT_FALSE(db.createDatabase((dir.path() / "root").string(), name, &error)) << name;
    EXPECT_EQ(error, "数据库名不能使用特殊符号");
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.openDatabase(dir.path().string(), name));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "逃出"));
}

TEST(FileDbDatabase, OpenOnlyAnExistingDirectory) {
  TempDir dir;
  FileDb db;
  ASSERT_TRUE(db.createDatabase(dir.path().string(), "一"));
  // Opening a database that isn't there fails and leaves the one already open in place, as its
  // name shows.
  EXPECT_FALSE(db.openDatabase(dir.path().string(), "二"));
  EXPECT_EQ(db.databaseName(), "一");
  EXPECT_TRUE(db.openDatabase(dir.path().string(), "一"));
}

TEST(FileDbDatabase, DeleteRemovesEverythingAndLeavesTheObject) {
  TempDir dir;
  FileDb db;
  ASSERT_TRUE(db.createDatabase(dir.path().string(), "设置22"));
  ASSERT_TRUE(db.createTable("t"));
  ASSERT_TRUE(db.write<std::string>({"t", "k", "r"}, "x"));
  EXPECT_TRUE(db.deleteDatabase(dir.path().string(), "设置22"));
  EXPECT_FALSE(fs::exists(dir.path() / "设置22"));
  // The object stays open after its directory has been deleted; isOpen() says nothing about what
  // is on disk.
  EXPECT_TRUE(db.isOpen());
  // There is nothing left to delete, so the second call fails. An empty name or ".." would point
  // at the root or the directory above it, and an empty root could turn "tmp" into a path outside
  // the test, so these are refused before anything is removed.
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), "设置22"));
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), ""));
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), ".."));
  EXPECT_FALSE(db.deleteDatabase("", "tmp"));
  EXPECT_TRUE(fs::exists(dir.path()));
}

// Goes by the directory on disk: the table is removed even though it still holds a record.
TEST_F(FileDbTest, DeleteTableRemovesItsRecords) {
  ASSERT_TRUE(db.write<std::string>(kRecord, "x"));
  EXPECT_TRUE(db.deleteTable("商户信息", &error)) << error;
  EXPECT_FALSE(fs::exists(table()));
}

// ---- removing records ----

TEST_F(FileDbTest, RemoveDeletesTheFile) {
  ASSERT_TRUE(db.write<std::string>(kRecord, "x"));
  EXPECT_TRUE(db.remove(kRecord, &error)) << error;
  EXPECT_FALSE(fs::exists(recordFile()));
  // Only the file goes; the key directory stays, and a second remove of the same record would find
  // it.
  EXPECT_TRUE(fs::is_directory(table() / "97"));
}

// Success depends on the key directory and not on the file, so removing a record twice is no
// error.
TEST_F(FileDbTest, RemoveInAnExistingKeyDirectoryWithoutFileSucceeds) {
  fs::create_directories(table() / "97");
  EXPECT_TRUE(db.remove(kRecord, &error));
  EXPECT_FALSE(fs::exists(recordFile()));
}

// Without the key directory the removal fails, and it must not create the directory while looking
// for the file.
TEST_F(FileDbTest, RemoveWithoutKeyDirectoryFails) {
  EXPECT_FALSE(db.remove(kRecord, &error));
  EXPECT_FALSE(fs::exists(table() / "97"));
}

// ---- accumulating updates ----

TEST_F(FileDbTest, AddIntWrapsAtThirtyTwoBits) {
  ASSERT_TRUE(db.write(kRecord, 2147483647));
  ASSERT_TRUE(db.add(kRecord, 5, &error)) << error;
  std::int32_t value = 0;
  ASSERT_TRUE(db.read(kRecord, value));
  EXPECT_EQ(value, -2147483644);
}

// All three numbers are exact in binary, so the sum can be compared without a tolerance.
TEST_F(FileDbTest, AddDoubleAdds) {
  ASSERT_TRUE(db.write(kRecord, 1.5));
  ASSERT_TRUE(db.add(kRecord, 2.25, &error)) << error;
  double value = 0;
  ASSERT_TRUE(db.read(kRecord, value));
  EXPECT_EQ(value, 3.75);
}

// An addition needs an old value and doesn't start from 0. Its read also tries longer than a plain
// one: the missing record costs 100 ms and gives "读取失败", where read() says "不存在" at once.
TEST_F(FileDbTest, AddOnAMissingRecordFailsAndWritesNoFile) {
  EXPECT_FALSE(db.add(kRecord, 5, &error));
  EXPECT_EQ(error, "读取失败");
  EXPECT_EQ(clock.paused(), Millis(100));
  EXPECT_FALSE(fs::exists(recordFile()));
  EXPECT_TRUE(recordLock().try_lock()) << "the lock is released on failure";
  // try_lock() has taken the lock if it was free, so it is given back here; otherwise the
  // additions of later tests would find it held.
  recordLock().unlock();
}

// Each thread opens its own database object, so the increments can only be kept by something the
// objects share. If two threads read the same old value, one addition would be lost and the total
// would stay below 4 * 100 = 400.
TEST_F(FileDbTest, AddsFromManyThreadsAreAllKept) {
  const RecordAddress counter{"商户信息", "a", "n"};
  ASSERT_TRUE(db.write(counter, 0));
  constexpr int kThreads = 4, kAdds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &counter] {
      FileDb own;
      own.openDatabase(root(), "设置22");
      for (int i = 0; i < kAdds; ++i) own.add(counter, 1);
    });
  }
  for (auto& t : threads) t.join();
  std::int32_t value = 0;
  ASSERT_TRUE(db.read(counter, value));
  EXPECT_EQ(value, kThreads * kAdds);
}

// After fork() each process has its own copy of any lock held in ordinary memory, so the additions
// must be kept apart by something that works between processes. Two records are used to cover both
// the int and the double addition.
TEST_F(FileDbTest, AddsFromTwoProcessesAreAllKept) {
  const RecordAddress count{"商户信息", "a", "n"}, sum{"商户信息", "a", "d"};
  ASSERT_TRUE(db.write(count, 0));
  ASSERT_TRUE(db.write(sum, 0.0));
  constexpr int kAdds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit(), which runs no destructors. A normal return would remove
    // the temporary directory under the other processes and carry on with the remaining tests. Its
    // exit code is how a failed addition reaches the parent.
    if (pid == 0) {
      FileDb own;
      bool ok = own.openDatabase(root(), "设置22");
      for (int i = 0; i < kAdds && ok; ++i) ok = own.add(count, 1) && own.add(sum, 0.5);
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    // Both children must have ended before the records are read; a crash fails the check on the
    // exit status below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::int32_t countRead = 0;
  double sumRead = 0;
  ASSERT_TRUE(db.read(count, countRead));
  ASSERT_TRUE(db.read(sum, sumRead));
  EXPECT_EQ(countRead, 2 * kAdds);
  // 600 additions of 0.5 make 300. As 0.5 and all sums on the way are exact in binary, the
  // comparison needs no tolerance.
  EXPECT_EQ(sumRead, 2 * kAdds * 0.5);
}

// A reader next to a writer sees one whole value or the other, never a cut one.
TEST_F(FileDbTest, ReaderNeverSeesAHalfWrittenRecord) {
  // The two values differ greatly in length, so a file caught while being emptied or filled would
  // match neither of them.
  const std::string longValue(4096, 'x');
  ASSERT_TRUE(db.write<std::string>(kRecord, "y"));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    FileDb own;
    own.openDatabase(root(), "设置22");
    // Even rounds write the long value and odd ones "y", so the record changes its length with
    // every write.
    for (int i = 0; i < 300; ++i) own.write<std::string>(kRecord, i % 2 ? "y" : longValue);
    done = true;
  });
  int bad = 0;
  while (!done) {
    Bytes value;
    std::string message;
    // A failed read counts as bad too: the record exists from the start and must be readable at
    // every moment. It is read as Bytes, so it is compared as stored, without a text conversion or
    // a cut at a zero byte.
    if (!db.read(kRecord, value, &message) || (value.bytes != "y" && value.bytes != longValue)) {
      ++bad;
    }
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

// An absolute XDG_DATA_HOME wins over HOME. A relative one is passed over as if it were unset, so
// the last two answers are the same.
TEST(DefaultDataRoot, FollowsXdgThenHome) {
  test::EnvVar xdg("XDG_DATA_HOME", "/x/data");
  test::EnvVar home("HOME", "/home/u");
  EXPECT_EQ(defaultDataRoot(), "/x/data/smsdesk");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(defaultDataRoot(), "/home/u/.local/share/smsdesk");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(defaultDataRoot(), "/home/u/.local/share/smsdesk");
}

}  // namespace
