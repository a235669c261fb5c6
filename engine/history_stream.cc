/*
 * Turns a session history into a record stream and back, one record per entry from the oldest on.
 * When saving, Next steps a SaveState along the entries and WriteRecord writes the one it stands
 * on; when loading, Begin appends an empty entry and ReadRecord fills it. Values carry no names,
 * so the Writer and Reader calls must match in order and type. The flags HIST_SAVING and
 * HIST_LOADING keep a second pass from starting on the same history; Release or the end of Next
 * clears the first, Finish the second.
 */
#include "engine/history_stream.h"

#include <cstring>

#include "base/cs_names.h"
#include "base/mem.h"
#include "engine/visited_store.h"
#include "net/post_body.h"

namespace {

constexpr char kStreamName[] = "BrowserHistory";
constexpr int32_t kMaxDepth = 48;  // the view's frame limit bounds a tree's depth

// ---- saving ----

struct SaveState {
  HistoryEntry* remembered;  // current entry before the save
  HistoryEntry* entry;       // the entry being written
  int32_t number;            // its number from the oldest
};

SessionHistory* HistoryOf(RecordProducer* p) {
  return static_cast<SessionHistory*>(p->context);
}

// ReadRecord refuses a stream whose name is not kStreamName or whose version is not 1, so a change
// here has to be matched there.
void Describe(RecordProducer*, StreamDescription* out) {
  Pkd_SetDescription(out, kStreamName, -1, 1, 0, 0);
}

// Undoes what the first call of Next did: moves the history back to the remembered entry, clears
// the flag and frees the state. The distance is counted in newer links from the current entry, so
// with the oldest current and the third entry remembered it is 2; an entry no longer found gives
// 0, which means no move.
void FinishSave(SessionHistory* h, SaveState* s) {
  const int32_t back = [&] {
    int32_t d = 0;
    for (HistoryEntry* e = h->current; e; e = e->newer, ++d)
      if (e == s->remembered) return d;
    return 0;
  }();
  h->current = Hist_MoveCurrent(h, back, 0);
  h->flags &= ~uint32_t(HIST_SAVING);
  Mem_Free(s);
}

// Ends a save that stops early. The cursor must not be null, since FinishSave reads through it;
// when Next reaches the end it does the same cleanup itself and nulls the cursor.
void Release(RecordProducer* p, void* cursor) {
  FinishSave(HistoryOf(p), static_cast<SaveState*>(cursor));
}

// A null cursor marks the first call, which allocates the state and moves to the oldest entry;
// later calls step one entry newer. An empty history ends at once, with no flag set and nothing to
// release.
int32_t Next(RecordProducer* p, void** cursor) {
  SessionHistory* h = HistoryOf(p);
  auto* s = static_cast<SaveState*>(*cursor);
  if (!s) {
    if (h->flags & (HIST_SAVING | HIST_LOADING)) return REC_FAILED;
    if (!h->oldest) return REC_END;
    s = static_cast<SaveState*>(Mem_AllocZeroed(int32_t(sizeof(SaveState))));
    if (!s) return REC_NO_MEMORY;
    h->flags |= HIST_SAVING;
    // Has to be stored before the move below, which replaces h->current.
    s->remembered = h->current;
    // The oldest holds the full tree while saving: every newer entry is a
    // delta whose attach node lies in an older entry.
    int32_t to_oldest = 0;
    // Counts down, as moves to older entries are negative: from the third entry the loop gives -2.
    for (HistoryEntry* e = h->current; e && e->older; e = e->older) --to_oldest;
    h->current = Hist_MoveCurrent(h, to_oldest, 0);
    s->entry = h->oldest;
    s->number = 0;
    *cursor = s;
    return REC_OK;
  }
  s->entry = s->entry->newer;
  s->number++;
  if (s->entry) return REC_OK;
  FinishSave(h, s);
  *cursor = nullptr;
  return REC_END;
}

// The first failed write stays in result and turns the later calls into no-ops, so callers can
// write a whole record and check once at the end.
struct Writer {
  RecordSink* sink;
  int32_t result = REC_OK;
  void Int(int32_t v) {
    if (result) return;
    RecordValue value = {v, nullptr, 0, 0};
    result = sink->writeValue(sink, REC_INT, &value);
  }
  void Bool(bool v) {
    if (result) return;
    RecordValue value = {v ? 1 : 0, nullptr, 0, 0};
    result = sink->writeValue(sink, REC_BOOL, &value);
  }
  void Bytes(const void* bytes, int32_t length) {
    if (result) return;
    RecordValue value = {0, static_cast<const uint8_t*>(bytes), length, 0};
    result = sink->writeValue(sink, REC_BYTES, &value);
  }
  void Atom(StrAtom atom) { Bytes(Str_AtomText(atom), atom ? Str_AtomLength(atom) : 0); }
  // A null text is written as an empty one, so the value is still present for the reader. A
  // negative charset means none is set and is replaced by UTF-8.
  void Text(StrBuf text, int32_t charset) {
    if (result) return;
    const char* bytes = text ? static_cast<const char*>(*text) : "";
    RecordValue value = {0, reinterpret_cast<const uint8_t*>(bytes),
                         text ? int32_t(strlen(bytes)) : 0, charset >= 0 ? charset : CS_UTF8};
    result = sink->writeValue(sink, REC_TEXT, &value);
  }
};

// ReadDocument takes these values in the same order. Lists are written as a count followed by
// their items, because nothing in the stream marks a list's end.
void WriteDocument(Writer* w, const HistoryDocState* d) {
  w->Int(d->method);
  w->Int(int32_t(d->load_kind));
  w->Int(d->focus);
  w->Int(d->scroll_y);
  w->Int(d->scroll_x);
  w->Atom(d->url);
  w->Atom(d->referer);
  // A body that includes a file is left out and written like a missing one: kind, encoding and
  // length 0 and an empty block. The four values are always there, so the reader needs no special
  // case.
  const PostBody* body = d->body && !(d->body->kind & POST_KIND_FILE) ? d->body : nullptr;
  w->Int(body ? int32_t(body->kind) : 0);
  w->Int(body ? int32_t(body->encoding) : 0);
  w->Int(body ? body->length : 0);
  if (body && body->data && body->length > 0)
    w->Bytes(*body->data, body->length);
  else
    w->Bytes("", 0);
  int32_t forms = 0;
  for (const SavedForm* f = d->forms; f; f = f->next) ++forms;
  w->Int(forms);
  for (const SavedForm* f = d->forms; f; f = f->next) {
    int32_t controls = 0;
    for (const SavedControl* c = f->controls; c; c = c->next) ++controls;
    w->Int(controls);
    for (const SavedControl* c = f->controls; c; c = c->next) {
      w->Int(c->kind);
      // The kind decides which value follows, and the switch in ReadDocument must agree. A kind
      // not listed here has no value after it.
      switch (c->kind) {
        case HIST_CONTROL_TEXT:
        case HIST_CONTROL_FILE:
        case HIST_CONTROL_TEXTAREA:
          w->Text(c->text, c->charset);
          break;
        case HIST_CONTROL_PASSWORD:
          w->Text(nullptr, c->charset);  // never written
          break;
        case HIST_CONTROL_CHECKBOX:
        case HIST_CONTROL_RADIO:
          w->Bool(c->value != 0);
          break;
        case HIST_CONTROL_SELECT: {
          int32_t options = 0;
          for (const SavedOption* o = c->options; o; o = o->next) ++options;
          w->Int(options);
          for (const SavedOption* o = c->options; o; o = o->next) w->Bool(o->flags != 0);
          break;
        }
        default:
          break;
      }
    }
  }
}

// Writes a node and its subtree; parent is the node's parent's number.
void WriteNodes(Writer* w, const HistoryFrameNode* node, int32_t parent, int32_t* next,
                bool siblings) {
  // The entry's root is written with siblings false, so nodes beside it stay out; below it the
  // whole child lists are walked.
  for (; node && !w->result; node = siblings ? node->next_sibling : nullptr) {
    // Numbers run in preorder, a parent before its children. A root with children A and B, where A
    // has one child, gives root 0, A 1, A's child 2, B 3, with parents -1, 0, 1, 0. ReadNodes
    // depends on this order.
    const int32_t number = (*next)++;
    w->Int(parent);
    w->Atom(node->name);
    w->Int(int32_t(node->viewport[0]));
    w->Int(int32_t(node->viewport[1]));
    w->Int(node->viewport_mode);
    w->Int(node->layout_mode);
    w->Bool(node->document != nullptr);
    if (node->document) WriteDocument(w, node->document);
    WriteNodes(w, node->first_child, number, next, true);
  }
}

// Leaves the cursor as it is, so after REC_AGAIN the same entry can be written again from its
// start.
int32_t WriteRecord(RecordProducer* p, void* cursor, RecordSink* sink) {
  SessionHistory* h = HistoryOf(p);
  const SaveState* s = static_cast<SaveState*>(cursor);
  const HistoryEntry* e = s->entry;
  int32_t origin = -1, position = -1;
  if (e->attach) {
    // Looks for the attach node from the nearest older entry backwards, keeping number in step
    // with o. For entry 3 the search starts at number 2. An entry without an attach node keeps -1
    // for both values.
    int32_t number = s->number - 1;
    for (HistoryEntry* o = e->older; o; o = o->older, --number) {
      const int32_t at = Hist_NodeNumber(o->root, e->attach);
      if (at >= 0) {
        origin = number;
        position = at;
        break;
      }
    }
  }
  (void)h;
  sink->mark(sink, REC_MARK_SET);
  Writer w{sink};
  w.Int(origin);
  w.Int(position);
  w.Atom(e->url);
  w.Text(e->title, e->title_charset);
  int32_t next = 0;
  WriteNodes(&w, e->root, -1, &next, false);
  if (!w.result) {
    sink->mark(sink, REC_MARK_COMMIT);
    return REC_OK;
  }
  // Goes back to the mark set before the first value, so a half-written record does not stay in
  // the stream.
  sink->mark(sink, REC_MARK_RESTORE);
  if (w.result == REC_AGAIN || w.result == REC_SUSPENDED) return REC_AGAIN;
  return w.result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
}

// ---- loading ----

struct LoadState {
  HistoryEntry* entry;  // the entry being read
  bool described;       // the stream's description was accepted
};

SessionHistory* HistoryOf(RecordConsumer* c) {
  return static_cast<SessionHistory*>(c->context);
}

// Runs once per record. The first call allocates the state and sets the flag; each call links a
// new entry at the newest end, where ReadRecord then fills it. The first entry added to an empty
// history becomes the current one.
int32_t Begin(RecordConsumer* c, void** out_record) {
  SessionHistory* h = HistoryOf(c);
  auto* s = static_cast<LoadState*>(*out_record);
  if (!s) {
    if (h->flags & (HIST_SAVING | HIST_LOADING)) return REC_FAILED;
    s = static_cast<LoadState*>(Mem_AllocZeroed(int32_t(sizeof(LoadState))));
    if (!s) return REC_NO_MEMORY;
    h->flags |= HIST_LOADING;
    *out_record = s;
  }
  // Cleared before the allocation: if that fails, Finish must not take the previous, complete
  // entry for the unfinished one and free it.
  s->entry = nullptr;
  HistoryEntry* e = Hist_NewEntry(h);
  if (!e) return REC_NO_MEMORY;
  HistoryEntry* last = h->oldest;
  while (last && last->newer) last = last->newer;
  e->older = last;
  (last ? last->newer : h->oldest) = e;
  if (!h->current) h->current = e;
  h->count++;
  s->entry = e;
  return REC_OK;
}

// Mirrors Writer: after the first failure no more reads are made and each call returns 0, false or
// null. Callers may read on for a while, but must check result before relying on a value.
struct Reader {
  RecordSource* source;
  int32_t result = REC_OK;
  int32_t Int() {
    RecordValue v{};
    if (!result) result = source->readValue(source, REC_INT, &v);
    return result ? 0 : v.value;
  }
  bool Bool() {
    RecordValue v{};
    if (!result) result = source->readValue(source, REC_BOOL, &v);
    return !result && v.value != 0;
  }
  RecordValue Bytes(int32_t type = REC_BYTES) {
    RecordValue v{};
    if (!result) result = source->readValue(source, type, &v);
    if (result) v = RecordValue{};
    return v;
  }
  StrAtom Atom() {
    RecordValue v = Bytes();
    // An empty value becomes null, so a missing atom and an empty one are the same after loading.
    if (result || v.length <= 0) return nullptr;
    StrAtom a = Str_AtomFromBytes(reinterpret_cast<const char*>(v.bytes), v.length);
    if (!a) result = REC_NO_MEMORY;
    return a;
  }
  StrBuf Text() {
    RecordValue v = Bytes(REC_TEXT);
    if (result || v.length <= 0) return nullptr;
    StrBuf b = Str_BufFromBytes(reinterpret_cast<const char*>(v.bytes), v.length);
    if (!b) result = REC_NO_MEMORY;
    return b;
  }
};

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A body of field records is rebuilt field by field, so that only value
// fields of sound lengths reach the encoder; raw bodies are copied.
PostBody* RebuildBody(uint32_t kind, uint32_t encoding, const uint8_t* bytes, int32_t length,
                      int32_t* result) {
  if (kind & POST_KIND_FILE) kind &= ~uint32_t(POST_KIND_FILE);
  PostBody* body = Http_NewPostBody(kind & (POST_KIND_FIELDS | POST_KIND_RAW), encoding);
  if (!body) {
    *result = REC_NO_MEMORY;
    return nullptr;
  }
  int status = 0;
  if (kind & POST_KIND_FIELDS) {
    int32_t at = 0;
    // A field is a 4-byte big-endian name length, the name, a type byte, a 4-byte value length and
    // the value. Name "q" with value "ab" takes 4 + 1 + 1 + 4 + 2 = 12 bytes.
    while (status == 0 && at < length) {
      if (length - at < 5) {
        status = -8;
        break;
      }
      const uint32_t name = Be32(bytes + at);
      // The 5 covers the length word and the type byte: with 20 bytes left a name may have at most
      // 15. The check above keeps the difference from going negative, and the unsigned compare
      // also refuses lengths with the top bit set.
      if (name > uint32_t(length - at - 5)) {
        status = -8;
        break;
      }
      const int32_t name_at = at + 4;
      at = name_at + int32_t(name);
      // Steps over the type byte even as it tests it, so the second half measures what is left for
      // the value's length word.
      if (bytes[at++] != POST_FIELD_VALUE || length - at < 4) {
        status = -8;
        break;
      }
      const uint32_t value = Be32(bytes + at);
      at += 4;
      if (value > uint32_t(length - at)) {
        status = -8;
        break;
      }
      status = Http_AddPostField(body, reinterpret_cast<const char*>(bytes + name_at),
                                 int32_t(name), reinterpret_cast<const char*>(bytes + at),
                                 int32_t(value));
      at += int32_t(value);
    }
  } else if (length > 0) {
    status = Http_SetPostData(body, reinterpret_cast<const char*>(bytes), length);
  }
  if (status != 0) {
    Http_ReleasePostBody(body);
    *result = status == -6 ? REC_NO_MEMORY : REC_FAILED;
    return nullptr;
  }
  return body;
}

// Returns early on failure and leaves a partly filled document; it already hangs in the entry's
// tree, so ResetEntry frees it with the rest.
void ReadDocument(Reader* r, HistoryDocState* d) {
  d->method = r->Int();
  d->load_kind = uint32_t(r->Int()) & HIST_LOAD_KIND_MASK;
  d->focus = r->Int();
  d->scroll_y = r->Int();
  d->scroll_x = r->Int();
  d->url = r->Atom();
  d->url_charset = d->url ? 0 : -1;
  d->referer = r->Atom();
  const int32_t kind = r->Int();
  const int32_t type = r->Int();
  const int32_t length = r->Int();
  RecordValue bytes = r->Bytes();
  if (r->result) return;
  if (kind != 0) {
    // The length is stored twice, as a number and as the size of the block, and the two must
    // agree: 12 against a block of 10 bytes fails the record.
    if (length != bytes.length) {
      r->result = REC_FAILED;
      return;
    }
    d->body = RebuildBody(uint32_t(kind), uint32_t(type), bytes.bytes, bytes.length, &r->result);
    if (r->result) return;
  }
  const int32_t forms = r->Int();
  // The count comes from the stream. A negative one gives no forms, and one that is too large
  // stops at the first read that fails.
  for (int32_t i = 0; i < forms && !r->result; ++i) {
    SavedForm* form = Hist_AddSavedForm(d);
    if (!form) {
      r->result = REC_NO_MEMORY;
      return;
    }
    const int32_t controls = r->Int();
    for (int32_t j = 0; j < controls && !r->result; ++j) {
      SavedControl* c = Hist_AddSavedControl(form, r->Int());
      if (!c) {
        r->result = REC_NO_MEMORY;
        return;
      }
      switch (c->kind) {
        case HIST_CONTROL_TEXT:
        case HIST_CONTROL_FILE:
        case HIST_CONTROL_TEXTAREA:
          c->text = r->Text();
          c->charset = CS_UTF8;
          break;
        // The text must be read though it is dropped; otherwise the next read would start on it
        // and the rest of the record would be out of step.
        case HIST_CONTROL_PASSWORD: {
          StrBuf ignored = r->Text();  // an empty text; a stored value is not taken
          if (ignored) Mem_FreeBuffer(ignored);
          c->charset = CS_UTF8;
          break;
        }
        case HIST_CONTROL_CHECKBOX:
        case HIST_CONTROL_RADIO:
          c->value = r->Bool() ? 1 : 0;
          break;
        case HIST_CONTROL_SELECT: {
          const int32_t options = r->Int();
          for (int32_t k = 0; k < options && !r->result; ++k)
            if (!Hist_AddSavedOption(c, r->Bool() ? 1 : 0)) r->result = REC_NO_MEMORY;
          break;
        }
        default:
          break;
      }
    }
  }
}

// Reads the entry's node tree into e->root. The record's end ends it.
void ReadNodes(Reader* r, HistoryEntry* e) {
  struct Level {
    HistoryFrameNode* node;
    int32_t number;
  };
  // The chain from the root to the node read last. In preorder the next node's parent is always on
  // it, so no table of all nodes is needed.
  Level path[kMaxDepth];
  int32_t depth = 0;
  int32_t parent = r->Int();
  if (r->result) {
    if (r->result == REC_END) r->result = REC_OK;  // an entry without nodes
    return;
  }
  int32_t number = 0;
  for (;;) {
    HistoryFrameNode* node = Hist_NewNode();
    if (!node) {
      r->result = REC_NO_MEMORY;
      return;
    }
    if (number == 0) {
      e->root = node;
    } else {
      while (depth > 0 && path[depth - 1].number != parent) --depth;
      // An emptied path means the parent is not on the chain, and a full one that the tree is too
      // deep. The node is not linked yet, so it is freed here; linked nodes are left to
      // ResetEntry.
      if (depth == 0 || depth >= kMaxDepth) {
        Hist_FreeNodeTree(node);
        r->result = REC_FAILED;
        return;
      }
      HistoryFrameNode* up = path[depth - 1].node;
      HistoryFrameNode** at = &up->first_child;
      while (*at) at = &(*at)->next_sibling;
      *at = node;
    }
    path[depth++] = {node, number++};
    node->name = r->Atom();
    node->viewport[0] = r->Int();
    node->viewport[1] = r->Int();
    node->viewport_mode = r->Int();
    node->layout_mode = r->Int();
    if (r->Bool()) {
      if (!(node->document = Hist_NewDocState())) {
        r->result = REC_NO_MEMORY;
        return;
      }
      ReadDocument(r, node->document);
    }
    // The record may end only between nodes. An end met inside one is still in result here and
    // makes ReadRecord fail, while the read of the next parent below turns it into success.
    if (r->result) return;
    parent = r->Int();
    if (r->result == REC_END) {
      r->result = REC_OK;
      return;
    }
    if (r->result) return;
  }
}

// Empties the entry's contents but keeps it linked in the history, so that ReadRecord can fill the
// same entry again.
void ResetEntry(HistoryEntry* e) {
  Hist_FreeNodeTree(e->root);
  e->root = nullptr;
  e->attach = nullptr;
  if (e->url) Str_AtomRelease(e->url);
  e->url = nullptr;
  e->url_charset = -1;
  if (e->title) Mem_FreeBuffer(e->title);
  e->title = nullptr;
  e->title_charset = -1;
}

// Reads one record into the entry Begin made. On failure the entry is emptied and the source put
// back, so that after REC_AGAIN the call can be repeated from the record's first value.
int32_t ReadRecord(RecordConsumer* c, void* record, RecordSource* source) {
  SessionHistory* h = HistoryOf(c);
  auto* s = static_cast<LoadState*>(record);
  if (!s->described) {
    StreamDescription d;
    Pkd_SetDescription(&d, "", 0, 0, 0, 0);
    if (source->getDescription(source, &d) != REC_OK || strcmp(d.name, kStreamName) != 0 ||
        d.version != 1)
      return REC_FAILED;
    s->described = true;
  }
  HistoryEntry* e = s->entry;
  ResetEntry(e);
  source->buffer(source, REC_BUFFER_LOCK);
  Reader r{source};
  const int32_t origin = r.Int();
  const int32_t position = r.Int();
  e->url = r.Atom();
  e->url_charset = e->url ? 0 : -1;
  e->title = r.Text();
  e->title_charset = e->title ? CS_UTF8 : -1;
  if (!r.result && origin >= 0 && position >= 0) {
    // The origin is an older entry: walk back from the new one's neighbour.
    int32_t number = h->count - 2;
    HistoryEntry* o = e->older;
    // Begin has already counted the new entry. With a count of 4 it is number 3 and its neighbour
    // 2, so origin 0 takes two steps back.
    while (o && number > origin) {
      o = o->older;
      --number;
    }
    e->attach = o && number == origin ? Hist_NodeAt(o->root, position) : nullptr;
    // A place that names no older entry or no node in it fails the record, as the entry would have
    // nothing to attach to.
    if (!e->attach) r.result = REC_FAILED;
  }
  if (!r.result) ReadNodes(&r, e);
  if (r.result) {
    ResetEntry(e);
    source->buffer(source, REC_BUFFER_RESTORE);
    if (r.result == REC_AGAIN || r.result == REC_SUSPENDED) return REC_AGAIN;
    return r.result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
  }
  source->buffer(source, REC_BUFFER_UNLOCK);
  return REC_OK;
}

// Status 1 keeps the entry begun last; with other values it is unlinked and freed, while the ones
// before it stay.
void Finish(RecordConsumer* c, void* record, int32_t status) {
  SessionHistory* h = HistoryOf(c);
  auto* s = static_cast<LoadState*>(record);
  if (!s) return;  // no record was begun
  if (status != 1 && s->entry) {
    HistoryEntry* e = s->entry;
    (e->older ? e->older->newer : h->oldest) = nullptr;
    // If the dropped entry was the only one, oldest is already null here, so current becomes null
    // too and no tree is loaded below.
    if (h->current == e) h->current = h->oldest;
    h->count--;
    Hist_FreeEntry(e);
  }
  Mem_Free(s);
  h->flags &= ~uint32_t(HIST_LOADING);
  // The loaded current entry's documents go through the host like any
  // navigation: approved one by one, scheme checks included.
  if (h->current) Hist_LoadCurrentTree(h, HIST_LOAD_KIND_HISTORY | h->history_class->load_flags);
}

}  // namespace

// The history pointer is the context the callbacks get back through HistoryOf, so the history must
// outlive the producer.
void Hist_GetRecordProducer(SessionHistory* history, RecordProducer* out) {
  *out = {history, Describe, Next, Release, WriteRecord};
}

void Hist_GetRecordConsumer(SessionHistory* history, RecordConsumer* out) {
  *out = {history, Begin, ReadRecord, Finish};
}

int32_t Hist_SaveToBuffer(SessionHistory* history, uint8_t* buffer, int32_t size) {
  if (history->flags & (HIST_SAVING | HIST_LOADING)) return 0;
  // Must come before the stream is written, since the records are taken from the entries alone.
  Hist_SaveCurrentState(history);
  RecordProducer producer;
  Hist_GetRecordProducer(history, &producer);
  return Eng_WritePackedStream(&producer, buffer, size);
}

int32_t Hist_LoadFromBuffer(SessionHistory* history, const uint8_t* bytes, int32_t length) {
  // Tested before the clear, so a history that is being saved or loaded keeps its entries.
  if (history->flags & (HIST_SAVING | HIST_LOADING)) return 0;
  Hist_Clear(history);
  // The history is already cleared at this point: null or empty input returns 0 and leaves it
  // empty.
  if (!bytes || length <= 0) return 0;
  RecordConsumer consumer;
  Hist_GetRecordConsumer(history, &consumer);
  return Eng_ReadPackedStream(&consumer, bytes, length);
}
