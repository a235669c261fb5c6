// The HTML content sink's namespace declarations: "xmlns" attributes become
// declarations scoped to the element that made them, tag and attribute
// prefixes resolve through them, and the attributes of a tag are collected
// with their prefixes resolved.
#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/attr_values.h"
#include "markup/html_sink.h"

namespace {

constexpr int32_t kFirstDeclRoom = 8;  // declarations before the array first grows

// Text and Length treat a null atom alike, as an empty span, so a pair of calls can go straight
// into a span comparison without a null check.
const char* Text(StrAtom atom) {
  return atom ? Str_AtomText(atom) : "";
}
int32_t Length(StrAtom atom) {
  return atom ? Str_AtomLength(atom) : 0;
}

// An attribute named "xmlns" (prefix empty) or "xmlns:p" (prefix p).
bool IsDeclaration(const char* name, int32_t n, const char** prefix, int32_t* prefix_length) {
  // The empty prefix is given as a zero-length span at the end of the name, so it still points
  // into the caller's buffer.
  if (Str_SpanEqualsCStr(name, n, "xmlns")) {
    *prefix = name + n;
    *prefix_length = 0;
    return true;
  }
  // Requiring more than six characters leaves at least one for the prefix: "xmlns:svg" has n = 9
  // and yields "svg" with length 3, while a bare "xmlns:" is no declaration. Nothing is copied, so
  // the prefix lives only as long as the name.
  if (n > 6 && Str_SpanStartsWithCStr(name, n, "xmlns:")) {
    *prefix = name + 6;
    *prefix_length = n - 6;
    return true;
  }
  return false;
}

const VocabularyRegistry* RegistryOf(const HtmlSinkInstance* s) {
  return s->tree != nullptr && s->tree->settings != nullptr ? s->tree->settings->registry : nullptr;
}

// The binding a namespace name selects, as the document's handler maps it:
// the HTML binding for HTML and XHTML, the vocabulary's own for the others;
// null for a namespace no vocabulary binds.
const NamespaceBinding* BindingForUri(const HtmlSinkInstance* s, StrAtom uri) {
  if (Length(uri) == 0) return s->htmlBinding;  // no namespace: plain HTML
  const VocabularyRegistry* registry = RegistryOf(s);
  if (registry == nullptr) return nullptr;
  const NamespaceBinding* found =
      Doc_FindNamespaceBinding(registry, Text(uri), Length(uri), DOC_FIND_BY_NAME);
  if (found == nullptr) return nullptr;
  int32_t vocabulary = found->vocabularyId;
  // Every id from VOCAB_GENERIC to VOCAB_XHTML folds into the sink's one HTML binding, because
  // Doc_HtmlIsHtmlBinding recognises HTML by comparing pointers.
  if (vocabulary >= VOCAB_GENERIC && vocabulary <= VOCAB_XHTML) return s->htmlBinding;
  const Vocabulary* v = Doc_FindVocabulary(registry, vocabulary);
  return v != nullptr ? v->binding : nullptr;
}

}  // namespace

// Appends one declaration that has no scope yet. On failure nsCount is unchanged and no atom
// reference is left behind.
int Doc_HtmlAddNamespaceDecl(HtmlSinkInstance* s, const char* prefix, int32_t prefix_length,
                             const char* uri, int32_t uri_length) {
  if (s->nsCount == s->nsCapacity) {
    int32_t room = s->nsCapacity > 0 ? s->nsCapacity * 2 : kFirstDeclRoom;
    // The cap keeps the byte count within int32_t. A capacity that passed it is small enough that
    // the next doubling cannot overflow either. Room goes 8, 16, 32 and so on.
    if (room > (0x7FFFFFFF / int32_t(sizeof(HtmlNsDecl)))) return SINK_TOKEN_ABORT;
    auto* grown = static_cast<HtmlNsDecl*>(Mem_Alloc(room * int32_t(sizeof(HtmlNsDecl))));
    if (grown == nullptr) return SINK_TOKEN_ABORT;
    // The entries move bytewise with their atom references, so the old array is freed without
    // releasing any atom.
    if (s->nsCount > 0) std::memcpy(grown, s->nsDecls, size_t(s->nsCount) * sizeof(HtmlNsDecl));
    Mem_Free(s->nsDecls);
    s->nsDecls = grown;
    s->nsCapacity = room;
  }
  StrAtom p = Str_AtomFromBytes(prefix_length > 0 ? prefix : "", prefix_length);
  // A zero length substitutes "" for the pointer, since an attribute without a value may arrive
  // with a null one. The URI atom is made only once the prefix atom exists, so a failure has at
  // most the prefix to release.
  StrAtom u = p ? Str_AtomFromBytes(uri_length > 0 ? uri : "", uri_length) : nullptr;
  if (u == nullptr) {
    if (p) Str_AtomRelease(p);
    return SINK_TOKEN_ABORT;
  }
  s->nsDecls[s->nsCount++] = HtmlNsDecl{0, p, u, 0};
  return SINK_TOKEN_CONSUMED;
}

// Adds the declarations found in one tag's attribute text. They stay unscoped until
// Doc_HtmlScopeNamespaceDecls ties them to an element. A failure ends the scan, but declarations
// already added stay in the list.
int Doc_HtmlReadNamespaceDecls(HtmlSinkInstance* s, const char* attrs, int32_t length) {
  AttrScan scan;
  Doc_AttrScanInit(attrs, length, &scan);
  while (Doc_AttrScanNext(&scan)) {
    const char* prefix;
    int32_t prefix_length;
    if (!IsDeclaration(scan.name, scan.name_length, &prefix, &prefix_length)) continue;
    int32_t value_length = scan.value ? scan.value_length : 0;
    int r = Doc_HtmlAddNamespaceDecl(s, prefix, prefix_length, scan.value, value_length);
    if (r != SINK_TOKEN_CONSUMED) return r;
  }
  return SINK_TOKEN_CONSUMED;
}

void Doc_HtmlScopeNamespaceDecls(HtmlSinkInstance* s, CellRef scope) {
  // New declarations are appended, so the unscoped ones form the tail and the walk can stop at the
  // first scoped entry. With three scoped and two new, it marks indices 4 and 3 and stops at 2.
  for (int32_t i = s->nsCount - 1; i >= 0 && !(s->nsDecls[i].flags & SINK_NS_SCOPED); --i) {
    s->nsDecls[i].flags |= SINK_NS_SCOPED;
    s->nsDecls[i].scope = scope;
  }
}

void Doc_HtmlDropNamespaceDecls(HtmlSinkInstance* s, CellRef scope) {
  int32_t kept = 0;
  for (int32_t i = 0; i < s->nsCount; ++i) {
    HtmlNsDecl& d = s->nsDecls[i];
    if ((d.flags & SINK_NS_SCOPED) && d.scope == scope) {
      Str_AtomRelease(d.prefix);
      Str_AtomRelease(d.uri);
      continue;
    }
    // Survivors slide down in order, and kept never passes i, so no unread entry is overwritten.
    // Dropping A from scopes A, B, A leaves B at index 0. The order matters because lookup takes
    // the newest match.
    s->nsDecls[kept++] = d;
  }
  s->nsCount = kept;
}

void Doc_HtmlFreeNamespaceDecls(HtmlSinkInstance* s) {
  for (int32_t i = 0; i < s->nsCount; ++i) {
    Str_AtomRelease(s->nsDecls[i].prefix);
    Str_AtomRelease(s->nsDecls[i].uri);
  }
  Mem_Free(s->nsDecls);
  s->nsDecls = nullptr;
  s->nsCount = 0;
  s->nsCapacity = 0;
}

StrAtom Doc_HtmlFindNamespace(HtmlSinkInstance* s, const char* prefix, int32_t length) {
  // Searching from the newest entry lets an inner declaration hide an outer one with the same
  // prefix. The returned atom is borrowed from the list, without a reference of its own.
  for (int32_t i = s->nsCount - 1; i >= 0; --i) {
    const HtmlNsDecl& d = s->nsDecls[i];
    if (Str_SpanEquals(Text(d.prefix), Length(d.prefix), prefix, length)) return d.uri;
  }
  return nullptr;
}

const NamespaceBinding* Doc_HtmlResolvePrefix(HtmlSinkInstance* s, const char* name,
                                              int32_t length, int is_attribute,
                                              const char** local, int32_t* local_length) {
  const char* colon =
      length > 0 ? static_cast<const char*>(std::memchr(name, ':', size_t(length))) : nullptr;
  *local = name;
  *local_length = length;
  // An attribute without a prefix does not take the default namespace; a tag name without one goes
  // on to look up the empty prefix.
  if (colon == nullptr && is_attribute) return s->htmlBinding;
  int32_t prefix_length = 0;
  if (colon != nullptr) {
    // For "svg:rect" the prefix length is 3 and the local name is "rect" with length 4.
    prefix_length = int32_t(colon - name);
    *local = colon + 1;
    *local_length = length - prefix_length - 1;
  }
  StrAtom uri = Doc_HtmlFindNamespace(s, name, prefix_length);
  // An undeclared prefix falls back to HTML with the prefix already stripped, whereas a declared
  // namespace that no vocabulary binds gives null.
  if (uri == nullptr) return s->htmlBinding;
  return BindingForUri(s, uri);
}

int Doc_HtmlIsHtmlBinding(const HtmlSinkInstance* s, const NamespaceBinding* binding) {
  // Without a registry everything counts as HTML, even a null binding, so callers must still check
  // the pointer before using it.
  if (RegistryOf(s) == nullptr) return 1;
  return binding != nullptr && binding == s->htmlBinding;
}

int32_t Doc_HtmlCollectNsAttributes(AttrCollector* c, const HtmlElementInfo* element,
                                    const char* text, int32_t length, HtmlSinkInstance* s) {
  SinkAttrLookupFn resolved = [](void* context, const HtmlElementInfo* element, const char* name,
                                 int32_t n, const HtmlAttrRecord** info) {
    const char* prefix;
    int32_t prefix_length;
    if (IsDeclaration(name, n, &prefix, &prefix_length)) return 0;  // never stored
    auto* sink = static_cast<HtmlSinkInstance*>(context);
    const char* local;
    int32_t local_length;
    const NamespaceBinding* binding = Doc_HtmlResolvePrefix(sink, name, n, 1, &local, &local_length);
    // An attribute of another vocabulary, or one with nothing after its colon, gets null info but
    // still returns 1, unlike a declaration.
    if (!Doc_HtmlIsHtmlBinding(sink, binding) || local_length <= 0) {
      *info = nullptr;
    } else if (binding != nullptr && binding->attrLookup != nullptr) {
      // The registered binding decides, knowing the element: it may hide
      // an attribute on some elements.
      *info = static_cast<const HtmlAttrRecord*>(
          binding->attrLookup(reinterpret_cast<intptr_t>(element), 0, local, local_length));
    } else {
      *info = Doc_LookupHtmlAttr(local, local_length);
    }
    return 1;
  };
  return Doc_AttrCollectorParseWith(c, element, text, length, resolved, s);
}
