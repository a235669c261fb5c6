// DOMExceptions and the inhibited-operation error.
#include "bindings/dom_exceptions.h"

#include "base/bytes.h"
#include "script/errors.h"

namespace {

// Both pointers refer to string literals, so the texts handed out by the two lookups below live as
// long as the program and are not freed by callers.
struct ExceptionText {
  const char* name;
  const char* message;
};

// By code - 1.
constexpr ExceptionText kTexts[] = {
    {"INDEX_SIZE_ERR", "index or size is negative, or greater than the allowed value"},
    {"DOMSTRING_SIZE_ERR", "the specified range of text does not fit into a DOMString"},
    {"HIERARCHY_REQUEST_ERR", "any node is inserted somewhere it doesn't belong"},
    {"WRONG_DOCUMENT_ERR",
     "a node is used in a different document than the one that created it (that doesn't "
     "support it)"},
    {"INVALID_CHARACTER_ERR", "an invalid character is specified, such as in a name."},
    {"NO_DATA_ALLOWED_ERR", "data is specified for a node which does not support data"},
    {"NO_MODIFICATION_ALLOWED_ERR",
     "an attempt is made to modify an object where modifications are not allowed"},
    {"NOT_FOUND_ERR",
     "an attempt was made to reference a node in a context where it does not exist"},
    {"NOT_SUPPORTED_ERR", "the implementation does not support the type of object requested"},
    {"INUSE_ATTRIBUTE_ERR", "an attempt is made to add an attribute that is already inuse elsewhere"},
};
// Counted from the table, so a row added at the end extends the accepted range; a row put in
// between would shift the texts of the codes after it.
constexpr int32_t kCodes = int32_t(sizeof kTexts / sizeof kTexts[0]);

// Code 8 reads kTexts[7], NOT_FOUND_ERR; 0 and 11 both fail the range test and give null.
const ExceptionText* TextOf(int32_t code) {
  return code >= 1 && code <= kCodes ? &kTexts[code - 1] : nullptr;
}

// A new Error with its own "name" and "message" (no attribute bits), thrown;
// the lock the creation gave is dropped after the throw.
int32_t Raise(ScriptContext* context, const char* name, const char* message) {
  JsObject error = Js_NewErrorObject(context, 0);
  if (error == 0) return 0;
  // A string that cannot be made ends the script; the property goes missing.
  Js_DefineStringProperty(context, error, "name", 4, name, Str_Length(name), 0);
  // The 7 is the byte length of "message", as 4 is of "name", and must change with the literal.
  Js_DefineStringProperty(context, error, "message", 7, message, Str_Length(message), 0);
  Js_ThrowObject(context, error);
  // Dropping this lock before the throw could free the object while it is still needed.
  return Js_AdjustLock(context->runtime, error, -1);
}

}  // namespace

const char* Bind_DomExceptionName(int32_t code) {
  const ExceptionText* text = TextOf(code);
  // An empty text instead of null lets Raise measure the result without a check.
  return text != nullptr ? text->name : "";
}

const char* Bind_DomExceptionMessage(int32_t code) {
  const ExceptionText* text = TextOf(code);
  return text != nullptr ? text->message : "";
}

int32_t Bind_ThrowDomException(ScriptContext* context, int32_t code) {
  return Raise(context, Bind_DomExceptionName(code), Bind_DomExceptionMessage(code));
}

// Goes past the code table, so no DOMException code leads to this error.
int32_t Bind_ThrowInhibited(ScriptContext* context) {
  return Raise(context, "Error", "operation is inhibited");
}
