// The session history of each view as the frames, the message handling and
// the host reach it: the frame operations the history uses, the commit
// hooks of the frame load paths, the history-navigation message's slots,
// and the host's entries (go, entry info, save and load).
//
// Form values are captured by the forms once they install their capture
// (below); without it no form value is saved. Does not: take a use
// of the HTTP cache's entries for a go's frame list (the cache's keep entry
// is not reached yet: every item says "not cached", so going back to a POST
// document asks the host before the body is sent again), or record visits
// of frames of a host-navigated view whose host option word lacks bit 2.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/session_history.h"
#include "net/load_jobs.h"

struct ActionOrigin;

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct FrameServices;
struct VisitedStore;

// The operations over live frames every view's history uses.
const HistoryFrameOps* Frm_HistoryOps();
// The forms' capture of a frame's page into a document state (the
// operations' capture_forms; 1 when passwords were saved with it). Null:
// no capture.
using HistoryFormCapture = int (*)(FrameRecord* frame, SessionHistory* history,
                                   HistoryDocState* document);
void Frm_SetHistoryFormCapture(HistoryFormCapture capture);
// Gives back the URL the operations hold between two frame descriptions.
void Frm_HistoryReleaseHeld();

// Frame load paths: before a committed load replaces the frame's document,
// and after it committed (history_marker: the frame's marker before the
// commit cleared it; first_document: the frame had shown no document
// before, so an ordinary load adds no entry of its own).
void Frm_HistoryBeforeCommit(FrameRecord* frame, LoadHandle pending);
void Frm_HistoryCommitted(FrameRecord* frame, intptr_t history_marker,
                          bool first_document = false);
// A frameset reached through the history: its new child frames are bound
// to the entry's saved frames, and each child loads the documents saved for
// it (0 loaded; -5 nothing saved, the caller loads the source; -1 failed).
void Frm_HistoryBindChildren(FrameRecord* frame);
// A frame's load for a history entry was dropped before it committed: when
// the view's history is loading that entry, it loads it no more (a later
// go is not refused for a go that will never end).
void Frm_HistoryLoadDropped(FrameRecord* frame, intptr_t history_marker);
int32_t Frm_HistoryLoadChild(FrameRecord* parent, FrameRecord* child, uint32_t flags);
// A frame's document finished loading: the visit goes to its view class's store.
void Frm_RecordVisit(FrameRecord* frame);
// Whether a link's URL (without its fragment) was visited, in the store of
// the frame's view class.
int Frm_IsVisited(FrameRecord* frame, StrAtom url);

// The history slots of the frame services (message type 2).
void Page_FillHistoryServices(FrameServices* services);

// The host's entries. Eng_HistoryGo answers 1 when the history-navigation
// message was posted, with what started the go (null: the user) copied
// into it; Eng_GetHistoryEntry gives new references.
int Eng_HistoryGo(EngineView* view, int32_t offset, uint32_t flags,
                  const ActionOrigin* origin = nullptr);
// Whether the history holds an entry `offset` steps away (0 is never one);
// with out_url, that entry's URL as a new reference (null when none).
int Eng_HistoryHasEntry(EngineView* view, int32_t offset, StrAtom* out_url);
// Settles a history move the host gave up on: its outstanding and pending
// marks are cleared, so the next move is not refused as busy.
void Eng_HistorySettle(EngineView* view, int32_t flag1, int32_t flag2);
int Eng_GetHistoryEntry(EngineView* view, int32_t offset, StrAtom* out_url, StrBuf* out_title,
                        int32_t* out_title_charset);
int32_t Eng_SaveHistory(EngineView* view, uint8_t* buffer, int32_t size);
int32_t Eng_LoadHistory(EngineView* view, const uint8_t* bytes, int32_t length);
