// Feeds in frames: the feed builders of application/rdf+xml (29),
// application/rss+xml (30) and application/atom+xml (31) as the frames'
// document builders, their normalisers, and the feed view, the layout
// handler (kind 1) that presents a feed-view document: a silver page, the
// feed's header in a bordered white box, and one bordered box per entry
// with its title (a link to the entry, styled visited when the entry was
// seen) and its summary, or its HTML content in an inline frame loaded from
// memory with the feed's URL as base. Items show as they are finished, so
// a feed that arrives slowly shows its first entries before the rest.
// Scripts are switched off in a frame that shows a feed view.
//
// Html_InstallFrameDocuments installs it; a fatal error of a feed posts the
// XML error message (type 28) and keeps what was built.
//
// An entry's link is styled by the page's rules for an "a" element in the
// link's state (visited or not), and plain blue when none applies; each
// link and inline frame gets the focus and blur pair a page's own link and
// inline frame get.
#pragma once

#include "engine/instance.h"
#include "markup/layout_handler.h"

// Binds the feed types to their builders on the instance: 1, 0 out of
// memory (nothing bound). Remove gives everything back.
int Html_InstallFeeds(EngineInstance* instance);
void Html_RemoveFeeds(EngineInstance* instance);

// The feed view's state bits (LayoutBinding state).
enum : uint32_t {
  FEED_VIEW_FINISHED = 1,
  FEED_VIEW_FAILED = 2,
  FEED_VIEW_STOPPED = 4,  // stopped: the next step ends the view with what it holds
};
