// The script methods of a Flash object.

#include <cstring>

#include "base/num_format.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"
#include "port/clock.h"

namespace {

// Lets a script drive a Flash movie through a table of named methods and one property, answered by
// the player core's function table. A table row calls an instance of Method, which adds the method
// number and goes to Run; Run checks the argument count and null arguments, then enters MethodBody
// through Flash_RunProtected. MethodBody turns text arguments into integers or core texts, finds a
// timeline and calls the core. Core texts are pool memory freed within the same call, while a
// string answer is copied into browser memory. A call that Run turns away still returns 0 and
// leaves the result as it was.
enum Method : int32_t {
  IS_PLAYING = 1, PLAY, STOP_PLAY, TOTAL_FRAMES, CURRENT_FRAME, GOTO_FRAME, REWIND, BACK,
  FORWARD, PAN, PERCENT_LOADED, FRAME_LOADED, FLASH_VERSION, ZOOM, SET_ZOOM_RECT, LOAD_MOVIE,
  T_GOTO_FRAME, T_GOTO_LABEL, T_CURRENT_FRAME, T_CURRENT_LABEL, T_PLAY, T_STOP_PLAY,
  SET_VARIABLE, GET_VARIABLE, T_SET_PROPERTY, T_GET_PROPERTY, T_GET_PROPERTY_AS_NUMBER,
  T_CALL_LABEL, T_CALL_FRAME, SET_WINDOW, HOGE,
};

// The arguments of one script call, packed to pass through the single void pointer of
// Flash_RunProtected. It lies on Run's stack and owns nothing: argv and result belong to the
// caller of the script method.
struct Call {
  int32_t method;
  int32_t argc;
  const char* const* argv;
  PluginScriptValue* result;
};

// The text must not be null, as strlen reads it; Run has turned null arguments away before
// MethodBody gets here.
int32_t Int(const char* text) {
  return Num_ParseInt(text, int32_t(std::strlen(text)), nullptr, nullptr, 10, nullptr);
}

void AnswerInt(PluginScriptValue* result, int32_t value) {
  result->type = PLUGIN_SCRIPT_NUMBER;
  result->value = value;
}

// A core text (pool memory, freed here) as the script's string.
void AnswerText(PluginScriptValue* result, char* text, int32_t version) {
  // A missing text leaves the result untouched, so the caller sees whatever it held before.
  if (text == nullptr) return;
  // Below version 6 the core's text is Shift_JIS and is converted into a second pool text; from
  // version 6 on it is UTF-8 already and is used as it stands.
  char* utf8 = version < 6 ? Flash_NativeToUtf8(text, FLASH_TEXT_SHIFT_JIS) : text;
  const size_t n = std::strlen(utf8);
  // The script's string must outlive the pool text freed below, so it comes from the browser's
  // allocator, with n + 1 taking the closing NUL along. If this fails, the result stays as it was
  // and the pool texts are still freed.
  auto* copy = static_cast<char*>(Plg_BrowserFuncs()->memalloc(uint32_t(n + 1)));
  if (copy != nullptr) {
    std::memcpy(copy, utf8, n + 1);
    result->type = PLUGIN_SCRIPT_STRING;
    result->value = reinterpret_cast<intptr_t>(copy);
  }
  // From version 6 on both names point at one block, which must be freed once.
  if (utf8 != text) Flash_Free(utf8);
  Flash_Free(text);
}

// The core's form of a text argument for the movie's version (pool memory).
char* Text(const char* text, int32_t version) {
  // Flag 0 asks for Shift_JIS, the reverse of the conversion in AnswerText. In both branches the
  // caller owns the new text and must give it to Flash_Free.
  if (version < 6) return Flash_Utf8ToNative(text, 0);
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(Flash_Alloc(int32_t(n + 1)));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// Looks a timeline up by the script's path. The converted path is freed before the return, so just
// the core's timeline pointer leaves here; callers take null to mean that there is no such target.
void* Target(PlatformPlayer* player, const char* path, int32_t version) {
  char* text = Text(path, version);
  void* timeline = Flash_GlueCore()->find_target(player, text);
  Flash_Free(text);
  return timeline;
}

// A guarded change of the root timeline: under the call guard and only
// when the core permits it.
template <typename Fn>
void Guarded(PlatformPlayer* player, Fn change) {
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  // Enter and leave must stay paired, so the leave sits outside the permission test and runs for a
  // refused change too.
  glue->guard_enter(player);
  if (glue->permitted(player)) change();
  glue->guard_leave(player);
}

void GotoRoot(PlatformPlayer* player, int32_t frame) {
  // A negative frame is dropped here, which is what stops Back on frame 0: 0 - 1 gives -1 and
  // nothing moves. No upper limit is checked; a frame past the end goes to the core as it is.
  if (frame < 0) return;
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  Guarded(player, [&] { glue->goto_frame(glue->find_target(player, nullptr), frame); });
}

void AfterJump(PlatformPlayer* player) {
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  // While the core is busy, neither the actions nor the redraw is started from here. Otherwise the
  // actions run first, so that the screen update comes after their changes.
  if (glue->busy(player) != 0) return;
  glue->run_actions(player);
  player->ScreenUpdate();
}

// Runs inside the protected entry, where a failed pool allocation leaves by a jump instead of
// returning. Keep locals free of destructors, which such a jump would skip. Answers travel through
// the result; the return value is always 0.
int32_t MethodBody(NPP, PlatformPlayer* player, void* argument) {
  const auto* c = static_cast<const Call*>(argument);
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  const char* const* a = c->argv;
  PluginScriptValue* r = c->result;
  // Read once per call, because it decides the text encoding in both Text and AnswerText.
  const int32_t version = glue->movie_version(player);
  // A null path names the root timeline. The answer may be null, so the cases that read from root
  // test it first.
  void* root = glue->find_target(player, nullptr);
  switch (c->method) {
    case IS_PLAYING:
      AnswerInt(r, root != nullptr ? glue->is_playing(root) : 0);
      break;
    case PLAY:
      Guarded(player, [&] { glue->set_playing(root, 1); });
      break;
    case STOP_PLAY:
      Guarded(player, [&] { glue->set_playing(root, 0); });
      break;
    case TOTAL_FRAMES:
      AnswerInt(r, glue->has_frames(player));
      break;
    case CURRENT_FRAME:
      AnswerInt(r, root != nullptr ? glue->current_frame(root) : 0);
      break;
    case GOTO_FRAME:
      GotoRoot(player, Int(a[0]));
      break;
    case REWIND:
      GotoRoot(player, 0);
      break;
    case BACK:
    case FORWARD:
      if (root != nullptr)
        GotoRoot(player, glue->current_frame(root) + (c->method == BACK ? -1 : 1));
      break;
    case PAN:
      glue->pan(player, Int(a[0]), Int(a[1]), 0);
      break;
    case PERCENT_LOADED: {
      // A length not yet known answers 0.
      const uint32_t total = glue->total_length(player);
      // 64 bits keep loaded * 100 from overflowing: 50,000,000 bytes times 100 is already beyond
      // 32 bits. The division cuts down, so 1999 of 2000 bytes answers 99, not 100.
      const uint64_t loaded = glue->bytes_loaded(player);
      AnswerInt(r, total != 0 ? int32_t(loaded * 100 / total) : 0);
      break;
    }
    case FRAME_LOADED:
      AnswerInt(r, root != nullptr && glue->frames_loaded(root) >= Int(a[0]) ? 1 : 0);
      break;
    case FLASH_VERSION:
      AnswerInt(r, 0x60000);
      break;
    case ZOOM:
      glue->zoom(player, Int(a[0]));
      break;
    case SET_ZOOM_RECT:
      glue->zoom_rect(player, Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]));
      break;
    case LOAD_MOVIE: {
      const int32_t layer = Int(a[0]);
      char* url = Text(a[1], version);
      // The url must live until load_movie returns, so it is freed after the guarded call, whether
      // or not the core permitted the load.
      Guarded(player, [&] { glue->load_movie(player, double(layer), url); });
      Flash_Free(url);
      break;
    }
    case T_GOTO_FRAME:
    case T_GOTO_LABEL: {
      const bool by_label = c->method == T_GOTO_LABEL;
      void* target = Target(player, by_label ? a[0] : a[1], version);
      if (target == nullptr) break;
      int32_t frame = 0;
      if (by_label) {
        char* label = Text(a[1], version);
        frame = glue->find_label(target, label);
        Flash_Free(label);
      } else {
        frame = Int(a[0]);
      }
      // Serves both forms: a negative number from find_label or from the script's own argument
      // moves nothing and skips AfterJump.
      if (frame < 0) break;
      glue->goto_frame(target, frame);
      AfterJump(player);
      break;
    }
    case T_CURRENT_FRAME: {
      void* target = Target(player, a[0], version);
      // -1 tells a missing target apart from frame 0. If the protected entry itself fails, Run
      // answers 0 instead.
      AnswerInt(r, target != nullptr ? glue->current_frame(target) : -1);
      break;
    }
    case T_PLAY:
    case T_STOP_PLAY:
      if (void* target = Target(player, a[0], version))
        glue->set_playing(target, c->method == T_PLAY ? 1 : 0);
      break;
    case SET_VARIABLE: {
      // Both texts are made before guard_enter, so running out of pool memory in Text jumps away
      // before the guard is taken. Unlike Guarded, this path does not ask the core for permission.
      char* name = Text(a[0], version);
      char* value = Text(a[1], version);
      glue->guard_enter(player);
      glue->set_variable(player, name, value);
      glue->guard_leave(player);
      Flash_Free(name);
      Flash_Free(value);
      break;
    }
    case GET_VARIABLE: {
      char* name = Text(a[0], version);
      glue->guard_enter(player);
      char* value = glue->get_variable(player, name);
      glue->guard_leave(player);
      Flash_Free(name);
      // Hands the value over: AnswerText converts, copies and frees it, and accepts null.
      AnswerText(r, value, version);
      break;
    }
    case T_SET_PROPERTY:
      if (void* target = Target(player, a[0], version)) {
        char* value = Text(a[2], version);
        glue->set_property(target, Int(a[1]), value);
        Flash_Free(value);
      }
      break;
    case T_GET_PROPERTY:
      if (void* target = Target(player, a[0], version))
        AnswerText(r, glue->get_property(target, Int(a[1])), version);
      break;
    case T_GET_PROPERTY_AS_NUMBER:
      if (void* target = Target(player, a[0], version)) {
        // Toward zero, and within 32 bits.
        const double number = glue->get_property_number(target, Int(a[1]));
        // The limits matter because converting a NaN or an out-of-range double to int32_t is
        // undefined. NaN is the value unequal to itself and becomes 0; 1e10 becomes 2147483647;
        // -3.9 passes unchanged and is then cut to -3.
        const double bounded = number != number               ? 0
                               : number > 2147483647.0       ? 2147483647.0
                               : number < -2147483648.0      ? -2147483648.0
                                                             : number;
        AnswerInt(r, int32_t(bounded));
      }
      break;
    case T_CALL_LABEL:
      if (void* target = Target(player, a[0], version)) {
        char* label = Text(a[1], version);
        const int32_t frame = glue->find_label(target, label);
        Flash_Free(label);
        if (frame >= 0) glue->call_frame(target, frame);
      }
      break;
    case T_CALL_FRAME: {
      const int32_t frame = Int(a[1]);
      if (frame < 0) break;
      if (void* target = Target(player, a[0], version)) glue->call_frame(target, frame);
      break;
    }
    default:
      break;
  }
  return 0;
}

// Arguments each method takes; -1 any.
constexpr int32_t kArgumentCounts[] = {
    0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 1, 4, 2, 2, 2, 1, 1, 1, 1, 2, 1, 3, 2, 2, 2, 2, -1, -1,
};

// Methods that answer integer 0 when nothing runs.
bool AnswersZero(int32_t method) {
  return method == IS_PLAYING || method == TOTAL_FRAMES || method == CURRENT_FRAME ||
         method == PERCENT_LOADED || method == FRAME_LOADED || method == T_CURRENT_FRAME;
}

int32_t Run(int32_t method, NPP npp, int32_t argc, const char* const* argv,
            PluginScriptValue* result) {
  // Method numbers start at 1, so entry 0 is a filler and positions must follow the enum:
  // GOTO_FRAME is 6, and entry 6 asks for 1 argument.
  const int32_t wanted = kArgumentCounts[method];
  if (wanted >= 0 && argc != wanted) return 0;
  if (method == SET_WINDOW || method == HOGE || method == T_CURRENT_LABEL) return 0;
  // Answered before the test for the core and outside the protected entry, so it needs no running
  // player.
  if (method == FLASH_VERSION) {
    AnswerInt(result, 0x60000);
    return 0;
  }
  // With argc 0 the loop does not run, so argv may then be null. Past this point MethodBody can
  // index its arguments without tests of its own.
  for (int32_t k = 0; k < argc; ++k)
    if (argv == nullptr || argv[k] == nullptr) return 0;
  if (Flash_GlueCore() == nullptr) return 0;
  const Call call = {method, argc, argv, result};
  // The const_cast just fits the void pointer parameter; MethodBody reads the Call as const. A
  // status other than FLASH_ENTRY_DONE sets these methods' answer to 0, even if one was written
  // before the entry broke off.
  if (Flash_RunProtected(npp, MethodBody, const_cast<Call*>(&call), nullptr) != FLASH_ENTRY_DONE &&
      AnswersZero(method))
    AnswerInt(result, 0);
  return 0;
}

// The table's function type carries no method number, so each number gets its own instance. The
// two unnamed strings are ignored.
template <int32_t kMethod>
int32_t Method(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
               PluginScriptValue* result) {
  return Run(kMethod, npp, argc, argv, result);
}

int32_t GetTick(NPP, const char*, PluginScriptValue* result) {
  AnswerInt(result, int32_t(Port_GetEngineTicks()));
  return 0;
}
// A write is accepted and dropped, so scripts cannot set the tick.
int32_t SetTick(NPP, const char*, const char*) { return 0; }

constexpr char kMethodNote[] = "method UD";
const PluginScriptMethod kMethods[] = {
    {"IsPlaying", Method<IS_PLAYING>, kMethodNote},
    {"Play", Method<PLAY>, kMethodNote},
    {"StopPlay", Method<STOP_PLAY>, kMethodNote},
    {"TotalFrames", Method<TOTAL_FRAMES>, kMethodNote},
    {"CurrentFrame", Method<CURRENT_FRAME>, kMethodNote},
    {"GotoFrame", Method<GOTO_FRAME>, kMethodNote},
    {"Rewind", Method<REWIND>, kMethodNote},
    {"Back", Method<BACK>, kMethodNote},
    {"Forward", Method<FORWARD>, kMethodNote},
    {"Pan", Method<PAN>, kMethodNote},
    {"PercentLoaded", Method<PERCENT_LOADED>, kMethodNote},
    {"FrameLoaded", Method<FRAME_LOADED>, kMethodNote},
    {"FlashVersion", Method<FLASH_VERSION>, kMethodNote},
    {"Zoom", Method<ZOOM>, kMethodNote},
    {"SetZoomRect", Method<SET_ZOOM_RECT>, kMethodNote},
    {"LoadMovie", Method<LOAD_MOVIE>, kMethodNote},
    {"TGotoFrame", Method<T_GOTO_FRAME>, kMethodNote},
    {"TGotoLabel", Method<T_GOTO_LABEL>, kMethodNote},
    {"TCurrentFrame", Method<T_CURRENT_FRAME>, kMethodNote},
    {"TCurrentLabel", Method<T_CURRENT_LABEL>, kMethodNote},
    {"TPlay", Method<T_PLAY>, kMethodNote},
    {"TStopPlay", Method<T_STOP_PLAY>, kMethodNote},
    {"SetVariable", Method<SET_VARIABLE>, kMethodNote},
    {"GetVariable", Method<GET_VARIABLE>, kMethodNote},
    {"TSetProperty", Method<T_SET_PROPERTY>, kMethodNote},
    {"TGetProperty", Method<T_GET_PROPERTY>, kMethodNote},
    {"TGetPropertyAsNumber", Method<T_GET_PROPERTY_AS_NUMBER>, kMethodNote},
    {"TCallLabel", Method<T_CALL_LABEL>, kMethodNote},
    {"TCallFrame", Method<T_CALL_FRAME>, kMethodNote},
    {"SetWindow", Method<SET_WINDOW>, kMethodNote},
    {"hoge", Method<HOGE>, kMethodNote},
};
// The same 31 stands again in kTable. A new method needs a row here, both numbers raised, an enum
// value and an entry in kArgumentCounts.
static_assert(sizeof kMethods / sizeof kMethods[0] == 31, "31 methods");
const PluginScriptProperty kProperties[] = {{"yyy", GetTick, SetTick, "prop UD"}};
const PluginScriptTable kTable = {31, kMethods, 1, kProperties, nullptr};

}  // namespace

const PluginScriptTable* Flash_ScriptTable() {
  return &kTable;
}
