/*
 * Serves icons from a table compiled into the program through a lookup and read pair. The lookup
 * checks the URL's host, finds the entry by the rest of the path and leaves the entry's address
 * for the read. The read copies by offset from the static image and keeps no position of its own.
 */
#include "net/pictograms.h"

#include <cstring>

#include "net/mime.h"
#include "net/url.h"

namespace {
#include "net/pictograms.inc"
static_assert(sizeof kPictograms / sizeof kPictograms[0] == kPictogramCount);
}  // namespace

const PictogramEntry* Load_FindPictogram(const char* name, int32_t length) {
  for (const PictogramEntry& e : kPictograms) {
    if (static_cast<int32_t>(std::strlen(e.name)) == length && std::memcmp(e.name, name, length) == 0)
      return &e;
  }
  return nullptr;
}

const PictogramEntry* Load_PictogramAt(int32_t id) {
  return id >= 0 && id < kPictogramCount ? &kPictograms[id] : nullptr;
}

int Load_PictogramLookup(StrAtom url, ProducerInfo* info) {
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  // The sizeof counts the closing NUL, hence the - 1. The lengths must agree before memcmp runs,
  // so it stays within the host's text.
  if (parts.host.length != 0 &&
      !(parts.host.length == static_cast<int32_t>(sizeof kPictogramHost - 1) &&
        std::memcmp(parts.host.text, kPictogramHost, parts.host.length) == 0))
    return 0;
  // The search skips the path's first character, so an empty path has to stop here.
  if (parts.path.length < 1) return 0;
  const PictogramEntry* e = Load_FindPictogram(parts.path.text + 1, parts.path.length - 1);
  if (!e) return 0;
  info->context = reinterpret_cast<intptr_t>(e);
  info->total = static_cast<int32_t>(e->length);
  info->type = MIME_IMAGE_PNG;
  return 1;
}

int32_t Load_PictogramRead(ProducerInfo* info, int32_t offset, char* buffer, int32_t capacity) {
  auto* e = reinterpret_cast<const PictogramEntry*>(info->context);
  // An offset at or past the end gives 0. For a 500-byte image, offset 400 with capacity 256 gives
  // the last 100 bytes.
  if (!e || offset < 0 || offset >= static_cast<int32_t>(e->length) || capacity <= 0) return 0;
  int32_t n = static_cast<int32_t>(e->length) - offset;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, e->data + offset, n);
  return n;
}

int Load_InitPictogramHandler(CallbackHandler* handler, intptr_t context, intptr_t registry) {
  return Load_InitCallbackHandler(handler, context, registry, Load_PictogramLookup,
                                  Load_PictogramRead);
}
