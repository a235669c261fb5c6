/*
 * Holds variables in reference-counted tables shared between a context and history links, and
 * replaces references in two steps: Wml_ParseVarRefs records where they are, then
 * Wml_SubstituteText copies the text around them and looks up each name. Lookups see only the
 * current table; assignments made as pending become visible once Wml_ApplyPending copies them
 * over. Wml_EnterDeckOrigin sets the origin that later password values are bound to and that
 * Wml_SettleHistoryLink filters a restored table by, so a deck's origin has to be entered before
 * its link is settled. The context also counts navigations started by tasks, so that each document
 * reached learns how it was reached.
 */
#include "html/wml/wml_vars.h"

#include <cstdint>
#include <new>

#include "html/wml/wml_vocab.h"
#include "markup/sax_parser.h"

namespace {

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// A conversion at text[*at] (after ':'): its code, *at moved past the
// letters of its family; -1 when the first character names none.
int32_t ReadConversion(const char* text, int32_t length, int32_t* at) {
  // A ':' at the very end of the text names no conversion.
  if (*at >= length) return -1;
  const char* family;
  int32_t conversion;
  switch (text[*at]) {
    case 'e': case 'E': family = "escapeESCAPE"; conversion = WML_CONV_ESCAPE; break;
    case 'n': case 'N': family = "noescNOESC"; conversion = WML_CONV_NONE; break;
    case 'u': case 'U': family = "unescUNESC"; conversion = WML_CONV_UNESCAPE; break;
    default: return -1;
  }
  ++*at;
  while (*at < length) {
    bool member = false;
    // Any run of the family's letters is taken, in any order and either case, so "e", "esc" and
    // "escape" all mean WML_CONV_ESCAPE. In "$(x:esc)" the scan stops at ')', which belongs to no
    // family.
    for (const char* f = family; *f; ++f) member |= *f == text[*at];
    if (!member) break;
    ++*at;
  }
  return conversion;
}

WmlVarTable* TableOf(WmlContext* context, int pending) {
  return pending ? &context->pending : context->current;
}

bool Store(WmlVarTable* table, const char* name, int32_t name_length, const char* value,
           int32_t value_length, const std::string& origin) {
  if (table == nullptr || name == nullptr || name_length <= 0 || value_length < 0) return false;
  try {
    // Creates the entry or reuses the one of that name. Value and origin are both replaced, so a
    // plain Wml_SetVar on a name that was bound to an origin makes it readable by every deck
    // again.
    WmlVar& var = table->vars[std::string(name, size_t(name_length))];
    var.value.assign(value != nullptr ? value : "", value != nullptr ? size_t(value_length) : 0);
    var.origin = origin;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Removes the variables bound to another origin than the context's.
void DropForeign(WmlVarTable* table, const std::string& origin) {
  if (table == nullptr) return;
  for (auto it = table->vars.begin(); it != table->vars.end();) {
    // An empty origin means unbound, and such variables stay. The table may be shared with history
    // links, so a removal is seen by every holder.
    if (!it->second.origin.empty() && it->second.origin != origin) {
      it = table->vars.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

WmlVarTable* Wml_NewVarTable() {
  auto* table = new (std::nothrow) WmlVarTable;
  // Plain new leaves the count unset; the 1 is the caller's own reference.
  if (table != nullptr) table->refs = 1;
  return table;
}

void Wml_RetainVarTable(WmlVarTable* table) {
  if (table != nullptr) ++table->refs;
}

void Wml_ReleaseVarTable(WmlVarTable* table) {
  // Only for tables from Wml_NewVarTable: the pending table is a member of its context and must
  // not be passed here, since the last release deletes.
  if (table != nullptr && --table->refs < 1) delete table;
}

WmlContext* Wml_NewContext(int32_t* loop_limit) {
  // The braces zero the flags, counters and navigation kind, so a new context starts with
  // WML_NAV_NONE and no tasks under way.
  auto* context = new (std::nothrow) WmlContext{};
  if (context == nullptr) return nullptr;
  context->loop_limit = loop_limit;
  context->current = Wml_NewVarTable();
  if (context->current == nullptr) {
    delete context;
    return nullptr;
  }
  return context;
}

void Wml_FreeContext(WmlContext* context) {
  if (context == nullptr) return;
  // Gives up only the context's reference; a table that a history link still holds lives on.
  Wml_ReleaseVarTable(context->current);
  delete context;
}

void Wml_ResetContext(WmlContext* context) {
  context->flags &= ~WML_CTX_ABANDONED;
  context->loop_counter = 0;
  context->trigger = 0;
  context->navigation_kind = WML_NAV_NONE;
  context->tasks_under_way = 0;
  context->task_target.clear();
}

void Wml_MarkReplaced(WmlContext* context) {
  context->flags |= WML_CTX_REPLACED;
  // With no task under way, the next Wml_TakeNavigation returns this kind once and then falls back
  // to WML_NAV_NONE.
  context->navigation_kind = WML_NAV_REPLACED;
  context->trigger = 0;
  context->tasks_under_way = 0;
  context->task_target.clear();
}

void Wml_TaskNavigationStarted(WmlContext* context, int32_t kind, int32_t trigger,
                               const char* target, int32_t length) {
  context->trigger = trigger;
  context->navigation_kind = kind;
  // Kind, trigger and target are those of the latest task, while the count adds up over all of
  // them; it stops at INT32_MAX instead of overflowing.
  if (context->tasks_under_way < INT32_MAX) ++context->tasks_under_way;
  context->task_target.assign(target != nullptr ? target : "",
                              target != nullptr && length > 0 ? size_t(length) : 0);
}

int32_t Wml_TakeNavigation(WmlContext* context, const char* url, int32_t length, int32_t* trigger) {
  // Read before the reset below, which would otherwise wipe the answer.
  const int32_t kind = context->navigation_kind;
  *trigger = context->trigger;
  // Two go tasks to A and then B leave count 2 and target B. Reaching A returns WML_NAV_GO and
  // lowers the count to 1; reaching B returns WML_NAV_GO again and clears everything. If B is
  // reached first, the matching target clears it at once, without waiting for A.
  const bool last = context->tasks_under_way <= 1 ||
                    (url != nullptr && length >= 0 && !context->task_target.empty() &&
                     context->task_target.compare(0, std::string::npos, url, size_t(length)) == 0);
  if (last) {
    context->navigation_kind = WML_NAV_NONE;
    context->trigger = 0;
    context->tasks_under_way = 0;
    context->task_target.clear();
  } else {
    --context->tasks_under_way;
  }
  context->flags &= ~uint32_t(WML_CTX_ABANDONED | WML_CTX_REPLACED);
  return kind;
}

int Wml_SetVar(WmlContext* context, const char* name, int32_t name_length, const char* value,
               int32_t value_length, int pending) {
  if (context == nullptr) return 0;
  return Store(TableOf(context, pending), name, name_length, value, value_length, std::string())
             ? 1
             : 0;
}

int Wml_SetOriginVar(WmlContext* context, const char* name, int32_t name_length,
                     const char* value, int32_t value_length) {
  if (context == nullptr) return 0;
  return Store(context->current, name, name_length, value, value_length, context->origin) ? 1 : 0;
}

StrBuf Wml_GetVar(const WmlContext* context, const char* name, int32_t name_length) {
  // Stays null for a name that is unset, unusable or so far only pending; all of these give an
  // empty buffer, so null is left to mean out of memory.
  const WmlVar* var = nullptr;
  if (context != nullptr && context->current != nullptr && name != nullptr && name_length > 0) {
    auto it = context->current->vars.find(std::string(name, size_t(name_length)));
    if (it != context->current->vars.end()) var = &it->second;
  }
  if (var == nullptr) return Str_BufFromBytes("", 0);
  return Str_BufFromBytes(var->value.data(), int32_t(var->value.size()));
}

void Wml_ClearPending(WmlContext* context) { context->pending.vars.clear(); }

int Wml_ApplyPending(WmlContext* context) {
  for (const auto& entry : context->pending.vars) {
    // Origins are copied along with the values. On failure the entries already copied stay in the
    // current table and the pending table keeps all of its own.
    if (!Store(context->current, entry.first.data(), int32_t(entry.first.size()),
               entry.second.value.data(), int32_t(entry.second.value.size()),
               entry.second.origin))
      return 0;
  }
  Wml_ClearPending(context);
  return 1;
}

int Wml_NewVarContext(WmlContext* context) {
  // Allocated before the old table is released, so a failure leaves the context with a usable
  // table.
  WmlVarTable* table = Wml_NewVarTable();
  if (table == nullptr) return 0;
  Wml_ReleaseVarTable(context->current);
  context->current = table;
  return 1;
}

void Wml_EnterDeckOrigin(WmlContext* context, const char* origin, int32_t length) {
  context->origin.assign(origin != nullptr ? origin : "",
                         origin != nullptr && length > 0 ? size_t(length) : 0);
  // The new origin must be in place by now, as both removals compare against it.
  DropForeign(context->current, context->origin);
  DropForeign(&context->pending, context->origin);
}

void Wml_SettleHistoryLink(WmlHistoryLink* link, WmlContext* context, int new_context) {
  if (link->table == nullptr || new_context) {
    // Retain comes before release because the link may already hold this very table; releasing
    // first could free it while it is still needed.
    Wml_RetainVarTable(context->current);
    Wml_ReleaseVarTable(link->table);
    link->table = context->current;
    return;
  }
  if (link->table != context->current) {
    // The link keeps its own reference and the context takes a second one, giving up the table it
    // had. Later assignments then go into the table shared with the link.
    Wml_RetainVarTable(link->table);
    Wml_ReleaseVarTable(context->current);
    context->current = link->table;
    // A table kept from earlier may hold what another site typed.
    DropForeign(context->current, context->origin);
  }
}

void Wml_ReleaseHistoryLink(WmlHistoryLink* link) {
  Wml_ReleaseVarTable(link->table);
  // Cleared so that a second release does nothing and a later settle treats the link as new.
  link->table = nullptr;
}

void Wml_CopyHistoryLink(WmlHistoryLink* destination, const WmlHistoryLink* source) {
  // The destination must hold no table on entry, since its pointer is overwritten without a
  // release. Both links then share one table, not a copy of it.
  Wml_RetainVarTable(source->table);
  destination->table = source->table;
}

int32_t Wml_ParseVarRefs(const char* text, int32_t length, std::vector<WmlVarRef>* list,
                         int32_t default_conversion) {
  int32_t count = 0;
  int32_t at = 0;
  while (at < length) {
    if (text[at] != '$') {
      ++at;
      continue;
    }
    // The name offset starts just after the '$', which already suits "$$", where the second '$'
    // serves as the name.
    WmlVarRef ref{at + 1, 0, default_conversion, at, 0};
    int32_t p = at + 1;
    if (p < length && text[p] == '$') {
      ref.name_length = 1;
      p += 1;
    } else if (p < length && IsNameStart(text[p])) {
      ref.name_offset = p;
      while (p < length && IsNameChar(text[p])) ++p;
      ref.name_length = p - ref.name_offset;
      if (p < length && text[p] == ':') {
        // Tried on a copy of the position: in "$x: y" no conversion follows, so the ':' stays
        // ordinary text and the reference is just "$x", 2 bytes long.
        int32_t q = p + 1;
        int32_t conversion = ReadConversion(text, length, &q);
        if (conversion >= 0) {
          ref.conversion = conversion;
          p = q;
        }
      }
    } else if (p + 1 < length && text[p] == '(' && IsNameStart(text[p + 1])) {
      ++p;
      ref.name_offset = p;
      while (p < length && IsNameChar(text[p])) ++p;
      ref.name_length = p - ref.name_offset;
      if (p < length && text[p] == ':') {
        ++p;
        int32_t conversion = ReadConversion(text, length, &p);
        // Inside parentheses the ':' is consumed either way. "$(x:)" therefore gets the default
        // conversion, while "$(x:q)" fails below because 'q' is not the closing ')'.
        if (conversion >= 0) ref.conversion = conversion;
      }
      if (p >= length || text[p] != ')') return -1;
      ++p;
    } else {
      // A '$' at the end of the text or before another character is malformed, as in "$5"; a
      // literal one has to be written "$$".
      return -1;
    }
    // For "a$(x:esc)b" the reference has offset 1, name offset 3, name length 1 and length 8, and
    // the scan goes on at 9, the 'b'.
    ref.length = p - at;
    if (list != nullptr) {
      try {
        list->push_back(ref);
      } catch (const std::bad_alloc&) {
        return -1;
      }
    }
    ++count;
    at = p;
  }
  return count;
}

StrBuf Wml_SubstituteText(const WmlContext* context, const char* text, int32_t length,
                          const std::vector<WmlVarRef>& refs) {
  StrBuf out = Str_BufFromBytes("", 0);
  if (out == nullptr) return nullptr;
  StrBuilder b;
  Str_BuilderBegin(out, &b);
  bool ok = true;
  int32_t at = 0;
  // The references must come from this same text in ascending order, as Wml_ParseVarRefs lists
  // them, because each step copies the bytes between the previous reference and this one. Inserted
  // values are not scanned again, so a '$' inside a value stays as it is.
  for (const WmlVarRef& ref : refs) {
    ok = ok && Str_BuilderAppendBytes(out, &b, text + at, ref.offset - at);
    at = ref.offset + ref.length;
    if (!ok) break;
    // No variable name can start with '$', so this test singles out "$$" without a flag of its
    // own.
    if (ref.name_length == 1 && text[ref.name_offset] == '$') {
      ok = Str_BuilderAppendChar(out, &b, '$');
      continue;
    }
    StrBuf value = Wml_GetVar(context, text + ref.name_offset, ref.name_length);
    if (value == nullptr) {
      ok = false;
      break;
    }
    switch (ref.conversion) {
      case WML_CONV_ESCAPE: ok = Str_BuilderAppendBufPercentEncoded(out, &b, value, 1); break;
      case WML_CONV_UNESCAPE: ok = Str_BuilderAppendBufPercentDecoded(out, &b, value); break;
      default: ok = Str_BuilderAppendBuf(out, &b, value); break;
    }
    // Freed before the result is checked, so a failed append does not leak the value.
    Mem_FreeBuffer(value);
    if (!ok) break;
  }
  if (ok) ok = Str_BuilderAppendBytes(out, &b, text + at, length - at);
  // The builder is ended on failure too, before the buffer it writes to is freed.
  Str_BuilderEnd(out, &b);
  if (!ok) {
    Mem_FreeBuffer(out);
    return nullptr;
  }
  return out;
}

int32_t Wml_DefaultConversion(int32_t attr_kind) {
  switch (attr_kind) {
    case WML_ATTR_HREF:
    case WML_ATTR_SRC:
    case WML_ATTR_ONENTERFORWARD:
    case WML_ATTR_ONENTERBACKWARD:
    case WML_ATTR_ONPICK:
    case WML_ATTR_ONTIMER:
      return WML_CONV_ESCAPE;
    default:
      return WML_CONV_NONE;
  }
}

StrBuf Wml_ConvertText(const char* text, int32_t length, int32_t from, int32_t to) {
  // Empty input gives an empty buffer, not null, which callers take as failure.
  if (text == nullptr || length <= 0) return Str_BufFromBytes("", 0);
  if (from == -1 || to == -1 || from == to) return Str_BufFromBytes(text, length);
  std::string out;
  if (!Xml_AppendInCharset(&out, reinterpret_cast<const uint8_t*>(text), length, from, to))
    return nullptr;
  return Str_BufFromBytes(out.data(), int32_t(out.size()));
}
