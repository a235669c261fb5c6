/*
 * Records a SAX parse as text, so that two runs can be compared as strings. Each callback finds
 * its SaxTrace through a context pointer and appends one line per event, in the order the parser
 * reports them. Attach wires the callbacks to a parser and has to run before SaxFeed, which pushes
 * a document through in chosen chunks. Since text may arrive split differently from run to run,
 * the merging methods join neighbouring text lines afterwards and leave the raw lines untouched.
 */
#include "markup/tests/sax_trace.h"

#include <cstdlib>

#include "base/cs_names.h"

namespace {

// The cast is unchecked: it holds only because Attach registers every handler table with the
// SaxTrace itself as context.
SaxTrace* Of(HandlerRef* ref) { return static_cast<SaxTrace*>(ref->context); }
// Copies by explicit length, so the bytes need no terminator; the pointer must not be null.
std::string S(const SaxText* text) {
  return std::string(reinterpret_cast<const char*>(text->bytes), size_t(text->length));
}
std::string S(const uint8_t* bytes, int32_t start, int32_t length) {
  return std::string(reinterpret_cast<const char*>(bytes) + start, size_t(length));
}
std::string Name(const SaxText* uri, const SaxText* local, const SaxText* qname) {
  return "{" + S(uri) + "}" + S(local) + " " + S(qname);
}

int StartDocument(HandlerRef* ref) {
  Of(ref)->lines.push_back("startDocument");
  return 0;
}
int EndDocument(HandlerRef* ref) {
  Of(ref)->lines.push_back("endDocument");
  return 0;
}
// An attribute with namespace u, local name a, qualified name x:a and value 1 is written as "
// [{u}a x:a=1]"; one without a namespace gets "-" in place of the braces.
int StartElement(HandlerRef* ref, const SaxText* uri, const SaxText* local, const SaxText* qname,
                 SaxAttributes* attributes) {
  std::string line = "startElement " + Name(uri, local, qname);
  // The lock spans the whole loop because Xml_AttrGet hands out pointers to attribute bytes; each
  // part is copied into a string before the unlock.
  Xml_AttrLock(attributes);
  for (int32_t i = 0; i < Xml_AttrCount(attributes); ++i) {
    const uint8_t* bytes;
    int32_t q, l, v;
    std::string parts[3];
    for (int which = 0; which < 3; ++which) {
      // The index picks the part, 0 for qualified name, 1 for local name, 2 for value, and the
      // matching length variable is filled with it.
      Xml_AttrGet(attributes, i, &bytes, which == 0 ? &q : which == 1 ? &l : &v, which);
      parts[which] = S(bytes, 0, which == 0 ? q : which == 1 ? l : v);
    }
    const std::string* ns = Xml_AttrNamespace(attributes, i);
    line += " [" + (ns ? "{" + *ns + "}" : std::string("-")) + parts[1] + " " + parts[0] + "=" +
            parts[2] + "]";
  }
  Xml_AttrUnlock(attributes);
  Of(ref)->lines.push_back(line);
  // The line is already stored at this point, so the element shows in the trace even when the
  // answer interrupts the parse. A pause takes precedence over start_answer.
  return Of(ref)->pause_on_start ? SAX_PAUSE : Of(ref)->start_answer;
}
int EndElement(HandlerRef* ref, const SaxText* uri, const SaxText* local, const SaxText* qname) {
  Of(ref)->lines.push_back("endElement " + Name(uri, local, qname));
  return 0;
}
int Characters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  Of(ref)->lines.push_back("characters " + S(text, start, length));
  return 0;
}
int Ignorable(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  Of(ref)->lines.push_back("ignorableWhitespace " + S(text, start, length));
  return 0;
}
int Pi(HandlerRef* ref, const SaxText* target, const SaxText* data) {
  Of(ref)->lines.push_back("processingInstruction " + S(target) + " " + S(data));
  return 0;
}
int StartPrefix(HandlerRef* ref, const SaxText* prefix, const SaxText* uri) {
  Of(ref)->lines.push_back("startPrefixMapping " + S(prefix) + " " + S(uri));
  return 0;
}
int EndPrefix(HandlerRef* ref, const SaxText* prefix) {
  Of(ref)->lines.push_back("endPrefixMapping " + S(prefix));
  return 0;
}
int Locator(HandlerRef* ref, const SaxLocator* locator) {
  std::string ids;
  // If either id is set, both are printed, so an empty one shows as a bare label.
  if (!locator->public_id.empty() || !locator->system_id.empty())
    ids = " public=" + locator->public_id + " system=" + locator->system_id;
  Of(ref)->lines.push_back("setDocumentLocator" + ids);
  return 0;
}
int Comment(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  Of(ref)->lines.push_back("comment " + S(text, start, length));
  return 0;
}
int StartCdata(HandlerRef* ref) {
  Of(ref)->lines.push_back("startCDATA");
  return 0;
}
int EndCdata(HandlerRef* ref) {
  Of(ref)->lines.push_back("endCDATA");
  return 0;
}
int StartDtd(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
             const SaxText* system_id) {
  Of(ref)->lines.push_back("startDTD " + S(name) + " " + S(public_id) + " " + S(system_id));
  return 0;
}
int EndDtd(HandlerRef* ref) {
  Of(ref)->lines.push_back("endDTD");
  return 0;
}
int StartEntity(HandlerRef* ref, const SaxText* name) {
  Of(ref)->lines.push_back("startEntity " + S(name));
  return 0;
}
int EndEntity(HandlerRef* ref, const SaxText* name) {
  Of(ref)->lines.push_back("endEntity " + S(name));
  return 0;
}
int Fatal(HandlerRef* ref, const SaxException* exception) {
  std::string id = exception ? exception->id : "(none)";
  std::string prefix = kSaxExceptionPrefix;
  // rfind with position 0 is a starts-with test, so the prefix is cut only from the front and
  // other ids stay whole.
  if (id.rfind(prefix, 0) == 0) id = id.substr(prefix.size());
  Of(ref)->lines.push_back("fatalError " + id);
  return 0;
}
int IsEmpty(SaxCallbacks* callbacks, const SaxText*, const SaxText* local, const SaxText*) {
  return static_cast<SaxTrace*>(callbacks->context)->empty_element && S(local) == "br";
}

void Encoding(SaxCallbacks* callbacks, int32_t charset) {
  auto* trace = static_cast<SaxTrace*>(callbacks->context);
  trace->lines.push_back("encodingDeclared " + std::to_string(charset));
  // follow_input is set only while SaxFeed runs with this trace as follower; otherwise the
  // declaration is just logged.
  if (trace->follow_input != nullptr) Xml_SetInputCharset(trace->follow_input, charset);
}
// The name is taken by length, while out is read as a terminated string; it is logged and left
// unchanged.
int Resolve(SaxCallbacks* callbacks, uint8_t* out, const uint8_t* name, int32_t name_length,
            int32_t charset, int32_t) {
  static_cast<SaxTrace*>(callbacks->context)
      ->lines.push_back("resolveEntity " + std::string(reinterpret_cast<const char*>(name),
                                                       size_t(name_length)) +
                        " " + reinterpret_cast<const char*>(out) + " in " + std::to_string(charset));
  return 0;
}

// The tables are filled by position, so the order must match the struct fields. Several callbacks
// share a signature, and swapping two of those would still compile.
const ContentHandler kContent = {nullptr, StartDocument, EndDocument, StartElement,
                                 EndElement, Characters,  Ignorable,  Pi,
                                 nullptr,    StartPrefix, EndPrefix,  Locator};
const LexicalHandler kLexical = {nullptr, Comment, StartCdata,  EndCdata,
                                 StartDtd, EndDtd, StartEntity, EndEntity};
const ErrorHandler kError = {nullptr, nullptr, nullptr, Fatal};

// The kind keeps its trailing space, so cutting kind.size() characters leaves just the text. It is
// not written when the answer is false.
bool Mergeable(const std::string& line, std::string* kind) {
  for (const char* k : {"characters ", "ignorableWhitespace "}) {
    if (line.rfind(k, 0) == 0) {
      *kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace

// The parser is given addresses of members of this object, so the trace must stay in place and
// outlive the parse. resolve_entities is read here and must be set beforehand, whereas the other
// flags are read as events arrive.
void SaxTrace::Attach(SaxParser* parser) {
  Xml_SetContentHandler(&content, &kContent, this);
  Xml_SetErrorHandler(&error, &kError, this);
  Xml_SetLexicalHandler(&lexical, &kLexical, this);
  parser->content_handler = &content;
  parser->error_handler = &error;
  std::string name = std::string(kSaxPropertyPrefix) + "lexical-handler";
  Xml_SetProperty(parser, name.data(), int32_t(name.size()), reinterpret_cast<intptr_t>(&lexical));
  callbacks.context = this;
  callbacks.isEmptyElement = IsEmpty;
  callbacks.encodingDeclared = Encoding;
  if (resolve_entities) callbacks.resolveEntity = Resolve;
  name = std::string(kSaxOwnPropertyPrefix) + "callbacks";
  Xml_SetProperty(parser, name.data(), int32_t(name.size()),
                  reinterpret_cast<intptr_t>(&callbacks));
}

// Joins neighbours of the same kind only: "characters ab" then "characters cd" becomes "characters
// abcd", but ignorable whitespace after them starts a new line.
std::vector<std::string> SaxTrace::Merged() const {
  std::vector<std::string> out;
  std::string last_kind;
  for (const std::string& line : lines) {
    std::string kind;
    if (Mergeable(line, &kind) && !out.empty() && kind == last_kind) {
      out.back() += line.substr(kind.size());
      continue;
    }
    // Any other event clears the kind, so text on either side of it stays separate.
    last_kind = Mergeable(line, &kind) ? kind : "";
    out.push_back(line);
  }
  return out;
}

std::string SaxTrace::Joined(bool merged) const {
  std::string out;
  for (const std::string& line : merged ? Merged() : lines) out += line + "\n";
  return out;
}

// Unlike Merged, treats both text kinds as one run: "characters a", "ignorableWhitespace b",
// "endDocument" gives "text ab" and then "endDocument".
std::string SaxTrace::TextMerged() const {
  std::string out;
  bool in_text = false;
  for (const std::string& line : lines) {
    std::string kind;
    if (Mergeable(line, &kind)) {
      if (!in_text) out += "text ";
      out += line.substr(kind.size());
      in_text = true;
      continue;
    }
    if (in_text) out += "\n";
    in_text = false;
    out += line + "\n";
  }
  // A run that reaches the end of the trace has no following event to close its line.
  if (in_text) out += "\n";
  return out;
}

// The cuts are ascending end offsets, not chunk lengths: 10 bytes with cuts 3 and 7 are offered as
// the first 3, 7 and then 10 bytes. Returns the answer of the last Xml_Parse call.
int SaxFeed(SaxParser* parser, const std::string& bytes, const std::vector<size_t>& cuts,
            int32_t budget, int* parse_calls, int32_t charset, SaxTrace* follower) {
  // The parser reads the bytes in place: keep one copy that grows chunk by chunk.
  std::string buffer = bytes;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  SaxInputSource input;
  Xml_InitInputSource(&input, data, 0, charset, 0);
  if (follower != nullptr) follower->follow_input = &input;
  int calls = 0;
  int result = SAX_AGAIN;
  std::vector<size_t> ends = cuts;
  // Guarantees a final chunk, even for empty input or no cuts.
  ends.push_back(bytes.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    bool final = i + 1 == ends.size();
    Xml_SetInputData(&input, data, int32_t(ends[i]), final ? 1 : 0);
    for (;;) {
      ByteWindow* window = Strm_SourceWindow(&input.pipe);
      // Progress is judged by read position and parser state together, as a call may change state
      // without consuming bytes.
      int32_t read_before = window->read;
      uint32_t state_before = parser->state;
      result = Xml_Parse(parser, &input, budget);
      ++calls;
      if (result != SAX_AGAIN) break;
      // Call again while a call made progress; a final chunk always does.
      if (!final && window->read == read_before && parser->state == state_before) break;
    }
    if (result != SAX_AGAIN) break;
  }
  Xml_TermInputSource(&input);
  // The input is local to this call, so the follower must not keep its address.
  if (follower != nullptr) follower->follow_input = nullptr;
  if (parse_calls) *parse_calls = calls;
  return result;
}

// The directory is created on first use, shared by later callers and removed at program exit.
const std::filesystem::path& SaxScratchDir() {
  struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    bool owned = false;
    Scratch() {
      std::string pattern = (dir / "lark_sax_XXXXXX").string();
      // mkdtemp rewrites the pattern in place. If it fails, dir remains the system temp directory
      // and owned stays false, which keeps the destructor from deleting that.
      if (mkdtemp(pattern.data()) != nullptr) {
        dir = pattern;
        owned = true;
      }
    }
    ~Scratch() {
      // The error_code overload reports failure without throwing a filesystem error out of the
      // destructor.
      std::error_code ignored;
      if (owned) std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}
