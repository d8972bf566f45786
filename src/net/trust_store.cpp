#include "net/trust_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/files.h"

namespace net {
namespace {

// Where libcurl looks when told nothing: its built-in bundle file and certificate folder.
void default_locations(std::string& file, std::string& folder) {
  CURL* easy = curl_easy_init();
  if (!easy) return;
  char* value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value) file = value;
  value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value) folder = value;
  curl_easy_cleanup(easy);
}

// Every certificate of a PEM file, owned by the caller; none when it cannot be read.
std::vector<X509*> read_pem_file(const std::string& path) {
  std::vector<X509*> out;
  // Through read_file: a pipe or device named as the CA file is refused, not waited on.
  std::string bytes;
  try {
    bytes = common::read_file(path);
  } catch (const common::FileError&) {
    return out;
  }
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (!in) return out;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (infos) {
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 && X509_up_ref(info->x509)) out.push_back(info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }
  ERR_clear_error();
  return out;
}

void add_all(X509_STORE* store, const std::vector<X509*>& certs) {
  // A certificate held already is no error.
  for (X509* cert : certs) X509_STORE_add_cert(store, cert);
}

void free_all(std::vector<X509*>& certs) {
  for (X509* cert : certs) X509_free(cert);
  certs.clear();
}

// The share may be used from more than one thread.
std::mutex& share_mutex() {
  static std::mutex m;
  return m;
}
void lock_share(CURL*, curl_lock_data, curl_lock_access, void*) {
  share_mutex().lock();
}
void unlock_share(CURL*, curl_lock_data, void*) {
  share_mutex().unlock();
}

CURLSH* session_share() {
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_share);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return nullptr;
  }
  return share;
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  X509_STORE* store = static_cast<const TrustStore*>(user)->store();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace

std::shared_ptr<const TrustStore> TrustStore::shared(const std::string& extra_ca_file,
                                                     std::string& error) {
  static std::mutex mutex;
  // Kept to the end of the process: the library that frees a store may be gone by then.
  static auto* cache = new std::map<std::string, std::shared_ptr<const TrustStore>>;
  std::lock_guard lock(mutex);
  error.clear();
  if (auto it = cache->find(extra_ca_file); it != cache->end()) return it->second;
  std::vector<X509*> extra;
  if (!extra_ca_file.empty()) {
    extra = read_pem_file(extra_ca_file);
    // A file that is not usable yet is tried again by the next client.
    if (extra.empty()) {
      error = "CA file cannot be read or holds no certificate: " + extra_ca_file;
      return nullptr;
    }
  }
  std::shared_ptr<const TrustStore> shared(new TrustStore(std::move(extra), session_share()));
  cache->emplace(extra_ca_file, shared);
  return shared;
}

TrustStore::~TrustStore() {
  if (sessions_) curl_share_cleanup(sessions_);
  if (store_) X509_STORE_free(store_);
  free_all(extra_);
}

X509_STORE* TrustStore::store() const {
  // The system bundle is decoded at the first connection that needs it, not before: a client
  // that only speaks plain HTTP, or one made at start-up, pays nothing for it.
  std::call_once(built_, [this] {
    X509_STORE* store = X509_STORE_new();
    if (!store) return;
    std::string file, folder;
    default_locations(file, folder);
    if (!file.empty()) {
      std::vector<X509*> system = read_pem_file(file);
      add_all(store, system);
      free_all(system);
    }
    // The folder is consulted by subject hash when a chain needs it, as libcurl does.
    if (!folder.empty()) X509_STORE_load_path(store, folder.c_str());
    add_all(store, extra_);
    // The flags libcurl gives its own stores: issuers from the store first, and a trusted
    // intermediate may end a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
    store_ = store;
  });
  return store_;
}

void TrustStore::attach(CURL* easy) const {
  // Nothing for libcurl to load per connection; the callback hands over the decoded store.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<TrustStore*>(this));
  if (sessions_) curl_easy_setopt(easy, CURLOPT_SHARE, sessions_);
}

}  // namespace net
