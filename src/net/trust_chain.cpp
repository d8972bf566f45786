/*
 * Checks a server's DER chain against the certificates of one CA file with OpenSSL, and gives an
 * empty string when it verifies or a text for whatever stopped it. The first certificate is the
 * one being proved; the others go in as untrusted links, which can lead to a CA but cannot stand
 * as one. Owning pointers free the OpenSSL objects on every early return. No state is kept between
 * calls.
 */
#include "net/trust_chain.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace net {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Frees the certificates together with the stack, so whatever has been pushed belongs to the
// stack.
void free_certs(STACK_OF(X509) * s) {
  sk_X509_pop_free(s, X509_free);
}
using Certs = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), free_certs>>;

Cert from_der(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 moves p past the bytes it consumed; the length check below relies on that.
  Cert c(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes mean it was not one certificate.
  if (c && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) c.reset();
  return c;
}

}  // namespace

std::string verify_chain_with_ca(const std::vector<std::string>& chain_der,
                                 const std::filesystem::path& ca_file, const std::string& host) {
  if (chain_der.empty()) return "no certificate";
  if (host.empty()) return "no host name";
  if (ca_file.empty()) return "no CA file";
  ERR_clear_error();
  Store store(X509_STORE_new());
  if (!store) return "out of memory";
  // The deployment's CA alone: the system's are the engine's business. A pipe or device named
  // as the CA file would block the load, so only a regular file of sane size is opened.
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(ca_file, ec);
  // The order matters: the size is asked only of a regular file, and ec is tested after file_size
  // has set it.
  const bool sane = regular && std::filesystem::file_size(ca_file, ec) <= 16u * 1024 * 1024 && !ec;
  if (!sane || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1) {
    ERR_clear_error();
    return "CA file cannot be read or holds no certificate: " + ca_file.string();
  }
  Cert leaf = from_der(chain_der.front());
  if (!leaf) return "the server's certificate cannot be read";
  Certs untrusted(sk_X509_new_null());
  if (!untrusted) return "out of memory";
  for (size_t i = 1; i < chain_der.size(); ++i) {
    Cert c = from_der(chain_der[i]);
    if (!c) return "a certificate of the chain cannot be read";
    if (!sk_X509_push(untrusted.get(), c.get())) return "out of memory";
    // Ownership passes only after a successful push: releasing earlier would leak on failure,
    // keeping it would free the certificate twice.
    c.release();
  }
  StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
    return "out of memory";
  // A get0 pointer stays owned by ctx and must not be freed here.
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is matched against the certificate's IP entries, a name against its DNS names.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    ERR_clear_error();
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
      return "unusable host name";
  }
  const int ok = X509_verify_cert(ctx.get());
  // The reason is read from the context, not the error queue, so clearing the queue loses nothing.
  const int error = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return {};
  return X509_verify_cert_error_string(error);
}

}  // namespace net
