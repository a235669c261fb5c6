// The Auto-Cruise crawler's decisions: the start entries, the first-in
// first-out list of pending URLs (breadth-first over all entries together),
// the link filter with its depth and scope rules, the page's robots META and
// the sites' robots.txt rules.
//
// Does not: load anything (the run drives an offscreen view and hands the
// crawler each page's links, refresh targets and robots.txt answer), or
// fetch a URL twice in one run: a URL pending or fetched is not queued again.
//
// Results: 1 done, 0 out of memory, unless said otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_set>
#include <vector>

#include "base/strings.h"

// Option flags of an entry.
enum : uint32_t {
  CRUISE_IGNORE_IMAGES = 0x1,
  CRUISE_IGNORE_CSS = 0x2,
  CRUISE_IGNORE_SCRIPT = 0x4,
  CRUISE_IGNORE_PLUGINS = 0x8,
  CRUISE_IGNORE_EXTERNAL = 0x10,   // "Ignore external links"
  CRUISE_IGNORE_UPPER = 0x20,      // "Ignore upper-level links": above or beside the page
  CRUISE_IGNORE_LOWER = 0x40,      // "Ignore lower-level links": below the page
  CRUISE_IGNORE_ROBOTS_META = 0x100,
  CRUISE_IGNORE_ROBOTS_TXT = 0x200,
};

enum : int32_t {
  CRUISE_RULE_DISALLOW = 1,
  CRUISE_RULE_ALLOW = 2,
  CRUISE_ALLOWED = 0,
  CRUISE_DISALLOWED = -1,
  CRUISE_NO_SITE = -5,
  // What a robots.txt answer means for the site.
  CRUISE_ROBOTS_PARSE = 0,     // a success: its rules apply
  CRUISE_ROBOTS_NO_RULES = 1,  // a 4xx (no file): everything is allowed
  CRUISE_ROBOTS_SKIP = -1,     // a 5xx or no answer: the page is skipped
};

// The product token robots.txt records name.
extern const char kCruiseAgent[];

struct CruiseEntry {
  StrAtom start;      // one reference
  int32_t max_depth;  // links are followed from pages below this depth
  uint32_t flags;     // CRUISE_*
};

struct CruisePending {
  int32_t entry;    // index into the start entries
  StrAtom url;      // one reference
  StrAtom referer;  // one reference, or 0
  int32_t depth;    // 0 for a start URL and its refresh targets
};

struct CruiseRule {
  StrAtom path;  // one reference
  int32_t kind;  // CRUISE_RULE_*
};

struct CruiseSite {
  StrBuf prefix;  // scheme, "://" and authority as written
  std::vector<CruiseRule> rules;
};

struct CruiseCrawler {
  std::vector<CruiseEntry> entries;
  std::deque<CruisePending> pending;
  CruisePending current;           // url 0 when none
  std::unordered_set<StrAtom> seen;  // every URL queued in this run (one reference each)
  std::vector<CruiseSite*> sites;
  std::vector<StrAtom> refused;    // pages skipped for a certificate prompt (one reference each)
};

void Cruise_InitCrawlerCore(CruiseCrawler* crawler);
void Cruise_TermCrawlerCore(CruiseCrawler* crawler);
// A start URL (also 1 when url is 0, with nothing added).
int Cruise_AddStartUrl(CruiseCrawler* crawler, StrAtom url, int32_t max_depth, uint32_t flags,
                       StrAtom referer);
// Queues a URL unless it was queued before in this run: 1 queued or already
// known, 0 out of memory.
int Cruise_AddPending(CruiseCrawler* crawler, int32_t entry, StrAtom url, StrAtom referer,
                      int32_t depth);
// The next pending URL (now current), or 0 when none is left.
StrAtom Cruise_NextUrl(CruiseCrawler* crawler);
StrAtom Cruise_GetCurrentUrl(const CruiseCrawler* crawler);
StrAtom Cruise_GetCurrentReferer(const CruiseCrawler* crawler);
const CruiseEntry* Cruise_CurrentEntry(const CruiseCrawler* crawler);
// Keeps the current URL in the list of refused pages.
int Cruise_RefuseCurrent(CruiseCrawler* crawler);

// A URL given, not the referer itself, and http or https.
int Cruise_IsCandidateUrl(StrAtom url, StrAtom referer);
// Whether the candidate stays within the entry's scope from the referring
// page; the start URL decides what is external.
int Cruise_CheckLinkScope(StrAtom start, StrAtom referer, StrAtom candidate, uint32_t flags);
// The whole filter for a link of the current page (nofollow: the page's
// robots META asked for no following).
int Cruise_FilterLink(const CruiseCrawler* crawler, StrAtom url, StrAtom referer, int nofollow);

// robots.txt.
CruiseSite* Cruise_FindSite(CruiseCrawler* crawler, StrAtom url);
// Finds or makes the site of the URL's scheme and authority (0 out of
// memory or not a URL).
CruiseSite* Cruise_AddSite(CruiseCrawler* crawler, StrAtom url);
// The rules of the record for kCruiseAgent, else of "*". 1, or 0 out of
// memory.
int Cruise_ParseRobots(const char* data, int32_t length, CruiseSite* site);
// CRUISE_ALLOWED, CRUISE_DISALLOWED or CRUISE_NO_SITE.
int32_t Cruise_CheckRobots(CruiseCrawler* crawler, StrAtom url);
// What a robots.txt load's outcome means (HTTP status, or -1 when the load
// failed without one).
int32_t Cruise_RobotsOutcome(int32_t status);
// Takes the answer to a URL's robots.txt (status, body) into the URL's
// site: CRUISE_ROBOTS_* as Cruise_RobotsOutcome says, or -6 out of memory.
int32_t Cruise_TakeRobotsAnswer(CruiseCrawler* crawler, StrAtom url, int32_t status,
                                const char* data, int32_t length);
// The URL of robots.txt for a URL's site (new atom), or 0.
StrAtom Cruise_RobotsUrl(StrAtom url);
