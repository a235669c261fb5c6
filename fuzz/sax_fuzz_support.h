// What the SAX and WBXML fuzz targets share: handlers that check the events
// nest (endDocument at most once, never after a fatal error, with nothing
// open) and read every byte they are given, and a feed in random chunks
// that traps a parse that does not end or ends in anything but 2, 3 or 8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "markup/sax_parser.h"

namespace sax_fuzz {

struct Checker {
  int depth = 0;
  int end_documents = 0;
  int fatal = 0;
};

inline Checker* Of(HandlerRef* ref) { return static_cast<Checker*>(ref->context); }

inline void Touch(const uint8_t* bytes, intptr_t length) {
  volatile uint8_t sink = 0;
  for (intptr_t k = 0; k < length; ++k) sink = sink ^ bytes[k];
}

inline int StartElement(HandlerRef* ref, const SaxText* uri, const SaxText* local,
                        const SaxText* qname, SaxAttributes* attributes) {
  Touch(uri->bytes, uri->length);
  Touch(local->bytes, local->length);
  Touch(qname->bytes, qname->length);
  Xml_AttrLock(attributes);
  for (int32_t i = 0; i < Xml_AttrCount(attributes); ++i) {
    for (int which = 0; which < 3; ++which) {
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      if (!Xml_AttrGet(attributes, i, &bytes, &length, which) || length < 0) std::abort();
      Touch(bytes, length);
    }
  }
  Xml_AttrUnlock(attributes);
  ++Of(ref)->depth;
  return 0;
}
inline int EndElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*) {
  if (--Of(ref)->depth < 0) std::abort();
  return 0;
}
inline int Characters(HandlerRef*, const uint8_t* text, int32_t, int32_t length) {
  if (length < 0) std::abort();
  Touch(text, length);
  return 0;
}
inline int Pi(HandlerRef*, const SaxText* target, const SaxText* data) {
  Touch(target->bytes, target->length);
  Touch(data->bytes, data->length);
  return 0;
}
inline int EndDocument(HandlerRef* ref) {
  Checker* checker = Of(ref);
  if (checker->end_documents++ > 0 || checker->fatal || checker->depth != 0) std::abort();
  return 0;
}
inline int Fatal(HandlerRef* ref, const SaxException*) {
  Of(ref)->fatal = 1;
  return 0;
}

inline const ContentHandler kContent = {nullptr,    nullptr,    EndDocument, StartElement,
                                        EndElement, Characters, Characters,  Pi,
                                        nullptr,    nullptr,    nullptr,     nullptr};
inline const ErrorHandler kError = {nullptr, nullptr, nullptr, Fatal};

// Feeds bytes in chunks of 1 to max_chunk bytes drawn from seed, the input
// in `charset`.
inline void Feed(SaxParser* parser, std::vector<uint8_t>* bytes, uint32_t seed, int32_t max_chunk,
                 int32_t budget, int32_t charset = 31) {
  Checker checker;
  HandlerRef content{&kContent, &checker}, error{&kError, &checker};
  parser->content_handler = &content;
  parser->error_handler = &error;
  SaxInputSource input;
  Xml_InitInputSource(&input, bytes->data(), 0, charset, 0);
  int32_t end = 0;
  int result = SAX_AGAIN;
  size_t calls = 0;
  while (result == SAX_AGAIN) {
    seed = seed * 1103515245u + 12345u;
    end += 1 + int32_t((seed >> 16) % uint32_t(max_chunk));
    int final = end >= int32_t(bytes->size());
    if (final) end = int32_t(bytes->size());
    Xml_SetInputData(&input, bytes->data(), end, final);
    for (;;) {
      ByteWindow* window = Strm_SourceWindow(&input.pipe);
      int32_t read = window->read;
      uint32_t state = parser->state;
      result = Xml_Parse(parser, &input, budget);
      if (++calls > 8 * bytes->size() + 64) std::abort();  // no progress: a hang
      if (result != SAX_AGAIN) break;
      if (window->read == read && parser->state == state) {
        if (final) std::abort();  // final input must always move on
        break;
      }
    }
  }
  if (result != SAX_FINISHED && result != SAX_NO_MEMORY && result != SAX_FATAL) std::abort();
  if (result == SAX_FINISHED && checker.end_documents != 1) std::abort();
  if (result == SAX_FATAL && checker.end_documents != 0) std::abort();
  Xml_TermInputSource(&input);
  parser->content_handler = parser->error_handler = nullptr;
}

}  // namespace sax_fuzz
