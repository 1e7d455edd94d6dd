/*
 * Keeps each value in a small file of its own, below a table directory and levels spelled from the
 * bytes of its key. createDatabase or openDatabase sets the root and name from which the table and
 * record calls build their paths. read and write check the address, then pass the value through
 * the Codec of its type, which decides the bytes on disk and what an empty key or value means. A
 * write renames a finished temporary over the record, and the two add calls hold a process lock
 * and a lock file around their read and write.
 */
#include "core/filedb/file_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <type_traits>
#include <utility>

#include "core/net/text.h"

namespace smsdesk {

namespace {

constexpr std::string_view kRecordSuffix = ".数据";
// Serialises adds between running copies; lives in the database directory.
constexpr std::string_view kAddLockFile = ".add.lock";
// With the 1 ms pause after each failed read, a record that stays empty or unreadable costs about
// 100 ms before the caller hears of it.
constexpr int kReads = 100;
constexpr int kWriteAttempts = 99;

// error may be null when the caller wants only the bool; the message is then dropped.
void fail(std::string* error, const char* message) {
  if (error) *error = message;
}

// A name that stays one directory entry: no separator, no "." or "..".
bool isPlainName(std::string_view name) {
  // A NUL is refused because c_str() would end the path there and reach another entry than the one
  // checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// An empty directory gives "/name", at the top of the file system, so callers refuse an empty root
// before they use the result.
std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// lstat does not follow links, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Unlike exists(), this follows links: a database may be a link to a directory.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing, an unreadable and an empty file all give "", which readWithRetries takes as "try
// again".
std::string readWholeFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return bytes;
}

// write() may take fewer bytes than it was given, so the loop goes on with the rest; a signal only
// repeats the call.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A write goes to ".~PID-N.tmp" beside its record first (replaceFile).
constexpr std::string_view kTempPrefix = ".~";
constexpr std::string_view kTempSuffix = ".tmp";

// A temporary file whose writer is gone: left by a copy that was killed or lost its power
// between the write and the rename. A living writer's file is left alone.
bool staleTemporary(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  long long pid = 0;
  std::size_t digits = 0;
  // Ten digits at most keep pid far from overflow. ".~4321-7.tmp" gives 4321 and stops at the "-"
  // that must follow.
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
    pid = pid * 10 + (name[digits++] - '0');
  // kill() reads zero and negative ids as process groups, so only a positive id that fits a pid_t
  // may reach it.
  if (digits == 0 || digits >= name.size() || name[digits] != '-' || pid <= 0 || pid > 0x7fffffff)
    return false;
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it lives under
  // another user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Once per process and database: the start of a copy removes what killed copies left behind.
void removeStaleTemporaries(const std::string& databaseDirectory) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    // The set is marked before the walk and the lock released, so a second open of the same path
    // returns at once and a long walk blocks nobody.
    if (!swept.insert(databaseDirectory).second) return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(databaseDirectory,
                                      fs::directory_options::skip_permission_denied, ec);
  // An error ends the walk quietly; what is left over stays for the next process that opens the
  // database.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code statusError;
    // is_regular_file follows links, so the second test is what passes over a link to a regular
    // file.
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    if (staleTemporary(it->path().filename().string())) fs::remove(it->path(), statusError);
  }
}

// The record appears whole or not at all: readers never meet a truncated or half-written
// file, which on Windows the exclusive open and the read retries take care of.
bool replaceFile(const std::string& directory, const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  // The pid keeps processes apart and the counter keeps threads apart, as in ".~4321-0.tmp" and
  // ".~4321-1.tmp". The file lies in the record's own directory because rename cannot cross file
  // systems.
  const std::string temp =
      join(directory, std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + std::string(kTempSuffix));
  // O_EXCL fails on a name that is taken; the next attempt of writeWithRetries comes with a new
  // counter value.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  // close() can report a delayed write error, so it counts too before the old record is replaced.
  if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// The lowest byte goes first whatever the host's byte order: 300 as 32 bits is 2C 01 00 00.
template <typename U>
std::string littleEndian(U value) {
  std::string bytes(sizeof(U), '\0');
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Missing high-order bytes read as zero; bytes beyond the width are ignored.
template <typename U>
U fromLittleEndian(std::string_view bytes) {
  // A record of just the two bytes 2C 01 still reads as 300 at any wider width.
  U value = 0;
  const std::size_t n = std::min(sizeof(U), bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast to unsigned char, a byte such as 0xFF could be sign-extended over the
    // higher bytes.
    value |= static_cast<U>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

// memcpy takes the bits unconverted: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
std::string encodeFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return littleEndian(bits);
}

std::string encodeDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return littleEndian(bits);
}

// Going through the integer pads a record shorter than four bytes with zeros instead of reading
// past its end.
float decodeFloat(std::string_view bytes) {
  const auto bits = fromLittleEndian<std::uint32_t>(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double decodeDouble(std::string_view bytes) {
  const auto bits = fromLittleEndian<std::uint64_t>(bytes);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The conversion keeps the bit pattern, so FF FF FF FF gives -1.
std::int32_t decodeInt(std::string_view bytes) {
  return static_cast<std::int32_t>(fromLittleEndian<std::uint32_t>(bytes));
}

// Held by FileDb::add between the read and the write; closing the descriptor drops it.
class AddLockFile {
 public:
  explicit AddLockFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0) {
      // flock waits for the current holder, and a signal during the wait only repeats the call. A
      // process that dies gives the lock up with its descriptor.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~AddLockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the descriptor twice and drop the lock early.
  AddLockFile(const AddLockFile&) = delete;
  AddLockFile& operator=(const AddLockFile&) = delete;

 private:
  int fd_;
};

// What sets the value types apart: the bytes on disk and a few rules around them. A read
// without a key fails silently unless the type says otherwise in readWithoutKey.
struct FixedWidth {
  static constexpr const char* kWriteWithoutKey = "标识无效";
  static constexpr bool kRefuseEmpty = false;
  // Text waits 1 ms between write attempts; the others yield before every attempt.
  static constexpr bool kTextPauses = false;
  // One empty template serves the fixed-width types; the DateTime codec hides it with its own
  // version.
  template <typename T>
  static void readWithoutKey(T&, std::string*) {}
};

// Declared without a body, so a type that has no specialization below fails to compile.
template <typename T>
struct Codec;

// Signed values pass through their unsigned twin, which keeps the shifts free of sign bits: an
// int16_t of -2 is stored as FE FF and comes back as -2.
template <typename T>
struct Integer : FixedWidth {
  using U = std::make_unsigned_t<T>;
  static std::string encode(T value) { return littleEndian(static_cast<U>(value)); }
  static T decode(std::string&& bytes) { return static_cast<T>(fromLittleEndian<U>(bytes)); }
};

template <>
struct Codec<std::uint8_t> : Integer<std::uint8_t> {};
template <>
struct Codec<std::int16_t> : Integer<std::int16_t> {};
template <>
struct Codec<std::int32_t> : Integer<std::int32_t> {};
template <>
struct Codec<std::int64_t> : Integer<std::int64_t> {};

// A bool takes four bytes, true being 01 00 00 00; any nonzero value in them reads as true.
template <>
struct Codec<bool> : FixedWidth {
  static std::string encode(bool value) { return littleEndian<std::uint32_t>(value ? 1 : 0); }
  static bool decode(std::string&& bytes) { return fromLittleEndian<std::uint32_t>(bytes) != 0; }
};

template <>
struct Codec<float> : FixedWidth {
  static std::string encode(float value) { return encodeFloat(value); }
  static float decode(std::string&& bytes) { return decodeFloat(bytes); }
};

template <>
struct Codec<double> : FixedWidth {
  static std::string encode(double value) { return encodeDouble(value); }
  static double decode(std::string&& bytes) { return decodeDouble(bytes); }
};

template <>
struct Codec<DateTime> : FixedWidth {
  static std::string encode(DateTime value) { return encodeDouble(value.days); }
  static DateTime decode(std::string&& bytes) {
    // A stored value outside the range comes back as the nearer bound: 3000000.0 reads as
    // 2958465.0.
    return {std::clamp(decodeDouble(bytes), -657434.0, 2958465.0)};
  }
  static void readWithoutKey(DateTime& value, std::string* error) {
    // The caller's value changes here although read() returns false: it becomes the present local
    // time.
    value.days = currentAutomationDate();
    fail(error, "标识错误");
  }
};

template <>
struct Codec<Routine> : FixedWidth {
  static std::string encode(Routine value) {
    // Only the low 32 bits of the address are kept, in the same form as an int32 record.
    return littleEndian(static_cast<std::uint32_t>(value.address));
  }
  static Routine decode(std::string&& bytes) { return {decodeInt(bytes)}; }
};

template <>
struct Codec<std::string> {
  static constexpr const char* kWriteWithoutKey = "表标识无效";
  // An empty file looks to readWithRetries like one that is not ready, so an empty text could be
  // written but never read back.
  static constexpr bool kRefuseEmpty = true;
  static constexpr bool kTextPauses = true;
  // Text is GBK on disk and UTF-8 in memory.
  static std::string encode(const std::string& value) { return utf8ToGbk(value); }
  static std::string decode(std::string&& bytes) {
    // Text ends at the first NUL; without one, find() gives npos and substr takes everything.
    return gbkToUtf8(std::string_view(bytes).substr(0, bytes.find('\0')));
  }
  static void readWithoutKey(std::string&, std::string* error) { fail(error, "标识无效"); }
};

template <>
struct Codec<Bytes> {
  static constexpr const char* kWriteWithoutKey = nullptr;  // fails without a message
  static constexpr bool kRefuseEmpty = true;
  static constexpr bool kTextPauses = false;
  // Returns a reference into the caller's value, so a large block is not copied before it is
  // written.
  static const std::string& encode(const Bytes& value) { return value.bytes; }
  static Bytes decode(std::string&& bytes) { return {std::move(bytes)}; }
  static void readWithoutKey(Bytes&, std::string*) {}
};

}  // namespace

// One mutex for the whole process. addRecord takes it, so a thread that holds it must not call
// add: std::mutex is not recursive. read and write do not take it.
std::mutex& recordLock() {
  static std::mutex lock;
  return lock;
}

// Whole days since 1899-12-30 in local time, with the time of day as the fraction: 1900-01-01
// 06:00 is 2.25.
double currentAutomationDate() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0. sys_days serves only to count calendar days here;
  // nothing is shifted to UTC.
  const sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  const sys_days epoch{year{1899} / December / 30};
  // Taken from the same now as the seconds, so the fraction belongs to the second broken down
  // above.
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  const double timeOfDay =
      (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + micros / 1e6) / 86400.0;
  return static_cast<double>((day - epoch).count()) + timeOfDay;
}

// Each pair of bytes becomes one directory level, written as decimal numbers without a gap: "AB1"
// (65, 66, 49) gives "6566/49/". An empty key gives no level at all, so the record calls refuse it
// beforehand.
std::string keyLevels(std::string_view gbkKey) {
  std::string levels;
  for (std::size_t i = 0; i < gbkKey.size(); i += 2) {
    levels += std::to_string(static_cast<unsigned char>(gbkKey[i]));
    // With an odd length, the last level holds one byte only.
    if (i + 1 < gbkKey.size()) levels += std::to_string(static_cast<unsigned char>(gbkKey[i + 1]));
    levels += '/';
  }
  return levels;
}

// ---- database and table operations ----

std::string FileDb::databaseDirectory() const { return join(root_, database_); }

std::string FileDb::tableDirectory(std::string_view table) const {
  return join(databaseDirectory(), table);
}

bool FileDb::createDatabase(std::string_view root, std::string_view name, std::string* error) {
  if (name.empty()) {
    fail(error, "0001|数据库名必须1字节以上");
    return false;
  }
  if (!isPlainName(name)) {
    fail(error, "数据库名不能使用特殊符号");
    return false;
  }
  // Both stay set even when the mkdir below fails, for example because the directory already
  // exists.
  root_ = root;
  database_ = name;
  // Without a root the name would land at the top of the file system.
  if (root_.empty()) return false;
  // mkdir makes one level only, so the root must exist.
  return ::mkdir(databaseDirectory().c_str(), 0777) == 0;
}

bool FileDb::openDatabase(std::string_view root, std::string_view name) {
  if (root.empty() || !isPlainName(name)) return false;
  if (!isDirectory(join(root, name))) return false;
  // Set only after the checks, so a failed open leaves the database opened before in use.
  root_ = root;
  database_ = name;
  removeStaleTemporaries(databaseDirectory());
  return true;
}

// Works on the root and name it is given and leaves root_ and database_ as they are, even when
// they name the same database.
bool FileDb::deleteDatabase(std::string_view root, std::string_view name) {
  if (root.empty() || !isPlainName(name)) return false;
  const std::string directory = join(root, name);
  // remove_all reports no error for a missing path, so without this test deleting nothing would
  // count as success.
  if (!exists(directory)) return false;
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  return !ec;
}

bool FileDb::tableChecks(std::string_view table, std::string* error) const {
  // The first check that fails chooses the message, so the order matters to whoever shows it.
  if (root_.empty()) {
    fail(error, "库没有打开");
    return false;
  }
  if (database_.empty()) {
    fail(error, "库不存在");
    return false;
  }
  if (table.empty()) {
    fail(error, "表名长度不能低于1字节");
    return false;
  }
  if (table.find('|') != std::string_view::npos || !isPlainName(table)) {
    fail(error, "表名不能使用特殊符号");
    return false;
  }
  return true;
}

bool FileDb::createTable(std::string_view table, std::string* error) {
  if (!tableChecks(table, error)) return false;
  const std::string directory = tableDirectory(table);
  if (exists(directory)) {
    fail(error, "表已存在");
    return false;
  }
  // Also covers a missing database directory, and another process making the table after the test
  // above.
  if (::mkdir(directory.c_str(), 0777) != 0) {
    fail(error, "创建表失败");
    return false;
  }
  return true;
}

bool FileDb::deleteTable(std::string_view table, std::string* error) {
  if (!tableChecks(table, error)) return false;
  const std::string directory = tableDirectory(table);
  // Needed for the message, since remove_all takes a missing directory as success.
  if (!exists(directory)) {
    fail(error, "表不存在");
    return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  return !ec;
}

// ---- record operations ----

bool FileDb::recordChecks(const RecordAddress& at, std::string* error) const {
  if (root_.empty()) {
    fail(error, "库没有打开");
    return false;
  }
  if (database_.empty()) {
    fail(error, "库不存在");
    return false;
  }
  if (at.table.empty()) {
    fail(error, "表不存在");
    return false;
  }
  // Names become path parts here: none may lead out of its own directory.
  if (!isPlainName(at.table)) {
    fail(error, "表名不能使用特殊符号");
    return false;
  }
  // "." and ".." need no refusal here: the suffix is always appended, so they become ordinary file
  // names.
  if (at.record.find('/') != std::string::npos || at.record.find('\0') != std::string::npos) {
    fail(error, "记录名不能使用特殊符号");
    return false;
  }
  return true;
}

// Table "t", key "AB1" and record "r" give "t/6566/49/r.数据" below the database. The key is spelled
// from its GBK bytes, while the record name goes in unchanged.
std::string FileDb::recordFile(const RecordAddress& at) const {
  return tableDirectory(at.table) + "/" + keyLevels(utf8ToGbk(at.key)) + at.record +
         std::string(kRecordSuffix);
}

// An empty key gives "" without a message. The path returned need not exist.
std::string FileDb::path(const RecordAddress& at, std::string* error) {
  if (!recordChecks(at, error) || at.key.empty()) return {};
  return recordFile(at);
}

// Makes the levels from the top down, since mkdir needs the parent. The table directory itself is
// not made, so a write to a missing table fails later, in replaceFile.
std::string FileDb::makeKeyDirectory(const RecordAddress& at) const {
  std::string directory = tableDirectory(at.table);
  const std::string levels = keyLevels(utf8ToGbk(at.key));
  std::size_t start = 0;
  while (start < levels.size()) {
    // keyLevels ends every level with "/", so find() succeeds each time and the loop stops exactly
    // at the end.
    const std::size_t end = levels.find('/', start);
    directory += '/';
    directory.append(levels, start, end - start);
    ::mkdir(directory.c_str(), 0777);  // a level that exists stays as it is
    start = end + 1;
  }
  return directory + "/";
}

bool FileDb::remove(const RecordAddress& at, std::string* error) {
  if (!recordChecks(at, error) || at.key.empty()) return false;
  const std::string file = recordFile(at);
  // The old content is overwritten before the name goes. O_CREAT makes a missing record first, so
  // removing one succeeds too if its key directory exists.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    writeAll(fd, "\xBF\xD5");  // "空"
    ::close(fd);
  }
  // The overwrite is best effort; this result alone decides.
  return ::unlink(file.c_str()) == 0;
}

bool FileDb::readWithRetries(const std::string& path, std::string& bytes) {
  for (int read = 0; read < kReads; ++read) {
    bytes = readWholeFile(path);
    // Empty means "not ready", which is why write refuses the values that could encode to nothing.
    if (!bytes.empty()) return true;
    clock_->pause(Millis(1));
  }
  return false;
}

bool FileDb::writeWithRetries(const std::string& directory, const std::string& path,
                              std::string_view bytes, bool textPauses) {
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    // Non-text values call pause(0) before the first attempt as well; text starts at once and
    // waits at most 98 times 1 ms.
    if (!textPauses) {
      clock_->pause(Millis(0));
    } else if (attempt > 1) {
      clock_->pause(Millis(1));
    }
    // Each attempt starts over with a new temporary file, so a failed one leaves the old record
    // whole.
    if (replaceFile(directory, path, bytes)) return true;
  }
  return false;
}

template <RecordValue T>
bool FileDb::read(const RecordAddress& at, T& value, std::string* error) {
  if (!recordChecks(at, error)) return false;
  if (at.key.empty()) {
    // The one failure that can change value, and only for the types whose codec does so.
    Codec<T>::readWithoutKey(value, error);
    return false;
  }
  const std::string file = recordFile(at);
  // Tested first so that a missing record is reported at once rather than after all the read
  // retries.
  if (!exists(file)) {
    fail(error, "不存在");
    return false;
  }
  std::string bytes;
  if (!readWithRetries(file, bytes)) {
    fail(error, "读取失败");
    return false;
  }
  value = Codec<T>::decode(std::move(bytes));
  return true;
}

// The decoding of read() for bytes already in hand. No check for emptiness is made: an empty
// string gives 0 for the integer types.
template <RecordValue T>
T decodeRecord(std::string bytes) {
  return Codec<T>::decode(std::move(bytes));
}

template <RecordValue T>
bool FileDb::write(const RecordAddress& at, const T& value, std::string* error) {
  using C = Codec<T>;
  if (!recordChecks(at, error)) return false;
  if (at.key.empty()) {
    // Bytes has a null message here, so its write fails with error untouched.
    if (C::kWriteWithoutKey) fail(error, C::kWriteWithoutKey);
    return false;
  }
  const auto& bytes = C::encode(value);  // a temporary for most types, kept alive here
  if (C::kRefuseEmpty && bytes.empty()) {
    fail(error, "禁止空数据");
    return false;
  }
  // Directories are made only once the value is accepted, so a refused write leaves no empty
  // levels behind.
  const std::string directory = makeKeyDirectory(at);
  const std::string file = directory + at.record + std::string(kRecordSuffix);
  if (!writeWithRetries(directory, file, bytes, C::kTextPauses)) {
    fail(error, "写入失败");
    return false;
  }
  return true;
}

// The templates are defined in this .cpp, so other files can link only the types listed here. A
// new value type needs a Codec and a line below.
#define SMSDESK_RECORD_VALUE(T)                                                 \
  template bool FileDb::read<T>(const RecordAddress&, T&, std::string*);        \
  template bool FileDb::write<T>(const RecordAddress&, const T&, std::string*); \
  template T decodeRecord<T>(std::string);
SMSDESK_RECORD_VALUE(std::uint8_t)
SMSDESK_RECORD_VALUE(std::int16_t)
SMSDESK_RECORD_VALUE(std::int32_t)
SMSDESK_RECORD_VALUE(std::int64_t)
SMSDESK_RECORD_VALUE(float)
SMSDESK_RECORD_VALUE(double)
SMSDESK_RECORD_VALUE(bool)
SMSDESK_RECORD_VALUE(DateTime)
SMSDESK_RECORD_VALUE(std::string)
SMSDESK_RECORD_VALUE(Routine)
SMSDESK_RECORD_VALUE(Bytes)
#undef SMSDESK_RECORD_VALUE

// ---- accumulating updates ----

bool FileDb::addRecord(const RecordAddress& at,
                       const std::function<std::string(std::string_view)>& add,
                       std::string* error) {
  if (!recordChecks(at, error)) return false;
  if (at.key.empty()) {
    fail(error, "标识无效");
    return false;
  }
  const std::string directory = makeKeyDirectory(at);
  const std::string file = directory + at.record + std::string(kRecordSuffix);

  // The mutex comes first and the file lock second in every add, so two threads cannot each wait
  // for the other's lock.
  std::lock_guard processLock(recordLock());
  // Two running copies would otherwise each read the old value and one update would be lost.
  AddLockFile copiesLock(join(databaseDirectory(), kAddLockFile));
  std::string bytes;
  // A missing record does not count as zero: the add fails after all the retries, so a total must
  // be written once before the first add.
  if (!readWithRetries(file, bytes)) {
    fail(error, "读取失败");
    return false;
  }
  // add(bytes) runs once, before the attempts, so a retry writes the same sum and never adds
  // twice.
  if (!writeWithRetries(directory, file, add(bytes), false)) {
    fail(error, "写入失败");
    return false;
  }
  return true;
}

bool FileDb::add(const RecordAddress& at, std::int32_t amount, std::string* error) {
  return addRecord(
      at,
      [amount](std::string_view bytes) {
        // A double holds the sum of two 32-bit integers exactly, so nothing is rounded or
        // overflows here.
        const double sum = static_cast<double>(decodeInt(bytes)) + static_cast<double>(amount);
        const auto whole = static_cast<std::int64_t>(sum);
        // Keeps the low 32 bits, so the total wraps: 2147483647 + 1 is stored as 00 00 00 80 and
        // reads as -2147483648.
        return littleEndian(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
      },
      error);
}

// The type of amount chooses the overload and with it the encoding, so it must match the type the
// record was written with; four bytes of an int32 would be read here as part of a double.
bool FileDb::add(const RecordAddress& at, double amount, std::string* error) {
  return addRecord(
      at, [amount](std::string_view bytes) { return encodeDouble(decodeDouble(bytes) + amount); },
      error);
}

}  // namespace smsdesk
