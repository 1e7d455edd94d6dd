// The desktop's Secret Service (the freedesktop.org standard, through libsecret), where the
// key that seals the remembered password is kept, apart from the data directory: a copy or a
// backup of that folder then holds nothing that opens the password.
//
// libsecret and the GLib it brings are opened on first use (the worker that reads or writes
// the remembered account), never at start-up. Without the library, a session bus or a service
// answering on it, every call reports "unavailable" and the caller keeps its key file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smsdesk {

enum class SecretResult { Found, Missing, Unavailable };

struct SecretLookup {
  SecretResult result = SecretResult::Unavailable;
  std::string secret;  // when Found
};

// The secret stored for this client under `name` (an attribute of the item, beside the one
// naming the client).
SecretLookup lookupClientSecret(std::string_view name);
// Stores (or replaces) it; false when no Secret Service took it.
bool storeClientSecret(std::string_view name, std::string_view label, std::string_view secret);
// Removes it; false when no Secret Service answered.
bool removeClientSecret(std::string_view name);

// The attribute that names this client on every item it stores.
inline constexpr std::string_view kSecretClientAttribute = "smsdesk";

}  // namespace smsdesk
