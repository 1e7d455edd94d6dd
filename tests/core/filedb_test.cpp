/*
 * Exercises a file-backed record store and the remembered login account kept in it, against real
 * directories that are made per test and removed afterwards. Tests either go through the database
 * and inspect the files on disk, or plant raw bytes in a record file and read them back through
 * the database, so encoding and decoding are checked apart from each other. Most database tests
 * share a fixture that opens a database with one table before the body runs and counts retry
 * pauses on a manual clock. Tables of cases drive the path rule, the byte formats and the error
 * messages. The account tests start with a read, because that first read creates the database and
 * tables which a later write needs.
 */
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

#include "core/filedb/file_db.h"
#include "core/filedb/remembered_account.h"
#include "core/net/clock.h"
#include "param_text.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
// Tests that need to tell these apart check fs::exists as well.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plants a file without going through FileDb. It makes the parent directories first, so a test can
// place a record under a key directory that no write has created yet. Old content is dropped, and
// the stream is flushed and closed when the function returns.
void spit(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns bytes into text such as "d3 c3", so that a failed comparison shows readable values even
// for zeros and control bytes.
std::string hex(std::string_view bytes) {
  std::string out;
  // Two digits, a space and the terminating zero fill the four bytes exactly.
  char buffer[4];
  for (const char c : bytes) {
    // The cast keeps a byte of 0x80 or above from being sign-extended where char is signed: 0xFE
    // must print as "fe", not as "fffffffe" cut to the buffer.
    std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(c));
    out += buffer;
  }
  // Drops the space after the last byte. The check is needed because pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // buffer that belongs to this call and not a literal. The pointer it returns is to that same
    // buffer, and path_ copies the text before pattern goes away.
    std::string pattern = (fs::temp_directory_path() / "filedb-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overloads report failure without throwing, which matters in a destructor. The
    // owner's rights are added first because remove_all must be able to list and change the
    // directory; a failure in either step is ignored.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An open database "设置22" with the table "商户信息", on a clock that never waits.
class FileDbTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the bodies may rely on an open
  // database and an existing table.
  void SetUp() override {
    ASSERT_TRUE(db.createDatabase(root(), "设置22"));
    ASSERT_TRUE(db.createTable("商户信息"));
  }
  std::string root() const { return dir.path().string(); }
  // Builds the expected location by hand instead of asking the database, so the tests compare the
  // layout on disk with an independent value.
  fs::path table() const { return dir.path() / "设置22" / "商户信息"; }

  // The order of these members matters. The clock must exist before db is built on it, and since
  // destruction runs backwards, db is gone before dir removes the files.
  TempDir dir;
  ManualClock clock;
  FileDb db{clock};
  // Starts empty for each test, so a test that expects "" shows that the call wrote no message.
  std::string error;
};

// ---- paths ----

TEST_F(FileDbTest, RememberedAccountRecordLivesWhereTheWindowsClientPutsIt) {
  // The names are UTF-8 in this source, but the path is made from the GBK bytes of the key: 用户 is
  // D3 C3 BB A7, which gives 211195 for the first pair and 187167 for the second.
  ASSERT_TRUE(db.writeText("商户信息", "用户", "用户", "bob|x", &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(table() / "211195" / "187167" / "用户.数据"));
  // keyDirectory returns its path with a trailing slash, so a record file name can be appended
  // directly.
  EXPECT_EQ(db.keyDirectory("商户信息", "用户"), (table() / "211195" / "187167").string() + "/");
}

struct KeyCase {
  const char* key;
  // Expected path below the table directory, one level for each pair of key bytes.
  const char* levels;
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to describe the parameter.
// Without it, the output would be a dump of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { test::printQuoted(c.key, os); }

// Combining the fixture with the parameter interface gives each key its own fresh directory and
// database, so records from one case cannot satisfy another.
class KeyLevels : public FileDbTest, public ::testing::WithParamInterface<KeyCase> {};

// The GBK bytes of the key are taken two at a time, and the decimal values of a pair are joined
// without padding to name one directory level. For "abc" the bytes 97, 98, 99 give "9798" and then
// "99", the odd last byte standing alone. A one-byte character followed by a two-byte one would
// therefore be split across levels.
TEST_P(KeyLevels, FollowThePairRule) {
  const auto& c = GetParam();
  ASSERT_TRUE(db.writeInt("商户信息", c.key, "r", 7, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(table() / c.levels / "r.数据")) << c.key;
  EXPECT_EQ(db.keyDirectory("商户信息", c.key), (table() / c.levels).string() + "/");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyLevels,
                         ::testing::Values(KeyCase{"a", "97"}, KeyCase{"abc", "9798/99"},
                                           KeyCase{"用户", "211195/187167"},
                                           KeyCase{"用a", "211195/97"},
                                           KeyCase{"\x01\x17", "123"}));

// Joining decimals without padding is not reversible. The bytes 1 and 23 give "123", and so do 12
// and 3, so a value written under the first key is read under the second. Changing the padding
// would separate such keys but would also move existing records.
TEST_F(FileDbTest, KeysThatMeetInOneDirectoryShareTheRecord) {
  ASSERT_TRUE(db.writeInt("商户信息", "\x01\x17", "r", 1));
  std::int32_t value = 0;
  ASSERT_TRUE(db.readInt("商户信息", "\x0c\x03", "r", value));
  EXPECT_EQ(value, 1);
}

// ---- record bytes ----

struct WriteCase {
  const char* name;
  std::function<bool(FileDb&, std::string*)> write;
  // A std::string rather than a C string, because many expected values contain zero bytes.
  std::string bytes;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WrittenBytes : public FileDbTest, public ::testing::WithParamInterface<WriteCase> {};

// The key "a" is the single byte 97, hence the directory name. The whole file is compared, so a
// header, a length field or a terminating zero added by the writer would fail the test.
TEST_P(WrittenBytes, AreTheValueAloneInItsFixedForm) {
  const auto& c = GetParam();
  ASSERT_TRUE(c.write(db, &error)) << error;
  EXPECT_EQ(hex(slurp(table() / "97" / "r.数据")), hex(c.bytes));
}

// Wraps one database call in a lambda with the signature the case tables need. The argument is
// pasted after "db.", so the e written inside it names the lambda's own error parameter. Commas
// are harmless since they stand within the call's parentheses.
#define WRITE(call) [](FileDb& db, std::string* e) { return db.call; }

// Numbers are stored with the low byte first, so 0x1234 becomes 34 12, and a bool takes four bytes
// like an int. Expected values that contain zeros are given with an explicit length, because
// building a string from a bare literal would stop at the first zero. The date-time 2.5 is stored
// as a plain double, whose top bytes are 04 40.
INSTANTIATE_TEST_SUITE_P(
    Types, WrittenBytes,
    ::testing::Values(
        WriteCase{"text ab", WRITE(writeText("商户信息", "a", "r", "ab", e)), "\x61\x62"},
        WriteCase{"text in GBK", WRITE(writeText("商户信息", "a", "r", "用户", e)),
                  "\xD3\xC3\xBB\xA7"},
        WriteCase{"int 1", WRITE(writeInt("商户信息", "a", "r", 1, e)), std::string("\1\0\0\0", 4)},
        WriteCase{"int -2", WRITE(writeInt("商户信息", "a", "r", -2, e)), "\xFE\xFF\xFF\xFF"},
        WriteCase{"bool true", WRITE(writeBool("商户信息", "a", "r", true, e)),
                  std::string("\1\0\0\0", 4)},
        WriteCase{"bool false", WRITE(writeBool("商户信息", "a", "r", false, e)),
                  std::string(4, '\0')},
        WriteCase{"byte 200", WRITE(writeByte("商户信息", "a", "r", 200, e)), "\xC8"},
        WriteCase{"short 0x1234", WRITE(writeShort("商户信息", "a", "r", 0x1234, e)), "\x34\x12"},
        WriteCase{"long", WRITE(writeLong("商户信息", "a", "r", 0x0102030405060708LL, e)),
                  "\x08\x07\x06\x05\x04\x03\x02\x01"},
        WriteCase{"float 1", WRITE(writeFloat("商户信息", "a", "r", 1.0f, e)),
                  std::string("\0\0\x80\x3F", 4)},
        WriteCase{"double 1", WRITE(writeDouble("商户信息", "a", "r", 1.0, e)),
                  std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
        WriteCase{"date-time 2.5", WRITE(writeDateTime("商户信息", "a", "r", 2.5, e)),
                  std::string("\0\0\0\0\0\0\x04\x40", 8)},
        WriteCase{"routine", WRITE(writeRoutine("商户信息", "a", "r", 0x11223344, e)),
                  "\x44\x33\x22\x11"},
        WriteCase{"bytes", WRITE(writeBytes("商户信息", "a", "r", std::string("\0\xFF\0", 3), e)),
                  std::string("\0\xFF\0", 3)}));

struct ReadCase {
  const char* name;
  std::string file;
  std::function<std::string(FileDb&)> read;  // the value read, as text
  std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadBack : public FileDbTest, public ::testing::WithParamInterface<ReadCase> {};

// The file is planted directly, so a mistake made in the same way by the writer and the reader
// cannot cancel out here.
TEST_P(ReadBack, DecodesTheFirstBytes) {
  const auto& c = GetParam();
  spit(table() / "97" / "r.数据", c.file);
  EXPECT_EQ(c.read(db), c.expected);
}

// Adapts a pointer to one of the read methods into a function that returns the value as text,
// which lets a single table hold reads of different types. The type T has to be named by the
// caller because it only appears as the output argument.
template <typename T, typename Read>
std::function<std::string(FileDb&)> reading(Read read) {
  return [read](FileDb& db) {
    T value{};
    // The error argument is passed explicitly because default arguments are not available through
    // a pointer to member. The word "failed" matches no expected value in the table, so a failed
    // read shows up as a mismatch.
    if (!(db.*read)("商户信息", "a", "r", value, nullptr)) return std::string("failed");
    if constexpr (std::is_same_v<T, std::string>) {
      return value;
    } else if constexpr (std::is_floating_point_v<T>) {
      char buffer[64];
      // %g keeps six significant digits, so 2958465 prints as 2.95846e+06. The exact upper bound
      // therefore needs a test of its own.
      std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
      return std::string(buffer);
    } else {
      // The unary plus promotes bool and the one- and two-byte integers to int, so they are
      // formatted as numbers.
      return std::to_string(+value);
    }
  };
}

// Copies the value in the byte order of the host, so it matches the low-byte-first record format
// on a little-endian machine.
std::string doubleBytes(double value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Short files are filled up with zeros, not by extending the sign: 34 12 read as an int is 0x1234
// = 4660, and a lone FF read as a short is 255, while FF FF is -1. Bytes beyond the type's size
// are ignored. A bool looks at all four bytes, so a 2 in the last one counts as true. Text stops
// at the first zero, whereas readBytes keeps the whole file.
INSTANTIATE_TEST_SUITE_P(
    Types, ReadBack,
    ::testing::Values(
        ReadCase{"int of two bytes", "\x34\x12", reading<std::int32_t>(&FileDb::readInt), "4660"},
        ReadCase{"int ignores extra bytes", std::string("\1\0\0\0\xFF", 5),
                 reading<std::int32_t>(&FileDb::readInt), "1"},
        ReadCase{"int negative", "\xFC\xFF\xFF\xFF", reading<std::int32_t>(&FileDb::readInt), "-4"},
        ReadCase{"text cut at zero", std::string("ab\0cd", 5),
                 reading<std::string>(&FileDb::readText), "ab"},
        ReadCase{"text from GBK", "\xD3\xC3\xBB\xA7", reading<std::string>(&FileDb::readText),
                 "用户"},
        ReadCase{"bytes whole", std::string("ab\0cd", 5), reading<std::string>(&FileDb::readBytes),
                 std::string("ab\0cd", 5)},
        ReadCase{"bool any non-zero", std::string("\0\0\0\2", 4), reading<bool>(&FileDb::readBool),
                 "1"},
        ReadCase{"bool zero", std::string(4, '\0'), reading<bool>(&FileDb::readBool), "0"},
        ReadCase{"byte unsigned", "\xFF", reading<std::uint8_t>(&FileDb::readByte), "255"},
        ReadCase{"short of one byte", "\xFF", reading<std::int16_t>(&FileDb::readShort), "255"},
        ReadCase{"short signed", "\xFF\xFF", reading<std::int16_t>(&FileDb::readShort), "-1"},
        ReadCase{"long", "\x08\x07\x06\x05\x04\x03\x02\x01",
                 reading<std::int64_t>(&FileDb::readLong), "72623859790382856"},
        ReadCase{"float", std::string("\0\0\xC0\x3F", 4), reading<float>(&FileDb::readFloat),
                 "1.5"},
        ReadCase{"double", doubleBytes(-0.25), reading<double>(&FileDb::readDouble), "-0.25"},
        ReadCase{"date-time as stored", doubleBytes(45000.5),
                 reading<double>(&FileDb::readDateTime), "45000.5"},
        ReadCase{"date-time clamped low", doubleBytes(-1e7), reading<double>(&FileDb::readDateTime),
                 "-657434"},
        ReadCase{"date-time clamped high", doubleBytes(1e7), reading<double>(&FileDb::readDateTime),
                 "2.95846e+06"},
        ReadCase{"routine as int", "\x44\x33\x22\x11", reading<std::int32_t>(&FileDb::readRoutine),
                 "287454020"}));

// Compares the number itself, since the text form in the table above would also accept
// neighbouring values. A date-time beyond the range is a successful read that returns the bound,
// not an error.
TEST_F(FileDbTest, DateTimeClampsToTheExactBounds) {
  spit(table() / "97" / "r.数据", doubleBytes(1e7));
  double value = 0;
  ASSERT_TRUE(db.readDateTime("商户信息", "a", "r", value));
  EXPECT_EQ(value, 2958465.0);
}

// ---- reads that fail ----

TEST_F(FileDbTest, EmptyRecordFileFailsAfterAHundredReads) {
  // The file exists but holds nothing, which the reader treats as a record that may still be
  // filled, so it retries before giving up.
  spit(table() / "97" / "r.数据", "");
  std::int32_t value = 99;
  EXPECT_FALSE(db.readInt("商户信息", "a", "r", value, &error));
  EXPECT_EQ(error, "读取失败");
  // A failed read leaves the caller's variable as it was, so a default set beforehand survives.
  EXPECT_EQ(value, 99);
  // The pauses are added up on the manual clock, so the test can check 100 ms of waiting without
  // spending it.
  EXPECT_EQ(clock.paused(), Millis(100));
}

// Absence is reported at once, with no retries, unlike an empty file. A missing table and a
// missing record give the same message, so a caller cannot tell them apart by the text.
TEST_F(FileDbTest, MissingRecordOrTableIsNotThere) {
  std::string text;
  EXPECT_FALSE(db.readText("商户信息", "a", "r", text, &error));
  EXPECT_EQ(error, "不存在");
  error.clear();
  EXPECT_FALSE(db.readText("没有的表", "a", "r", text, &error));
  EXPECT_EQ(error, "不存在");
  EXPECT_EQ(clock.paused(), Millis(0));
}

TEST_F(FileDbTest, WriteIntoAMissingTableFailsAfterItsAttempts) {
  EXPECT_FALSE(db.writeInt("没有的表", "a", "r", 1, &error));
  EXPECT_EQ(error, "写入失败");
  // The failed write must not leave a table behind as a side effect of making key directories.
  EXPECT_FALSE(fs::exists(dir.path() / "设置22" / "没有的表"));
  error.clear();
  EXPECT_FALSE(db.writeText("没有的表", "a", "r", "x", &error));
  EXPECT_EQ(error, "写入失败");
  // The clock's total covers both writes above. The 98 ms are the gaps between 99 text attempts,
  // so the int write added no pause.
  EXPECT_EQ(clock.paused(), Millis(98));  // text waits 1 ms between its 99 attempts
}

// The message is written only on failure and is not cleared on success. Callers must judge by the
// return value and clear the string themselves if they reuse it.
TEST_F(FileDbTest, ErrorTextIsLeftAloneOnSuccess) {
  error = "earlier";
  ASSERT_TRUE(db.writeText("商户信息", "a", "r", "x", &error));
  std::string text;
  ASSERT_TRUE(db.readText("商户信息", "a", "r", text, &error));
  EXPECT_EQ(error, "earlier");
}

// ---- checks and their messages ----

struct MessageCase {
  const char* name;
  std::function<bool(FileDb&, std::string*)> call;
  const char* message;  // "" for a silent failure
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class OnANewObject : public ::testing::TestWithParam<MessageCase> {};

// The open check comes before the others. The date-time case shows this: with an open database an
// empty key gives a different message, but here the closed database is reported first.
TEST_P(OnANewObject, EveryOperationSaysTheDatabaseIsNotOpen) {
  FileDb fresh;
  std::string message;
  EXPECT_FALSE(GetParam().call(fresh, &message));
  EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OnANewObject,
    ::testing::Values(
        MessageCase{"createTable", WRITE(createTable("t", e)), "库没有打开"},
        MessageCase{"deleteTable", WRITE(deleteTable("t", e)), "库没有打开"},
        MessageCase{"writeText", WRITE(writeText("t", "k", "r", "x", e)), "库没有打开"},
        MessageCase{"writeInt", WRITE(writeInt("t", "k", "r", 1, e)), "库没有打开"},
        MessageCase{"addInt", WRITE(addInt("t", "k", "r", 1, e)), "库没有打开"},
        MessageCase{"deleteRecord", WRITE(deleteRecord("t", "k", "r", e)), "库没有打开"},
        MessageCase{
            "keyDirectory",
            [](FileDb& db, std::string* e) { return !db.keyDirectory("t", "k", e).empty(); },
            "库没有打开"},
        MessageCase{"readText",
                    [](FileDb& db, std::string* e) {
                      std::string v;
                      return db.readText("t", "k", "r", v, e);
                    },
                    "库没有打开"},
        MessageCase{"readDateTime empty key",
                    [](FileDb& db, std::string* e) {
                      // The key is empty on purpose, to see which of the two checks answers.
                      double v;
                      return db.readDateTime("t", "", "r", v, e);
                    },
                    "库没有打开"}));

class Checks : public FileDbTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Checks, RefuseWithTheirMessage) {
  const auto& c = GetParam();
  // Counts everything below the temporary directory, which at this point is the database directory
  // and its table. An equal count afterwards shows that a refused call neither added nor removed
  // an entry, including for names such as "../逃出" that stay within this directory.
  const auto before = std::distance(fs::recursive_directory_iterator(dir.path()),
                                    fs::recursive_directory_iterator());
  EXPECT_FALSE(c.call(db, &error));
  EXPECT_EQ(error, c.message);
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path()),
                          fs::recursive_directory_iterator()),
            before)
      << "nothing may be created";
}

// The pointers are captured by value and the strings they point to are not copied, so pass
// literals or other text that outlives the test run.
std::function<bool(FileDb&, std::string*)> readingText(const char* table, const char* key) {
  return [=](FileDb& db, std::string* e) {
    std::string v;
    return db.readText(table, key, "r", v, e);
  };
}

// The messages differ by operation and must not be unified by accident. An empty key gives "表标识无效"
// from writeText, "标识无效" from writeInt and readText, and no message at all from writeBytes,
// readInt and deleteRecord. An empty table name counts as a missing table, while names with a path
// separator, a bar or only dots are refused for their characters.
INSTANTIATE_TEST_SUITE_P(Messages, Checks,
                         ::testing::
                             Values(MessageCase{"createTable exists",
                                                WRITE(createTable("商户信息", e)), "表已存在"},
                                    MessageCase{"createTable empty", WRITE(createTable("", e)),
                                                "表名长度不能低于1字节"},
                                    MessageCase{"createTable bar", WRITE(createTable("a|b", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"createTable slash",
                                                WRITE(createTable("../逃出", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"createTable dotdot", WRITE(createTable("..", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"createTable dot", WRITE(createTable(".", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"deleteTable missing",
                                                WRITE(deleteTable("没有", e)), "表不存在"},
                                    MessageCase{"deleteTable dotdot", WRITE(deleteTable("..", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"deleteTable bar", WRITE(deleteTable("a|b", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"writeText empty table",
                                                WRITE(writeText("", "k", "r", "x", e)), "表不存在"},
                                    MessageCase{"writeText escaping table",
                                                WRITE(writeText("..", "k", "r", "x", e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{"writeInt table with slash",
                                                WRITE(writeInt("商户信息/97", "k", "r", 1, e)),
                                                "表名不能使用特殊符号"},
                                    MessageCase{
                                        "writeText escaping record",
                                        WRITE(writeText("商户信息", "k", "../../../逃出", "x", e)),
                                        "记录名不能使用特殊符号"},
                                    MessageCase{"deleteRecord escaping record",
                                                WRITE(deleteRecord("商户信息", "k", "../../x", e)),
                                                "记录名不能使用特殊符号"},
                                    MessageCase{"writeText empty text",
                                                WRITE(writeText("商户信息", "a", "r", "", e)),
                                                "禁止空数据"},
                                    MessageCase{"writeBytes no bytes",
                                                WRITE(writeBytes("商户信息", "a", "r", "", e)),
                                                "禁止空数据"},
                                    MessageCase{"writeText empty key",
                                                WRITE(writeText("商户信息", "", "r", "x", e)),
                                                "表标识无效"},
                                    MessageCase{
                                        "writeInt empty key",
                                        WRITE(writeInt("商户信息", "", "r", 1, e)), "标识无效"},
                                    MessageCase{
                                        "writeDouble empty key",
                                        WRITE(writeDouble("商户信息", "", "r", 1, e)), "标识无效"},
                                    MessageCase{"writeBytes empty key",
                                                WRITE(writeBytes("商户信息", "", "r", "x", e)), ""},
                                    MessageCase{
                                        "addInt empty key",
                                        WRITE(addInt("商户信息", "", "r", 1, e)), "标识无效"},
                                    MessageCase{"addDouble empty key",
                                                WRITE(addDouble("商户信息", "", "r", 1, e)),
                                                "标识无效"},
                                    MessageCase{
                                        "readText empty key", readingText("商户信息", ""),
                                        "标识无效"},
                                    MessageCase{"readText empty table",
                                                readingText("", "k"), "表不存在"},
                                    MessageCase{"readInt empty key",
                                                [](FileDb& db, std::string* e) {
                                                  std::int32_t v;
                                                  return db.readInt("商户信息", "", "r", v, e);
                                                },
                                                ""},
                                    MessageCase{"deleteRecord empty key",
                                                WRITE(deleteRecord("商户信息", "", "r", e)), ""},
                                    MessageCase{"keyDirectory empty key",
                                                [](FileDb& db, std::string* e) {
                                                  // keyDirectory has no bool result; an empty string
                                                  // is its sign of failure, so the lambda turns that
                                                  // into false.
                                                  return !db.keyDirectory("商户信息", "", e)
                                                              .empty();
                                                },
                                                ""}));

// This failure does change the output: the call returns false with a message, yet stores the
// current time. The value is bracketed by two clock readings, since it cannot be known exactly.
TEST_F(FileDbTest, ReadDateTimeWithoutKeyGivesNow) {
  double value = 0;
  const double before = currentAutomationDate();
  EXPECT_FALSE(db.readDateTime("商户信息", "", "r", value, &error));
  EXPECT_EQ(error, "标识错误");
  EXPECT_GE(value, before);
  EXPECT_LE(value, currentAutomationDate());
  EXPECT_GT(value, 43831.0);  // after 2020-01-01
}

// ---- databases ----

TEST(FileDbDatabase, CreateOnAnExistingDirectoryFailsButOpens) {
  TempDir dir;
  fs::create_directory(dir.path() / "设置22");
  FileDb db;
  std::string error;
  // False here means only that nothing new was created. The database is open all the same and no
  // message is given, so a caller that wants a usable database must ask isOpen.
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
    // The root lies one level below the temporary directory. If "../逃出" were followed, the result
    // would land next to "root", where the last check of this test looks for it.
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
  // A failed open does not close the database that was open before, which is why the name is still
  // "一".
  EXPECT_FALSE(db.openDatabase(dir.path().string(), "二"));
  EXPECT_EQ(db.databaseName(), "一");
  EXPECT_TRUE(db.openDatabase(dir.path().string(), "一"));
}

TEST(FileDbDatabase, DeleteRemovesEverythingAndLeavesTheObject) {
  TempDir dir;
  FileDb db;
  ASSERT_TRUE(db.createDatabase(dir.path().string(), "设置22"));
  ASSERT_TRUE(db.createTable("t"));
  ASSERT_TRUE(db.writeText("t", "k", "r", "x"));
  // Deleting works on the root and name passed in, not on the object's state. The object still
  // reports itself open although its directory is gone.
  EXPECT_TRUE(db.deleteDatabase(dir.path().string(), "设置22"));
  EXPECT_FALSE(fs::exists(dir.path() / "设置22"));
  EXPECT_TRUE(db.isOpen());
  // The second delete fails because there is nothing left to remove. The calls after it check that
  // an empty name, a parent reference and an empty root are refused, so that a delete cannot reach
  // beyond a named database.
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), "设置22"));
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), ""));
  EXPECT_FALSE(db.deleteDatabase(dir.path().string(), ".."));
  EXPECT_FALSE(db.deleteDatabase("", "tmp"));
  EXPECT_TRUE(fs::exists(dir.path()));
}

TEST_F(FileDbTest, DeleteTableRemovesItsRecords) {
  ASSERT_TRUE(db.writeText("商户信息", "a", "r", "x"));
  EXPECT_TRUE(db.deleteTable("商户信息", &error)) << error;
  EXPECT_FALSE(fs::exists(table()));
}

// ---- deleting records ----

TEST_F(FileDbTest, DeleteRecordRemovesTheFile) {
  ASSERT_TRUE(db.writeText("商户信息", "a", "r", "x"));
  EXPECT_TRUE(db.deleteRecord("商户信息", "a", "r", &error)) << error;
  EXPECT_FALSE(fs::exists(table() / "97" / "r.数据"));
  // Only the record file goes; its key directory stays, and other records of the same key may live
  // there.
  EXPECT_TRUE(fs::is_directory(table() / "97"));
}

// Success depends on the key directory and not on the file, so deleting the same record twice
// succeeds both times. Without the key directory the call fails, as the next test shows.
TEST_F(FileDbTest, DeleteRecordInAnExistingKeyDirectoryWithoutFileSucceeds) {
  fs::create_directories(table() / "97");
  EXPECT_TRUE(db.deleteRecord("商户信息", "a", "r", &error));
  EXPECT_FALSE(fs::exists(table() / "97" / "r.数据"));
}

TEST_F(FileDbTest, DeleteRecordWithoutKeyDirectoryFails) {
  EXPECT_FALSE(db.deleteRecord("商户信息", "a", "r", &error));
  // The failed delete must not create the directory it was looking for.
  EXPECT_FALSE(fs::exists(table() / "97"));
}

// ---- accumulating updates ----

TEST_F(FileDbTest, AddIntWrapsAtThirtyTwoBits) {
  ASSERT_TRUE(db.writeInt("商户信息", "a", "r", 2147483647));
  ASSERT_TRUE(db.addInt("商户信息", "a", "r", 5, &error)) << error;
  std::int32_t value = 0;
  ASSERT_TRUE(db.readInt("商户信息", "a", "r", value));
  // 2147483647 + 5 is 2147483652, and subtracting 2^32 leaves -2147483644. The overflow wraps and
  // is not reported as an error.
  EXPECT_EQ(value, -2147483644);
}

TEST_F(FileDbTest, AddDoubleAdds) {
  ASSERT_TRUE(db.writeDouble("商户信息", "a", "r", 1.5));
  ASSERT_TRUE(db.addDouble("商户信息", "a", "r", 2.25, &error)) << error;
  double value = 0;
  ASSERT_TRUE(db.readDouble("商户信息", "a", "r", value));
  // All three values are exact in binary, so comparing with == is sound.
  EXPECT_EQ(value, 3.75);
}

// An add does not start from zero when the record is absent. It also behaves differently from a
// plain read, which reports "不存在" at once: here the retries run for 100 ms and the message is
// "读取失败".
TEST_F(FileDbTest, AddOnAMissingRecordFailsAndWritesNoFile) {
  EXPECT_FALSE(db.addInt("商户信息", "a", "r", 5, &error));
  EXPECT_EQ(error, "读取失败");
  EXPECT_EQ(clock.paused(), Millis(100));
  EXPECT_FALSE(fs::exists(table() / "97" / "r.数据"));
  // An early return that kept the lock would block later updates in this process. Once try_lock
  // succeeds the test owns the lock and has to give it back.
  EXPECT_TRUE(recordLock().try_lock()) << "the lock is released on failure";
  recordLock().unlock();
}

TEST_F(FileDbTest, AddsFromManyThreadsAreAllKept) {
  ASSERT_TRUE(db.writeInt("商户信息", "a", "n", 0));
  constexpr int kThreads = 4, kAdds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      // Each thread opens its own object on the same directory, so a lock held inside one FileDb
      // would not be enough; the read and the write of an add must exclude other objects too. A
      // lost update would leave less than 4 * 100 = 400.
      FileDb own;
      own.openDatabase(root(), "设置22");
      for (int i = 0; i < kAdds; ++i) own.addInt("商户信息", "a", "n", 1);
    });
  }
  for (auto& t : threads) t.join();
  std::int32_t value = 0;
  ASSERT_TRUE(db.readInt("商户信息", "a", "n", value));
  EXPECT_EQ(value, kThreads * kAdds);
}

// After fork each process has its own copy of any in-memory mutex, so the adds can only be kept
// apart by something both processes see.
TEST_F(FileDbTest, AddsFromTwoProcessesAreAllKept) {
  ASSERT_TRUE(db.writeInt("商户信息", "a", "n", 0));
  ASSERT_TRUE(db.writeDouble("商户信息", "a", "d", 0));
  constexpr int kAdds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors. A normal return would let the
    // child's copy of the fixture delete the directory the parent is still using, and would carry
    // on with the remaining tests in a second process.
    if (pid == 0) {
      FileDb own;
      bool ok = own.openDatabase(root(), "设置22");
      for (int i = 0; i < kAdds && ok; ++i) {
        ok = own.addInt("商户信息", "a", "n", 1) && own.addDouble("商户信息", "a", "d", 0.5);
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The child's assertions would not reach the parent, so its exit status tells whether the open
    // and all adds succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::int32_t count = 0;
  double sum = 0;
  ASSERT_TRUE(db.readInt("商户信息", "a", "n", count));
  ASSERT_TRUE(db.readDouble("商户信息", "a", "d", sum));
  EXPECT_EQ(count, 2 * kAdds);
  // Steps of 0.5 add up exactly, giving 300 for 600 adds, so one lost update is visible without a
  // tolerance.
  EXPECT_EQ(sum, 2 * kAdds * 0.5);
}

// A reader next to a writer sees one whole value or the other, never a cut one.
TEST_F(FileDbTest, ReaderNeverSeesAHalfWrittenRecord) {
  const std::string longValue(4096, 'x');
  ASSERT_TRUE(db.writeText("商户信息", "a", "r", "y"));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    FileDb own;
    own.openDatabase(root(), "设置22");
    // Alternating between 4096 bytes and one byte makes a mixture easy to spot: a truncated file
    // or a partly written long value equals neither.
    for (int i = 0; i < 300; ++i) own.writeText("商户信息", "a", "r", i % 2 ? "y" : longValue);
    done = true;
  });
  int bad = 0;
  while (!done) {
    std::string value;
    std::string message;
    // readBytes returns the file without GBK conversion or a cut at zero, so nothing hides a
    // damaged value. A read that fails counts as bad too, because the record exists throughout.
    if (!db.readBytes("商户信息", "a", "r", value, &message) ||
        (value != "y" && value != longValue)) {
      ++bad;
    }
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

// ---- the remembered account ----

class RememberedAccountTest : public ::testing::Test {
 protected:
  // Neither "data" nor "smsdesk" exists at first, so start-up has to create the missing levels
  // itself.
  std::string root() const { return (dir.path() / "data" / "smsdesk").string(); }
  fs::path recordFile() const {
    return fs::path(root()) / "设置22" / "商户信息" / "211195" / "187167" / "用户.数据";
  }
  void writeRecord(std::string_view text) {
    FileDb db;
    ASSERT_TRUE(db.openDatabase(root(), "设置22"));
    ASSERT_TRUE(db.writeText("商户信息", "用户", "用户", text));
  }
  TempDir dir;
};

TEST_F(RememberedAccountTest, StartUpMakesTheDatabaseAndItsTables) {
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Clear);
  for (const char* table : {"归属地", "用户", "标识", "商户信息"}) {
    EXPECT_TRUE(fs::is_directory(fs::path(root()) / "设置22" / table)) << table;
  }
  // The mask removes the special mode bits and leaves the access rights, which must be 0700: the
  // directory holds the sealing key and the account record.
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RememberedAccountTest, SealedPasswordRoundTrips) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "密码pw16"));
  const std::string onDisk = slurp(recordFile());
  EXPECT_TRUE(onDisk.starts_with("bob|sealed1:")) << onDisk;
  // Searches for the ASCII tail of the password because those bytes are the same in UTF-8 and GBK.
  // The Chinese part would look different on disk even if stored unsealed.
  EXPECT_EQ(onDisk.find("pw16"), std::string::npos);

  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Fill);
  EXPECT_EQ(account.user, "bob");
  EXPECT_EQ(account.password, "密码pw16");
}

TEST_F(RememberedAccountTest, KeyFileIsTheUsersAlone) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  struct stat st;
  ASSERT_EQ(::stat(sealingKeyPath(root()).c_str(), &st), 0);
  // Read and write for the owner and nothing for others. The size is the 32 bytes of the raw key,
  // with no header or line end.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // A second seal reuses the key instead of replacing it.
  const std::string key = slurp(sealingKeyPath(root()));
  ASSERT_FALSE(sealPassword(root(), "other").empty());
  EXPECT_EQ(slurp(sealingKeyPath(root())), key);
}

TEST_F(RememberedAccountTest, SealingIsRandomised) {
  ASSERT_TRUE(fs::create_directories(root()));
  // The key is made by the first call and reused by the second, so the difference comes from the
  // sealing itself. Equality of two sealed texts thus says nothing about equality of passwords.
  EXPECT_NE(sealPassword(root(), "pw"), sealPassword(root(), "pw"));
}

struct RestoreCase {
  const char* name;
  std::string record;  // "" writes no record
  RememberedAccount::Action action;
  const char* user;
  const char* password;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public RememberedAccountTest, public ::testing::WithParamInterface<RestoreCase> {};

// The first read sets up the database, and the second sees the planted record. Writing raw bytes
// allows contents that writeRememberedAccount would not produce, such as the unsealed form.
TEST_P(Restore, GivesTheLoginBoxesWhatTheRecordHolds) {
  const auto& c = GetParam();
  readRememberedAccount(root());
  if (!c.record.empty()) spit(recordFile(), c.record);
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, c.action);
  EXPECT_EQ(account.user, c.user);
  EXPECT_EQ(account.password, c.password);
}

// Keep and Clear are distinct results: text without a bar leaves the boxes alone, while no record,
// empty text or bytes that are not valid GBK clear them. Parts after the second bar are ignored.
// If a sealed field cannot be opened, the user name is still filled in and the password stays
// empty; the sealed text must not appear as a password.
INSTANTIATE_TEST_SUITE_P(
    Records, Restore,
    ::testing::Values(RestoreCase{"plain older form", "bob|secret", RememberedAccount::Action::Fill,
                                  "bob", "secret"},
                      RestoreCase{"GBK user name", "\xD3\xC3\xBB\xA7|pw",
                                  RememberedAccount::Action::Fill, "用户", "pw"},
                      RestoreCase{"more than two parts", "bob|pw|x",
                                  RememberedAccount::Action::Fill, "bob", "pw"},
                      RestoreCase{"no bar keeps the boxes", "bob", RememberedAccount::Action::Keep,
                                  "", ""},
                      RestoreCase{"no record clears", "", RememberedAccount::Action::Clear, "", ""},
                      RestoreCase{"text cut to nothing clears", std::string(1, '\0'),
                                  RememberedAccount::Action::Clear, "", ""},
                      RestoreCase{"damaged sealed field", "bob|sealed1:AAAA",
                                  RememberedAccount::Action::Fill, "bob", ""},
                      RestoreCase{"sealed field not base64", "bob|sealed1:!!!",
                                  RememberedAccount::Action::Fill, "bob", ""},
                      RestoreCase{"foreign binary file", std::string("\x81\x01|\xFF\xFE\x02", 6),
                                  RememberedAccount::Action::Clear, "", ""}));

TEST_F(RememberedAccountTest, SealedWithAnotherKeyGivesNoPassword) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  // The replacement has the right length, so it is accepted as a key and the failure comes from
  // opening the seal.
  spit(sealingKeyPath(root()), std::string(32, 'k'));
  const auto account = readRememberedAccount(root());
  EXPECT_EQ(account.action, RememberedAccount::Action::Fill);
  EXPECT_EQ(account.user, "bob");
  EXPECT_EQ(account.password, "");
}

TEST_F(RememberedAccountTest, UnreadableKeyGivesNoPasswordAndWritesNothing) {
  readRememberedAccount(root());
  ASSERT_TRUE(writeRememberedAccount(root(), "bob", "pw"));
  const std::string before = slurp(recordFile());
  fs::remove(sealingKeyPath(root()));
  fs::create_directory(sealingKeyPath(root()));  // unreadable as a key, even for root

  EXPECT_EQ(readRememberedAccount(root()).password, "");
  // Without a usable key the write fails as a whole. It does not fall back to the unsealed form
  // that the reader still accepts, and the earlier record for bob is untouched.
  EXPECT_FALSE(writeRememberedAccount(root(), "alice", "pw2"));
  EXPECT_EQ(slurp(recordFile()), before) << "the plain password is never written";
}

TEST_F(RememberedAccountTest, KeyFileOfTheWrongLengthIsNotUsed) {
  ASSERT_TRUE(fs::create_directories(root()));
  spit(sealingKeyPath(root()), "short");
  EXPECT_EQ(sealPassword(root(), "pw"), "");
  // A field without the sealed prefix is returned unchanged and needs no key, which keeps older
  // unsealed records readable.
  EXPECT_EQ(unsealPassword(root(), "plain"), "plain");
}

TEST_F(RememberedAccountTest, UnwritableDataDirectoryLeavesTheBoxesEmpty) {
  // A regular file in the middle of the path makes creating the directory fail for every user,
  // including root, which permission bits would not.
  spit(dir.path() / "file", "not a directory");
  const std::string badRoot = (dir.path() / "file" / "smsdesk").string();
  const auto account = readRememberedAccount(badRoot);
  EXPECT_EQ(account.action, RememberedAccount::Action::Clear);
  EXPECT_FALSE(writeRememberedAccount(badRoot, "bob", "pw"));
  EXPECT_EQ(readRememberedAccount("").action, RememberedAccount::Action::Clear);
}

// The bar separates the user name from the password. Stored as it is, "a|b" would be read back as
// user "a" with password "b", so the write is refused and no record appears.
TEST_F(RememberedAccountTest, UserNameWithBarIsNotRemembered) {
  readRememberedAccount(root());
  EXPECT_FALSE(writeRememberedAccount(root(), "a|b", "pw"));
  EXPECT_FALSE(fs::exists(recordFile()));
}

TEST(DefaultDataRoot, FollowsXdgThenHome) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  // The values are copied before the first setenv, which may invalidate the pointers from getenv.
  // Afterwards those pointers serve only to tell a variable that was unset from one that was
  // empty.
  const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";

  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(defaultDataRoot(), "/x/data/smsdesk");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_DATA_HOME is ignored as if it were not set, so HOME decides.
  EXPECT_EQ(defaultDataRoot(), "/home/u/.local/share/smsdesk");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(defaultDataRoot(), "/home/u/.local/share/smsdesk");

  // The environment belongs to the whole process, so later tests would see the changed values. The
  // checks above are EXPECT and not ASSERT, so a mismatch does not skip this restoring.
  savedXdg ? ::setenv("XDG_DATA_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
