// The exceptions member bodies raise: the DOMExceptions of codes 1-10 and
// the fixed "operation is inhibited" error of a refused permission. Both
// are plain objects of the engine's Error class with the prototype of Error:
// there is no DOMException constructor or prototype and no numeric "code"
// property; a script tells them apart by "name". "name" and "message" are
// ordinary own properties a script may overwrite or delete.
//
// Does not: mark the native call failed; the caller returns its own
// failure. The raise only leaves the context with a pending exception.
#pragma once

#include <cstdint>

#include "script/runtime.h"

// DOMException codes that exist (later levels' codes 11 and up do not).
enum : int32_t {
  DOM_INDEX_SIZE_ERR = 1,
  DOM_DOMSTRING_SIZE_ERR = 2,
  DOM_HIERARCHY_REQUEST_ERR = 3,
  DOM_WRONG_DOCUMENT_ERR = 4,
  DOM_INVALID_CHARACTER_ERR = 5,
  DOM_NO_DATA_ALLOWED_ERR = 6,
  DOM_NO_MODIFICATION_ALLOWED_ERR = 7,
  DOM_NOT_FOUND_ERR = 8,
  DOM_NOT_SUPPORTED_ERR = 9,
  DOM_INUSE_ATTRIBUTE_ERR = 10,
};

// Raises the DOMException of `code` (outside 1-10: empty name and message).
// Answers the exception object's remaining lock count, 0 when it could not
// be made (nothing is raised then).
int32_t Bind_ThrowDomException(ScriptContext* context, int32_t code);
// Raises {name "Error", message "operation is inhibited"}; the same answer.
int32_t Bind_ThrowInhibited(ScriptContext* context);
// The name and message texts of a code ("" outside 1-10).
const char* Bind_DomExceptionName(int32_t code);
const char* Bind_DomExceptionMessage(int32_t code);
