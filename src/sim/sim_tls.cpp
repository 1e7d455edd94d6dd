#include "sim_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <random>

namespace smsdesk::sim {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

bool addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

X509* newCert(EVP_PKEY* key, const std::string& commonName, long days) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  std::random_device rd;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(rd() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), days * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("smsdesk-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

std::string lastError() {
  unsigned long e = ERR_get_error();
  if (!e) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

TlsIdentity::~TlsIdentity() {
  if (cert) X509_free(cert);
  if (key) EVP_PKEY_free(key);
}

bool makeTlsIdentity(const std::vector<std::string>& ips, TlsIdentity& out, std::string& error) {
  EVP_PKEY* caKey = newKey();
  EVP_PKEY* leafKey = newKey();
  if (!caKey || !leafKey) {
    error = "key generation failed: " + lastError();
    return false;
  }
  X509* ca = newCert(caKey, "smsdesk-sim test CA", 3650);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  bool ok = addExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE") &&
            addExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExt(ca, ca, NID_subject_key_identifier, "hash") &&
            X509_sign(ca, caKey, EVP_sha256()) > 0;

  X509* leaf = newCert(leafKey, ips.empty() ? "localhost" : ips.front(), 825);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  std::string san = "DNS:localhost";
  for (const auto& ip : ips) san += ",IP:" + ip;
  ok = ok && addExt(leaf, ca, NID_basic_constraints, "critical,CA:FALSE") &&
       addExt(leaf, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
       addExt(leaf, ca, NID_ext_key_usage, "serverAuth") &&
       addExt(leaf, ca, NID_subject_alt_name, san) &&
       addExt(leaf, ca, NID_authority_key_identifier, "keyid:always") &&
       X509_sign(leaf, caKey, EVP_sha256()) > 0;
  if (!ok) {
    error = "certificate creation failed: " + lastError();
    X509_free(ca);
    X509_free(leaf);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(leafKey);
    return false;
  }
  out.caPem = pemOf(ca);
  out.certPem = pemOf(leaf);
  out.keyPem = pemOf(leafKey);
  out.cert = leaf;
  out.key = leafKey;
  X509_free(ca);
  EVP_PKEY_free(caKey);
  return true;
}

}  // namespace smsdesk::sim
