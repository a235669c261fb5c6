// The host's commands on a view: reload, stop, the view flag setters of the
// View menu, a reload with a forced character set, the certificate of a
// frame's page, the hit test of a focused item and the focus moves between
// the frames of a frameset. Each checks its arguments (a missing view or
// frame does nothing and answers 0) and wakes the host when something
// visible may change.
//
// Does not (yet): the browsing-mode settings (the reduced modes' builder
// is not here) or the selection and search entries.
#pragma once

#include <cstdint>

struct CertList;
struct EngineInstance;
struct EngineView;
struct FocusNavigator;
struct FrameRecord;
struct HitTestInfo;

// Load flags of a reload: the normal revalidating reload and a full one.
enum : uint32_t { ENG_RELOAD_NORMAL = 512, ENG_RELOAD_FULL = 768 };

// Reloads every frame of the view from its document loads (normal nonzero:
// ENG_RELOAD_NORMAL, else ENG_RELOAD_FULL); 1 when started.
int Eng_ReloadView(EngineInstance* instance, EngineView* view, int normal);
// Stops every frame of the view: its loads, parsing, layout and page work.
// What is laid out stays on the screen.
void Eng_StopViewLoads(EngineInstance* instance, EngineView* view);
// Ends the script work of every frame of the view.
void Eng_StopViewScripts(EngineInstance* instance, EngineView* view);
// 1 while a page of the view has work that goes on without the user (an
// armed refresh, a script timer, a script not ended): what Stop ends
// besides the loads.
int Eng_ViewHasPageWork(EngineView* view);
// 0 without a top document load; 1 when that load came from a form post
// or a history move of the offline store's group, else 2 (kept in a
// content group).
int32_t Eng_GetTopLoadKind(EngineInstance* instance, EngineView* view);
// Drops the history entries before and after the current one.
void Eng_PruneHistory(EngineInstance* instance, EngineView* view, int drop_older, int drop_newer);

// View flag setters (the frames take them at the next layout).
void Eng_SetViewImages(EngineInstance* instance, EngineView* view, int show);
void Eng_SetViewAnimations(EngineInstance* instance, EngineView* view, int enable);
// Replaces the style-sheet bits (0x1f8) and the script bits (0x600).
void Eng_SetViewStyleFlags(EngineInstance* instance, EngineView* view, uint32_t mask);
void Eng_SetViewScriptFlags(EngineInstance* instance, EngineView* view, uint32_t mask);
void Eng_SetViewTables(EngineInstance* instance, EngineView* view, int show);
void Eng_SetViewWordWrap(EngineInstance* instance, EngineView* view, int wrap);
void Eng_SetViewKinsoku(EngineInstance* instance, EngineView* view, int on);
void Eng_SetViewAutoFocus(EngineInstance* instance, EngineView* view, int on);
// Plug-ins start on the view's pages (on nonzero) or show as switched off.
void Eng_SetViewPlugins(EngineInstance* instance, EngineView* view, int on);
int Eng_ViewImagesShown(const EngineView* view);
int Eng_ViewAnimationsOn(const EngineView* view);

// Rebuilds the top frame's page (frames included) from the loads it has,
// with the character set forced (-1: detected again); nothing unless the
// top frame has a document. Form values typed into the page are lost.
void Eng_SetViewOption2(EngineInstance* instance, EngineView* view, int32_t charset,
                        int32_t second);
inline void Eng_ReloadViewWithCharset(EngineInstance* instance, EngineView* view, int32_t charset,
                                      int32_t second) {
  Eng_SetViewOption2(instance, view, charset, second);
}
// The default handling of a view-option message: the frames are formatted
// again (kind 0 settings, 1 browsing mode) or rebuilt with a character set
// (kind 2).
void Frm_ApplyViewOption(FrameRecord* top, const intptr_t option[4]);

// The server's certificate chain of the frame's document load (owned by
// the load), or null for an insecure page or a missing frame.
CertList* Eng_GetFrameCertificate(EngineInstance* instance, FrameRecord* frame);
// The hit record of a page item (the focused one) instead of a point; 1
// when filled. Release it with Page_FreeHitTestInfo.
int Eng_HitTestFocus(EngineInstance* instance, FrameRecord* frame, intptr_t record,
                     HitTestInfo* out);

// Focus moves between frames: to the containing frame; the next or
// previous frame that can take the focus (wrapping), null when none.
int Eng_FocusContainerFrame(EngineInstance* instance, EngineView* view);
FrameRecord* Eng_NextFocusableFrame(EngineInstance* instance, EngineView* view, FrameRecord* from);
FrameRecord* Eng_PrevFocusableFrame(EngineInstance* instance, EngineView* view, FrameRecord* from);
// The same searches under their interface names: "Skipping" is mode 1,
// which leaves out the subtrees of object frames. The Focus entries move
// the focus (waking the host when it moved); the Find and Has entries only
// look. A null frame starts from the focused one.
int Eng_FocusParentFrame(EngineInstance* instance, EngineView* view);
FrameRecord* Eng_FindParentFrame(EngineInstance* instance, EngineView* view, FrameRecord* frame);
int Eng_HasNextFocusFrame(EngineInstance* instance, EngineView* view);
int Eng_HasNextFocusFrameSkipping(EngineInstance* instance, EngineView* view);
int Eng_FocusNextFrame(EngineInstance* instance, EngineView* view);
int Eng_FocusNextFrameSkipping(EngineInstance* instance, EngineView* view);
int Eng_FocusPreviousFrame(EngineInstance* instance, EngineView* view);
int Eng_FocusPreviousFrameSkipping(EngineInstance* instance, EngineView* view);
FrameRecord* Eng_FindNextFocusFrame(EngineInstance* instance, EngineView* view, FrameRecord* from);
FrameRecord* Eng_FindNextFocusFrameSkipping(EngineInstance* instance, EngineView* view,
                                            FrameRecord* from);
FrameRecord* Eng_FindPreviousFocusFrame(EngineInstance* instance, EngineView* view,
                                        FrameRecord* from);
FrameRecord* Eng_FindPreviousFocusFrameSkipping(EngineInstance* instance, EngineView* view,
                                                FrameRecord* from);
// Reloads a frame's subtree with the reload flags; -8 for a missing frame,
// else the reload's result (0 started).
int32_t Eng_ReloadFrame(EngineInstance* instance, FrameRecord* frame, int32_t reload_flags);
// One focus-navigation step (NAV_UP .. NAV_RIGHT) with a navigation table;
// a null table takes the default scroll (the description's neighbour, else
// 30 pixels).
intptr_t Eng_NavigateFocus(EngineInstance* instance, EngineView* view, FocusNavigator* navigator,
                           int32_t direction);
