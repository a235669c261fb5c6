// The web-data file: one packed record stream, one record per entry, the
// most recent first, so that appending while loading keeps the order.
#include <cstring>
#include <new>

#include "base/record_file.h"
#include "base/record_stream.h"
#include "engine/visited_store.h"
#include "offline/webdata/webdata.h"
#include "offline/webdata/webdata_internal.h"

namespace {

// Turns the store's recency list into one packed stream and rebuilds entries from such a stream.
// Saving hands the engine a producer whose cursor walks from the most recent entry to the oldest,
// passing over transient ones, and writes one record for each. Loading hands it a consumer that
// moves store->load_state from idle through description and digest to records, adding an entry per
// record. Pairs travel as signed distances between records, so a password that follows its user
// name waits in store->load until Finish links the two. WriteValues and ReadValues must agree
// field by field.
constexpr char kStreamName[] = "WebDataManager";
// The loader accepts only an equal version, so raising this makes streams written earlier
// unreadable. A change to the order or type of the record fields needs it.
constexpr uint32_t kStreamVersion = 1;

WebDataStore* StoreOf(void* context) {
  return static_cast<WebDataStore*>(context);
}

// ---- saving ----

struct SaveCursor {
  WebDataEntry* entry;  // the entry the next record is written from
  int32_t first;        // 1 until the first record was written
};

// Returns e itself or the nearest older entry that may be written, null when none is left. Next
// and Store_SaveWebData both rely on it, so they agree on what counts as an empty store.
WebDataEntry* WrittenFrom(WebDataEntry* e) {
  while (e && (e->flags & WDF_TRANSIENT)) e = e->older;
  return e;
}

void Describe(RecordProducer*, StreamDescription* out) {
  Pkd_SetDescription(out, kStreamName, -1, kStreamVersion, 0, 0);
}

void Release(RecordProducer*, void* cursor) {
  delete static_cast<SaveCursor*>(cursor);
}

// The first call, with a null cursor, creates it on the newest writable entry; later calls move it
// one writable entry older. The cursor points straight into the recency list, so the list must not
// change during a save.
int32_t Next(RecordProducer* producer, void** cursor) {
  WebDataStore* store = StoreOf(producer->context);
  auto* c = static_cast<SaveCursor*>(*cursor);
  if (!c) {
    WebDataEntry* first = WrittenFrom(store->most_recent);
    if (!first) return REC_NO_MEMORY;
    c = new (std::nothrow) SaveCursor{first, 1};
    if (!c) return REC_NO_MEMORY;
    *cursor = c;
    return REC_OK;
  }
  // Cleared here and not after writing, so a first record that has to be written again still
  // carries the digest.
  c->first = 0;
  c->entry = WrittenFrom(c->entry->older);
  if (c->entry) return REC_OK;
  // The cursor is freed at the end of the list and the caller's pointer nulled, so that it cannot
  // be released a second time.
  Release(producer, c);
  *cursor = nullptr;
  return REC_END;
}

// Steps from a user-name entry to its password among the entries the file
// holds: positive towards more recent entries, negative towards older ones,
// 0 when there is no pair.
int32_t PairDistance(const WebDataEntry* e) {
  const WebDataEntry* password = e->password;
  // A transient password will not be in the file, so its user name is written as unpaired.
  if (!password || (password->flags & WDF_TRANSIENT)) return 0;
  int32_t steps = 0;
  for (const WebDataEntry* o = e->newer; o; o = o->newer) {
    if (o->flags & WDF_TRANSIENT) continue;
    ++steps;
    if (o == password) return steps;
  }
  steps = 0;
  for (const WebDataEntry* o = e->older; o; o = o->older) {
    if (o->flags & WDF_TRANSIENT) continue;
    --steps;
    if (o == password) return steps;
  }
  return 0;
}

// One text of a record, encoded with the store's key when the entry is
// written enciphered.
struct OutText {
  StrBuf made = nullptr;  // the encoded copy, freed by the destructor
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  OutText() = default;
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  ~OutText() {
    if (made) Mem_FreeBuffer(made);
  }
};

// Fills out with the bytes to write: borrowed from the entry when it goes out as it is, or a fresh
// encoded copy that out owns. A null text succeeds and leaves out empty; the caller records the
// absence through WriteText. With encode set, the store must have both a key and an encode
// callback.
bool Encode(const WebDataStore* store, StrBuf text, bool encode, OutText* out) {
  if (!text) return true;
  const auto* bytes = static_cast<const uint8_t*>(*text);
  const int32_t length = Str_BufLength(text);
  if (!encode) {
    out->bytes = bytes;
    out->length = length;
    return true;
  }
  const auto* key = static_cast<const uint8_t*>(*store->key);
  const int32_t key_length = Str_BufLength(store->key);
  // The callback runs twice, first for the size and then to fill the buffer. A second result that
  // differs from the first fails the record.
  const int32_t size = store->encode_fn(bytes, length, key, key_length, nullptr);
  if (size < 0) return false;
  // The extra byte keeps the request above zero when the encoded size is 0.
  out->made = Mem_NewBuffer(size + 1);
  if (!out->made) return false;
  auto* to = static_cast<uint8_t*>(*out->made);
  if (store->encode_fn(bytes, length, key, key_length, to) != size) return false;
  out->bytes = to;
  out->length = size;
  return true;
}

// Writes a presence flag and then, only if present, the bytes. This keeps a null text apart from
// an empty one when the record is read back.
int32_t WriteText(RecordSink* sink, const OutText& text, bool present) {
  RecordValue has = {present ? 1 : 0, nullptr, 0, 0};
  int32_t result = sink->writeValue(sink, REC_BOOL, &has);
  if (result == REC_OK && present) {
    RecordValue bytes = {0, text.bytes, text.length, 0};
    result = sink->writeValue(sink, REC_BYTES, &bytes);
  }
  return result;
}

int32_t WriteAtom(RecordSink* sink, StrAtom atom) {
  OutText text;
  if (atom) {
    text.bytes = reinterpret_cast<const uint8_t*>(Str_AtomText(atom));
    text.length = Str_AtomLength(atom);
  }
  return WriteText(sink, text, atom != nullptr);
}

int32_t WriteInt(RecordSink* sink, int32_t n) {
  RecordValue value = {n, nullptr, 0, 0};
  return sink->writeValue(sink, REC_INT, &value);
}

// Writes the digest (first record only), URL, name, kind and flags, then the texts of the kind,
// and for form input the pair distance. ReadValues reads the same sequence, so both must change
// together.
int32_t WriteValues(const WebDataStore* store, const SaveCursor* c, RecordSink* sink) {
  const WebDataEntry* e = c->entry;
  int32_t result = REC_OK;
  if (c->first) {
    OutText digest;
    if (store->digest) {
      digest.bytes = store->digest->data();
      digest.length = int32_t(store->digest->size());
    }
    result = WriteText(sink, digest, store->digest != nullptr);
  }
  if (result == REC_OK) result = WriteAtom(sink, e->group->url);
  if (result == REC_OK) result = WriteAtom(sink, e->group->name);
  // Texts are encoded only while the store holds a key, and an entry already enciphered is written
  // as held, so nothing is encoded twice. The flag is set in the record alone: an entry with flags
  // 0x0080 is written as 0x0880 and stays 0x0080 in memory.
  const bool encode = store->key && store->encode_fn && !(e->flags & WDF_ENCIPHERED);
  const uint16_t flags = uint16_t(encode ? (e->flags | WDF_ENCIPHERED) : e->flags);
  if (result == REC_OK) result = WriteInt(sink, e->kind);
  if (result == REC_OK) result = WriteInt(sink, flags);
  if (result != REC_OK) return result;
  if (e->kind == WD_KIND_AUTH) {
    // These own the encoded copies until the function returns, so the bytes outlive the writes and
    // are freed on every path.
    OutText user, secret;
    if (!Encode(store, e->user_name, encode, &user) || !Encode(store, e->secret, encode, &secret))
      return REC_NO_MEMORY;
    result = WriteText(sink, user, e->user_name != nullptr);
    if (result == REC_OK) result = WriteText(sink, secret, e->secret != nullptr);
    return result;
  }
  OutText value;
  if (!Encode(store, e->value, encode, &value)) return REC_NO_MEMORY;
  result = WriteAtom(sink, e->form_name);
  if (result == REC_OK) result = WriteAtom(sink, e->form_id);
  if (result == REC_OK) result = WriteText(sink, value, e->value != nullptr);
  // This walks the recency list for each paired user name; a password entry has no password link
  // of its own and gets 0.
  if (result == REC_OK) result = WriteInt(sink, PairDistance(e));
  return result;
}

// Writes a record whole or not at all: the mark set first is committed on success and restored
// otherwise. Again and suspended pass through unchanged and the cursor does not move, so the same
// record can be tried anew.
int32_t WriteRecord(RecordProducer* producer, void* cursor, RecordSink* sink) {
  sink->mark(sink, REC_MARK_SET);
  const int32_t result =
      WriteValues(StoreOf(producer->context), static_cast<SaveCursor*>(cursor), sink);
  if (result == REC_OK) {
    sink->mark(sink, REC_MARK_COMMIT);
    return REC_OK;
  }
  sink->mark(sink, REC_MARK_RESTORE);
  if (result == REC_AGAIN || result == REC_SUSPENDED) return result;
  return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
}

// ---- loading ----

int32_t Begin(RecordConsumer* consumer, void** out_record) {
  WebDataStore* store = StoreOf(consumer->context);
  *out_record = store;
  // The pump begins every record; only another load is refused.
  if (store->load && store->load->owner == consumer) return REC_OK;
  // One store runs one load at a time, since the state and the record table belong to the store.
  if (store->load_state != WD_LOAD_IDLE) return REC_FAILED;
  store->load = new (std::nothrow) WebDataLoad;
  if (!store->load) return REC_NO_MEMORY;
  store->load->owner = consumer;
  store->load_state = WD_LOAD_DESCRIPTION;
  *out_record = store;
  return REC_OK;
}

// The values of one record as read (bytes point into the locked buffer).
struct InRecord {
  RecordValue has_digest{}, digest{};
  RecordValue has_url{}, url{}, has_name{}, name{}, kind{}, flags{};
  RecordValue has[3]{}, text[3]{};  // kind 0: user, password; kind 1: form name, id, value
  RecordValue distance{};
};

// When the flag is 0 no bytes follow in the stream, and the value keeps the zeros InRecord gave
// it.
int32_t ReadOptional(RecordSource* source, RecordValue* has, RecordValue* bytes) {
  int32_t result = source->readValue(source, REC_BOOL, has);
  if (result == REC_OK && has->value) result = source->readValue(source, REC_BYTES, bytes);
  return result;
}

int32_t ReadValues(RecordSource* source, bool first, InRecord* r) {
  int32_t result = REC_OK;
  if (first) result = ReadOptional(source, &r->has_digest, &r->digest);
  if (result == REC_OK) result = ReadOptional(source, &r->has_url, &r->url);
  if (result == REC_OK) result = ReadOptional(source, &r->has_name, &r->name);
  if (result == REC_OK) result = source->readValue(source, REC_INT, &r->kind);
  if (result == REC_OK) result = source->readValue(source, REC_INT, &r->flags);
  if (result != REC_OK) return result;
  // Checked before going on, because the kind decides how many texts follow and whether a distance
  // ends the record.
  if (r->kind.value != WD_KIND_AUTH && r->kind.value != WD_KIND_INPUT) return REC_FAILED;
  const int texts = r->kind.value == WD_KIND_AUTH ? 2 : 3;
  for (int i = 0; i < texts && result == REC_OK; ++i)
    result = ReadOptional(source, &r->has[i], &r->text[i]);
  if (result == REC_OK && r->kind.value == WD_KIND_INPUT)
    result = source->readValue(source, REC_INT, &r->distance);
  return result;
}

// Atoms and buffers of a record, released when the record is taken.
struct Made {
  StrAtom url = nullptr, name = nullptr, form_name = nullptr, form_id = nullptr;
  StrBuf bufs[2] = {nullptr, nullptr};
  bool failed = false;
  Made() = default;
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    for (StrAtom a : {url, name, form_name, form_id})
      if (a) Str_AtomRelease(a);
    for (StrBuf b : bufs)
      if (b) Mem_FreeBuffer(b);
  }
  StrAtom Atom(const RecordValue& has, const RecordValue& v) {
    if (!has.value) return nullptr;
    StrAtom a = Str_AtomFromBytes(reinterpret_cast<const char*>(v.bytes), v.length);
    // Null alone also means an absent text, so a failed creation is noted separately.
    if (!a) failed = true;
    return a;
  }
  StrBuf Buf(const RecordValue& has, const RecordValue& v) {
    if (!has.value) return nullptr;
    StrBuf b = Str_BufFromBytes(reinterpret_cast<const char*>(v.bytes), v.length);
    if (!b) failed = true;
    return b;
  }
};

// Takes one record into the store: REC_OK, REC_FAILED or REC_NO_MEMORY.
int32_t TakeRecord(WebDataStore* store, const InRecord& r) {
  Made m;
  m.url = m.Atom(r.has_url, r.url);
  m.name = m.Atom(r.has_name, r.name);
  const bool input = r.kind.value == WD_KIND_INPUT;
  if (input) {
    m.form_name = m.Atom(r.has[0], r.text[0]);
    m.form_id = m.Atom(r.has[1], r.text[1]);
    m.bufs[0] = m.Buf(r.has[2], r.text[2]);
  } else {
    m.bufs[0] = m.Buf(r.has[0], r.text[0]);
    m.bufs[1] = m.Buf(r.has[1], r.text[1]);
  }
  if (m.failed) return REC_NO_MEMORY;
  WebDataKey key;
  // Five is the most a record needs: URL, name, form name, form id and value. An authentication
  // record uses at most four.
  if (!Store_KeyInit(&key, 5)) return REC_NO_MEMORY;
  bool ok = true;
  if (m.url) ok = Store_KeyAdd(&key, intptr_t(m.url), WDK_URL);
  if (ok && m.name) ok = Store_KeyAdd(&key, intptr_t(m.name), input ? WDK_CONTROL : WDK_REALM);
  if (input) {
    if (ok && m.form_name) ok = Store_KeyAdd(&key, intptr_t(m.form_name), WDK_FORM_NAME);
    if (ok && m.form_id) ok = Store_KeyAdd(&key, intptr_t(m.form_id), WDK_FORM_ID);
    if (ok && m.bufs[0]) ok = Store_KeyAdd(&key, intptr_t(m.bufs[0]), WDK_VALUE);
  } else {
    if (ok && m.bufs[0]) ok = Store_KeyAdd(&key, intptr_t(m.bufs[0]), WDK_USER);
    if (ok && m.bufs[1]) ok = Store_KeyAdd(&key, intptr_t(m.bufs[1]), WDK_PASSWORD);
  }
  // Set from the record, since with absent texts the key may hold no field that tells the kind.
  key.kind = int16_t(r.kind.value);
  if (!ok) {
    Store_KeyFree(&key);
    return REC_NO_MEMORY;
  }
  // The pair flag is earned again by pairing below.
  const auto flags = uint16_t(uint32_t(r.flags.value) & ~uint32_t(WDF_PAIRED));
  int added = 0;
  WebDataEntry* e = Wd_AddEntry(store, &key, 1, flags, &added);
  Store_KeyFree(&key);
  // Success is judged by added and not by e, because an entry can be added and evicted in the same
  // call, which returns null.
  if (!added) return REC_NO_MEMORY;
  WebDataLoad* load = store->load;
  const auto slot = int32_t(load->records.size());
  try {
    // A null is stored too, so that slots keep matching record positions, which the pair distances
    // count on.
    load->records.push_back(e);
  } catch (const std::bad_alloc&) {
    return REC_NO_MEMORY;
  }
  if (!e) return REC_OK;  // evicted at once
  // When the add returns an entry that an earlier record already produced, the old slot is emptied
  // and the entry belongs to the new one. If records 2 and 6 give the same entry, slot 2 becomes
  // null and load_slot 6.
  if (e->load_slot >= 0 && e->load_slot < slot) load->records[size_t(e->load_slot)] = nullptr;
  e->load_slot = slot;
  const int32_t distance = input ? r.distance.value : 0;
  if (distance > 0) {
    WebDataEntry* password = e;
    for (int32_t i = 0; i < distance; ++i) {
      // Newer entries were loaded earlier, so the password is already in the list. A distance that
      // runs past the head of the list fails the load.
      password = password->newer;
      if (!password) return REC_FAILED;
    }
    if (password != e && Store_PairEntries(store, e, password)) e->flags |= WDF_PAIRED;
  } else if (distance < 0 && distance > INT32_MIN) {
    // Slots grow towards older entries, so subtracting the negative distance gives the password's
    // slot: slot 2 with distance -3 waits for slot 5. The sum is made in 64 bits because it can
    // exceed 32; such a target is dropped and the entry stays unpaired.
    const int64_t target = int64_t(slot) - int64_t(distance);
    if (target <= INT32_MAX) {
      try {
        load->pending.push_back({slot, int32_t(target)});
      } catch (const std::bad_alloc&) {
        return REC_NO_MEMORY;
      }
    }
  }
  return REC_OK;
}

// Checks the stream description once, before the first record, then reads one record and takes it
// into the store. An incomplete record returns REC_AGAIN before anything was stored, so it can be
// read again from its start.
int32_t ReadRecord(RecordConsumer* consumer, void*, RecordSource* source) {
  WebDataStore* store = StoreOf(consumer->context);
  if (store->load_state == WD_LOAD_DESCRIPTION) {
    StreamDescription description;
    Pkd_SetDescription(&description, "", 0, 0, 0, 0);
    if (source->getDescription(source, &description) != REC_OK ||
        std::strcmp(description.name, kStreamName) != 0 || description.version != kStreamVersion ||
        description.third > 0)
      return REC_FAILED;
    store->load_state = WD_LOAD_DIGEST;
  }
  // The values in InRecord point into the source's buffer, so it stays locked until TakeRecord has
  // copied them.
  source->buffer(source, REC_BUFFER_LOCK);
  InRecord r;
  const bool first = store->load_state == WD_LOAD_DIGEST;
  int32_t result = ReadValues(source, first, &r);
  if (result != REC_OK) {
    source->buffer(source, REC_BUFFER_RESTORE);
    if (result == REC_AGAIN || result == REC_SUSPENDED) return REC_AGAIN;
    return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
  }
  if (first) {
    // A digest the store already has wins over the one in the file.
    if (r.has_digest.value && !store->digest) {
      store->digest = new (std::nothrow)
          std::vector<uint8_t>(r.digest.bytes, r.digest.bytes + r.digest.length);
      if (!store->digest) {
        source->buffer(source, REC_BUFFER_RESTORE);
        return REC_NO_MEMORY;
      }
    }
    // Moved on only after the whole first record was read; a retry before that still expects the
    // digest.
    store->load_state = WD_LOAD_RECORDS;
  }
  result = TakeRecord(store, r);
  source->buffer(source, result == REC_OK ? REC_BUFFER_UNLOCK : REC_BUFFER_RESTORE);
  return result;
}

// Pairs the user names written before their passwords, then ends the load.
void Finish(RecordConsumer* consumer, void*, int32_t) {
  WebDataStore* store = StoreOf(consumer->context);
  WebDataLoad* load = store->load;
  if (load) {
    const auto n = int32_t(load->records.size());
    for (const WebDataLoad::Pending& p : load->pending) {
      // A stream that ended early may lack the password's record; the user name then stays
      // unpaired.
      if (p.password >= n) continue;
      WebDataEntry* user = load->records[size_t(p.user)];
      WebDataEntry* password = load->records[size_t(p.password)];
      // Either slot may be null after an eviction or a duplicate, and a user name that already has
      // a password keeps it.
      if (user && password && user != password && !user->password &&
          Store_PairEntries(store, user, password))
        user->flags |= WDF_PAIRED;
    }
    // The slots index the table about to be deleted, so they are reset first.
    for (WebDataEntry* e : load->records)
      if (e) e->load_slot = -1;
    delete load;
    store->load = nullptr;
  }
  store->load_state = WD_LOAD_IDLE;
}

}  // namespace

// Called with a null buffer it only counts, which gives the size for a second call. It refuses to
// run during a load, when the list and its pairs are incomplete.
int32_t Store_SaveWebData(WebDataStore* store, uint8_t* buffer, int32_t size) {
  if (!store || !store->groups || store->load_state != WD_LOAD_IDLE) return REC_FAILED;
  if (!WrittenFrom(store->most_recent)) return 0;
  if (buffer && size <= 0) return REC_NO_MEMORY;
  RecordProducer producer = {store, Describe, Next, Release, WriteRecord};
  const int32_t total = Eng_WritePackedStream(&producer, buffer, size);
  // A total of 0 or less is a failure here, as the empty store has already returned 0. It is
  // reported as no memory when a buffer was given and as a general failure when only counting.
  return total > 0 ? total : (buffer ? REC_NO_MEMORY : REC_FAILED);
}

int32_t Store_LoadWebData(WebDataStore* store, const uint8_t* bytes, int32_t length) {
  if (!store || !store->groups || !bytes || length <= 0 || !Pkd_IsPackedData(bytes, length))
    return 0;
  RecordConsumer consumer = {store, Begin, ReadRecord, Finish};
  const int32_t consumed = Eng_ReadPackedStream(&consumer, bytes, length);
  // A load that stopped before its consumer began or finished leaves no
  // state behind.
  if (store->load_state != WD_LOAD_IDLE) Finish(&consumer, nullptr, 2);
  return consumed;
}
