#pragma once
// The certificates https clients verify servers with: the system CA bundle and folder that
// libcurl would load, plus an optional extra CA file. Decoding a bundle costs far more than a
// request to a local server, and clients are made anew often, so each store is built once per
// process and handed to every new connection. Clients of one store also resume each other's
// TLS sessions (a server cannot tell that from a new client's); a session verified under one
// store is never offered to a client of another.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLSH;
typedef struct x509_store_st X509_STORE;
typedef struct x509_st X509;

namespace net {

// Makes `store` find the CA certificates of the PEM bundle `file` by their subject, decoding
// each the first time a chain asks for it, as OpenSSL does with a hashed certificate folder.
// One bundle per store; false when the file cannot be read or holds no certificate.
bool add_bundle_lookup(X509_STORE* store, const std::string& file);

class TrustStore {
 public:
  // The store for `extra_ca_file` ("" for the system certificates alone). Null when the extra
  // file cannot be read or holds no certificate; `error` says why. The extra file is read at
  // once, the system certificates at the first TLS connection.
  static std::shared_ptr<const TrustStore> shared(const std::string& extra_ca_file,
                                                  std::string& error);

  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes every connection of `easy` verify with this store instead of loading the files again,
  // and resume the TLS sessions of this store's clients; verification itself (peer and host
  // name) stays as the handle sets it. The store must outlive the handle.
  void attach(CURL* easy) const;

  // The decoded certificates; null when no store could be made.
  X509_STORE* store() const;

 private:
  TrustStore(std::vector<X509*> extra, CURLSH* sessions)
      : extra_(std::move(extra)), sessions_(sessions) {}
  std::vector<X509*> extra_;  // the extra CA file's certificates
  CURLSH* sessions_;          // TLS sessions only: no cookies, connections or anything else
  mutable std::once_flag built_;
  mutable X509_STORE* store_ = nullptr;
};

}  // namespace net
