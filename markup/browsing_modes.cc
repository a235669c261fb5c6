/*
 * Builds pages in the restricted browsing modes and looks ahead in them for resources to load. The
 * dispatcher's begin asks a hook for the frame's mode, puts the full or the reduced builder in the
 * instance's handler and calls that builder's begin. The reduced builder runs the HTML builder
 * with hooks that drop tags and attributes outside the restricted sets, turn rows and cells into
 * div and span blocks and, in two of the modes, images into text. In rapid mode a scanner also
 * reads the load through its own reader and reports resolved URLs to a hook, and the document is
 * not reported ended until that scan is done.
 */
#include "markup/browsing_modes.h"

#include <cstring>

#include "base/bytes.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "markup/doc_driver.h"
#include "markup/html_dom.h"
#include "net/load_jobs.h"
#include "net/mime.h"

namespace {

// The -1 for unknown info matches no tag id and is refused by IdSet, so callers can compare the
// result without a null test.
int32_t TagId(const HtmlElementInfo* info) {
  return info != nullptr ? Doc_NameId(info) : -1;
}

const HtmlElementInfo* TagInfo(int32_t id) {
  return Doc_HtmlElementInfoAt(nullptr, id);
}

}  // namespace

// ---- The restricted vocabulary ----

const char* const kRestrictedElementNames[kRestrictedElementCount] = {
    "a",      "b",        "base",     "body",     "br",      "button",   "_x_caption", "center",
    "dd",     "dir",      "div",      "dl",       "dt",      "fieldset", "font",       "form",
    "_end-form", "frame", "frameset", "h1",       "h2",      "h3",       "h4",         "h5",
    "h6",     "head",     "hr",       "html",     "i",       "iframe",   "image",      "img",
    "input",  "label",    "li",       "link",     "menu",    "meta",     "nobr",       "noembed",
    "noframes", "noscript", "ol",     "optgroup", "option",  "p",        "q",          "s",
    "script", "select",   "style",    "td",       "_x_td",   "textarea", "th",         "title",
    "tr",     "ul"};
const char* const kRestrictedAttributeNames[kRestrictedAttributeCount] = {
    "accept-charset", "accept",    "accesskey",    "action",      "alt",        "border",
    "bordercolor",    "charset",   "checked",      "cols",        "content",    "dir",
    "disabled",       "enctype",   "for",          "frameborder", "height",     "hidden",
    "href",           "http-equiv", "id",          "label",       "lang",       "language",
    "marginheight",   "marginwidth", "maxlength",  "media",       "method",     "multiple",
    "name",           "noresize",  "readonly",     "rel",         "rows",       "scrolling",
    "selected",       "size",      "src",          "start",       "tabbable",   "tabindex",
    "target",         "title",     "type",         "value",       "width",      "wrap",
    "xmlns"};

namespace {

// One bit for each id from 0 to 255. Id 70 is bit 6 of word 2, as 70 >> 5 is 2 and 70 & 31 is 6.
// Ids outside the range, -1 among them, are ignored by Add and absent for Has.
struct IdSet {
  uint32_t bits[8] = {};
  bool Has(int32_t id) const { return id >= 0 && id < 256 && (bits[id >> 5] >> (id & 31)) & 1; }
  void Add(int32_t id) {
    if (id >= 0 && id < 256) bits[id >> 5] |= 1u << (id & 31);
  }
};

const IdSet& AdmittedElements() {
  // Built on the first call and then shared; the language runs the initialiser of a local static
  // once.
  static const IdSet set = [] {
    IdSet s;
    for (const char* name : kRestrictedElementNames) {
      const HtmlElementInfo* info = Doc_LookupHtmlTag(name, int32_t(std::strlen(name)));
      // Second try for names the tag lookup does not find. A name that neither finds gives -1,
      // which Add ignores.
      if (info == nullptr) info = Doc_HtmlElementInfoAt(name, int32_t(std::strlen(name)));
      s.Add(TagId(info));
    }
    return s;
  }();
  return set;
}

const IdSet& AdmittedAttributes() {
  static const IdSet set = [] {
    IdSet s;
    for (const char* name : kRestrictedAttributeNames) {
      const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, int32_t(std::strlen(name)));
      if (info != nullptr) s.Add(Doc_NameId(info));
    }
    return s;
  }();
  return set;
}

// ---- Placeholder texts ----

// Bytes of the first `limit` characters of UTF-8 text (n bytes), and
// whether the text is longer.
int32_t CutCharacters(const char* text, int32_t n, int32_t limit, bool* longer) {
  // A character is one byte plus the continuation bytes (10xxxxxx) after it, so a cut does not
  // fall inside one. "aéb" is 4 bytes; with a limit of 2 the answer is 3 and longer is set. Text
  // of exactly the limit ends the loop normally and is not longer.
  int32_t chars = 0, i = 0;
  while (i < n) {
    if (chars == limit) {
      *longer = true;
      return i;
    }
    ++i;
    while (i < n && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  *longer = false;
  return n;
}

// Appends `text` cut to `limit` characters ("..." when it was longer).
int32_t AppendCut(char* out, int32_t at, int32_t room, const char* text, int32_t n,
                  int32_t limit) {
  bool longer = false;
  int32_t keep = CutCharacters(text, n, limit, &longer);
  // Three bytes are kept back for the dots, whether or not they get written. With at 1, room 11
  // and 9 bytes to copy, keep becomes 7.
  if (at + keep + 3 > room) keep = room - at - 3 > 0 ? room - at - 3 : 0;
  std::memcpy(out + at, text, size_t(keep));
  at += keep;
  if (longer) {
    std::memcpy(out + at, "...", 3);
    at += 3;
  }
  return at;
}

// Empty text counts as blank.
bool Blank(const char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!Str_IsControlOrBlank(uint8_t(text[i]))) return false;
  return true;
}

// The decoded value of a collected attribute (references expanded) as a
// Mem_Alloc'd NUL-terminated block; null when absent, empty or out of memory.
char* DecodedValue(const AttrCollector* attrs, int32_t id, int32_t* length) {
  const char* value = nullptr;
  int32_t n = 0;
  *length = 0;
  if (Doc_AttrCollectorFind(attrs, id, &value, &n) < 0 || value == nullptr || n < 1) return nullptr;
  char* text = Doc_DecodeAttrToBlock(value, n, nullptr, CS_UTF8, CS_UTF8, DOC_DECODE_TARGET);
  if (text == nullptr) return nullptr;
  *length = int32_t(std::strlen(text));
  return text;
}

// The file name of a src: the last segment of its path, without its query,
// fragment and extension.
void FileName(const char* src, int32_t n, const char** name, int32_t* length) {
  // "img/pic.large.gif?x=1" gives "pic.large": the scan stops at the question mark, goes back to
  // the slash and cuts at the last dot. A dot that opens the segment is no extension, so ".gif"
  // stays whole, and a path ending in a slash gives length 0.
  int32_t end = 0;
  while (end < n && src[end] != '?' && src[end] != '#') ++end;
  int32_t start = end;
  while (start > 0 && src[start - 1] != '/' && src[start - 1] != '\\') --start;
  int32_t stop = end;
  for (int32_t i = end - 1; i > start; --i) {
    if (src[i] == '.') {
      stop = i;
      break;
    }
  }
  *name = src + start;
  *length = stop - start;
}

}  // namespace

int Doc_ReducedAdmitsElement(int32_t tag) {
  return AdmittedElements().Has(tag) ? 1 : 0;
}

int Doc_ReducedAdmitsAttribute(int32_t attr) {
  return AdmittedAttributes().Has(attr) ? 1 : 0;
}

// Tries the alt text first, then, inside a link, the file name, and last a single blank. An alt of
// "Logo" gives " Logo "; in a link without alt, a src of "pics/home.gif" gives "[home]". Answers
// the number of bytes written, with no NUL after them, or 0 when room is below 2.
int32_t Doc_ImagePlaceholder(const AttrCollector* attrs, int in_link, int32_t alt_limit,
                             int32_t name_limit, char* out, int32_t room) {
  if (room < 2) return 0;
  int32_t at = 0;
  int32_t n = 0;
  if (char* alt = DecodedValue(attrs, HTML_ATTR_ALT, &n)) {
    // Decoding can turn a value that was not empty into blank text; such an alt counts as none.
    if (n > 0 && !Blank(alt, n)) {
      out[at++] = ' ';
      // Passing room - 1 keeps a byte free for the closing blank; the bracket below is handled the
      // same way.
      at = AppendCut(out, at, room - 1, alt, n, alt_limit);
      out[at++] = ' ';
      Mem_Free(alt);
      return at;
    }
    Mem_Free(alt);
  }
  // A link whose only content is an image would otherwise have nothing readable in it; outside a
  // link the blank is enough.
  if (in_link) {
    if (char* src = DecodedValue(attrs, HTML_ATTR_SRC, &n)) {
      const char* name = nullptr;
      int32_t length = 0;
      FileName(src, n, &name, &length);
      if (length > 0 && !Blank(src, n)) {
        out[at++] = '[';
        at = AppendCut(out, at, room - 1, name, length, name_limit);
        out[at++] = ']';
        Mem_Free(src);
        return at;
      }
      Mem_Free(src);
    }
  }
  out[at++] = ' ';
  return at;
}

// ---- The reduced builder ----

namespace {

ReducedBuilderInstance* InstanceOfSink(HtmlSinkInstance* sink) {
  // The builder's forwarding services name its instance as their context.
  return static_cast<ReducedBuilderInstance*>(sink->services->context);
}

// Null for an empty name, a name with a prefix ("v:rect") or one that is no HTML tag, so the tag
// rules here act on plain HTML names alone.
const HtmlElementInfo* PlainTag(const MarkupToken* t) {
  const char* name = reinterpret_cast<const char*>(t->name.data);
  int32_t n = t->name.length;
  if (n < 1 || std::memchr(name, ':', size_t(n)) != nullptr) return nullptr;
  return Doc_LookupHtmlTag(name, n);
}

// Replaces the image with its placeholder text and answers that the token is consumed, so no image
// element is made. A failure marks the sink as failed and aborts.
int ImageAsText(HtmlSinkInstance* s, const MarkupToken* t, const HtmlElementInfo* info,
                const ReducedBuilder* builder) {
  // The attributes go into the sink's shared collector, so each way out clears it again before the
  // next tag uses it.
  if (Doc_AttrCollectorParse(&s->attrs, info, reinterpret_cast<const char*>(t->data.data),
                             t->data.length) < 0) {
    Doc_AttrCollectorClear(&s->attrs);
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  const HtmlElementInfo* link = nullptr;
  const int in_link =
      Doc_HtmlFindOpen(s, reinterpret_cast<uintptr_t>(TagInfo(HTML_TAG_A)), &link, 0) > 0;
  const int32_t limit = builder->altLimit > builder->nameLimit ? builder->altLimit
                                                                 : builder->nameLimit;
  // UTF-8 takes at most 4 bytes a character; the 8 more cover the two framing characters and the
  // three dots. A limit of 30 gives 128 bytes, of which 1 + 120 + 3 + 1 = 125 can be used.
  const int32_t room = 4 * (limit > 0 ? limit : 0) + 8;
  char* text = static_cast<char*>(Mem_Alloc(room));
  if (text == nullptr) {
    Doc_AttrCollectorClear(&s->attrs);
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  const int32_t n =
      Doc_ImagePlaceholder(&s->attrs, in_link, builder->altLimit, builder->nameLimit, text, room);
  Doc_AttrCollectorClear(&s->attrs);
  const int ok = Doc_HtmlAddText(s, text, n, 0);
  Mem_Free(text);
  if (!ok) {
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  return SINK_TOKEN_CONSUMED;
}

// How many elements from the current one up close `node` (0: not open).
int32_t OpenDepth(HtmlSinkInstance* s, CellRef node) {
  // The current element has depth 1, its parent 2 and so on up to the root. A node that was closed
  // by other markup is not on this path and gives 0.
  if (node == 0) return 0;
  int32_t depth = 1;
  for (CellRef at = s->current; at != 0; at = Coll_TreeLinks(&s->tree->store, at)->parent, ++depth)
    if (at == node) return depth;
  return 0;
}

// Closes a cell or row block made from table markup when it is still open:
// cells and rows end where their table markup would end them.
void CloseMade(HtmlSinkInstance* s, CellRef* made) {
  // Closing by depth also ends whatever is still open inside the block. A block that is already
  // closed is just forgotten, so a stale reference closes nothing.
  if (const int32_t depth = OpenDepth(s, *made)) Doc_HtmlCloseElements(s, depth);
  *made = 0;
}

// A cell or row start: the open cell (and, for a row, the open row) ends.
void EndOpenCells(HtmlSinkInstance* s, ReducedBuilderInstance* self, int32_t tag) {
  if (tag == HTML_TAG_TR || tag == HTML_TAG_TABLE) {
    // Closing the row ends the cell inside it as well, so the cell only has to be forgotten.
    self->cell = 0;
    CloseMade(s, &self->row);
  }
  if (tag == HTML_TAG_TD || tag == HTML_TAG_TH || tag == HTML_TAG_TABLE) CloseMade(s, &self->cell);
}

// Filters a start tag in steps: names that are not plain HTML go to the HTML builder unchanged,
// tags outside the restricted set are dropped, images may become text, and rows and cells are
// opened as other elements. What is left gets the builder's normal treatment.
int StartTagRule(HtmlSinkInstance* s, const MarkupToken* t, bool images_as_text) {
  const HtmlElementInfo* info = PlainTag(t);
  if (info == nullptr) return Doc_HtmlBuiltinStartTag(s, t, nullptr);
  const int32_t tag = TagId(info);
  ReducedBuilderInstance* self = InstanceOfSink(s);
  // Has to come before the admission test: table is not among the restricted names, so the next
  // line drops the tag, yet TextRule still needs to know that a table is open.
  if (tag == HTML_TAG_TABLE) ++self->tables;
  if (!Doc_ReducedAdmitsElement(tag)) return SINK_TOKEN_CONSUMED;  // an unknown element here
  // A frame can ask for table parts to be dropped as well; scripts are let through even then.
  if ((self->frameFlags & DOC_FRAME_DROP_TABLE_PARTS) &&
      (info->content_flags & HTML_EL_TABLE_PART) && tag != HTML_TAG_SCRIPT)
    return SINK_TOKEN_CONSUMED;
  const HtmlElementInfo* as = nullptr;
  // Cells become spans and rows become divs, so the content of a table flows as ordinary text with
  // a block for each row.
  if (tag == HTML_TAG_TD || tag == HTML_TAG_TH) as = TagInfo(HTML_TAG_SPAN);
  if (tag == HTML_TAG_TR) as = TagInfo(HTML_TAG_DIV);
  if (images_as_text && (tag == HTML_TAG_IMG || tag == HTML_TAG_IMAGE)) {
    const auto* builder = reinterpret_cast<const ReducedBuilder*>(self->html.base.handler);
    return ImageAsText(s, t, info, builder);
  }
  if (as == nullptr) return Doc_HtmlBuiltinStartTag(s, t, nullptr);
  EndOpenCells(s, self, tag);
  // Cleared so that the test below can tell whether this tag opened an element. If it opened none,
  // the row or cell reference stays 0 and no older element is taken for it.
  s->lastOpened = 0;
  const int answer = Doc_HtmlBuiltinStartTag(s, t, as);
  if (s->lastOpened != 0) (tag == HTML_TAG_TR ? self->row : self->cell) = s->lastOpened;
  return answer;
}

// Cell, row and table end tags end the blocks their start tags made.
int EndTagRule(HtmlSinkInstance* s, const MarkupToken* t) {
  const HtmlElementInfo* info = PlainTag(t);
  const int32_t tag = TagId(info);
  const bool table_markup = tag == HTML_TAG_TD || tag == HTML_TAG_TH || tag == HTML_TAG_TR ||
                            tag == HTML_TAG_TABLE;
  // In raw content such as a script, what looks like a table end tag is left to the HTML builder,
  // as are the other end tags.
  if (!table_markup || (s->tokenizer.base.flags & XML_TOK_RAW_MASK) != 0)
    return Doc_HtmlBuiltinEndTag(s, t);
  ReducedBuilderInstance* self = InstanceOfSink(s);
  // A table end tag without a start must not take the count below zero, or the next table would go
  // unnoticed by TextRule.
  if (tag == HTML_TAG_TABLE && self->tables > 0) --self->tables;
  EndOpenCells(s, self, tag == HTML_TAG_TH ? HTML_TAG_TD : tag);
  return SINK_TOKEN_CONSUMED;
}

// White space between rows and cells of a table is no content of its
// own (as in a table the full builder builds): only what cells hold shows.
// A blank piece that continues the text before it (a line cut where the
// input stalled) is part of that text, kept as a whole input keeps it.
int TextRule(HtmlSinkInstance* s, const MarkupToken* t) {
  // Drops a blank text token when a table is open, the line has no text yet, the tokenizer is not
  // in raw content and no cell made here is open. Other tokens go to the HTML builder.
  ReducedBuilderInstance* self = InstanceOfSink(s);
  if (t->head.kind == XML_TOKEN_TEXT && self->tables > 0 && s->lineText == 0 &&
      (s->tokenizer.base.flags & XML_TOK_RAW_MASK) == 0 && OpenDepth(s, self->cell) == 0 &&
      Blank(reinterpret_cast<const char*>(t->name.data), t->name.length))
    return SINK_TOKEN_CONSUMED;
  return Doc_HtmlBuiltinToken(s, t);
}

int TextStartTag(HtmlSinkInstance* s, const MarkupToken* t) {
  return StartTagRule(s, t, true);
}
int ReducedStartTag(HtmlSinkInstance* s, const MarkupToken* t) {
  return StartTagRule(s, t, false);
}

// Attributes outside the restricted set are unknown attributes: not kept.
void DropUnadmitted(AttrCollector* c) {
  // Entries with a null word are vacant places in the collector. That is why they are passed over
  // here, and why Kept counts words and does not use the entry count.
  for (int32_t i = 0; i < c->count; ++i) {
    const SinkAttrEntry& e = c->entries[i];
    if (e.name.word == nullptr) continue;
    // A name from another vocabulary is dropped even if its id is in the set, since the ids of the
    // set are HTML ones.
    if (e.name.vocabulary != c->html || !Doc_ReducedAdmitsAttribute(Doc_NameId(e.name.word)))
      Doc_AttrCollectorRemove(c, i);
  }
}

int32_t Kept(const AttrCollector* c) {
  int32_t n = 0;
  for (int32_t i = 0; i < c->count; ++i)
    if (c->entries[i].name.word != nullptr) ++n;
  return n;
}

// Answers whether the element still has any attribute after the filter.
int32_t ReducedAttributes(AttrCollector* c, const HtmlElementInfo*, CellRef) {
  DropUnadmitted(c);
  return Kept(c) > 0 ? 1 : 0;
}

// Modes 1 and 2: an image button is a submit button labelled with its alt.
int32_t TextAttributes(AttrCollector* c, const HtmlElementInfo* element, CellRef) {
  // An input with type "image", alt "Go" and value "x" ends up with type "submit" and value "Go".
  // Without an alt text the value it had is kept.
  DropUnadmitted(c);
  if (TagId(element) == HTML_TAG_INPUT) {
    const char* type = nullptr;
    int32_t n = 0;
    const int32_t at = Doc_AttrCollectorFind(c, HTML_ATTR_TYPE, &type, &n);
    if (at >= 0 && type != nullptr && Str_SpanEqualsCStrNoCase(type, n, "image")) {
      Doc_AttrCollectorRemove(c, at);
      if (Doc_AttrCollectorAdd(c, nullptr, HTML_ATTR_TYPE, "submit", 6) < 0) return 0;
      const char* alt = nullptr;
      int32_t alt_length = 0;
      if (Doc_AttrCollectorFind(c, HTML_ATTR_ALT, &alt, &alt_length) >= 0 && alt != nullptr &&
          alt_length > 0) {
        const int32_t value = Doc_AttrCollectorFind(c, HTML_ATTR_VALUE, nullptr, nullptr);
        // The old value goes first, so that the button is left with the alt as its label.
        if (value >= 0) Doc_AttrCollectorRemove(c, value);
        if (Doc_AttrCollectorAdd(c, nullptr, HTML_ATTR_VALUE, alt, alt_length) < 0) return 0;
      }
    }
  }
  return Kept(c) > 0 ? 1 : 0;
}

void* FrameOf(DocumentRecord* record) {
  return record != nullptr && record->chain != nullptr ? record->chain->frame : nullptr;
}

// Without a mode hook the frame counts as full mode: the dispatcher then picks the full builder,
// and Doc_ReducedBegin refuses the document.
int32_t ModeOf(const ReducedModeHooks* hooks, void* frame) {
  return hooks->mode != nullptr ? hooks->mode(hooks->context, frame) : DOC_MODE_FULL;
}

// Ends the scanner before freeing its block. The pointer is nulled, so a later end or stop finds
// nothing to do.
void EndScanner(ReducedBuilderInstance* self) {
  if (self->scanner == nullptr) return;
  Doc_ScannerEnd(self->scanner);
  Mem_Free(self->scanner);
  self->scanner = nullptr;
}

}  // namespace

// Starts the HTML builder, then gives it the hooks of the mode, and in rapid mode also starts a
// scanner over the same load. Answers 0 for a mode outside the restricted ones or when a part
// cannot be started.
int Doc_ReducedBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                     DocumentRecord* record, DomTree* tree, int restart) {
  auto* builder = reinterpret_cast<ReducedBuilder*>(handler);
  auto* self = reinterpret_cast<ReducedBuilderInstance*>(instance);
  // On a first begin the field holds no pointer yet and must not be read. On a restart it may hold
  // the scanner of the earlier pass, which the next line ends and frees.
  if (!restart) self->scanner = nullptr;
  EndScanner(self);
  self->cell = self->row = 0;
  self->tables = 0;
  void* frame = FrameOf(record);
  const int32_t mode = ModeOf(&builder->modes, frame);
  if (mode < DOC_MODE_TEXT || mode > DOC_MODE_REDUCED) return 0;
  if (!Doc_HtmlBegin(instance, handler, load, record, tree, restart)) return 0;
  self->mode = mode;
  self->frame = frame;
  self->frameFlags = builder->modes.frameFlags != nullptr
                         ? builder->modes.frameFlags(builder->modes.context, frame)
                         : 0;
  // Must follow Doc_HtmlBegin, which sets up the sink these options belong to. Text and rapid mode
  // share the hooks that show images as text; reduced mode keeps images.
  self->html.sink->options.hooks =
      mode == DOC_MODE_REDUCED ? &builder->reducedHooks : &builder->textHooks;
  if (mode != DOC_MODE_RAPID) return 1;
  uint32_t options = builder->scanner.defaultOptions;
  // The hook is given the class's default options and can answer with changed ones for this frame.
  if (builder->modes.scanOptions != nullptr)
    options = builder->modes.scanOptions(builder->modes.context, frame, options);
  self->scanner = static_cast<ModeScanner*>(Mem_Alloc(sizeof(ModeScanner)));
  if (self->scanner == nullptr ||
      !Doc_ScannerBegin(self->scanner, &builder->scanner, instance, options, frame)) {
    Mem_Free(self->scanner);
    self->scanner = nullptr;
    // The HTML builder has already begun, so it is ended here to undo its part; the scanner is
    // cleared first, so nothing later touches it.
    Doc_HtmlEnd(instance);
    return 0;
  }
  return 1;
}

// Gives the scanner its turn first and then the builder, so that resources can be reported ahead
// of the parse.
uint32_t Doc_ReducedStep(ParserInstance* instance) {
  auto* self = reinterpret_cast<ReducedBuilderInstance*>(instance);
  if (self->scanner != nullptr && !self->scanner->done) Doc_ScannerStep(self->scanner);
  const uint32_t bits = Doc_HtmlStep(instance);
  // A clean end is held back as 0 while the scan is still going, so the driver keeps stepping and
  // the scanner gets its remaining turns. The test is for the ended bit alone; an end with failure
  // is passed on at once.
  if (bits == DOC_STEP_ENDED && self->scanner != nullptr && !self->scanner->done) return 0;
  return bits;
}

// The scanner reads the same load as the instance, so it is ended before the builder; stop keeps
// the same order.
void Doc_ReducedEnd(ParserInstance* instance) {
  EndScanner(reinterpret_cast<ReducedBuilderInstance*>(instance));
  Doc_HtmlEnd(instance);
}

void Doc_ReducedStop(ParserInstance* instance) {
  EndScanner(reinterpret_cast<ReducedBuilderInstance*>(instance));
  Doc_HtmlStop(instance);
}

const NamespaceBinding* Doc_ReducedBindingFor(ParserInstance* instance, int32_t vocabulary,
                                              int32_t unused) {
  const VocabularyRegistry* registry = instance->handler->vocabularies;
  // Vocabularies from VOCAB_GENERIC to VOCAB_XHTML get the restricted binding when the registry
  // has one. Others get the HTML builder's own binding.
  if (registry != nullptr && vocabulary >= VOCAB_GENERIC && vocabulary <= VOCAB_XHTML) {
    const NamespaceBinding* restricted =
        Doc_FindNamespaceBinding(registry, nullptr, DOC_NS_RESTRICTED_HTML, DOC_FIND_BY_ID);
    if (restricted != nullptr) return restricted;
  }
  // Without the engine's restricted binding the builder's hooks keep the
  // restricted sets.
  return Doc_HtmlBindingFor(instance, vocabulary, unused);
}

// Modes that run no scanner count as finished, so a caller can ask without knowing the mode.
int Doc_ReducedScanFinished(const ParserInstance* instance) {
  const auto* self = reinterpret_cast<const ReducedBuilderInstance*>(instance);
  return self->scanner == nullptr || self->scanner->done ? 1 : 0;
}

// Sets up an ordinary HTML builder and then replaces some of its operations and fills in the two
// hook sets. The zeroed mode hooks mean that, until they are set, ModeOf answers full mode.
int Doc_InitReducedBuilder(ReducedBuilder* builder, SchemeRegistry* schemes,
                           const TextOptions* text_options,
                           ResolverCallbacks* resolver_callbacks,
                           const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  std::memset(static_cast<void*>(builder), 0, sizeof *builder);
  if (!Doc_InitHtmlBuilder(&builder->html, schemes, text_options, resolver_callbacks, vocabularies,
                           settings))
    return 0;
  DocTypeHandler* base = &builder->html.base;
  base->begin = Doc_ReducedBegin;
  base->end = Doc_ReducedEnd;
  base->stop = Doc_ReducedStop;
  base->step = Doc_ReducedStep;
  base->bindingFor = Doc_ReducedBindingFor;
  builder->altLimit = DOC_ALT_LIMIT;
  builder->nameLimit = DOC_NAME_LIMIT;
  builder->textHooks.token[SINK_HOOK_START_TAG] = TextStartTag;
  builder->textHooks.token[SINK_HOOK_END_TAG] = EndTagRule;
  builder->textHooks.token[SINK_HOOK_TEXT] = TextRule;
  builder->reducedHooks.token[SINK_HOOK_TEXT] = TextRule;
  builder->textHooks.attributes = TextAttributes;
  builder->reducedHooks.token[SINK_HOOK_END_TAG] = EndTagRule;
  builder->reducedHooks.token[SINK_HOOK_START_TAG] = ReducedStartTag;
  builder->reducedHooks.attributes = ReducedAttributes;
  // Comes after the HTML builder's set-up, since the scanner class copies its tables from that
  // base.
  Doc_ScannerInitClass(&builder->scanner, builder);
  return 1;
}

void Doc_TermReducedBuilder(ReducedBuilder* builder) {
  Strm_TermFilterClass(&builder->scanner.tokenizerClass.base);
  Doc_TermHtmlBuilder(&builder->html);
}

// ---- The dispatcher ----

namespace {

// Before a begin has put a builder in the instance, the handler may still be the dispatcher
// itself; the test on begin keeps this function from calling itself without end. The step then
// answers ended and failed.
uint32_t ForwardStep(ParserInstance* instance) {
  DocTypeHandler* h = instance->handler;
  return h != nullptr && h->begin != Doc_ModeDispatchBegin && h->step != nullptr
             ? h->step(instance)
             : DOC_STEP_ENDED | DOC_STEP_FAILED;
}
void ForwardFinish(ParserInstance* instance) {
  DocTypeHandler* h = instance->handler;
  if (h != nullptr && h->begin != Doc_ModeDispatchBegin && h->finish != nullptr) h->finish(instance);
}

}  // namespace

int Doc_InitModeDispatcher(ModeDispatcher* dispatcher, HtmlSinkHandler* full_builder,
                           ReducedBuilder* reduced_builder) {
  std::memset(static_cast<void*>(dispatcher), 0, sizeof *dispatcher);
  if (full_builder == nullptr || reduced_builder == nullptr) return 0;
  // The shared fields are the full builder's; the operations are the chosen
  // builder's once a document began.
  dispatcher->base = full_builder->base;
  DocTypeHandler* base = &dispatcher->base;
  base->begin = Doc_ModeDispatchBegin;
  // These operations belong to a builder that is not chosen yet, so they stay null;
  // Doc_ModeDispatchBegin calls the chosen builder's prepareConverter and bindingFor itself.
  base->write = nullptr;
  base->end = nullptr;
  base->stop = nullptr;
  base->prepareConverter = nullptr;
  base->bindingFor = nullptr;
  base->step = ForwardStep;
  base->finish = ForwardFinish;
  dispatcher->fullBuilder = full_builder;
  dispatcher->reducedBuilder = reduced_builder;
  return 1;
}

// Chooses the builder by the frame's mode and hands the document over to it. From then on the
// instance points to the chosen handler, so the dispatcher takes no part in writing or ending the
// document.
int Doc_ModeDispatchBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                          DocumentRecord* record, DomTree* tree, int restart) {
  auto* d = reinterpret_cast<ModeDispatcher*>(handler);
  const int32_t mode = ModeOf(&d->reducedBuilder->modes, FrameOf(record));
  if (mode < DOC_MODE_FULL || mode >= DOC_MODE_COUNT) return 0;
  DocTypeHandler* chosen =
      mode == DOC_MODE_FULL ? &d->fullBuilder->base : &d->reducedBuilder->html.base;
  // Set before the calls below, so that an operation that reads instance->handler, such as
  // Doc_ReducedBindingFor, finds the chosen builder's fields.
  instance->handler = chosen;
  if (chosen->prepareConverter != nullptr) chosen->prepareConverter(instance);
  instance->defaultBinding =
      chosen->bindingFor != nullptr ? chosen->bindingFor(instance, -1, 0) : nullptr;
  // Clears the pointer before anything can read it. On a restart it is left as it is, for
  // Doc_ReducedBegin to end the scanner it holds.
  if (mode != DOC_MODE_FULL && !restart)
    reinterpret_cast<ReducedBuilderInstance*>(instance)->scanner = nullptr;
  return chosen->begin(instance, chosen, load, record, tree, restart);
}

// ---- The resource pre-scanner ----

namespace {

const ReducedModeHooks* HooksOf(const ModeScanner* s) {
  return s->scannerClass->hooks;
}

// A rule's answer: 0 go on, -6 out of memory, another negative value fails
// the scan.
int32_t Resource(ModeScanner* s, const char* text, int32_t n, int32_t kind) {
  if (text == nullptr || n < 1) return 0;
  const ScannerClass* c = s->scannerClass;
  StrAtom url = nullptr;
  int32_t url_charset = 0;
  // The text itself is passed as UTF-8; the charset found for the document, or UTF-8 while there
  // is none, goes along for the resolving.
  const int32_t charset = s->charset.charset >= 0 ? s->charset.charset : int32_t(CS_UTF8);
  const int32_t resolved = Doc_ResolveUrlAttribute(s->base, text, n, CS_UTF8, charset, c->schemes,
                                                   nullptr, &url, &url_charset);
  // Running out of memory is the one resolving error that fails the scan; a value that is no URL
  // is passed over below.
  if (resolved == -6) return -6;
  if (resolved != 0 || url == nullptr) {
    if (url != nullptr) Str_AtomRelease(url);
    return 0;  // not a URL: nothing to load
  }
  const ReducedModeHooks* hooks = HooksOf(s);
  int32_t answer = 0;
  if (hooks != nullptr && hooks->resource != nullptr)
    answer = hooks->resource(hooks->context, s->frame, url, kind);
  Str_AtomRelease(url);
  // A declined resource is no error. Set to 0, it is counted in found like an accepted one and the
  // scan goes on, while other answers are passed up and fail it.
  if (answer == -8) answer = 0;  // the page does not take it
  if (answer == 0) ++s->found;
  return answer;
}

// True can come with a null value or an empty one, so callers also test the value before using it.
bool Attr(ModeScanner* s, int32_t id, const char** value, int32_t* n) {
  *value = nullptr;
  *n = 0;
  return Doc_AttrCollectorFind(&s->attrs, id, value, n) >= 0;
}

int32_t AttrResource(ModeScanner* s, int32_t id, int32_t kind) {
  const char* value = nullptr;
  int32_t n = 0;
  if (!Attr(s, id, &value, &n)) return 0;
  return Resource(s, value, n, kind);
}

// Compares whole words split at blanks: "alternate stylesheet" holds "stylesheet", while
// "stylesheets" does not.
bool HasToken(const char* text, int32_t n, const char* word) {
  for (int32_t i = 0; i < n;) {
    while (i < n && Str_IsControlOrBlank(uint8_t(text[i]))) ++i;
    const int32_t start = i;
    while (i < n && !Str_IsControlOrBlank(uint8_t(text[i]))) ++i;
    if (i > start && Str_SpanEqualsCStrNoCase(text + start, i - start, word)) return true;
  }
  return false;
}

// A LINK that the page will load as its style sheet.
int32_t LinkRule(ModeScanner* s) {
  // Needs a href, a rel that holds stylesheet but not alternate, and a type that is missing, empty
  // or text/css. The cheap tests come first, and the URL is resolved only for a sheet that passes
  // them.
  const char* href = nullptr;
  const char* rel = nullptr;
  const char* value = nullptr;
  int32_t href_n = 0, rel_n = 0, n = 0;
  if (!Attr(s, HTML_ATTR_HREF, &href, &href_n) || href == nullptr || href_n < 1) return 0;
  if (!Attr(s, HTML_ATTR_REL, &rel, &rel_n) || rel == nullptr) return 0;
  if (!HasToken(rel, rel_n, "stylesheet") || HasToken(rel, rel_n, "alternate")) return 0;
  if (Attr(s, HTML_ATTR_TYPE, &value, &n) && value != nullptr && n > 0 &&
      !Str_SpanEqualsCStrNoCase(value, n, "text/css"))
    return 0;
  uint32_t media = ~0u;  // no media list: every medium
  if (Attr(s, HTML_ATTR_MEDIA, &value, &n) && value != nullptr && n > 0)
    media = Doc_MediaListMatches(value, n);
  const ReducedModeHooks* hooks = HooksOf(s);
  if (hooks != nullptr && hooks->mediaMatches != nullptr &&
      !hooks->mediaMatches(hooks->context, s->frame, media))
    return 0;
  // A media list that matches no medium is refused even if the hook accepts it or there is no
  // hook.
  if (media == 0) return 0;
  return Resource(s, href, href_n, DOC_SCAN_STYLE_SHEET);
}

int32_t ScriptRule(ModeScanner* s) {
  const char* value = nullptr;
  int32_t n = 0;
  // A type that is not empty decides, and language is not looked at then; the last argument tells
  // Doc_IsScriptType which of the two it is given. With neither, the script counts as one to load.
  if (Attr(s, HTML_ATTR_TYPE, &value, &n) && value != nullptr && n > 0) {
    if (!Doc_IsScriptType(value, n, 1)) return 0;
  } else if (Attr(s, HTML_ATTR_LANGUAGE, &value, &n) && value != nullptr && n > 0) {
    if (!Doc_IsScriptType(value, n, 0)) return 0;
  }
  return AttrResource(s, HTML_ATTR_SRC, DOC_SCAN_SCRIPT);
}

// Decides whether the object shows itself or its content. An objectDepth of 1 makes the rules skip
// what is inside until the matching end tag; a depth left at 0 lets the content be scanned as the
// fallback.
int32_t ObjectRule(ModeScanner* s) {
  const ScannerClass* c = s->scannerClass;
  const ReducedModeHooks* hooks = HooksOf(s);
  const char* type = nullptr;
  const char* data = nullptr;
  int32_t type_n = 0, data_n = 0;
  const bool has_data = Attr(s, HTML_ATTR_DATA, &data, &data_n) && data != nullptr && data_n > 0;
  if (Attr(s, HTML_ATTR_TYPE, &type, &type_n) && type != nullptr && type_n > 0) {
    const int32_t id =
        c->mimeTypes != nullptr ? Mime_LookupType(c->mimeTypes, type, type_n, MIME_BY_NAME) : -1;
    // When images are not wanted this returns before the depth is set, so the content of the
    // object is still scanned.
    if (id >= 0 && c->imageDecoderFor != nullptr && c->imageDecoderFor(id)) {
      if (!(s->options & DOC_SCAN_IMAGES)) return 0;
      s->objectDepth = 1;
      return has_data ? Resource(s, data, data_n, DOC_SCAN_IMAGE) : 0;
    }
    if (Str_SpanEqualsCStrNoCase(type, type_n, "text/html")) {
      if (s->options & DOC_SCAN_SKIP_IFRAME) s->objectDepth = 1;
      return 0;
    }
    if ((s->options & DOC_SCAN_SKIP_NOEMBED) && hooks != nullptr && hooks->hasPlugin != nullptr &&
        hooks->hasPlugin(hooks->context, s->frame, type, type_n))
      s->objectDepth = 1;
    return 0;
  }
  // Data without a type is taken as shown by the object itself, so its content is skipped.
  if (has_data) s->objectDepth = 1;
  return 0;
}

// Gives the option bit that lets the content of such an element be skipped, and 0 for other tags.
int32_t SkipFlag(int32_t tag) {
  switch (tag) {
    case HTML_TAG_APPLET: return DOC_SCAN_SKIP_APPLET;
    case HTML_TAG_IFRAME: return DOC_SCAN_SKIP_IFRAME;
    case HTML_TAG_NOEMBED: return DOC_SCAN_SKIP_NOEMBED;
    case HTML_TAG_NOFRAMES: return DOC_SCAN_SKIP_NOFRAMES;
    case HTML_TAG_NOSCRIPT: return DOC_SCAN_SKIP_NOSCRIPT;
    default: return 0;
  }
}

// Handles skipping first and resources after it. Inside a skipped object, skipped element or
// frameset page no tag is reported, so attributes are parsed just for the few tags that can name a
// resource or a base.
int32_t StartRule(ModeScanner* s, const MarkupToken* t) {
  const HtmlElementInfo* info = PlainTag(t);
  if (info == nullptr) return 0;
  const int32_t tag = TagId(info);
  if (s->objectDepth > 0) {
    // Nested objects are counted so that the skip ends at the right end tag: two starts make the
    // depth 2, and two ends bring it back to 0.
    if (tag == HTML_TAG_OBJECT) ++s->objectDepth;
    return 0;
  }
  if (s->skipUntil >= 0 || s->skipState != 0) return 0;
  if (const int32_t skip = SkipFlag(tag)) {
    // When the option is not set, the tag itself has no further effect and its content is scanned
    // like the rest.
    if (s->options & uint32_t(skip)) s->skipUntil = tag;
    return 0;
  }
  if (tag == HTML_TAG_FRAMESET) {
    // A frameset page: its frames load their own documents.
    if ((s->options & DOC_SCAN_SKIP_NOFRAMES) && (s->options & DOC_SCAN_NO_TEXT_YET))
      s->skipState = DOC_SCAN_SKIP_NOFRAMES;
    return 0;
  }
  const bool wanted = tag == HTML_TAG_BASE || tag == HTML_TAG_IMG || tag == HTML_TAG_IMAGE ||
                      tag == HTML_TAG_INPUT || tag == HTML_TAG_LINK || tag == HTML_TAG_SCRIPT ||
                      tag == HTML_TAG_OBJECT;
  if (!wanted) return 0;
  // Only HTML attribute names matter here.
  SinkAttrLookupFn known = [](void*, const HtmlElementInfo*, const char* name, int32_t n,
                             const HtmlAttrRecord** attr) {
    *attr = Doc_LookupHtmlAttr(name, n);
    return *attr != nullptr ? 1 : 0;
  };
  // The answer -6 makes ScanToken mark the scan as failed.
  if (Doc_AttrCollectorParseWith(&s->attrs, info, reinterpret_cast<const char*>(t->data.data),
                                 t->data.length, known, nullptr) < 0)
    return -6;
  int32_t answer = 0;
  switch (tag) {
    case HTML_TAG_BASE:
      // Only the first usable base counts: the option bit is cleared once its href resolves, and
      // later base tags are ignored. The reference to the new URL passes to the scanner, which
      // gives up the one it held before.
      if (s->options & DOC_SCAN_NO_BASE_YET) {
        const char* href = nullptr;
        int32_t n = 0;
        if (Attr(s, HTML_ATTR_HREF, &href, &n) && href != nullptr && n > 0) {
          StrAtom url = nullptr;
          int32_t url_charset = 0;
          const int32_t r = Doc_ResolveUrlAttribute(s->base, href, n, CS_UTF8, CS_UTF8,
                                                    s->scannerClass->schemes, nullptr, &url,
                                                    &url_charset);
          if (r == -6) answer = -6;
          if (r == 0 && url != nullptr) {
            if (s->base != nullptr) Str_AtomRelease(s->base);
            s->base = url;
            s->options &= ~uint32_t(DOC_SCAN_NO_BASE_YET);
          } else if (url != nullptr) {
            Str_AtomRelease(url);
          }
        }
      }
      break;
    case HTML_TAG_IMG:
    case HTML_TAG_IMAGE:
      if (s->options & DOC_SCAN_IMAGES) answer = AttrResource(s, HTML_ATTR_SRC, DOC_SCAN_IMAGE);
      break;
    case HTML_TAG_INPUT: {
      const char* type = nullptr;
      int32_t n = 0;
      if ((s->options & DOC_SCAN_IMAGES) && Attr(s, HTML_ATTR_TYPE, &type, &n) && type != nullptr &&
          Str_SpanEqualsCStrNoCase(type, n, "image"))
        answer = AttrResource(s, HTML_ATTR_SRC, DOC_SCAN_IMAGE);
      break;
    }
    case HTML_TAG_LINK:
      if (s->options & DOC_SCAN_SHEETS) answer = LinkRule(s);
      break;
    case HTML_TAG_SCRIPT:
      if (s->options & DOC_SCAN_SCRIPTS) answer = ScriptRule(s);
      break;
    case HTML_TAG_OBJECT:
      answer = ObjectRule(s);
      break;
    default:
      break;
  }
  // The collector is shared by the tags of the scan, so it is emptied before the next one. Values
  // found with Attr are not used past this point.
  Doc_AttrCollectorClear(&s->attrs);
  return answer;
}

void EndRule(ModeScanner* s, const MarkupToken* t) {
  const HtmlElementInfo* info = PlainTag(t);
  if (info == nullptr) return;
  const int32_t tag = TagId(info);
  if (s->objectDepth > 0) {
    if (tag == HTML_TAG_OBJECT) --s->objectDepth;
    return;
  }
  // The first end tag with the same name ends the skip; nested elements of that name are not
  // counted, unlike objects.
  if (tag == s->skipUntil) s->skipUntil = -1;
}

// Sends a token from the tokenizer to its rule. An answer other than 0 marks the scan as failed
// and aborts the pump, which Doc_ScannerWrite then reports as -1.
int ScanToken(PipeSink*, const FilterToken* token, void* instance) {
  auto* s = static_cast<ModeScanner*>(instance);
  const auto* t = reinterpret_cast<const MarkupToken*>(token);
  int32_t answer = 0;
  switch (t->head.kind) {
    case XML_TOKEN_START_TAG:
    case XML_TOKEN_EMPTY_TAG:
      answer = StartRule(s, t);
      // An empty tag is a start and an end in one; without this, an empty object would leave the
      // depth at 1 and hide the rest of the page.
      if (answer == 0 && t->head.kind == XML_TOKEN_EMPTY_TAG) EndRule(s, t);
      break;
    case XML_TOKEN_END_TAG:
      EndRule(s, t);
      break;
    case XML_TOKEN_TEXT:
      // Text within skipped parts does not count as seen. The bit matters to the frameset rule,
      // which skips the page only while no text has come.
      if ((s->options & DOC_SCAN_NO_TEXT_YET) && s->skipUntil < 0 && s->objectDepth == 0 &&
          !Blank(reinterpret_cast<const char*>(t->name.data), t->name.length))
        s->options &= ~uint32_t(DOC_SCAN_NO_TEXT_YET);
      break;
    case XML_TOKEN_REFERENCE:
    case XML_TOKEN_CDATA:
      // Characters of the body; comments, DOCTYPE and processing
      // instructions show nothing.
      if (s->skipUntil < 0 && s->objectDepth == 0) s->options &= ~uint32_t(DOC_SCAN_NO_TEXT_YET);
      break;
    default:
      break;
  }
  if (answer == 0) return SINK_TOKEN_CONSUMED;
  s->failed = 1;
  return SINK_TOKEN_ABORT;
}

// Passes the reader's bytes to Doc_ScannerWrite and puts the number taken in length. It reports
// finished when the final bytes have been taken in full; a final write that stopped early is
// offered again.
uint32_t ScannerConsumer(LoadHandle, const char* data, int32_t* length, int32_t, int32_t,
                         int final, intptr_t user) {
  auto* s = reinterpret_cast<ModeScanner*>(user);
  const int32_t n = *length;
  const int32_t r = Doc_ScannerWrite(s, data, n, final);
  if (r < 0) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  *length = r < n ? r : n;
  return final && r >= n ? uint32_t(READER_FINISHED) : 0u;
}

// Nothing the options ask for can be found.
bool NothingToLoad(uint32_t options) {
  return (options & (DOC_SCAN_IMAGES | DOC_SCAN_SHEETS | DOC_SCAN_SCRIPTS)) == 0;
}

}  // namespace

void Doc_ScannerInitClass(ScannerClass* c, ReducedBuilder* builder) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->defaultOptions = DOC_SCAN_DEFAULT;
  const DocTypeHandler* base = &builder->html.base;
  c->mimeTypes = base->mimeTypes;
  c->schemes = base->schemes;
  c->charsetContext = base->charsetContext;
  c->resolverCallbacks = base->resolverCallbacks;
  Xml_TokenizerInitHtml(&c->tokenizerClass);
  // Held as a pointer and not copied, so hooks set on the builder after this call are the ones the
  // scanner uses. The builder has to outlive the class.
  c->hooks = &builder->modes;
}

// Prepares a scan over text given through Doc_ScannerWrite, without a reader; Doc_ScannerBegin
// adds the reader for a load. When the tokenizer cannot start, the charset and the base are given
// back and the answer is 0.
int Doc_ScannerBeginText(ModeScanner* s, const ScannerClass* c, StrAtom base, uint32_t options,
                         void* frame) {
  // Leaves the reader's handle null, which tells Doc_ScannerStep and Doc_ScannerEnd that there is
  // no reader to pump or close.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->scannerClass = c;
  s->options = options;
  // A skipUntil of -1 means nothing is being skipped, since tag ids start at 0.
  s->skipUntil = -1;
  s->budget = -1;
  s->frame = frame;
  // The scanner holds a reference of its own, as a base tag may replace this URL and the end
  // releases whichever is held then.
  s->base = base != nullptr ? Str_AtomAddRef(base) : nullptr;
  Cs_InitTextCharset(c->charsetContext, &s->charset);
  if (!Strm_InitFilter(&s->tokenizer.base.base, &c->tokenizerClass.base)) {
    Cs_TermTextCharset(&s->charset);
    if (s->base != nullptr) Str_AtomRelease(s->base);
    s->base = nullptr;
    return 0;
  }
  s->tokenizer.raw_detect = 1;  // SCRIPT, STYLE and the like hold no tags
  Strm_InitWriter(&s->writer, ScanToken);
  Strm_InitSink(&s->sink, &s->writer);
  Strm_InitPump(&s->pump, &s->tokenizer.base.base, &s->sink, s);
  Strm_InitSource(&s->source, nullptr, 0, -1, 0);
  Doc_AttrCollectorInit(&s->attrs, nullptr, nullptr);
  // The scan is over before it starts; Doc_ScannerWrite then takes any bytes without reading them.
  if (NothingToLoad(options)) s->done = 1;
  return 1;
}

int Doc_ScannerBegin(ModeScanner* s, const ScannerClass* c, ParserInstance* instance,
                     uint32_t options, void* frame) {
  LoadHandle load = instance->load;
  StrAtom url = load != nullptr && load->job != nullptr ? load->job->url : nullptr;
  if (!Doc_ScannerBeginText(s, c, url, options, frame)) return 0;
  // Replaces the -1 set by Doc_ScannerBeginText, so a run of the pump stops at the same budget as
  // the document's own handler allows.
  s->budget = instance->handler != nullptr ? Doc_HandlerBudget(instance->handler) : -1;
  if (load == nullptr) {
    s->done = 1;
    return 1;
  }
  // The same charset as the document's parse: its presets are kept.
  const ResolverPreset preset{instance->resolver.preset_charset, instance->resolver.preset_group};
  // The resolver is set up before the reader, which is given its address along with that of the
  // charset.
  Load_InitTypeResolver(&s->resolver, c->resolverCallbacks, load, &preset);
  Load_InitTextReader(&s->reader, load, ScannerConsumer, reinterpret_cast<intptr_t>(s),
                      &s->charset, &s->resolver);
  return 1;
}

void Doc_ScannerEnd(ModeScanner* s) {
  // The null class marks an ended scanner, so a second call returns here.
  if (s->scannerClass == nullptr) return;
  // The reader goes first because its consumer writes into the tokenizer and pump that are taken
  // down below.
  if (s->reader.handle != nullptr) Load_CloseReader(&s->reader);
  Load_InitTypeResolver(&s->resolver, nullptr, nullptr, nullptr);
  Doc_AttrCollectorClear(&s->attrs);
  Strm_TermPump(&s->pump);
  Strm_TermFilter(&s->tokenizer.base.base);
  Cs_TermTextCharset(&s->charset);
  if (s->base != nullptr) Str_AtomRelease(s->base);
  s->base = nullptr;
  s->scannerClass = nullptr;
}

// Pumps the reader once and answers 0 while there is more to scan. A failure also counts as done,
// so a broken scan does not hold back the end of the document in Doc_ReducedStep.
uint32_t Doc_ScannerStep(ModeScanner* s) {
  if (!s->done && s->reader.handle != nullptr) {
    const uint32_t bits = Load_PumpReader(&s->reader);
    if (bits & READER_FAILED) s->failed = 1;
    if (bits & (READER_FINISHED | READER_FAILED)) s->done = 1;
  }
  if (s->failed) s->done = 1;
  if (!s->done) return 0;
  return DOC_SCAN_DONE | (s->failed ? uint32_t(DOC_SCAN_FAILED) : 0u);
}

int32_t Doc_ScannerWrite(ModeScanner* s, const char* bytes, int32_t n, int final) {
  if (s->failed) return -1;
  // After the scan is over, the bytes are reported as taken, so the reader does not offer them
  // again.
  if (s->done) return n > 0 ? n : 0;
  // Missing or negative input counts as empty, but the final flag still reaches the tokenizer.
  if (n < 0 || bytes == nullptr) n = 0;
  Strm_InitSource(&s->source, reinterpret_cast<uint8_t*>(const_cast<char*>(bytes)), n, CS_UTF8,
                  final);
  const int result = Strm_RunPump(&s->pump, &s->source, s->budget);
  int32_t consumed = 0;
  if (result == STRM_PUMP_DONE) {
    consumed = n;
    s->done = 1;
  } else if (result == STRM_PUMP_PAUSED) {
    // The budget ran out: only the bytes read so far are reported, and the caller has to offer the
    // rest again.
    consumed = Strm_SourceWindow(&s->source)->read;
  } else {
    s->failed = 1;
    return -1;
  }
  return consumed;
}
