// The message queue: cells in the instance's cell store, three lists (main,
// deferred, free), two reserved cells and the spare buffers of popped
// messages.
#include <cstring>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/posters.h"
#include "net/loader_services.h"

namespace {

// A list head's payload: the number of cells in the list.
struct ListHead {
  // Kept in step by Append, Prepend and Unlink, so asking for the length needs no walk. A cell
  // must not be linked or detached by any other route.
  int32_t count;
};

ListHead* Head(EngineQueue* queue, CellRef head) {
  return static_cast<ListHead*>(Coll_TreePayload(queue->cells, head));
}

// The address is looked up from the reference at each use. A pointer obtained here should not be
// kept across anything that may allocate in the store.
EngineMessage* CellMessage(EngineQueue* queue, CellRef cell) {
  return static_cast<EngineMessage*>(Coll_TreePayload(queue->cells, cell));
}

CellRef FirstCell(EngineQueue* queue, CellRef head) {
  return Coll_TreeLinks(queue->cells, head)->first_child;
}

CellRef NextCell(EngineQueue* queue, CellRef cell) {
  return Coll_TreeLinks(queue->cells, cell)->next;
}

// Walks from the front, so the cost grows with the index. With three messages, index 3 takes three
// steps, runs past the last cell and gives 0. Cancelled cells still waiting for a purge are
// counted too, which keeps indexes steady during a peek.
CellRef CellAt(EngineQueue* queue, int32_t index) {
  if (index < 0) return 0;
  CellRef cell = FirstCell(queue, queue->main);
  while (cell != 0 && index-- > 0) cell = NextCell(queue, cell);
  return cell;
}

// The new cell is in no list yet and holds an empty record; the caller links it or keeps it as a
// reserved cell.
CellRef NewCell(EngineQueue* queue) {
  CellRef cell = Coll_TreeNewNode(queue->cells, sizeof(EngineMessage));
  if (cell != 0) Eng_InitMessage(CellMessage(queue, cell));
  return cell;
}

CellRef NewHead(EngineQueue* queue) {
  CellRef head = Coll_TreeNewNode(queue->cells, sizeof(ListHead));
  if (head != 0) Head(queue, head)->count = 0;
  return head;
}

void Append(EngineQueue* queue, CellRef head, CellRef cell) {
  Coll_TreeInsertAfter(queue->cells, head, Coll_TreeLastChild(queue->cells, head), cell);
  Head(queue, head)->count++;
}

void Prepend(EngineQueue* queue, CellRef head, CellRef cell) {
  Coll_TreeInsertBefore(queue->cells, head, FirstCell(queue, head), cell);
  Head(queue, head)->count++;
}

// Takes a cell out of its list without releasing its message.
void Unlink(EngineQueue* queue, CellRef head, CellRef cell) {
  Coll_TreeDetach(queue->cells, cell);
  Head(queue, head)->count--;
}

// A cell that left a list: cleared, then it refills an empty reserved slot
// (the first one first) or joins the free list.
void Recycle(EngineQueue* queue, CellRef cell) {
  // Clears the words without releasing what they own, so the message must have been copied out or
  // released before.
  Eng_InitMessage(CellMessage(queue, cell));
  for (CellRef& slot : queue->reserved) {
    if (slot == 0) {
      slot = cell;
      return;
    }
  }
  Append(queue, queue->free, cell);
}

// Runs the drop handler and releases the message of every cell of a list,
// then frees the cells and the head.
void DrainList(EngineQueue* queue, CellRef head) {
  if (head == 0) return;
  // Asks for the first cell anew on each pass, so the loop holds no reference to a cell already
  // freed.
  for (CellRef cell; (cell = FirstCell(queue, head)) != 0;) {
    Unlink(queue, head, cell);
    // Handlers get a copy, so they do not depend on the cell staying where it is. Cells of the
    // free list hold empty records, for which both calls do nothing to a payload.
    EngineMessage copy = *CellMessage(queue, cell);
    Eng_RunMessageDropHandler(&copy);
    Eng_ReleaseMessage(&copy);
    Coll_TreeFreeSubtree(queue->cells, cell);
  }
  Coll_TreeFreeSubtree(queue->cells, head);
}

// Removes every cancelled message of a list.
void PurgeList(EngineQueue* queue, CellRef head) {
  for (CellRef cell = FirstCell(queue, head); cell != 0;) {
    // Taken before the cell is recycled, because recycling may link it into the free list and its
    // next link would then lead there.
    CellRef next = NextCell(queue, cell);
    if (CellMessage(queue, cell)->flags & ENG_MSG_CANCELLED) {
      Unlink(queue, head, cell);
      EngineMessage copy = *CellMessage(queue, cell);
      // No drop handler runs here: it ran when the message was marked, and only the payload is
      // left to give back.
      Eng_ReleaseMessage(&copy);
      Recycle(queue, cell);
    }
    cell = next;
  }
}

// Must run only while nothing is peeked, since it recycles cells and shifts the indexes of those
// behind them.
void Purge(EngineQueue* queue) {
  PurgeList(queue, queue->main);
  PurgeList(queue, queue->deferred);
}

// Runs the drop handler of every message of a list that matches and marks
// it cancelled; answers whether any was marked.
bool MarkList(EngineQueue* queue, CellRef head, const MessageFilter* filter) {
  bool marked = false;
  for (CellRef cell = FirstCell(queue, head); cell != 0; cell = NextCell(queue, cell)) {
    if (!Eng_MessageMatches(queue, CellMessage(queue, cell), filter)) continue;
    // A drop handler may allocate: the cell's message is found again afterwards.
    EngineMessage copy = *CellMessage(queue, cell);
    // A second matching filter must not count an already cancelled message as newly marked.
    if (copy.flags & ENG_MSG_CANCELLED) continue;
    Eng_RunMessageDropHandler(&copy);
    // Only the flag goes back into the cell; whatever the handler wrote into its copy is not
    // carried over.
    CellMessage(queue, cell)->flags |= ENG_MSG_CANCELLED;
    marked = true;
  }
  return marked;
}

// After the last peek: the pending purge, then the deferred front inserts
// one after the other, so the last one ends up first.
void Settle(EngineQueue* queue) {
  if (queue->flags & ENG_QUEUE_PURGE_PENDING) {
    queue->flags &= ~ENG_QUEUE_PURGE_PENDING;
    // The purge covers the deferred list as well, so it has to come before the move below or
    // cancelled inserts would enter the main list.
    Purge(queue);
  }
  if (queue->flags & ENG_QUEUE_DEFERRED) {
    queue->flags &= ~ENG_QUEUE_DEFERRED;
    // With A then B deferred and X queued, A is put before X and B before A, giving B, A, X: the
    // order they would have had without the peek.
    for (CellRef cell; (cell = FirstCell(queue, queue->deferred)) != 0;) {
      Unlink(queue, queue->deferred, cell);
      Prepend(queue, queue->main, cell);
    }
  }
}

void LinkBufferFront(EngineQueue* queue, SpareBuffer* buffer) {
  buffer->link = queue->first;
  queue->first = buffer;
  if (queue->last == nullptr) queue->last = buffer;
}

void UnlinkBuffer(EngineQueue* queue, SpareBuffer* buffer) {
  SpareBuffer* previous = nullptr;
  for (SpareBuffer* b = queue->first; b != nullptr; previous = b, b = b->link) {
    if (b != buffer) continue;
    (previous ? previous->link : queue->first) = b->link;
    // When the last buffer leaves, its predecessor becomes the last one, or null if the list is
    // now empty; LinkBufferBack relies on this.
    if (queue->last == b) queue->last = previous;
    b->link = nullptr;
    return;
  }
}

void LinkBufferBack(EngineQueue* queue, SpareBuffer* buffer) {
  buffer->link = nullptr;
  (queue->last ? queue->last->link : queue->first) = buffer;
  queue->last = buffer;
}

// Tells by address whether a buffer is part of the queue itself; only the others came from the
// heap and may be passed to Mem_Free.
bool IsInline(const EngineQueue* queue, const SpareBuffer* buffer) {
  return buffer >= queue->spares && buffer < queue->spares + ENG_INLINE_SPARES;
}

// Moves a queued cell's message into a spare buffer and recycles the cell.
EngineMessage* PopCell(EngineQueue* queue, CellRef cell) {
  // A buffer is free when its type is ENG_MESSAGE_NONE, so releasing a message is all it takes to
  // make its buffer reusable. With three messages still held, a fourth pop finds none and
  // allocates.
  SpareBuffer* buffer = queue->first;
  while (buffer != nullptr && buffer->message.type != ENG_MESSAGE_NONE) buffer = buffer->link;
  if (buffer != nullptr) {
    UnlinkBuffer(queue, buffer);
  } else {
    buffer = static_cast<SpareBuffer*>(Mem_Alloc(sizeof(SpareBuffer)));
    // Nothing has been changed yet, so when memory runs out the message stays queued.
    if (buffer == nullptr) return nullptr;
  }
  LinkBufferFront(queue, buffer);
  // The copy has to precede the recycling, which clears the cell. Ownership of the payload passes
  // to the buffer, and the cell must come from the main list, whose count is lowered next.
  buffer->message = *CellMessage(queue, cell);
  Unlink(queue, queue->main, cell);
  Recycle(queue, cell);
  return &buffer->message;
}

// Shared by all queues of the process. While a hook is null, the words it would release are passed
// over.
MessageOwnerHooks g_owners = {};

// Gives back what an engine type's record owns, as its list line says.
void ReleaseOwned(EngineMessage* message) {
  // A caller-defined type that carries neither caller-defined flag also ends up here and has no
  // table line to follow.
  if (message->type < 0 || message->type >= ENG_MESSAGE_TYPES) return;
  const EngMessageInfo& info = kEngMessageInfo[message->type];
  for (int32_t i = 0; i < info.owned_count; ++i) {
    const int32_t n = info.owned[i].word;
    const intptr_t word = Eng_MessageWord(message, n);
    switch (info.owned[i].kind) {
      case ENG_OWNS_ATOM:
        if (word != 0) Str_AtomRelease(reinterpret_cast<StrAtom>(word));
        break;
      case ENG_OWNS_COPY:
        if (word != 0) Mem_FreeBuffer(reinterpret_cast<StrBuf>(word));
        break;
      case ENG_OWNS_REQUEST: {
        // The request is embedded in the message, so the address of word n is passed and not its
        // value; that is why there is no test for 0.
        auto* request = reinterpret_cast<LoadRequest*>(reinterpret_cast<intptr_t*>(message) + n);
        if (g_owners.free_request != nullptr) g_owners.free_request(request);
        break;
      }
      case ENG_OWNS_CACHE:
        if (word != 0 && g_owners.release_cache_use != nullptr) g_owners.release_cache_use(word);
        break;
      case ENG_OWNS_RESULT:
        if (word != 0 && g_owners.release_processor_result != nullptr)
          g_owners.release_processor_result(word);
        break;
      case ENG_OWNS_BODY:
        if (word != 0 && g_owners.release_post_body != nullptr) g_owners.release_post_body(word);
        break;
      // Word n is the number of entries and word n + 1 the handle. Entries stripped by a frame
      // filter are no longer in the count, so their uses are not given back again.
      case ENG_OWNS_HISTORY: {
        // The frame list is the engine's own block; its entries hold one
        // cache-entry use each.
        auto list = reinterpret_cast<MemHandle>(Eng_MessageWord(message, n + 1));
        if (list == nullptr) break;
        const auto* entries = static_cast<const HistoryFrameEntry*>(*list);
        for (intptr_t e = 0; e < word; ++e) {
          if (entries[e].cache_entry != 0 && g_owners.release_cache_use != nullptr)
            g_owners.release_cache_use(entries[e].cache_entry);
        }
        Mem_FreeHandle(list);
        break;
      }
      case ENG_OWNS_CERTS:
        if (word != 0) X509_FreeCertList(reinterpret_cast<CertList*>(word));
        break;
      case ENG_OWNS_CERT_SET:
        if (word != 0) X509_FreeCertListSet(reinterpret_cast<CertListSet*>(word));
        break;
      case ENG_OWNS_ERROR:
        // Both routes take the whole message, not one word, as the error record is spread over it.
        if (g_owners.release_error_record != nullptr) {
          g_owners.release_error_record(message);
        } else {
          Eng_ReleaseXmlErrorRecord(message);
        }
        break;
      default:
        break;
    }
  }
}

// During a service call the host is not woken for a post.
void WakeUnlessInService(EngineInstance* instance) {
  if (!(instance->flags & ENG_INSTANCE_IN_SERVICE)) Eng_WakeHost(instance);
}

}  // namespace

void Eng_InitMessage(EngineMessage* message) {
  std::memset(message, 0, sizeof *message);
  message->type = ENG_MESSAGE_NONE;
}

// Does not set the cancelled flag itself. Callers must set it or release the message right
// afterwards, or the handler could run twice.
void Eng_RunMessageDropHandler(EngineMessage* message) {
  if (message->type == ENG_MESSAGE_NONE || (message->flags & ENG_MSG_CANCELLED)) return;
  if (message->drop != nullptr) message->drop(message);
}

void Eng_ReleaseMessage(EngineMessage* message) {
  if (message->type != ENG_MESSAGE_NONE) {
    // The engine's own types give back their payload with their posters;
    // a caller-defined message gives back what its caller handed in.
    const intptr_t release = Eng_MessageWord(message, ENG_WORD_RELEASE);
    // Tested first, so it wins if both flags are set: the target is the caller's and is not freed
    // here.
    if (message->flags & ENG_MSG_CALLER_OWNS) {
      if (release != 0) reinterpret_cast<MessageReleaseOwnFn>(release)(message, message);
    } else if (message->flags & ENG_MSG_DATA_COPY) {
      // The release callback runs while the data copy still exists; the copy is freed after it,
      // with or without a callback.
      if (release != 0) reinterpret_cast<MessageReleaseFn>(release)(message);
      Mem_Free(reinterpret_cast<void*>(message->target));
    } else {
      ReleaseOwned(message);
    }
  }
  // Resets the type to ENG_MESSAGE_NONE, which also marks a spare buffer as free and makes a
  // second release harmless to the payload.
  Eng_InitMessage(message);
}

void Eng_SetMessageOwnerHooks(const MessageOwnerHooks* hooks) {
  // The table is copied, so the caller's need not outlive the call; null removes the hooks.
  g_owners = hooks != nullptr ? *hooks : MessageOwnerHooks{};
}

int Eng_InitQueue(EngineQueue* queue, EngineInstance* instance, TreeStore* cells) {
  // Also clears frame_hooks and preset, so those must be installed after this call.
  std::memset(queue, 0, sizeof *queue);
  queue->instance = instance;
  queue->cells = cells;
  CellRef made[5] = {};
  int count = 0;
  for (; count < 5; ++count) {
    // The first three are list heads, the last two the reserved message cells. If the fourth
    // cannot be made, count is 3 and the loop below frees the three heads in reverse order.
    made[count] = count < 3 ? NewHead(queue) : NewCell(queue);
    if (made[count] == 0) break;
  }
  if (count < 5) {
    while (count-- > 0) Coll_TreeFreeSubtree(cells, made[count]);
    // Leaves cells null, which makes a later Eng_TermQueue return at once.
    std::memset(queue, 0, sizeof *queue);
    return 0;
  }
  queue->main = made[0];
  queue->deferred = made[1];
  queue->free = made[2];
  queue->reserved[0] = made[3];
  queue->reserved[1] = made[4];
  // The list holds addresses inside the queue, so the queue must not be copied or moved after
  // this.
  for (SpareBuffer& buffer : queue->spares) {
    Eng_InitMessage(&buffer.message);
    LinkBufferBack(queue, &buffer);
  }
  return 1;
}

void Eng_TermQueue(EngineQueue* queue) {
  // Covers a queue whose setup failed and a second call.
  if (queue->cells == nullptr) return;
  while (SpareBuffer* buffer = queue->first) {
    // The buffer leaves the list before its handler runs and before it may be freed. Messages
    // popped but never released get their drop handler here too, unless they were cancelled.
    queue->first = buffer->link;
    Eng_RunMessageDropHandler(&buffer->message);
    Eng_ReleaseMessage(&buffer->message);
    if (!IsInline(queue, buffer)) Mem_Free(buffer);
  }
  queue->last = nullptr;
  DrainList(queue, queue->main);
  DrainList(queue, queue->deferred);
  DrainList(queue, queue->free);
  for (CellRef& slot : queue->reserved) {
    if (slot != 0) Coll_TreeFreeSubtree(queue->cells, slot);
    slot = 0;
  }
  queue->main = queue->deferred = queue->free = 0;
  queue->lock_count = 0;
  queue->flags = 0;
  queue->cells = nullptr;
}

// On success the queue takes over the payload along with the copied words. On 0 nothing was copied
// and the payload is still the caller's.
CellRef Eng_QueueInsert(EngineQueue* queue, const EngineMessage* message, int32_t mode) {
  if (message->type == ENG_MESSAGE_NONE || (message->flags & ENG_MSG_CANCELLED)) return 0;
  CellRef cell = 0;
  if (mode & (ENG_INSERT_RESERVED_1 | ENG_INSERT_RESERVED_2)) {
    CellRef& slot = queue->reserved[(mode & ENG_INSERT_RESERVED_1) ? 0 : 1];
    cell = slot;
    // The slot stays 0 until Recycle refills it. A reserved insert that finds its slot empty
    // fails; it does not turn to the free list or allocate.
    slot = 0;
  } else if ((cell = FirstCell(queue, queue->free)) != 0) {
    Unlink(queue, queue->free, cell);
  } else {
    cell = NewCell(queue);
  }
  if (cell == 0) return 0;
  *CellMessage(queue, cell) = *message;
  // Appending is allowed during a peek because it shifts no index and moves no queued cell out of
  // its place.
  if (!(mode & ENG_INSERT_FRONT)) {
    Append(queue, queue->main, cell);
  } else if (queue->lock_count == 0) {
    Prepend(queue, queue->main, cell);
  } else {
    // A front insert now would shift the index that the matching unpeek will use, so the cell
    // waits in arrival order for Settle.
    Append(queue, queue->deferred, cell);
    queue->flags |= ENG_QUEUE_DEFERRED;
  }
  return cell;
}

int Eng_PostMessage(EngineInstance* instance, const EngineMessage* message) {
  if (Eng_QueueInsert(&instance->queue, message, 0) == 0) return 0;
  WakeUnlessInService(instance);
  return 1;
}

int Eng_PostMessageFront(EngineInstance* instance, EngineMessage* message) {
  EngineQueue* queue = &instance->queue;
  if (Eng_QueueInsert(queue, message, ENG_INSERT_FRONT) == 0) return 0;
  // A popped message posted again now belongs to the queue: its buffer is
  // free for the next pop.
  for (SpareBuffer* buffer = queue->first; buffer != nullptr; buffer = buffer->link) {
    if (&buffer->message != message) continue;
    // Cleared, not released: the payload now belongs to the queued copy, and releasing it here
    // would take it away from that copy.
    Eng_InitMessage(&buffer->message);
    UnlinkBuffer(queue, buffer);
    // Moving the buffer changes its links, so the loop has to stop right after.
    LinkBufferBack(queue, buffer);
    break;
  }
  WakeUnlessInService(instance);
  return 1;
}

// Includes cancelled messages still waiting for a purge, but not front inserts deferred by a peek;
// 0 for a queue that is not set up.
int32_t Eng_GetMessageCount(EngineInstance* instance) {
  return instance->queue.cells ? Head(&instance->queue, instance->queue.main)->count : 0;
}

EngineMessage* Eng_PopMessage(EngineInstance* instance, int32_t index) {
  EngineQueue* queue = &instance->queue;
  // A pop recycles its cell and shifts later indexes, which would break an outstanding peek.
  if (queue->lock_count > 0) return nullptr;
  CellRef cell = CellAt(queue, index);
  return cell != 0 ? PopCell(queue, cell) : nullptr;
}

EngineMessage* Eng_PopMatchingMessage(EngineInstance* instance, const MessageFilter* filter) {
  EngineQueue* queue = &instance->queue;
  if (queue->lock_count > 0) return nullptr;
  for (CellRef cell = FirstCell(queue, queue->main); cell != 0; cell = NextCell(queue, cell)) {
    // Returns at once because the cell has left the main list and its next link can no longer be
    // followed. Null here means no buffer could be had, and the message is still queued.
    if (Eng_MessageMatches(queue, CellMessage(queue, cell), filter)) return PopCell(queue, cell);
  }
  return nullptr;
}

// Gives a pointer into the queued cell itself. The page stays locked until the matching
// Eng_UnpeekMessage, so each successful peek needs one; a failed one raises no count and needs
// none.
EngineMessage* Eng_PeekMessage(EngineInstance* instance, int32_t index) {
  EngineQueue* queue = &instance->queue;
  CellRef cell = CellAt(queue, index);
  if (cell == 0) return nullptr;
  MemHandle page = nullptr;
  auto* links = static_cast<uint8_t*>(
      Coll_PagedStoreLock(&queue->cells->pool.store, Coll_CellPos(cell), &page));
  if (links == nullptr) return nullptr;
  queue->lock_count++;
  // The lock gives the start of the cell, where the tree links lie; the message follows them.
  return reinterpret_cast<EngineMessage*>(links + COLL_TREE_HEADER);
}

// Must get the index given to the peek. It still names the same cell because pops, purges and
// front inserts are held back while the count is above 0.
void Eng_UnpeekMessage(EngineInstance* instance, int32_t index) {
  EngineQueue* queue = &instance->queue;
  if (queue->lock_count <= 0) return;
  CellRef cell = CellAt(queue, index);
  if (cell != 0)
    Mem_UnlockHandle(queue->cells->pool.store.pages[Coll_CellPos(cell) >> COLL_PAGE_SHIFT]);
  // Peeks may overlap; the postponed work runs only when the last one ends.
  if (--queue->lock_count == 0) Settle(queue);
}

// The copy shares its payload with the message still in the queue. Releasing the copy would give
// that payload back while the queue still counts on it.
int Eng_CopyMessage(EngineInstance* instance, int32_t index, EngineMessage* buffer) {
  CellRef cell = CellAt(&instance->queue, index);
  if (cell == 0) return 0;
  *buffer = *CellMessage(&instance->queue, cell);
  return 1;
}

// Unlike a copy, this moves the message: the caller's buffer now owns the payload and has to
// release it. No spare buffer is used.
int Eng_TakeMessage(EngineInstance* instance, int32_t index, EngineMessage* buffer) {
  EngineQueue* queue = &instance->queue;
  if (queue->lock_count > 0) return 0;
  CellRef cell = CellAt(queue, index);
  if (cell == 0) return 0;
  *buffer = *CellMessage(queue, cell);
  Unlink(queue, queue->main, cell);
  Recycle(queue, cell);
  return 1;
}

void Eng_CancelMessages(EngineQueue* queue, const MessageFilter* filter) {
  if (queue->cells == nullptr) return;
  // Front inserts deferred by a peek are about the same objects: they are
  // cancelled with the queued ones, or they would outlive what they name.
  bool marked = MarkList(queue, queue->main, filter);
  // The call stands to the left of || so that the deferred list is marked even when the main list
  // already had a match.
  marked = MarkList(queue, queue->deferred, filter) || marked;
  // While a message is peeked its cell must stay: the purge waits for the
  // last unpeek.
  if (queue->lock_count > 0) {
    // Set even when nothing was marked; the later purge then just finds no cancelled cell.
    queue->flags |= ENG_QUEUE_PURGE_PENDING;
  } else if (marked) {
    Purge(queue);
  }
  // Popped messages are only flagged, since their holder may still be using them and releases them
  // later. A flagged message can no longer be posted again, because Eng_QueueInsert refuses it.
  for (SpareBuffer* buffer = queue->first; buffer != nullptr; buffer = buffer->link) {
    EngineMessage* message = &buffer->message;
    if (message->type == ENG_MESSAGE_NONE || (message->flags & ENG_MSG_CANCELLED)) continue;
    if (!Eng_MessageMatches(queue, message, filter)) continue;
    Eng_RunMessageDropHandler(message);
    message->flags |= ENG_MSG_CANCELLED;
  }
}

int Eng_InitMessageHandler(MessageHandlerRecord* record, EngineInstance* instance,
                           MessageHandlerFn callback, void* context) {
  // On refusal the record is left as it was.
  if (instance == nullptr || callback == nullptr) return 0;
  record->instance = instance;
  record->callback = callback;
  record->context = context;
  return 1;
}

// The record owns none of its three pointers, so there is nothing to give back.
void Eng_TermMessageHandler(MessageHandlerRecord*) {}

// The answer lives only for this call, so a handler must not keep its address. It is cleared
// before the preset, so words the preset leaves alone reach the handler as 0.
intptr_t Eng_CallMessageHandler(MessageHandlerRecord* record, EngineMessage* message) {
  MessageAnswer answer;
  std::memset(&answer, 0, sizeof answer);
  MessageAnswerPresetFn preset = record->instance->queue.preset;
  if (preset != nullptr) preset(message, &answer);
  return record->callback(record, message, &answer);
}
