// FileDb: a key/value store made of directories and files.
//
// A database is a directory under a root, a table a subdirectory of it, and a record one
// file holding one typed value, addressed by table name, key and record name. The key is
// spread over directories made from its GBK bytes (two bytes' decimal texts per level), so
// that records written by the Windows client can be found here and the other way round.
//
// Names are UTF-8 in the API and on disk; keys and record contents follow the GBK byte rules
// (text values are UTF-8 in the API, GBK bytes in the file). Nothing is kept open or cached:
// every call rebuilds its paths and touches the file system.
//
// Failures are returned as false (or empty text); where there is a message it goes into
// *error, which is written only on failure. A failed read leaves the value as it was.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/net/clock.h"

namespace smsdesk {

// The one process-wide lock of the accumulating updates (FileDb::add).
std::mutex& recordLock();

// Days since 1899-12-30, the fraction being the time of day (local time).
double currentAutomationDate();

// Where one record lives. The names are copied, so an address may outlive what it was made of.
struct RecordAddress {
  RecordAddress(std::string_view tableName, std::string_view keyName, std::string_view recordName)
      : table(tableName), key(keyName), record(recordName) {}
  std::string table;
  std::string key;
  std::string record;
};

// The value types a record can hold besides the plain ones, each with its own on-disk form.
// The plain ones: std::uint8_t (1 byte), std::int16_t (2), std::int32_t (4), std::int64_t (8),
// float (4), double (8), bool (a 4-byte int, any non-zero true), and std::string: text, UTF-8
// here, GBK in the file, read up to the first zero byte and never written empty.

// Days since 1899-12-30 in an 8-byte double; reads clamp it to [-657434, 2958465], and a read
// without a key gives now.
struct DateTime {
  double days = 0;
  bool operator==(const DateTime&) const = default;
};

// A routine address has no fixed width on 64-bit systems; the record stays the 4-byte int of
// the file format and is read as one.
struct Routine {
  std::int32_t address = 0;
  bool operator==(const Routine&) const = default;
};

// The whole file, undecoded; never written empty.
struct Bytes {
  std::string bytes;
  bool operator==(const Bytes&) const = default;
};

template <class T>
concept RecordValue = std::same_as<T, std::uint8_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> || std::same_as<T, float> ||
    std::same_as<T, double> || std::same_as<T, bool> || std::same_as<T, DateTime> ||
    std::same_as<T, std::string> || std::same_as<T, Routine> || std::same_as<T, Bytes>;

class FileDb {
 public:
  // Pauses between read and write retries go through the clock, so tests need not wait.
  explicit FileDb(Clock& clock = Clock::system()) : clock_(&clock) {}

  bool isOpen() const { return !root_.empty() && !database_.empty(); }
  const std::string& root() const { return root_; }
  const std::string& databaseName() const { return database_; }

  // Database and table operations.
  bool createDatabase(std::string_view root, std::string_view name, std::string* error = nullptr);
  // The first open of a database in a process also removes the temporary files that copies
  // killed in the middle of a write left behind.
  bool openDatabase(std::string_view root, std::string_view name);
  bool deleteDatabase(std::string_view root, std::string_view name);
  bool createTable(std::string_view table, std::string* error = nullptr);
  bool deleteTable(std::string_view table, std::string* error = nullptr);

  // Record operations. The value type picks the on-disk form; name it where a literal would
  // deduce another type: write<std::string>(at, "text"), write<std::int64_t>(at, 1).
  template <RecordValue T>
  bool read(const RecordAddress& at, T& value, std::string* error = nullptr);
  template <RecordValue T>
  bool write(const RecordAddress& at, const T& value, std::string* error = nullptr);
  // Read, add, write under recordLock and a lock file shared with other running copies. An int
  // is added in double precision, truncated toward zero, and keeps its low 32 bits.
  bool add(const RecordAddress& at, std::int32_t amount, std::string* error = nullptr);
  bool add(const RecordAddress& at, double amount, std::string* error = nullptr);
  bool remove(const RecordAddress& at, std::string* error = nullptr);
  // The record file's path, or "" on failure; for diagnostics and tests.
  std::string path(const RecordAddress& at, std::string* error = nullptr);

 private:
  bool recordChecks(const RecordAddress& at, std::string* error) const;
  bool tableChecks(std::string_view table, std::string* error) const;
  std::string databaseDirectory() const;
  std::string tableDirectory(std::string_view table) const;
  std::string recordFile(const RecordAddress& at) const;
  // Creates the missing key levels; gives the key directory, ending with "/".
  std::string makeKeyDirectory(const RecordAddress& at) const;
  bool readWithRetries(const std::string& path, std::string& bytes);
  bool writeWithRetries(const std::string& directory, const std::string& path,
                        std::string_view bytes, bool textPauses);
  bool addRecord(const RecordAddress& at, const std::function<std::string(std::string_view)>& add,
                 std::string* error);

  Clock* clock_;
  std::string root_;
  std::string database_;
};

// The key-to-path rule: the levels of a key's GBK bytes, each followed by "/".
std::string keyLevels(std::string_view gbkKey);

// A record file's bytes read as a value of type T, as FileDb::read does.
template <RecordValue T>
T decodeRecord(std::string bytes);

}  // namespace smsdesk
