// Parses any bytes as a search-engine description file: the parse answers
// 1 or 0 with a matching reason, keeps what it read, and every form it kept
// builds a submission (or fails cleanly) for a short text with line breaks.
#include <cstdint>
#include <cstdlib>

#include "base/cs_names.h"
#include "base/mem.h"
#include "fuzz/one_region_heap.h"
#include "net/post_body.h"
#include "offline/savedforms/saved_forms.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzHeapReady() || size > 65536) return 0;
  SavedFormList list{};
  if (!Store_InitFormList(&list)) return 0;
  int32_t reason = 0;
  const int done = Store_ParseSearchEngineFile(&list, reinterpret_cast<const char*>(data),
                                               int32_t(size), 0, &reason);
  Check(done == 0 || done == 1);
  Check(done ? reason == SAVED_FORM_PARSE_DONE : reason != SAVED_FORM_PARSE_DONE);
  static const char kText[] = "a b&c\r\n\xC3\xA9\n~*";
  int forms = 0;
  if (SavedFormIter* iter = Store_FirstSavedForm(&list)) {
    do {
      ++forms;
      StrAtom url = nullptr;
      PostBody* body = nullptr;
      const int32_t r = Store_BuildSubmission(&list, iter->current, kText,
                                              int32_t(sizeof kText - 1), CS_UTF8, &url, &body);
      Check(r == SAVED_FORM_OK || r == SAVED_FORM_FAILED || r == SAVED_FORM_NO_MEMORY);
      Check(r == SAVED_FORM_OK ? url != nullptr : url == nullptr && body == nullptr);
      Check(body == nullptr || iter->form.method == SAVED_FORM_POST);
      if (url) Str_AtomRelease(url);
      if (body) Http_ReleasePostBody(body);
    } while (Store_NextSavedForm(iter));
    Store_FreeSavedFormIter(iter);
  }
  Store_ClearFormList(&list);
  return 0;
}
