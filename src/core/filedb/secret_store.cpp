#include "core/filedb/secret_store.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace smsdesk {

namespace {

// The few libsecret and GLib types this file needs, laid out as the libraries' headers lay
// them out (their ABI is stable); spelled here so that building needs neither header.
struct SchemaAttribute {
  const char* name;
  int type;  // SECRET_SCHEMA_ATTRIBUTE_STRING
};
struct Schema {
  const char* name;
  int flags;
  SchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};
struct GErrorView {
  unsigned domain;
  int code;
  char* message;
};

using LookupFn = char* (*)(const Schema*, void* cancellable, GErrorView** error, ...);
using StoreFn = int (*)(const Schema*, const char* collection, const char* label,
                        const char* password, void* cancellable, GErrorView** error, ...);
using ClearFn = int (*)(const Schema*, void* cancellable, GErrorView** error, ...);
using FreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GErrorView*);

struct SecretApi {
  LookupFn lookup = nullptr;
  StoreFn store = nullptr;
  ClearFn clear = nullptr;
  FreeFn free = nullptr;
  ErrorFreeFn errorFree = nullptr;
};

const Schema kSchema = {"org.smsdesk.SealingKey",
                        0,
                        {{"client", 0}, {"name", 0}, {nullptr, 0}},
                        0,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

// Opened once, on the first call, on whatever thread makes it; null when libsecret is absent
// or no session bus is named (then there is nothing to ask, and GLib is not loaded at all).
const SecretApi* secretApi() {
  static SecretApi api;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return;
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    api.lookup = reinterpret_cast<LookupFn>(::dlsym(lib, "secret_password_lookup_sync"));
    api.store = reinterpret_cast<StoreFn>(::dlsym(lib, "secret_password_store_sync"));
    api.clear = reinterpret_cast<ClearFn>(::dlsym(lib, "secret_password_clear_sync"));
    api.free = reinterpret_cast<FreeFn>(::dlsym(lib, "secret_password_free"));
    // GLib comes with libsecret; the handle's lookup scope covers its dependencies.
    api.errorFree = reinterpret_cast<ErrorFreeFn>(::dlsym(lib, "g_error_free"));
    loaded = api.lookup && api.store && api.clear && api.free && api.errorFree;
  });
  return loaded ? &api : nullptr;
}

}  // namespace

SecretLookup lookupClientSecret(std::string_view name) {
  SecretLookup out;
  const SecretApi* api = secretApi();
  if (!api) return out;
  const std::string key(name);
  GErrorView* error = nullptr;
  char* secret = api->lookup(&kSchema, nullptr, &error, "client", kSecretClientAttribute.data(),
                             "name", key.c_str(), static_cast<char*>(nullptr));
  if (error) {
    api->errorFree(error);
    if (secret) api->free(secret);
    return out;
  }
  if (!secret) {
    out.result = SecretResult::Missing;
    return out;
  }
  out.result = SecretResult::Found;
  out.secret = secret;
  api->free(secret);  // wipes it
  return out;
}

bool storeClientSecret(std::string_view name, std::string_view label, std::string_view secret) {
  const SecretApi* api = secretApi();
  if (!api) return false;
  const std::string key(name), text(label), value(secret);
  GErrorView* error = nullptr;
  const int ok =
      api->store(&kSchema, "default", text.c_str(), value.c_str(), nullptr, &error, "client",
                 kSecretClientAttribute.data(), "name", key.c_str(), static_cast<char*>(nullptr));
  if (error) api->errorFree(error);
  return ok && !error;
}

bool removeClientSecret(std::string_view name) {
  const SecretApi* api = secretApi();
  if (!api) return false;
  const std::string key(name);
  GErrorView* error = nullptr;
  api->clear(&kSchema, nullptr, &error, "client", kSecretClientAttribute.data(), "name",
             key.c_str(), static_cast<char*>(nullptr));
  if (error) {
    api->errorFree(error);
    return false;
  }
  return true;
}

}  // namespace smsdesk
