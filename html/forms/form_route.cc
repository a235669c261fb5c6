// Routing a built submission to its frame or to a new window.
#include <cstring>

#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/forms/forms.h"
#include "markup/doc_list.h"
#include "net/loader.h"
#include "port/ui/native_control.h"
#include "port/ui/ui_table.h"

namespace {

constexpr intptr_t kOpenedByForm = 2;  // the open-window message's kind for a form

FrameRecord* FrameOf(void* context) {
  return static_cast<FrameRecord*>(context);
}

const UiPlatformTable* UiOf(void* context) {
  FrameRecord* f = FrameOf(context);
  return f != nullptr && f->view != nullptr ? f->view->ui : nullptr;
}

void* Control(intptr_t native) {
  return reinterpret_cast<void*>(native);
}

intptr_t CreateNative(void* context, NativeControlDesc* desc, int32_t* width, int32_t* height) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->create_native_control == nullptr) return 0;
  desc->view = FrameOf(context)->drawing_target;
  desc->host = FrameOf(context)->host_window;
  return reinterpret_cast<intptr_t>(ui->create_native_control(
      desc, reinterpret_cast<intptr_t>(width), reinterpret_cast<intptr_t>(height)));
}

void UpdateNative(void* context, intptr_t native, FormValue* value) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui != nullptr && ui->update_native_control != nullptr)
    ui->update_native_control(Control(native), value);
}

int ReadNative(void* context, intptr_t native, FormValue* query) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->read_native_control == nullptr) return 0;
  return ui->read_native_control(Control(native), query);
}

int AddOption(void* context, intptr_t select, NativeControlDesc* option, intptr_t index) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->add_list_option == nullptr) return 0;
  return ui->add_list_option(Control(select), option, index) != 0;
}

int RemoveOption(void* context, intptr_t select, int32_t index) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->remove_list_option == nullptr) return 0;
  return ui->remove_list_option(Control(select), nullptr, index);
}

int AddGroup(void* context, intptr_t select, NativeControlDesc* group, intptr_t* handle) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->add_option_group == nullptr) return 0;
  void* made = nullptr;
  const int ok = ui->add_option_group(Control(select), group, 0, &made);
  *handle = reinterpret_cast<intptr_t>(made);
  return ok;
}

int RemoveGroup(void* context, intptr_t select, intptr_t handle) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui == nullptr || ui->remove_option_group == nullptr) return 0;
  return ui->remove_option_group(Control(select), nullptr, Control(handle));
}

void ShowNative(void* context, intptr_t native, int32_t show) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui != nullptr && ui->show_native_control != nullptr)
    ui->show_native_control(FrameOf(context)->drawing_target, Control(native), 0, show);
}

void DestroyNative(void* context, intptr_t native) {
  const UiPlatformTable* ui = UiOf(context);
  if (ui != nullptr && ui->destroy_native_control != nullptr)
    ui->destroy_native_control(FrameOf(context)->drawing_target, Control(native), 0);
}

StrBuf DefaultLabel(void* context, int32_t kind, int32_t charset) {
  const UiPlatformTable* ui = UiOf(context);
  const uint8_t* text = nullptr;
  int32_t length = 0;
  if (ui == nullptr || ui->get_button_label == nullptr ||
      !ui->get_button_label(kind, charset, &text, &length) || text == nullptr || length < 0)
    return nullptr;
  return Str_BufFromBytes(reinterpret_cast<const char*>(text), length);
}

void PostInputError(void* context, int32_t code) {
  FrameRecord* f = FrameOf(context);
  Eng_PostInputError(f->view->engine, ENG_NOTICE_FRAME, f, code, nullptr, 0);
}

void PostControlMessage(void* context, const char* mask, const char* text) {
  FrameRecord* f = FrameOf(context);
  Eng_PostFormControlMessage(f->view->engine, f, mask, text);
}

}  // namespace

void Form_InitFrameHost(FormHost* host, FrameRecord* frame) {
  *host = FormHost{};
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
    const intptr_t summary[7] = {reinterpret_cast<intptr_t>(frame),
                                 request.words[LREQ_URL],
                                 reinterpret_cast<intptr_t>(target),
                                 node,
                                 request.words[LREQ_BODY],
                                 request.words[LREQ_METHOD],
                                 system};
    const int opened = Eng_PostOpenUrl(engine, 0, summary);
    Load_FreeRequest(&request);
    return opened;
  }
  FrameRecord* to = target == nullptr || Str_AtomLength(target) == 0
                        ? frame
                        : Page_ResolveTarget(frame->view, frame, target);
  int posted;
  if (to != nullptr) {
    // The message names the submitted form so that the host may remember
    // what was typed into it.
    posted = Frm_LoadRequest(to, frame, &request, extra ? extra : intptr_t(form));
  } else {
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
  if (form == 0) return 0;
  return Form_Submit(store, context, form, control, 0, 0, 0, 0, extra);
}
