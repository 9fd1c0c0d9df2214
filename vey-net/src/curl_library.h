#pragma once
// libcurl — and with it the HTTP and TLS stack and the twenty-odd libraries it needs — loaded on
// the first transfer, not by the dynamic loader before main: a command that never reaches the
// network (help, an argument error, list) and the window client's first paint do not pay for it.
#include <curl/curl.h>

#include <string>

namespace vey::net {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMcode (*multi_poll)(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
  CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The library, loaded and initialised on the first call (from any thread); null when it cannot be
// loaded, and then load_error() says why.
const CurlLibrary* curl_library();
std::string load_error();

// The loaded library, for code that runs only once curl_library() succeeded.
inline const CurlLibrary& curl() {
  return *curl_library();
}

}  // namespace vey::net
