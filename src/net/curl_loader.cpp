// The libcurl functions of this program, each forwarding to the library loaded at the first
// call. Without the library every call fails the way libcurl fails for lack of memory or
// initialisation, so the clients report it as a transport failure.
#define CURL_DISABLE_TYPECHECK
#include "net/curl_loader.h"

#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "common/shared_library.h"

namespace {

constexpr char kLibrary[] = "libcurl.so.4";

// The pointers have the types of this file's own definitions below, which are libcurl's.
struct Api {
  std::string error;
  bool loaded = false;  // every function found
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;

  Api() {
    common::SharedLibrary library(kLibrary);
    library.bind(global_init, "curl_global_init");
    library.bind(easy_init, "curl_easy_init");
    library.bind(easy_cleanup, "curl_easy_cleanup");
    library.bind(easy_setopt, "curl_easy_setopt");
    library.bind(easy_getinfo, "curl_easy_getinfo");
    library.bind(easy_strerror, "curl_easy_strerror");
    library.bind(slist_append, "curl_slist_append");
    library.bind(slist_free_all, "curl_slist_free_all");
    library.bind(share_init, "curl_share_init");
    library.bind(share_setopt, "curl_share_setopt");
    library.bind(share_cleanup, "curl_share_cleanup");
    library.bind(multi_init, "curl_multi_init");
    library.bind(multi_cleanup, "curl_multi_cleanup");
    library.bind(multi_add_handle, "curl_multi_add_handle");
    library.bind(multi_remove_handle, "curl_multi_remove_handle");
    library.bind(multi_perform, "curl_multi_perform");
    library.bind(multi_poll, "curl_multi_poll");
    library.bind(multi_wakeup, "curl_multi_wakeup");
    library.bind(multi_info_read, "curl_multi_info_read");
    loaded = library.complete();
    error = library.error();
  }
};

const Api& api() {
  static const Api loaded;
  return loaded;
}

}  // namespace

namespace net {

std::string curl_load_error() {
  return api().error;
}

}  // namespace net

// libcurl declares its option parameters as enums; an enum as the last named parameter before
// "..." is one that promotes to int, which clang warns of. The enums are int-sized, so va_start
// finds the arguments where the caller put them.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  return api().loaded ? api().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
  if (api().loaded) api().easy_cleanup(easy);
}

// Every option takes one argument: a long, an object or function pointer, or a curl_off_t,
// told apart by the option's number as libcurl does.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = api().easy_setopt(easy, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = api().easy_setopt(easy, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = api().easy_setopt(easy, option, va_arg(args, curl_off_t));
  } else {
    rc = api().easy_setopt(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every information item is written through one pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode rc = api().easy_getinfo(easy, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

const char* curl_easy_strerror(CURLcode code) {
  return api().loaded ? api().easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
  return api().loaded ? api().slist_append(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().loaded) api().slist_free_all(list);
}

CURLSH* curl_share_init() {
  return api().loaded ? api().share_init() : nullptr;
}

// The lock and unlock callbacks and the user pointer are pointers; what is shared or no longer
// shared is an int.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!api().loaded) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
    rc = api().share_setopt(share, option, va_arg(args, int));
  else
    rc = api().share_setopt(share, option, va_arg(args, void*));
  va_end(args);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  return api().loaded ? api().share_cleanup(share) : CURLSHE_INVALID;
}

CURLM* curl_multi_init() {
  return api().loaded ? api().multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return api().loaded ? api().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return api().loaded ? api().multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return api().loaded ? api().multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return api().loaded ? api().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms,
                          int* ready) {
  return api().loaded ? api().multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  return api().loaded ? api().multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return api().loaded ? api().multi_info_read(multi, left) : nullptr;
}

}  // extern "C"
