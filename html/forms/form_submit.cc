// The form data set, its charset conversion and the submission request.
#include <cstring>

#include "base/charset.h"
#include "base/num_format.h"
#include "base/strings_convert.h"
#include "html/forms/forms.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "net/load_requests.h"
#include "net/post_body.h"

namespace {

// Escape, shift-out and shift-in are the control bytes with which ISO 2022 style encodings switch
// character sets. ConvertSpecial looks for them only as whole one-byte characters.
enum : uint8_t { kNbsp = 0xA0, kEsc = 27, kShiftOut = 14, kShiftIn = 15 };

// Each POST value is its GET partner with 0x200 added: 0x2000 becomes 0x2200 and 0x40000 becomes
// 0x40200. Form_BuildSubmitRequest picks one by method and by whether a script submitted the form.
enum : uint32_t {
  SUBMIT_LOAD_GET = 0x2000,
  SUBMIT_LOAD_POST = 0x2200,
  SUBMIT_LOAD_SCRIPT_GET = 0x40000,
  SUBMIT_LOAD_SCRIPT_POST = 0x40200,
};

// A negative group marks a charset the tables don't place. Form_ConvertForSubmission asks this
// before it reads Cs_Info of the target, and copies bytes unchanged when the answer is no.
bool Known(int32_t id) {
  return Cs_Group(id) >= 0;
}

bool IsShiftByte(uint8_t b) {
  return b == kEsc || b == kShiftOut || b == kShiftIn;
}

// Appends a run of ordinary characters, converted.
bool AppendRun(StrBuf buf, StrBuilder* b, const uint8_t* p, int32_t n, int32_t to, int32_t from) {
  // An empty run counts as success, so ConvertSpecial can flush without looking. A special byte at
  // index 0 flushes a run of length 0.
  if (n <= 0) return true;
  // Equal charsets reach this point when a no-break space is appended as Latin-1 to a Latin-1
  // target; Form_ConvertForSubmission has already dealt with whole texts in equal charsets.
  if (to == from) return Str_BuilderAppendBytes(buf, b, reinterpret_cast<const char*>(p), n) != 0;
  return Str_BuilderAppendConverted(buf, b, reinterpret_cast<const char*>(p), n, to, from,
                                    nullptr) != 0;
}

// The walk over a text holding special bytes: ordinary runs converted whole,
// shift bytes for a stateful target copied, a no-break space taken as the
// Latin-1 character where the target can hold it.
bool ConvertSpecial(StrBuf buf, StrBuilder* b, const uint8_t* p, int32_t n, int32_t to,
                    int32_t from) {
  const bool stateful_target = (Cs_Info(to)->flags & CS_FLAG_STATEFUL) != 0;
  const int32_t to_group = Cs_Group(to);
  const bool latin_target = to_group == CS_GROUP_WESTERN || to_group == CS_GROUP_UNICODE;
  int32_t run = 0;
  int32_t i = 0;
  while (i < n) {
    int32_t len = Cs_CharLength(p + i, n - i, from);
    if (len == 0) break;  // an incomplete last character joins the run
    // A negative length is taken by its magnitude and then cut to the bytes that remain, so the
    // walk moves on by at least one byte and cannot pass n.
    if (len < 0) len = -len;
    if (len > n - i) len = n - i;
    const uint8_t byte = p[i];
    // The test is on whole characters. A 0xA0 that is the second byte of a two-byte character has
    // len 2 and stays in its run; splitting there would ruin the character.
    const bool nbsp = len == 1 && byte == kNbsp;
    const bool shift = len == 1 && stateful_target && IsShiftByte(byte);
    if (!nbsp && !shift) {
      i += len;
      continue;
    }
    // The pending run goes out before the special byte to keep the text in order. With n = 5 and a
    // no-break space at index 2, bytes 0-1 are converted here, run becomes 3, and the last two
    // bytes go out after the loop.
    if (!AppendRun(buf, b, p + run, i - run, to, from)) return false;
    // A target outside the Western and Unicode groups gets the 0xA0 byte as it stands, by the same
    // branch that copies the shift bytes.
    if (nbsp && latin_target) {
      if (!AppendRun(buf, b, &byte, 1, to, CS_ISO_8859_1)) return false;
    } else if (!Str_BuilderAppendChar(buf, b, byte)) {
      return false;
    }
    i += 1;
    run = i;
  }
  return AppendRun(buf, b, p + run, n - run, to, from);
}

// A StrBuf is a handle, so the bytes are one more dereference away. A null handle reads as an
// empty C string, which lets optional texts be passed on without a test.
const char* Text(StrBuf b) {
  return b ? static_cast<const char*>(*b) : "";
}

// The host and its callback are both optional; without them the notice is dropped and the caller
// still fails in the same way.
void PostError(FormStore* s, int32_t code) {
  if (s->host && s->host->post_input_error) s->host->post_input_error(s->host->context, code);
}

// Gives a new buffer that the caller frees, or null when it could not be built.
StrBuf Convert(FormStore* s, StrBuf text, int32_t charset) {
  return Form_ConvertForSubmission(s, Text(text), Str_BufLength(text), charset);
}

// One field of a converted name and a value converted here.
int AddField(FormStore* s, PostBody* body, StrBuf name, StrBuf value, int32_t charset) {
  // Only the value is converted, because the caller converts the name once per control and a list
  // may send several fields under it. Http_AddPostField answers 0 for success, so the result is
  // turned into this file's 1 for success.
  StrBuf v = Convert(s, value, charset);
  if (!v) return 0;
  const int ok =
      Http_AddPostField(body, Text(name), Str_BufLength(name), Text(v), Str_BufLength(v)) == 0;
  Mem_FreeBuffer(v);
  return ok;
}

// A missing native control, host or callback gives the same 0 as a refused read, so callers test
// for a native control first where its absence is normal.
int ReadNative(FormStore* s, intptr_t native, FormValue* q) {
  if (native == 0 || !s->host || !s->host->read_native) return 0;
  return s->host->read_native(s->host->context, native, q) ? 1 : 0;
}

// A failing query of the native control: the user is told, and nothing is sent.
// Internal answers: 1 go on, 0 out of memory (reported by the caller), -1
// stop, already reported.
int QueryFailed(FormStore* s) {
  PostError(s, FORM_NOTICE_CONTROL_FAILED);
  return -1;
}

// Sends one field for each option that is both selected and enabled, all under the select's name.
// Two chosen options give that name twice, in document order.
int AddSelect(FormStore* s, CellRef select, StrBuf name, int32_t charset, PostBody* body) {
  const intptr_t native = Form_Control(s, select)->native;
  int32_t index = 0;
  // The index counts every option, including disabled ones and those inside groups, because the
  // native list is asked by place. Skipping an option in the count would read the state of its
  // neighbour.
  for (CellRef o = Form_FindOption(s, select, 0, 0); o != 0;
       o = Form_FindOption(s, 0, o, 1), ++index) {
    const FormControlRecord* r = Form_Control(s, o);
    int selected;
    if (native != 0) {
      FormValue q = {FORM_VALUE_OPTION, {0, index, 0, 0}};
      if (!ReadNative(s, native, &q)) return QueryFailed(s);
      selected = q.words[0] != 0;
      // The record is found again after the host call, since a payload pointer is not kept across
      // calls that may allocate.
      r = Form_Control(s, o);
    } else {
      selected = (r->flags & FORM_CTRL_SELECTED) != 0;
    }
    if (!selected || (r->flags & FORM_CTRL_DISABLED)) continue;
    // An option with a value attribute sends that value even when it is empty; only a missing
    // value falls back to the option's text.
    const StrBuf value = r->value ? r->value : r->text;
    if (!AddField(s, body, name, value, charset)) return 0;
  }
  return 1;
}

// Brings the record up to date from the native control, checks the required flag and the mask, and
// only then adds a field or a file part. It answers 1, 0 or -1 as QueryFailed describes.
int AddTextControl(FormStore* s, CellRef control, StrBuf name, int32_t charset, uint32_t encoding,
                   PostBody* body) {
  FormControlRecord* r = Form_Control(s, control);
  if (r->native != 0) {
    FormValue q = {FORM_VALUE_TEXT, {0, r->charset, r->kind == FORM_KIND_TEXTAREA ? 1 : 0, 0}};
    if (!ReadNative(s, r->native, &q)) return QueryFailed(s);
    StrBuf text = reinterpret_cast<StrBuf>(q.words[0]);
    // A null answer from the control is stored as an empty text, so the record holds a real buffer
    // after a successful read.
    if (!text) text = Str_BufFromBytes("", 0);
    if (!text) return 0;
    r = Form_Control(s, control);
    // The buffer the control returned now belongs to the record, and the text it replaces is
    // freed.
    if (r->value) Mem_FreeBuffer(r->value);
    r->value = text;
  }
  const int32_t length = Str_BufLength(r->value);
  if ((r->flags & FORM_CTRL_REQUIRED) && length == 0) {
    PostError(s, FORM_NOTICE_REQUIRED_EMPTY);
    return -1;
  }
  // Empty text skips the mask check, so a masked control that is not required may be left blank.
  if (r->mask && length > 0 &&
      !Doc_InputMatchesMask(r->value, Text(r->mask), Str_BufLength(r->mask))) {
    if (s->host && s->host->post_control_message)
      s->host->post_control_message(s->host->context, Text(r->mask), Text(r->value));
    return -1;
  }
  // With any other encoding a file control falls through to AddField below and sends its text as a
  // plain value.
  if (r->kind == FORM_KIND_FILE && encoding == FORM_ENC_MULTIPART) {
    StrBuf text = Convert(s, r->value, charset);
    if (!text) return 0;
    int ok;
    // The host adds the part itself only if it has that callback and accepts the file value. Its
    // answer is nonzero for success, while Http_AddPostFilePart answers 0.
    if (s->host && s->host->add_file_part &&
        Form_CheckFileValue(s, Text(text), Str_BufLength(text))) {
      ok = s->host->add_file_part(s->host->context, body, Text(name), Str_BufLength(name),
                                  Text(text), Str_BufLength(text));
    } else {
      FormValue q = {FORM_VALUE_FILE, {0, 0, 0, 0}};
      const intptr_t native = Form_Control(s, control)->native;
      if (native == 0) {
        // Without a native control there is no file to read: a part with
        // the file name alone.
        ok = Http_AddPostFilePart(body, Text(name), Str_BufLength(name), Text(text),
                                  Str_BufLength(text), "", 0, "", 0) == 0;
      } else if (!ReadNative(s, native, &q)) {
        Mem_FreeBuffer(text);
        return QueryFailed(s);
      } else {
        StrBuf first = reinterpret_cast<StrBuf>(q.words[0]);
        StrBuf second = reinterpret_cast<StrBuf>(q.words[1]);
        // The control's second buffer goes into the earlier argument pair and its first buffer
        // into the last pair, so the two words are passed in swapped order.
        ok = Http_AddPostFilePart(body, Text(name), Str_BufLength(name), Text(text),
                                  Str_BufLength(text), Text(second), Str_BufLength(second),
                                  Text(first), Str_BufLength(first)) == 0;
        // Frees both buffers the control handed over. Form_ClearValue decides that by the
        // selector, which has to be FORM_VALUE_FILE still.
        Form_ClearValue(&q, 0);
      }
    }
    Mem_FreeBuffer(text);
    return ok;
  }
  return AddField(s, body, name, Form_Control(s, control)->value, charset);
}

}  // namespace

// Converts from the store's charset to `to` and returns a new buffer the caller frees. Empty input
// gives an empty buffer, not null; null means that building the result failed.
StrBuf Form_ConvertForSubmission(const FormStore* store, const char* text, int32_t length,
                                 int32_t to) {
  const int32_t from = store->charset;
  StrBuf buf = Str_BufFromBytes("", 0);
  if (!buf || length <= 0) return buf;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  bool ok;
  const int32_t group = Cs_Group(from);
  if (!Known(from) || !Known(to) || to == from) {
    ok = Str_BuilderAppendBytes(buf, &b, text, length) != 0;
  } else {
    bool special = false;
    // In the Western and Unicode groups 0xA0 needs no special care. The scan goes byte by byte and
    // may stop at the second byte of a wide character; that only picks the slower walk, which
    // tests whole characters again.
    if (group != CS_GROUP_WESTERN && group != CS_GROUP_UNICODE) {
      const bool stateful = (Cs_Info(to)->flags & CS_FLAG_STATEFUL) != 0;
      for (int32_t i = 0; i < length && !special; ++i)
        special = p[i] == kNbsp || (stateful && IsShiftByte(p[i]));
    }
    ok = special ? ConvertSpecial(buf, &b, p, length, to, from)
                 : AppendRun(buf, &b, p, length, to, from);
  }
  // The builder is closed before the buffer is either freed or returned, on failure as well.
  Str_BuilderEnd(buf, &b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return nullptr;
  }
  return buf;
}

int Form_AddImageCoordinates(FormStore* store, PostBody* body, StrBuf name, int32_t charset,
                             int32_t x, int32_t y) {
  const bool named = Str_BufLength(name) > 0;
  const int32_t values[2] = {x, y};
  const char* suffixes[2] = {".x", ".y"};
  for (int i = 0; i < 2; ++i) {
    StrBuf field = named ? Str_BufDuplicate(name) : Str_BufFromBytes("", 0);
    // For a control named map clicked at 12, 30 the fields are map.x=12 and map.y=30. Without a
    // name the dot is skipped too, giving x=12 and y=30.
    if (!field || !Str_BufAppendCStr(field, named ? suffixes[i] : suffixes[i] + 1)) {
      if (field) Mem_FreeBuffer(field);
      return 0;
    }
    // The field name goes out in the submission charset like every other.
    StrBuf converted = Convert(store, field, charset);
    Mem_FreeBuffer(field);
    if (!converted) return 0;
    // The longest int32_t, -2147483648, takes 11 characters, so 16 bytes also leave room for a
    // terminator.
    char number[16];
    const int32_t n = Num_FormatInt(number, values[i]);
    const int ok =
        Http_AddPostField(body, Text(converted), Str_BufLength(converted), number, n) == 0;
    Mem_FreeBuffer(converted);
    // A failure on the second field leaves the first in the body; Form_BuildDataSet releases the
    // whole body then.
    if (!ok) return 0;
  }
  return 1;
}

// A control without a native control (its element is not displayed, or not
// laid out yet) is sent from its record: its value and checked or selected
// state are still the page's, set by the markup, a script or its LABEL, and
// the server expects the field. Leaving it out would lose what the user
// chose through a styled stand-in (a hidden checkbox its label toggles) and
// send the server a form other than the one the page built.
int Form_AddControlToDataSet(FormStore* store, CellRef control, int32_t charset, uint32_t encoding,
                             PostBody* body) {
  FormControlRecord* r = Form_Control(store, control);
  // A control without a name sends nothing, and that counts as success.
  if (r->name == nullptr || Str_BufLength(r->name) == 0) return 1;
  const int32_t kind = r->kind;
  StrBuf name = Convert(store, r->name, charset);
  if (!name) {
    PostError(store, FORM_NOTICE_OUT_OF_MEMORY);
    return 0;
  }
  int result = 1;
  switch (kind) {
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO: {
      r = Form_Control(store, control);
      if (r->native != 0) {
        FormValue q = {FORM_VALUE_CHECKED, {0, 0, 0, 0}};
        if (!ReadNative(store, r->native, &q)) {
          result = QueryFailed(store);
          break;
        }
        r = Form_Control(store, control);
        // The native state is written back to the record, so the test below serves controls with
        // and without a native control.
        r->flags = q.words[0] ? (r->flags | FORM_CTRL_CHECKED) : (r->flags & ~FORM_CTRL_CHECKED);
      }
      // A checked box needs a value to be sent; Form_CreateControl supplies "on" when the markup
      // gives none.
      if ((r->flags & FORM_CTRL_CHECKED) && r->value)
        result = AddField(store, body, name, r->value, charset);
      break;
    }
    case FORM_KIND_SUBMIT:
    case FORM_KIND_HIDDEN:
      if (r->value) result = AddField(store, body, name, r->value, charset);
      break;
    case FORM_KIND_SELECT:
      result = AddSelect(store, control, name, charset, body);
      break;
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_FILE:
    case FORM_KIND_TEXTAREA:
      result = AddTextControl(store, control, name, charset, encoding, body);
      break;
    // Reset buttons, plain buttons and images add nothing here. Image coordinates come from
    // Form_AddImageCoordinates after the walk.
    default:
      break;
  }
  Mem_FreeBuffer(name);
  // Only 0 is reported, because -1 has already told the user; the caller sees 0 for both.
  if (result == 0) PostError(store, FORM_NOTICE_OUT_OF_MEMORY);
  return result > 0 ? 1 : 0;
}

// Returns a body the caller must release, or null after the user has been told why. One failing
// control discards the whole data set, so a partial form is not sent.
PostBody* Form_BuildDataSet(FormStore* store, CellRef form, CellRef submitter, uint32_t encoding,
                            int is_image, int32_t x, int32_t y) {
  PostBody* body = Http_NewPostBody(POST_KIND_FIELDS, encoding);
  if (!body) {
    PostError(store, FORM_NOTICE_OUT_OF_MEMORY);
    return nullptr;
  }
  const int32_t charset = Form_Form(store, form)->charset;
  // Passing 0 and the form starts at its first child, and later calls follow the siblings. Options
  // hang below their select and are reached through AddSelect instead.
  for (CellRef c = Form_NextControl(store, 0, form); c != 0; c = Form_NextControl(store, c, 0)) {
    const FormControlRecord* r = Form_Control(store, c);
    if (r->flags & FORM_CTRL_DISABLED) continue;
    // Of several submit buttons only the one that was pressed sends its name and value.
    if (r->kind == FORM_KIND_SUBMIT && c != submitter) continue;
    if (!Form_AddControlToDataSet(store, c, charset, encoding, body)) {
      Http_ReleasePostBody(body);
      return nullptr;
    }
  }
  if (is_image && submitter != 0 &&
      !Form_AddImageCoordinates(store, body, Form_Control(store, submitter)->name, charset, x, y)) {
    PostError(store, FORM_NOTICE_OUT_OF_MEMORY);
    Http_ReleasePostBody(body);
    return nullptr;
  }
  return body;
}

int Form_BuildSubmitRequest(FormStore* store, const FormSubmitContext* context, LoadRequest* out,
                            CellRef form, CellRef submitter, int is_image, int32_t x, int32_t y,
                            int by_script) {
  const FormRecord* f = Form_Form(store, form);
  StrAtom url = nullptr;
  int32_t url_charset = 0;
  const int32_t method = f->method == FORM_METHOD_POST ? FORM_METHOD_POST : FORM_METHOD_GET;
  // A GET sends its data in the query string, so the form's own encoding is used only for POST.
  // Methods other than POST have already been turned into GET.
  const uint32_t encoding = method == FORM_METHOD_GET ? uint32_t{FORM_ENC_URLENCODED} : f->encoding;
  if (Doc_ResolveUrlText(context->base, Str_AtomText(f->action), Str_AtomLength(f->action),
                         store->charset, store->charset, context->schemes, &url,
                         &url_charset) != 0 ||
      url == nullptr)
    return 0;
  PostBody* body = Form_BuildDataSet(store, form, submitter, encoding, is_image, x, y);
  if (!body) {
    Str_AtomRelease(url);
    return 0;
  }
  const uint32_t flags = method == FORM_METHOD_POST
                             ? (by_script ? SUBMIT_LOAD_SCRIPT_POST : SUBMIT_LOAD_POST)
                             : (by_script ? SUBMIT_LOAD_SCRIPT_GET : SUBMIT_LOAD_GET);
  const int32_t init = Load_InitRequest(out, context->loader, flags, method, context->referrer, url,
                                        url_charset, nullptr);
  Str_AtomRelease(url);
  if (init != 0) {
    Http_ReleasePostBody(body);
    return 0;
  }
  int ok;
  if (method == FORM_METHOD_POST) {
    ok = Load_SetRequestBody(out, body);
  } else {
    // The flattened fields become the request's query. The buffer may come back null, and then an
    // empty string stands in for it.
    MemHandle flat = nullptr;
    int32_t n = 0;
    ok = Http_FlattenPostBody(body, &flat, &n) == 0 &&
         Load_SetRequestQuery(out, flat ? static_cast<const char*>(*flat) : "", n);
    if (flat) Mem_FreeBuffer(flat);
  }
  Http_ReleasePostBody(body);
  if (!ok) {
    // The request was initialised above, so a failure from here on has to free it as well as the
    // body.
    Load_FreeRequest(out);
    return 0;
  }
  out->words[LREQ_EXTRA_WORD] = 1;  // a form submission
  return 1;
}
