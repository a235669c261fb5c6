// What the engine's settings record hands to the HTTP library, its scheme
// handler, the loader, the cookie jar and the cache. The engine installs the
// table of Http_FillHandlerSettingsHooks once its HTTP scheme handler is
// made; without one (null) it keeps the values in its applied copy only.
//
// Each operation receives the table's context first. Words are the settings
// record's values; an index names which word of the component a generic
// setter writes (the settings index it comes from).
#pragma once

#include <cstdint>

#include "base/strings.h"

struct HttpSettingsHooks {
  void* context;  // the component's record, handed back to every operation
  void (*set_dns_port)(void* context, int32_t port);             // Http_SetDnsPort
  void (*set_dns_attempts)(void* context, int32_t attempts);     // Http_SetDnsAttempts
  void (*set_dns_timeout)(void* context, int32_t milliseconds);  // Http_SetDnsTimeout
  // IPv4 addresses in network byte order as read ("10.0.0.1" is 0x0A000001);
  // 0 for none (an empty or unparsable text).
  void (*set_dns_servers)(void* context, uint32_t primary,
                          uint32_t secondary);  // Http_SetDnsServers
  // The whole proxy configuration: host (an atom, null for none), port,
  // second port, exception text (null for none). Http_SetProxy.
  void (*set_proxy)(void* context, StrAtom host, int32_t port, int32_t second_port,
                    StrBuf exceptions);
  // A word of the HTTP library (settings 22, 50, 53-56, 89, 90) and an option
  // bit of its flag word (1, 4, 8 Referer, 16, 32 cookies).
  void (*set_library_word)(void* context, int32_t index, int32_t value);
  void (*set_library_option)(void* context, uint32_t bit, int on);
  // A word of the HTTP scheme handler (settings 15, 51, 52, 91) and a bit of
  // its option word.
  void (*set_handler_word)(void* context, int32_t index, int32_t value);
  void (*set_handler_option)(void* context, uint32_t bit, int on);
  void (*set_protocol_options)(void* context, int32_t options);  // Http_SetProtocolOptions
  void (*set_max_cookies)(void* context, int32_t count);         // Http_SetMaxCookies
  void (*set_cookie_limits)(void* context, int32_t first, int32_t second,
                            int32_t third);                          // Cookie_SetLimits
  void (*set_cache_limits)(void* context, const int32_t limits[6]);  // Cache_SetLimits, in order
  // Binds or unbinds the built-in handler of a scheme id in the loader
  // (Load_RegisterSchemeHandler, Load_UnregisterSchemeHandler).
  void (*register_scheme_handler)(void* context, int32_t scheme);
  void (*unregister_scheme_handler)(void* context, int32_t scheme);
  void (*set_ssl_versions)(void* context, uint32_t versions);  // the handler's copy
  // The User-Agent text of every later request (an atom the library keeps
  // its own reference to; null or empty: no User-Agent line).
  // Http_SetUserAgent.
  void (*set_user_agent)(void* context, StrAtom user_agent);
};

struct HttpSchemeHandler;
struct LoaderContext;
struct SchemeHandler;

// What the pushes reach once the HTTP side is built: the scheme handler
// (its words, options, cache limits and SSL copy, and through it the
// library's settings) and the loader whose "file:" binding follows the
// file-scheme setting.
struct HttpSettingsTarget {
  HttpSchemeHandler* handler;   // the http and https handler with its library and cache
  LoaderContext* loader;        // where the "file:" handler is bound
  SchemeHandler* file_handler;  // the built-in "file:" handler; null: never bound
};

// Handler words by the settings index they come from.
enum : int32_t {
  HTTP_HANDLER_WORD_MAX_AGE = 51,      // default max-age in seconds, -1 none
  HTTP_HANDLER_WORD_CONCURRENCY = 52,  // most requests in flight, -1 no limit
  HTTP_HANDLER_WORD_91 = 91,           // kept as given when 1-4, else ignored
  HTTP_HANDLER_FIELD_15 = 15,          // kept as given
};

// Fills every entry of the table (none is left null) for the target, which
// becomes the table's context and must outlive it. The library's entries
// are those of Http_FillSettingsHooks, applied to the handler's library.
// Handler words other than those above have no field and are ignored.
void Http_FillHandlerSettingsHooks(HttpSettingsTarget* target, HttpSettingsHooks* hooks);
