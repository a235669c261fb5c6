// The markup side of the text builder's reference expansion
// (base/text_build.h): the tokenizer's reference scanner and the five XML
// character names, installed into the builder once at engine start, and the
// entity hook through which the HTML and feed builders let the builder
// resolve the entity table's names.
//
// Does not: expand, convert or allocate; resolve numeric references (the
// builder does); know entities a document declares (those come through a
// parser's own hook).
#pragma once

#include <cstdint>

#include "base/text_build.h"

// The reference at bytes[0] == '&', scanned as the tokenizer scans it with
// `mode` as its mode word (the builder composes it) and the text complete:
// 1 and *out, or 0 when the bytes hold no usable reference there.
int Xml_ScanTextReference(const uint8_t* bytes, int32_t n, int32_t mode, CsReference* out);

// Installs the scanner and Xml_DecodeNamedChar in the builder.
void Xml_InstallTextScanners();

// A TextConverter lookup hook: the entity table's names with their exact
// spelling; a name without ";" only where its record allows it.
int Doc_EntityLookupHook(TextConverter* converter, const char* name, int32_t n, int semicolon,
                         uint32_t* out_code, uint32_t flags);
