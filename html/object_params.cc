// The argument list of a plug-in object (see object_params.h).
#include "html/object_params.h"

#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/bytes.h"
#include "base/strings.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"

namespace {

// One pass: without a block it counts, with one it writes.
struct ParamWriter {
  char* buffer = nullptr;  // null: counting
  char** names = nullptr;
  char** values = nullptr;
  // Kept in 64 bits so that the counting pass can add up lengths beyond the 32-bit range;
  // Html_BuildObjectParams checks the total against its limit before narrowing it.
  int64_t used = 0;
  int32_t count = 0;
  bool failed = false;  // out of memory
};

// Writes a text with its NUL; answers where it went (null while counting).
char* Put(ParamWriter* w, const char* text, int32_t length) {
  // The place is taken before used grows, so each text starts right behind the NUL of the one
  // before it.
  char* at = w->buffer ? w->buffer + w->used : nullptr;
  if (at) {
    if (length > 0) std::memcpy(at, text, size_t(length));
    at[length] = 0;
  }
  // Grows in both passes, which is how the counting pass learns the block's size: "src" adds 4
  // bytes.
  w->used += int64_t(length) + 1;
  return at;
}

// Name and value share one index in the two arrays. An entry without a value gets a null pointer
// and takes no bytes, while an empty value still takes one byte for its NUL.
void Entry(ParamWriter* w, const char* name, int32_t name_length, const char* value,
           int32_t value_length, bool has_value) {
  char* n = Put(w, name, name_length);
  char* v = has_value ? Put(w, value, value_length) : nullptr;
  // The arrays are null while counting; only the entry count moves on then.
  if (w->names) {
    w->names[w->count] = n;
    w->values[w->count] = v;
  }
  ++w->count;
}

// A text with its references expanded, as a copy outside the engine heap
// (decoding may move the document's blocks); false out of memory.
bool Decoded(DomTree* tree, const char* text, int32_t length, std::string* out) {
  out->assign(text, size_t(length));
  // A text without "&" holds no reference, so the copy already is the result.
  if (out->find('&') == std::string::npos) return true;
  const int32_t charset = tree->textCharset;
  StrBuf decoded =
      Doc_DecodeAttrToStrBuf(out->data(), int32_t(out->size()), nullptr, charset, charset, 0);
  if (!decoded) return false;
  // The decoded bytes are copied out before their buffer is freed.
  out->assign(static_cast<const char*>(*decoded), size_t(Str_BufLength(decoded)));
  Mem_FreeBuffer(decoded);
  return true;
}

// The bytes of a value in the text store ("" for none).
std::string ValueOf(DomTree* tree, int32_t offset, int32_t length) {
  return offset >= 0 ? std::string(Doc_TextBase(tree) + offset, size_t(length)) : std::string();
}

// The value is always marked as present, so an attribute written without one ends up as an empty
// text and not as null. When decoding fails no entry is added and the flag stops the loops of the
// callers.
void DecodedEntry(ParamWriter* w, DomTree* tree, const std::string& name,
                  const std::string& raw_value) {
  std::string value;
  if (!Decoded(tree, raw_value.data(), int32_t(raw_value.size()), &value)) {
    w->failed = true;
    return;
  }
  Entry(w, name.data(), int32_t(name.size()), value.data(), int32_t(value.size()), true);
}

// Every attribute of the element.
void Attributes(ParamWriter* w, DomTree* tree, CellRef element, bool object) {
  const CellRef list = Doc_NodeAttrList(tree, element);
  if (list == 0) return;
  for (int32_t i = 0; !w->failed; ++i) {
    // Looked up again in every round, because decoding the previous value may have moved the list.
    // The entry is copied out below for the same reason.
    AttrList* attrs = Doc_AttrListAt(tree, list);
    if (i >= attrs->count) break;
    const AttrEntry entry = Doc_AttrEntries(attrs)[i];
    NameText name = {};
    // Entries without a readable name are passed over in both passes alike, so the counts still
    // agree.
    if (!Doc_NameRefIsSet(&entry.name) || !Doc_NameRefGetText(&entry.name, 0, &name)) continue;
    // Copied before the value's decoding may move blocks.
    std::string copy(name.text, size_t(name.length));
    Doc_NameRefReleaseText(&entry.name, 0);
    // The renaming happens while counting too; otherwise the 4 letters of "data" would be counted
    // and the 3 of "src" written.
    if (object && Str_SpanEqualsCStrNoCase(copy.data(), int32_t(copy.size()), "data")) copy = "src";
    DecodedEntry(w, tree, copy, ValueOf(tree, entry.valueOffset, entry.valueLength));
  }
}

// Null has two meanings here: the attribute is absent, or it is written without a value; present
// tells them apart. The pointer leads into the text store and is only good until that store moves.
const char* Attr(DomTree* tree, CellRef node, const char* name, int32_t* length, bool* present) {
  int32_t offset = -1;
  *length = 0;
  *present = Doc_GetAttribute(tree, node, name, int32_t(std::strlen(name)), -1, &offset, length) != 0;
  return *present && offset >= 0 ? Doc_TextBase(tree) + offset : nullptr;
}

// The named PARAMs inside the element, nested OBJECTs and APPLETs left out;
// with write, their entries.
bool Params(ParamWriter* w, DomTree* tree, CellRef element, bool write) {
  bool found = false;
  const TreeStore* store = &tree->store;
  // Nodes are held as references and their links looked up at each step, so no node pointer has to
  // outlive a decoding.
  CellRef n = Coll_TreeLinks(store, element)->first_child;
  while (n && !w->failed) {
    bool skip = false;
    if (Doc_NodeType(tree, n)->kind == DOM_KIND_ELEMENT) {
      const int32_t tag = Doc_HtmlTagOf(tree, n);
      if (tag == HTML_TAG_OBJECT || tag == HTML_TAG_APPLET) {
        skip = true;
      } else if (tag == HTML_TAG_PARAM) {
        int32_t name_length = 0, value_length = 0;
        bool named = false, valued = false;
        const char* name = Attr(tree, n, "name", &name_length, &named);
        // A PARAM whose NAME is missing or has no value does not count as found and gets no entry.
        if (name) {
          found = true;
          if (write) {
            // Both raw texts are copied before the first decoding, since that may move the store
            // they lie in.
            const std::string raw_name(name, size_t(name_length));
            const char* v = Attr(tree, n, "value", &value_length, &valued);
            const std::string raw_value = v ? std::string(v, size_t(value_length)) : std::string();
            std::string decoded_name;
            if (!Decoded(tree, raw_name.data(), int32_t(raw_name.size()), &decoded_name)) {
              w->failed = true;
              break;
            }
            DecodedEntry(w, tree, decoded_name, raw_value);
          }
        }
      }
    }
    // The next node in document order inside the element.
    CellRef next = skip ? 0 : Coll_TreeLinks(store, n)->first_child;
    // Without a child to enter, climbs until some ancestor has a next sibling. From the last PARAM
    // in a P it goes to the P and on to what follows the P; reaching the element itself means the
    // walk is over.
    while (!next && n && n != element) {
      next = Coll_TreeLinks(store, n)->next;
      if (!next) n = Coll_TreeLinks(store, n)->parent;
    }
    if (n == element) break;
    n = next;
  }
  return found;
}

// Runs once to count and once to write, so what it adds must depend on the tree alone and not on
// the pass.
void Fill(ParamWriter* w, DomTree* tree, CellRef element, bool object, bool params) {
  Attributes(w, tree, element, object);
  // This first walk writes nothing; it only decides whether the separator is due, which has to
  // stand before the first PARAM entry.
  if (params && !w->failed && Params(w, tree, element, false)) {
    Entry(w, "PARAM", 5, nullptr, 0, false);
    Params(w, tree, element, true);
  }
}

}  // namespace

int Html_HiddenValue(const char* value, int32_t length) {
  // The null test covers both operands of the condition: a null value gives 1, "TRUE" gives 1, and
  // "false" or an empty text gives 0.
  return !value || Str_SpanEqualsCStrNoCase(value, length, "true") ? 1 : 0;
}

int Html_BuildObjectParams(DomTree* tree, CellRef element, const char* url_attribute,
                           const char* type, int with_params, ObjectParamList* out) {
  *out = ObjectParamList{};
  const bool object = Doc_HtmlTagOf(tree, element) == HTML_TAG_OBJECT;
  bool present = false;
  // The url, type and class id are the raw text of the attributes, with references not expanded,
  // unlike the values in the block.
  out->url = url_attribute ? Attr(tree, element, url_attribute, &out->url_length, &present) : nullptr;
  if (type) {
    out->type = type;
    out->type_length = int32_t(std::strlen(type));
  } else {
    out->type = Attr(tree, element, "type", &out->type_length, &present);
  }
  if (object) out->class_id = Attr(tree, element, "classid", &out->class_id_length, &present);
  int32_t hidden_length = 0;
  const char* hidden = Attr(tree, element, "hidden", &hidden_length, &present);
  // Without the test of present, a missing HIDDEN would look like one written without a value and
  // hide the object.
  out->hidden = present ? Html_HiddenValue(hidden, hidden_length) : 0;
  out->has_params = with_params && [&] {
    ParamWriter probe;
    return Params(&probe, tree, element, false);
  }();

  ParamWriter counting;
  Fill(&counting, tree, element, object, with_params != 0);
  // The limits keep the block size within 32 bits: with 8-byte pointers the arrays take at most
  // about 16 MB on top of 1 GB of text.
  if (counting.failed || counting.used > 0x3FFFFFFF || counting.count > 0xFFFFF) return 0;
  // Two pointers per entry: 3 entries take 48 bytes with 8-byte pointers.
  const int64_t arrays = int64_t(sizeof(char*)) * counting.count * 2;
  // The extra byte keeps the size above zero for an element without entries. The arrays come first
  // so that the pointers are aligned; the texts need no alignment.
  auto* block = static_cast<char*>(Mem_AllocZeroed(int32_t(arrays + counting.used + 1)));
  if (!block) return 0;
  ParamWriter writing;
  writing.names = reinterpret_cast<char**>(block);
  writing.values = writing.names + counting.count;
  writing.buffer = block + arrays;
  Fill(&writing, tree, element, object, with_params != 0);
  // The arrays and offsets rest on the counts of the first pass, so a second pass that ends
  // elsewhere makes the block useless.
  if (writing.failed || writing.count != counting.count || writing.used != counting.used) {
    Mem_Free(block);
    *out = ObjectParamList{};
    return 0;
  }
  // The names pointer is also the start of the block, and Html_FreeObjectParams frees through it;
  // values and buffer point inside and are not freed by themselves.
  out->names = writing.names;
  out->values = writing.values;
  out->buffer = writing.buffer;
  out->used = int32_t(writing.used);
  out->count = writing.count;
  return 1;
}

// Frees only the block. The url, type and class id are not owned by the list and are merely
// forgotten.
void Html_FreeObjectParams(ObjectParamList* list) {
  // The arrays and the texts are one block, the arrays first.
  Mem_Free(list->names ? static_cast<void*>(list->names) : nullptr);
  *list = ObjectParamList{};
}
