// Browsing modes in the engine core: which mode a frame's HTML document is
// built in, when a Rapid-Render page may be shown in full, the host's
// mode settings, and the mode words of views and frames.
//
// A view has a browsing mode (0 full HTML, 1 text, 2 Rapid-Render, 3
// reduced HTML; markup/browsing_modes.h) which every frame takes when a
// load becomes its document. A frame keeps three words: its mode
// (`layout_mode`), the mode it turns to once the host's settings came
// (`target_layout_mode`) and its show state (`layout_sub_state`):
//   0 nothing pending; 1 re-layout pending, or (mode 2) waiting to show
//   in full; 2 re-layout pending for a frameset or hidden frame, or
//   (mode 2) ready to show in full; 3 waiting for the host's settings;
//   4 the settings came.
// A Rapid-Render page goes 1 → 2 when every image, sheet and script its
// pre-scan started has arrived (Doc_CheckRapidPage, from the page's load
// service); the view slice then asks the host (message 37,
// Eng_CheckModeSettings), the host answers with the mode to show it in
// (Eng_ModeSettingsReady) and the next slice builds the page again in it
// (Eng_ApplyModeSettings).
//
// The entries the shell's commands call: Frm_SetViewLayoutMode followed by
// Eng_SetViewOption (kind 1) switches a view's mode; Eng_ModeSettingsReady
// (alias Frm_MarkSettingsApplied) answers message 37.
#pragma once

#include <cstdint>

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct PageObject;
struct FrameServices;

// Show states of a frame (`layout_sub_state`).
enum : int32_t {
  FRAME_SHOW_NORMAL = 0,
  FRAME_SHOW_WAITING = 1,   // mode 2: the reduced page shows while its resources arrive
  FRAME_SHOW_READY = 2,     // mode 2: ready to show in full
  FRAME_SHOW_ASKED = 3,     // the host was asked for its settings
  FRAME_SHOW_SETTLED = 4,   // the host's settings came
};

// The mode a frame's document is built in: 0-3.
int32_t Doc_FrameBrowsingMode(FrameRecord* frame);
// When a load becomes the frame's document: its mode and the copy of it,
// and the show state (1 for Rapid-Render, else 0).
void Doc_SettleBrowsingMode(FrameRecord* frame);
// 1 when a Rapid-Render page waiting to show in full may be shown so.
int Doc_RapidPageReady(PageObject* page);
// From the page's load service: a ready Rapid-Render page moves to show
// state 2.
void Doc_CheckRapidPage(PageObject* page);
// The pre-scan options (markup's DOC_SCAN_* bits) the view's settings
// keep of `options`.
uint32_t Eng_RapidScanOptions(const EngineView* view, uint32_t options);

// The view's mode, and for every frame of a view with a document its mode,
// mode copy and a re-layout request (state 2 for framesets and hidden
// frames, else 1). Modes outside 0-3 are ignored.
void Frm_SetViewLayoutMode(EngineInstance* instance, EngineView* view, int32_t mode);
// The host's answer to message 37.
void Eng_ModeSettingsReady(EngineInstance* instance, EngineView* view, intptr_t value);
void Frm_MarkSettingsApplied(EngineInstance* instance, EngineView* view, intptr_t value);
// The view slice's mode work: asks the host once every Rapid-Render frame
// is ready (view mode 2, layout work not pending) ...
void Eng_CheckModeSettings(EngineInstance* instance, EngineView* view);
// ... and builds the frames whose settings came again (layout work
// pending). ENG_IDLE-style ms until it needs a slice again.
int32_t Eng_ApplyModeSettings(EngineInstance* instance, EngineView* view);

// Host configuration.
// Clears view flag bit value 2 when `on` is nonzero, sets it otherwise;
// answers the previous flag word.
uint32_t Eng_SetViewBit2(EngineView* view, int on);
// The last of the frame's display words.
void Eng_SetFrameOptionWord(FrameRecord* frame, intptr_t value);
// An entry of the engine's image format table: 1, or 0 for an index
// outside it.
int Eng_SetImageFormatEntry(EngineInstance* instance, int32_t index, int32_t value);
// A per-type size limit of the loader: 1, or 0.
int Eng_SetLoaderPair(EngineInstance* instance, int32_t key, int32_t value);

// The instance's step: the reduced-mode builder and the dispatcher bound
// to the HTML types (after the HTML builder).
int Eng_InitBrowsingModes(EngineInstance* instance);
void Eng_TermBrowsingModes(EngineInstance* instance);
// The view slice's mode work and the view-option message's re-layout in
// the frame services.
void Frm_FillModeServices(FrameServices* services);
