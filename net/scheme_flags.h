// Scheme flags and engine-wide URL options: the words that tell the URL
// module and the loader how URLs of a scheme are escaped, resolved and
// loaded. Kept apart so that the generated scheme table can name them.
#pragma once

#include <cstdint>

enum : uint32_t {
  URL_SCHEME_HIERARCHICAL = 0x01,    // references resolve against a base; the path is normalised
  URL_SCHEME_ESCAPE = 0x02,          // references are converted to the URL charset and escaped
  URL_SCHEME_VERBATIM = 0x04,        // references are resolved unchanged
  URL_SCHEME_SPLIT_FRAGMENT = 0x08,  // a load request keeps the fragment apart from its URL
  URL_SCHEME_IDN_HOST = 0x10,        // the host may be an internationalised name
  // http:, https: and file:.
  URL_SCHEME_WEB =
      URL_SCHEME_HIERARCHICAL | URL_SCHEME_ESCAPE | URL_SCHEME_SPLIT_FRAGMENT | URL_SCHEME_IDN_HOST,
};

// Registry options (SchemeRegistry::options).
enum : uint32_t {
  URL_OPT_UTF8 = 1,  // references are escaped in UTF-8 instead of the document charset
  URL_OPT_IDN = 2,   // internationalised host names are converted
};
