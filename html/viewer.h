// The multi-document viewer in frames: the document lists' class, the
// multi-document builder bound to their root documents (type 89, with the
// HTML and plain-text builders for the documents it joins), and the viewer
// layout handler, the HTML one with sections of their own: each
// ViewerSystem or ViewerUser section is a block that clears floats, on the
// BODY's background (white when that is transparent) or its own BGCOLOR,
// in its TEXT colour, at the font size its list entry's level gives (1-7:
// xx-small to xx-large, 0 medium); the BODY takes its last section's
// background. Images come from the list, links and forms become open-URL
// requests to the host.
//
// Does not: create any list (a host makes them with the instance's
// doc_lists class).
#pragma once

#include "engine/instance.h"

struct DocList;

// 1, 0 out of memory (nothing bound). Remove gives everything back.
int Html_InstallViewer(EngineInstance* instance);
void Html_RemoveViewer(EngineInstance* instance);

// The image record of an IMG source (the element `node`) on a page of a
// list: the page's record of that URL, else one loading the list's
// document as the entry's flags allow, else one without load (the host
// hears of the URL unless images are off). IMG_OK, or an IMG_ERR_.
int32_t Html_ViewerImageRecord(FrameRecord* frame, DocList* list, CellRef node, StrAtom base,
                               const char* text, int32_t length, int32_t charset, CellRef* out);
