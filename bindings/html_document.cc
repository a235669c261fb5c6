// The document's values and objects and the style objects of elements.
#include "bindings/html_document.h"

#include <cstring>
#include <string>

#include "bindings/css_bindings.h"
#include "bindings/dom_props.names.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"

namespace {

// The owned-object variants of an element's and a document's CSS objects:
// an element's inline and computed style, a document's style-sheet list.
enum : int {
  kOwnedInlineStyle = 0,
  kOwnedCurrentStyle = 1,
  kOwnedStyleSheetList = 2 + (HOST_KIND_STYLE_SHEET_LIST & 255),
};

std::string PropName(const PropertyRecord* record) {
  return std::string(kDomPropTable.names + record->name.name_offset, size_t(record->name.length));
}

}  // namespace

int Bind_HtmlStyleOrLocation(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                             const PropertyRecord* record, JsValue* value, int mode) {
  const std::string name = PropName(record);
  if (value == nullptr) return name == "location";  // only location takes writes
  if (env == nullptr) return 1;
  if (mode != BIND_MODE_GET) {
    if (name == "location") Bind_AssignLocation(context, object, value);
    return 1;
  }
  int variant = -1;
  int32_t kind = 0;
  if (name == "style") {
    variant = kOwnedInlineStyle;
    kind = HOST_KIND_CSS2_PROPERTIES;
  } else if (name == "currentStyle") {
    variant = kOwnedCurrentStyle;
    kind = HOST_KIND_CURRENT_STYLE;
  } else if (name == "styleSheets") {
    variant = kOwnedStyleSheetList;
    kind = HOST_KIND_STYLE_SHEET_LIST;
  }
  if (variant < 0) return 1;
  Bind_WrapOwned(&env->wrappers, context, object, variant, kind, value);
  return 1;
}
