// An archive group over arbitrary MIME messages fed in random chunks, with
// loads waiting for parts by "cid:", by URL, by position and as the root:
// nothing reads out of bounds, every waiting load ends once the archive has
// arrived (finished, failed or not found), and everything made is released.
//
// Input: byte 0 the chunk size seed, byte 1 whether the archive comes with
// a multipart/related header block naming boundary "b"; the rest is the
// archive.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/archive_group.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "net/tests/stepped_source.h"

namespace {

struct World {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
  SteppedSource source;
  SchemeHandler group_handler;
  ArchiveGroupClass klass;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = [] {
    if (!SetUpNetFuzzHeap()) return static_cast<World*>(nullptr);
    static World world;
    Coll_TreeInit(&world.store);
    Url_InitSchemeRegistry(&world.schemes, &world.store);
    Mime_InitRegistry(&world.mime, &world.store);
    Load_InitLoader(&world.loader, 0, 0, &world.mime, &world.schemes);
    Load_InitSteppedSource(&world.source);
    Load_RegisterSchemeHandler(&world.loader, SCHEME_HTTP, &world.source.base);
    Load_InitGroupHandler(&world.group_handler, 0, 0);
    Load_InitMhtmlGroupClass(&world.klass, &world.loader, &world.store, &world.group_handler);
    return &world;
  }();
  if (!w || size < 2 || size > 1 << 15) return 0;
  SetFuzzInput(data, size);
  uint32_t seed = data[0] | 1;
  static const char kBlock[] =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=b; start=\"<a>\"\r\n\r\n";
  w->source.headers = (data[1] & 1) ? kBlock : "";
  w->source.body = reinterpret_cast<const char*>(data + 2);
  w->source.size = size - 2;
  w->source.available = 0;

  StrAtom url = Str_AtomFromCStr("http://x.test/a.mht");
  LoadRequest request;
  Load_InitRequest(&request, &w->loader, 0, LOAD_METHOD_GET, nullptr, url, CS_UTF8, nullptr);
  LoadHandle archive = nullptr;
  Load_StartRequest(&w->loader, &request, &archive);
  Load_FreeRequest(&request);
  Require(archive);
  ContentGroup* group = Load_OpenArchiveGroup(&w->klass, archive);
  Require(group);

  std::vector<LoadHandle> waiting;
  const char* refs[] = {"cid:a", "http://x.test/b", "http://x.test/a.mht"};
  for (const char* ref : refs) {
    StrAtom atom = Str_AtomFromCStr(ref);
    Load_InitRequest(&request, &w->loader, LOAD_KIND_ELEMENT, LOAD_METHOD_GET, nullptr, atom,
                     CS_UTF8, nullptr);
    LoadHandle h = nullptr;
    if (Load_StartInGroup(group, &request, 0, &h) == LOAD_OK) waiting.push_back(h);
    Load_FreeRequest(&request);
    Str_AtomRelease(atom);
  }
  LoadHandle h = nullptr;
  if (Load_StartArchivePart(group, nullptr, 1, -1, nullptr, &h) == LOAD_OK) waiting.push_back(h);

  // Random chunks, a loader pass and a pump after each.
  while (w->source.available < w->source.size) {
    seed = seed * 1103515245u + 12345u;
    w->source.available += 1 + (seed >> 16) % 97;
    if (w->source.available > w->source.size) w->source.available = w->source.size;
    Load_Service(&w->loader, nullptr);
    Load_PumpArchive(group);
  }
  for (int i = 0; i < 8; ++i) Load_Service(&w->loader, nullptr);
  Require(Load_IsComplete(archive));
  const int32_t status = Load_PumpArchive(group);
  Require(status == ARCHIVE_FINISHED || status == ARCHIVE_FAILED);
  if (Load_StartArchiveRoot(group, archive, &h) == LOAD_OK) waiting.push_back(h);
  for (int i = 0; i < 8; ++i) Load_Service(&w->loader, nullptr);
  for (LoadHandle load : waiting) {
    Require(Load_IsComplete(load));
    Load_ReleaseHandle(load);
  }
  Load_ReleaseGroup(group);
  Load_ReleaseHandle(archive);
  Str_AtomRelease(url);
  for (int i = 0; i < 4 && w->loader.boundary > 0; ++i) Load_Service(&w->loader, nullptr);
  return 0;
}
