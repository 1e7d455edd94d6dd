// The account remembered between runs: the FileDb record "商户信息" / "用户" / "用户" in the
// database "设置22" under the per-user data directory, holding user name + "|" + the password
// sealed for this user. The plain password is never written.
#pragma once

#include <string>
#include <string_view>

namespace smsdesk {

inline constexpr std::string_view kSettingsDatabase = "设置22";
inline constexpr std::string_view kAccountTable = "商户信息";
inline constexpr std::string_view kAccountKey = "用户";
inline constexpr std::string_view kAccountRecord = "用户";
// Marks a sealed password field; a field without it is the older plain form. The key of
// "sealed2:" is kept in the desktop's Secret Service; that of "sealed1:" in a key file in the
// data directory, used only where no Secret Service answers.
inline constexpr std::string_view kSealedPrefix = "sealed1:";
inline constexpr std::string_view kSealedInServicePrefix = "sealed2:";

// $XDG_DATA_HOME/smsdesk, else $HOME/.local/share/smsdesk; "" when neither can be found.
std::string defaultDataRoot();
// The sealing key: 32 random bytes, readable by the user alone.
std::string sealingKeyPath(std::string_view root);

// kSealedInServicePrefix (or, with no Secret Service, kSealedPrefix) + base64(nonce |
// ciphertext); "" when no key can be read or made.
std::string sealPassword(std::string_view root, std::string_view password);
// A sealed field opened with the key; a field without the prefix as it stands; a sealed field
// that cannot be opened (other key, damaged, key unreadable) gives "".
std::string unsealPassword(std::string_view root, std::string_view field);

// What the login boxes get at start.
struct RememberedAccount {
  enum class Action {
    Keep,   // a record without "|": the boxes stay as they are
    Fill,   // user and password go into the boxes
    Clear,  // nothing readable was remembered: both boxes empty
  };
  Action action = Action::Clear;
  std::string user;
  std::string password;
};

// The record's text (as FileDb reads it) turned into what the boxes get; the password is
// unsealed with the key under `root`.
RememberedAccount rememberedAccountFromRecord(std::string_view root, std::string_view text);

// The start-up steps: creates the database and its four tables, opens it and reads the record.
RememberedAccount readRememberedAccount(std::string_view root);
// The login step: opens the database and writes the record with the password sealed.
// Writes nothing (false) when the password cannot be sealed or the user name holds "|".
bool writeRememberedAccount(std::string_view root, std::string_view user,
                            std::string_view password);

}  // namespace smsdesk
