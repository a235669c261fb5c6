// Class flags of MIME types: what kind of content a type id stands for.
// Kept apart so that the generated type table can name them.
#pragma once

#include <cstdint>

enum : uint32_t {
  MIME_CLASS_TEXT = 0x01,       // the body is text and gets a charset
  MIME_CLASS_IMAGE = 0x02,      // an image
  MIME_CLASS_XML = 0x04,        // XML
  MIME_CLASS_HTML = 0x08,       // HTML
  MIME_CLASS_WML = 0x10,        // WML
  MIME_CLASS_DRM = 0x20,        // DRM-wrapped content
  MIME_CLASS_MULTIPART = 0x40,  // multipart
  MIME_CLASS_WILDCARD = 0x80,   // a type/* name: never the result of an exact name lookup
};
