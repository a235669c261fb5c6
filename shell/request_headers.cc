/*
 * Builds the default Accept and Accept-Language lines as one text block and hands it to the HTTP
 * library, choosing by WML support and user language.
 */
#include "shell/request_headers.h"

#include "device/system.h"
#include "net/http_library.h"

namespace {

constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kLangJapanese = 0x11;

}  // namespace

std::string Shell_BuildRequestHeaders(int use_wml, uint16_t language_id) {
  std::string block;
  if (use_wml) {
    // The profile is the XHTML Mobile Profile's published namespace.
    block =
        "Accept: application/vnd.wap.xhtml+xml, application/xhtml+xml; "
        "profile=\"http://www.wapforum.org/xhtml\", text/vnd.wap.wml, "
        "image/vnd.wap.wbmp, */*\r\n";
  } else {
    block = "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
  }
  // The mask drops the sublanguage bits: 0x0411 & 0x3FF is 0x11, Japanese, while 0x0409 leaves
  // 0x09 and gets English alone.
  block += (language_id & kPrimaryLanguageMask) == kLangJapanese ? "Accept-Language: ja,en\r\n"
                                                                 : "Accept-Language: en\r\n";
  return block;
}

int Shell_SetRequestHeaders(HttpLibrary* library, int use_wml) {
  // Without a library nothing is sent, yet the answer still reflects use_wml.
  if (library) {
    const std::string block = Shell_BuildRequestHeaders(use_wml, GetUserDefaultLangID());
    Http_SetAcceptHeader(library, block.c_str());
  }
  return use_wml ? 1 : 0;
}
