// The WML side of form controls (see wml_controls.h).
#include "style/layout/wml_controls.h"

#include <cstring>

#include "base/mem.h"
#include "markup/attr_values.h"

namespace {

// Turns WML attribute text into control descriptions, first values and first selections, and
// writes a card's inputs back to variables. Wml_InputDesc fills the description that
// Wml_InitialInputValue, Wml_ValidateInput and Wml_CommitControls read later, so it has to run
// first. Wml_CheckInputText is the shared test of a text, applied both to initial values and to
// what the control shows on commit. Selections go through FromText, which tries one source and
// answers whether it chose anything. Variable buffers belong to whoever fetched them and are freed
// here unless handed to the caller.
constexpr char kRadioPrefix[] = "radiosel";
constexpr uint32_t kRadioNames = 100;  // group names end in 0-99, then repeat
constexpr int32_t kDefaultSize = 10;
constexpr char kDefaultFormat[] = "*M";
// Both digit parsers clamp to this after each digit, so the next step stays within int32_t:
// 134217727 * 10 + 9 is 1342177279.
constexpr int32_t kNumberLimit = 0x7FFFFFF;

// Handed to Page_InitControlDesc by Wml_InputDesc and compared with the description's kind when
// Wml_CommitControls picks a setter.
enum : int32_t { KIND_TEXT = 0, KIND_PASSWORD = 1 };

// Exact and case-sensitive: "Password" does not match "password". Absent text matches nothing.
bool Is(const FormText& t, const char* word) {
  const auto n = static_cast<int32_t>(std::strlen(word));
  return t.bytes && t.length == n && std::memcmp(t.bytes, word, size_t(n)) == 0;
}

// A decimal number that fills the text: 1 with *out, else 0.
bool WholeNumber(const char* text, int32_t length, int32_t* out) {
  if (!text || length <= 0) return false;
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    if (n > kNumberLimit) n = kNumberLimit;
  }
  *out = n;
  return true;
}

// Leading decimal digits: 1 with *out, 0 when there are none.
bool LeadingNumber(const FormText& t, int32_t* out) {
  // Trailing text is ignored, so "12px" gives 12, while "-3" and " 3" give no number and leave
  // *out untouched.
  if (!t.bytes || t.length <= 0 || t.bytes[0] < '0' || t.bytes[0] > '9') return false;
  int32_t n = 0;
  for (int32_t i = 0; i < t.length && t.bytes[i] >= '0' && t.bytes[i] <= '9'; ++i) {
    n = n * 10 + (t.bytes[i] - '0');
    if (n > kNumberLimit) n = kNumberLimit;
  }
  *out = n;
  return true;
}

// The caller owns the returned buffer and must free it. A missing service or an empty name counts
// as an unset variable.
StrBuf Variable(const LayWmlServices* s, const FormText& name) {
  if (!s || !s->get_var || !name.bytes || name.length <= 0) return nullptr;
  return s->get_var(s->context, name.bytes, name.length);
}

// A text to use as a value: not empty and valid for the description.
bool Usable(const ControlDesc* desc, const char* text, int32_t length) {
  // The length test matters because Wml_CheckInputText accepts empty text when input is optional;
  // without it an empty variable would hide the value attribute.
  return text && length > 0 && Wml_CheckInputText(desc, text, length) == WML_INPUT_VALID;
}

// Walks the items of a list text: separators are ';' (and ' ' when
// `spaces`); empty items are skipped.
template <typename Visit>
void EachItem(const char* text, int32_t length, bool spaces, Visit visit) {
  int32_t start = 0;
  // Runs one step past the text so that its end closes the last item; i == length is tested first,
  // which keeps text[length] from being read. "1;;3" visits "1" and "3".
  for (int32_t i = 0; i <= length; ++i) {
    const bool end = i == length || text[i] == ';' || (spaces && text[i] == ' ');
    if (!end) continue;
    if (i > start) visit(text + start, i - start);
    start = i + 1;
  }
}

// Selects by 1-based indices: 1 when any was selected.
bool ByIndex(const char* text, int32_t length, int multiple, int32_t count, uint8_t* selected) {
  bool any = false;
  auto one = [&](const char* item, int32_t n) {
    int32_t index = 0;
    // A bad item is passed over without stopping the rest: with four options, "2 x 9;3" selects
    // the second and third.
    if (!WholeNumber(item, n, &index) || index < 1 || index > count) return;
    if (!multiple && any) return;
    selected[index - 1] = 1;
    any = true;
  };
  // A single-choice text is never split, so "2;3" is not a whole number there and selects nothing.
  if (multiple)
    EachItem(text, length, true, one);
  else
    one(text, length);
  return any;
}

// Selects by option values: 1 when any was selected.
bool ByValue(const char* text, int32_t length, int multiple, const FormText* values,
             int32_t count, uint8_t* selected) {
  bool any = false;
  auto one = [&](const char* item, int32_t n) {
    if (!multiple && any) return;
    for (int32_t i = 0; i < count; ++i) {
      const FormText& v = values[i];
      if (v.bytes && v.length == n && std::memcmp(v.bytes, item, size_t(n)) == 0) {
        selected[i] = 1;
        any = true;
        // When several options share a value, only the first is selected for an item.
        return;
      }
    }
  };
  // Only ';' separates here, since an option value may itself contain spaces.
  if (multiple)
    EachItem(text, length, false, one);
  else if (length > 0)
    one(text, length);
  return any;
}

// One source of the initial selection, from a variable's or an
// attribute's text.
bool FromText(const char* text, int32_t length, bool indices, const WmlSelectAttrs* attrs,
              const FormText* values, int32_t count, uint8_t* selected) {
  if (!text || length <= 0) return false;
  return indices ? ByIndex(text, length, attrs->multiple, count, selected)
                 : ByValue(text, length, attrs->multiple, values, count, selected);
}

bool FromVariable(const LayWmlServices* s, const FormText& name, bool indices,
                  const WmlSelectAttrs* attrs, const FormText* values, int32_t count,
                  uint8_t* selected) {
  StrBuf value = Variable(s, name);
  if (!value) return false;
  const auto* bytes = static_cast<const char*>(Mem_LockBuffer(value));
  // Only flags in `selected` are written, nothing keeps a pointer into the text, so the buffer can
  // be freed right after.
  const bool any = FromText(bytes, Str_BufLength(value), indices, attrs, values, count, selected);
  Mem_UnlockBuffer(value);
  Mem_FreeBuffer(value);
  return any;
}

}  // namespace

int32_t Wml_NextRadioGroupName(const LayWmlServices* services, char out[WML_RADIO_NAME_SIZE]) {
  uint32_t* counter =
      services && services->radio_counter ? services->radio_counter(services->context) : nullptr;
  uint32_t n = 0;
  // Raised before use: a counter at 0 yields "radiosel1", and one going from 99 to 100 yields
  // "radiosel0". Without a counter each call yields "radiosel0".
  if (counter) n = ++*counter;
  n %= kRadioNames;
  int32_t length = static_cast<int32_t>(sizeof kRadioPrefix) - 1;
  std::memcpy(out, kRadioPrefix, size_t(length));
  if (n >= 10) out[length++] = static_cast<char>('0' + n / 10);
  out[length++] = static_cast<char>('0' + n % 10);
  // At most 8 prefix characters, two digits and this terminator, 11 bytes, which fits
  // WML_RADIO_NAME_SIZE.
  out[length] = 0;
  return length;
}

void Wml_InputDesc(const WmlInputAttrs* a, intptr_t node, int32_t charset, ControlDesc* out) {
  Page_InitControlDesc(out, Is(a->type, "password") ? KIND_PASSWORD : KIND_TEXT, node);
  out->charset = charset;
  int32_t n = 0;
  out->size = LeadingNumber(a->size, &n) && n >= 1 ? n : kDefaultSize;
  // Without leading digits the maximum length stays as Page_InitControlDesc set it; the same goes
  // for the tab index.
  if (LeadingNumber(a->maxlength, &n)) out->max_length = n;
  if (LeadingNumber(a->tabindex, &n)) out->tab_index = n;
  out->name = a->name;
  out->value = a->value;
  if (a->accesskey.bytes && a->accesskey.length > 0)
    out->access_key = static_cast<uint8_t>(a->accesskey.bytes[0]);
  out->mask = a->format.bytes ? a->format
                              : FormText{kDefaultFormat, int32_t(sizeof kDefaultFormat) - 1};
  const int32_t entries = Doc_CountInputMaskEntries(out->mask.bytes, out->mask.length);
  if (entries < 0) out->mask = FormText{nullptr, 0};  // an invalid format is dropped
  // With 5 entries, a maximum length of 3 becomes 5, so a text that fills the format can be
  // entered. A negative maximum is left alone.
  if (out->max_length >= 0 && out->max_length < entries) out->max_length = entries;
  // A present emptyok decides alone, and anything but exactly "true" makes input required. When
  // absent, a format with at least one entry requires input; an invalid one, counted below 0, does
  // not.
  out->required = a->emptyok.bytes ? !Is(a->emptyok, "true") : entries >= 1;
}

int32_t Wml_CheckInputText(const ControlDesc* desc, const char* text, int32_t length) {
  // Empty text is judged by the required word alone and never reaches the format.
  if (length <= 0) return desc->required ? WML_INPUT_REQUIRED : WML_INPUT_VALID;
  if (desc->mask.bytes &&
      !Doc_InputSpanMatchesMask(text, length, desc->mask.bytes, desc->mask.length))
    return WML_INPUT_BAD_FORMAT;
  return WML_INPUT_VALID;
}

StrBuf Wml_InitialInputValue(const LayWmlServices* services, const ControlDesc* desc) {
  if (StrBuf variable = Variable(services, desc->name)) {
    const auto* bytes = static_cast<const char*>(Mem_LockBuffer(variable));
    const bool usable = Usable(desc, bytes, Str_BufLength(variable));
    Mem_UnlockBuffer(variable);
    // Ownership of the variable's buffer passes to the caller; a rejected one is freed before the
    // value attribute is tried.
    if (usable) return variable;
    Mem_FreeBuffer(variable);
  }
  if (Usable(desc, desc->value.bytes, desc->value.length))
    return Str_BufFromBytes(desc->value.bytes, desc->value.length);
  return nullptr;
}

void Wml_InitialSelection(const LayWmlServices* services, const WmlSelectAttrs* attrs,
                          const FormText* values, int32_t count, uint8_t* selected) {
  if (count <= 0) return;
  std::memset(selected, 0, size_t(count));
  // The first source that selects something ends the search. One that selects nothing, such as
  // index "7" among three options, falls through to the next.
  if (FromVariable(services, attrs->iname, true, attrs, values, count, selected)) return;
  if (FromText(attrs->ivalue.bytes, attrs->ivalue.length, true, attrs, values, count, selected))
    return;
  if (FromVariable(services, attrs->name, false, attrs, values, count, selected)) return;
  if (FromText(attrs->value.bytes, attrs->value.length, false, attrs, values, count, selected))
    return;
  // A multiple-choice select may therefore start with nothing selected.
  if (!attrs->multiple) selected[0] = 1;
}

int32_t Wml_ValidateInput(const LayWmlInputHost* host, const ControlDesc* desc, CellRef control,
                          uint32_t flags, StrBuf* out) {
  *out = host && host->current_text ? host->current_text(host->context, control) : nullptr;
  // Also the exit for a null host, so the report calls below can use host without testing it.
  if (!*out) return WML_VALIDATE_NO_VALUE;
  if (flags & WML_VALIDATE_NO_CHECK) return WML_VALIDATE_OK;
  const auto* text = static_cast<const char*>(Mem_LockBuffer(*out));
  const int32_t length = Str_BufLength(*out);
  const int32_t check = Wml_CheckInputText(desc, text, length);
  if (check != WML_INPUT_VALID && !(flags & WML_VALIDATE_QUIET)) {
    if (check == WML_INPUT_BAD_FORMAT && host->post_format_message) {
      const FormText format = desc->mask.bytes
                                  ? desc->mask
                                  : FormText{kDefaultFormat, int32_t(sizeof kDefaultFormat) - 1};
      host->post_format_message(host->context, format.bytes, format.length, text, length);
    } else if (check == WML_INPUT_REQUIRED && host->post_input_error) {
      host->post_input_error(host->context, WML_INPUT_ERROR_KIND, WML_INPUT_ERROR_REQUIRED);
    }
  }
  // Unlocked only after the reports, which receive a pointer into the buffer. The buffer stays in
  // *out even on a violation, and the caller frees it.
  Mem_UnlockBuffer(*out);
  return check == WML_INPUT_VALID ? WML_VALIDATE_OK : WML_VALIDATE_VIOLATION;
}

int32_t Wml_CommitControls(const LayWmlServices* services, const LayWmlInputHost* host,
                           const WmlCardInput* inputs, int32_t count, uint32_t flags) {
  int32_t result = 1;
  // A failing input does not stop the loop: later ones are still stored, and only the result turns
  // to 0.
  for (int32_t i = 0; i < count; ++i) {
    StrBuf text = nullptr;
    const int32_t check = Wml_ValidateInput(host, inputs[i].desc, inputs[i].control, flags, &text);
    const FormText& name = inputs[i].desc->name;
    // A valid input without a name is passed over and leaves the result as it is.
    if (check == WML_VALIDATE_OK && name.bytes && name.length > 0) {
      int stored = 0;
      // What was typed into a password field stays with the deck's site.
      auto set = services ? services->set_var : nullptr;
      if (services && services->set_password_var && inputs[i].desc->kind == KIND_PASSWORD)
        set = services->set_password_var;
      if (set) {
        stored = set(services->context, name.bytes, name.length,
                     static_cast<const char*>(Mem_LockBuffer(text)), Str_BufLength(text));
        Mem_UnlockBuffer(text);
      }
      // Stays 0 when there is no setter at all, so a commit without services reports failure for a
      // named input.
      if (!stored) result = 0;
    } else if (check != WML_VALIDATE_OK) {
      result = 0;
    }
    // Freed for rejected inputs too, since Wml_ValidateInput hands the text over whatever its
    // verdict.
    if (text) Mem_FreeBuffer(text);
  }
  return result;
}
