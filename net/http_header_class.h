// Classes of the built-in HTTP header names (net/http_headers.names): which
// kind of message a header belongs to. Kept apart so that the generated
// header table can name them.
#pragma once

#include <cstdint>

enum : uint32_t {
  HTTP_CLASS_GENERAL = 0,   // requests and responses alike
  HTTP_CLASS_REQUEST = 1,   // sent by the client
  HTTP_CLASS_RESPONSE = 2,  // sent by the server
  HTTP_CLASS_ENTITY = 3,    // describes the body
};
