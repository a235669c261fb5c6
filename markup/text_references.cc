/*
 * Adapts the tokenizer's reference scanner and the entity lookup to the callbacks the text builder
 * takes.
 */
#include "markup/text_references.h"

#include "markup/tokenizer.h"
#include "markup/vocabulary.h"

int Xml_ScanTextReference(const uint8_t* bytes, int32_t n, int32_t mode, CsReference* out) {
  if (n < 1 || bytes[0] != '&') return 0;
  MarkupToken token;
  uint32_t flags = static_cast<uint32_t>(mode);
  int32_t code = 0;
  // Passing 1 for final makes a name that reaches the end of the bytes complete, instead of a
  // request for more.
  int result = Xml_ScanReference(bytes, n, 1, flags, &token, &flags, &code);
  // A malformed reference comes back as text (or dropped): not one.
  if (result != XML_STEP_TOKEN || token.head.kind != XML_TOKEN_REFERENCE) return 0;
  out->length = token.head.length;
  out->name = reinterpret_cast<const char*>(token.name.data);
  out->name_length = token.name.length;
  // The length counts "&" and any ";": "&lt;" has 4 > 2 + 1, while "&lt" has only 3.
  out->semicolon = token.head.length > token.name.length + 1;
  return 1;
}

void Xml_InstallTextScanners() {
  Cs_SetMarkupScanner(Xml_ScanTextReference, Xml_DecodeNamedChar);
}

int Doc_EntityLookupHook(TextConverter*, const char* name, int32_t n, int semicolon,
                         uint32_t* out_code, uint32_t) {
  return Doc_ResolveNamedCharacter(name, n, semicolon, out_code);
}
