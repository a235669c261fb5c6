// HTML form controls, their state, the form data set and submission.
//
// Does not: draw or lay out controls (the host's native controls and the
// form-control boxes do), serialise bodies (net/post_body.h does, from the
// PostBody built here), or route a built request to a frame (the caller,
// the page controller or the script host, does).
//
// The form store is a tree of records inside a page's TreeStore: the root's
// children are FormRecords in creation order, the first being the default
// form that holds every control belonging to no FORM element; a form's
// children are its controls in document order; a select's children are its
// options and option groups (an option in a group is the group's child).
//
// While a native control exists it is the master of the control's text,
// checked state and selection: every operation that needs the current value
// reads it back first. A control without a native control (never laid out,
// not displayed) is served from its record.
//
// Texts of a record are held in the document charset (`charset`). Results:
// 1/0 done/failed, or 0 / -1 (bad kind or no native control) / -6 (out of
// memory) where said.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/control_desc.h"

struct PostBody;
struct LoadRequest;
struct LoaderContext;
struct SchemeRegistry;
struct NativeControlDesc;
struct FormStore;

// Control kinds (word 0). INPUT types as the document parser names them.
enum : int32_t {
  FORM_KIND_TEXT = 0,  // also INPUT without type or of an unknown type
  FORM_KIND_PASSWORD = 1,
  FORM_KIND_CHECKBOX = 2,
  FORM_KIND_RADIO = 3,
  FORM_KIND_SUBMIT = 4,  // also BUTTON of type submit or without type
  FORM_KIND_RESET = 5,
  FORM_KIND_FILE = 6,
  FORM_KIND_HIDDEN = 7,
  FORM_KIND_IMAGE = 8,
  FORM_KIND_BUTTON = 9,
  FORM_KIND_TEXTAREA = 10,
  FORM_KIND_SELECT = 11,
  FORM_KIND_OPTION = 12,
  FORM_KIND_GROUP = 13,
};

// Flags of a control record.
constexpr uint32_t FORM_CTRL_NATIVE = 0x1;  // a native control was created for it
constexpr uint32_t FORM_CTRL_SHOWN = 0x2;   // the native control is shown
constexpr uint32_t FORM_CTRL_READ_ONLY = 0x8;
constexpr uint32_t FORM_CTRL_DISABLED = 0x10;
constexpr uint32_t FORM_CTRL_CHECKED = 0x20;             // current
constexpr uint32_t FORM_CTRL_CHECKED_DEFAULT = 0x40;     // the checked attribute
constexpr uint32_t FORM_CTRL_CHECKED_BASELINE = 0x80;    // in the change baseline
constexpr uint32_t FORM_CTRL_MULTIPLE = 0x100;           // select: multiple choice
constexpr uint32_t FORM_CTRL_SELECTED = 0x200;           // option: current
constexpr uint32_t FORM_CTRL_SELECTED_DEFAULT = 0x400;   // option: the selected attribute
constexpr uint32_t FORM_CTRL_SELECTED_BASELINE = 0x800;  // option: in the change baseline
constexpr uint32_t FORM_CTRL_REQUIRED = 0x1000;          // input required
constexpr uint32_t FORM_CTRL_RESTORED = 0x2000;  // value restored from session history at creation
constexpr uint32_t FORM_CTRL_COMPLETE = 0x4000;  // select: end tag seen, option list complete

// Flags of the store.
enum : uint32_t {
  FORM_STORE_CHANGED = 0x10,      // a change was detected in some control
  FORM_STORE_READ_ONLY = 0x2000,  // controls created now are disabled and read-only
};

// Form methods and encodings.
enum : uint16_t {
  FORM_METHOD_GET = 1,
  FORM_METHOD_POST = 3,
  FORM_ENC_URLENCODED = 1,  // application/x-www-form-urlencoded
  FORM_ENC_TEXT_PLAIN = 2,  // text/plain
  FORM_ENC_MULTIPART = 4,   // multipart/form-data
};

// FormValue selectors.
enum : intptr_t {
  FORM_VALUE_TEXT = 0,           // text (StrBuf, owned), charset, 1 = textarea read for submission
  FORM_VALUE_CHECKED = 2,        // 0 or 1
  FORM_VALUE_OPTION = 3,         // selected 0/1, option index
  FORM_VALUE_RAW_TEXT = 4,       // text (owned), no charset
  FORM_VALUE_FILE = 6,           // file name, second text (both owned)
  FORM_VALUE_DISABLED_PAGE = 7,  // disabled, mirrored on the element's page record
  FORM_VALUE_DISABLED = 8,
  FORM_VALUE_READ_ONLY = 10,
  FORM_VALUE_MAX_LENGTH = 11,
  FORM_VALUE_FOCUS = 12,
  FORM_VALUE_COLOURS = 13,
  FORM_VALUE_FONT = 14,
  FORM_VALUE_PREFERRED_SIZE = 15,
  FORM_VALUE_EMPTY = 16,
};

// The exchange record between callers, the record and the host's native
// control (the same five words the native control's update and read take).
struct FormValue {
  intptr_t selector;  // FORM_VALUE_*
  intptr_t words[4];  // by selector
};
void Form_ClearValue(FormValue* value, int only_init);  // frees owned texts; selector 16

// A control record (payload of a tree node). Text, atom and link words are
// pointer-sized; every record has the same size.
struct FormControlRecord {
  int32_t kind;          // FORM_KIND_*
  uint32_t flags;        // FORM_CTRL_*
  intptr_t node;         // the element's DOM node
  intptr_t form;         // owning FormRecord (CellRef); options and groups: the select's form
  intptr_t native;       // native control handle, 0 none; options and groups: their select's
  int32_t charset;       // document charset id of every text here
  StrBuf value;          // current value; option: decoded value attribute, null when absent
  StrBuf default_value;  // default value; option: a copy of value
  StrBuf name;           // decoded name attribute, or null
  uint32_t text_colour;  // 0x00RRGGBB
  uint32_t background;   // 0xFF000000 = none
  int32_t box_width;     // box size in pixels, -1 unknown, 0 without native control
  int32_t box_height;
  int32_t preferred_width;  // last preferred size the host reported
  int32_t preferred_height;
  StrBuf baseline;       // text-like: copy of the value when the baseline was taken
  StrBuf mask;           // text-like: input format mask, or null
  int32_t size;          // text, password, file: size; textarea: wrap 0-3; select: visible rows
  int32_t max_length;    // -1 none; the word state selector 11 writes for every kind
  int32_t rows;          // textarea
  int32_t cols;          // textarea
  int32_t option_count;  // select
  int32_t unused;
  StrBuf accept;          // file: its accept text, or the form's
  intptr_t select;        // option, group: the select record (CellRef)
  intptr_t group;         // option: its group (CellRef, 0 none); group: the parent group word
  StrBuf label;           // option, group: label attribute
  StrBuf text;            // option: text content with white space at the ends trimmed
  intptr_t group_native;  // group: the native group handle
};

// A form record (payload of a child of the store root).
struct FormRecord {
  StrAtom action;  // decoded action attribute; empty text when absent
  StrBuf name;
  StrBuf id;
  StrAtom target;  // target attribute, else the document's default, else null
  StrBuf accept;
  int32_t charset;    // submission charset id
  uint16_t method;    // FORM_METHOD_*
  uint16_t encoding;  // FORM_ENC_*; GET always 1
  intptr_t node;      // the FORM element
  intptr_t render;    // its render record
};

// The description element handlers fill (engine/control_desc.h), with the
// node and charset set.
void Form_InitControlDesc(ControlDesc* desc, intptr_t node, int32_t charset);

// What the forms need of the host and of the engine. Every slot may be
// null: without native slots no native control exists; without posters
// notices are dropped.
struct FormHost {
  void* context;
  // The native-control slots of the UI table: 35 create (preferred size
  // out), 36 update, 37 read (1 done), 38 add an option (1 done), 39 remove
  // an option, 40 add a group (1 done, handle out), 41 remove a group, 42
  // show or hide, 44 destroy, 3 the default button label (null: none).
  intptr_t (*create_native)(void* context, NativeControlDesc* desc, int32_t* width,
                            int32_t* height);
  void (*update_native)(void* context, intptr_t native, FormValue* value);
  int (*read_native)(void* context, intptr_t native, FormValue* query);
  int (*add_option)(void* context, intptr_t select, NativeControlDesc* option, intptr_t index);
  int (*remove_option)(void* context, intptr_t select, int32_t index);
  int (*add_group)(void* context, intptr_t select, NativeControlDesc* group, intptr_t* handle);
  int (*remove_group)(void* context, intptr_t select, intptr_t handle);
  void (*show_native)(void* context, intptr_t native, int32_t show);
  void (*destroy_native)(void* context, intptr_t native);
  StrBuf (*default_label)(void* context, int32_t kind, int32_t charset);
  // Messages: an input error notice (type 30) with a code, and a
  // form-control message (type 31) with the mask and the text.
  void (*post_input_error)(void* context, int32_t code);
  void (*post_control_message)(void* context, const char* mask, const char* text);
  // Session history: 1 when it restored a value into the control.
  int (*restore_control_value)(void* context, int32_t form_index, int32_t control_index,
                               int32_t option_index, CellRef control);
  // The page's file-value hook (1 accepted) and file-part hook (1 added, 0 stop).
  int (*check_file_value)(void* context, const char* text, int32_t length);
  int (*add_file_part)(void* context, PostBody* body, const char* name, int32_t name_length,
                       const char* text, int32_t length);
  // The page's side of a control's state: the element's page record marked
  // disabled (skipped by focus moves and page events) or not; and the
  // view's focus moved to the control, 1 when it is there.
  void (*mark_disabled)(void* context, FormStore* store, CellRef control, int on);
  int (*focus_control)(void* context, FormStore* store, CellRef control);
};

// Input error codes posted here.
enum : int32_t {
  FORM_NOTICE_OUT_OF_MEMORY = 0,
  FORM_NOTICE_CONTROL_FAILED = 2,
  FORM_NOTICE_REQUIRED_EMPTY = 9,
};

struct FormStore {
  TreeStore* tree;        // the page's record store, not owned
  CellRef root;           // the forms list root
  CellRef default_form;   // first child of the root
  uint32_t flags;         // FORM_STORE_*
  int32_t charset;        // document charset id
  int32_t restore_state;  // the frame allows form-state restore
  const FormHost* host;   // null: no host
  // The visible rows of a select without a size of its own: single
  // choice, multiple choice (the engine's settings; 1 and 4 until set).
  int32_t list_rows[2];
};

// The store: a root and the default form in `tree`. 1, or 0 out of memory.
int Form_InitStore(FormStore* store, TreeStore* tree, int32_t charset, const FormHost* host);
// Frees every record and the texts they own (native controls destroyed).
void Form_FreeStore(FormStore* store);

// Record access (valid until the store next allocates).
FormControlRecord* Form_Control(const FormStore* store, CellRef control);
FormRecord* Form_Form(const FormStore* store, CellRef form);

// Creation and structure.
CellRef Form_NewFormRecord(FormStore* store, const FormRecord* desc);
int Form_SetFormName(FormStore* store, CellRef form, const char* text, int32_t length);
int Form_SetControlName(FormStore* store, CellRef control, const char* text, int32_t length);
CellRef Form_CreateControl(FormStore* store, const ControlDesc* desc);
CellRef Form_CreateOption(FormStore* store, const ControlDesc* desc);
CellRef Form_CreateOptionGroup(FormStore* store, const ControlDesc* desc);
int Form_InsertControl(FormStore* store, CellRef control, const ControlDesc* desc, int is_new);
void Form_DetachControl(FormStore* store, CellRef control);
int Form_CountPosition(const FormStore* store, CellRef form, CellRef control,
                       int32_t* out_form_index, int32_t* out_control_index);
CellRef Form_NextControl(const FormStore* store, CellRef control, CellRef form);
// The first control of any form whose name attribute is the text (in the
// document charset, case kept), 0 when none; options and groups are not
// controls of their own.
CellRef Form_FindByName(const FormStore* store, const char* name);
CellRef Form_FindOption(const FormStore* store, CellRef select, CellRef option, int32_t n);
int32_t Form_GetOptionIndex(const FormStore* store, CellRef option);
CellRef Form_ParentForm(const FormStore* store, CellRef control);
StrBuf Form_DefaultButtonLabel(FormStore* store, int32_t kind, int32_t charset);
void Form_UpdateControlFromDesc(FormStore* store, const ControlDesc* desc, CellRef control);
// Takes an option out of its select and clears it to an empty option: kept
// and answered in *out when given, else freed.
void Form_DeleteOption(FormStore* store, CellRef option, CellRef* out);
CellRef Form_FindOptionGroup(const FormStore* store, CellRef select, intptr_t handle);
int32_t Form_GetRecordKind(const FormStore* store, CellRef record);
uint32_t Form_GetControlFlags(const FormStore* store, CellRef record);

// Native controls.
int Form_CreateNativeControl(FormStore* store, const ControlDesc* desc, CellRef control);
void Form_PushValueToNativeControl(FormStore* store, CellRef control);
void Form_HideNativeControl(FormStore* store, CellRef control);
// The description the host's create and measure calls take.
void Form_BuildNativeControlDesc(const FormStore* store, CellRef control, const ControlDesc* desc,
                                 NativeControlDesc* out);
// Asks the native control's preferred size with the given font (null: the
// control's own): 1 when it changed (both size pairs take it).
int Form_QueryNativeControlSize(FormStore* store, CellRef control, intptr_t font);

// State.
int Form_GetControlValue(FormStore* store, CellRef control, FormValue* out, int which);
enum : int32_t {
  FORM_SET_CURRENT = 1,
  FORM_SET_DEFAULT = 2,
  FORM_SET_PUSH = 4,
  FORM_SET_FILE = 8,
};
int Form_SetControlValue(FormStore* store, CellRef control, const FormValue* value, int32_t mode);
int Form_SetChecked(FormStore* store, CellRef control, int on, int32_t mode);
int Form_GetChecked(FormStore* store, CellRef control, int* out, int32_t mode);
int Form_SetSelected(FormStore* store, CellRef option, int on, int32_t mode);
int Form_GetSelected(FormStore* store, CellRef option, int* out, int32_t mode);
// The same for an option whose place in its list (`index`, from 0) the
// caller knows, as a walk over the options does: the option's place is not
// counted again from the list's first (-1: count it).
int Form_SetSelectedAt(FormStore* store, CellRef option, int32_t index, int on, int32_t mode);
int Form_GetSelectedAt(FormStore* store, CellRef option, int32_t index, int* out, int32_t mode);
int Form_ToggleControl(FormStore* store, CellRef control);
// Texts: 0 done, -1 bad kind or no native control to read, -6 out of memory.
int Form_SetText(FormStore* store, CellRef control, const char* text, int32_t length, int32_t mode);
int Form_GetText(FormStore* store, CellRef control, int32_t mode, StrBuf* out);
// Selectors 7-12 (disabled, read-only, maximum length, focus): 1 when taken.
// The page record's disabled mirror and the view focus move are the page
// controller's, which calls these.
int Form_SetControlState(FormStore* store, CellRef control, const FormValue* value);
int Form_GetControlState(FormStore* store, CellRef control, FormValue* value);
void Form_CheckRadio(FormStore* store, CellRef radio);
void Form_ResetControl(FormStore* store, CellRef control);
void Form_ResetForm(FormStore* store, CellRef form);
void Form_SaveChangeBaseline(FormStore* store, CellRef control);
int Form_HasValueChanged(FormStore* store, CellRef control, int frame_complete);

// Submission. The text is in the store's document charset; a new buffer in
// `to`, or null when out of memory.
StrBuf Form_ConvertForSubmission(const FormStore* store, const char* text, int32_t length,
                                 int32_t to);
int Form_AddImageCoordinates(FormStore* store, PostBody* body, StrBuf name, int32_t charset,
                             int32_t x, int32_t y);
// 1 added or skipped; 0 stop (out of memory, or a check failed and was reported).
int Form_AddControlToDataSet(FormStore* store, CellRef control, int32_t charset, uint32_t encoding,
                             PostBody* body);
PostBody* Form_BuildDataSet(FormStore* store, CellRef form, CellRef submitter, uint32_t encoding,
                            int is_image, int32_t x, int32_t y);
int Form_CheckFileValue(FormStore* store, const char* text, int32_t length);

// Where a submission's request is made: the loader, the document's base URL,
// the frame's referrer, and the form's own frame for routing.
struct FrameRecord;
struct FormSubmitContext {
  LoaderContext* loader;
  const SchemeRegistry* schemes;
  StrAtom base;        // the document's base URL
  StrAtom referrer;    // or null
  FrameRecord* frame;  // the form's frame (routing only)
};
int Form_BuildSubmitRequest(FormStore* store, const FormSubmitContext* context, LoadRequest* out,
                            CellRef form, CellRef submitter, int is_image, int32_t x, int32_t y,
                            int by_script);
// Builds the request and hands it to the target frame (the form's own
// without a target), or asks the host for a new window when the target
// names no frame. 1 when a message was posted; nothing happens when no
// request could be built.
// A page of a document list hands its submissions to the host, marked when
// the form lies in a system section; the viewer above says which forms do
// (null: none does).
using FormSystemPartQuery = int (*)(FrameRecord* frame, intptr_t form_node);
void Form_SetSystemPartQuery(FormSystemPartQuery query);
int Form_Submit(FormStore* store, const FormSubmitContext* context, CellRef form, CellRef submitter,
                int is_image, int32_t x, int32_t y, int by_script, intptr_t extra);
// Form_Submit of the control's form with the control as submitter.
int Form_SubmitFromControl(FormStore* store, const FormSubmitContext* context, CellRef control,
                           intptr_t extra);

// A host that reaches the frame's native controls through its view's UI
// table and posts the notices through the engine. Session history's restore
// and the page's file hooks are left null for their owners to fill.
void Form_InitFrameHost(FormHost* host, FrameRecord* frame);
