// The port's players and the movie's URL requests.

#include "plugins/flash/players.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/strings.h"
#include "net/url.h"
#include "plugins/flash/bitmap.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/host.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"

// Both names appear in the capabilities string and in the capabilities object, so a change here
// reaches both reports.
const char kFlashManufacturer[] = "ORVANE Embedded";
const char kFlashOperatingSystem[] = "Larkspan/3.3 PocketPC 2003";

namespace {

constexpr int32_t kStageWithoutWindow = 200;
// SlowScriptNotice puts this text unescaped between double quotes in a script, so it must hold no
// double quote, backslash or line break.
constexpr char kSlowScriptMessage[] =
    "A script in this movie is causing Macromedia Flash Player 6 to run slowly. If it continues to "
    "run, your computer may become unresponsive. This script will be aborted...";

// The copy belongs to the caller, who returns it with Flash_Free. Null gives null, but an empty
// text gives a one-byte block.
char* PoolCopy(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(Flash_Alloc(int32_t(n + 1)));
  std::memcpy(copy, text, n + 1);
  return copy;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A text shorter than the prefix fails at its NUL, so nothing past its end is read. Only ASCII
// letters are folded.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    char p = *prefix;
    if (p >= 'A' && p <= 'Z') p = char(p - 'A' + 'a');
    if (c != p) return false;
  }
  return true;
}

// ---- Script string literals ----

// Characters written as they are: no quote, backslash, line end, "%",
// "#" or blank, so neither the script nor the URL reading can change them.
bool PlainInLiteral(uint8_t c) {
  return IsAsciiLetter(char(c)) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ',' ||
         c == '-';
}

// The next code point of UTF-8 text; a byte that starts no well-formed
// sequence stands for itself (its Latin-1 reading).
uint32_t NextCodePoint(const uint8_t** p) {
  const uint8_t* s = *p;
  const uint8_t b = s[0];
  // n is the number of continuation bytes. Lone continuation bytes, C0, C1 and F5 upwards give -1
  // and are returned as single bytes, like ASCII.
  int n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                       : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
  if (n <= 0) {
    *p = s + 1;
    return b;
  }
  // The shift leaves just the payload bits of the lead byte: 5, 4 or 3 of them for n = 1, 2 or 3.
  // For C3 A9 this gives 3, and the loop then makes 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = b & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    // The terminating NUL is no continuation byte, so a sequence cut off by the end of the text
    // stops here without reading on.
    if ((s[k] & 0xC0) != 0x80) {
      *p = s + 1;
      return b;
    }
    cp = cp << 6 | (s[k] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above 10FFFF. Only the lead byte is consumed
  // then, so E0 80 80 comes out as three separate characters.
  const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *p = s + 1;
    return b;
  }
  *p = s + n + 1;
  return cp;
}

// Bytes the literal of the text takes (dst null), or writes them.
size_t Literal(const char* text, char* dst) {
  // Measuring and writing share this one loop, which keeps the size that Flash_FsCommandScript
  // allocates equal to what is later written.
  size_t n = 0;
  auto put_unit = [&](uint32_t unit) {
    // snprintf also writes a NUL after the six characters. It falls within the block because more
    // text or the final NUL always follows, and that overwrites it.
    if (dst != nullptr) std::snprintf(dst + n, 7, "\\u%04X", unsigned(unit));
    n += 6;
  };
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
    if (PlainInLiteral(*p)) {
      if (dst != nullptr) dst[n] = char(*p);
      ++n;
      ++p;
      continue;
    }
    const uint32_t cp = NextCodePoint(&p);
    // An escape holds 16 bits, so larger code points become a surrogate pair: 1F600 less 10000 is
    // F600, which gives D83D and DE00.
    if (cp > 0xFFFF) {
      put_unit(0xD800 + ((cp - 0x10000) >> 10));
      put_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put_unit(cp);
    }
  }
  return n;
}

// The name goes into the script as it stands, not as an escaped literal, so this check is what
// keeps other script text out of it.
bool IsIdentifier(const char* name) {
  if (name == nullptr || *name == 0 || (*name >= '0' && *name <= '9')) return false;
  for (const char* p = name; *p != 0; ++p)
    if (!IsAsciiLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '_' && *p != '$') return false;
  return true;
}

}  // namespace

// Decides by exclusion: the four schemes, a double backslash and a drive such as "C:" or "C|"
// answer 0, as does null. "clip.swf" and an empty text answer 1.
int Flash_IsLocalPath(const char* url) {
  if (url == nullptr) return 0;
  for (const char* scheme : {"http://", "https://", "ftp://", "rtmp://"})
    if (StartsWithNoCase(url, scheme)) return 0;
  if (url[0] == '\\' && url[1] == '\\') return 0;
  if (!IsAsciiLetter(url[0])) return 1;
  if (url[1] == ':' || url[1] == '|') return 0;
  return 1;
}

// For name m, command go and arguments 1 the result is javascript:m_DoFSCommand('go','1'). Command
// and arguments must not be null, and the caller frees the block with Flash_Free.
char* Flash_FsCommandScript(const char* name, const char* command, const char* arguments) {
  if (!IsIdentifier(name)) return nullptr;
  static const char kHead[] = "javascript:";
  static const char kCall[] = "_DoFSCommand('";
  static const char kMiddle[] = "','";
  static const char kTail[] = "')";
  const size_t total = std::strlen(kHead) + std::strlen(name) + std::strlen(kCall) +
                       Literal(command, nullptr) + std::strlen(kMiddle) +
                       Literal(arguments, nullptr) + std::strlen(kTail);
  // The length plus its NUL has to fit the 32-bit size that Flash_Alloc takes.
  if (total >= size_t(INT32_MAX)) return nullptr;
  auto* out = static_cast<char*>(Flash_Alloc(int32_t(total + 1)));
  size_t n = 0;
  auto append = [&](const char* s) {
    const size_t k = std::strlen(s);
    std::memcpy(out + n, s, k);
    n += k;
  };
  append(kHead);
  append(name);
  append(kCall);
  n += Literal(command, out + n);
  append(kMiddle);
  n += Literal(arguments, out + n);
  append(kTail);
  out[n] = 0;
  return out;
}

// ---- QZ3CommonPlayer ----

QZ3CommonPlayer::QZ3CommonPlayer(void* core_block) : FlashCorePlayer(core_block) {}

// This runs after the PlatformPlayer destructor, so the frame still exists while the core tears
// the player down. The bitmap's own resources go before the block that describes it.
QZ3CommonPlayer::~QZ3CommonPlayer() {
  if (frame != nullptr) {
    Flash_BitmapTerm(frame);
    Flash_Free(frame);
  }
}

// Hands out a new pool block at each call and keeps no reference to it. The values must agree with
// those in SetPlatformCapabilities: resolution 0 by 0, 72 dpi.
char* QZ3CommonPlayer::SetPlatformCapabilitiesString() {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, "&M=%s&R=%dx%d&DP=%d&COL=%s&AR=%s&I=%s&OS=%s&L=%s",
                              kFlashManufacturer, 0, 0, 72, "color", "1.0", "point",
                              kFlashOperatingSystem, Flash_GetLocaleName());
  auto* out = static_cast<char*>(Flash_Alloc(n + 1));
  std::memcpy(out, buffer, size_t(n) + 1);
  return out;
}

void QZ3CommonPlayer::SetPlatformCapabilities(void* capabilities) {
  const FlashCoreFuncs* core = Flash_Core();
  if (core == nullptr || capabilities == nullptr) return;
  core->set_number(capabilities, "screenResolutionX", 0);
  core->set_number(capabilities, "screenResolutionY", 0);
  core->set_number(capabilities, "screenDPI", 72);
  core->set_text(capabilities, "pixelAspectRatio", "1.0");
  core->set_text(capabilities, "os", kFlashOperatingSystem);
  core->set_text(capabilities, "manufacturer", kFlashManufacturer);
  core->set_text(capabilities, "screenColor", "color");
  core->set_text(capabilities, "input", "point");
  core->set_text(capabilities, "language", Flash_GetLocaleName());
}

int QZ3CommonPlayer::StartTimer(int32_t, int32_t) {
  return 1;  // frames are driven by the instance timer
}

// The stream lives only for this call. The data is not copied into it, so it must stay valid until
// the return. The answer is 1 even when the request fails; a failure shows only in the debug log.
int QZ3CommonPlayer::DoNavigateToURL(const char* url, const char* target, const void* data,
                                     int32_t length) {
  void* memory = Flash_Alloc(int32_t(sizeof(PlatformURLStream)));
  auto* stream = new (memory) PlatformURLStream(UrlStreamPlayer(), npp);
  stream->url = PoolCopy(url != nullptr ? url : "");
  // With an empty or null target replaced by "_self", requests from here do not take the
  // null-target branches of RequestURL that mark the movie's own data as pending.
  stream->target = PoolCopy(target == nullptr || *target == 0 ? "_self" : target);
  stream->data = data;
  stream->length = length;
  if (!stream->RequestURL()) {
    char line[160];
    // The URL is cut at 100 characters: 55 before it, 2 after it and the NUL make 158 at most,
    // within the 160 of the buffer.
    std::snprintf(line, sizeof line, " WARNING: New PlatformURLStream ReadURL failed to open %.100s \n",
                  stream->url);
    Flash_DebugLog(line);
  }
  // The request is out (or failed): the stream has nothing more to do.
  Flash_Free(stream->url);
  Flash_Free(stream->target);
  stream->~PlatformURLStream();
  Flash_Free(memory);
  return 1;
}

int QZ3CommonPlayer::SetCursor(int32_t kind) {
  return Flash_SetCursor(npp, kind);
}

// Always answers 1 and always leaves a new pool block in *out: the resolved URL, or a copy of the
// given one when there is no base, no scheme registry, an empty URL or a failed resolution.
int QZ3CommonPlayer::ResolveURL(const char* url, char** out) {
  if (url == nullptr) url = "";
  // The base parameter ("." names the movie itself); without one, only a
  // path relative to the movie resolves, against the movie's URL.
  const char* base = nullptr;
  // A base parameter applies to every URL passed in, not just to those that look relative.
  if (base_url != nullptr) {
    base = std::strcmp(base_url, ".") == 0 ? movie_url : base_url;
  } else if (Flash_IsLocalPath(url)) {
    base = movie_url;
  }
  const SchemeRegistry* schemes = Flash_Host()->schemes(npp);
  StrAtom resolved = nullptr;
  if (base != nullptr && *url != 0 && schemes != nullptr) {
    StrAtom base_atom = Str_AtomFromCStr(base);
    int32_t scheme = -1;
    // On failure the result is reset to null, which leads to the plain copy below.
    if (base_atom == nullptr ||
        Url_ResolveRelative(base_atom, url, int32_t(std::strlen(url)), schemes, &resolved,
                            &scheme) != 0) {
      resolved = nullptr;
    }
    Str_AtomRelease(base_atom);
  }
  if (resolved == nullptr) {
    *out = PoolCopy(url);
    return 1;
  }
  // An out-of-memory exit from the copy would keep the atom: it is small,
  // and the engine heap takes it back when the program ends.
  const size_t n = size_t(Str_AtomLength(resolved)) + 1;
  *out = static_cast<char*>(Flash_Alloc(int32_t(n)));
  // The length includes the extra byte, so the atom's terminating NUL is copied along.
  std::memcpy(*out, Str_AtomText(resolved), n);
  Str_AtomRelease(resolved);
  return 1;
}

// The old text is freed before the new one is copied, so the argument must not point into the
// string held now. SetEmbedName and SetBaseURL work the same way.
void QZ3CommonPlayer::SetMovieURL(const char* text) {
  Flash_Free(movie_url);
  movie_url = PoolCopy(text);
}

int QZ3CommonPlayer::UpdateMousePos() {
  Flash_DebugLog("QZ3CommonPlayer::UpdateMousePos");
  return 0;
}

void QZ3CommonPlayer::ConnectionClosed() {
  if (const FlashCoreFuncs* core = Flash_Core()) core->connection_state(this, -1);
}

void QZ3CommonPlayer::EmptyOperation() {}

int QZ3CommonPlayer::PlatformOperation() {
  return 0;
}

// The first call makes the bitmap record and later ones resize it. The record is kept even if its
// pixels could not be allocated, so the next call is a resize.
int QZ3CommonPlayer::ResizeFrame(int32_t width, int32_t height) {
  if (frame == nullptr) {
    frame = static_cast<PlatformBitmap*>(Flash_Alloc(int32_t(sizeof(PlatformBitmap))));
    // The downcast holds only because the object is a PlatformPlayer; this class must not be
    // instantiated by itself with a frame.
    Flash_BitmapInit(frame, static_cast<PlatformPlayer*>(this), width, height);
    return frame->allocated;
  }
  return Flash_BitmapResize(frame, width, height);
}

// ---- PlatformURLStream ----

PlatformURLStream::PlatformURLStream(FlashCorePlayer* player, NPP instance)
    : FlashCoreUrlStream(player), npp(instance) {}

// Answers 1 once the request was handed to the host, whose own result is not looked at. 0 means
// that nothing was sent, for want of a request text or a post buffer.
int PlatformURLStream::RequestURL() {
  auto* player = static_cast<PlatformPlayer*>(this->player());
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  const int32_t version = glue != nullptr ? glue->movie_version(player) : 0;
  // Both branches give a block that this method owns, so each exit from here on has to free it.
  char* request = glue != nullptr ? glue->request_text(player, url != nullptr ? url : "", version)
                                  : PoolCopy(url != nullptr ? url : "");
  if (request == nullptr) return 0;
  if (glue != nullptr && level >= 0 && (flags & FLASH_STREAM_KEEP_LEVEL) == 0)
    glue->remove_level(player, level);
  // The id travels as the notify value instead of the stream's address, because DoNavigateToURL
  // destroys its stream as soon as this returns.
  void* notify = reinterpret_cast<void*>(id);
  const FlashGlueHost* host = Flash_GlueHost();
  if (data != nullptr) {
    const bool amf = (flags & FLASH_STREAM_AMF) != 0;
    // Length 0 means that the data is text to be measured, so it must then end in a NUL.
    const int32_t body_length =
        length != 0 ? length : int32_t(std::strlen(static_cast<const char*>(data)));
    // An empty form body is sent as a plain get, while AMF data is posted even when empty.
    if (!amf && body_length == 0) {
      host->get_url_notify(npp, request, target, notify);
    } else {
      int32_t size = 0;
      char* buffer = Flash_BuildPostBuffer(content_type, amf ? 1 : 0, data, body_length, &size);
      if (buffer == nullptr) {
        Flash_Free(request);
        return 0;  // a content type that would add header lines: nothing goes out
      }
      // The file argument 0 says that the buffer is the data itself, not a file name. The buffer
      // is freed right after the call, so the host must not rely on it later.
      host->post_url_notify(npp, request, target, uint32_t(size), buffer, 0, notify);
      Flash_Free(buffer);
    }
  } else if (!StartsWithNoCase(request, "mailto")) {
    host->get_url_notify(npp, request, target, notify);
  } else {
    // get_url carries no notify value, so for a null target the id is left in the player instead.
    if (target == nullptr) player->pending_request = int32_t(id);
    Flash_Host()->get_url(npp, request, target);
  }
  // A request for the movie's own data is out until a stream of the
  // instance ends.
  if (target == nullptr) player->request_in_progress = 1;
  Flash_Free(request);
  return 1;
}

char* Flash_BuildPostBuffer(const char* content_type, int amf, const void* data,
                            int32_t data_length, int32_t* length) {
  const char* type = content_type != nullptr
                         ? content_type
                         : amf ? "application/x-amf" : "application/x-www-form-urlencoded";
  // A line break in the type would end its header line and let the rest pass as further headers.
  for (const char* c = type; *c != 0; ++c)
    if (*c == '\r' || *c == '\n') return nullptr;
  char head[64];
  const int digits = std::snprintf(head, sizeof head, "\r\nContent-Length: %d\r\n\r\n",
                                   int(data_length));
  const size_t type_length = std::strlen(type);
  static const char kType[] = "Content-Type: ";
  // Summed in 64 bits so that the limit test sees the true size. For the default form type and the
  // body "a=1" it is 14 + 33 + 23 + 3 = 73 bytes. No NUL follows the body, so the length must
  // travel with the buffer.
  const int64_t total = int64_t(sizeof kType - 1) + int64_t(type_length) + digits + data_length;
  if (data_length < 0 || total > 0x7FFFFFFF) return nullptr;
  auto* buffer = static_cast<char*>(Flash_Alloc(int32_t(total)));
  char* out = buffer;
  std::memcpy(out, kType, sizeof kType - 1);
  out += sizeof kType - 1;
  std::memcpy(out, type, type_length);
  out += type_length;
  std::memcpy(out, head, size_t(digits));
  out += digits;
  if (data_length > 0) std::memcpy(out, data, size_t(data_length));
  *length = int32_t(total);
  return buffer;
}

// ---- PlatformPlayer ----

PlatformPlayer::PlatformPlayer(void* core_block) : QZ3CommonPlayer(core_block) {}

PlatformPlayer::~PlatformPlayer() {
  // The core lets go of the player first, while the three texts below and the frame of the base
  // class are still there for it to use.
  if (const FlashCoreFuncs* core = Flash_Core()) core->destroy_player(this);
  Flash_Free(embed_name);
  Flash_Free(base_url);
  Flash_Free(movie_url);
}

int PlatformPlayer::StartTimer(int32_t interval, int32_t second) {
  return QZ3CommonPlayer::StartTimer(interval, second);
}

// The order is left, right, top, bottom: a window of 240 by 180 gives 0, 240, 0, 180, and without
// a window the stage is 200 by 200.
void PlatformPlayer::GetStageRect(int32_t out[4]) {
  const bool sized = window.window != nullptr;
  out[0] = 0;
  out[1] = sized ? int32_t(window.width) : kStageWithoutWindow;
  out[2] = 0;
  out[3] = sized ? int32_t(window.height) : kStageWithoutWindow;
}

int PlatformPlayer::SlowScriptNotice() {
  static const char kHead[] = "javascript:alert(\"";
  // Both sizes already count a NUL; the closing quote, the bracket and one final NUL fit in what
  // that and the extra 4 leave.
  char url[sizeof kHead + sizeof kSlowScriptMessage + 4];
  std::snprintf(url, sizeof url, "%s%s\")", kHead, kSlowScriptMessage);
  if (const FlashCoreFuncs* core = Flash_Core()) core->request_url(this, url, "_top");
  return 1;
}

void PlatformPlayer::ScreenUpdate() {
  FlashCorePlayer::ScreenUpdate();
}

void PlatformPlayer::DebugFailureDialog() {
  Flash_DebugLog("DebugFailureDialog in PlatformPlayer");
}

int PlatformPlayer::PlatformOperation() {
  return QZ3CommonPlayer::PlatformOperation();
}

void PlatformPlayer::SetEmbedName(const char* text) {
  Flash_Free(embed_name);
  embed_name = PoolCopy(text);
}

void PlatformPlayer::SetBaseURL(const char* text) {
  Flash_Free(base_url);
  base_url = PoolCopy(text);
}

void PlatformPlayer::NsSetWindow(const NPWindow* w) {
  if (w == nullptr) return;
  const int32_t g[4] = {w->x, w->y, int32_t(w->width), int32_t(w->height)};
  // Repeated calls with the same rectangle stop here and cause no redraw. has_geometry lets the
  // first call through whatever the stored numbers are. A mere move counts as a change, since x
  // and y are compared too.
  if (has_geometry && std::memcmp(g, geometry, sizeof g) == 0) return;
  window = *w;
  std::memcpy(geometry, g, sizeof g);
  has_geometry = true;
  // The frame takes its new size before the core recomputes the view and redraws; the other order
  // would redraw against the old size.
  ResizeFrame(g[2], g[3]);
  if (const FlashCoreFuncs* core = Flash_Core()) {
    core->release_display_objects(this);
    core->recompute_view(this);
    core->redraw(this);
  }
}

// Answers 1 only when the script was accepted by the host. A URL without the prefix, a movie
// without a name, or a name that is no identifier gives 0 and sends nothing.
int PlatformPlayer::HandleFSCommand(const char* url, const char* arguments) {
  static const char kPrefix[] = "FSCommand:";
  if (url == nullptr || !StartsWithNoCase(url, kPrefix) || embed_name == nullptr) return 0;
  // Skips the ten characters of the prefix, so "FSCommand:quit" passes on "quit".
  char* script = Flash_FsCommandScript(embed_name, url + sizeof kPrefix - 1,
                                       arguments != nullptr ? arguments : "");
  if (script == nullptr) return 0;
  const NPError sent = Flash_Host()->get_url(npp, script, "_self");
  Flash_Free(script);
  return sent == NPERR_NO_ERROR ? 1 : 0;
}

// The player is built in pool memory, so ending it takes an explicit destructor call followed by
// Flash_Free, as DoNavigateToURL does for its stream.
PlatformPlayer* Flash_NewPlayer(void* core_block) {
  void* memory = Flash_Alloc(int32_t(sizeof(PlatformPlayer)));
  return new (memory) PlatformPlayer(core_block);
}
