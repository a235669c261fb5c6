// Routing a built submission to its frame or to a new window.
#include <cstring>

#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/forms/forms.h"
#include "markup/doc_list.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/frame_draw.h"
#include "port/ui/native_control.h"

namespace {

// Sends a form's data to its destination and gives form stores their callbacks for native
// controls. Form_InitFrameHost stores the frame as the context, and each callback casts it back to
// reach the frame's drawing state or its engine. Form_Submit builds one request and takes one of
// three routes: an open message for a page of a document list, a load in the target frame, or a
// new window when the target names no existing frame. Once built, the request is freed at the end
// of each route.
constexpr intptr_t kOpenedByForm = 2;  // the open-window message's kind for a form

FrameRecord* FrameOf(void* context) {
  return static_cast<FrameRecord*>(context);
}

// The frame's drawing state: every control slot goes through its wrapper.
FrameDrawState* DrawOf(void* context) {
  FrameRecord* f = FrameOf(context);
  return f != nullptr ? &f->draw : nullptr;
}

void* Control(intptr_t native) {
  return reinterpret_cast<void*>(native);
}

intptr_t CreateNative(void* context, NativeControlDesc* desc, int32_t* width, int32_t* height) {
  FrameRecord* f = FrameOf(context);
  if (f == nullptr) return 0;
  // The form store knows neither the drawing target nor the host window, so both are filled in
  // here before the control is made.
  desc->view = f->drawing_target;
  desc->host = f->host_window;
  return reinterpret_cast<intptr_t>(Frm_CreateNativeControl(
      &f->draw, desc, reinterpret_cast<intptr_t>(width), reinterpret_cast<intptr_t>(height)));
}

void UpdateNative(void* context, intptr_t native, FormValue* value) {
  Frm_UpdateNativeControl(DrawOf(context), Control(native), value);
}

int ReadNative(void* context, intptr_t native, FormValue* query) {
  return Frm_ReadNativeControl(DrawOf(context), Control(native), query);
}

int AddOption(void* context, intptr_t select, NativeControlDesc* option, intptr_t index) {
  // The wrapper's result is reduced to 0 or 1, so callers see only whether the option was added.
  return Frm_AddListOption(DrawOf(context), Control(select), option, index) != 0;
}

int RemoveOption(void* context, intptr_t select, int32_t index) {
  return Frm_RemoveListOption(DrawOf(context), Control(select), nullptr, index);
}

int AddGroup(void* context, intptr_t select, NativeControlDesc* group, intptr_t* handle) {
  // Starts as null so that *handle becomes 0 when the wrapper hands nothing back; *handle is
  // written whether or not the call succeeds.
  void* made = nullptr;
  const int ok = Frm_AddOptionGroup(DrawOf(context), Control(select), group, 0, &made);
  *handle = reinterpret_cast<intptr_t>(made);
  return ok;
}

int RemoveGroup(void* context, intptr_t select, intptr_t handle) {
  // The handle is the one AddGroup gave out, turned back into a pointer.
  return Frm_RemoveOptionGroup(DrawOf(context), Control(select), nullptr, Control(handle));
}

void ShowNative(void* context, intptr_t native, int32_t show) {
  Frm_ShowNativeControl(DrawOf(context), Control(native), 0, show);
}

void DestroyNative(void* context, intptr_t native) {
  Frm_DestroyControlWindow(DrawOf(context), Control(native), 0);
}

StrBuf DefaultLabel(void* context, int32_t kind, int32_t charset) {
  const uint8_t* text = nullptr;
  int32_t length = 0;
  // A failed lookup, a null text or a negative length all give null, while a length of 0 still
  // makes a buffer.
  if (!Frm_GetButtonLabel(DrawOf(context), kind, charset, &text, &length) || text == nullptr ||
      length < 0)
    return nullptr;
  return Str_BufFromBytes(reinterpret_cast<const char*>(text), length);
}

void PostInputError(void* context, int32_t code) {
  FrameRecord* f = FrameOf(context);
  // The engine is reached through the view, so the frame must be attached to one when an error is
  // posted.
  Eng_PostInputError(f->view->engine, ENG_NOTICE_FRAME, f, code, nullptr, 0);
}

void PostControlMessage(void* context, const char* mask, const char* text) {
  FrameRecord* f = FrameOf(context);
  Eng_PostFormControlMessage(f->view->engine, f, mask, text);
}

}  // namespace

void Form_InitFrameHost(FormHost* host, FrameRecord* frame) {
  *host = FormHost{};
  // The frame is borrowed, not owned, and must outlive the host that points to it.
  host->context = frame;
  host->create_native = CreateNative;
  host->update_native = UpdateNative;
  host->read_native = ReadNative;
  host->add_option = AddOption;
  host->remove_option = RemoveOption;
  host->add_group = AddGroup;
  host->remove_group = RemoveGroup;
  host->show_native = ShowNative;
  host->destroy_native = DestroyNative;
  host->default_label = DefaultLabel;
  host->post_input_error = PostInputError;
  host->post_control_message = PostControlMessage;
}

namespace {
// Shared by all frames and null until it is set; Form_Submit then reports 0 for the system word.
FormSystemPartQuery g_system_part = nullptr;
}  // namespace

void Form_SetSystemPartQuery(FormSystemPartQuery query) {
  g_system_part = query;
}

int Form_Submit(FormStore* store, const FormSubmitContext* context, CellRef form, CellRef submitter,
                int is_image, int32_t x, int32_t y, int by_script, intptr_t extra) {
  FrameRecord* frame = context->frame;
  if (frame == nullptr) return 0;
  LoadRequest request;
  // Cleared first, so that any word the builder leaves alone reads as 0 on the routes below.
  std::memset(&request, 0, sizeof request);
  if (!Form_BuildSubmitRequest(store, context, &request, form, submitter, is_image, x, y,
                               by_script))
    return 0;
  const StrAtom target = Form_Form(store, form)->target;
  EngineInstance* engine = frame->view->engine;
  if (Doc_DocListOfLoad(reinterpret_cast<LoadHandle>(frame->document_load), &engine->doc_lists)) {
    // A page of a document list sends nothing itself: the host is asked
    // to open the request, as for its links.
    const intptr_t node = Form_Form(store, form)->node;
    const intptr_t system = g_system_part != nullptr && g_system_part(frame, node) ? 1 : 0;
    // The receiver gets seven bare words without names, so their order is part of the message and
    // must not change.
    const intptr_t summary[7] = {reinterpret_cast<intptr_t>(frame),
                                 request.words[LREQ_URL],
                                 reinterpret_cast<intptr_t>(target),
                                 node,
                                 request.words[LREQ_BODY],
                                 request.words[LREQ_METHOD],
                                 system};
    // The summary borrows the request's address and body words, so the message goes out before the
    // request is freed.
    const int opened = Eng_PostOpenUrl(engine, 0, summary);
    Load_FreeRequest(&request);
    return opened;
  }
  // No target, or an empty one, means the submitting frame. A named one is resolved from that
  // frame, and a null result leads to the new window below.
  FrameRecord* to = target == nullptr || Str_AtomLength(target) == 0
                        ? frame
                        : Page_ResolveTarget(frame->view, frame, target);
  int posted;
  if (to != nullptr) {
    // The message names the submitted form so that the host may remember
    // what was typed into it.
    posted = Frm_LoadRequest(to, frame, &request, extra ? extra : intptr_t(form));
  } else {
    // There is no frame to load into yet, so the submitting frame prepares the request itself
    // before it goes into the message.
    Frm_PrepareRequest(frame, &request);
    posted = Eng_PostOpenWindow(frame->view->engine, frame, target, nullptr, kOpenedByForm,
                                &request, intptr_t(form), 0, nullptr, nullptr);
  }
  Load_FreeRequest(&request);
  return posted;
}

int Form_SubmitFromControl(FormStore* store, const FormSubmitContext* context, CellRef control,
                           intptr_t extra) {
  const CellRef form = Form_ParentForm(store, control);
  // A control without a parent form has nothing to send. Otherwise it goes out as the submitter,
  // without image coordinates.
  if (form == 0) return 0;
  return Form_Submit(store, context, form, control, 0, 0, 0, 0, extra);
}
