// robots.txt over arbitrary bytes: the record is chosen and its rules added
// without reading out of bounds, and checking URLs against them ends with
// one of the three answers.
#include <cstdint>

#include "fuzz/net_fuzz_support.h"
#include "offline/cruise/crawler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpNetFuzzHeap();
  if (!ready || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  CruiseCrawler crawler;
  Cruise_InitCrawlerCore(&crawler);
  StrAtom site_url = Str_AtomFromCStr("http://fuzz.example/");
  const int32_t outcome = Cruise_TakeRobotsAnswer(&crawler, site_url, 200,
                                                  reinterpret_cast<const char*>(data), int32_t(size));
  Require(outcome == CRUISE_ROBOTS_PARSE || outcome == -6);
  for (const char* url : {"http://fuzz.example/", "http://fuzz.example/a/b?c", "http://fuzz.example/%2F",
                          "http://other.example/"}) {
    StrAtom atom = Str_AtomFromCStr(url);
    const int32_t r = Cruise_CheckRobots(&crawler, atom);
    Require(r == CRUISE_ALLOWED || r == CRUISE_DISALLOWED || r == CRUISE_NO_SITE);
    Str_AtomRelease(atom);
  }
  Str_AtomRelease(site_url);
  Cruise_TermCrawlerCore(&crawler);
  return 0;
}
