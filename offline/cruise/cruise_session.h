// The engine side of an Auto-Cruise run: an offscreen load job of the
// engine loads one pending URL at a time; once the page is in, its META
// refresh targets and links become pending URLs under the crawler's rules,
// each new site's robots.txt is fetched through the loader first, and the
// run's owner saves the page (Cruise_SavePage) before it asks for the next
// URL. The engine's prompts are answered without the user; a page whose
// server certificate would need one is skipped and kept in the list of
// refused pages.
//
// Does not: keep its own timer (the owner calls Cruise_Step until it stops
// answering CRUISE_STEP_AGAIN) or decide where pages are saved.
#pragma once

#include <cstdint>
#include <vector>

#include "base/strings.h"
#include "engine/offscreen.h"
#include "net/load_jobs.h"
#include "offline/cruise/crawler.h"

struct EngineInstance;
struct PageObject;

enum : int32_t {
  CRUISE_STEP_DONE = 0,         // the page is in and its links were taken
  CRUISE_STEP_NO_PAGE = -1,     // the top document did not arrive
  CRUISE_STEP_AGAIN = -2,       // call again
  CRUISE_STEP_WAIT = -3,        // call again after a long wait
  CRUISE_STEP_NO_MEMORY = -6,
  CRUISE_STEP_REFUSED = -9,     // a certificate nobody has seen: the page is skipped
  CRUISE_NO_CURRENT = -8,
  // The cache mode and collector mode of a run.
  CRUISE_CACHE_MODE = 0x300,
  CRUISE_COLLECTOR_MODE = 7,
};

// A link of the page, gathered once the page is in.
struct CruiseLink {
  StrAtom url;      // without fragment, one reference
  StrAtom referer;  // the frame's document URL, one reference
  int nofollow;     // the frame's robots META asked for no following
};

// Owned by its caller; Cruise_InitCrawler fills every field.
struct CruiseSession {
  CruiseCrawler core;
  EngineInstance* engine = nullptr;
  OffscreenJob job;
  int job_open = 0;
  MessageHandlerRecord handler = {};  // the job's messages reach the crawler first
  // Where messages about other views go (the program's own handler), null:
  // the crawler answers them as an offscreen job would.
  MessageHandlerRecord* others = nullptr;
  int32_t saved_fetch_mode = 0;
  int32_t saved_store_mode = 0;
  // The walk over the page's links: gathered, then considered one by one
  // (a robots.txt fetch may make it wait).
  int walking = 0;
  std::vector<CruiseLink> links;
  size_t next_link = 0;
  LoadHandle robots = nullptr;  // the robots.txt load in progress, or null
};

// cache_mode: the loader's default mode during the run (CRUISE_CACHE_MODE);
// mode: the page collector's mode (6 or 7; others give 1). 1, or 0 when
// the offscreen job could not be made.
int Cruise_InitCrawler(CruiseSession* session, EngineInstance* engine, uint32_t cache_mode,
                       int32_t mode);
void Cruise_TermCrawler(CruiseSession* session);
// A start URL with its depth and CRUISE_IGNORE_* flags (a null URL: 1,
// nothing added).
int Cruise_AddStart(CruiseSession* session, StrAtom url, int32_t max_depth, uint32_t flags,
                    StrAtom referer);
// The next pending URL (its entry's view settings applied), or 0.
StrAtom Cruise_NextPage(CruiseSession* session);
// 0 started, CRUISE_NO_CURRENT, or the load's error.
int32_t Cruise_StartLoad(CruiseSession* session);
// CRUISE_STEP_*, or a robots.txt load's error.
int32_t Cruise_Step(CruiseSession* session);
EngineView* Cruise_View(CruiseSession* session);
// The crawler's answers, then the job's (prompts, load states) and the
// engine's default handling.
intptr_t Cruise_OnCrawlerMessage(CruiseSession* session, EngineMessage* message,
                                 MessageAnswer* answer);
// Appends the page's links to `out`: every link record with a URL below
// each element record, without its fragment, with the document as referer
// (one reference each). An element with neither a rectangle nor a box of
// its own is not in the document and gives none. 0 out of memory.
int Cruise_GatherPageLinks(PageObject* page, StrAtom document, int nofollow,
                           std::vector<CruiseLink>* out);

// Whether the storage has room for a file of that many bytes.
using CruiseRoomCheck = int (*)(void* context, int64_t bytes);
enum : int {
  CRUISE_SAVE_FAILED = 0,   // nothing recorded
  CRUISE_SAVE_DONE = 1,     // written and recorded
  CRUISE_SAVE_NO_FILE = 2,  // the file could not be made: nothing written or recorded
};
// Saves the view's page (its frames and resources) as an MHT file at the
// engine path, recorded by the page collector: CRUISE_SAVE_DONE; or
// CRUISE_SAVE_FAILED when the capture or the writing failed or the room
// check (when given) refused the measured size; or CRUISE_SAVE_NO_FILE.
int Cruise_SavePage(CruiseSession* session, const char* path, CruiseRoomCheck room = nullptr,
                    void* room_context = nullptr);
