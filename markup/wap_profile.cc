#include "markup/wap_profile.h"

#include "net/mime.h"
#include "net/mime_flags.h"

const char kDocWapAcceptLine[] =
    "Accept: multipart/mixed, application/vnd.wap.xhtml+xml, "
    "application/xhtml+xml;profile=\"http://www.wapforum.org/xhtml\", text/vnd.wap.wml, "
    "image/vnd.wap.wbmp, */*\r\n";

int32_t Doc_WapDecideContentType(ContentTypeResolver* resolver, int final) {
  int32_t decided = Load_DecideContentType(resolver, final);
  // A declared XHTML type may come back as itself (the sniff said only
  // HTML) or as text/html: either way the profile builds it as XHTML.
  if (decided != MIME_TEXT_HTML && decided != resolver->declared_type) return decided;
  const MimeRegistry* types = resolver->callbacks ? resolver->callbacks->mime_registry : nullptr;
  int32_t declared = resolver->declared_type;
  constexpr uint32_t kXhtmlFlags = MIME_CLASS_HTML | MIME_CLASS_XML;
  if (types != nullptr && declared >= 0 &&
      Mime_TestTypeFlags(types, declared, kXhtmlFlags) == kXhtmlFlags)
    return MIME_APPLICATION_XHTML_XML;
  return decided;
}
