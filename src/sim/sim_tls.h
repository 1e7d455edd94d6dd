// A throw-away certificate authority and the segment service's certificate, made at start.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace smsdesk::sim {

struct TlsIdentity {
  X509* cert = nullptr;     // leaf, signed by the CA
  EVP_PKEY* key = nullptr;  // leaf key
  std::string caPem, certPem, keyPem;
  ~TlsIdentity();
};

// Leaf certificate carrying every address as an IP SAN (plus DNS "localhost").
// False with a reason in `error` on failure.
bool makeTlsIdentity(const std::vector<std::string>& ipAddresses, TlsIdentity& out,
                     std::string& error);

}  // namespace smsdesk::sim
