// Routing a built submission to its frame or to a new window.
#include <cstring>

#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/forms/forms.h"
#include "net/loader.h"

namespace {

constexpr intptr_t kOpenedByForm = 2;  // the open-window message's kind for a form

}  // namespace

int Form_Submit(FormStore* store, const FormSubmitContext* context, CellRef form, CellRef submitter,
                int is_image, int32_t x, int32_t y, int by_script, intptr_t extra) {
  FrameRecord* frame = context->frame;
  if (frame == nullptr) return 0;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  if (!Form_BuildSubmitRequest(store, context, &request, form, submitter, is_image, x, y,
                               by_script))
    return 0;
  const StrAtom target = Form_Form(store, form)->target;
  FrameRecord* to = target == nullptr || Str_AtomLength(target) == 0
                        ? frame
                        : Page_ResolveTarget(frame->view, frame, target);
  int posted;
  if (to != nullptr) {
    posted = Frm_LoadRequest(to, frame, &request, extra);
  } else {
    Frm_PrepareRequest(frame, &request);
    posted = Eng_PostOpenWindow(frame->view->engine, frame, target, nullptr, kOpenedByForm,
                                &request, 0, 0, nullptr, nullptr);
  }
  Load_FreeRequest(&request);
  return posted;
}

int Form_SubmitFromControl(FormStore* store, const FormSubmitContext* context, CellRef control,
                           intptr_t extra) {
  const CellRef form = Form_ParentForm(store, control);
  if (form == 0) return 0;
  return Form_Submit(store, context, form, control, 0, 0, 0, 0, extra);
}
