// The engine's public entries for a frame's page and a view's start load:
// the page's focus mode, its images and load records, a load group as the
// start of a view, and content or a URL passed through the host's content
// processor. Each checks its arguments (a missing one: nothing done, 0) and
// wakes the host when something visible may change.
#pragma once

#include <cstdint>

#include "base/strings.h"

struct ContentGroup;
struct EngineInstance;
struct EngineView;
struct FrameRecord;

// Switches the page of a frame that shows a document into or out of focus
// mode (browsed item by item) and focuses its focused element again; 1
// when done.
int Eng_SetFrameFocusMode(FrameRecord* frame, int on);
// The frame's focused element record while its page is in focus mode, 0
// otherwise.
intptr_t Eng_GetFocusItemValue(FrameRecord* frame);

// Gives back the decoded image frames the page does not show, and repaints
// the frame's viewport so that what it shows is decoded again; 1 when done.
int Eng_RedrawFrameImages(FrameRecord* frame);
// The page's load records that are in use (not kept over for a next
// document of the same address).
int32_t Eng_CountFrameLoadRecords(FrameRecord* frame);

// A load group's current content as the pending load of the view's top
// frame: the group starts it (Eng_SetLoadGroupStart), or it becomes the
// top frame's load context with the view's start cache mode
// (Eng_SetViewStartLoad: the applied cache-mode setting for a host view
// with VIEW_HOST_START_CACHE_MODE, else "offline first"). 1, or 0 for a
// missing argument or a group that cannot start.
int Eng_SetLoadGroupStart(EngineView* view, ContentGroup* group);
int Eng_SetViewStartLoad(EngineView* view, ContentGroup* group);

// Content, resp. a URL text, through the installed content processor (0
// without one): the count of the result handed out (*out_result the
// processor's result, which the caller owns), or the processor's negative
// error, which is also posted to the host as a processor failure (kind 0
// for content, 1 with the URL text for a URL).
int32_t Eng_ProcessContent(EngineInstance* instance, const void* bytes, int32_t length,
                           int32_t content_type, int32_t charset, intptr_t* out_result,
                           int32_t* out_count);
int32_t Eng_ProcessUrl(EngineInstance* instance, const char* text, int32_t length,
                       int32_t charset, intptr_t* out_result);
