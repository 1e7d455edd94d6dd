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
// *error, which is written only on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/net/clock.h"

namespace smsdesk {

// The one process-wide lock of the accumulating updates (addInt, addDouble).
std::mutex& recordLock();

// Days since 1899-12-30, the fraction being the time of day (local time).
double currentAutomationDate();

class FileDb {
 public:
  // Pauses between read and write retries go through the clock, so tests need not wait.
  explicit FileDb(Clock& clock = Clock::system()) : clock_(&clock) {}

  bool isOpen() const { return !root_.empty() && !database_.empty(); }
  const std::string& root() const { return root_; }
  const std::string& databaseName() const { return database_; }

  // Database and table operations.
  bool createDatabase(std::string_view root, std::string_view name, std::string* error = nullptr);
  bool openDatabase(std::string_view root, std::string_view name);
  bool deleteDatabase(std::string_view root, std::string_view name);
  bool createTable(std::string_view table, std::string* error = nullptr);
  bool deleteTable(std::string_view table, std::string* error = nullptr);
  bool deleteRecord(std::string_view table, std::string_view key, std::string_view record,
                    std::string* error = nullptr);
  // The key directory, ending with "/", or "" on failure.
  std::string keyDirectory(std::string_view table, std::string_view key,
                           std::string* error = nullptr);
  // The record file's path (no checks beyond those of keyDirectory), for diagnostics and tests.
  std::string recordPath(std::string_view table, std::string_view key, std::string_view record,
                         std::string* error = nullptr);

  // Typed reads.
  bool readByte(std::string_view table, std::string_view key, std::string_view record,
                std::uint8_t& value, std::string* error = nullptr);
  bool readShort(std::string_view table, std::string_view key, std::string_view record,
                 std::int16_t& value, std::string* error = nullptr);
  bool readInt(std::string_view table, std::string_view key, std::string_view record,
               std::int32_t& value, std::string* error = nullptr);
  bool readLong(std::string_view table, std::string_view key, std::string_view record,
                std::int64_t& value, std::string* error = nullptr);
  bool readFloat(std::string_view table, std::string_view key, std::string_view record,
                 float& value, std::string* error = nullptr);
  bool readDouble(std::string_view table, std::string_view key, std::string_view record,
                  double& value, std::string* error = nullptr);
  bool readBool(std::string_view table, std::string_view key, std::string_view record, bool& value,
                std::string* error = nullptr);
  // Days since 1899-12-30, clamped to [-657434, 2958465].
  bool readDateTime(std::string_view table, std::string_view key, std::string_view record,
                    double& value, std::string* error = nullptr);
  // UTF-8 text of the bytes up to the first zero byte.
  bool readText(std::string_view table, std::string_view key, std::string_view record,
                std::string& value, std::string* error = nullptr);
  // A routine address has no fixed width on 64-bit systems; the record stays the 4-byte int of
  // the file format and is read as one.
  bool readRoutine(std::string_view table, std::string_view key, std::string_view record,
                   std::int32_t& value, std::string* error = nullptr);
  // The whole file, undecoded.
  bool readBytes(std::string_view table, std::string_view key, std::string_view record,
                 std::string& value, std::string* error = nullptr);

  // Typed writes.
  bool writeByte(std::string_view table, std::string_view key, std::string_view record,
                 std::uint8_t value, std::string* error = nullptr);
  bool writeShort(std::string_view table, std::string_view key, std::string_view record,
                  std::int16_t value, std::string* error = nullptr);
  bool writeInt(std::string_view table, std::string_view key, std::string_view record,
                std::int32_t value, std::string* error = nullptr);
  bool writeLong(std::string_view table, std::string_view key, std::string_view record,
                 std::int64_t value, std::string* error = nullptr);
  bool writeFloat(std::string_view table, std::string_view key, std::string_view record,
                  float value, std::string* error = nullptr);
  bool writeDouble(std::string_view table, std::string_view key, std::string_view record,
                   double value, std::string* error = nullptr);
  bool writeBool(std::string_view table, std::string_view key, std::string_view record, bool value,
                 std::string* error = nullptr);
  bool writeDateTime(std::string_view table, std::string_view key, std::string_view record,
                     double value, std::string* error = nullptr);
  // UTF-8 in, GBK bytes on disk.
  bool writeText(std::string_view table, std::string_view key, std::string_view record,
                 std::string_view value, std::string* error = nullptr);
  bool writeRoutine(std::string_view table, std::string_view key, std::string_view record,
                    std::int32_t value, std::string* error = nullptr);
  bool writeBytes(std::string_view table, std::string_view key, std::string_view record,
                  std::string_view value, std::string* error = nullptr);

  // Read, add, write under recordLock and a lock file shared with other running copies.
  bool addInt(std::string_view table, std::string_view key, std::string_view record,
              std::int32_t amount, std::string* error = nullptr);
  bool addDouble(std::string_view table, std::string_view key, std::string_view record,
                 double amount, std::string* error = nullptr);

 private:
  bool recordChecks(std::string_view table, std::string_view record, std::string* error) const;
  bool tableChecks(std::string_view table, std::string* error) const;
  std::string databaseDirectory() const;
  std::string tableDirectory(std::string_view table) const;
  // emptyKeyMessage nullptr: an empty key fails without a message.
  bool readRecord(std::string_view table, std::string_view key, std::string_view record,
                  const char* emptyKeyMessage, std::string& bytes, std::string* error);
  bool writeRecord(std::string_view table, std::string_view key, std::string_view record,
                   const char* emptyKeyMessage, std::string_view bytes, bool refuseEmpty,
                   bool textPauses, std::string* error);
  std::string makeKeyDirectory(std::string_view table, std::string_view key) const;
  bool readWithRetries(const std::string& path, std::string& bytes);
  bool writeWithRetries(const std::string& directory, const std::string& path,
                        std::string_view bytes, bool textPauses);
  bool addRecord(std::string_view table, std::string_view key, std::string_view record,
                 const std::function<std::string(std::string_view)>& add, std::string* error);

  Clock* clock_;
  std::string root_;
  std::string database_;
};

// The key-to-path rule: the levels of a key's GBK bytes, each followed by "/".
std::string keyLevels(std::string_view gbkKey);

}  // namespace smsdesk
