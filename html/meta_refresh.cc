// META refresh and the Refresh header (see meta_refresh.h).
#include "html/meta_refresh.h"

#include "base/bytes.h"
#include "base/strings.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/html_layout.h"
#include "markup/attr_values.h"
#include "net/http_headers.h"
#include "net/url.h"

namespace {

bool HasRefresh(const PageObject* page) { return page->refresh_delay >= 0; }

}  // namespace

int Html_SetRefresh(HtmlLayoutState* s, PageObject* page, const char* url, int32_t length,
                    int32_t delay_ms) {
  StrAtom target = nullptr;
  const HtmlPageContext& c = s->page;
  if (url && length > 0 && c.schemes) {
    int32_t r = Url_ResolveAndEncode(c.base_url, url, length, c.charset, c.charset, c.schemes,
                                     &target);
    if (r == -6) return 0;
    if (r != 0) target = nullptr;
  }
  if (!target) {
    // No address, or one that is none: the document reloads itself.
    StrAtom own = page->frame ? Frm_GetDocumentUrl(page->frame) : nullptr;
    if (!own) own = c.base_url;
    target = own ? Str_AtomAddRef(own) : nullptr;
  }
  if (page->refresh_url) Str_AtomRelease(page->refresh_url);
  page->refresh_url = target;
  page->refresh_delay = delay_ms;
  if (delay_ms == 0) page->flags |= PAGE_REFRESH_KIND;
  return 1;
}

int Html_ApplyRefresh(HtmlLayoutState* s, PageObject* page, const char* content, int32_t length) {
  int32_t delay = -1;
  const char* url = nullptr;
  int32_t url_length = 0;
  if (!Doc_ParseRefreshContent(content, length, &delay, &url, &url_length)) return 1;
  return Html_SetRefresh(s, page, url, url_length, delay);
}

int Html_MetaStart(HtmlLayoutState* s, PageObject* page, CellRef node) {
  if (!page) return 1;
  const char* equiv = nullptr;
  const char* content = nullptr;
  int32_t equiv_length = 0, content_length = 0;
  if (!Html_GetAttribute(s, node, "http-equiv", &equiv, &equiv_length) || !equiv) return 1;
  if (!Html_GetAttribute(s, node, "content", &content, &content_length) || !content) return 1;
  if (!Str_SpanEqualsCStrNoCase(equiv, equiv_length, "refresh")) return 1;
  // A later refresh of the same document is ignored.
  if (HasRefresh(page)) return 1;
  return Html_ApplyRefresh(s, page, content, content_length);
}

int Html_ApplyRefreshHeader(HtmlLayoutState* s, PageObject* page, LoadHandle load,
                            int header_wins) {
  if (!page || !load || (HasRefresh(page) && !header_wins)) return 1;
  StrBuf block = Load_GetHeaderBlock(load);
  if (!block) return 1;
  HttpSpan value{static_cast<const char*>(*block), Str_BufLength(block)};
  if (!Http_FindHeader(&value, "refresh:", 0)) return 1;
  return Html_ApplyRefresh(s, page, value.data, value.length);
}
