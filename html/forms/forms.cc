// Form records, their structure and state.
#include "html/forms/forms.h"

#include <cstring>

#include "base/charset.h"
#include "markup/attr_decode.h"
#include "port/ui/native_control.h"

namespace {

// Attribute decoding modes of the names and values.
enum : int32_t {
  DECODE_LABEL_VALUE = 2,  // text, password, submit, reset, button values
  DECODE_VALUE = 3,        // other values
  DECODE_NAME = 4,
};

constexpr int32_t kLineFeed = 10;

TreeLinks* Links(const FormStore* s, CellRef node) {
  return Coll_TreeLinks(s->tree, node);
}

// The kinds whose current text belongs to the native control: Form_GetControlValue asks the
// control for it, and the change baseline is kept as text.
bool IsTextLike(int32_t kind) {
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE ||
         kind == FORM_KIND_TEXTAREA;
}

// The kinds whose value lives in the record, so that Form_GetControlValue copies it from there and
// needs no native control.
bool HoldsOwnValue(int32_t kind) {
  return kind == FORM_KIND_SUBMIT || kind == FORM_KIND_RESET || kind == FORM_KIND_HIDDEN ||
         kind == FORM_KIND_IMAGE || kind == FORM_KIND_BUTTON;
}

// An absent text stays null and an empty one becomes an empty buffer, so the record keeps the two
// apart.
StrBuf CopyText(const FormText& t) {
  return t.bytes ? Str_BufFromBytes(t.bytes, t.length) : nullptr;
}

// The slot is set to null after the free, so freeing the same record again does nothing.
void FreeBuf(StrBuf* b) {
  if (*b) Mem_FreeBuffer(*b);
  *b = nullptr;
}

// Lists the texts a control record owns. A new owned text has to be added here, or the failure
// paths, Form_DeleteOption and the freeing of the store would leak it.
void FreeControlTexts(FormControlRecord* r) {
  StrBuf* texts[] = {&r->value, &r->default_value, &r->name,  &r->baseline,
                     &r->mask,  &r->accept,        &r->label, &r->text};
  for (StrBuf* t : texts) FreeBuf(t);
}

// Action and target are atoms shared by reference count and are released; the other three are
// buffers this record owns and are freed.
void FreeFormTexts(FormRecord* f) {
  if (f->action) Str_AtomRelease(f->action);
  if (f->target) Str_AtomRelease(f->target);
  f->action = f->target = nullptr;
  FreeBuf(&f->name);
  FreeBuf(&f->id);
  FreeBuf(&f->accept);
}

void PostError(FormStore* s, int32_t code) {
  if (s->host && s->host->post_input_error) s->host->post_input_error(s->host->context, code);
}

bool CanRead(const FormStore* s) {
  return s->host && s->host->read_native;
}

// Reads the native control into `query` (the selector and words set by the
// caller). 1 done.
int ReadNative(FormStore* s, intptr_t native, FormValue* query) {
  if (native == 0 || !CanRead(s)) return 0;
  return s->host->read_native(s->host->context, native, query) ? 1 : 0;
}

// With no native control or no callback the update is dropped, and the record alone holds the
// state.
void UpdateNative(FormStore* s, intptr_t native, FormValue* value) {
  if (native != 0 && s->host && s->host->update_native)
    s->host->update_native(s->host->context, native, value);
}

// The text of a value record as a copy (an empty text for none).
StrBuf CopyOrEmpty(StrBuf b) {
  return b ? Str_BufDuplicate(b) : Str_BufFromBytes("", 0);
}

// Replaces a text of a control record with a copy of `with`. The record is
// found again after the copy is made: the allocation may move it.
int ReplaceBuf(FormStore* s, CellRef control, StrBuf FormControlRecord::*field, StrBuf with) {
  // Copying first keeps the old text if memory runs out, and allows `with` to be one of the
  // record's own texts. The old buffer is freed only once its replacement exists.
  StrBuf copy = CopyOrEmpty(with);
  if (!copy) return 0;
  StrBuf* slot = &(Form_Control(s, control)->*field);
  FreeBuf(slot);
  *slot = copy;
  return 1;
}

int32_t DecodeMode(int32_t kind) {
  switch (kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_SUBMIT:
    case FORM_KIND_RESET:
    case FORM_KIND_BUTTON:
      return DECODE_LABEL_VALUE;
    default:
      return DECODE_VALUE;
  }
}

// Returns null both for an absent text and for a failed decode, so callers test `bytes` before
// they treat null as an error. An empty text does not go through the decoder.
StrBuf Decode(const FormText& t, int32_t charset, int32_t mode) {
  if (t.bytes == nullptr) return nullptr;
  if (t.length == 0) return Str_BufFromBytes("", 0);
  return Doc_DecodeAttrToStrBuf(t.bytes, t.length, nullptr, charset, charset, mode);
}

// The new node is not linked to any parent yet; Form_InsertControl does that.
CellRef NewRecord(FormStore* s) {
  return Coll_TreeNewNodeZeroed(s->tree, sizeof(FormControlRecord));
}

// Frees the texts of every record under `top` (not the node's own links),
// each record's descendants before the record itself. Option groups nest
// as deep as the page nests them, so the walk follows the links instead of
// recursing. Under the store's root the first level holds forms.
void FreeSubtreeTexts(FormStore* s, CellRef top) {
  // Follows first children down to a leaf, which is where the walk may start freeing. A node
  // without children is returned as it is.
  auto deepest_first = [s](CellRef n) {
    while (CellRef child = Links(s, n)->first_child) n = child;
    return n;
  };
  CellRef at = Links(s, top)->first_child;
  if (at == 0) return;
  at = deepest_first(at);
  while (at != top) {
    // After a node comes the deepest first leaf of its next sibling, or its parent when no sibling
    // is left. For a select with options A and B the order is A, B, select.
    const CellRef parent = Links(s, at)->parent;
    const CellRef next = Links(s, at)->next;
    // Forms and controls have different payloads, so the level decides which cast is right.
    // First-level nodes are forms only when the walk starts at the store's root.
    if (top == s->root && parent == s->root) {
      FreeFormTexts(Form_Form(s, at));
    } else {
      FormControlRecord* r = Form_Control(s, at);
      // Options and groups hold a copy of their select's native handle. The kind test keeps them
      // from destroying it, so the handle goes once, with the select itself.
      if (r->native != 0 && r->kind < FORM_KIND_OPTION && s->host && s->host->destroy_native)
        s->host->destroy_native(s->host->context, r->native);
      FreeControlTexts(r);
    }
    at = next != 0 ? deepest_first(next) : parent;
  }
}

void InitNativeDesc(NativeControlDesc* d) {
  std::memset(d, 0, sizeof(*d));
}

}  // namespace

// Pass a nonzero `only_init` for a value that has not been filled yet: its words are garbage and
// must not be freed. With 0 the selector decides which words are buffers to free.
void Form_ClearValue(FormValue* value, int only_init) {
  if (!only_init) {
    switch (value->selector) {
      case FORM_VALUE_TEXT:
      case FORM_VALUE_RAW_TEXT:
        if (value->words[0]) Mem_FreeBuffer(reinterpret_cast<StrBuf>(value->words[0]));
        break;
      case FORM_VALUE_FILE:
        // A file answer owns two buffers, in words 0 and 1, where a text answer owns only word 0.
        if (value->words[0]) Mem_FreeBuffer(reinterpret_cast<StrBuf>(value->words[0]));
        if (value->words[1]) Mem_FreeBuffer(reinterpret_cast<StrBuf>(value->words[1]));
        break;
      default:
        break;
    }
  }
  value->selector = FORM_VALUE_EMPTY;
  for (intptr_t& w : value->words) w = 0;
}

// The description starts out as a text control; a caller that wants another kind sets it
// afterwards.
void Form_InitControlDesc(ControlDesc* desc, intptr_t node, int32_t charset) {
  Page_InitControlDesc(desc, FORM_KIND_TEXT, node);
  desc->charset = charset;
}

// The pointer leads into the tree's storage, and an allocation may move it. Code that allocates or
// calls the host looks the record up again instead of keeping the pointer.
FormControlRecord* Form_Control(const FormStore* store, CellRef control) {
  return static_cast<FormControlRecord*>(Coll_TreePayload(store->tree, control));
}

FormRecord* Form_Form(const FormStore* store, CellRef form) {
  return static_cast<FormRecord*>(Coll_TreePayload(store->tree, form));
}

int Form_InitStore(FormStore* store, TreeStore* tree, int32_t charset, const FormHost* host) {
  std::memset(store, 0, sizeof(*store));
  store->tree = tree;
  store->charset = charset;
  store->host = host;
  // Rows shown by a list that gives no size: entry 0 for a single-choice list, entry 1 for a
  // multiple one. Form_BuildNativeControlDesc reads them.
  store->list_rows[0] = 1;
  store->list_rows[1] = 4;
  // The root has no payload. Its children are the forms, and the children of a form are its
  // controls.
  store->root = Coll_TreeNewNodeZeroed(tree, 0);
  if (store->root == 0) return 0;
  // The default form takes controls that belong to no form, and those that have been detached. The
  // root must exist first, because Form_NewFormRecord inserts beneath it.
  store->default_form = Form_NewFormRecord(store, nullptr);
  if (store->default_form == 0) {
    Coll_TreeFreeSubtree(tree, store->root);
    store->root = 0;
    return 0;
  }
  return 1;
}

// The texts and native controls go first, while the records can still be read, and the nodes after
// them. A zero root makes a second call, or a call after a failed Form_InitStore, do nothing. The
// tree itself stays with its owner.
void Form_FreeStore(FormStore* store) {
  if (store->root == 0) return;
  FreeSubtreeTexts(store, store->root);
  Coll_TreeFreeSubtree(store->tree, store->root);
  store->root = store->default_form = 0;
}

// Without a description the form is a plain GET form in the store's charset. With one, atoms gain
// a reference and buffers are duplicated, so the caller still owns everything in `desc`.
CellRef Form_NewFormRecord(FormStore* store, const FormRecord* desc) {
  CellRef node = Coll_TreeNewNodeZeroed(store->tree, sizeof(FormRecord));
  if (node == 0) return 0;
  FormRecord copy = {};
  if (desc) {
    copy = *desc;
    // A described form always gets an action atom, an empty one if none was given, so a null here
    // can only mean failure.
    copy.action = desc->action ? Str_AtomAddRef(desc->action) : Str_AtomFromBytes("", 0);
    copy.target = desc->target ? Str_AtomAddRef(desc->target) : nullptr;
    copy.name = desc->name ? Str_BufDuplicate(desc->name) : nullptr;
    copy.id = desc->id ? Str_BufDuplicate(desc->id) : nullptr;
    copy.accept = desc->accept ? Str_BufDuplicate(desc->accept) : nullptr;
    if (!copy.action || (desc->name && !copy.name) || (desc->id && !copy.id) ||
        (desc->accept && !copy.accept)) {
      // Releases what was taken so far; the members are either null or owned by `copy`.
      FreeFormTexts(&copy);
      Coll_TreeFreeSubtree(store->tree, node);
      return 0;
    }
    // GET data travels in the query string, so any other encoding in the description is overruled.
    if (copy.method == FORM_METHOD_GET) copy.encoding = FORM_ENC_URLENCODED;
  } else {
    copy.charset = store->charset;
    copy.method = FORM_METHOD_GET;
    copy.encoding = FORM_ENC_URLENCODED;
  }
  *Form_Form(store, node) = copy;
  Coll_TreeInsertBefore(store->tree, store->root, 0, node);
  return node;
}

int Form_SetFormName(FormStore* store, CellRef form, const char* text, int32_t length) {
  // The copy is made before the record is looked up, because allocating may move the record. On
  // failure the old name stays.
  StrBuf b = Str_BufFromBytes(text, length);
  if (!b) return 0;
  FormRecord* f = Form_Form(store, form);
  FreeBuf(&f->name);
  f->name = b;
  return 1;
}

int Form_SetControlName(FormStore* store, CellRef control, const char* text, int32_t length) {
  // Same order as in Form_SetFormName: allocate first, then find the record and swap the name.
  StrBuf b = Str_BufFromBytes(text, length);
  if (!b) return 0;
  FormControlRecord* r = Form_Control(store, control);
  FreeBuf(&r->name);
  r->name = b;
  return 1;
}

// The host's label is preferred, then a built-in one for charsets of the Japanese group, and last
// the English words. The caller owns the returned buffer.
StrBuf Form_DefaultButtonLabel(FormStore* store, int32_t kind, int32_t charset) {
  if (store->host && store->host->default_label) {
    StrBuf b = store->host->default_label(store->host->context, kind, charset);
    if (b) return b;
  }
  if (Cs_Group(charset) == CS_GROUP_JAPANESE) {
    static const uint8_t kSend[] = {0x90, 0x01, 0x4F, 0xE1};
    static const uint8_t kReset[] = {0x30, 0xEA, 0x30, 0xBB, 0x30, 0xC3, 0x30, 0xC8};
    // The sizes are in bytes, and the text is handed to the converter as big-endian UTF-16.
    const uint8_t* src = kind == FORM_KIND_SUBMIT ? kSend : kReset;
    const int32_t n = kind == FORM_KIND_SUBMIT ? sizeof(kSend) : sizeof(kReset);
    CsText t = {src, n};
    // With no output buffer the converter only measures. The source is set up again before the
    // second call, because the first call received it by pointer.
    const int32_t need = Cs_Convert(nullptr, &t, charset, CS_UTF16_BE);
    if (need >= 0) {
      StrBuf b = Str_BufFromBytes(nullptr, need);
      if (!b) return nullptr;
      t = {src, n};
      const int32_t got = Cs_Convert(static_cast<uint8_t*>(*b), &t, charset, CS_UTF16_BE);
      if (got >= 0) {
        static_cast<char*>(*b)[got] = 0;
        // Cuts the buffer to what was really written. With need 10 and got 8, the zero goes to
        // byte 8 and 2 bytes are removed.
        Str_BufDeleteRange(b, got, need - got);
        return b;
      }
      // A failed second conversion is not an error: the code falls through to the English label.
      Mem_FreeBuffer(b);
    }
  }
  return Str_BufFromCStr(kind == FORM_KIND_SUBMIT ? "Submit" : "Reset");
}

// Builds the record in a local variable and stores it in the node only when every text has been
// made. The control is not linked yet; Form_InsertControl must follow. Options and groups have
// creation functions of their own.
CellRef Form_CreateControl(FormStore* store, const ControlDesc* desc) {
  const int32_t kind = desc->kind;
  if (kind < 0 || kind > FORM_KIND_SELECT) return 0;
  CellRef node = NewRecord(store);
  if (node == 0) return 0;
  FormControlRecord r = {};
  r.kind = kind;
  r.node = desc->node;
  r.form = desc->form;
  r.charset = desc->charset;
  r.text_colour = desc->text_colour;
  r.background = desc->background;
  r.max_length = desc->max_length;
  bool ok = true;
  if (desc->name.bytes) ok = (r.name = Decode(desc->name, desc->charset, DECODE_NAME)) != nullptr;
  // A file control ignores the value in the markup, so a page cannot choose a file for the user.
  if (ok && kind != FORM_KIND_FILE) {
    if (desc->value.bytes) {
      r.value = Decode(desc->value, desc->charset, DecodeMode(kind));
      ok = r.value != nullptr;
      // These controls hold a single line, so a value written as a, line feed, b becomes ab.
      if (ok && (kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD))
        Str_BufRemoveByte(r.value, kLineFeed);
    } else if (kind == FORM_KIND_SUBMIT || kind == FORM_KIND_RESET) {
      ok = (r.value = Form_DefaultButtonLabel(store, kind, desc->charset)) != nullptr;
    } else if (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO) {
      // A checked box without a value attribute still has to send something, and submission skips
      // a control whose value is null.
      ok = (r.value = Str_BufFromCStr("on")) != nullptr;
    }
    // The default is a separate copy: the current value may be replaced and freed while
    // Form_ResetControl still needs the original.
    if (ok && r.value) ok = (r.default_value = Str_BufDuplicate(r.value)) != nullptr;
  }
  if (ok && (IsTextLike(kind) || kind == FORM_KIND_HIDDEN) && desc->mask.bytes)
    ok = (r.mask = CopyText(desc->mask)) != nullptr;
  if (ok && kind == FORM_KIND_FILE && desc->accept.bytes)
    ok = (r.accept = CopyText(desc->accept)) != nullptr;
  r.size = desc->size;
  if (kind == FORM_KIND_TEXTAREA) {
    r.rows = desc->rows;
    r.cols = desc->cols;
  }
  uint32_t flags = 0;
  // A read-only store overrides the description for every new control. The disabled bit also keeps
  // the control out of the data set.
  if (store->flags & FORM_STORE_READ_ONLY) {
    flags |= FORM_CTRL_READ_ONLY | FORM_CTRL_DISABLED;
  } else {
    if (desc->read_only) flags |= FORM_CTRL_READ_ONLY;
    if (desc->disabled) flags |= FORM_CTRL_DISABLED;
  }
  // The markup sets the current and the default state together, so a reset comes back to it.
  if (desc->checked) flags |= FORM_CTRL_CHECKED | FORM_CTRL_CHECKED_DEFAULT;
  if (desc->multiple) flags |= FORM_CTRL_MULTIPLE;
  if (desc->required) flags |= FORM_CTRL_REQUIRED;
  r.flags = flags;
  // -1 stands for a size not known yet. Form_CreateNativeControl replaces it, with 0 if nothing
  // could be created.
  r.box_width = r.box_height = r.preferred_width = r.preferred_height = -1;
  if (!ok) {
    FreeControlTexts(&r);
    Coll_TreeFreeSubtree(store->tree, node);
    return 0;
  }
  *Form_Control(store, node) = r;
  return node;
}

namespace {

// The words options and groups share: kind, disabled bit, node, select,
// group, charset, and the select's form and native handle.
FormControlRecord OptionLike(const FormStore* s, const ControlDesc* desc, int32_t kind) {
  // The native handle is copied from the select as it is now. If the select has no native control
  // yet, Form_CreateNativeControl fills the handle in later.
  FormControlRecord r = {};
  r.kind = kind;
  r.flags = desc->disabled ? FORM_CTRL_DISABLED : 0;
  r.node = desc->node;
  r.select = desc->select;
  r.group = desc->group;
  r.charset = desc->charset;
  if (desc->select) {
    const FormControlRecord* sel = Form_Control(s, desc->select);
    r.form = sel->form;
    r.native = sel->native;
  }
  return r;
}

bool IsSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

// The option is not in its list yet, so other choices are left alone here. Form_InsertControl
// settles which option of a single-choice list keeps the selection.
CellRef Form_CreateOption(FormStore* store, const ControlDesc* desc) {
  CellRef node = NewRecord(store);
  if (node == 0) return 0;
  FormControlRecord r = OptionLike(store, desc, FORM_KIND_OPTION);
  if (desc->selected) r.flags |= FORM_CTRL_SELECTED | FORM_CTRL_SELECTED_DEFAULT;
  bool ok = true;
  // Without a value attribute the value stays null, which is how AddSelect knows to send the
  // option's text.
  if (desc->value.bytes) {
    ok = (r.value = Decode(desc->value, desc->charset, DECODE_VALUE)) != nullptr &&
         (r.default_value = Str_BufDuplicate(r.value)) != nullptr;
  }
  if (ok && desc->label.bytes) ok = (r.label = CopyText(desc->label)) != nullptr;
  if (ok && desc->option_text.bytes) {
    // White space at the ends is not part of the option's text.
    const char* p = desc->option_text.bytes;
    // For a text of space, tab, Red, space, line feed, n goes from 7 to 5 at the front and to 3 at
    // the back. A text of white space only ends with n = 0 and is stored as empty, not null.
    int32_t n = desc->option_text.length;
    while (n > 0 && IsSpaceByte(*p)) ++p, --n;
    while (n > 0 && IsSpaceByte(p[n - 1])) --n;
    ok = (r.text = Str_BufFromBytes(p, n)) != nullptr;
  }
  if (!ok) {
    FreeControlTexts(&r);
    Coll_TreeFreeSubtree(store->tree, node);
    return 0;
  }
  *Form_Control(store, node) = r;
  return node;
}

CellRef Form_CreateOptionGroup(FormStore* store, const ControlDesc* desc) {
  CellRef node = NewRecord(store);
  if (node == 0) return 0;
  FormControlRecord r = OptionLike(store, desc, FORM_KIND_GROUP);
  if (desc->label.bytes && (r.label = CopyText(desc->label)) == nullptr) {
    // The label is the only text a group has made by now, so the node is all there is to free.
    Coll_TreeFreeSubtree(store->tree, node);
    return 0;
  }
  *Form_Control(store, node) = r;
  return node;
}

// Climbs until the parent is the store's root; that node is the form. A control not linked below
// the root gives 0, and a form gives itself.
CellRef Form_ParentForm(const FormStore* store, CellRef control) {
  CellRef c = control;
  while (c != 0) {
    const CellRef parent = Links(store, c)->parent;
    if (parent == store->root) return c;
    c = parent;
  }
  return 0;
}

// Both positions count from 0, and the outputs are written only on success. The second search
// covers direct children, so an option has to be looked up by its select.
int Form_CountPosition(const FormStore* store, CellRef form, CellRef control,
                       int32_t* out_form_index, int32_t* out_control_index) {
  int32_t fi = 0;
  CellRef f = Links(store, store->root)->first_child;
  while (f != 0 && f != form) f = Links(store, f)->next, ++fi;
  if (f == 0) return 0;
  int32_t ci = 0;
  CellRef c = Links(store, form)->first_child;
  while (c != 0 && c != control) c = Links(store, c)->next, ++ci;
  if (c == 0) return 0;
  *out_form_index = fi;
  *out_control_index = ci;
  return 1;
}

// A nonzero control wins and the form is then ignored. With both 0, the walk starts in the default
// form.
CellRef Form_NextControl(const FormStore* store, CellRef control, CellRef form) {
  if (control != 0) return Links(store, control)->next;
  return Links(store, form ? form : store->default_form)->first_child;
}

// The first match wins, form by form in tree order. Only direct children of a form are compared,
// so options and groups are not found.
CellRef Form_FindByName(const FormStore* store, const char* name) {
  if (store == nullptr || store->root == 0 || name == nullptr) return 0;
  for (CellRef form = Links(store, store->root)->first_child; form != 0;
       form = Links(store, form)->next) {
    for (CellRef c = Links(store, form)->first_child; c != 0; c = Links(store, c)->next) {
      const FormControlRecord* r = Form_Control(store, c);
      if (r->name != nullptr && Str_BufEqualsCStr(r->name, name)) return c;
    }
  }
  return 0;
}

namespace {

// The record after `node` in document order inside `root`'s subtree, 0 at
// its end.
CellRef NextInSubtree(const FormStore* s, CellRef root, CellRef node) {
  // Children come before siblings. For a select holding A, group G with B inside, and C, the order
  // is A, G, B, C, then 0.
  if (Links(s, node)->first_child != 0) return Links(s, node)->first_child;
  // Climbing stops at the root of the subtree, so the walk cannot run into the select's own
  // siblings.
  while (node != root && node != 0) {
    if (Links(s, node)->next != 0) return Links(s, node)->next;
    node = Links(s, node)->parent;
  }
  return 0;
}

// The record before `node` in document order inside `root`'s subtree.
CellRef PrevInSubtree(const FormStore* s, CellRef root, CellRef node) {
  if (node == root) return 0;
  const CellRef parent = Links(s, node)->parent;
  if (parent == 0) return 0;
  // This test has to come first: the previous link of a first child is used below as the way to
  // the last child, so following it from here would jump to the end.
  if (Links(s, parent)->first_child == node) return parent == root ? 0 : parent;
  // Goes to the previous sibling and then down through last children, each found through the first
  // child's previous link.
  CellRef c = Links(s, node)->previous;
  while (Links(s, c)->first_child != 0) c = Links(s, Links(s, c)->first_child)->previous;
  return c;
}

// Steps to the next (forward) or previous option in the select's subtree.
CellRef StepOption(const FormStore* s, CellRef select, CellRef option, bool forward) {
  // Groups are passed over, though the options inside them are not. Calling it forward with the
  // select itself as the option yields the first option.
  CellRef node = option;
  for (;;) {
    node = forward ? NextInSubtree(s, select, node) : PrevInSubtree(s, select, node);
    if (node == 0 || Form_Control(s, node)->kind == FORM_KIND_OPTION) return node;
  }
}

// A single-choice list has one current choice: when `option` became it,
// every other option of its list loses the current selection. (A native
// list does the same on its own.)
void KeepOnlyChoice(FormStore* s, CellRef option) {
  // Nothing happens for a multiple list or for an option not yet linked below its select. Only
  // record flags change here; the native list is not told.
  const auto select = static_cast<CellRef>(Form_Control(s, option)->select);
  if (select == 0 || (Form_Control(s, select)->flags & FORM_CTRL_MULTIPLE) ||
      !Coll_TreeIsAncestor(s->tree, option, select))
    return;
  for (CellRef o = StepOption(s, select, select, true); o != 0; o = StepOption(s, select, o, true))
    if (o != option) Form_Control(s, o)->flags &= ~FORM_CTRL_SELECTED;
}

}  // namespace

// With a select it finds option n of the list, counted from 0. Without one it moves n steps from
// `option`, backwards if n is negative. From the third option, -2 gives the first and -3 gives 0.
CellRef Form_FindOption(const FormStore* store, CellRef select, CellRef option, int32_t n) {
  if (select != 0) {
    int32_t count = 0;
    for (CellRef o = StepOption(store, select, select, true); o != 0;
         o = StepOption(store, select, o, true), ++count)
      if (count == n) return o;
    return 0;
  }
  if (option == 0) return 0;
  const CellRef sel = static_cast<CellRef>(Form_Control(store, option)->select);
  CellRef o = option;
  for (int32_t i = n < 0 ? -n : n; o != 0 && i > 0; --i) o = StepOption(store, sel, o, n >= 0);
  return o;
}

// The place counts options across groups, from 0, and is -1 for an option not linked in its list.
// Each call counts from the start, so loops over a list keep their own index.
int32_t Form_GetOptionIndex(const FormStore* store, CellRef option) {
  const CellRef sel = static_cast<CellRef>(Form_Control(store, option)->select);
  if (sel == 0 || !Coll_TreeIsAncestor(store->tree, option, sel)) return -1;
  int32_t i = 0;
  for (CellRef o = StepOption(store, sel, sel, true); o != 0;
       o = StepOption(store, sel, o, true), ++i)
    if (o == option) return i;
  return -1;
}

// Links the control, then restores saved state, then settles the single choice, and tells the
// native list last. Each step needs the ones before it: positions come from the tree, and the list
// must receive the final selection.
int Form_InsertControl(FormStore* store, CellRef control, const ControlDesc* desc, int is_new) {
  FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  const bool option_like = kind == FORM_KIND_OPTION || kind == FORM_KIND_GROUP;
  CellRef parent;
  // An option goes below its group if it has one, otherwise directly below the select. With
  // neither, the insertion fails.
  if (option_like)
    parent = desc->group ? desc->group : desc->select;
  else
    parent = desc->form ? desc->form : store->default_form;
  if (parent == 0) return 0;
  if (!option_like) r->form = parent;
  if (!Coll_TreeInsertBefore(store->tree, parent, desc->insert_before, control)) return 0;
  // Counted only after the link succeeded; Form_DetachControl takes it back.
  if (kind == FORM_KIND_OPTION && desc->select) Form_Control(store, desc->select)->option_count++;
  if (is_new && store->restore_state && store->host && store->host->restore_control_value) {
    const CellRef form = Form_ParentForm(store, control);
    // Saved state is addressed by form, control and option place. For an option the control place
    // is that of its select; a control that is not an option passes -1 as the option place.
    const CellRef top = option_like ? static_cast<CellRef>(desc->select) : control;
    int32_t fi = 0, ci = 0;
    if (form && Form_CountPosition(store, form, top, &fi, &ci)) {
      const int32_t oi = kind == FORM_KIND_OPTION ? Form_GetOptionIndex(store, control) : -1;
      if (store->host->restore_control_value(store->host->context, fi, ci, oi, control))
        Form_Control(store, control)->flags |= FORM_CTRL_RESTORED;
    }
  }
  r = Form_Control(store, control);
  // The flags are read again because restoring may have changed them. If A and B are both marked
  // as selected in a single-choice list, inserting B clears A, so the later one wins.
  if (kind == FORM_KIND_OPTION && (r->flags & FORM_CTRL_SELECTED)) {
    KeepOnlyChoice(store, control);
    r = Form_Control(store, control);
  }
  // For an option or group this is the select's handle. While it is 0 there is no native list to
  // tell.
  if (option_like && r->native != 0 && store->host) {
    NativeControlDesc d;
    InitNativeDesc(&d);
    d.kind = kind;
    d.charset = r->charset;
    d.selected = (r->flags & FORM_CTRL_SELECTED) != 0;
    d.disabled = (r->flags & FORM_CTRL_DISABLED) != 0;
    d.handle = control;
    d.value = r->text;
    d.label = kind == FORM_KIND_OPTION ? (r->text ? r->text : r->label) : r->label;
    // The label is passed on its own as well, because d.label carries the option's text when there
    // is one.
    d.unused_17_20[3] = reinterpret_cast<intptr_t>(r->label);
    int ok = 1;
    if (kind == FORM_KIND_OPTION && store->host->add_option) {
      ok = store->host->add_option(store->host->context, r->native, &d,
                                   Form_GetOptionIndex(store, control));
    } else if (kind == FORM_KIND_GROUP && store->host->add_group) {
      intptr_t handle = 0;
      ok = store->host->add_group(store->host->context, r->native, &d, &handle);
      // The handle is kept so that Form_DetachControl can remove the group and
      // Form_FindOptionGroup can find it.
      Form_Control(store, control)->group_native = handle;
    }
    // The control stays linked and the function still succeeds; only the native list lacks the
    // entry.
    if (!ok) PostError(store, FORM_NOTICE_CONTROL_FAILED);
  }
  return 1;
}

void Form_HideNativeControl(FormStore* store, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  r->flags &= ~FORM_CTRL_SHOWN;
  if (r->native != 0 && store->host && store->host->show_native)
    store->host->show_native(store->host->context, r->native, 0);
}

namespace {

// A single-choice list shown as a drop-down always has a choice: with none
// left, its first option becomes it (its native list follows).
void ChooseFirstIfNone(FormStore* s, CellRef select) {
  const FormControlRecord* r = Form_Control(s, select);
  // Multiple lists and lists showing more than one row may have no choice at all, so they are left
  // alone.
  if (r->kind != FORM_KIND_SELECT || (r->flags & FORM_CTRL_MULTIPLE) || r->size > 1) return;
  CellRef first = 0;
  for (CellRef o = Form_FindOption(s, select, 0, 0); o != 0; o = Form_FindOption(s, 0, o, 1)) {
    if (Form_Control(s, o)->flags & FORM_CTRL_SELECTED) return;
    if (first == 0) first = o;
  }
  if (first != 0) Form_SetSelected(s, first, 1, FORM_SET_CURRENT | FORM_SET_PUSH);
}

}  // namespace

// Takes a control out of its place without freeing it: it ends up under the default form.
// Form_DeleteOption goes on from there when the option has to go for good.
void Form_DetachControl(FormStore* store, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  // A drop-down whose choice leaves it chooses again as a fresh list does.
  const CellRef chooser =
      r->kind == FORM_KIND_OPTION && (r->flags & FORM_CTRL_SELECTED) ? CellRef(r->select) : 0;
  if (r->kind == FORM_KIND_OPTION || r->kind == FORM_KIND_GROUP) {
    if (r->native != 0 && store->host) {
      if (r->kind == FORM_KIND_OPTION) {
        // The place must be found while the option is still linked, because it is counted from the
        // tree. After Coll_TreeDetach it would be -1 and the native list would keep the entry.
        const int32_t index = Form_GetOptionIndex(store, control);
        if (store->host->remove_option && index >= 0)
          store->host->remove_option(store->host->context, r->native, index);
      } else if (r->group_native != 0 && store->host->remove_group) {
        store->host->remove_group(store->host->context, r->native, r->group_native);
      }
    }
    r = Form_Control(store, control);
    // The count is lowered through r->select, so this has to happen before the next step clears
    // that word.
    if (r->kind == FORM_KIND_OPTION && r->select) Form_Control(store, r->select)->option_count--;
    r = Form_Control(store, control);
    r->form = r->native = r->select = r->group = 0;
  } else {
    Form_HideNativeControl(store, control);
    // Other controls keep their native control, merely hidden.
    Form_Control(store, control)->form = store->default_form;
  }
  Coll_TreeDetach(store->tree, control);
  Coll_TreeInsertBefore(store->tree, store->default_form, 0, control);
  // Runs after the move, so the search no longer meets the option that has just left.
  if (chooser != 0) ChooseFirstIfNone(store, chooser);
}

// Fills the description from the record. Its value is the record's own buffer, lent and not
// copied, so the description must not outlive the record's text.
void Form_BuildNativeControlDesc(const FormStore* store, CellRef control, const ControlDesc* desc,
                                 NativeControlDesc* out) {
  const FormControlRecord* r = Form_Control(store, control);
  NativeControlDesc& d = *out;
  InitNativeDesc(&d);
  d.kind = r->kind;
  d.value = r->value;
  d.charset = r->charset;
  // The font is not kept in the record. Without a description it is null, and
  // Form_QueryNativeControlSize puts its own in afterwards.
  d.font = desc ? reinterpret_cast<CQZ3Font*>(desc->font) : nullptr;
  d.size = r->size;
  d.max_length = r->max_length;
  d.checked = (r->flags & FORM_CTRL_CHECKED) != 0;
  d.columns = r->cols;
  // A select gives its number of options here, while the rows it shows go into the size.
  d.rows = r->kind == FORM_KIND_SELECT ? r->option_count : r->rows;
  // This also picks the entry of list_rows below: a multiple list of size 0 gets entry 1, which
  // Form_InitStore sets to 4.
  d.multiple = (r->flags & FORM_CTRL_MULTIPLE) != 0;
  // A list without a size shows the engine's rows for its kind, never none.
  if (r->kind == FORM_KIND_SELECT && d.size <= 0) d.size = store->list_rows[d.multiple ? 1 : 0];
  d.disabled = (r->flags & FORM_CTRL_DISABLED) != 0;
  d.read_only = (r->flags & FORM_CTRL_READ_ONLY) != 0;
  d.handle = control;
  d.history_word = r->form;
  d.text_colour = r->text_colour;
  d.background = r->background;
}

// Answers 0 both for kinds that show no native control and for a failed creation; only the failure
// posts a notice. Either way the size becomes 0 and the record goes on holding the control's
// state.
int Form_CreateNativeControl(FormStore* store, const ControlDesc* desc, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  if (r->kind == FORM_KIND_HIDDEN || r->kind == FORM_KIND_IMAGE || !store->host ||
      !store->host->create_native) {
    r->native = 0;
    r->box_width = r->box_height = r->preferred_width = r->preferred_height = 0;
    return 0;
  }
  NativeControlDesc d;
  Form_BuildNativeControlDesc(store, control, desc, &d);
  int32_t w = 0, h = 0;
  const intptr_t native = store->host->create_native(store->host->context, &d, &w, &h);
  // The creation call runs host code, so the record is looked up again before it is written.
  r = Form_Control(store, control);
  r->native = native;
  if (native == 0) {
    r->box_width = r->box_height = r->preferred_width = r->preferred_height = 0;
    PostError(store, FORM_NOTICE_CONTROL_FAILED);
    return 0;
  }
  r->flags |= FORM_CTRL_NATIVE;
  r->box_width = r->preferred_width = w;
  r->box_height = r->preferred_height = h;
  // Options parsed before the control existed follow it.
  if (r->kind == FORM_KIND_SELECT) {
    for (CellRef n = NextInSubtree(store, control, control); n != 0;
         n = NextInSubtree(store, control, n))
      Form_Control(store, n)->native = native;
  }
  return 1;
}

namespace {

// An option's current selection to its native list, `index` its place there.
void PushOption(FormStore* store, CellRef option, int32_t index) {
  const FormControlRecord* r = Form_Control(store, option);
  // An option whose list has no native control keeps its selection in the record only.
  if (r->native == 0) return;
  FormValue v = {};
  v.selector = FORM_VALUE_OPTION;
  v.words[0] = (r->flags & FORM_CTRL_SELECTED) != 0;
  v.words[1] = index;
  UpdateNative(store, r->native, &v);
}

}  // namespace

// Sends the record's current state to the native control, so the record must be changed first. A
// select or group sends nothing, because the selection is pushed option by option.
void Form_PushValueToNativeControl(FormStore* store, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  if (r->native == 0) return;
  FormValue v = {};
  intptr_t native = r->native;
  if (r->kind == FORM_KIND_CHECKBOX || r->kind == FORM_KIND_RADIO) {
    v.selector = FORM_VALUE_CHECKED;
    v.words[0] = (r->flags & FORM_CTRL_CHECKED) != 0;
  } else if (r->kind == FORM_KIND_OPTION) {
    PushOption(store, control, Form_GetOptionIndex(store, control));
    return;
  } else if (r->kind == FORM_KIND_SELECT || r->kind == FORM_KIND_GROUP) {
    return;
  } else {
    v.selector = FORM_VALUE_TEXT;
    // The record's buffer is lent for the call and stays owned by the record, so this value must
    // not go through Form_ClearValue.
    v.words[0] = reinterpret_cast<intptr_t>(r->value);
    v.words[1] = r->charset;
  }
  UpdateNative(store, native, &v);
}

// Reads the current value, or the default one if `which` is nonzero. Texts come back as buffers
// the caller owns and frees with Form_ClearValue(out, 0).
int Form_GetControlValue(FormStore* store, CellRef control, FormValue* out, int which) {
  // The caller may pass an uninitialised value, so it is only reset, with nothing freed.
  Form_ClearValue(out, 1);
  FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  if (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO) {
    out->selector = FORM_VALUE_CHECKED;
    // The current state is the record's flag; the native control is not asked.
    out->words[0] = (r->flags & (which ? FORM_CTRL_CHECKED_DEFAULT : FORM_CTRL_CHECKED)) != 0;
    return 1;
  }
  if (HoldsOwnValue(kind)) {
    StrBuf b = CopyOrEmpty(which ? r->default_value : r->value);
    if (!b) return 0;
    out->selector = FORM_VALUE_TEXT;
    out->words[0] = reinterpret_cast<intptr_t>(b);
    out->words[1] = r->charset;
    return 1;
  }
  if (IsTextLike(kind)) {
    if (which) {
      StrBuf b = CopyOrEmpty(r->default_value);
      if (!b) return 0;
      out->selector = FORM_VALUE_TEXT;
      out->words[0] = reinterpret_cast<intptr_t>(b);
      out->words[1] = r->charset;
      return 1;
    }
    // The current text is held by the native control, so without one this read fails. The default
    // text above comes from the record and does not need it.
    FormValue q = {FORM_VALUE_TEXT, {0, r->charset, 0, 0}};
    if (!ReadNative(store, r->native, &q)) return 0;
    *out = q;
    // The selector is set again so that a later Form_ClearValue frees the returned buffer.
    out->selector = FORM_VALUE_TEXT;
    return 1;
  }
  if (kind == FORM_KIND_OPTION) {
    const int32_t index = Form_GetOptionIndex(store, control);
    out->selector = FORM_VALUE_OPTION;
    // The place is reported along with the state, and is -1 for an option outside its list.
    out->words[1] = index;
    if (which) {
      out->words[0] = (r->flags & FORM_CTRL_SELECTED_DEFAULT) != 0;
      return 1;
    }
    FormValue q = {FORM_VALUE_OPTION, {0, index, 0, 0}};
    if (!ReadNative(store, r->native, &q)) return 0;
    out->words[0] = q.words[0] != 0;
    return 1;
  }
  return 0;
}

// The mode bits choose what changes: the default, the current value, the native control, or
// several at once. A value whose selector does not fit the control's kind changes nothing, yet 1
// is returned.
int Form_SetControlValue(FormStore* store, CellRef control, const FormValue* value, int32_t mode) {
  FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  // A file control ignores the call unless the caller passes FORM_SET_FILE, and still reports
  // success.
  if (kind == FORM_KIND_FILE && !(mode & FORM_SET_FILE)) return 1;
  if (value->selector == FORM_VALUE_CHECKED &&
      (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO)) {
    return Form_SetChecked(store, control, value->words[0] != 0, mode);
  }
  if (value->selector == FORM_VALUE_OPTION && kind == FORM_KIND_OPTION)
    return Form_SetSelected(store, control, value->words[0] != 0, mode);
  if (value->selector == FORM_VALUE_TEXT || value->selector == FORM_VALUE_RAW_TEXT) {
    StrBuf text = reinterpret_cast<StrBuf>(value->words[0]);
    // ReplaceBuf stores copies, so the buffer inside `value` stays with the caller.
    if ((mode & FORM_SET_DEFAULT) && !ReplaceBuf(store, control, &FormControlRecord::default_value, text)) return 0;
    r = Form_Control(store, control);
    if ((mode & FORM_SET_CURRENT) && !ReplaceBuf(store, control, &FormControlRecord::value, text)) return 0;
    // Pushing comes after the current value is stored, because the push sends what the record
    // holds.
    if (mode & FORM_SET_PUSH) {
      if (kind == FORM_KIND_FILE) {
        r = Form_Control(store, control);
        // If the host does not accept the file value, the record keeps the new text but the native
        // control is not updated.
        if (!Form_CheckFileValue(store, *r->value ? static_cast<const char*>(*r->value) : "",
                                 Str_BufLength(r->value)))
          return 1;
      }
      Form_PushValueToNativeControl(store, control);
    }
  }
  return 1;
}

int Form_SetChecked(FormStore* store, CellRef control, int on, int32_t mode) {
  FormControlRecord* r = Form_Control(store, control);
  // Selects, options and groups have no checked state. For an option only a requested push is
  // carried out.
  if (r->kind >= FORM_KIND_SELECT) {
    if ((mode & FORM_SET_PUSH) && r->kind == FORM_KIND_OPTION)
      Form_PushValueToNativeControl(store, control);
    return 1;
  }
  // The lambda writes through r; no allocation comes between the lookup and these writes, so the
  // pointer still holds.
  auto set = [&](uint32_t bit) { r->flags = on ? (r->flags | bit) : (r->flags & ~bit); };
  if (mode & FORM_SET_CURRENT) set(FORM_CTRL_CHECKED);
  if (mode & FORM_SET_DEFAULT) set(FORM_CTRL_CHECKED_DEFAULT);
  if ((mode & FORM_SET_PUSH) && (r->kind == FORM_KIND_CHECKBOX || r->kind == FORM_KIND_RADIO))
    Form_PushValueToNativeControl(store, control);
  return 1;
}

// Answers 0 for success and -1 for kinds without a checked state, unlike the setters with their 1
// for success. The state comes from the record.
int Form_GetChecked(FormStore* store, CellRef control, int* out, int32_t mode) {
  const FormControlRecord* r = Form_Control(store, control);
  if (r->kind > FORM_KIND_TEXTAREA) return -1;
  *out =
      (r->flags & (mode & FORM_SET_DEFAULT ? FORM_CTRL_CHECKED_DEFAULT : FORM_CTRL_CHECKED)) != 0;
  return 0;
}

int Form_SetSelected(FormStore* store, CellRef option, int on, int32_t mode) {
  // -1 means that the place is not known and is to be counted when it is needed.
  return Form_SetSelectedAt(store, option, -1, on, mode);
}

int Form_SetSelectedAt(FormStore* store, CellRef option, int32_t index, int on, int32_t mode) {
  FormControlRecord* r = Form_Control(store, option);
  if (r->kind != FORM_KIND_OPTION) return 0;
  auto set = [&](uint32_t bit) { r->flags = on ? (r->flags | bit) : (r->flags & ~bit); };
  if (mode & FORM_SET_CURRENT) set(FORM_CTRL_SELECTED);
  if (mode & FORM_SET_DEFAULT) set(FORM_CTRL_SELECTED_DEFAULT);
  // Only turning an option on clears the others. Turning one off can leave a single-choice list
  // with no selection.
  if ((mode & FORM_SET_CURRENT) && on) KeepOnlyChoice(store, option);
  if ((mode & FORM_SET_PUSH) && Form_Control(store, option)->native != 0)
    PushOption(store, option, index >= 0 ? index : Form_GetOptionIndex(store, option));
  return 1;
}

int Form_GetSelected(FormStore* store, CellRef option, int* out, int32_t mode) {
  return Form_GetSelectedAt(store, option, -1, out, mode);
}

// Answers 0 for success and -1 for failure. The default state comes from the record, while the
// current one is asked of the native list and fails without it.
int Form_GetSelectedAt(FormStore* store, CellRef option, int32_t index, int* out, int32_t mode) {
  const FormControlRecord* r = Form_Control(store, option);
  if (r->kind != FORM_KIND_OPTION) return -1;
  if (mode & FORM_SET_DEFAULT) {
    *out = (r->flags & FORM_CTRL_SELECTED_DEFAULT) != 0;
    return 0;
  }
  if (r->native == 0) return -1;
  FormValue q = {FORM_VALUE_OPTION,
                 {0, index >= 0 ? index : Form_GetOptionIndex(store, option), 0, 0}};
  if (!ReadNative(store, r->native, &q)) return -1;
  *out = q.words[0] != 0;
  return 0;
}

int Form_ToggleControl(FormStore* store, CellRef control) {
  FormValue v;
  if (!Form_GetControlValue(store, control, &v, 0)) return 0;
  if (v.selector != FORM_VALUE_CHECKED) {
    // A control of another kind may have returned a buffer, which has to be freed before giving
    // up.
    Form_ClearValue(&v, 0);
    return 0;
  }
  // The flipped state goes to the record and the native control. Other radio buttons of the same
  // name are left as they are; Form_CheckRadio is the call that clears them.
  v.words[0] = !v.words[0];
  return Form_SetControlValue(store, control, &v, FORM_SET_CURRENT | FORM_SET_PUSH);
}

void Form_CheckRadio(FormStore* store, CellRef radio) {
  const FormControlRecord* r = Form_Control(store, radio);
  // A radio button without a name forms no group, so it is only set itself.
  if (r->name && Str_BufLength(r->name) > 0) {
    const CellRef parent = Links(store, radio)->parent;
    StrBuf name = r->name;
    // The group is made of the radio buttons under the same parent whose names match without
    // regard to case. The loop clears `radio` too, which is why it is set only after the loop.
    for (CellRef c = parent ? Links(store, parent)->first_child : 0; c != 0;
         c = Links(store, c)->next) {
      const FormControlRecord* other = Form_Control(store, c);
      if (other->kind == FORM_KIND_RADIO && Str_BufEqualsBufNoCase(other->name, name))
        Form_SetChecked(store, c, 0, FORM_SET_CURRENT | FORM_SET_PUSH);
    }
  }
  Form_SetChecked(store, radio, 1, FORM_SET_CURRENT | FORM_SET_PUSH);
}

void Form_ResetControl(FormStore* store, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  switch (r->kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_SUBMIT:
    case FORM_KIND_RESET:
    case FORM_KIND_HIDDEN:
    case FORM_KIND_IMAGE:
    case FORM_KIND_BUTTON:
    case FORM_KIND_TEXTAREA:
      // A control without a default gets an empty text, because ReplaceBuf turns null into an
      // empty buffer. If memory runs out, the current value stays and nothing is pushed.
      if (!ReplaceBuf(store, control, &FormControlRecord::value, r->default_value)) return;
      break;
    case FORM_KIND_CHECKBOX:
      r->flags = (r->flags & ~FORM_CTRL_CHECKED) |
                 ((r->flags & FORM_CTRL_CHECKED_DEFAULT) ? FORM_CTRL_CHECKED : 0);
      break;
    case FORM_KIND_RADIO:
      if (r->flags & FORM_CTRL_CHECKED_DEFAULT) {
        // This clears the group, sets the button and pushes each change, so the push below is not
        // needed. If two buttons of a group are checked by default, the one reset last stays
        // checked.
        Form_CheckRadio(store, control);
        return;
      }
      r->flags &= ~FORM_CTRL_CHECKED;
      break;
    case FORM_KIND_FILE:
      // A file control has no default to return to, so it is emptied.
      if (!ReplaceBuf(store, control, &FormControlRecord::value, nullptr)) return;
      break;
    case FORM_KIND_OPTION:
      r->flags = (r->flags & ~FORM_CTRL_SELECTED) |
                 ((r->flags & FORM_CTRL_SELECTED_DEFAULT) ? FORM_CTRL_SELECTED : 0);
      break;
    // A select has no selection of its own to reset; Form_ResetForm goes through its options.
    default:
      return;
  }
  Form_PushValueToNativeControl(store, control);
}

void Form_ResetForm(FormStore* store, CellRef form) {
  for (CellRef c = Links(store, form)->first_child; c != 0; c = Links(store, c)->next) {
    Form_ResetControl(store, c);
    if (Form_Control(store, c)->kind != FORM_KIND_SELECT) continue;
    bool any_default = false;
    // Options lie below the select, outside the sibling walk of the outer loop, so they are reset
    // here one by one.
    for (CellRef o = Form_FindOption(store, c, 0, 0); o != 0; o = StepOption(store, c, o, true)) {
      Form_ResetControl(store, o);
      if (Form_Control(store, o)->flags & FORM_CTRL_SELECTED_DEFAULT) any_default = true;
    }
    // A single-choice list must not end up empty. If A and B have no default and the user chose B,
    // both are cleared by the loop and A is then selected.
    if (!(Form_Control(store, c)->flags & FORM_CTRL_MULTIPLE) && !any_default) {
      const CellRef first = Form_FindOption(store, c, 0, 0);
      if (first) Form_SetSelected(store, first, 1, FORM_SET_CURRENT | FORM_SET_PUSH);
    }
  }
}

namespace {

// Reads the current state back from the native control into the record.
void Refresh(FormStore* s, CellRef control) {
  FormValue v;
  // If the control cannot be read, the record keeps what it had; no buffer has been returned that
  // would need freeing.
  if (!Form_GetControlValue(s, control, &v, 0)) return;
  // FORM_SET_FILE lets a file control's text be stored as well. There is no push, since the value
  // has just come from the control.
  Form_SetControlValue(s, control, &v, FORM_SET_CURRENT | FORM_SET_FILE);
  Form_ClearValue(&v, 0);
}

// Refresh for an option at a known place in its list (a walk over the
// options does not count each option's place from the first again).
void RefreshOption(FormStore* s, CellRef option, int32_t index) {
  int on = 0;
  if (Form_GetSelectedAt(s, option, index, &on, FORM_SET_CURRENT) == 0)
    Form_SetSelectedAt(s, option, index, on, FORM_SET_CURRENT | FORM_SET_FILE);
}

// Copies the current state into the baseline that Changed compares with. Call it after a refresh,
// or the baseline records an outdated state.
void TakeBaseline(FormStore* s, CellRef control) {
  FormControlRecord* r = Form_Control(s, control);
  if (IsTextLike(r->kind)) {
    ReplaceBuf(s, control, &FormControlRecord::baseline, r->value);
  } else if (r->kind == FORM_KIND_CHECKBOX || r->kind == FORM_KIND_RADIO) {
    r->flags = (r->flags & ~FORM_CTRL_CHECKED_BASELINE) |
               ((r->flags & FORM_CTRL_CHECKED) ? FORM_CTRL_CHECKED_BASELINE : 0);
  } else if (r->kind == FORM_KIND_OPTION) {
    r->flags = (r->flags & ~FORM_CTRL_SELECTED_BASELINE) |
               ((r->flags & FORM_CTRL_SELECTED) ? FORM_CTRL_SELECTED_BASELINE : 0);
  }
}

// The current and baseline flags are different bits, so each is reduced to 0 or 1 before
// comparing. A box checked now but not in the baseline gives 0 against 1, a change. Kinds without
// a baseline report none.
bool Changed(FormStore* s, CellRef control) {
  const FormControlRecord* r = Form_Control(s, control);
  if (r->kind == FORM_KIND_CHECKBOX || r->kind == FORM_KIND_RADIO)
    return !(r->flags & FORM_CTRL_CHECKED) != !(r->flags & FORM_CTRL_CHECKED_BASELINE);
  if (r->kind == FORM_KIND_OPTION)
    return !(r->flags & FORM_CTRL_SELECTED) != !(r->flags & FORM_CTRL_SELECTED_BASELINE);
  if (IsTextLike(r->kind)) return !Str_BufEqualsBuf(r->value, r->baseline);
  return false;
}

}  // namespace

// Reads the present state from the control and makes it the new baseline. For a select this is
// done for each option, with the loop's own count as its place.
void Form_SaveChangeBaseline(FormStore* store, CellRef control) {
  if (Form_Control(store, control)->kind == FORM_KIND_SELECT) {
    int32_t i = 0;
    for (CellRef o = Form_FindOption(store, control, 0, 0); o != 0;
         o = StepOption(store, control, o, true), ++i) {
      RefreshOption(store, o, i);
      TakeBaseline(store, o);
    }
    return;
  }
  Refresh(store, control);
  TakeBaseline(store, control);
}

int Form_HasValueChanged(FormStore* store, CellRef control, int frame_complete) {
  bool changed = false;
  if (Form_Control(store, control)->kind == FORM_KIND_SELECT) {
    // Until the select or the whole frame is complete, its options may still be arriving, so no
    // change is reported and nothing is read.
    if (!(Form_Control(store, control)->flags & FORM_CTRL_COMPLETE) && !frame_complete) return 0;
    int32_t i = 0;
    // The loop ends at the first change, so the options after it are not refreshed yet.
    // Form_SaveChangeBaseline below goes through the whole list.
    for (CellRef o = Form_FindOption(store, control, 0, 0); o != 0 && !changed;
         o = StepOption(store, control, o, true), ++i) {
      RefreshOption(store, o, i);
      changed = Changed(store, o);
    }
    // A select's change is reported once, because the baseline moves on here. Other controls go on
    // reporting theirs until Form_SaveChangeBaseline is called.
    if (changed) Form_SaveChangeBaseline(store, control);
  } else {
    Refresh(store, control);
    changed = Changed(store, control);
  }
  if (changed) store->flags |= FORM_STORE_CHANGED;
  return changed ? 1 : 0;
}

// With no host check the answer is 0, so a file value counts as refused.
int Form_CheckFileValue(FormStore* store, const char* text, int32_t length) {
  if (!store->host || !store->host->check_file_value) return 0;
  return store->host->check_file_value(store->host->context, text, length);
}

// Updates the words in the record only; the control's place in the tree does not change.
void Form_UpdateControlFromDesc(FormStore* store, const ControlDesc* desc, CellRef control) {
  FormControlRecord* r = Form_Control(store, control);
  r->form = desc->form;
  r->text_colour = desc->text_colour;
  r->background = desc->background;
  if (r->kind == FORM_KIND_OPTION || r->kind == FORM_KIND_GROUP) {
    r->select = desc->select;
    r->group = desc->group;
    // Options and groups carry their select's handle, so a change of select must bring the new
    // handle along.
    r->native = desc->select ? Form_Control(store, desc->select)->native : 0;
  }
}

// With `out` the emptied option is handed to the caller as an unlinked node to use again; with
// null it is freed.
void Form_DeleteOption(FormStore* store, CellRef option, CellRef* out) {
  Form_DetachControl(store, option);
  // Form_DetachControl has moved the option to the default form, so a second detach is needed to
  // unlink it altogether.
  Coll_TreeDetach(store->tree, option);
  FormControlRecord* r = Form_Control(store, option);
  // The texts go before the record is blanked, as blanking would lose their handles.
  FreeControlTexts(r);
  *r = FormControlRecord{};
  r->kind = FORM_KIND_OPTION;
  if (out) {
    *out = option;
    return;
  }
  // This frees only the texts of records below the option; its own were freed above.
  FreeSubtreeTexts(store, option);
  Coll_TreeFreeSubtree(store->tree, option);
}

// Finds a group by the handle that add_group gave it. A handle of 0 would match the first group
// without a native counterpart.
CellRef Form_FindOptionGroup(const FormStore* store, CellRef select, intptr_t handle) {
  for (CellRef n = NextInSubtree(store, select, select); n != 0;
       n = NextInSubtree(store, select, n)) {
    const FormControlRecord* r = Form_Control(store, n);
    if (r->kind == FORM_KIND_GROUP && r->group_native == handle) return n;
  }
  return 0;
}

int32_t Form_GetRecordKind(const FormStore* store, CellRef record) {
  return Form_Control(store, record)->kind;
}

uint32_t Form_GetControlFlags(const FormStore* store, CellRef record) {
  return Form_Control(store, record)->flags;
}

// Returns 1 only if the control answered and its preferred size differs from the recorded one; a
// failed query gives 0 and leaves the sizes alone.
int Form_QueryNativeControlSize(FormStore* store, CellRef control, intptr_t font) {
  // The query carries the control's description (word 0) and answers the
  // width and height in words 1 and 2.
  NativeControlDesc d;
  Form_BuildNativeControlDesc(store, control, nullptr, &d);
  d.font = reinterpret_cast<CQZ3Font*>(font);
  FormValue q = {FORM_VALUE_PREFERRED_SIZE, {reinterpret_cast<intptr_t>(&d), 0, 0, 0}};
  if (!ReadNative(store, Form_Control(store, control)->native, &q)) return 0;
  FormControlRecord* r = Form_Control(store, control);
  const int32_t w = int32_t(q.words[1]), h = int32_t(q.words[2]);
  // Compared before the record is overwritten: 120 by 20 recorded and 140 by 20 answered gives 1,
  // and asking again gives 0.
  const bool changed = w != r->preferred_width || h != r->preferred_height;
  r->box_width = r->preferred_width = w;
  r->box_height = r->preferred_height = h;
  return changed ? 1 : 0;
}

// Returns 0 for success, -1 if the control cannot take the text and -6 if memory runs out. With
// both mode bits set, a later failure can leave the default already changed.
int Form_SetText(FormStore* store, CellRef control, const char* text, int32_t length,
                 int32_t mode) {
  FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  if (kind == FORM_KIND_SELECT || kind == FORM_KIND_GROUP || kind > FORM_KIND_GROUP) return -1;
  // A file control takes text only when the caller passes both bits, the current value and the
  // explicit file permission.
  if (kind == FORM_KIND_FILE &&
      (mode & (FORM_SET_CURRENT | FORM_SET_FILE)) != (FORM_SET_CURRENT | FORM_SET_FILE))
    return -1;
  StrBuf copy = Str_BufFromBytes(text, length);
  if (!copy) return -6;
  int ok = 1;
  if (mode & FORM_SET_DEFAULT) ok = ReplaceBuf(store, control, &FormControlRecord::default_value, copy);
  if (ok && (mode & FORM_SET_CURRENT)) ok = ReplaceBuf(store, control, &FormControlRecord::value, copy);
  Mem_FreeBuffer(copy);
  if (!ok) return -6;
  if (mode & FORM_SET_PUSH) {
    // A refused file value is still stored in the record, and only the push is left out.
    if (kind != FORM_KIND_FILE || Form_CheckFileValue(store, text, length))
      Form_PushValueToNativeControl(store, control);
  }
  return 0;
}

// On success `*out` is a buffer the caller frees. -1 means the native control gave no text, and -6
// that the copy could not be made.
int Form_GetText(FormStore* store, CellRef control, int32_t mode, StrBuf* out) {
  *out = nullptr;
  const FormControlRecord* r = Form_Control(store, control);
  // The current text of a text-like control is read from the native control, with no fallback to
  // the record. Other kinds, and default texts, are copied from the record.
  if ((mode & FORM_SET_CURRENT) && IsTextLike(r->kind)) {
    FormValue q = {FORM_VALUE_TEXT, {0, r->charset, 0, 0}};
    if (!ReadNative(store, r->native, &q) || q.words[0] == 0) return -1;
    *out = reinterpret_cast<StrBuf>(q.words[0]);
    return 0;
  }
  *out = CopyOrEmpty((mode & FORM_SET_CURRENT) ? r->value : r->default_value);
  return *out ? 0 : -6;
}

int Form_SetControlState(FormStore* store, CellRef control, const FormValue* value) {
  FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  // The host is handed this local copy, since the update callback takes a pointer it could write
  // through while the caller's value is const.
  FormValue push = *value;
  const bool on = value->words[0] != 0;
  bool send = true;
  switch (value->selector) {
    case FORM_VALUE_DISABLED_PAGE:
    case FORM_VALUE_DISABLED:
      r->flags = on ? (r->flags | FORM_CTRL_DISABLED) : (r->flags & ~FORM_CTRL_DISABLED);
      // Both selectors set the same flag; only the page's variant also tells the host through
      // mark_disabled.
      if (value->selector == FORM_VALUE_DISABLED_PAGE && store->host && store->host->mark_disabled)
        store->host->mark_disabled(store->host->context, store, control, on ? 1 : 0);
      break;
    case FORM_VALUE_READ_ONLY:
      r->flags = on ? (r->flags | FORM_CTRL_READ_ONLY) : (r->flags & ~FORM_CTRL_READ_ONLY);
      // Each kind keeps the flag in its record, but only text-like controls are told of it.
      send = IsTextLike(kind);
      break;
    case FORM_VALUE_MAX_LENGTH:
      r->max_length = int32_t(value->words[0]);
      // A text area records the limit, but its native control is not sent it.
      send = kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE;
      break;
    case FORM_VALUE_FOCUS:
      // The text is selected where the user types: the control takes the
      // view's focus first.
      send = IsTextLike(kind);
      if (send && store->host && store->host->focus_control)
        store->host->focus_control(store->host->context, store, control);
      break;
    default:
      return 0;
  }
  if (send) UpdateNative(store, r->native, &push);
  return 1;
}

// The caller sets the selector to name the state it wants, and the answer goes into word 0. All
// answers come from the record; focus is not kept there, so asking for it gives 0.
int Form_GetControlState(FormStore* store, CellRef control, FormValue* value) {
  const FormControlRecord* r = Form_Control(store, control);
  switch (value->selector) {
    case FORM_VALUE_DISABLED_PAGE:
    case FORM_VALUE_DISABLED:
      value->words[0] = (r->flags & FORM_CTRL_DISABLED) != 0;
      return 1;
    case FORM_VALUE_READ_ONLY:
      value->words[0] = (r->flags & FORM_CTRL_READ_ONLY) != 0;
      return 1;
    case FORM_VALUE_MAX_LENGTH:
      value->words[0] = r->max_length;
      return 1;
    default:
      return 0;
  }
}
