/*
 * Keeps a bounded list of visited URLs with title, character set and visit time, and saves and
 * loads it as a packed record stream or reads it from an older flat layout. An entry hangs both in
 * a doubly linked list, newest to oldest, and in a hash chain keyed by its URL atom, so adding and
 * removing must update the two together. Lookups first drop expired entries from the old end, and
 * an add evicts there when the count passes the limit. Saving and loading share one state word,
 * stream_state, which is zero when idle, a marker while loading and the save cursor's address
 * while saving, so only one stream runs on a store at a time.
 */
#include "engine/visited_store.h"

#include <cstring>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/record_file.h"
#include "base/strings_convert.h"
#include "engine/instance.h"
#include "port/clock.h"

namespace {

constexpr char kStreamName[] = "BrowserVisit";
// Six 32-bit words: the two text lengths in front of the texts, then the character set, day,
// milliseconds and flag behind them.
constexpr int32_t kLegacyFixed = 24;  // bytes of a legacy record besides its texts

constexpr int64_t kDayMs = 86400000;
// The longest the clock goes unread while the oldest entry has time left, so
// that a clock set forward is noticed within this.
constexpr uint32_t kClockRecheckMs = 1000;

static_assert((kVisitedBuckets & (kVisitedBuckets - 1)) == 0, "a mask picks the bucket");

// Interned atoms are equal only when they are the same atom, so the index
// goes by the atom's handle: no hashing of its text.
uint32_t Bucket(StrAtom url) {
  uint64_t word = reinterpret_cast<uintptr_t>(url);
  // The low bits of a pointer vary little because of alignment, so the word is folded and
  // multiplied, and the bucket is taken from bit 40 upward, where the lower bits of the word have
  // had their effect.
  word = (word ^ (word >> 29)) * 0x9E3779B97F4A7C15ull;
  return uint32_t(word >> 40) & (kVisitedBuckets - 1);
}

// Milliseconds from `now` until an entry visited at `time` expires after
// `days` (0: it has, or the times are out of range and tell nothing).
int64_t TimeLeft(TimeValue time, TimeValue now, int32_t days) {
  auto in_day = [](int32_t ms) { return ms >= 0 && ms < kDayMs; };
  // A zero from here makes quiet_ms zero, so StillQuiet fails and the clock is read again at the
  // next call.
  if (!in_day(time.milliseconds) || !in_day(now.milliseconds)) return 0;
  // With a visit on day 10 at 1000 ms and days = 1, the deadline is day 11 at 1000 ms. Seen from
  // day 10 at 86399500 ms, 1500 ms are left. The sums are 64-bit because day counts in
  // milliseconds overflow 32 bits after 24 days.
  const int64_t deadline = (int64_t(time.days) + days) * kDayMs + time.milliseconds;
  const int64_t at = int64_t(now.days) * kDayMs + now.milliseconds;
  return deadline > at ? deadline - at : 0;
}

// Whether the last reading of the clock still shows that the oldest entry
// has not expired.
bool StillQuiet(const VisitedStore* store, uint32_t ticks) {
  const VisitedExpiryCheck& check = store->expiry_check;
  // The time is compared as well as the address, since a freed entry's address can be reused by a
  // new one and an entry's time can change in place. The caller makes sure that store->oldest is
  // not null.
  return check.oldest == store->oldest && check.days == store->settings->expiry_days &&
         check.time.days == store->oldest->time.days &&
         check.time.milliseconds == store->oldest->time.milliseconds &&
         ticks - check.ticks < check.quiet_ms;
}

void IndexLink(VisitedStore* store, VisitedEntry* entry) {
  VisitedEntry** head = &store->buckets[Bucket(entry->url)];
  for (VisitedEntry* e = *head; e; e = e->chain)
    if (e->url == entry->url) return;  // one entry per atom (adds look up first)
  entry->chain = *head;
  *head = entry;
}

void IndexUnlink(VisitedStore* store, VisitedEntry* entry) {
  // The walk holds the address of the link rather than the entry, so the head of the chain and an
  // entry further down are unhooked by the same assignment.
  for (VisitedEntry** at = &store->buckets[Bucket(entry->url)]; *at; at = &(*at)->chain) {
    if (*at == entry) {
      *at = entry->chain;
      entry->chain = nullptr;
      return;
    }
  }
}

// A missing neighbour means the entry is at that end of the list, so the store's own end pointer
// is moved instead. The entry must be in the list, because the count goes down unconditionally.
void ListUnlink(VisitedStore* store, VisitedEntry* entry) {
  (entry->newer ? entry->newer->older : store->newest) = entry->older;
  (entry->older ? entry->older->newer : store->oldest) = entry->newer;
  entry->newer = entry->older = nullptr;
  store->count--;
}

void ListPushFront(VisitedStore* store, VisitedEntry* entry) {
  entry->newer = nullptr;
  entry->older = store->newest;
  (store->newest ? store->newest->newer : store->oldest) = entry;
  store->newest = entry;
  store->count++;
}

void ListPushBack(VisitedStore* store, VisitedEntry* entry) {
  entry->older = nullptr;
  entry->newer = store->oldest;
  (store->oldest ? store->oldest->older : store->newest) = entry;
  store->oldest = entry;
  store->count++;
}

// The size is the store's, not that of VisitedEntry: Eng_VisitedReconfigure may ask for larger
// entries, whose extra bytes start as zero. Returns null when out of memory.
VisitedEntry* NewEntry(VisitedStore* store) {
  return static_cast<VisitedEntry*>(Mem_AllocZeroed(store->entry_size));
}

bool Expired(const VisitedStore* store, const VisitedEntry* entry, TimeValue now) {
  return Eng_VisitedExpired(entry->time, now, store->settings->expiry_days);
}

// A limit below 1 turns recording off just as the disabled setting does. Eng_VisitedAdd relies on
// this: with room for at least one entry, its eviction cannot hit the entry just added.
bool Recording(const VisitedStore* store) {
  return !store->settings->disabled && store->settings->limit >= 1;
}

// Appends a stored entry at the oldest end, without notice. 0 done or
// skipped, -6 out of memory. Takes over neither the atom nor the title.
int32_t LoadOne(VisitedStore* store, StrAtom url, StrBuf title, int32_t charset, TimeValue time,
                bool flag) {
  // A full store skips the entry instead of evicting one. Saved streams run from newest to oldest,
  // so what is left out is the oldest part, and answering 0 lets the load carry on.
  if (!Recording(store) || store->count >= store->settings->limit) return 0;
  // A URL that occurs twice keeps its first occurrence, the newer one in a saved stream.
  for (VisitedEntry* e = store->buckets[Bucket(url)]; e; e = e->chain)
    if (e->url == url) return 0;
  VisitedEntry* entry = NewEntry(store);
  if (!entry) return -6;
  StrBuf copy = nullptr;
  // The title is copied before the atom reference is taken, so a failure here has only the bare
  // entry to free.
  if (title && !(copy = Str_BufDuplicate(title))) {
    Mem_Free(entry);
    return -6;
  }
  entry->url = Str_AtomAddRef(url);
  entry->title = copy;
  entry->charset = charset;
  entry->time = time;
  entry->flags = flag ? uintptr_t(VISITED_FLAG) : 0;
  ListPushBack(store, entry);
  IndexLink(store, entry);
  return 0;
}

// ---- the "BrowserVisit" stream ----

struct SaveCursor {
  // The entry to be written; Next moves it towards the oldest.
  VisitedEntry* entry;
};

VisitedStore* StoreOf(RecordProducer* producer) {
  return static_cast<VisitedStore*>(producer->context);
}

// ReadRecord compares a stream's name and version with its own expectations before it accepts the
// first record, so a change here must be matched there.
void Describe(RecordProducer*, StreamDescription* out) {
  Pkd_SetDescription(out, kStreamName, -1, 1, 0, 0);
}

void Release(RecordProducer* producer, void* cursor) {
  VisitedStore* store = StoreOf(producer);
  // The state is cleared only when it names this very cursor, so releasing one cannot end a stream
  // that belongs to another.
  if (store->stream_state == reinterpret_cast<intptr_t>(cursor)) store->stream_state = 0;
  Mem_Free(cursor);
}

// A null cursor starts the save at the newest entry, and later calls step to the next older one.
// The cursor's address goes into stream_state, which marks the store as busy and lets
// Eng_TermVisitedStore free a cursor that was left over.
int32_t Next(RecordProducer* producer, void** cursor) {
  VisitedStore* store = StoreOf(producer);
  auto* c = static_cast<SaveCursor*>(*cursor);
  if (!c) {
    if (store->stream_state) return REC_FAILED;
    // An empty store ends at once, before a cursor is allocated or the state is taken.
    if (!store->newest) return REC_END;
    c = static_cast<SaveCursor*>(Mem_Alloc(sizeof(SaveCursor)));
    if (!c) return REC_NO_MEMORY;
    c->entry = store->newest;
    store->stream_state = reinterpret_cast<intptr_t>(c);
    *cursor = c;
    return REC_OK;
  }
  c->entry = c->entry->older;
  if (c->entry) return REC_OK;
  // The cursor is freed here at the end of the list, and the caller's pointer is cleared so that
  // it does not keep a freed address.
  Release(producer, c);
  *cursor = nullptr;
  return REC_END;
}

// Writes one entry as a unit: the sink is marked first, then committed when all values went out,
// or set back to the mark when one failed. The cursor is not moved here, so after REC_AGAIN the
// same entry can be written again from its first value.
int32_t WriteRecord(RecordProducer*, void* cursor, RecordSink* sink) {
  const VisitedEntry* e = static_cast<SaveCursor*>(cursor)->entry;
  sink->mark(sink, REC_MARK_SET);
  const char* title = e->title ? static_cast<const char*>(*e->title) : nullptr;
  // Written ahead of the title, because the title is left out when there is none and ReadRecord
  // must know which value follows.
  RecordValue has_title = {title ? 1 : 0, nullptr, 0, 0};
  RecordValue title_text = {0, reinterpret_cast<const uint8_t*>(title),
                            title ? int32_t(strlen(title)) : 0,
                            e->charset >= 0 ? int32_t(e->charset) : CS_UTF8};
  RecordValue url = {0, reinterpret_cast<const uint8_t*>(Str_AtomText(e->url)),
                     Str_AtomLength(e->url), 0};
  RecordValue days = {e->time.days, nullptr, 0, 0};
  RecordValue ms = {e->time.milliseconds, nullptr, 0, 0};
  RecordValue flag = {(e->flags & VISITED_FLAG) ? 1 : 0, nullptr, 0, 0};
  int32_t result = sink->writeValue(sink, REC_BOOL, &has_title);
  if (!result && title) result = sink->writeValue(sink, REC_TEXT, &title_text);
  if (!result) result = sink->writeValue(sink, REC_BYTES, &url);
  if (!result) result = sink->writeValue(sink, REC_INT, &days);
  if (!result) result = sink->writeValue(sink, REC_INT, &ms);
  if (!result) result = sink->writeValue(sink, REC_BOOL, &flag);
  if (!result) {
    sink->mark(sink, REC_MARK_COMMIT);
    return REC_OK;
  }
  sink->mark(sink, REC_MARK_RESTORE);
  // A suspended sink is reported as REC_AGAIN, so the caller has a single code for trying later.
  if (result == REC_AGAIN || result == REC_SUSPENDED) return REC_AGAIN;
  return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
}

void GetProducer(VisitedStore* store, RecordProducer* out) {
  *out = {store, Describe, Next, Release, WriteRecord};
}

VisitedStore* StoreOf(RecordConsumer* consumer) {
  return static_cast<VisitedStore*>(consumer->context);
}

// Takes the store for loading, or goes on with a load already under way. Any other nonzero state
// is the cursor of a running save, and the load is refused. The store itself serves as the record,
// so nothing is allocated for it.
int32_t Begin(RecordConsumer* consumer, void** out_record) {
  VisitedStore* store = StoreOf(consumer);
  if (store->stream_state != VISITED_LOADING && store->stream_state != VISITED_ACCEPTED) {
    if (store->stream_state) return REC_FAILED;
    store->stream_state = VISITED_LOADING;
  }
  *out_record = store;
  return REC_OK;
}

int32_t ReadRecord(RecordConsumer* consumer, void*, RecordSource* source) {
  VisitedStore* store = StoreOf(consumer);
  // The description is checked only before the first record; the move to VISITED_ACCEPTED makes
  // later records skip it. A wrong name or version fails before any entry is added.
  if (store->stream_state == VISITED_LOADING) {
    StreamDescription description;
    Pkd_SetDescription(&description, "", 0, 0, 0, 0);
    if (source->getDescription(source, &description) != REC_OK ||
        strcmp(description.name, kStreamName) != 0 || description.version != 1 ||
        description.second >= 1)
      return REC_FAILED;
    store->stream_state = VISITED_ACCEPTED;
  }
  // The lock keeps the bytes of the record at hand, so that running out of input halfway can
  // rewind to its first value. The values must be read in the order in which WriteRecord writes
  // them.
  source->buffer(source, REC_BUFFER_LOCK);
  RecordValue has_title{}, title{}, url{}, days{}, ms{}, flag{};
  int32_t result = source->readValue(source, REC_BOOL, &has_title);
  if (!result && has_title.value) result = source->readValue(source, REC_TEXT, &title);
  if (!result) result = source->readValue(source, REC_BYTES, &url);
  if (!result) result = source->readValue(source, REC_INT, &days);
  if (!result) result = source->readValue(source, REC_INT, &ms);
  if (!result) result = source->readValue(source, REC_BOOL, &flag);
  if (result) {
    source->buffer(source, REC_BUFFER_RESTORE);
    if (result == REC_AGAIN || result == REC_SUSPENDED) return REC_AGAIN;
    return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
  }
  result = REC_OK;
  TimeValue time = {days.value, ms.value};
  TimeValue now{};
  Time_Now(&now);
  // An expired record is read in full but not stored, and still counts as a success so that the
  // records behind it are reached.
  if (!Eng_VisitedExpired(time, now, store->settings->expiry_days)) {
    StrBuf text = nullptr;
    int32_t charset = -1;
    if (has_title.value)
      text = Str_BufToStorageCharset(reinterpret_cast<const char*>(title.bytes), title.length,
                                     title.charset, &charset);
    StrAtom atom = Str_AtomFromBytes(reinterpret_cast<const char*>(url.bytes), url.length);
    // A title that was announced but could not be converted is treated as out of memory, rather
    // than stored as an entry without a title.
    if (!atom || (has_title.value && !text))
      result = REC_NO_MEMORY;
    else
      result = LoadOne(store, atom, text, text ? charset : -1, time, flag.value != 0);
    // LoadOne copied the title and took its own reference on the atom, so both are given back here
    // whether or not the entry was stored.
    if (text) Mem_FreeBuffer(text);
    if (atom) Str_AtomRelease(atom);
  }
  source->buffer(source, REC_BUFFER_UNLOCK);
  return result;
}

void Finish(RecordConsumer* consumer, void*, int32_t) {
  VisitedStore* store = StoreOf(consumer);
  // Only the two loading markers are reset; a save's cursor address stays in place.
  if (store->stream_state == VISITED_LOADING || store->stream_state == VISITED_ACCEPTED)
    store->stream_state = 0;
}

void GetConsumer(VisitedStore* store, RecordConsumer* out) {
  *out = {store, Begin, ReadRecord, Finish};
}

// ---- memory outputs and inputs of the packed streams ----

struct MemoryOutput {
  uint8_t* buffer;  // null: count only
  int32_t size;
  int32_t used;
};

int32_t WriteOut(void* context, const uint8_t* bytes, int32_t count, int32_t* written) {
  auto* out = static_cast<MemoryOutput*>(context);
  if (out->buffer) {
    // Comparing with the room left, instead of adding count to used, keeps the test free of
    // overflow. A piece that does not fit is refused whole.
    if (count > out->size - out->used) return REC_NO_MEMORY;
    memcpy(out->buffer + out->used, bytes, size_t(count));
  }
  // Advances in counting mode too, so a pass with a null buffer goes through the same steps as a
  // real one.
  out->used += count;
  *written = count;
  return REC_OK;
}

struct MemoryInput {
  const uint8_t* bytes;
  int32_t length;
  int32_t at;
};

int32_t ReadIn(void* context, uint8_t* destination, int32_t count, int32_t* got) {
  auto* in = static_cast<MemoryInput*>(context);
  if (in->at >= in->length) return REC_END;
  // A request beyond the end is cut to what remains, and only a call that finds nothing left
  // answers REC_END. With 10 bytes left and 16 asked for, it delivers 10.
  const int32_t n = count < in->length - in->at ? count : in->length - in->at;
  memcpy(destination, in->bytes + in->at, size_t(n));
  in->at += n;
  *got = n;
  return REC_OK;
}

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void Eng_InitVisitedSettings(VisitedSettings* settings) {
  *settings = {100, -1, 0};
}

void Eng_TermVisitedSettings(VisitedSettings*) {}

// Counts whole days between the two times. Negative days mean that entries never expire, and 0
// means that they are always expired.
bool Eng_VisitedExpired(TimeValue time, TimeValue now, int32_t days) {
  if (days < 0) return false;
  if (days == 0) return true;
  // One day is taken off when the time of day has not yet been reached. A visit on day 10 at 5000
  // ms, seen on day 13 at 4000 ms, is 13 - 10 - 1 = 2 full days old and survives a setting of 3;
  // from 5000 ms on it is 3 days old and expires.
  const int64_t full = int64_t(now.days) - time.days - (now.milliseconds < time.milliseconds);
  return full >= days;
}

int Eng_VisitedStoreSetup(VisitedStore* store, VisitedSettings* settings, int32_t entry_size,
                          VisitedChangeFn change, void* context, VisitedProducerFn producer,
                          VisitedConsumerFn consumer) {
  // Wipes the store without freeing anything, so a store in use must go through
  // Eng_TermVisitedStore first. The settings are only pointed to: they must outlive the store, and
  // changes to them take effect without another set-up.
  memset(store, 0, sizeof(*store));
  store->settings = settings;
  store->entry_size = entry_size;
  store->change = change;
  store->change_context = context;
  store->producer = producer;
  store->consumer = consumer;
  return 1;
}

int Eng_InitVisitedStore(VisitedStore* store, VisitedSettings* settings) {
  return Eng_VisitedStoreSetup(store, settings, int32_t(sizeof(VisitedEntry)), nullptr, nullptr,
                               GetProducer, GetConsumer);
}

int32_t Eng_VisitedReconfigure(VisitedStore* store, int32_t entry_size, VisitedChangeFn change,
                               void* context, VisitedProducerFn producer,
                               VisitedConsumerFn consumer) {
  // An entry may be larger than VisitedEntry but not smaller, since the code here uses the base
  // fields of whatever it allocates. A refusal comes before the store is touched.
  if (entry_size < int32_t(sizeof(VisitedEntry)) || !producer || !consumer) return -8;
  VisitedSettings* settings = store->settings;
  // Discards all entries. Their removal is still announced to the old change callback, because the
  // new one is installed afterwards.
  Eng_TermVisitedStore(store);
  return Eng_VisitedStoreSetup(store, settings, entry_size, change, context, producer, consumer)
             ? 0
             : -6;
}

void Eng_TermVisitedStore(VisitedStore* store) {
  Eng_VisitedClear(store);
  // A state that is neither idle nor a loading marker is the address of a save cursor, which is
  // freed here.
  if (store->stream_state != 0 && store->stream_state != VISITED_LOADING &&
      store->stream_state != VISITED_ACCEPTED)
    Mem_Free(reinterpret_cast<void*>(store->stream_state));
  store->stream_state = 0;
}

void Eng_VisitedRemove(VisitedStore* store, VisitedEntry* entry) {
  // The callback runs first, while the entry is still linked and its URL and title can still be
  // read. Its answer is ignored, so a removal cannot be refused.
  if (store->change) store->change(store, VISITED_REMOVED, entry, nullptr, store->change_context);
  IndexUnlink(store, entry);
  ListUnlink(store, entry);
  Str_AtomRelease(entry->url);
  if (entry->title) Mem_FreeBuffer(entry->title);
  Mem_Free(entry);
}

void Eng_VisitedClear(VisitedStore* store) {
  while (store->oldest) Eng_VisitedRemove(store, store->oldest);
}

// Index 0 is the newest entry. A negative index or one past the end removes nothing.
void Eng_VisitedRemoveNth(VisitedStore* store, int32_t index) {
  VisitedEntry* e = store->newest;
  for (int32_t i = 0; e && i < index; ++i) e = e->older;
  if (e && index >= 0) Eng_VisitedRemove(store, e);
}

void Eng_VisitedDropExpired(VisitedStore* store) {
  // An empty store has nothing to expire: the clock is not read.
  if (store->settings->expiry_days < 0 || !store->oldest) return;
  // Nor is it while the oldest entry, which expires first, has time left:
  // every link of a page asks, and reading the local time is dear.
  const uint32_t ticks = Port_GetEngineTicks();
  if (StillQuiet(store, ticks)) return;
  // One reading of the clock serves the whole sweep, which stops at the first entry from the old
  // end that has not expired.
  TimeValue now{};
  Time_Now(&now);
  while (store->oldest && Expired(store, store->oldest, now))
    Eng_VisitedRemove(store, store->oldest);
  VisitedExpiryCheck& check = store->expiry_check;
  // Notes which entry the coming quiet period is based on. With another oldest entry, visit time
  // or expiry setting, StillQuiet no longer holds and the clock is read again.
  check.oldest = store->oldest;
  if (!check.oldest) return;
  const int32_t days = store->settings->expiry_days;
  const int64_t left = TimeLeft(check.oldest->time, now, days);
  check.time = check.oldest->time;
  check.days = days;
  check.ticks = ticks;
  // With 1500 ms left the clock is next read after 1000 ms, with 300 ms left after 300.
  check.quiet_ms = uint32_t(left < kClockRecheckMs ? left : kClockRecheckMs);
}

void Eng_VisitedTrim(VisitedStore* store) {
  // A negative limit counts as 0 and empties the store. It also guarantees that an oldest entry
  // exists whenever the loop runs.
  const int32_t limit = store->settings->limit < 0 ? 0 : store->settings->limit;
  while (store->count > limit) Eng_VisitedRemove(store, store->oldest);
}

// Expired entries go first, so a hit is a visit that still counts. The result belongs to the store
// and is good only until that entry is removed, which a later lookup may do.
VisitedEntry* Frm_VisitedLookup(VisitedStore* store, StrAtom url) {
  Eng_VisitedDropExpired(store);
  if (!url) return nullptr;
  for (VisitedEntry* e = store->buckets[Bucket(url)]; e; e = e->chain)
    if (e->url == url) return e;
  return nullptr;
}

// Records a visit, either by updating the URL's entry or by adding a new one. Returns 0 when done
// or when recording is off, -6 when out of memory, and otherwise the nonzero answer with which the
// change callback refused it.
int32_t Eng_VisitedAdd(VisitedStore* store, const VisitRecord* visit) {
  if (!Recording(store) || !visit->url) return 0;
  VisitedEntry* found = Frm_VisitedLookup(store, visit->url);
  StrBuf title = nullptr;
  // Copied before the entry is changed or created, so running out of memory here leaves a known
  // URL's entry as it was.
  if (visit->title && !(title = Str_BufDuplicate(visit->title))) return -6;
  if (found) {
    // The old title is not freed until the callback has answered, because a refusal puts it back.
    StrBuf old_title = found->title;
    const intptr_t old_charset = found->charset;
    found->title = title;
    found->charset = visit->charset;
    found->time = visit->time;
    if (store->change) {
      const int answer =
          store->change(store, VISITED_UPDATED, found, visit, store->change_context);
      if (answer) {
        found->title = old_title;
        found->charset = old_charset;
        if (title) Mem_FreeBuffer(title);
        return answer;
      }
    }
    if (old_title) Mem_FreeBuffer(old_title);
    // A repeated visit moves to the new end, away from eviction. Taking the entry out and pushing
    // it in again leaves the count unchanged, and its hash chain is not touched because the URL
    // stays the same.
    if (store->newest != found) {
      ListUnlink(store, found);
      ListPushFront(store, found);
    }
    return 0;
  }
  VisitedEntry* entry = NewEntry(store);
  if (!entry) {
    if (title) Mem_FreeBuffer(title);
    return -6;
  }
  entry->url = Str_AtomAddRef(visit->url);
  entry->title = title;
  entry->charset = visit->charset;
  entry->time = visit->time;
  entry->flags = (visit->flags & VISIT_FLAG) ? uintptr_t(VISITED_FLAG) : 0;
  ListPushFront(store, entry);
  IndexLink(store, entry);
  if (store->change) {
    const int answer = store->change(store, VISITED_ADDED, entry, visit, store->change_context);
    if (answer) {
      // Taken back quietly: the callback refused it.
      VisitedChangeFn change = store->change;
      // Eng_VisitedRemove announces through store->change, so the callback is taken out for this
      // one call and put back after it.
      store->change = nullptr;
      Eng_VisitedRemove(store, entry);
      store->change = change;
      return answer;
    }
  }
  // An add raises the count by one, so one removal is enough for a store that was within its
  // limit: at a limit of 100, the 101st entry pushes out the oldest. After the limit has been
  // lowered, Eng_VisitedTrim does the rest.
  if (store->count > store->settings->limit) Eng_VisitedRemove(store, store->oldest);
  return 0;
}

// Replaces the title of a URL already in the store. Returns -5 when it has no entry, -6 when the
// copy fails, which leaves the old title in place, and 0 without doing anything when the limit is
// below 1. The change callback is not told.
int32_t Eng_VisitedSetTitle(VisitedStore* store, StrAtom url, StrBuf title, int32_t charset) {
  if (store->settings->limit < 1) return 0;
  VisitedEntry* found = Frm_VisitedLookup(store, url);
  if (!found) return -5;
  StrBuf copy = nullptr;
  if (title && !(copy = Str_BufDuplicate(title))) return -6;
  if (found->title) Mem_FreeBuffer(found->title);
  found->title = copy;
  found->charset = charset;
  Time_Now(&found->time);
  return 0;
}

void Eng_VisitedGetProducer(VisitedStore* store, RecordProducer* out) {
  // Goes through the store's own function, so a store set up by Eng_VisitedReconfigure writes its
  // own kind of records.
  store->producer(store, out);
}

void Eng_VisitedGetConsumer(VisitedStore* store, RecordConsumer* out) {
  store->consumer(store, out);
}

// Runs the producer through a packed writer into memory and returns the bytes written, or 0 on
// failure. A null buffer only counts, so a caller can ask for the size first and then call again
// with a buffer that large.
int32_t Eng_WritePackedStream(RecordProducer* producer, uint8_t* buffer, int32_t size) {
  MemoryOutput out = {buffer, buffer ? size : 0, 0};
  PkdWriter writer;
  if (!Pkd_InitWriter(&writer, WriteOut, &out)) return 0;
  RecordSink sink;
  Pkd_WriterFuncs(&writer, &sink);
  int32_t total = 0;
  SavePump pump;
  if (Pkd_InitSavePump(&pump, producer, &sink) && Pkd_RunSavePump(&pump, -1) == REC_OK)
    total = Pkd_WriterTotal(&writer);
  Pkd_TermSavePump(&pump);
  Pkd_TermWriter(&writer);
  return total;
}

// The reading counterpart: returns how many bytes the reader took, or 0 when the load did not run
// to its end. Records consumed before a failure are not taken back here.
int32_t Eng_ReadPackedStream(RecordConsumer* consumer, const uint8_t* bytes, int32_t length) {
  MemoryInput in = {bytes, length, 0};
  PkdReader reader;
  if (!Pkd_InitReader(&reader, ReadIn, &in)) return 0;
  RecordSource source;
  Pkd_ReaderFuncs(&reader, &source);
  LoadPump pump;
  int32_t total = 0;
  if (Pkd_InitLoadPump(&pump, consumer, &source) && Pkd_RunLoadPump(&pump, -1) == REC_OK)
    total = Pkd_ReaderTotal(&reader);
  Pkd_TermLoadPump(&pump);
  Pkd_TermReader(&reader);
  return total;
}

int32_t Eng_VisitedSaveTo(VisitedStore* store, uint8_t* buffer, int32_t size) {
  RecordProducer producer;
  Eng_VisitedGetProducer(store, &producer);
  return Eng_WritePackedStream(&producer, buffer, size);
}

// Reads records laid end to end and returns the offset at which it stopped. It ends at a remainder
// too short for a record, at lengths that make no sense, or when memory runs out; entries loaded
// until then stay.
int32_t Eng_VisitedParseLegacy(VisitedStore* store, const uint8_t* bytes, int32_t length) {
  int32_t at = 0;
  TimeValue now{};
  Time_Now(&now);
  while (length - at >= kLegacyFixed) {
    const int32_t n = int32_t(Le32(bytes + at));
    const int32_t t = int32_t(Le32(bytes + at + 4));
    // A title length of -1 means there is no title, while 0 is an empty one.
    if (n < 0 || t < -1) break;
    // Added in 64 bits, since two large lengths could overflow 32 and slip past the test against
    // the bytes that remain.
    const int64_t text = int64_t(n) + (t < 0 ? 0 : t);
    if (text > int64_t(length - at - kLegacyFixed)) break;
    const uint8_t* url = bytes + at + 8;
    const uint8_t* title = url + n;
    const uint8_t* tail = title + (t < 0 ? 0 : t);
    const int32_t charset = int32_t(Le32(tail));
    const TimeValue time = {int32_t(Le32(tail + 4)), int32_t(Le32(tail + 8))};
    const bool flag = Le32(tail + 12) != 0;
    // Stepped before the expiry test, so that skipping a record still moves on to the next. With n
    // = 20 and t = 5 the title starts at 28, the tail at 33 and the next record at 49, counted
    // from the start of this one.
    at += int32_t(text) + kLegacyFixed;
    if (Eng_VisitedExpired(time, now, store->settings->expiry_days)) continue;
    StrAtom atom = Str_AtomFromBytes(reinterpret_cast<const char*>(url), n);
    StrBuf copy = t >= 0 ? Str_BufFromBytes(reinterpret_cast<const char*>(title), t) : nullptr;
    // Stands as the result when the atom or the title could not be made, and ends the loop below.
    int32_t result = -6;
    if (atom && (t < 0 || copy)) result = LoadOne(store, atom, copy, t < 0 ? -1 : charset, time, flag);
    if (copy) Mem_FreeBuffer(copy);
    if (atom) Str_AtomRelease(atom);
    if (result) break;
  }
  return at;
}

int32_t Eng_VisitedLoadFrom(VisitedStore* store, const uint8_t* bytes, int32_t length) {
  // Refused while a stream is running, before anything is cleared, because a save's cursor points
  // at an entry that clearing would free.
  if (store->stream_state) return 0;
  // The load replaces the contents: the old entries are gone even when the input turns out to be
  // empty or unreadable.
  Eng_VisitedClear(store);
  if (!bytes || length <= 0) return 0;
  if (Pkd_IsPackedData(bytes, length)) {
    RecordConsumer consumer;
    Eng_VisitedGetConsumer(store, &consumer);
    const int32_t total = Eng_ReadPackedStream(&consumer, bytes, length);
    // Leaves the store idle however the load ended, so that a later save or load is not refused.
    store->stream_state = 0;
    return total;
  }
  return Eng_VisitedParseLegacy(store, bytes, length);
}

VisitedStore* Eng_InstanceVisitedStore(EngineInstance* instance) {
  // This is the standard view class's store. The host view class has a store of its own, which the
  // instance-wide calls below do not touch.
  return &instance->views.standard.visited;
}

void Eng_InstanceVisitedDropExpired(EngineInstance* instance) {
  Eng_VisitedDropExpired(Eng_InstanceVisitedStore(instance));
}

void Eng_InstanceVisitedClear(EngineInstance* instance) {
  Eng_VisitedClear(Eng_InstanceVisitedStore(instance));
}

int32_t Eng_SaveVisited(EngineInstance* instance, uint8_t* buffer, int32_t size) {
  return Eng_VisitedSaveTo(Eng_InstanceVisitedStore(instance), buffer, size);
}

int32_t Eng_LoadVisited(EngineInstance* instance, const uint8_t* bytes, int32_t length) {
  return Eng_VisitedLoadFrom(Eng_InstanceVisitedStore(instance), bytes, length);
}
