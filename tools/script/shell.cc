// The script shell.
#include "tools/script/shell.h"

#include <cstdio>

#include "base/bytes.h"
#include "base/strings.h"
#include "script/code.h"
#include "script/codegen.h"
#include "script/global.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/native.h"

namespace {

// Arguments are converted and written one at a time, so what was printed before a failed
// conversion stays in the output. print(1, 2) writes "1 2" and a newline; print() writes nothing,
// since the newline comes only after a last argument.
int32_t Print(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  for (int32_t i = 0; i < w->count; ++i) {
    ScriptString s = Js_GetArgString(context, w, i);
    if (s == nullptr) return 0;
    std::fwrite(Js_StringText(s), 1, static_cast<size_t>(Js_StringLength(s)), stdout);
    std::fputc(i + 1 < w->count ? ' ' : '\n', stdout);
  }
  Js_ReturnUndefined(context);
  return 0;
}

// Copies a value's text (or measures into nothing) into out.
void ValueText(const JsValue* value, char* out, int32_t capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  int32_t n = Js_ValueTextInto(nullptr, value);
  // The measured length leaves out the terminator. With capacity 4, a text of 3 bytes is written
  // straight into out, while one of 4 goes through a heap buffer and is cut to its first 3.
  if (n + 1 > capacity) {
    char* buffer = static_cast<char*>(Mem_Alloc(n + 1));
    // Without memory for the buffer the text is given up, and out stays the empty string set
    // above.
    if (buffer == nullptr) return;
    n = Js_ValueTextInto(buffer, value);
    Mem_Copy(out, buffer, capacity - 1);
    out[capacity - 1] = 0;
    Mem_Free(buffer);
    return;
  }
  n = Js_ValueTextInto(out, value);
  out[n] = 0;
}

void Describe(ScriptShell* shell, const JsValue* thrown, char* out, int32_t capacity, char* name,
              int32_t name_capacity) {
  if (name_capacity > 0) name[0] = 0;
  // A thrown primitive has no error name: for `throw 5`, out gets just its text and name stays
  // empty.
  if (thrown->tag != JS_TAG_OBJECT) {
    ValueText(thrown, out, capacity);
    return;
  }
  ScriptContext* ctx = shell->context;
  JsValue n, m;
  Js_GetProperty(ctx, thrown->word, shell->runtime.names.name, &n);
  Js_GetProperty(ctx, thrown->word, shell->runtime.names.message, &m);
  if (n.tag == JS_TAG_STRING) ValueText(&n, name, name_capacity);
  char message[512];
  ValueText(&m, message, sizeof message);
  // A message that is not a string is dropped, which leaves out ending in ": ".
  if (m.tag != JS_TAG_STRING) message[0] = 0;
  int32_t k = 0;
  auto put = [&](const char* text) {
    // One byte is kept for the terminator: with capacity 8, "Error: bad" is cut to "Error: b"'s
    // first 7 bytes, "Error: ".
    for (; *text != 0 && k + 1 < capacity; ++text) out[k++] = *text;
  };
  put(n.tag == JS_TAG_STRING ? name : "Error");
  put(": ");
  put(message);
  if (capacity > 0) out[k] = 0;
}

}  // namespace

// The bounds are set here, so a caller that wants others must set them after this call. The
// defaults allow 600 slices of 100 ms, about a minute. Each failure past Js_InitRuntime ends the
// runtime before 0 is returned, so Shell_Close belongs only to a successful open.
int Shell_Open(ScriptShell* shell, int print) {
  shell->quota = 100;
  shell->max_slices = 600;
  shell->max_work = 0;
  if (!Js_InitRuntime(&shell->runtime, nullptr)) return 0;
  shell->environment = Js_NewEnvironment(&shell->runtime, 31);
  shell->context = shell->environment != nullptr ? Js_NewContext(shell->environment) : nullptr;
  if (shell->context == nullptr) {
    Js_TermRuntime(&shell->runtime);
    return 0;
  }
  JsObject global = Js_InitGlobalObject(shell->environment, shell->context);
  if (global == 0) {
    Js_TermRuntime(&shell->runtime);
    return 0;
  }
  int ok = 1;
  if (print) {
    JsObject f = Js_NewNativeFunction(shell->context, JS_GEN_OLD, Print, 1, nullptr, nullptr,
                                      nullptr, nullptr, "print");
    JsValue v = Js_ObjectValue(&shell->runtime, f);
    ok = f != 0 && Js_DefineProperty(shell->context, global, "print", 5, &v, JS_ATTR_DONT_ENUM);
    Js_AdjustLock(&shell->runtime, f, -1);
  }
  Js_AdjustLock(&shell->runtime, global, -1);
  if (!ok) Js_TermRuntime(&shell->runtime);
  return ok;
}

void Shell_Close(ScriptShell* shell) {
  Js_TermRuntime(&shell->runtime);
}

// The environment and its global object outlast the call, so a later run sees the globals an
// earlier one made; only the context is reset. The results that return early leave out and
// error_name empty.
int Shell_Run(ScriptShell* shell, const char* text, int32_t length, int32_t kind, char* out,
              int32_t capacity, char* error_name, int32_t name_capacity) {
  ScriptContext* ctx = shell->context;
  if (capacity > 0) out[0] = 0;
  if (name_capacity > 0) error_name[0] = 0;
  if (!Js_PrepareContext(ctx)) return SHELL_ABORTED;
  Js_ClearCompletionValue(ctx);
  ctx->state = JS_STATE_NORMAL;
  MemHandle code = Js_CompileSource(ctx, text, length, 1, kind);
  int result;
  if (code == nullptr) {
    // Source that fails to compile never reaches the interpreter. If the compiler left the context
    // throwing, its error is described below like one thrown at run time.
    result = ctx->state == JS_STATE_THROWING ? SHELL_THROWN : SHELL_ABORTED;
  } else {
    JsObject function = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, code, nullptr);
    Js_AdjustCodeRef(code, -1);
    if (function == 0 || !Js_StartContextCall(ctx, shell->environment->global, function)) {
      if (function != 0) Js_AdjustLock(&shell->runtime, function, -1);
      return SHELL_ABORTED;
    }
    Js_AdjustLock(&shell->runtime, function, -1);
    int run = JS_RUN_AGAIN;
    // The work counter is not reset between runs, so the bound applies to the difference: from a
    // start of 500, a max_work of 1000 stops the run at 1500. It is tested only between slices, so
    // a run may pass it by up to one slice's work.
    const uint64_t start = ctx->work;
    for (int32_t slice = 0; slice < shell->max_slices && run == JS_RUN_AGAIN; ++slice) {
      if (shell->max_work != 0 && ctx->work - start >= shell->max_work) break;
      run = Js_Interpret(ctx, shell->quota);
    }
    if (run == JS_RUN_AGAIN) {
      Js_ResetContext(ctx);
      return SHELL_UNFINISHED;
    }
    result = ctx->state == JS_STATE_UNCAUGHT  ? SHELL_THROWN
             : ctx->state == JS_STATE_ABORTED ? SHELL_ABORTED
                                              : SHELL_DONE;
  }
  JsValue value;
  // The value has to be read and turned into text before the context is cleared and reset below.
  Js_GetCompletionValue(ctx, &value);
  if (result == SHELL_THROWN) {
    Describe(shell, &value, out, capacity, error_name, name_capacity);
  } else if (result == SHELL_DONE) {
    ValueText(&value, out, capacity);
  }
  Js_ClearCompletionValue(ctx);
  Js_ResetContext(ctx);
  return result;
}
