/*
 * Loads libcurl at run time by its soname and fills a table of function pointers. Each entry point
 * is looked up by name, and global initialisation runs only once every symbol is found. The
 * outcome is computed on first use and kept for the whole process, success or failure, so later
 * calls reuse it. curl_library hands out the table only on success; load_error gives the reason
 * otherwise.
 */
#include "curl_library.h"

#include <dlfcn.h>

namespace vey::net {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  CurlLibrary library{};
  bool ok = false;
  std::string error;
};

// Keeps only the first missing symbol's name in `error`. The caller's && chain stops at that first
// miss anyway.
template <class F>
bool find(void* handle, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  if (out == nullptr && error.empty()) error = std::string(kSoname) + " has no " + name;
  return out != nullptr;
}

Loaded load() {
  Loaded l;
  // Never unloaded: connections and the TLS stack live until the process ends.
  void* h = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    // dlerror may return null, so a fixed wording covers that case.
    l.error = why != nullptr ? why : std::string("could not load ") + kSoname;
    return l;
  }
  CurlLibrary& c = l.library;
  bool all =
      find(h, "curl_global_init", c.global_init, l.error) && find(h, "curl_easy_init", c.easy_init, l.error) &&
      find(h, "curl_easy_setopt", c.easy_setopt, l.error) && find(h, "curl_easy_getinfo", c.easy_getinfo, l.error) &&
      find(h, "curl_easy_perform", c.easy_perform, l.error) && find(h, "curl_easy_cleanup", c.easy_cleanup, l.error) &&
      find(h, "curl_easy_strerror", c.easy_strerror, l.error) && find(h, "curl_multi_init", c.multi_init, l.error) &&
      find(h, "curl_multi_add_handle", c.multi_add_handle, l.error) &&
      find(h, "curl_multi_remove_handle", c.multi_remove_handle, l.error) &&
      find(h, "curl_multi_perform", c.multi_perform, l.error) && find(h, "curl_multi_poll", c.multi_poll, l.error) &&
      find(h, "curl_multi_info_read", c.multi_info_read, l.error) &&
      find(h, "curl_multi_setopt", c.multi_setopt, l.error) &&
      find(h, "curl_multi_cleanup", c.multi_cleanup, l.error) &&
      find(h, "curl_slist_append", c.slist_append, l.error) &&
      find(h, "curl_slist_free_all", c.slist_free_all, l.error);
  if (!all) return l;
  // Initialisation runs only after every symbol resolved, so a partial table is never initialised.
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = std::string(kSoname) + " did not initialise";
    return l;
  }
  l.ok = true;
  return l;
}

const Loaded& loaded() {
  // A function-local static is initialised exactly once, even under concurrent first calls. A
  // failed load is cached as well and never retried.
  static const Loaded l = load();
  return l;
}

}  // namespace

const CurlLibrary* curl_library() {
  // Null whenever any loading step failed, so the table is never handed out half filled.
  return loaded().ok ? &loaded().library : nullptr;
}

std::string load_error() {
  return loaded().error;
}

}  // namespace vey::net
