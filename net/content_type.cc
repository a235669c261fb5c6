/*
 * Works out a load's MIME type and then, for text, its charset, by moving a resumable record
 * through states. Load_RunTypeResolver calls Step in a loop; a step reads what earlier steps
 * stored in the ContentTypeResolver, adds its finding and picks the next state. A step short of
 * bytes leaves the state alone, so the next run repeats it on a longer window. The type comes
 * first because it decides whether a charset is wanted; the charset decision is then asked again
 * between the detecting steps. Load_ResolveJobType takes a simpler one-call path without callbacks
 * or a root handle.
 */
#include "net/content_type.h"

#include <cstring>

#include "base/cs_detect.h"
#include "base/cs_names.h"
#include "base/strings_convert.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "port/clock.h"

namespace {

// SixteenBitStart needs a pair of bytes to tell 16-bit text from 8-bit text, so a markup sniff on
// one byte could misread the encoding.
constexpr int32_t kMinMarkupBytes = 2;
// Unicode charsets above this confidence decide the group of a declaration
// that names a Unicode charset; detections at or above the second override a
// declaration of the same group; the third is certainty.
constexpr int32_t kUnicodeGroupConfidence = 91;
constexpr int32_t kDetectionOverridesDeclaration = 97;
constexpr int32_t kCertain = 100;

// What a step answers to the run loop.
enum StepResult { STEP_ON, STEP_WAIT, STEP_FAIL };

// The body bytes a state may look at, locked for one step.
struct Window {
  // Once OpenWindow has returned, this is non-null just while the buffer is locked; CloseWindow
  // goes by it to know whether there is a lock to release.
  MemHandle body = nullptr;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;  // min(available, read size)
  int enough = 0;      // the load is complete or the read size has arrived
};

LoadJob* JobOf(const ContentTypeResolver* r) { return r->handle ? r->handle->job : nullptr; }

// The configured registry goes before the loader's. Null is possible, and the class tests below
// then fall back to the built-in table.
MimeRegistry* Mimes(const ContentTypeResolver* r) {
  if (r->callbacks && r->callbacks->mime_registry) return r->callbacks->mime_registry;
  LoadJob* job = JobOf(r);
  return job ? job->loader->mime_registry : nullptr;
}

bool HasTextClass(const ContentTypeResolver* r, int32_t type) {
  // A type not known yet is read as text: a text reader always wants a charset.
  if (type < 0) return true;
  MimeRegistry* mimes = Mimes(r);
  // Without a registry an id past the built-in table cannot be looked up and counts as not text;
  // the bound also keeps the index inside the table.
  if (!mimes) return type < MIME_BUILTIN_COUNT && (kMimeTypeRecords[type].flags & MIME_CLASS_TEXT);
  return Mime_TestTypeFlags(mimes, type, MIME_CLASS_TEXT) != 0;
}

// Unlike HasTextClass, an unknown type has no class here, so a missing declaration cannot match a
// rule meant for a declared type.
bool HasClass(const ContentTypeResolver* r, int32_t type, uint32_t mask) {
  if (type < 0) return false;
  MimeRegistry* mimes = Mimes(r);
  if (!mimes) return type < MIME_BUILTIN_COUNT && (kMimeTypeRecords[type].flags & mask);
  return Mime_TestTypeFlags(mimes, type, mask) != 0;
}

bool Usable(int32_t charset) {
  return charset >= 0 && charset < kCharsetCount && Cs_CharsetAvailable(charset);
}

// A header label naming a charset that is out of range or unavailable counts as no label, so the
// callers move on to their next source.
int32_t HeaderCharset(const ContentTypeResolver* r) {
  LoadJob* job = JobOf(r);
  if (!job) return -1;
  int32_t charset = Load_GetHeaderCharset(job);
  return Usable(charset) ? charset : -1;
}

// With a read size of 4096 and 3000 bytes arrived, length is 3000 and enough is 0; if the load
// ends there, enough becomes 1. With 5000 arrived, length is 4096 and enough is 1. Pair it with
// CloseWindow before the step returns.
void OpenWindow(const ContentTypeResolver* r, int32_t read_size, Window* w) {
  LoadHandle h = r->handle;
  w->body = h ? Load_GetDataBuffer(h) : nullptr;
  int32_t available = h ? Load_GetUnreadLength(h) : 0;
  // The unread length is capped to the buffer's size so that no sniffer is given a length reaching
  // past the locked memory.
  if (w->body && available > Mem_BufferSize(w->body)) available = Mem_BufferSize(w->body);
  if (!w->body) available = 0;
  w->length = available < read_size ? available : read_size;
  w->enough = (h && Load_IsComplete(h)) || available >= read_size;
  // An empty window is not locked: bytes stays null, which the steps test as "nothing to look at".
  if (w->body && w->length > 0) w->bytes = static_cast<const uint8_t*>(Mem_LockBuffer(w->body));
  else w->body = nullptr;
}

// Leaves length and enough untouched, because callers still test enough after closing. On an empty
// or already closed window it does nothing.
void CloseWindow(Window* w) {
  if (w->body) Mem_UnlockBuffer(w->body);
  w->body = nullptr;
  w->bytes = nullptr;
}

// A sniffer's or detector's answer once the data counts as enough.
bool Waits(int32_t answer, int enough) { return answer == RESOLVE_NEED_MORE && !enough; }

int32_t DefaultMarkupSniff(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int) {
  return Mime_SniffMarkup(bytes, length);
}
int32_t DefaultSignatureSniff(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int) {
  return Mime_SniffSignature(bytes, length);
}

// A configured decision replaces the default entirely; it has to call Load_DecideContentType
// itself if it wants the default rules as well.
int32_t Decide(ContentTypeResolver* r, int final) {
  ResolverDecisionFn fn = r->callbacks ? r->callbacks->type_decision : nullptr;
  return fn ? fn(r, final) : Load_DecideContentType(r, final);
}

// Stores the decided type and goes on to the charset, or ends.
void SettleType(ContentTypeResolver* r, int32_t type) {
  r->type = type;
  if (r->handle) Load_SetContentType(r->handle, type, 0);
  // The caller sets this bit beforehand when it wants the type alone, as Load_ResolveJobType does;
  // the charset states are then skipped.
  if (r->status & RESOLVER_STATUS_NO_CHARSET) {
    r->state = RESOLVER_DONE;
    return;
  }
  // Reads the type back from the handle, so r->type ends up as what the handle reports, and either
  // opens the charset states or finishes for a type that is not text.
  Load_ResolverTakeHeaderType(r);
}

StepResult StepDecideType(ContentTypeResolver* r, int final) {
  int32_t type = Decide(r, final);
  // Just RESOLVE_NEED_MORE leads on to sniffing. RESOLVE_NONE from a configured decision is an
  // answer and settles the type as unknown even in the first pass. With the default decision and a
  // fresh resolver, declared and sniffed are both -1, which gives RESOLVE_NEED_MORE.
  if (type == RESOLVE_NEED_MORE && !final) {
    r->state = RESOLVER_CHOOSE_SNIFF;
    return STEP_ON;
  }
  SettleType(r, type < 0 ? RESOLVE_NONE : type);
  return STEP_ON;
}

// Picks which sniff goes first; NoSniffResult sends the load to the other one if the first finds
// nothing. The declared type stored here is also what the final type decision weighs against the
// sniffed one.
StepResult StepChooseSniff(ContentTypeResolver* r) {
  LoadJob* job = JobOf(r);
  int32_t declared = job ? Load_GetHeaderContentType(job, nullptr) : -1;
  // The extension is consulted only when the header gives no type, so a header type is not
  // overridden by the name in the URL.
  if (declared < 0 && job) declared = Load_GuessTypeFromExtension(job);
  r->declared_type = declared;
  if (declared >= 0) {
    r->state = HasClass(r, declared, MIME_CLASS_TEXT) ? RESOLVER_SNIFF_MARKUP
                                                       : RESOLVER_SNIFF_SIGNATURE;
    return STEP_ON;
  }
  // With no declared type at all, the kind of load the caller asked for is the remaining hint for
  // the order of the sniffs.
  uint32_t flags = r->handle ? r->handle->flags : 0;
  uint32_t kind = flags & LOAD_KIND_MASK;
  if (kind == LOAD_KIND_ELEMENT)
    r->state = (flags & 0x60) == LOAD_EXPECT_MARKUP ? RESOLVER_SNIFF_MARKUP : RESOLVER_SNIFF_SIGNATURE;
  else if (kind == LOAD_KIND_SIGNATURE_SNIFF)
    r->state = RESOLVER_SNIFF_SIGNATURE;
  else
    r->state = RESOLVER_SNIFF_MARKUP;
  return STEP_ON;
}

// A byte-order mark or 16-bit text at the start: the Unicode charset and the
// bytes of the mark.
int32_t SixteenBitStart(ContentTypeResolver* r, const uint8_t* b, int32_t n) {
  // A single byte proves nothing; the return value counts the bytes to skip, so 0 also covers
  // 16-bit text found without a mark.
  if (n < 2) return 0;
  if (b[0] == 0xFE && b[1] == 0xFF) {
    r->unicode_charset = CS_UTF16_BE;
    r->unicode_confidence = kCertain;
    return 2;
  }
  if (b[0] == 0xFF && b[1] == 0xFE) {
    r->unicode_charset = CS_UTF16_LE;
    r->unicode_confidence = kCertain;
    return 2;
  }
  // Accepts a 16-bit unit that is printable ASCII or common white space. The bytes 3C 00 read as
  // 0x3C00 big-endian, which fails, and 0x003C little-endian, which passes, so the text is UTF-16
  // LE. The ASCII pair 3C 68 fails both ways and stays 8-bit.
  auto plain = [](uint32_t unit) {
    return unit < 127 && (unit >= 32 || unit == '\t' || unit == '\n' || unit == '\r' ||
                          unit == '\f');
  };
  uint32_t be = (uint32_t(b[0]) << 8) | b[1];
  uint32_t le = (uint32_t(b[1]) << 8) | b[0];
  // The order of the two tests does not matter: a plain unit has a zero high byte and a nonzero
  // low byte, so a pair cannot pass in both byte orders.
  if (plain(be)) {
    r->unicode_charset = CS_UTF16_BE;
    r->unicode_confidence = kCertain;
  } else if (plain(le)) {
    r->unicode_charset = CS_UTF16_LE;
    r->unicode_confidence = kCertain;
  }
  return 0;
}

// Moves to the other sniff, or to the final decision once both were tried.
void NoSniffResult(ContentTypeResolver* r, bool markup) {
  // The tried bits end the alternation: without them two sniffs that find nothing would hand the
  // load back and forth for ever.
  r->status |= markup ? RESOLVER_STATUS_MARKUP_TRIED : RESOLVER_STATUS_SIGNATURE_TRIED;
  const uint32_t both = RESOLVER_STATUS_MARKUP_TRIED | RESOLVER_STATUS_SIGNATURE_TRIED;
  if ((r->status & both) == both) r->state = RESOLVER_DECIDE_TYPE_FINAL;
  else r->state = markup ? RESOLVER_SNIFF_SIGNATURE : RESOLVER_SNIFF_MARKUP;
}

// Runs one sniff over its own read size. Waiting leaves the state as it is, so the sniff starts
// over from the first byte of the window on the next run and must not count on having seen earlier
// bytes.
StepResult StepSniff(ContentTypeResolver* r, bool markup) {
  int32_t size = r->read_sizes[markup ? RESOLVER_READ_MARKUP : RESOLVER_READ_SIGNATURE];
  Window w;
  OpenWindow(r, size, &w);
  if (!w.bytes) {
    // No body at all: nothing to sniff once no more can come.
    if (!w.enough) return STEP_WAIT;
    // The other sniff is skipped, as it would find the same empty body; the final decision works
    // from the declared type alone.
    r->state = RESOLVER_DECIDE_TYPE_FINAL;
    return STEP_ON;
  }
  if (markup && w.length < kMinMarkupBytes) {
    CloseWindow(&w);
    // One byte of a load still going on waits; one byte of a finished load counts as a markup
    // sniff without result, and the signature sniff may still have its turn.
    if (!w.enough) return STEP_WAIT;
    NoSniffResult(r, markup);
    return STEP_ON;
  }
  int32_t answer;
  if (markup) {
    int32_t skip = SixteenBitStart(r, w.bytes, w.length);
    bool wide = r->unicode_charset == CS_UTF16_BE || r->unicode_charset == CS_UTF16_LE;
    ResolverSniffFn fn = r->callbacks && r->callbacks->markup_sniff ? r->callbacks->markup_sniff
                                                                     : DefaultMarkupSniff;
    // Markup sniffers get 8-bit text, so 16-bit text is converted to UTF-8 first, with the mark
    // skipped. The signature sniff below gets the raw bytes instead.
    if (wide) {
      CsText measure{w.bytes + skip, w.length - skip};
      // The call without a destination measures the output. The extra byte keeps the buffer from
      // being empty when the measure is 0, as it can be when the window holds just the two bytes
      // of a mark.
      int32_t bound = Cs_Convert(nullptr, &measure, CS_UTF8, r->unicode_charset);
      MemHandle utf8 = bound >= 0 ? Mem_NewBuffer(bound + 1) : nullptr;
      if (!utf8) {
        CloseWindow(&w);
        return STEP_FAIL;
      }
      auto* dst = static_cast<uint8_t*>(Mem_LockBuffer(utf8));
      CsText text{w.bytes + skip, w.length - skip};
      int32_t n = Cs_Convert(dst, &text, CS_UTF8, r->unicode_charset);
      // A failed conversion is shown to the sniffer as empty text rather than as a negative
      // length.
      answer = fn(r, dst, n < 0 ? 0 : n, w.enough);
      Mem_UnlockBuffer(utf8);
      Mem_FreeBuffer(utf8);
    } else {
      answer = fn(r, w.bytes, w.length, w.enough);
    }
  } else {
    ResolverSniffFn fn = r->callbacks && r->callbacks->signature_sniff
                             ? r->callbacks->signature_sniff
                             : DefaultSignatureSniff;
    answer = fn(r, w.bytes, w.length, w.enough);
  }
  CloseWindow(&w);
  // A request for more bytes is honoured only while more may count; with enough set, the same
  // answer falls through to NoSniffResult like a plain "no decision".
  if (Waits(answer, w.enough)) return STEP_WAIT;
  if (answer >= 0) {
    r->sniffed_type = answer;
    r->state = RESOLVER_DECIDE_TYPE_FINAL;
  } else {
    NoSniffResult(r, markup);
  }
  return STEP_ON;
}

// The charset decision of states 5, 7, 13 and 11 (final).
StepResult StepDecideCharset(ContentTypeResolver* r, int final) {
  int32_t charset = -1;
  const ResolverCallbacks* cb = r->callbacks;
  if (r->preset_charset >= 0) {
    charset = r->preset_charset;
  } else if (cb && cb->forced_charset >= 0) {
    // A preset group does not decide an early pass by itself: until detection has answered, the
    // decision operation is still asked, so the document's declaration can settle the charset
    // first.
    charset = cb->forced_charset;
  } else if (r->preset_group >= 0 && (r->detected_charset >= 0 || final)) {
    charset = r->detected_charset >= 0 ? r->detected_charset
                                       : Load_GroupDefaultCharset(r->preset_group);
  } else {
    ResolverDecisionFn fn = cb ? cb->charset_decision : nullptr;
    charset = fn ? fn(r, final) : Load_DefaultCharsetDecision(r, final);
  }
  // A final pass without an answer takes the default of the group in the script context, or of the
  // Western group when the context is missing or negative.
  if (charset < 0 && final) {
    int32_t group = cb && cb->script_context ? *cb->script_context : -1;
    charset = Load_GroupDefaultCharset(group >= 0 ? group : CS_GROUP_WESTERN);
  }
  if (charset < 0) {
    // The state tells which evidence has been gathered: nothing yet leads to Unicode detection,
    // after that to the document's declaration, and after that to detection within a group.
    switch (r->state) {
      case RESOLVER_DECIDE_CHARSET: r->state = RESOLVER_DETECT_UNICODE; break;
      case RESOLVER_AFTER_UNICODE: r->state = RESOLVER_DOCUMENT_CHARSET; break;
      default: r->state = RESOLVER_CHOOSE_GROUP; break;
    }
    return STEP_ON;
  }
  r->charset = charset;
  r->status |= RESOLVER_STATUS_DONE | RESOLVER_STATUS_NO_CHARSET;
  r->state = RESOLVER_DONE;
  return STEP_ON;
}

// The text starts with a UTF-16 or UTF-8 byte-order mark.
bool StartsWithMark(const uint8_t* b, int32_t n) {
  return (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) ||
         (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF);
}

// Runs a detector over the first bytes of the read size; RESOLVE_NEED_MORE
// with *wait set while the answer may still change.
int32_t DetectInWindow(ContentTypeResolver* r, int32_t read_index, int32_t group,
                       ResolverDetectFn fn, int32_t* confidence, bool* wait) {
  Window w;
  OpenWindow(r, r->read_sizes[read_index], &w);
  *confidence = 0;
  // This value stands when the window is empty; on a finished load wait is then false, and callers
  // read the negative answer as nothing detected.
  int32_t found = RESOLVE_NEED_MORE;
  bool definite = false;
  if (w.bytes) {
    found = fn ? fn(r, w.bytes, w.length, w.enough, confidence)
               : Cs_DetectCharsetInGroup(group, w.bytes, w.length, w.enough, confidence);
    // A byte-order mark names the charset whatever follows it.
    definite = group == CS_GROUP_UNICODE && found >= 0 && StartsWithMark(w.bytes, w.length);
  }
  CloseWindow(&w);
  // A statistical answer on a fragment may change with the next bytes (a
  // sequence that looks like UTF-8 so far): detection waits for its read
  // size or the end of the load, whatever it answers meanwhile, unless the
  // answer is definite.
  *wait = !definite && (!w.enough || Waits(found, w.enough));
  // The answer is returned even when wait is set, so callers must test wait before they store it.
  return found;
}

StepResult StepDetectUnicode(ContentTypeResolver* r) {
  // A text reader never runs the markup sniff: 16-bit text without a mark
  // is recognised here too, or it would be read as 8-bit text.
  if (r->unicode_charset < 0) {
    Window w;
    OpenWindow(r, r->read_sizes[RESOLVER_READ_UNICODE], &w);
    if (w.bytes) SixteenBitStart(r, w.bytes, w.length);
    CloseWindow(&w);
  }
  int32_t confidence = 0;
  bool wait = false;
  // Unicode is asked before the document's own declaration: bytes that are
  // valid UTF-8 throughout are read as UTF-8 even where the page names
  // another charset (a page saved as UTF-8 under an old declaration). So
  // the declaration waits for the detection window like any other answer.
  int32_t found = DetectInWindow(r, RESOLVER_READ_UNICODE, CS_GROUP_UNICODE, nullptr, &confidence,
                                 &wait);
  if (wait) return STEP_WAIT;
  // A tie goes to the detector. A certain 16-bit finding of 100 is replaced just by an answer of
  // at least 100, while without such a finding the stored confidence is 0 and a detection at 40 is
  // taken.
  if (found >= 0 && confidence >= r->unicode_confidence) {
    r->unicode_charset = found;
    r->unicode_confidence = confidence;
  }
  r->state = RESOLVER_AFTER_UNICODE;
  return STEP_ON;
}

StepResult StepDocumentCharset(ContentTypeResolver* r) {
  ResolverSniffFn fn = r->callbacks ? r->callbacks->custom_charset : nullptr;
  int32_t found = RESOLVE_NONE;
  // Without a scanner the step passes through with no declaration, but still marks the question as
  // asked.
  if (fn) {
    Window w;
    OpenWindow(r, r->read_sizes[RESOLVER_READ_DOCUMENT], &w);
    found = w.bytes ? fn(r, w.bytes, w.length, w.enough) : RESOLVE_NEED_MORE;
    CloseWindow(&w);
    if (Waits(found, w.enough)) return STEP_WAIT;
  }
  r->custom_charset = Usable(found) ? found : -1;
  // Set whether or not a declaration was found: Load_DefaultCharsetDecision looks at the header's
  // label only once this bit is there, which puts the document ahead of the header.
  r->status |= RESOLVER_STATUS_DECLARATION_ASKED;
  r->state = RESOLVER_AFTER_DOCUMENT;
  return STEP_ON;
}

StepResult StepChooseGroup(ContentTypeResolver* r) {
  const ResolverCallbacks* cb = r->callbacks;
  int32_t group = -1;
  // The sources run from the most to the least specific. A declared Unicode charset counts only if
  // detection found the same one at 91 or more: a UTF-8 declaration with UTF-8 detected at 80 is
  // passed over for the header's group. The default charset decision has already settled on a
  // usable declaration or header label before this step, so those two branches matter when a
  // configured decision declined them.
  if (r->preset_group >= 0) {
    group = r->preset_group;
  } else if (r->custom_charset >= 0 &&
             (Cs_Group(r->custom_charset) != CS_GROUP_UNICODE ||
              (r->custom_charset == r->unicode_charset &&
               r->unicode_confidence >= kUnicodeGroupConfidence))) {
    group = Cs_Group(r->custom_charset);
  } else if (int32_t header = HeaderCharset(r); header >= 0) {
    group = Cs_Group(header);
  } else if (cb && cb->default_group >= 0) {
    group = cb->default_group;
  } else if (cb && cb->script_context && *cb->script_context >= 0) {
    group = *cb->script_context;
  } else {
    group = CS_GROUP_WESTERN;
  }
  r->group = group;
  r->state = RESOLVER_DETECT_IN_GROUP;
  return STEP_ON;
}

StepResult StepDetectInGroup(ContentTypeResolver* r) {
  int32_t confidence = 0;
  bool wait = false;
  ResolverDetectFn fn = r->callbacks ? r->callbacks->group_detection : nullptr;
  int32_t found = DetectInWindow(r, RESOLVER_READ_GROUP, r->group, fn, &confidence, &wait);
  if (wait) return STEP_WAIT;
  // An unusable detection is dropped, leaving detected_charset at -1, so the final decision can go
  // on to its other sources.
  if (Usable(found)) {
    r->detected_charset = found;
    r->detected_confidence = confidence;
  }
  r->state = RESOLVER_DECIDE_CHARSET_FINAL;
  return STEP_ON;
}

// Runs the step for the current state. A state outside the known values fails the resolution
// instead of looping without progress.
StepResult Step(ContentTypeResolver* r) {
  switch (r->state) {
    case RESOLVER_DECIDE_TYPE: return StepDecideType(r, 0);
    case RESOLVER_CHOOSE_SNIFF: return StepChooseSniff(r);
    case RESOLVER_SNIFF_MARKUP: return StepSniff(r, true);
    case RESOLVER_SNIFF_SIGNATURE: return StepSniff(r, false);
    case RESOLVER_DECIDE_TYPE_FINAL: return StepDecideType(r, 1);
    case RESOLVER_DECIDE_CHARSET:
    case RESOLVER_AFTER_UNICODE:
    case RESOLVER_AFTER_DOCUMENT: return StepDecideCharset(r, 0);
    case RESOLVER_DECIDE_CHARSET_FINAL: return StepDecideCharset(r, 1);
    case RESOLVER_DETECT_UNICODE: return StepDetectUnicode(r);
    case RESOLVER_DOCUMENT_CHARSET: return StepDocumentCharset(r);
    case RESOLVER_CHOOSE_GROUP: return StepChooseGroup(r);
    case RESOLVER_DETECT_IN_GROUP: return StepDetectInGroup(r);
    // Load_RunTypeResolver stops its loop on this state before calling Step.
    case RESOLVER_DONE: return STEP_ON;
  }
  return STEP_FAIL;
}

bool IsPlainDeclared(int32_t type) {
  switch (type) {
    case MIME_TEXT_PLAIN:
    case MIME_TEXT_CSS:
    case MIME_TEXT_JAVASCRIPT:
    case MIME_APPLICATION_X_JAVASCRIPT:
    case MIME_TEXT_VND_WAP_WMLSCRIPT:
      return true;
    default:
      return false;
  }
}

// Judged by the built-in table alone, so a type registered beyond it does not count as a document
// here.
bool IsDocumentType(int32_t type) {
  if (type < 0 || type >= MIME_BUILTIN_COUNT) return false;
  uint32_t flags = kMimeTypeRecords[type].flags;
  return (flags & (MIME_CLASS_HTML | MIME_CLASS_XML | MIME_CLASS_WML)) != 0;
}

}  // namespace

// Callbacks and the record ------------------------------------------------------

void Load_InitResolverCallbacks(ResolverCallbacks* cb, int32_t* script_context,
                                MimeRegistry* mimes) {
  *cb = ResolverCallbacks{};
  // The operations stay null from the clearing above, which selects the defaults. Charset and
  // group need an explicit -1, because 0 is a valid id for both.
  cb->mime_registry = mimes;
  cb->script_context = script_context;
  cb->forced_charset = -1;
  cb->default_group = -1;
  for (int32_t& size : cb->read_sizes) size = RESOLVE_READ_SIZE;
}

void Load_TermResolverCallbacks(ResolverCallbacks*) {}

int Load_InitTypeResolver(ContentTypeResolver* r, ResolverCallbacks* cb, LoadHandleRecord* handle,
                          const ResolverPreset* preset) {
  *r = ContentTypeResolver{};
  r->callbacks = cb;
  r->handle = handle;
  // The reset clears the presets, so they have to be stored after it.
  Load_ResetTypeResolver(r);
  if (preset) {
    r->preset_charset = preset->charset;
    r->preset_group = preset->group;
  }
  return 1;
}

void Load_ResetTypeResolver(ContentTypeResolver* r) {
  // Saved first because the assignment below wipes the whole record. What does not survive a reset
  // is the preset, the budget and the read sizes set on this resolver, which are copied from the
  // callbacks again.
  ResolverCallbacks* cb = r->callbacks;
  LoadHandleRecord* handle = r->handle;
  *r = ContentTypeResolver{};
  r->callbacks = cb;
  r->handle = handle;
  r->preset_charset = r->preset_group = -1;
  r->budget = RESOLVE_NO_BUDGET;
  r->declared_type = r->sniffed_type = r->type = r->group = -1;
  r->custom_charset = r->detected_charset = r->unicode_charset = r->charset = -1;
  for (int32_t i = 0; i < RESOLVE_READ_SIZES; i++)
    r->read_sizes[i] = cb ? cb->read_sizes[i] : RESOLVE_READ_SIZE;
}

int Load_SetResolverReadSize(ContentTypeResolver* r, int32_t state, int32_t size) {
  int32_t index;
  switch (state) {
    case RESOLVER_SNIFF_SIGNATURE: index = RESOLVER_READ_SIGNATURE; break;
    case RESOLVER_SNIFF_MARKUP: index = RESOLVER_READ_MARKUP; break;
    case RESOLVER_DOCUMENT_CHARSET: index = RESOLVER_READ_DOCUMENT; break;
    case RESOLVER_DETECT_IN_GROUP: index = RESOLVER_READ_GROUP; break;
    case RESOLVER_DETECT_UNICODE: index = RESOLVER_READ_UNICODE; break;
    default: return 0;
  }
  // Changes this resolver alone, not the callbacks; a later reset brings the configured size back.
  r->read_sizes[index] = size;
  return 1;
}

int Load_ResolverTakeHeaderType(ContentTypeResolver* r) {
  r->type = r->handle ? Load_GetContentType(r->handle) : -1;
  // Jumps to the charset states from whatever state the resolver was in, which lets a caller skip
  // the type decision.
  r->state = RESOLVER_DECIDE_CHARSET;
  // An unknown type passes as text, so it goes on to the charset states.
  if (!HasTextClass(r, r->type)) {
    r->status |= RESOLVER_STATUS_DONE | RESOLVER_STATUS_NO_CHARSET;
    r->state = RESOLVER_DONE;
    return 0;
  }
  return 1;
}

int32_t Load_RunTypeResolver(ContentTypeResolver* r) {
  // Both outcomes stick: further runs repeat the answer without work until the resolver is reset.
  if (r->status & RESOLVER_STATUS_DONE) return RESOLVE_DONE;
  if (r->status & RESOLVER_STATUS_FAILED) return RESOLVE_FAILED;
  LoadHandle h = r->handle;
  if (!h || !h->job) return RESOLVE_AGAIN;
  // A load that is still going on and has no data yet would give the steps nothing to read; a
  // finished one runs even when empty, so that it can be settled.
  if (!Load_IsComplete(h) && !(h->job->flags & JOB_HAS_DATA)) return RESOLVE_AGAIN;
  uint32_t start = Port_GetEngineTicks();
  while (r->state != RESOLVER_DONE) {
    StepResult step = Step(r);
    if (step == STEP_WAIT) return RESOLVE_AGAIN;
    if (step == STEP_FAIL) {
      r->status |= RESOLVER_STATUS_FAILED;
      return RESOLVE_FAILED;
    }
    // Checked after a step, so a run makes progress even with a budget of 0, which means one step
    // per run. A negative budget sets no limit.
    if (r->budget != RESOLVE_NO_BUDGET && r->budget >= 0 &&
        static_cast<int64_t>(Port_GetEngineTicks() - start) >= r->budget)
      break;
  }
  if (r->state == RESOLVER_DONE) r->status |= RESOLVER_STATUS_DONE;
  // The done bit has the value of RESOLVE_DONE, and 0 equals RESOLVE_AGAIN, so a run cut short by
  // its budget asks to be called again.
  return static_cast<int32_t>(r->status & RESOLVER_STATUS_DONE);
}

void Load_GetResolvedCharset(ContentTypeResolver* r, TextCharset* out) {
  int32_t* context = r->callbacks ? r->callbacks->script_context : nullptr;
  Cs_InitTextCharset(context, out);
  out->declared = r->detected_charset;
  int32_t charset = r->charset;
  // The fallbacks let this be asked before the resolution is done: first the detected charset,
  // then the header's label, then the default of the preset, context or Western group.
  if (charset < 0) charset = r->detected_charset;
  if (charset < 0) charset = HeaderCharset(r);
  if (charset < 0) {
    int32_t group = r->preset_group >= 0 ? r->preset_group : (context ? *context : -1);
    charset = Load_GroupDefaultCharset(group >= 0 ? group : CS_GROUP_WESTERN);
  }
  Cs_SetTextCharset(out, charset);
}

// Default operations ----------------------------------------------------------

int32_t Load_DecideContentType(ContentTypeResolver* r, int final) {
  int32_t declared = r->declared_type;
  int32_t sniffed = r->sniffed_type;
  if (sniffed >= 0 && sniffed == declared) return declared;
  // A text the server calls plain, a style sheet or a script is never shown
  // as a page or a feed, whatever it starts with: its scripts would run.
  if (IsPlainDeclared(declared) && IsDocumentType(sniffed)) return declared;
  // A page the server calls XHTML stays XHTML when its first bytes only say
  // HTML: without an XML declaration the sniff cannot tell the two apart,
  // and the type decides the parser (references in a style sheet, empty
  // tags).
  if (sniffed == MIME_TEXT_HTML && HasClass(r, declared, MIME_CLASS_HTML) &&
      HasClass(r, declared, MIME_CLASS_XML))
    return declared;
  // A declared type registered beyond the built-in table stands whatever the sniff says.
  if (declared >= MIME_BUILTIN_COUNT) return declared;
  // A missing sniff, being negative, enters here too. The declared types listed below outrank a
  // built-in sniff: a declared PDF stays PDF even if its bytes are sniffed as HTML.
  if (sniffed < MIME_BUILTIN_COUNT) {
    if (declared >= 0 &&
        (HasClass(r, declared, MIME_CLASS_MULTIPART) || declared == MIME_MESSAGE_RFC822 ||
         declared == MIME_APPLICATION_VND_WAP_WMLC || declared == MIME_IMAGE_SVG_XML ||
         declared == MIME_APPLICATION_PDF))
      return declared;
    if (sniffed < 0) {
      if (declared >= 0) return declared;
      return final ? RESOLVE_NONE : RESOLVE_NEED_MORE;
    }
  }
  // Here the bytes outrank the header: a body declared as PNG but sniffed as GIF resolves to GIF.
  return sniffed;
}

int32_t Load_DefaultCharsetDecision(ContentTypeResolver* r, int final) {
  int32_t custom = r->custom_charset;
  int32_t detected = r->detected_charset;
  // The declaration holds unless detection names another charset of the same group at 97 or more;
  // at 96 it still holds. Beyond that the code falls through instead of returning the detection,
  // so a usable header label is asked next.
  if (custom >= 0) {
    if (detected < 0 || Cs_Group(detected) != Cs_Group(custom) || detected == custom ||
        r->detected_confidence < kDetectionOverridesDeclaration)
      return custom;
  }
  // A label in the Content-Type header is the server's word on the text:
  // once the document has had its say, it decides before any guessing.
  if (r->status & RESOLVER_STATUS_DECLARATION_ASKED) {
    int32_t header = HeaderCharset(r);
    if (header >= 0) return header;
  }
  // Certainty ranks before origin: a detection at 100, then a Unicode finding at 100, then a
  // weaker detection. A Unicode finding below 100 does not decide here.
  if (detected >= 0 && r->detected_confidence >= kCertain) return detected;
  if (r->unicode_charset >= 0 && r->unicode_confidence >= kCertain) return r->unicode_charset;
  if (detected >= 0) return detected;
  // Tells StepDecideCharset to gather the next evidence; it does not make the run wait for bytes.
  if (!final) return RESOLVE_NEED_MORE;
  return r->group < 0 ? RESOLVE_NONE : Load_GroupDefaultCharset(r->group);
}

int32_t Load_GroupDefaultCharset(int32_t group) {
  return group >= 0 && group < CS_GROUP_COUNT ? CS_UTF8 : -1;
}

// Without a resolver ---------------------------------------------------------------

int32_t Load_ResolveType(const uint8_t* bytes, int32_t length, int complete, uint32_t load_flags,
                         int32_t declared) {
  if (length < 0) length = 0;
  int32_t sniffed = Mime_RefineGenericType(bytes, length, load_flags, declared);
  // A finished load cannot wait for more, so it keeps the declared type, or -1 without one.
  if (sniffed == MIME_NEED_MORE) return complete ? (declared >= 0 ? declared : -1) : sniffed;
  if (IsPlainDeclared(declared) && sniffed != declared && IsDocumentType(sniffed)) return declared;
  if (sniffed < 0 && declared >= 0) return declared;
  return sniffed;
}

int32_t Load_GuessTypeFromExtension(LoadJob* job) {
  if (!job->url) return -1;
  UrlParts parts;
  Url_Parse(Str_AtomText(job->url), Str_AtomLength(job->url), &parts);
  int32_t dot = -1;
  // Finds the last dot after the last slash: "/a.b/file.tar.gz" gives "gz", while "/a.b/file"
  // gives nothing because the slash drops the earlier dot. A name ending in a dot has no extension
  // either.
  for (int32_t i = 0; i < parts.path.length; i++) {
    if (parts.path.text[i] == '.') dot = i;
    if (parts.path.text[i] == '/') dot = -1;
  }
  if (dot < 0 || dot + 1 >= parts.path.length) return -1;
  return Mime_LookupType(job->loader->mime_registry, parts.path.text + dot + 1,
                         parts.path.length - dot - 1, MIME_BY_EXTENSION);
}

void Load_ResolveJobType(LoadJob* job) {
  LoaderContext* c = job->loader;
  ResponseInfo* r = job->response;
  if (c->resolver_callbacks && c->root_handle) {
    LoadHandle root = c->root_handle;
    // The root handle is lent to this job so that the handle-based steps can reach it. Its job is
    // cleared afterwards, not restored, so it must not be in use for another job during the call.
    root->job = job;
    root->flags = job->flags & ~LOAD_STATUS_MASK;
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, c->resolver_callbacks, root, nullptr);
    // Set after the initialisation, which clears the status, and before the run, so that the run
    // ends once the type is settled. The resolver lives on the stack, so a later call starts again
    // from the first state.
    resolver.status |= RESOLVER_STATUS_NO_CHARSET;
    Load_RunTypeResolver(&resolver);
    Load_ResetTypeResolver(&resolver);
    root->job = nullptr;
    return;
  }
  if (!r->body) {
    // An empty finished load is marked as known with type -1; an unfinished one is left for a
    // later call.
    if (job->flags & JOB_COMPLETE) {
      r->type_id = -1;
      job->flags |= JOB_TYPE_KNOWN;
    }
    return;
  }
  // A type already on the response goes before the header's, and the extension comes last.
  int32_t declared = r->type_id >= 0 ? r->type_id : Load_GetHeaderContentType(job, nullptr);
  if (declared < 0) declared = Load_GuessTypeFromExtension(job);
  int32_t unread = r->received - job->consumed;
  const uint8_t* bytes = nullptr;
  if (unread > 0) bytes = static_cast<const uint8_t*>(Mem_LockBuffer(r->body));
  int32_t type = Load_ResolveType(bytes, bytes ? unread : 0, (job->flags & JOB_COMPLETE) != 0,
                                  job->flags, declared);
  if (bytes) Mem_UnlockBuffer(r->body);
  // The known flag stays unset, so a later call can try again with more bytes.
  if (type == MIME_NEED_MORE) return;
  r->type_id = type;
  job->flags |= JOB_TYPE_KNOWN;
}

MemHandle Load_GetBodyText(LoadHandle handle, TextCharset* charset, ContentTypeResolver* resolver) {
  // Made before the checks so that a load with nothing to give returns empty text; null is kept
  // for failure.
  StrBuf text = Str_BufFromCStr("");
  if (!text) return nullptr;
  MemHandle body = Load_GetDataBuffer(handle);
  int32_t length = Load_GetUnreadLength(handle);
  if (!Load_IsComplete(handle) || !body || length <= 0 || Load_GetTotalLength(handle) == 0)
    return text;
  if (charset->charset < 0 && resolver && (resolver->status & RESOLVER_STATUS_DONE))
    Load_GetResolvedCharset(resolver, charset);
  int32_t from = charset->charset;
  int32_t to = Cs_StorageCharset(charset);
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(body));
  StrBuilder builder;
  Str_BuilderBegin(text, &builder);
  // Bytes are copied unchanged when either charset is unknown or both are the same; otherwise they
  // are converted to the storage charset.
  int ok = from < 0 || to < 0 || from == to
               ? Str_BuilderAppendBytes(text, &builder, bytes, length)
               : Str_BuilderAppendConverted(text, &builder, bytes, length, to, from, nullptr);
  Str_BuilderEnd(text, &builder);
  Mem_UnlockBuffer(body);
  // The builder is ended and the body unlocked on failure too, before the partial text is freed.
  if (!ok) {
    Mem_FreeBuffer(text);
    return nullptr;
  }
  return text;
}
