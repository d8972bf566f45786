#include "net/trust_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// The subject of a certificate in DER, found without decoding the rest (its public key above
// all, the costly part); empty when the bytes are not a certificate.
std::string_view der_subject(std::string_view der) {
  // One tag-length-value at `at`; false when it does not fit. Certificates use single-byte tags
  // and definite lengths of at most four bytes.
  const auto next = [](std::string_view& at, unsigned char& tag, std::string_view& whole,
                       std::string_view& content) {
    if (at.size() < 2) return false;
    tag = static_cast<unsigned char>(at[0]);
    std::size_t length = static_cast<unsigned char>(at[1]);
    std::size_t header = 2;
    if (length & 0x80) {
      const std::size_t bytes = length & 0x7f;
      if (bytes == 0 || bytes > 4 || at.size() < 2 + bytes) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i)
        length = (length << 8) | static_cast<unsigned char>(at[2 + i]);
      header += bytes;
    }
    if (at.size() - header < length) return false;
    whole = at.substr(0, header + length);
    content = at.substr(header, length);
    at.remove_prefix(header + length);
    return true;
  };
  unsigned char tag = 0;
  std::string_view whole, content;
  if (!next(der, tag, whole, content) || tag != 0x30) return {};  // Certificate
  std::string_view tbs_at = content;
  if (!next(tbs_at, tag, whole, content) || tag != 0x30) return {};  // TBSCertificate
  std::string_view field = content;
  if (!next(field, tag, whole, content)) return {};
  if (tag == 0xa0 && !next(field, tag, whole, content)) return {};  // version, then serial
  // signature algorithm, issuer, validity, subject
  for (int i = 0; i < 4; ++i)
    if (!next(field, tag, whole, content) || tag != 0x30) return {};
  return whole;
}

unsigned long name_hash(const X509_NAME* name) {
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  return ok ? hash : 0;
}

// The certificates of a PEM bundle, indexed by their subject's hash and decoded when a chain
// asks for that subject: a chain needs one or two of the bundle's hundred and more, and decoding
// them all costs a megabyte and more of memory and a good part of the first connection.
class BundleIndex {
 public:
  explicit BundleIndex(const std::string& bytes) {
    BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    if (!in) return;
    for (;;) {
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long length = 0;
      if (PEM_read_bio(in, &name, &header, &data, &length) != 1) break;
      const std::string_view kind(name);
      const bool trusted = kind == PEM_STRING_X509_TRUSTED;
      if (trusted || kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD) {
        std::string der(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        const std::string_view subject = der_subject(der);
        const auto* at = reinterpret_cast<const unsigned char*>(subject.data());
        if (X509_NAME* parsed =
                subject.empty() ? nullptr
                                : d2i_X509_NAME(nullptr, &at, static_cast<long>(subject.size()))) {
          entries_.push_back(Entry{name_hash(parsed), trusted, std::move(der)});
          X509_NAME_free(parsed);
        }
      }
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
    }
    BIO_free(in);
    ERR_clear_error();
  }

  // Adds the bundle's certificates of subject `name` to `store`, once each; whether there were.
  bool add_subject(X509_STORE* store, const X509_NAME* name) {
    const unsigned long hash = name_hash(name);
    std::lock_guard lock(mutex_);
    bool found = false;
    for (Entry& entry : entries_) {
      if (entry.hash != hash || entry.der.empty()) continue;
      const auto* at = reinterpret_cast<const unsigned char*>(entry.der.data());
      const long length = static_cast<long>(entry.der.size());
      X509* cert =
          entry.trusted ? d2i_X509_AUX(nullptr, &at, length) : d2i_X509(nullptr, &at, length);
      // Equal hashes of different names are possible, if rare.
      if (cert && X509_NAME_cmp(X509_get_subject_name(cert), name) == 0) {
        X509_STORE_add_cert(store, cert);
        entry.der = std::string();  // in the store now
        found = true;
      }
      X509_free(cert);
    }
    ERR_clear_error();
    return found;
  }

  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    unsigned long hash;
    bool trusted;     // a "TRUSTED CERTIFICATE", with its trust settings after it
    std::string der;  // empty once decoded
  };
  std::mutex mutex_;  // the store may verify several chains at once
  std::vector<Entry> entries_;
};

int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* ret) {
  auto* index = static_cast<BundleIndex*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || !index || !store || !index->add_subject(store, name)) return 0;
  // As OpenSSL's own folder lookup does: the answer is the store's object, lent without a
  // reference of its own.
  if (!X509_STORE_lock(store)) return 0;
  int found = 0;
  if (X509_OBJECT* held =
          X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name)) {
    X509* cert = X509_OBJECT_get0_X509(held);
    if (cert && X509_OBJECT_set1_X509(ret, cert) == 1) {
      X509_free(cert);
      found = 1;
    }
  }
  X509_STORE_unlock(store);
  return found;
}

void bundle_free(X509_LOOKUP* lookup) {
  delete static_cast<BundleIndex*>(X509_LOOKUP_get_method_data(lookup));
}

const X509_LOOKUP_METHOD* bundle_method() {
  // Kept to the end of the process, as the stores that use it are.
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("bundle by subject");
    if (m) {
      X509_LOOKUP_meth_set_get_by_subject(m, &bundle_by_subject);
      X509_LOOKUP_meth_set_free(m, &bundle_free);
    }
    return m;
  }();
  return method;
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

bool add_bundle_lookup(X509_STORE* store, const std::string& file) {
  // Through read_file: a pipe or device named as the bundle is refused, not waited on.
  std::string bytes;
  try {
    bytes = common::read_file(file);
  } catch (const common::FileError&) {
    return false;
  }
  const X509_LOOKUP_METHOD* method = bundle_method();
  if (!method) return false;
  auto index = std::make_unique<BundleIndex>(bytes);
  if (index->empty()) return false;
  // The store makes the lookup and frees it, with the index, when it is freed itself.
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, const_cast<X509_LOOKUP_METHOD*>(method));
  if (!lookup || X509_LOOKUP_get_method_data(lookup)) return false;
  X509_LOOKUP_set_method_data(lookup, index.release());
  return true;
}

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
    if (!file.empty()) add_bundle_lookup(store, file);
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
