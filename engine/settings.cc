// The engine settings record: defaults, validation, the applied copy and the
// pushes to the components that take the values.
#include "engine/settings.h"

#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "base/strings.h"
#include "engine/document_hooks.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/scheme_flags.h"

namespace {

bool IsText(int32_t index) {
  return kEngSettingInfo[index].type == ENG_SETTING_TEXT;
}
bool IsAtom(int32_t index) {
  return kEngSettingInfo[index].type == ENG_SETTING_ATOM;
}

StrBuf AsBuf(intptr_t value) {
  return reinterpret_cast<StrBuf>(value);
}
StrAtom AsAtom(intptr_t value) {
  return reinterpret_cast<StrAtom>(value);
}

// Frees a text or drops an atom held in a value word, and clears it.
void FreeValue(intptr_t* value, int32_t index) {
  if (*value == 0) return;
  if (IsText(index)) Mem_FreeBuffer(AsBuf(*value));
  if (IsAtom(index)) Str_AtomRelease(AsAtom(*value));
  *value = 0;
}

int32_t Value(const EngineInstance* instance, int32_t index) {
  return static_cast<int32_t>(instance->applied[index]);
}

void SetBit(uint32_t* word, uint32_t bit, bool on) {
  *word = on ? (*word | bit) : (*word & ~bit);
}

// Pushes. Each reads the applied copy; those for the HTTP side do nothing
// until it is built.
const HttpSettingsHooks* Http(const EngineInstance* instance) {
  return instance->http;
}

void PushDnsPort(EngineInstance* instance) {
  if (auto* h = Http(instance)) h->set_dns_port(h->context, Value(instance, ENG_SET_DNS_PORT));
}
void PushDnsAttempts(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_dns_attempts(h->context, Value(instance, ENG_SET_DNS_ATTEMPTS));
}
void PushDnsTimeout(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_dns_timeout(h->context, Value(instance, ENG_SET_DNS_TIMEOUT));
}

// A dotted IPv4 address of four decimal parts of 0-255, nothing else; 0
// when the text is empty or not such an address.
uint32_t ParseAddress(StrBuf text) {
  if (text == nullptr) return 0;
  const char* p = static_cast<const char*>(*text);
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return 0;
    int digits = 0;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 3) return 0;
      value = value * 10 + uint32_t(*p - '0');
    }
    if (digits == 0 || value > 255) return 0;
    address = (address << 8) | value;
  }
  return *p == '\0' ? address : 0;
}

void PushDnsServers(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_dns_servers(h->context, ParseAddress(AsBuf(instance->applied[ENG_SET_DNS_PRIMARY])),
                       ParseAddress(AsBuf(instance->applied[ENG_SET_DNS_SECONDARY])));
}

void LibraryWord(EngineInstance* instance, int32_t index) {
  if (auto* h = Http(instance)) h->set_library_word(h->context, index, Value(instance, index));
}
void LibraryOption(EngineInstance* instance, int32_t index, uint32_t bit) {
  if (auto* h = Http(instance)) h->set_library_option(h->context, bit, Value(instance, index) != 0);
}
void HandlerWord(EngineInstance* instance, int32_t index) {
  if (auto* h = Http(instance)) h->set_handler_word(h->context, index, Value(instance, index));
}

// Pushes of one value: a word or a bit of the HTTP side, or a word or a bit
// of the instance itself.
#define LIBRARY_WORD_PUSH(Name, index)        \
  void Push##Name(EngineInstance* instance) { \
    LibraryWord(instance, index);             \
  }
#define LIBRARY_OPTION_PUSH(Name, index, bit) \
  void Push##Name(EngineInstance* instance) { \
    LibraryOption(instance, index, bit);      \
  }
#define HANDLER_WORD_PUSH(Name, index)        \
  void Push##Name(EngineInstance* instance) { \
    HandlerWord(instance, index);             \
  }
#define INSTANCE_WORD_PUSH(Name, index, field) \
  void Push##Name(EngineInstance* instance) {  \
    instance->field = Value(instance, index);  \
  }
#define INSTANCE_BIT_PUSH(Name, index, field, bit)              \
  void Push##Name(EngineInstance* instance) {                   \
    SetBit(&instance->field, bit, Value(instance, index) != 0); \
  }

LIBRARY_WORD_PUSH(HttpWord22, ENG_SET_HTTP_WORD_22)
LIBRARY_OPTION_PUSH(HttpOption1, ENG_SET_HTTP_OPTION_1, 1)
LIBRARY_OPTION_PUSH(HttpOption4, ENG_SET_HTTP_OPTION_4, 4)
LIBRARY_WORD_PUSH(HttpPort, ENG_SET_HTTP_PORT)
LIBRARY_WORD_PUSH(HttpsPort, ENG_SET_HTTPS_PORT)
LIBRARY_WORD_PUSH(HttpTimeout1, ENG_SET_HTTP_TIMEOUT_1)
LIBRARY_WORD_PUSH(HttpTimeout3, ENG_SET_HTTP_TIMEOUT_3)
LIBRARY_WORD_PUSH(HttpTimeout2, ENG_SET_HTTP_TIMEOUT_2)
HANDLER_WORD_PUSH(HandlerWord91, ENG_SET_HANDLER_WORD_91)
LIBRARY_WORD_PUSH(HttpWord90, ENG_SET_HTTP_WORD_90)
LIBRARY_WORD_PUSH(HttpWord89, ENG_SET_HTTP_WORD_89)
INSTANCE_WORD_PUSH(LoaderWord88, ENG_SET_LOADER_WORD_88, loader_word_88)
INSTANCE_WORD_PUSH(LoaderWord84, ENG_SET_LOADER_WORD_84, loader_word_84)
INSTANCE_WORD_PUSH(LoaderWord87, ENG_SET_LOADER_WORD_87, loader_word_87)
LIBRARY_OPTION_PUSH(HttpOption16, ENG_SET_HTTP_OPTION_16, 16)
// Settings 136 ("UTF8EncodedURL") and 139 ("fUseIDN") are the URL module's
// options as well: references escaped in UTF-8, host names converted.
void PushFirstOption1(EngineInstance* instance) {
  const bool on = Value(instance, ENG_SET_FIRST_OPTION_1) != 0;
  SetBit(&instance->first_options, ENG_FIRST_OPTION_1, on);
  SetBit(&instance->schemes.options, URL_OPT_UTF8, on);
}
void PushFirstOption2(EngineInstance* instance) {
  const bool on = Value(instance, ENG_SET_FIRST_OPTION_2) != 0;
  SetBit(&instance->first_options, ENG_FIRST_OPTION_2, on);
  SetBit(&instance->schemes.options, URL_OPT_IDN, on);
}
// The cache mode of loads that name none: kept, and given to the loader,
// so that offline browsing (cache only) and the preference reach every
// load rather than only the word.
void PushLoaderCacheMode(EngineInstance* instance) {
  instance->cache_mode = Value(instance, ENG_SET_CACHE_MODE);
  const uint32_t mode = uint32_t(instance->cache_mode) & LOAD_CACHE_MASK;
  if (mode != 0 && mode != LOAD_CACHE_AS_PARENT) instance->loader_context.default_cache_mode = mode;
}
HANDLER_WORD_PUSH(HandlerField15, ENG_SET_HANDLER_FIELD_15)
INSTANCE_BIT_PUSH(DerivedBit1, ENG_SET_DERIVED_BIT_1, derived.flags, ENG_DERIVED_BIT_1)
INSTANCE_BIT_PUSH(ThirdOption1, ENG_SET_THIRD_OPTION_1, third_options, ENG_THIRD_OPTION_1)
INSTANCE_WORD_PUSH(InstanceWord59, ENG_SET_INSTANCE_WORD_59, instance_word_59)
INSTANCE_WORD_PUSH(InstanceWord58, ENG_SET_INSTANCE_WORD_58, instance_word_58)
INSTANCE_BIT_PUSH(SslFlag1, ENG_SET_SSL_FLAG_1, ssl_flags, ENG_SSL_FLAG_1)

void PushProxy(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_proxy(h->context, AsAtom(instance->applied[ENG_SET_PROXY_HOST]),
                 Value(instance, ENG_SET_PROXY_PORT), Value(instance, ENG_SET_PROXY_PORT_2),
                 AsBuf(instance->applied[ENG_SET_PROXY_EXCEPTIONS]));
}
void PushHandlerWords(EngineInstance* instance) {
  HandlerWord(instance, ENG_SET_HANDLER_WORD_51);
  HandlerWord(instance, ENG_SET_HANDLER_FIELD_52);
}
void PushHandlerOption1(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_handler_option(h->context, 1, Value(instance, ENG_SET_HANDLER_OPTION_1) != 0);
}
void PushProtocolOptions(EngineInstance* instance) {
  const int32_t options = Value(instance, ENG_SET_PROTOCOL_OPTIONS);
  SetBit(&instance->third_options, ENG_THIRD_COOKIE_PROMPT, options == 0 || options == 1);
  if (auto* h = Http(instance)) h->set_protocol_options(h->context, options);
}
void PushMaxCookies(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_max_cookies(h->context, Value(instance, ENG_SET_MAX_COOKIES));
}
void PushCookieLimits(EngineInstance* instance) {
  if (auto* h = Http(instance))
    h->set_cookie_limits(h->context, Value(instance, ENG_SET_COOKIE_LIMIT_1),
                         Value(instance, ENG_SET_COOKIE_LIMIT_2),
                         Value(instance, ENG_SET_COOKIE_LIMIT_3));
}
// The second option word's bits are set while the feature is off.
// The loader marks every new request to go without a Referer or Cookie
// header while the feature is off, so that loads of any scheme handler
// know it, not only those of the HTTP library.
void PushSendReferer(EngineInstance* instance) {
  const bool off = Value(instance, ENG_SET_SEND_REFERER) == 0;
  SetBit(&instance->second_options, ENG_SECOND_REFERER_OFF, off);
  SetBit(&instance->loader_context.request_bits, LOAD_REQUEST_NO_REFERER, off);
  LibraryOption(instance, ENG_SET_SEND_REFERER, 8);
}
void PushCookies(EngineInstance* instance) {
  const bool off = Value(instance, ENG_SET_COOKIES) == 0;
  SetBit(&instance->second_options, ENG_SECOND_COOKIES_OFF, off);
  SetBit(&instance->loader_context.request_bits, LOAD_REQUEST_NO_COOKIE, off);
  LibraryOption(instance, ENG_SET_COOKIES, 32);
}
// 0 binds the built-in "file:" handler, nonzero unbinds it; the binding is
// made once however often 0 is applied.
void PushFileScheme(EngineInstance* instance) {
  auto* h = Http(instance);
  if (h == nullptr) return;
  const bool bind = Value(instance, ENG_SET_FILE_SCHEME_OFF) == 0;
  if (bind && !instance->file_scheme_bound) {
    h->register_scheme_handler(h->context, SCHEME_FILE);
    instance->file_scheme_bound = 1;
  } else if (!bind && instance->file_scheme_bound) {
    h->unregister_scheme_handler(h->context, SCHEME_FILE);
    instance->file_scheme_bound = 0;
  }
}
void PushCacheLimits(EngineInstance* instance) {
  auto* h = Http(instance);
  if (h == nullptr) return;
  const int32_t limits[6] = {
      Value(instance, ENG_SET_CACHE_LIMIT_1), Value(instance, ENG_SET_CACHE_LIMIT_2),
      Value(instance, ENG_SET_CACHE_LIMIT_3), Value(instance, ENG_SET_CACHE_LIMIT_4),
      Value(instance, ENG_SET_CACHE_LIMIT_5), Value(instance, ENG_SET_CACHE_LIMIT_6)};
  h->set_cache_limits(h->context, limits);
}
void PushSslVersions(EngineInstance* instance) {
  const uint32_t versions = uint32_t(Value(instance, ENG_SET_SSL_VERSIONS)) & SSL_OPT_VERSIONS;
  if (SslContext* ssl = instance->ssl_in_use) {
    Ssl_SetContextFlags(ssl, SSL_OPT_VERSIONS, 0);
    Ssl_SetContextFlags(ssl, versions, 1);
  }
  if (auto* h = Http(instance)) h->set_ssl_versions(h->context, versions);
}
// Nonzero switches the mixed-content check off.
void PushPageServicesOption(EngineInstance* instance) {
  Page_SetMixedContentCheck(&instance->pages, Value(instance, ENG_SET_PAGE_SERVICES_OPTION) != 0);
}
// Enables the page module (the script host).
void PushScriptModuleOption(EngineInstance* instance) {
  PageServices* s = &instance->pages;
  Page_EnableModule(s, s->module, Value(instance, ENG_SET_SCRIPT_MODULE_OPTION) != 0);
}
// The page module's navigator texts (properties 1-5) and user agent
// (property 0), each when set.
void PushNavigatorTexts(EngineInstance* instance) {
  constexpr int32_t kTexts[] = {ENG_SET_NAVIGATOR_TEXT_1, ENG_SET_NAVIGATOR_TEXT_2,
                                ENG_SET_NAVIGATOR_TEXT_3, ENG_SET_NAVIGATOR_TEXT_4,
                                ENG_SET_NAVIGATOR_TEXT_5};
  for (int32_t i = 0; i < 5; ++i) {
    const intptr_t text = instance->applied[kTexts[i]];
    if (text != 0) Page_SetModuleProperty(&instance->pages, i + 1, text);
  }
}
// The one identity the browser presents: the User-Agent line of every
// later HTTP request and what scripts read as the navigator's user agent.
void PushUserAgent(EngineInstance* instance) {
  const intptr_t text = instance->applied[ENG_SET_USER_AGENT];
  if (text == 0) return;
  if (auto* h = Http(instance)) {
    // Without memory for the atom requests go without a User-Agent line.
    StrAtom atom = Str_AtomFromBuf(AsBuf(text));
    h->set_user_agent(h->context, atom);
    if (atom != nullptr) Str_AtomRelease(atom);
  }
  Page_SetModuleProperty(&instance->pages, 0, text);
  const PluginHostHooks* plugins = instance->plugins;
  if (plugins != nullptr && plugins->set_user_agent != nullptr) {
    StrBuf buf = AsBuf(text);
    plugins->set_user_agent(plugins->context, static_cast<const char*>(Mem_LockBuffer(buf)));
    Mem_UnlockBuffer(buf);
  }
}
void PushLayoutSlices(EngineInstance* instance) {
  Lay_SetSliceBudgets(Page_LayoutSettings(), Value(instance, ENG_SET_LAYOUT_SLICE_FORE),
                      Value(instance, ENG_SET_LAYOUT_SLICE_BACK));
}
// The document trees expand a TAB by aligning to a multiple of this width,
// so only a power of two is taken; anything else keeps the width in force.
void PushTabWidth(EngineInstance* instance) {
  const int32_t width = Value(instance, ENG_SET_DOCUMENT_WORD);
  if (width > 0 && width <= 64 && (width & (width - 1)) == 0)
    instance->dom_settings.tabWidth = width;
}
// Ring widths of focus items: default, form control, frame, object.
void PushFocusRings(EngineInstance* instance) {
  int32_t* w = instance->pages.ring_widths;
  w[0] = Value(instance, ENG_SET_LAYOUT_WORD_45);
  w[1] = Value(instance, ENG_SET_LAYOUT_WORD_46);
  w[2] = Value(instance, ENG_SET_LAYOUT_WORD_47);
  w[3] = Value(instance, ENG_SET_LAYOUT_WORD_48);
}
void PushScriptGroup(EngineInstance* instance) {
  instance->derived.script_group = Value(instance, ENG_SET_SCRIPT_GROUP);
  Cs_InitScriptContext(&instance->script_charset, instance->derived.script_group);
  // The base language chooses the detector of documents that declare no
  // charset: a Western reader's undeclared 8-bit page is Western text.
  instance->document_resolver.default_group = instance->derived.script_group;
}

// The page behaviour word: each push sets its own bits, the last one run
// wins (110 replaces the low four bits, the hover bit 38 set among them).
void SetBehaviourBits(EngineInstance* instance, uint32_t bits, bool on) {
  uint32_t& word = instance->derived.behaviour;
  word = on ? word | bits : word & ~bits;
}
void PushBehaviourHover(EngineInstance* instance) {
  SetBehaviourBits(instance, BEHAVIOUR_HOVER, Value(instance, ENG_SET_LAYOUT_FLAG_1_OFF) == 0);
}
void PushBehaviourLow(EngineInstance* instance) {
  uint32_t& word = instance->derived.behaviour;
  word = (word & ~BEHAVIOUR_LOW_BITS) |
         (uint32_t(Value(instance, ENG_SET_LAYOUT_FLAG_LOW)) & BEHAVIOUR_LOW_BITS);
}
void PushBehaviourBit16(EngineInstance* instance) {
  SetBehaviourBits(instance, BEHAVIOUR_BIT_16, Value(instance, ENG_SET_LAYOUT_FLAG_16) != 0);
}
void PushBehaviourBit32(EngineInstance* instance) {
  SetBehaviourBits(instance, BEHAVIOUR_BIT_32, Value(instance, ENG_SET_LAYOUT_FLAG_32) != 0);
}

void PushHistoryLimit(EngineInstance* instance) {
  instance->views.history.limit = Value(instance, ENG_SET_HISTORY_LIMIT);
}
// Zero: the history keeps no form values (the layout's flag word, which
// the value also sets, has not landed).
void PushRememberForms(EngineInstance* instance) {
  instance->views.history.remember_forms = Value(instance, ENG_SET_REMEMBER_FORM_VALUES) != 0;
}
// The visited-link settings: a change trims the stores or drops expired
// entries at once.
void PushVisitedExpiry(EngineInstance* instance) {
  instance->views.visited_settings.expiry_days = Value(instance, ENG_SET_VISITED_EXPIRY_DAYS);
  for (ViewClass* c : {&instance->views.standard, &instance->views.host})
    Eng_VisitedDropExpired(&c->visited);
}
void PushVisitedLimit(EngineInstance* instance) {
  instance->views.visited_settings.limit = Value(instance, ENG_SET_VISITED_LIMIT);
  for (ViewClass* c : {&instance->views.standard, &instance->views.host})
    Eng_VisitedTrim(&c->visited);
}

using PushFn = void (*)(EngineInstance* instance);
#define ENG_PUSH_ENTRY(name, id) Push##name,
constexpr PushFn kPushes[ENG_PUSH_COUNT] = {ENG_SETTING_PUSHES(ENG_PUSH_ENTRY)};
#undef ENG_PUSH_ENTRY

// Values refused before anything is copied: scales below 1, time slices
// below 0, handler word 91 outside 1-4.
bool Refused(int32_t index, intptr_t value) {
  switch (index) {
    case ENG_SET_TEXT_SCALE:
    case ENG_SET_IMAGE_SCALE:
    case ENG_SET_THIRD_SCALE:
      return value < 1;
    case ENG_SET_LAYOUT_SLICE_FORE:
    case ENG_SET_LAYOUT_SLICE_BACK:
    // The style-sheet task's and the page build's slices: a negative value
    // leaves the engine's own (the preferences' -1), never a task without a
    // bound.
    case ENG_SET_BUILDER_WORD_20:
    case ENG_SET_SMIL_WORD_111:
      return value < 0;
    case ENG_SET_HANDLER_WORD_91:
      return value < 1 || value > 4;
    default:
      return false;
  }
}

}  // namespace

void Eng_InitSettings(EngineSettings* settings, int changed) {
  std::memset(settings->values, 0, sizeof settings->values);
  for (int32_t& word : settings->changed) word = changed ? 1 : 0;
}

void Eng_ClearSettingValues(EngineSettings* settings) {
  std::memset(settings->values, 0, sizeof settings->values);
}

void Eng_SetDefaultSettings(EngineSettings* settings) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) {
    const EngSettingInfo& info = kEngSettingInfo[i];
    if (!info.has_default) continue;
    // Text and atom defaults are all "none held" (0): nothing to free.
    if (info.type == ENG_SETTING_INT) settings->values[i] = info.default_value;
    settings->changed[i] = 1;
  }
}

void Eng_FreeSettings(EngineSettings* settings) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) FreeValue(&settings->values[i], i);
}

int Eng_SetSettingText(EngineSettings* settings, int32_t index, const char* text) {
  if (index < 0 || index >= ENG_SETTING_COUNT || !IsText(index)) return 0;
  StrBuf copy = text ? Str_BufFromCStr(text) : nullptr;
  if (text != nullptr && copy == nullptr) return 0;
  FreeValue(&settings->values[index], index);
  settings->values[index] = reinterpret_cast<intptr_t>(copy);
  settings->changed[index] = 1;
  return 1;
}

int Eng_SetSettingAtom(EngineSettings* settings, int32_t index, const char* text) {
  if (index < 0 || index >= ENG_SETTING_COUNT || !IsAtom(index)) return 0;
  StrAtom atom = text ? Str_AtomFromCStr(text) : nullptr;
  if (text != nullptr && atom == nullptr) return 0;
  FreeValue(&settings->values[index], index);
  settings->values[index] = reinterpret_cast<intptr_t>(atom);
  settings->changed[index] = 1;
  return 1;
}

void Eng_SetSettingInt(EngineSettings* settings, int32_t index, int32_t value) {
  if (index < 0 || index >= ENG_SETTING_COUNT || kEngSettingInfo[index].type != ENG_SETTING_INT)
    return;
  settings->values[index] = value;
  settings->changed[index] = 1;
}

void Eng_ApplySettings(EngineInstance* instance, EngineSettings* settings, intptr_t) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) {
    if (settings->changed[i] && Refused(i, settings->values[i])) settings->changed[i] = 0;
  }
  bool push[ENG_PUSH_COUNT] = {};
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) {
    if (!settings->changed[i]) continue;
    const intptr_t value = settings->values[i];
    if (IsText(i) || IsAtom(i)) {
      // A text or atom of 0, or one that cannot be copied, leaves the
      // applied value as it was; its push still runs.
      intptr_t copy = 0;
      if (value != 0 && IsText(i))
        copy = reinterpret_cast<intptr_t>(Str_BufDuplicate(AsBuf(value)));
      if (value != 0 && IsAtom(i)) copy = reinterpret_cast<intptr_t>(Str_AtomAddRef(AsAtom(value)));
      if (copy != 0) {
        FreeValue(&instance->applied[i], i);
        instance->applied[i] = copy;
      }
    } else {
      instance->applied[i] = static_cast<int32_t>(value);
    }
    if (kEngSettingInfo[i].push >= 0) push[kEngSettingInfo[i].push] = true;
  }
  for (int32_t p = 0; p < ENG_PUSH_COUNT; ++p) {
    if (push[p]) kPushes[p](instance);
  }
}

void Eng_ApplyDefaultSettings(EngineInstance* instance) {
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetDefaultSettings(&settings);
  Eng_ApplySettings(instance, &settings, 0);
  Eng_FreeSettings(&settings);
}

void Eng_ClearAppliedSettings(EngineInstance* instance) {
  std::memset(instance->applied, 0, sizeof instance->applied);
}

void Eng_FreeAppliedSettings(EngineInstance* instance) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) FreeValue(&instance->applied[i], i);
}

namespace {

// One changed text through the whole apply path (copy and pushes): 1 when
// the applied copy now holds it.
int ApplyOneText(EngineInstance* instance, int32_t index, const char* text) {
  if (instance == nullptr || text == nullptr) return 0;
  EngineSettings one;
  Eng_InitSettings(&one, 0);
  const int copied = Eng_SetSettingText(&one, index, text);
  if (copied) Eng_ApplySettings(instance, &one, 0);
  const int taken = copied && instance->applied[index] != 0 &&
                    Str_BufEqualsCStr(AsBuf(instance->applied[index]), text);
  Eng_FreeSettings(&one);
  return taken ? 1 : 0;
}

}  // namespace

int Eng_SetUserAgent(EngineInstance* instance, const char* text) {
  return ApplyOneText(instance, ENG_SET_USER_AGENT, text);
}

int Eng_SetNavigatorText(EngineInstance* instance, int32_t index, const char* text) {
  if (index < 1 || index > 5) return 0;
  return ApplyOneText(instance, ENG_SET_NAVIGATOR_TEXT_1 + index - 1, text);
}

void Eng_SetScreenWords(EngineInstance* instance, int32_t width, int32_t height,
                        int32_t available_width, int32_t available_height) {
  const int32_t words[4] = {width, height, available_width, available_height};
  for (int i = 0; i < 4; ++i) instance->screen_words[i] = words[i] > 0 ? words[i] : 0;
}

void Eng_SetDefaultLayoutMode(EngineInstance* instance, int32_t mode) {
  if (mode >= 0 && mode < ENG_LAYOUT_MODES) instance->default_layout_mode = mode;
}
