// Page capture: the documents of a frame (and of every frame below it, on
// request) and the sub-resources their pages loaded, collected into an
// archive context without fetching anything again. Each resource points at
// the body, header block and URL its load holds.
//
// Does not: copy bodies (the loads keep them; free the context before the
// page goes), capture loads that received nothing, or capture a view that
// refuses captures.
//
// Results: 0, -1 no view, frame or document, -5 no document passed the
// filter, -6 out of memory, -8 a resource left out.
#pragma once

#include <cstdint>

#include "net/load_jobs.h"
#include "offline/archive/archive.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;

// Capture mode bits.
enum : uint32_t {
  ARCH_CAPTURE_WHOLE_HEADERS = 0x1,
  ARCH_CAPTURE_CERTS = 0x2,
  ARCH_CAPTURE_HTTP_FIELDS = 0x4,
  ARCH_CAPTURE_NO_IMAGES = 0x10000,
  ARCH_CAPTURE_SUBFRAMES = 0x20000,
  ARCH_CAPTURE_NO_SCRIPTS = 0x40000,
  ARCH_CAPTURE_NO_PLUGIN_DATA = 0x80000,
  ARCH_CAPTURE_NO_MEDIA = 0x100000,
  ARCH_CAPTURE_PAGE_MEMO = 3,
};

int32_t Arch_SaveFramePage(EngineInstance* engine, EngineView* view, ArchiveContext* context,
                           uint32_t mode);
int32_t Arch_CaptureFrame(EngineInstance* engine, FrameRecord* frame, ArchiveContext* context,
                          uint32_t mode);
int32_t Arch_Capture(ArchiveContext* context, FrameRecord* frame, uint32_t mode);
int32_t Arch_CaptureFramePage(ArchiveContext* context, FrameRecord* frame, uint32_t mode);
int Arch_DefaultResourceFilter(ArchiveContext* context, LoadHandle load, uint32_t mode, int root);
int Arch_IsDataUrl(StrAtom url);
// The view bits of a frame's capture flags (and its page's load bits
// unless view_only).
uint32_t Arch_CaptureViewFlags(FrameRecord* frame, int view_only);
// A header block holding only the fields of the mask (1 status line, 2
// Content-Type, 4 ETag, 8 Last-Modified), or 0 when none is there.
int32_t Arch_FilterHeaderBlock(StrBuf block, uint32_t mask, StrBuf* out);
