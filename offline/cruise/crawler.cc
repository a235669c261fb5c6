// The Auto-Cruise crawler's decisions: pending URLs, link filter and scope,
// robots.txt records and rules.
#include "offline/cruise/crawler.h"

#include <cstring>
#include <new>

#include "net/http_headers.h"
#include "net/url.h"

// Start URLs enter a first-in first-out queue, and each taken URL becomes the current page,
// against which its links are filtered by depth, scope and robots META before they may be queued.
// A set of queued atoms keeps a URL from being queued twice. Robots.txt answers are parsed into
// per-site rule lists, and a URL is later checked against the list of its own site. The crawler
// struct owns one atom reference for each place that stores an atom, so each path that stores,
// moves or drops one must keep that count.
const char kCruiseAgent[] = "Larkspan";

namespace {

void Release(StrAtom atom) {
  if (atom) Str_AtomRelease(atom);
}

struct Span {
  const char* text;
  int32_t length;
};

// The cast keeps bytes above 0x7F from turning negative where char is signed and so passing as
// blanks. Control characters count as blank too.
bool IsBlank(char c) { return uint8_t(c) <= ' '; }

Span Trim(Span s) {
  while (s.length > 0 && IsBlank(s.text[0])) ++s.text, --s.length;
  while (s.length > 0 && IsBlank(s.text[s.length - 1])) --s.length;
  return s;
}

// Folds ASCII letters only, so the locale plays no part. A null span of length 0 fails the length
// test before its text is read.
bool EqualsNoCase(Span s, const char* word) {
  const auto n = int32_t(std::strlen(word));
  if (s.length != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char a = s.text[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The pieces of a URL the scope rules compare: scheme (0 http, 1 https,
// -1 other), host without port, and directory (the path up to and with its
// last "/").
struct UrlPlace {
  int32_t scheme;
  Span host;
  Span directory;
};

// The spans in out point into the atom's text and last only as long as the atom. Fails for a null
// atom or a URL without a scheme.
bool SplitUrl(StrAtom url, UrlPlace* out) {
  if (!url) return false;
  UrlParts parts;
  const char* text = Str_AtomText(url);
  Url_Parse(text, Str_AtomLength(url), &parts);
  out->scheme = Url_IsHttps(url) ? 1 : Url_IsHttp(url) ? 0 : -1;
  out->host = {parts.host.text, parts.host.length};
  // Cuts back to just after the last "/": "/a/b.html" has length 9 and ends at 3, giving "/a/". A
  // path without "/" gives length 0.
  int32_t end = parts.path.length;
  while (end > 0 && parts.path.text[end - 1] != '/') --end;
  out->directory = {parts.path.text, end};
  return parts.scheme.length > 0;
}

// The site prefix of a URL: its text up to its path-and-query.
bool SitePrefix(StrAtom url, Span* out) {
  if (!url) return false;
  UrlParts parts;
  const char* text = Str_AtomText(url);
  Url_Parse(text, Str_AtomLength(url), &parts);
  if (parts.scheme.length == 0 || parts.host.length == 0) return false;
  *out = {text, int32_t(parts.path_and_query.text - text)};
  return out->length > 0;
}

}  // namespace

void Cruise_InitCrawlerCore(CruiseCrawler* c) { c->current = CruisePending{-1, nullptr, nullptr, 0}; }

void Cruise_TermCrawlerCore(CruiseCrawler* c) {
  // Clearing the containers drops the atoms without releasing them, so the references are given
  // back first.
  for (CruiseEntry& e : c->entries) Release(e.start);
  for (CruisePending& p : c->pending) Release(p.url), Release(p.referer);
  Release(c->current.url);
  Release(c->current.referer);
  for (StrAtom url : c->seen) Release(url);
  for (StrAtom url : c->refused) Release(url);
  for (CruiseSite* site : c->sites) {
    for (CruiseRule& r : site->rules) Release(r.path);
    if (site->prefix) Mem_FreeBuffer(site->prefix);
    delete site;
  }
  c->entries.clear();
  c->pending.clear();
  c->seen.clear();
  c->refused.clear();
  c->sites.clear();
  // Back to the state after init, so a second call finds nothing to release twice.
  c->current = CruisePending{-1, nullptr, nullptr, 0};
}

int Cruise_AddStartUrl(CruiseCrawler* c, StrAtom url, int32_t max_depth, uint32_t flags,
                       StrAtom referer) {
  if (!url) return 1;
  try {
    c->entries.push_back(CruiseEntry{Str_AtomAddRef(url), max_depth, flags});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The new entry is the last one, hence size - 1. If the URL was already queued this still
  // succeeds, and the entry stays without a pending item of its own.
  if (Cruise_AddPending(c, int32_t(c->entries.size()) - 1, url, referer, 0)) return 1;
  Release(c->entries.back().start);
  c->entries.pop_back();
  return 0;
}

int Cruise_AddPending(CruiseCrawler* c, int32_t entry, StrAtom url, StrAtom referer, int32_t depth) {
  if (!url || c->seen.count(url)) return 1;
  try {
    // Inserted before any reference is taken, so a failure here has nothing to undo.
    c->seen.insert(url);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // This reference belongs to the seen set and the one taken below to the queue. The set's
  // outlives the queue item, which keeps the URL known for the rest of the run.
  Str_AtomAddRef(url);
  try {
    c->pending.push_back(CruisePending{entry, Str_AtomAddRef(url),
                                       referer ? Str_AtomAddRef(referer) : nullptr, depth});
  } catch (const std::bad_alloc&) {
    // Gives back the queue's reference, then takes the URL out of the set before giving back the
    // set's, so the URL can be queued again later.
    Release(url);
    c->seen.erase(url);
    Release(url);
    Release(referer);
    return 0;
  }
  return 1;
}

// The returned atom is borrowed: current holds its reference until the next call or the crawler's
// end. A caller that needs it longer must add its own.
StrAtom Cruise_NextUrl(CruiseCrawler* c) {
  Release(c->current.url);
  Release(c->current.referer);
  c->current = CruisePending{-1, nullptr, nullptr, 0};
  while (!c->pending.empty()) {
    CruisePending next = c->pending.front();
    c->pending.pop_front();
    if (next.url) {
      // The queue item's references move to current, so none are added or released.
      c->current = next;
      return next.url;
    }
    Release(next.referer);
  }
  return nullptr;
}

StrAtom Cruise_GetCurrentUrl(const CruiseCrawler* c) { return c->current.url; }
StrAtom Cruise_GetCurrentReferer(const CruiseCrawler* c) { return c->current.referer; }

// Null while no page is current, since entry is then -1. The pointer goes into a vector and may
// dangle once another start URL is added.
const CruiseEntry* Cruise_CurrentEntry(const CruiseCrawler* c) {
  const int32_t e = c->current.entry;
  return e >= 0 && e < int32_t(c->entries.size()) ? &c->entries[size_t(e)] : nullptr;
}

int Cruise_RefuseCurrent(CruiseCrawler* c) {
  if (!c->current.url) return 1;
  try {
    c->refused.push_back(Str_AtomAddRef(c->current.url));
  } catch (const std::bad_alloc&) {
    Release(c->current.url);
    return 0;
  }
  return 1;
}

int Cruise_IsCandidateUrl(StrAtom url, StrAtom referer) {
  return url && url != referer && (Url_IsHttp(url) || Url_IsHttps(url));
}

int Cruise_CheckLinkScope(StrAtom start, StrAtom referer, StrAtom candidate, uint32_t flags) {
  UrlPlace s, r, c;
  // A null start, referer or candidate is out of scope, whatever the flags.
  if (!SplitUrl(start, &s) || !SplitUrl(referer, &r) || !SplitUrl(candidate, &c)) return 0;
  if (c.scheme != 0 && c.scheme != 1) return 0;
  // The length test comes first, so memcmp reads no further than either host. A change of scheme
  // alone already makes a link external.
  const bool external = c.scheme != s.scheme || c.host.length != s.host.length ||
                        std::memcmp(c.host.text, s.host.text, size_t(c.host.length)) != 0;
  // An external link is settled here; the upper and lower flags apply within the start's host
  // only.
  if (external) return !(flags & CRUISE_IGNORE_EXTERNAL);
  const int relation = Http_ComparePaths(r.directory.text, r.directory.length, c.directory.text,
                                         c.directory.length);
  // 0 the same directory passes both boxes; 1 below the page; 2 above it;
  // 3 beside it.
  if (relation == 1) return !(flags & CRUISE_IGNORE_LOWER);
  if (relation == 2 || relation == 3) return !(flags & CRUISE_IGNORE_UPPER);
  return 1;
}

int Cruise_FilterLink(const CruiseCrawler* c, StrAtom url, StrAtom referer, int nofollow) {
  const CruiseEntry* entry = Cruise_CurrentEntry(c);
  if (!entry || !Cruise_IsCandidateUrl(url, referer)) return 0;
  // With max_depth 1, links of a start page (depth 0) pass and links of a depth 1 page do not;
  // with 0, none are followed.
  if (c->current.depth >= entry->max_depth) return 0;
  if (!Cruise_CheckLinkScope(entry->start, referer, url, entry->flags)) return 0;
  return !nofollow || (entry->flags & CRUISE_IGNORE_ROBOTS_META);
}

// ---- robots.txt ----

CruiseSite* Cruise_FindSite(CruiseCrawler* c, StrAtom url) {
  Span prefix;
  if (!SitePrefix(url, &prefix)) return nullptr;
  for (CruiseSite* site : c->sites)
    if (Str_BufEqualsSpanNoCase(site->prefix, prefix.text, prefix.length)) return site;
  return nullptr;
}

CruiseSite* Cruise_AddSite(CruiseCrawler* c, StrAtom url) {
  if (CruiseSite* site = Cruise_FindSite(c, url)) return site;
  Span prefix;
  if (!SitePrefix(url, &prefix)) return nullptr;
  auto* site = new (std::nothrow) CruiseSite;
  if (!site) return nullptr;
  site->prefix = Str_BufFromBytes(prefix.text, prefix.length);
  bool ok = site->prefix != nullptr;
  if (ok) {
    try {
      // The list holds pointers, so later growth does not move a site already handed out.
      c->sites.push_back(site);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    if (site->prefix) Mem_FreeBuffer(site->prefix);
    delete site;
    return nullptr;
  }
  return site;
}

namespace {

struct RobotsLine {
  bool separator;  // blank before any comment was taken off
  Span field;      // empty when the line has no ":"
  Span value;
};

std::vector<RobotsLine> SplitRobots(const char* data, int32_t length) {
  std::vector<RobotsLine> lines;
  int32_t i = 0;
  while (i < length) {
    int32_t end = i;
    while (end < length && data[end] != '\r' && data[end] != '\n') ++end;
    Span raw{data + i, end - i};
    // Blankness is judged on the raw line, so a line holding only a comment does not end a record.
    RobotsLine line{Trim(raw).length == 0, {nullptr, 0}, {nullptr, 0}};
    const void* hash = std::memchr(raw.text, '#', size_t(raw.length));
    Span text = Trim(hash ? Span{raw.text, int32_t(static_cast<const char*>(hash) - raw.text)} : raw);
    // Splits at the first colon, so a value may itself contain colons.
    const void* colon = std::memchr(text.text, ':', size_t(text.length));
    if (colon) {
      const auto at = int32_t(static_cast<const char*>(colon) - text.text);
      line.field = Trim(Span{text.text, at});
      line.value = Trim(Span{text.text + at + 1, text.length - at - 1});
    }
    lines.push_back(line);
    // CR LF counts as one line end; taken as two, it would put a blank line after each line and
    // cut records short.
    if (end < length && data[end] == '\r' && end + 1 < length && data[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return lines;
}

}  // namespace

int Cruise_ParseRobots(const char* data, int32_t length, CruiseSite* site) {
  std::vector<RobotsLine> lines;
  try {
    lines = SplitRobots(data, length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const auto n = int32_t(lines.size());
  // A record runs from its first rule line up to the next blank line.
  int32_t own_begin = -1, own_end = n, star_begin = -1, star_end = n;
  bool own_match = false, star_match = false;
  for (int32_t i = 0; i < n; ++i) {
    const RobotsLine& line = lines[size_t(i)];
    if (line.separator) {
      // Our own record is complete, and nothing after it can change the choice.
      if (own_begin >= 0) {
        own_end = i;
        break;
      }
      // star_end == n means still open; later blank lines must not stretch the first star record.
      if (star_begin >= 0 && star_end == n) star_end = i;
      own_match = star_match = false;
      continue;
    }
    if (EqualsNoCase(line.field, "User-agent")) {
      if (line.value.length > 0 && line.value.text[0] == '*') star_match = true;
      if (EqualsNoCase(line.value, kCruiseAgent)) own_match = true;
    } else if (EqualsNoCase(line.field, "Disallow") || EqualsNoCase(line.field, "Allow")) {
      // Agent lines add up until the first rule line, so one record can name several agents. Only
      // the first matching record is kept.
      if (own_match && own_begin < 0) own_begin = i;
      if (star_match && star_begin < 0) star_begin = i;
      own_match = star_match = false;
    }
  }
  int32_t begin = own_begin >= 0 ? own_begin : star_begin;
  const int32_t end = own_begin >= 0 ? own_end : star_end;
  if (begin < 0) return 1;
  for (int32_t i = begin; i < end; ++i) {
    const RobotsLine& line = lines[size_t(i)];
    const int32_t kind = EqualsNoCase(line.field, "Disallow") ? CRUISE_RULE_DISALLOW
                         : EqualsNoCase(line.field, "Allow")  ? CRUISE_RULE_ALLOW
                                                              : 0;
    // A rule with an empty value is dropped, so a bare "Disallow:" forbids nothing.
    if (kind == 0 || line.value.length == 0) continue;
    StrAtom path = Str_AtomFromBytes(line.value.text, line.value.length);
    if (!path) return 0;
    try {
      site->rules.push_back(CruiseRule{path, kind});
    } catch (const std::bad_alloc&) {
      Release(path);
      return 0;
    }
  }
  return 1;
}

// The longest matching prefix wins: with Disallow "/a" and Allow "/a/b", "/a/b/c" is allowed and
// "/a/x" is not. Between equal lengths the earlier rule stays. Without a match the URL is allowed.
int32_t Cruise_CheckRobots(CruiseCrawler* c, StrAtom url) {
  CruiseSite* site = Cruise_FindSite(c, url);
  if (!site) return CRUISE_NO_SITE;
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  const CruiseRule* best = nullptr;
  for (const CruiseRule& rule : site->rules) {
    const int32_t n = Str_AtomLength(rule.path);
    if (n > parts.path_and_query.length ||
        std::memcmp(parts.path_and_query.text, Str_AtomText(rule.path), size_t(n)) != 0)
      continue;
    if (!best || n > Str_AtomLength(best->path)) best = &rule;
  }
  return best && best->kind == CRUISE_RULE_DISALLOW ? CRUISE_DISALLOWED : CRUISE_ALLOWED;
}

int32_t Cruise_RobotsOutcome(int32_t status) {
  if (status >= 200 && status < 300) return CRUISE_ROBOTS_PARSE;
  // No file (or none for us) means no rules; a server in trouble or no
  // answer at all means the site's wishes are unknown.
  if (status >= 300 && status < 500) return CRUISE_ROBOTS_NO_RULES;
  return CRUISE_ROBOTS_SKIP;
}

int32_t Cruise_TakeRobotsAnswer(CruiseCrawler* c, StrAtom url, int32_t status, const char* data,
                                int32_t length) {
  // The site is made whatever the status, so later checks no longer report CRUISE_NO_SITE. It has
  // no rules after a skip either, so the caller must act on the returned outcome.
  CruiseSite* site = Cruise_AddSite(c, url);
  if (!site) return -6;
  const int32_t outcome = Cruise_RobotsOutcome(status);
  if (outcome == CRUISE_ROBOTS_PARSE && data && length > 0 && !Cruise_ParseRobots(data, length, site))
    return -6;
  return outcome;
}

StrAtom Cruise_RobotsUrl(StrAtom url) {
  Span prefix;
  if (!SitePrefix(url, &prefix)) return nullptr;
  StrBuf text = Str_BufFromBytes(prefix.text, prefix.length);
  if (!text || !Str_BufAppendCStr(text, "/robots.txt")) {
    if (text) Mem_FreeBuffer(text);
    return nullptr;
  }
  // The buffer is only scratch space and is freed whether or not the atom was made; the caller
  // owns the atom.
  StrAtom atom = Str_AtomFromBuf(text);
  Mem_FreeBuffer(text);
  return atom;
}
