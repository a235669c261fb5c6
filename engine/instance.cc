// The engine instance: library start and end, the set-up table and its
// undoing, host configuration, the built-in images and the low-memory
// callback.
#include "engine/browsing_modes.h"
#include "engine/instance.h"
#include "engine/offscreen.h"
#include "engine/restricted_vocabulary.h"

#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "base/random.h"
#include "base/text_detect.h"
#include "engine/builtin_icons.inc"
#include "engine/element_events.h"
#include "engine/event_target.h"
#include "engine/focus_navigator.h"
#include "engine/host_setup.h"
#include "engine/input_translation.h"
#include "engine/layout_page.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_events.h"
#include "engine/page_images.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "imaging/bmp_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "markup/doc_list.h"
#include "markup/doc_sniff.h"
#include "markup/text_references.h"
#include "net/cache_store.h"
#include "net/data_url.h"
#include "net/http_confirm.h"
#include "net/idn.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime_scan.h"
#include "net/pictograms.h"
#include "net/post_body.h"
#include "net/url_schemes.names.h"

namespace {

constexpr char kExpiredContent[] = "<html><body>Content is expired.</body></html>";

enum : int32_t { SCRIPT_GROUP_DEFAULT = 1 };

// Step 1: the applied settings start cleared; their texts and atoms are the
// last thing given back.
int InitAppliedSettings(EngineInstance* e) {
  Eng_ClearAppliedSettings(e);
  return 1;
}

// Step 2: the cell store and the keyed-record root.
int InitCells(EngineInstance* e) {
  return Coll_TreeInit(&e->cells);
}
void TermCells(EngineInstance* e) {
  Coll_TreeTerm(&e->cells);
  Coll_CellPoolFree(&e->cells.pool);
}
int InitKeyedRoot(EngineInstance* e) {
  e->keyed_root = Coll_TreeNewNodeZeroed(&e->cells, 0);
  return e->keyed_root != 0;
}
// Records still kept in a list are released as a removal would, so that
// what they own goes back.
void TermKeyedRoot(EngineInstance* e) {
  if (e->keyed_root == 0) return;
  for (CellRef list = Coll_TreeLinks(&e->cells, e->keyed_root)->first_child; list != 0;
       list = Coll_TreeLinks(&e->cells, list)->next) {
    Frm_ClearKeyedList(e, list);
  }
  Coll_TreeFreeSubtree(&e->cells, e->keyed_root);
  e->keyed_root = 0;
}

// Step 3.
int InitScriptCharset(EngineInstance* e) {
  Cs_InitScriptContext(&e->script_charset, SCRIPT_GROUP_DEFAULT);
  return 1;
}
void TermScriptCharset(EngineInstance* e) {
  Cs_TermScriptContext(&e->script_charset);
}

// Step 4.
int InitContentTypes(EngineInstance* e) {
  return Mime_InitRegistry(&e->content_types, &e->cells);
}
void TermContentTypes(EngineInstance* e) {
  Mime_TermRegistry(&e->content_types);
}
int InitSchemes(EngineInstance* e) {
  if (!Url_InitSchemeRegistry(&e->schemes, &e->cells)) return 0;
  // Host names in other scripts are sent in their ASCII form once the
  // "fUseIDN" setting turns the registry's URL_OPT_IDN on.
  Url_InstallHostConverter(&e->schemes);
  return 1;
}
void TermSchemes(EngineInstance* e) {
  Url_TermSchemeRegistry(&e->schemes);
}
// The documents' resolver callbacks: the document sniffers tell a
// document's type from its root element and find the charset it declares
// (META, XML declaration). The loader resolves job types with them too.
int InitResolverCallbacks(EngineInstance* e) {
  Load_InitResolverCallbacks(&e->document_resolver, &e->script_charset, &e->content_types);
  e->document_resolver.default_group = CS_GROUP_JAPANESE;
  e->document_resolver.markup_sniff = Doc_SniffRootType;
  e->document_resolver.custom_charset = Doc_SniffMetaCharset;
  return 1;
}
int InitInstanceWords(EngineInstance* e) {
  e->instance_word_59 = -1;
  e->instance_word_58 = 1;
  return 1;
}

// Step 5. The context's random pool keys itself from the kernel's
// generator; the engine clock is predictable and seeds nothing.
int InitSsl(EngineInstance* e) {
  return Ssl_InitContext(&e->ssl, 0);
}
void TermSsl(EngineInstance* e) {
  Ssl_TermContext(&e->ssl);
}

// Step 6: the loader, serving the engine's load operations.
int InitLoader(EngineInstance* e) {
  if (!Load_InitLoader(&e->loader_context, 0, 0, &e->content_types, &e->schemes)) return 0;
  Load_FillServices(&e->loader_table, &e->loader_context);
  e->loader = &e->loader_table;
  e->loader_context.resolver_callbacks = &e->document_resolver;
  return 1;
}
void TermLoader(EngineInstance* e) {
  e->loader = nullptr;
  Load_TermLoader(&e->loader_context);
}

// Steps 8 and 9: the built-in scheme handlers. The shell binds the ones it
// wants; "file:" follows the file-scheme setting.
int InitBuiltinHandlers(EngineInstance* e) {
  const auto context = reinterpret_cast<intptr_t>(e);
  const auto registry = reinterpret_cast<intptr_t>(&e->schemes);
  return Load_InitFileHandler(&e->file_handler, context, registry) &&
         Load_InitPictogramHandler(&e->pict_handler, context, registry) &&
         Load_InitEmptyDocHandler(&e->empty_doc_handler, context, registry) &&
         Load_InitDataUrlHandler(&e->data_url_handler, context, registry);
}

// The class of page-archive groups, whose jobs the group handler serves.
int InitArchiveGroups(EngineInstance* e) {
  Load_InitGroupHandler(&e->group_handler, reinterpret_cast<intptr_t>(e),
                        reinterpret_cast<intptr_t>(&e->schemes));
  Load_InitMhtmlGroupClass(&e->archive_groups, &e->loader_context, &e->cells, &e->group_handler);
  Doc_InitDocListClass(&e->doc_lists, &e->loader_context, &e->cells, &e->group_handler);
  return 1;
}
void TermArchiveGroups(EngineInstance* e) {
  Load_FiniMemoryStoreClass(&e->doc_lists);
  Load_FiniMhtmlGroupClass(&e->archive_groups);
}

// The HTTP scheme handler's questions go to the host as messages; the
// answers come back through the loader table's HTTP slots. A question that
// cannot be posted gets the answer the handler can act on alone. (The POST
// confirmation is engine/host_setup.cc's, which the host may call again.)
int32_t AskRedirect(intptr_t load, int32_t status, uint32_t load_kind, int32_t method, StrAtom url,
                    StrAtom target, void* user) {
  auto* e = static_cast<EngineInstance*>(user);
  return Eng_PostHttpCallback(e, load, status, intptr_t(load_kind), method, url, target)
             ? 0
             : HTTP_ERR_REDIRECT_CANCELED;
}
// The message's two values are the challenge's scheme and target; the
// answer hands them back.
int32_t AskCredentials(intptr_t load, int32_t target, int32_t scheme, const char* params,
                       int32_t params_length, const char* realm, int32_t realm_length, StrAtom url,
                       StrAtom proxy_url, int32_t proxy_port, void* user) {
  auto* e = static_cast<EngineInstance*>(user);
  return Eng_PostAuthRequest(e, load, scheme, target, params, params_length, realm, realm_length,
                             url, proxy_url, proxy_port)
             ? 0
             : HTTP_ERR_AUTH_SHOW;
}
// A load that ends takes its unanswered questions (redirect, credentials,
// POST confirmation, control) with it: they are cancelled, never shown.
void LoadGone(intptr_t load, void* user) {
  Eng_CancelRequestMessages(static_cast<EngineInstance*>(user), reinterpret_cast<void*>(load));
}
// The HTTP library's own events: the network-status notices the host
// chose (one bit per event kind in the mask setting), a wake-up when network
// work became ready, and the end of a connection, which takes its
// unanswered certificate questions with it.
void NetworkStatus(HttpRequest*, StrAtom text, int32_t event, void* user) {
  auto* e = static_cast<EngineInstance*>(user);
  const int32_t kind = event & 0xFF;
  const auto mask = uint32_t(e->applied[ENG_SET_NETWORK_STATUS_MASK]);
  if (kind < 32 && ((mask >> kind) & 1) != 0)
    Eng_PostNetworkStatus(e, intptr_t(uint32_t{1} << kind), text);
}
void NetworkReady(void* user) {
  Eng_WakeHost(static_cast<EngineInstance*>(user));
}
void ConnectionClosed(SslHandle connection, void* user) {
  Eng_CancelConnectionMessages(static_cast<EngineInstance*>(user), connection);
}
// A Set-Cookie text while cookies are to be asked about.
int AskCookie(CookieJar*, void* user, const char* url, int32_t url_length, const char* text,
              int32_t length) {
  auto* e = static_cast<EngineInstance*>(user);
  StrAtom atom = Str_AtomFromBytes(url, url_length);
  if (atom == nullptr) return 0;
  const int posted = Eng_PostCookiePrompt(e, 0, atom, text, length);
  Str_AtomRelease(atom);
  return posted;
}

// Step 7: the HTTP scheme handler for http and https. An engine without it
// could load no page, so the instance does not start.
void TermHttpHandler(EngineInstance* e) {
  if (!e->http_ready) return;
  // The queue may be gone already: loads ended from here on tell nobody.
  Http_SetLoadGoneHook(&e->http_handler, nullptr, nullptr);
  Http_SetDefaultEventCallback(&e->http_handler.library, nullptr, nullptr);
  Http_SetWakeHook(&e->http_handler.library, nullptr, nullptr);
  Http_SetConnectionClosedHandler(&e->http_handler.library, nullptr, nullptr);
  e->http = nullptr;
  Http_FillAnswerServices(&e->loader_table, nullptr);
  Load_UnregisterSchemeHandler(&e->loader_context, SCHEME_HTTP);
  Load_UnregisterSchemeHandler(&e->loader_context, SCHEME_HTTPS);
  Http_TermHandler(&e->http_handler);
  e->http_ready = 0;
}

int InitHttpHandler(EngineInstance* e) {
  const auto context = reinterpret_cast<intptr_t>(e);
  const auto registry = reinterpret_cast<intptr_t>(&e->schemes);
  e->http_ready = Http_InitHandler(&e->http_handler, context, registry);
  if (!e->http_ready) return 0;
  Http_SetSslContext(&e->http_handler.library, &e->ssl);
  if (!Load_RegisterSchemeHandler(&e->loader_context, SCHEME_HTTP, &e->http_handler.base) ||
      !Load_RegisterSchemeHandler(&e->loader_context, SCHEME_HTTPS, &e->http_handler.base)) {
    TermHttpHandler(e);
    return 0;
  }
  e->http_target = {&e->http_handler, &e->loader_context, &e->file_handler.base};
  Http_FillHandlerSettingsHooks(&e->http_target, &e->http_table);
  e->http = &e->http_table;
  Eng_SetPostConfirmHook(e);
  Http_SetRedirectHook(&e->http_handler, AskRedirect, e);
  Http_SetAuthHook(&e->http_handler, AskCredentials, e);
  Http_SetLoadGoneHook(&e->http_handler, LoadGone, e);
  Http_SetDefaultEventCallback(&e->http_handler.library, NetworkStatus, e);
  Http_SetWakeHook(&e->http_handler.library, NetworkReady, e);
  Http_SetConnectionClosedHandler(&e->http_handler.library, ConnectionClosed, e);
  e->http_handler.library.cookies.ask = AskCookie;
  e->http_handler.library.cookies.user = e;
  Http_FillAnswerServices(&e->loader_table, &e->http_handler);
  return 1;
}

// Step 10.
int InitSslReference(EngineInstance* e) {
  e->ssl_in_use = &e->ssl;
  e->content_processor = nullptr;
  e->ssl_flags = 0;
  return 1;
}
void TermSslReference(EngineInstance* e) {
  e->ssl_in_use = nullptr;
}

// Step 12.
// The token sources of the SAX parsers come with it: one over the XML
// tokenizer and one over the WBXML decoder.
int InitXmlTokenizer(EngineInstance* e) {
  Xml_TokenizerInitXml(&e->xml_tokenizer);
  Xml_InitTokenSource(&e->xml_source, &e->xml_tokenizer.base);
  Xml_WbxmlConverterInit(&e->wbxml_decoder);
  Xml_InitWbxmlTokenSource(&e->wbxml_source, &e->wbxml_decoder);
  return 1;
}
void TermXmlTokenizer(EngineInstance* e) {
  if (e->wml_release != nullptr) e->wml_release(e);
  e->wml_release = nullptr;
  e->wml_module = nullptr;
  e->wbxml_source = SaxTokenSource{};
  Strm_TermFilterClass(&e->wbxml_decoder);
  e->xml_source = SaxTokenSource{};
  Strm_TermFilterClass(&e->xml_tokenizer.base);
}

// Step 13: what the registrations answer is not looked at.
int InitVocabularies(EngineInstance* e) {
  Doc_InitVocabRegistry(&e->vocabularies);
  Doc_RegisterMarkupVocabularies(&e->vocabularies);
  Eng_RegisterRestrictedBindings(&e->vocabularies);
  return 1;
}

// Step 14: the document layer.
int InitDomSettings(EngineInstance* e) {
  Doc_InitDomSettings(&e->dom_settings, &e->vocabularies);
  return 1;
}
void TermDomSettings(EngineInstance* e) {
  Doc_TermDomSettings(&e->dom_settings);
}
int InitDocumentRecords(EngineInstance* e) {
  Doc_InitRecordPool(&e->doc_pool, e->doc_slots, DOC_POOL_RECORDS, e, &e->dom_settings,
                     &e->loader_context, &e->document_resolver);
  Doc_SetRecordPool(&e->doc_pool_ref, &e->doc_pool);
  return 1;
}
void TermDocumentRecords(EngineInstance* e) {
  Doc_TermRecordPool(&e->doc_pool);
  e->doc_pool_ref = nullptr;
}
int InitTextOptions(EngineInstance* e) {
  Cs_InitTextOptions(&e->derived.text_options, e);
  return 1;
}
void TermTextOptions(EngineInstance* e) {
  Cs_TermTextOptions(&e->derived.text_options);
}
int InitHtmlTokenizer(EngineInstance* e) {
  Xml_TokenizerInitHtml(&e->html_tokenizer);
  e->derived.flags |= ENG_DERIVED_BIT_1;
  return 1;
}
void TermHtmlTokenizer(EngineInstance* e) {
  Strm_TermFilterClass(&e->html_tokenizer.base);
}
int InitAutoLinkBuilder(EngineInstance* e) {
  return Doc_InitAutoLinkBuilder(&e->auto_link, &e->schemes, &e->derived.text_options,
                                 &e->document_resolver, &e->vocabularies, e->applied);
}
void TermAutoLinkBuilder(EngineInstance* e) {
  Doc_TermAutoLinkBuilder(&e->auto_link);
}
// The HTML builder takes documents whose type has the XML class flag as XHTML.
int InitHtmlBuilder(EngineInstance* e) {
  if (!Doc_InitHtmlBuilder(&e->html_builder, &e->schemes, &e->derived.text_options,
                           &e->document_resolver, &e->vocabularies, e->applied))
    return 0;
  e->html_builder.sinkOptions = HTML_BUILDER_XHTML;
  return 1;
}
void TermHtmlBuilder(EngineInstance* e) {
  Doc_TermHtmlBuilder(&e->html_builder);
}
// The image types the engine has decoders for (step 18) show as images.
int HasImageDecoder(int32_t type) {
  switch (type) {
    case MIME_IMAGE_GIF: case MIME_IMAGE_JPEG: case MIME_IMAGE_PNG: case MIME_VIDEO_X_MNG:
    case MIME_IMAGE_VND_WAP_WBMP: case MIME_IMAGE_BMP:
      return 1;
    default:
      return 0;
  }
}
int InitObjectBuilder(EngineInstance* e) {
  if (!Doc_InitHtmlBuilderVariant(&e->object_builder, &e->schemes, &e->derived.text_options,
                                  &e->document_resolver, &e->vocabularies, e->applied))
    return 0;
  e->object_builder.imageDecoderFor = HasImageDecoder;
  return 1;
}
void TermObjectBuilder(EngineInstance* e) {
  Doc_TermHtmlBuilder(&e->object_builder);
}

// The HTML layout handler record, made by the document layer.
const LayoutHandlerHooks* g_layout_hooks = nullptr;
int InitHtmlLayout(EngineInstance* e) {
  if (!g_layout_hooks || !g_layout_hooks->create_html) return 1;
  e->html_layout = g_layout_hooks->create_html();
  return e->html_layout != nullptr;
}
void TermHtmlLayout(EngineInstance* e) {
  if (e->html_layout && g_layout_hooks && g_layout_hooks->destroy_html)
    g_layout_hooks->destroy_html(e->html_layout);
  e->html_layout = nullptr;
}

// Step 16: the page services, reached by the engine through their table.
int InitPageServices(EngineInstance* e) {
  PageServices_Init(&e->pages, e->script_charset);
  e->page_services = &e->pages.table;
  return 1;
}
void TermPageServices(EngineInstance* e) {
  e->page_services = nullptr;
  PageServices_Term(&e->pages);
}

// The script host's module (setting 121 enables it once the settings are
// applied); an instance without it runs no scripts.
const ScriptModuleHooks* g_script_module_hooks = nullptr;
int InitScriptModule(EngineInstance* e) {
  const ScriptModuleHooks* h = g_script_module_hooks;
  return h != nullptr && h->start != nullptr ? h->start(e) : 1;
}
void TermScriptModule(EngineInstance* e) {
  const ScriptModuleHooks* h = g_script_module_hooks;
  if (h != nullptr && h->end != nullptr) h->end(e);
}

// SMIL presentations: the binder and the class, as one step; an instance
// without them hands SMIL documents to the host.
const SmilModuleHooks* g_smil_module_hooks = nullptr;
int InitSmilModule(EngineInstance* e) {
  const SmilModuleHooks* h = g_smil_module_hooks;
  if (h == nullptr || h->init_binder == nullptr || h->register_class == nullptr) return 1;
  if (h->init_binder(e) && h->register_class(e)) return 1;
  if (h->end != nullptr) h->end(e);
  return 0;
}
void TermSmilModule(EngineInstance* e) {
  const SmilModuleHooks* h = g_smil_module_hooks;
  if (h != nullptr && h->end != nullptr) h->end(e);
}

// Step 18: the decoder tables, registered by content type; MNG is built on
// the PNG and JPEG ones.
int InitDecoders(EngineInstance* e) {
  Img_GifInitFuncs(&e->gif);
  Img_JpegInitFuncs(&e->jpeg);
  Img_PngInitFuncs(&e->png);
  Img_MngInitFuncs(&e->mng, &e->png, &e->jpeg);
  Img_WbmpInitFuncs(&e->wbmp);
  Img_BmpInitFuncs(&e->bmp);
  const struct {
    int32_t type;
    const ImageDecoderFuncs* funcs;
  } kRegistrations[] = {
      {MIME_IMAGE_GIF, &e->gif.funcs},   {MIME_IMAGE_JPEG, &e->jpeg},
      {MIME_IMAGE_PNG, &e->png},         {MIME_VIDEO_X_MNG, &e->mng.funcs},
      {MIME_IMAGE_VND_WAP_WBMP, &e->wbmp}, {MIME_IMAGE_BMP, &e->bmp},
  };
  for (const auto& r : kRegistrations) {
    if (!Page_RegisterDecoder(&e->pages, r.type, r.funcs)) return 0;
  }
  return 1;
}
void TermDecoders(EngineInstance* e) {
  Img_GifTermFuncs(&e->gif);
  Img_JpegTermFuncs(&e->jpeg);
  Img_PngTermFuncs(&e->png);
  Img_MngTermFuncs(&e->mng);
  Img_WbmpTermFuncs(&e->wbmp);
  Img_BmpTermFuncs(&e->bmp);
}

// Step 21.
int InitExpiredText(EngineInstance* e) {
  e->expired_text = Str_BufFromCStr(kExpiredContent);
  return e->expired_text != nullptr;
}
void TermExpiredText(EngineInstance* e) {
  if (e->expired_text != nullptr) Mem_FreeBuffer(e->expired_text);
  e->expired_text = nullptr;
}
int InitQueue(EngineInstance* e) {
  if (!Eng_InitQueue(&e->queue, e, &e->cells)) return 0;
  e->queue.preset = Eng_PresetAnswer;
  return 1;
}
void TermQueue(EngineInstance* e) {
  Eng_TermQueue(&e->queue);
}

// The views follow the queue: ending a view cancels its queued messages,
// so the queue must still stand when the views are ended.
int InitViews(EngineInstance* e) {
  return Eng_InitViews(e, &e->views);
}
void TermViews(EngineInstance* e) {
  Eng_TermViews(e, &e->views);
}

// Steps 23 and 26.
int ClearHalt(EngineInstance* e) {
  e->halt = 0;
  return 1;
}
int ClearWakeHandler(EngineInstance* e) {
  e->wake = nullptr;
  e->wake_argument = nullptr;
  return 1;
}

// Step 27.
int InitReserve(EngineInstance* e) {
  e->reserve = Mem_NewHandle(ENG_MEMORY_RESERVE);
  return e->reserve != nullptr;
}
void TermReserve(EngineInstance* e) {
  if (e->reserve != nullptr) Mem_FreeHandle(e->reserve);
  e->reserve = nullptr;
}

// Step 28.
int InitSettings(EngineInstance* e) {
  Eng_ApplyDefaultSettings(e);
  return 1;
}

// Step 29.
int InitLowMemory(EngineInstance* e) {
  return Mem_AddLowMemoryCallback(Eng_OnLowMemory, e);
}
void TermLowMemory(EngineInstance* e) {
  Mem_RemoveLowMemoryCallback(Eng_OnLowMemory, e);
}

// The plug-in host, when one is installed for the process.
const PluginModuleHooks* g_plugin_module_hooks = nullptr;
int InitPluginHost(EngineInstance* e) {
  return g_plugin_module_hooks == nullptr || g_plugin_module_hooks->start(e);
}
void TermPluginHost(EngineInstance* e) {
  if (g_plugin_module_hooks != nullptr) g_plugin_module_hooks->end(e);
}

// The page collector, when the offline module is installed for the process.
const PageStoreModuleHooks* g_page_store_hooks = nullptr;
// The offscreen display is made by its first opener; a record left over
// at the end goes with the instance.
int InitOffscreenDisplay(EngineInstance* e) {
  Eng_ClearOffscreenDisplay(e);
  return 1;
}
void TermOffscreenDisplay(EngineInstance* e) {
  Eng_FreeOffscreenDisplay(e);
}

int InitPageStore(EngineInstance* e) {
  return g_page_store_hooks == nullptr || g_page_store_hooks->start(e);
}
void TermPageStore(EngineInstance* e) {
  if (g_page_store_hooks != nullptr && e->page_collector != nullptr) g_page_store_hooks->end(e);
}

// The content-handler table and the download table are made after the
// views, whose frames they serve, with the engine's bindings. Modules not
// built yet join in their place: the HTTP library's callbacks (11); the token sources and
// the WBXML converter (12); the HTML builders and the multi-document builder
// (14, 15); the layout handler (16); history and
// visited links (19); the plug-in host (20); feeds
// (22); the offscreen view (24).
constexpr EngineStep kSteps[] = {
    {"applied settings", InitAppliedSettings, Eng_FreeAppliedSettings, 0},
    {"cell store", InitCells, TermCells, 1},
    {"keyed-record root", InitKeyedRoot, TermKeyedRoot, 1},
    {"script charset context", InitScriptCharset, TermScriptCharset, 0},
    {"content-type registry", InitContentTypes, TermContentTypes, 1},
    {"scheme registry", InitSchemes, TermSchemes, 1},
    {"resolver callbacks", InitResolverCallbacks, nullptr, 0},
    {"instance words", InitInstanceWords, nullptr, 0},
    {"SSL context", InitSsl, TermSsl, 1},
    {"loader", InitLoader, TermLoader, 1},
    {"built-in scheme handlers", InitBuiltinHandlers, nullptr, 1},
    {"archive group class", InitArchiveGroups, TermArchiveGroups, 0},
    {"HTTP scheme handler", InitHttpHandler, TermHttpHandler, 1},
    {"SSL reference", InitSslReference, TermSslReference, 0},
    {"XML tokenizer", InitXmlTokenizer, TermXmlTokenizer, 0},
    {"vocabularies", InitVocabularies, nullptr, 0},
    {"DOM settings", InitDomSettings, TermDomSettings, 0},
    {"document records", InitDocumentRecords, TermDocumentRecords, 0},
    {"text options", InitTextOptions, TermTextOptions, 0},
    {"HTML tokenizer", InitHtmlTokenizer, TermHtmlTokenizer, 0},
    {"auto-link builder", InitAutoLinkBuilder, TermAutoLinkBuilder, 1},
    {"HTML builder", InitHtmlBuilder, TermHtmlBuilder, 0},
    {"single-object builder", InitObjectBuilder, TermObjectBuilder, 0},
    {"browsing modes", Eng_InitBrowsingModes, Eng_TermBrowsingModes, 0},
    {"HTML layout handler", InitHtmlLayout, TermHtmlLayout, 1},
    {"page services", InitPageServices, TermPageServices, 1},
    {"script module", InitScriptModule, TermScriptModule, 0},
    {"image decoders", InitDecoders, TermDecoders, 1},
    {"expired-content text", InitExpiredText, TermExpiredText, 1},
    {"message queue", InitQueue, TermQueue, 1},
    {"views", InitViews, TermViews, 1},
    {"content dispatch", Eng_InitContentDispatch, Eng_TermContentDispatch, 1},
    {"plug-in host", InitPluginHost, TermPluginHost, 1},
    {"offscreen display", InitOffscreenDisplay, TermOffscreenDisplay, 0},
    {"page collector", InitPageStore, TermPageStore, 1},
    {"SMIL player", InitSmilModule, TermSmilModule, 0},
    {"halt word", ClearHalt, nullptr, 0},
    {"wake handler", ClearWakeHandler, nullptr, 0},
    {"memory reserve", InitReserve, TermReserve, 1},
    {"default settings", InitSettings, nullptr, 0},
    {"low-memory callback", InitLowMemory, TermLowMemory, 0},
};
constexpr int32_t kStepCount = sizeof kSteps / sizeof kSteps[0];

EngineInstance* g_control_instance = nullptr;

// What a queued message owns goes back to the loader when the message is
// handled or dropped: without them every load request that went through the
// queue kept its URL and referer atoms, body and parent handle for good, and
// every post body a queued message retained stayed alive.
void ReleaseBodyWord(intptr_t body) {
  Http_ReleasePostBody(reinterpret_cast<PostBody*>(body));
}
// A history go's frame list holds one use of the cached page of each frame.
void ReleaseCacheWord(intptr_t held) {
  EngineInstance* e = g_control_instance;
  if (e != nullptr && e->http_ready && held != 0)
    Cache_AdjustEntryUse(&e->http_handler.cache, held, -1);
}
// A content-processor result a load or redirect message still holds goes
// back to the processor that made it.
void ReleaseProcessorResult(intptr_t result) {
  EngineInstance* e = g_control_instance;
  const auto* f =
      e != nullptr ? static_cast<const ContentProcessorFactory*>(e->content_processor) : nullptr;
  if (f != nullptr && f->free_result != nullptr) f->free_result(f->context, result);
}
void InstallMessageOwners() {
  MessageOwnerHooks owners = {};
  owners.release_processor_result = ReleaseProcessorResult;
  owners.free_request = Load_FreeRequest;
  owners.release_cache_use = ReleaseCacheWord;
  owners.release_post_body = ReleaseBodyWord;
  Eng_SetMessageOwnerHooks(&owners);
}

void UndoSteps(EngineInstance* instance, const EngineStep* steps, int32_t done) {
  while (done-- > 0) {
    if (steps[done].undo != nullptr) steps[done].undo(instance);
  }
}

}  // namespace

void Eng_SetScriptModuleHooks(const ScriptModuleHooks* hooks) {
  g_script_module_hooks = hooks;
}

void Eng_SetSmilModuleHooks(const SmilModuleHooks* hooks) {
  g_smil_module_hooks = hooks;
}

const SmilModuleHooks* Eng_SmilModuleHooks() {
  return g_smil_module_hooks;
}

void Eng_SetPageStoreModuleHooks(const PageStoreModuleHooks* hooks) {
  g_page_store_hooks = hooks;
}

const PageStoreModuleHooks* Eng_PageStoreModuleHooks() {
  return g_page_store_hooks;
}

void Eng_SetPluginModuleHooks(const PluginModuleHooks* hooks) {
  g_plugin_module_hooks = hooks;
}

const PluginModuleHooks* Eng_PluginModuleHooks() {
  return g_plugin_module_hooks;
}

const ScriptModuleHooks* Eng_ScriptModuleHooks() {
  return g_script_module_hooks;
}

void Eng_SetLayoutHandlerHooks(const LayoutHandlerHooks* hooks) {
  g_layout_hooks = hooks;
}

void Eng_InitLibrary() {
  Str_AtomTableInit();
  Num_InitRandom();
  Cs_InitConversion();
  Cs_InitDetection();
  Xml_InstallTextScanners();
  Strm_SetMailAddressScanner(Mime_ScanAddressList);
  Eng_InstallPortTargets();
  Eng_InstallViewHooks();
  Page_InstallFocusEventHooks();
  Page_InstallNavigation();  // direction keys move the focus over the page's items
  Page_InstallObjectRecords();  // the load event waits for object frames
  Page_InstallElementEvents(Page_QueueElementEvent);  // images' load and error events
  Frm_SetViewportRectFn(Page_GetViewportRect);
  Page_InstallLayoutOps(Page_ViewportLayoutOps());
  InstallMessageOwners();
}

void Eng_TermLibrary() {
  if (Page_LayoutOps() == Page_ViewportLayoutOps()) Page_InstallLayoutOps(nullptr);
  Page_SetObjectRecordHooks(nullptr);
  Page_InstallElementEvents(nullptr);
  Num_TermRandom();
}

const EngineStep* Eng_InstanceSteps(int32_t* out_count) {
  *out_count = kStepCount;
  return kSteps;
}

int Eng_RunInstanceSteps(EngineInstance* instance, const EngineStep* steps, int32_t count) {
  // Step 1: every word starts cleared, the applied settings and the
  // decode-mode word among them.
  std::memset(instance, 0, sizeof *instance);
  for (int32_t i = 0; i < count; ++i) {
    if (steps[i].init(instance) || !steps[i].must_succeed) continue;
    UndoSteps(instance, steps, i);
    std::memset(instance, 0, sizeof *instance);
    return 0;
  }
  instance->steps_done = count;
  return 1;
}

int Eng_InitInstance(EngineInstance* instance) {
  if (!Eng_RunInstanceSteps(instance, kSteps, kStepCount)) return 0;
  g_control_instance = instance;
  return 1;
}

void Eng_TermInstance(EngineInstance* instance) {
  if (g_control_instance == instance) g_control_instance = nullptr;
  UndoSteps(instance, kSteps, instance->steps_done);
  instance->steps_done = 0;
}

EngineInstance* Eng_ControlInstance() {
  return g_control_instance;
}

int Eng_InitInstanceSharedSsl(EngineInstance* instance, SslContext* context) {
  if (!Eng_InitInstance(instance)) return 0;
  if (context == nullptr) return 1;
  instance->ssl_in_use = context;
  // The HTTP library makes its connections in the shared context too, and
  // hears of their ends there: the certificate lists, the settings and the
  // connections all work on the one context.
  if (instance->http_ready) {
    HttpLibrary* library = &instance->http_handler.library;
    Http_SetSslContext(library, context);
    Http_SetConnectionClosedHandler(library, ConnectionClosed, instance);
    Ssl_SetCloseCallback(&instance->ssl, nullptr, nullptr);  // it makes no connections now
  }
  return 1;
}

void Eng_TermInstanceSharedSsl(EngineInstance* instance) {
  SslContext* shared = instance->ssl_in_use;
  if (shared != nullptr && shared != &instance->ssl) {
    Ssl_SetServerCertCallback(shared, nullptr, nullptr);
    Ssl_SetClientCertCallback(shared, nullptr, nullptr);
    Ssl_SetClientSignCallback(shared, nullptr, nullptr);
    Ssl_SetCloseCallback(shared, nullptr, nullptr);
  }
  Eng_TermInstance(instance);
}

void Eng_SetWakeHandler(EngineInstance* instance, EngineWakeFn handler, void* argument) {
  instance->wake = handler;
  instance->wake_argument = argument;
}

intptr_t Eng_WakeHost(EngineInstance* instance) {
  return instance->wake != nullptr ? instance->wake(instance->wake_argument) : 0;
}

int Eng_SetPlatformTables(EngineInstance* instance, int32_t kind, const UiPlatformTable* ui,
                          const PluginPlatformTable* plugin) {
  if (kind < 0 || kind >= ENG_DISPLAY_KINDS) return 0;
  instance->ui_tables[kind] = ui;
  instance->plugin_tables[kind] = plugin;
  return 1;
}

int Eng_SetMainPlatformTables(EngineInstance* instance, const UiPlatformTable* ui,
                              const PluginPlatformTable* plugin) {
  return Eng_SetPlatformTables(instance, 0, ui, plugin);
}

const uint8_t* Eng_BuiltinIcon(int32_t which, int32_t* out_length) {
  if (which == 0) {
    *out_length = sizeof kLoadingIconGif;
    return kLoadingIconGif;
  }
  if (which == 1) {
    *out_length = sizeof kBrokenIconGif;
    return kBrokenIconGif;
  }
  *out_length = 0;
  return nullptr;
}

int Eng_LoadBuiltinIcons(EngineInstance* instance) {
  int ok = 1;
  for (int32_t which = 0; which < 2; ++which) {
    int32_t length = 0;
    const uint8_t* bytes = Eng_BuiltinIcon(which, &length);
    ok &= Eng_DecodeBuiltinImage(instance, which, MIME_IMAGE_GIF, bytes, length);
  }
  return ok;
}

int Eng_DecodeBuiltinImage(EngineInstance* instance, int32_t slot, int32_t content_type,
                           const uint8_t* bytes, int32_t length) {
  if (slot < 0 || slot >= ENG_BUILTIN_IMAGE_SLOTS || bytes == nullptr || length <= 0) return 0;
  const PageServicesHooks* page = instance->page_services;
  if (page == nullptr) return 0;
  const ImageDecoderFuncs* funcs = page->find_decoder(page->services, content_type);
  if (funcs == nullptr) return 0;
  MemHandle state = Img_CallCreate(funcs);
  if (state == nullptr) return 0;
  MemHandle image = Img_Create(page->image_formats(page->services));
  int ok = image != nullptr;
  // The whole image is here: feed it until the decoder finishes. Bad data,
  // or a decoder still asking for more when there is no more (a cut-off
  // image), fails instead of storing a broken image or feeding for ever.
  while (ok) {
    const int result = Img_CallDecode(state, image, bytes, length, length, 0, 0);
    // An error may come with the frame-ready bit (the rows made so far).
    if (result < 0 || (result & 3) == IMG_DECODE_ERROR || result == IMG_DECODE_NEED_DATA)
      ok = 0;
    else if (result & IMG_DECODE_FINISHED)
      break;
  }
  if (ok) ok = Img_ConvertFrames(image);
  if (ok) {
    MemHandle* held = page->builtin_image(page->services, slot);
    if (*held != nullptr) Img_Destroy(*held);
    *held = image;
  } else if (image != nullptr) {
    Img_Destroy(image);
  }
  Img_CallDestroy(state);
  return ok;
}

namespace {

// Frees decoded image data of one page after another, stopping at the
// first page that gave some back (the allocation is tried again before the
// next page loses its images): 1 when something was freed. The shell's
// windows are host views, so both rings are searched.
int DropUnusedPageImages(EngineInstance* instance) {
  const PageImageHooks* hooks = Page_ImageHooks();
  const FrameServices* f = instance->frames;
  if (hooks == nullptr || hooks->drop_unused == nullptr || f == nullptr ||
      f->first_view == nullptr || f->next_view == nullptr || f->top_frame == nullptr ||
      f->next_frame == nullptr)
    return 0;
  const Rect nothing = {0, 0, 0, 0};
  for (int32_t ring : {ENG_RING_BASE, ENG_RING_HOST}) {
    for (EngineView* view = f->first_view(f->context, ring); view != nullptr;
         view = f->next_view(f->context, view)) {
      FrameRecord* top = f->top_frame(f->context, view);
      for (FrameRecord* frame = top; frame != nullptr; frame = f->next_frame(f->context, top, frame))
        if ((frame->page.flags & PAGE_LISTS) && hooks->drop_unused(&frame->page, &nothing, 0))
          return 1;
    }
  }
  return 0;
}

// Marks a queued out-of-memory notice as one for a page that stands: 1 when
// one was queued.
int KeepPendingMemoryNotice(EngineInstance* instance) {
  int found = 0;
  const int32_t count = Eng_GetMessageCount(instance);
  for (int32_t i = 0; i < count && !found; ++i) {
    EngineMessage* message = Eng_PeekMessage(instance, i);
    if (message == nullptr) continue;
    if (message->type == ENG_MSG_INPUT_NOTICE &&
        Eng_MessageWord(message, ENG_NOTICE_SUBTYPE) == ENG_NOTICE_OUT_OF_MEMORY) {
      Eng_SetMessageWord(message, ENG_NOTICE_CODE, kMemReserveKept);
      found = 1;
    }
    Eng_UnpeekMessage(instance, i);
  }
  return found;
}

}  // namespace

uint32_t Eng_SetDecodeMode(EngineInstance* e, uint32_t mode) {
  const uint32_t was = e->decode_mode;
  e->decode_mode = mode;
  return was;
}

int Eng_OnLowMemory(void* context, int32_t requested) {
  auto* instance = static_cast<EngineInstance*>(context);
  if (requested == kMemReserveKept) {
    // A page stopped short keeps what it built or laid out, and the user
    // hears that memory ran short. The allocation that failed on the way may
    // have posted its notice already (in the one cell held back for it): that
    // notice now says the page stands, so that no recovery puts an empty page
    // in its place.
    if (!KeepPendingMemoryNotice(instance))
      Eng_PostInputError(instance, ENG_NOTICE_ENGINE, nullptr, ENG_NOTICE_OUT_OF_MEMORY, nullptr,
                         requested);
    return 0;
  }
  const bool imaging = instance->decode_mode == 1;
  // The low-memory cache mode lets a released response in the memory cache
  // go first: 2 always, 1 only outside image work. Only entries nobody
  // uses are evicted, so no load loses the response it reads.
  const intptr_t cache_mode = instance->applied[ENG_SET_LOW_MEMORY_CACHE_MODE];
  if ((cache_mode == 2 || (cache_mode == 1 && !imaging)) && instance->http_ready &&
      Cache_EvictOne(&instance->http_handler.cache))
    return 1;
  // Image memory goes only when the host lets it (keep-image-memory off),
  // and never under a running image step, whose frames it would pull away.
  // The image code's idle spare frame buffer goes first, as it costs
  // nothing to make again; then the pages' decoded images.
  if (instance->applied[ENG_SET_KEEP_IMAGE_MEMORY] == 0 && !imaging) {
    if (Img_ReleaseSpareFrame(&instance->pages.formats)) return 1;
    if (DropUnusedPageImages(instance)) return 1;
  }
  // The notice is what remains. It goes to the front of the queue, in the
  // cell held back for it, without a wake-up.
  Eng_PostInputError(instance, ENG_NOTICE_ENGINE, nullptr,
                     imaging ? ENG_NOTICE_OUT_OF_MEMORY_IMAGES : ENG_NOTICE_OUT_OF_MEMORY, nullptr,
                     requested);
  return 0;
}
