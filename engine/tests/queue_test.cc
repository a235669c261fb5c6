// The message queue: posting, peeking, popping, spare buffers, filters and
// cancellation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/posters.h"
#include "imaging/decoded_image.h"

namespace {

// Drop handlers count their runs by the message's aux word.
std::map<intptr_t, int>& Drops() {
  // Built on first use and kept until the program ends, so the counts outlive a test. SetUp and
  // DropsEveryMessageOnce clear the map before they post anything.
  static std::map<intptr_t, int> drops;
  return drops;
}
// Indexing the map creates an entry at 0, so even a test that only reads Drops()[id] adds that id.
// Comparisons of the whole map therefore have to come before reads of ids that were not dropped.
void CountDrop(EngineMessage* message) {
  Drops()[message->aux]++;
}

// The argument is the pointer given to Eng_SetWakeHandler, here the fixture's wakes_ counter,
// which must stay alive as long as the handler is set.
intptr_t CountWake(void* argument) {
  ++*static_cast<int*>(argument);
  return 1;
}

// Gives each test an instance of its own with an empty drop count and a wake counter. Tests post
// through Post or Make, look at the queue through Ids, and read Drops() and wakes_ to see which
// side effects ran.
class Queue : public testing::Test {
 protected:
  void SetUp() override {
    // The library comes up before the instance, and TearDown takes them down in the reverse order.
    Eng_InitLibrary();
    Drops().clear();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    // Without this handler wakes_ would stay at 0 and the tests could not tell a post that wakes
    // the host from one that does not.
    Eng_SetWakeHandler(&engine_, CountWake, &wakes_);
  }
  void TearDown() override {
    // Messages a test leaves queued are dropped here, after the test's own checks, so those late
    // drops show up in no expectation.
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
  }
  // A message of a type about a target, told apart by its aux word.
  static EngineMessage Make(intptr_t type, intptr_t id, intptr_t target = 0) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = type;
    m.aux = id;
    m.target = target;
    // Every message made here counts its drops, so a handler that runs twice shows as a 2 under
    // its id.
    m.drop = CountDrop;
    return m;
  }
  void Post(intptr_t type, intptr_t id, intptr_t target = 0) {
    EngineMessage m = Make(type, id, target);
    ASSERT_EQ(Eng_PostMessage(&engine_, &m), 1);
  }
  // The aux words of the queued messages, in queue order.
  std::vector<intptr_t> Ids() {
    std::vector<intptr_t> ids;
    EngineMessage m;
    // The loop ends on the 0 that Eng_CopyMessage answers past the last index. It works on copies
    // that are never released, so listing the queue neither locks it nor runs a drop handler, and
    // it can be called while a message is peeked.
    for (int32_t i = 0; Eng_CopyMessage(&engine_, i, &m); ++i) ids.push_back(m.aux);
    return ids;
  }
  EngineInstance engine_;
  int wakes_ = 0;
};

TEST_F(Queue, RefusesEmptyAndCancelledMessages) {
  EngineMessage m = Make(ENG_MESSAGE_NONE, 1);
  EXPECT_EQ(Eng_PostMessage(&engine_, &m), 0);
  m = Make(3, 2);
  // The type is valid this time, so the flag alone is what gets the message refused, at the back
  // and at the front of the queue.
  m.flags = ENG_MSG_CANCELLED;
  EXPECT_EQ(Eng_PostMessage(&engine_, &m), 0);
  EXPECT_EQ(Eng_PostMessageFront(&engine_, &m), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  EXPECT_EQ(wakes_, 0);
}

// Three posts give two wakes, because the second is made with the in-service flag set. The rest
// shows that pop and take remove by index and leave the order of the others alone.
TEST_F(Queue, PostWakesUnlessInServiceAndPopsByIndex) {
  Post(21, 1);
  engine_.flags |= ENG_INSTANCE_IN_SERVICE;
  Post(21, 2);
  engine_.flags &= ~ENG_INSTANCE_IN_SERVICE;
  Post(21, 3);
  EXPECT_EQ(wakes_, 2);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 2, 3}));
  // Index 1 is the second message, id 2. The pointer leads to a buffer of the queue, which stays
  // taken until Eng_ReleaseMessage gives it back.
  EngineMessage* popped = Eng_PopMessage(&engine_, 1);
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(popped->aux, 2);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 3}));
  // Two messages are left, so index 5 is past the end: the answer is null and the queue is
  // unchanged.
  EXPECT_EQ(Eng_PopMessage(&engine_, 5), nullptr);
  Eng_ReleaseMessage(popped);
  EXPECT_EQ(popped->type, ENG_MESSAGE_NONE);
  // Unlike a pop, a take copies the message into the caller's own storage.
  EngineMessage taken;
  EXPECT_EQ(Eng_TakeMessage(&engine_, 0, &taken), 1);
  EXPECT_EQ(taken.aux, 1);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{3}));
  // Neither a release nor a take runs the drop handler. It belongs to messages that are cancelled,
  // or that still exist when the queue ends.
  EXPECT_TRUE(Drops().empty());
}

// While any message is peeked the main list may not change, so front inserts are set aside and
// pops refused. The last unpeek puts the inserts in place as if each had been made at once.
TEST_F(Queue, FrontInsertsWhilePeekedLandInTheirOrder) {
  Post(21, 1);
  Post(21, 2);
  EngineMessage* peeked = Eng_PeekMessage(&engine_, 0);
  ASSERT_NE(peeked, nullptr);
  EXPECT_EQ(peeked->aux, 1);
  EngineMessage a = Make(21, 10), b = Make(21, 11);
  EXPECT_EQ(Eng_PostMessageFront(&engine_, &a), 1);
  EXPECT_EQ(Eng_PostMessageFront(&engine_, &b), 1);
  // Deferred: the main list is as it was, and nothing can be popped.
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 2}));
  EXPECT_EQ(Eng_PopMessage(&engine_, 0), nullptr);
  EngineMessage buffer;
  EXPECT_EQ(Eng_TakeMessage(&engine_, 0, &buffer), 0);
  // A second peek keeps them deferred until the last unpeek.
  ASSERT_NE(Eng_PeekMessage(&engine_, 1), nullptr);
  Eng_UnpeekMessage(&engine_, 1);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 2}));
  Eng_UnpeekMessage(&engine_, 0);
  // Message 10 was posted to the front first and 11 after it, so 11 ends up ahead of 10, and both
  // ahead of the older 1 and 2.
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{11, 10, 1, 2}));
  // Two peeks and two unpeeks bring the count back to 0. An unpeek left out would keep pops
  // refused for good.
  EXPECT_EQ(engine_.queue.lock_count, 0);
}

TEST_F(Queue, CancelWhilePeekedPurgesAtTheLastUnpeek) {
  Post(4, 1, 100);
  Post(4, 2, 200);
  ASSERT_NE(Eng_PeekMessage(&engine_, 0), nullptr);
  EngineMessage late = Make(5, 3, 100);
  ASSERT_EQ(Eng_PostMessageFront(&engine_, &late), 1);  // deferred
  // Cancelling has two halves here: the drop handlers run at once, while taking message 1 out of
  // the main list waits for the unpeek, since a caller still holds a pointer to it. Message 2 is
  // about request 200 and is left alone.
  Eng_CancelRequestMessages(&engine_, reinterpret_cast<void*>(100));
  EXPECT_EQ(Drops()[1], 1);
  EXPECT_EQ(Drops()[3], 1);                         // the deferred one is about the same request
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 2}));  // still there while peeked
  Eng_UnpeekMessage(&engine_, 0);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{2}));
  // The purge at the unpeek removes the message without running its handler again, so the count is
  // still 1.
  EXPECT_EQ(Drops()[1], 1);
  EXPECT_EQ(Drops()[3], 1);
}

// Messages of a request or a connection that went away are cancelled: each
// drop handler runs once, and a popped message not yet answered is
// neutralised.
TEST_F(Queue, CancelByRequestAndConnection) {
  // The request and the connection share the value 0x1000 on purpose: only the message type can
  // then tell which of the two a message is about.
  const intptr_t request = 0x1000, other = 0x2000, connection = 0x1000;
  Post(4, 1, request);
  Post(5, 2, request);
  Post(6, 3, other);
  Post(7, 4, request);
  Post(8, 5, connection);  // a connection message with the same word
  Post(6, 6, request);
  EngineMessage* popped = Eng_PopMessage(&engine_, 1);  // type 5 in the host's hands
  ASSERT_NE(popped, nullptr);
  Eng_CancelRequestMessages(&engine_, reinterpret_cast<void*>(request));
  // Types 4 to 7 about the request are gone. Id 3 stays because it names the other request, and id
  // 5 because type 8 is a connection message.
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{3, 5}));
  // Id 2 is counted although it was popped before the cancel: cancelling also reaches messages the
  // host has not released yet.
  EXPECT_EQ(Drops(), (std::map<intptr_t, int>{{1, 1}, {2, 1}, {4, 1}, {6, 1}}));
  EXPECT_EQ(popped->flags & ENG_MSG_CANCELLED, ENG_MSG_CANCELLED);
  // Cancelling again runs nothing twice.
  Eng_CancelRequestMessages(&engine_, reinterpret_cast<void*>(request));
  // The handler ran during the cancel, so asking for it again by hand must leave the count at 1.
  Eng_RunMessageDropHandler(popped);
  EXPECT_EQ(Drops()[2], 1);
  Eng_ReleaseMessage(popped);

  Eng_CancelConnectionMessages(&engine_, reinterpret_cast<void*>(connection));
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{3}));
  EXPECT_EQ(Drops()[5], 1);
  EXPECT_EQ(Drops()[3], 0);
}

TEST_F(Queue, PopMatchingTakesTheFirstMatch) {
  Post(21, 1);
  Post(4, 2, 0x100);
  Post(4, 3, 0x100);
  const MessageFilter by_request = {ENG_FILTER_REQUEST, 0x100, 0, 0};
  // Matching goes in queue order: id 1 is of another type, and id 2 comes before id 3, which would
  // match as well.
  EngineMessage* popped = Eng_PopMatchingMessage(&engine_, &by_request);
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(popped->aux, 2);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 3}));
  const MessageFilter none = {ENG_FILTER_REQUEST, 0x200, 0, 0};
  EXPECT_EQ(Eng_PopMatchingMessage(&engine_, &none), nullptr);
  // The peek is on message 1, not on the match, yet it blocks the pop, because the lock covers the
  // whole queue.
  ASSERT_NE(Eng_PeekMessage(&engine_, 0), nullptr);
  EXPECT_EQ(Eng_PopMatchingMessage(&engine_, &by_request), nullptr);  // locked
  Eng_UnpeekMessage(&engine_, 0);
  Eng_ReleaseMessage(popped);
}

// Ending the queue drops what is queued, deferred or popped, each once.
TEST(QueueEnd, DropsEveryMessageOnce) {
  // This test ends the instance itself in order to look at the counts afterwards, so it does
  // without the fixture, whose TearDown would end it a second time.
  Eng_InitLibrary();
  Drops().clear();
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  for (intptr_t id = 1; id <= 6; ++id) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = 21;
    m.aux = id;
    m.drop = CountDrop;
    ASSERT_EQ(Eng_PostMessage(&engine, &m), 1);
  }
  EngineMessage* popped = Eng_PopMessage(&engine, 0);  // 1, held by the host
  ASSERT_NE(popped, nullptr);
  EngineMessage* cancelled = Eng_PopMessage(&engine, 0);  // 2, cancelled below
  ASSERT_NE(cancelled, nullptr);
  // A test filter carries its argument in the second field and a function pointer in the third.
  // The unary plus turns the lambda into a plain function pointer, which the cast to intptr_t
  // needs. Here the function is asked whether aux equals 2.
  const MessageFilter two = {ENG_FILTER_TEST, 2,
                             reinterpret_cast<intptr_t>(+[](const EngineMessage* m, intptr_t a) {
                               return int(m->aux == a);
                             }),
                             0};
  // Message 2 is already popped, so this drops it in the host's hands. Ending the instance must
  // then skip it, or its count would be 2.
  Eng_CancelMatching(&engine, &two);
  ASSERT_NE(Eng_PeekMessage(&engine, 0), nullptr);
  EngineMessage late;
  Eng_InitMessage(&late);
  late.type = 21;
  late.aux = 7;
  late.drop = CountDrop;
  ASSERT_EQ(Eng_PostMessageFront(&engine, &late), 1);  // deferred
  Eng_TermInstance(&engine);                           // with the peek outstanding
  // Each way a message can end is covered: 1 was popped, 2 popped and cancelled, 3 to 6 still
  // queued with 3 peeked, and 7 deferred behind the peek.
  EXPECT_EQ(Drops(),
            (std::map<intptr_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}));
  Eng_TermLibrary();
}

// The queue holds three spare buffers inside itself and takes a fourth from the heap when all are
// in use. Once released, the heap buffer is kept and used again.
TEST_F(Queue, FourthSpareBufferIsAllocatedThenReused) {
  for (intptr_t id = 1; id <= 5; ++id) Post(21, id);
  std::set<EngineMessage*> first;
  std::vector<EngineMessage*> popped;
  // Five messages were posted and four are popped without a release in between, so four buffers
  // are in use at once and id 5 stays queued.
  for (int i = 0; i < 4; ++i) popped.push_back(Eng_PopMessage(&engine_, 0));
  for (EngineMessage* m : popped) {
    ASSERT_NE(m, nullptr);
    first.insert(m);
  }
  EXPECT_EQ(first.size(), 4u);
  int inline_count = 0;
  for (EngineMessage* m : popped) {
    for (SpareBuffer& b : engine_.queue.spares) inline_count += m == &b.message;
  }
  EXPECT_EQ(inline_count, 3);  // the fourth came from the heap
  for (EngineMessage* m : popped) Eng_ReleaseMessage(m);

  int32_t free_before = 0, largest = 0, free_after = 0;
  // Measured after the four releases, so a round that only reuses cells and buffers must leave the
  // free total as it is.
  Mem_GetFreeStats(&free_before, &largest);
  // Three posts and the leftover id 5 make four messages again, the same load as in the first
  // round.
  for (intptr_t id = 6; id <= 8; ++id) Post(21, id);
  std::vector<EngineMessage*> again;
  for (int i = 0; i < 4; ++i) again.push_back(Eng_PopMessage(&engine_, 0));
  Mem_GetFreeStats(&free_after, &largest);
  EXPECT_EQ(free_after, free_before);  // cells and buffers came back for reuse
  for (EngineMessage* m : again) {
    ASSERT_NE(m, nullptr);
    // The order may differ, but each buffer must be one of the four seen before.
    EXPECT_TRUE(first.count(m));
  }
  for (EngineMessage* m : again) Eng_ReleaseMessage(m);
}

TEST_F(Queue, PoppedMessagePostedAgainAtTheFrontFreesItsBuffer) {
  Post(21, 1);
  Post(21, 2);
  EngineMessage* popped = Eng_PopMessage(&engine_, 1);
  ASSERT_NE(popped, nullptr);
  // A popped pointer leads to the message member inside a SpareBuffer, so the member's offset is
  // subtracted to get the buffer. A buffer just taken stands at the head of the list.
  EXPECT_EQ(engine_.queue.first, reinterpret_cast<SpareBuffer*>(reinterpret_cast<char*>(popped) -
                                                                offsetof(SpareBuffer, message)));
  // Posting a message from a spare buffer moves it back into the queue and frees the buffer in the
  // same step, so the caller must not release it afterwards.
  ASSERT_EQ(Eng_PostMessageFront(&engine_, popped), 1);
  EXPECT_EQ(popped->type, ENG_MESSAGE_NONE);
  // The freed buffer has moved from the head of the list to its end.
  EXPECT_EQ(&engine_.queue.last->message, popped);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{2, 1}));
  // The message went from the buffer to the queue with its ownership intact, so nothing was
  // dropped.
  EXPECT_TRUE(Drops().empty());
}

TEST_F(Queue, ReservedCellsCarryNoticesAndRefill) {
  // Noted before the insert, because the slot is cleared once its cell is used. The insert answers
  // the cell it took, which must be this one.
  const CellRef reserved = engine_.queue.reserved[0];
  EngineMessage notice = Make(30, 1);
  EXPECT_EQ(Eng_QueueInsert(&engine_.queue, &notice, ENG_INSERT_FRONT | ENG_INSERT_RESERVED_1),
            reserved);
  EXPECT_EQ(engine_.queue.reserved[0], 0u);
  // The slot is empty until a cell is recycled.
  EXPECT_EQ(Eng_QueueInsert(&engine_.queue, &notice, ENG_INSERT_FRONT | ENG_INSERT_RESERVED_1), 0u);
  Post(21, 2);
  // The refused second insert left nothing behind: there is one notice, ahead of the ordinary
  // message.
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1, 2}));
  EngineMessage* popped = Eng_PopMessage(&engine_, 0);
  ASSERT_NE(popped, nullptr);
  // The pop gives a cell back, and that cell refills the empty reserved slot, so a later notice
  // can be queued again.
  EXPECT_NE(engine_.queue.reserved[0], 0u);
  Eng_ReleaseMessage(popped);
}

TEST_F(Queue, LowMemoryNoticeGoesFirstWithoutWaking) {
  Post(21, 7);
  const int wakes = wakes_;
  EXPECT_EQ(Eng_OnLowMemory(&engine_, 4096), 0);
  // The call answers the mode it replaces, 0 here, which is what the caller needs to put the old
  // one back.
  EXPECT_EQ(Eng_SetDecodeMode(&engine_, 1), 0u);  // the image code's swap
  EXPECT_EQ(Eng_OnLowMemory(&engine_, 8192), 0);
  EXPECT_EQ(Eng_SetDecodeMode(&engine_, 0), 1u);  // and its restore
  EXPECT_EQ(wakes_, wakes);
  EngineMessage m;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &m), 1);
  // The later notice, for 8192 bytes, went in front of the one for 4096. Word 11 holds the size
  // asked for, and word 5 tells whether images were decoding at the time.
  EXPECT_EQ(m.type, 30);
  EXPECT_EQ(Eng_MessageWord(&m, 5), 1);  // while images decode
  EXPECT_EQ(Eng_MessageWord(&m, 11), 8192);
  ASSERT_EQ(Eng_CopyMessage(&engine_, 1, &m), 1);
  EXPECT_EQ(Eng_MessageWord(&m, 5), 0);
  EXPECT_EQ(Eng_MessageWord(&m, 11), 4096);
}

// The image code's spare frame buffer is given back first (the allocation
// is retried, nothing is posted), but only when the host lets image memory
// go (keep-image-memory 0) and never while an image decodes.
TEST_F(Queue, LowMemoryGivesBackTheSpareFrameFirst) {
  ImageFormatTable* formats = &engine_.pages.formats;
  struct Case {
    intptr_t keep_images;  // the keep-image-memory setting
    uint32_t decode_mode;
    // What Eng_OnLowMemory must answer: 1 when memory was given back and the allocation is worth
    // another try, 0 when a notice was posted instead. Of the four combinations only setting 0
    // with decode mode 0 gives 1.
    int retry;
  } const cases[] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keep_images << " " << c.decode_mode);
    MemHandle image = Img_Create(formats);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(Img_SetFirstFrame(image, IMG_PURPOSE_OPAQUE, 400, 300), 1);
    Img_Destroy(image);  // a large frame's buffer is kept as the spare
    ASSERT_NE(formats->spare_pixels, nullptr);
    engine_.applied[ENG_SET_KEEP_IMAGE_MEMORY] = c.keep_images;
    engine_.decode_mode = c.decode_mode;
    // Counted just before the call, so the check below measures only what this one call posted.
    const int32_t notices = Eng_GetMessageCount(&engine_);
    EXPECT_EQ(Eng_OnLowMemory(&engine_, 4096), c.retry);
    // The spare must be gone exactly when a retry is promised: it may neither be kept then nor be
    // lost otherwise.
    EXPECT_EQ(formats->spare_pixels == nullptr, c.retry == 1);
    EXPECT_EQ(Eng_GetMessageCount(&engine_), notices + (c.retry ? 0 : 1));
    while (EngineMessage* m = Eng_PopMessage(&engine_, 0)) Eng_ReleaseMessage(m);
  }
  engine_.decode_mode = 0;
}

// Caller-defined messages: a heap copy of the caller's data (flag 2) is freed
// with the message, after the caller's release; a predicate joins filters.
struct CallerLog {
  int releases = 0;
  int predicate_calls = 0;
};
// Shared by the callbacks below, which get no context pointer. The test resets it before use.
CallerLog& Log() {
  static CallerLog log;
  return log;
}
void ReleaseCopy(EngineMessage*) {
  Log().releases++;
}
// With ENG_MSG_CALLER_OWNS the release callback takes two arguments, and both must be the same
// message. The signature differs from ReleaseCopy's, so the flag and the callback have to be set
// to match.
void ReleaseOwn(EngineMessage* message, EngineMessage* same) {
  EXPECT_EQ(message, same);
  Log().releases++;
}
// Looks only at the filter's kind, so a message carrying it matches every filter of kind 42,
// whatever else the filter holds.
int MatchKind42(const EngineMessage*, const MessageFilter* filter) {
  Log().predicate_calls++;
  return filter->kind == 42;
}

TEST_F(Queue, CallerDefinedMessagesReleaseAndFilter) {
  Log() = {};
  EngineMessage m = Make(100, 1);
  m.flags = ENG_MSG_DATA_COPY;
  // The block belongs to the message from here on and is freed with it, so the test does not free
  // it.
  m.target = reinterpret_cast<intptr_t>(Mem_Alloc(64));
  Eng_SetMessageWord(&m, ENG_WORD_RELEASE, reinterpret_cast<intptr_t>(ReleaseCopy));
  Eng_SetMessageWord(&m, ENG_WORD_PREDICATE, reinterpret_cast<intptr_t>(MatchKind42));
  ASSERT_EQ(Eng_PostMessage(&engine_, &m), 1);
  EngineMessage own = Make(101, 2);
  own.flags = ENG_MSG_CALLER_OWNS;
  Eng_SetMessageWord(&own, ENG_WORD_RELEASE, reinterpret_cast<intptr_t>(ReleaseOwn));
  ASSERT_EQ(Eng_PostMessage(&engine_, &own), 1);

  // Kinds above 10 match nothing by themselves, so only a message's own predicate can answer for
  // 42. The second message has none and stays queued.
  const MessageFilter by_predicate = {42, 0, 0, 0};
  Eng_CancelMatching(&engine_, &by_predicate);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{2}));
  EXPECT_EQ(Drops()[1], 1);
  EXPECT_EQ(Log().releases, 1);
  EXPECT_GE(Log().predicate_calls, 1);
  // The caller's own object is released through its callback at the end.
}

// Frames 0x10, 0x20 belong to view 0x100; frame 0x30 to view 0x200.
void* ViewOfFrame(const void* frame) {
  const auto f = reinterpret_cast<intptr_t>(frame);
  // Frames other than these three belong to no view and give null.
  return reinterpret_cast<void*>(f == 0x30 ? 0x200 : (f == 0x10 || f == 0x20) ? 0x100 : 0);
}
std::vector<intptr_t>& CacheReleases() {
  static std::vector<intptr_t> released;
  return released;
}
void ReleaseCacheUse(EngineInstance*, intptr_t entry) {
  CacheReleases().push_back(entry);
}
const MessageFrameHooks kFrameHooks = {ViewOfFrame, ReleaseCacheUse};

// The message side of a test filter: the filter supplies the argument, and it is compared with
// aux, which FiltersPerKind sets to 5.
int TestArgument(const EngineMessage* message, intptr_t argument) {
  return message->aux == argument;
}

struct FilterCase {
  const char* what;
  intptr_t type;
  std::vector<std::pair<int32_t, intptr_t>> words;  // word number, value
  MessageFilter filter;
  bool matches;
};

TEST_F(Queue, FiltersPerKind) {
  engine_.queue.frame_hooks = &kFrameHooks;
  const intptr_t F1 = 0x10, F2 = 0x20, F3 = 0x30, V1 = 0x100, V2 = 0x200;
  const intptr_t test = reinterpret_cast<intptr_t>(TestArgument);
  // Each filter is a kind followed by three values whose use depends on the kind. In kind 9 they
  // are a view, a frame or 0 for any frame of that view, and a key held against word 33. So {9,
  // V1, 0, 9} takes the load of F1, {9, V1, F2, 9} misses it by frame, and {9, V1, 0, 8} misses it
  // by key.
  const FilterCase cases[] = {
      {"kind 0 takes all", 21, {}, {0, 0, 0, 0}, true},
      {"load by target frame", 0, {{4, F1}}, {1, F1, 0, 0}, true},
      {"load by source frame", 0, {{4, F2}, {5, F1}}, {1, F1, 0, 0}, true},
      {"load of another frame", 0, {{4, F2}}, {1, F1, 0, 0}, false},
      {"kind 7 mode 0 takes a load", 0, {{4, F1}}, {7, F1, 0, 0}, true},
      {"kind 7 mode 1 spares a load", 0, {{4, F1}}, {7, F1, 1, 0}, false},
      {"resource load, kind 7 mode 1", 1, {{4, F1}}, {7, F1, 1, 0}, true},
      {"resource load, kind 7 mode 2", 1, {{4, F1}}, {7, F1, 2, 0}, false},
      {"script alert without frame", 10, {}, {1, F1, 0, 0}, true},
      {"script alert of another frame", 11, {{5, F2}}, {1, F1, 0, 0}, false},
      {"close window by its frame", 14, {{4, V1}, {5, F1}}, {1, F1, 0, 0}, true},
      {"plug-in request by word 7", 15, {{7, F1}}, {1, F1, 0, 0}, true},
      {"frame load state, mode 0", 22, {{7, F1}}, {7, F1, 0, 0}, true},
      {"frame load state, mode 1", 22, {{7, F1}}, {7, F1, 1, 0}, false},
      {"load error by word 9", 27, {{9, F1}}, {1, F1, 0, 0}, true},
      {"network status has no frame", 21, {}, {1, F1, 0, 0}, false},
      {"load by the frame's view", 0, {{4, F2}}, {2, V1, 0, 0}, true},
      {"load of a frame of another view", 0, {{4, F3}}, {2, V1, 0, 0}, false},
      {"history go by view", 2, {{4, V2}}, {8, V2, 0, 0}, true},
      {"busy state by word 5", 24, {{5, V1}}, {2, V1, 0, 0}, true},
      {"frame notice by word 6", 23, {{6, V1}}, {8, V1, 0, 0}, true},
      {"plug-in request by its frame's view", 15, {{7, F3}}, {2, V2, 0, 0}, true},
      {"marked load", 0, {{4, F1}, {8, ENG_REQUEST_MARKED}}, {3, F1, 0, 0}, true},
      {"unmarked load", 0, {{4, F1}}, {3, F1, 0, 0}, false},
      {"marked resource load", 1, {{4, F1}, {7, ENG_REQUEST_MARKED}}, {3, F1, 0, 0}, true},
      {"window opened by a script", 13, {{4, F1}, {7, 8}}, {3, F1, 0, 0}, true},
      {"window opened by a link", 13, {{4, F1}, {7, 0}}, {3, F1, 0, 0}, false},
      {"close asked by the page", 14, {{5, F1}, {6, 2}}, {3, F1, 0, 0}, true},
      {"request kind, type 4", 4, {{4, 7}}, {4, 7, 0, 0}, true},
      {"request kind, type 8", 8, {{4, 7}}, {4, 7, 0, 0}, false},
      {"connection kind, type 9", 9, {{4, 7}}, {5, 7, 0, 0}, true},
      {"connection kind, type 6", 6, {{4, 7}}, {5, 7, 0, 0}, false},
      {"test kind", 21, {}, {6, 5, test, 0}, true},
      {"test kind, other argument", 21, {}, {6, 6, test, 0}, false},
      {"frame load with key", 0, {{4, F1}, {33, 9}}, {9, V1, 0, 9}, true},
      {"frame load of that frame", 0, {{4, F1}, {33, 9}}, {9, V1, F1, 9}, true},
      {"frame load of another frame", 0, {{4, F1}, {33, 9}}, {9, V1, F2, 9}, false},
      {"frame load with another key", 0, {{4, F1}, {33, 9}}, {9, V1, 0, 8}, false},
      {"download progress", 19, {{4, 3}}, {10, 3, 0, 0}, true},
      {"download of another id", 18, {{4, 4}}, {10, 3, 0, 0}, false},
      {"kind above 10", 21, {}, {11, 0, 0, 0}, false},
  };
  for (const FilterCase& c : cases) {
    EngineMessage m = Make(c.type, 5);
    for (auto [n, v] : c.words) Eng_SetMessageWord(&m, n, v);
    EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &m, &c.filter), c.matches ? 1 : 0) << c.what;
  }
}

TEST_F(Queue, ViewRulesNeedTheFrameLayer) {
  // Without the frame layer's hooks (the views' own taken away) a frame's
  // view is unknown.
  engine_.queue.frame_hooks = nullptr;
  // With kFrameHooks set, frame 0x10 would resolve to view 0x100 and the filter below would match.
  // Without hooks the answer is a plain no match.
  EngineMessage m = Make(0, 1, 0x10);
  const MessageFilter by_view = {2, 0x100, 0, 0};
  EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &m, &by_view), 0);
}

TEST_F(Queue, FrameFilterStripsAHistoryNavigation) {
  engine_.queue.frame_hooks = &kFrameHooks;
  CacheReleases().clear();
  // The entries stand for cache uses: the released message gives back the
  // ones it still holds.
  MessageOwnerHooks owners = {};
  owners.release_cache_use = [](intptr_t entry) { CacheReleases().push_back(entry); };
  Eng_SetMessageOwnerHooks(&owners);
  // The list is a handle, so the entries are reached through one more dereference. It goes to the
  // message in word 12, with the count in word 11, and is freed when the message is released.
  MemHandle list = Mem_NewHandle(3 * sizeof(HistoryFrameEntry));
  ASSERT_NE(list, nullptr);
  auto* entries = static_cast<HistoryFrameEntry*>(*list);
  entries[0] = {0x10, 501, 0};
  entries[1] = {0x20, 502, 0};
  entries[2] = {0x30, 503, 0};
  EngineMessage go = Make(2, 1, 0x100);
  Eng_SetMessageWord(&go, 11, 3);
  Eng_SetMessageWord(&go, 12, reinterpret_cast<intptr_t>(list));
  ASSERT_EQ(Eng_PostMessage(&engine_, &go), 1);

  // The message names view 0x100 and no frame of its own. It matches because one entry of its list
  // is for frame 0x20.
  const MessageFilter frame_any = {1, 0x20, 0, 0};
  EngineMessage copy;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &copy), 1);
  EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &copy, &frame_any), 1);

  // Mode 0 takes the frame's entry out of the list instead of cancelling the whole navigation,
  // which still has work for the other two frames. Its cache use, 502, is given back at that
  // moment.
  Eng_CancelFrameMessages(&engine_, reinterpret_cast<void*>(0x20), 0);
  EXPECT_EQ(Ids(), (std::vector<intptr_t>{1}));  // still queued
  EXPECT_EQ(Drops()[1], 0);
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &copy), 1);
  EXPECT_EQ(Eng_MessageWord(&copy, 11), 2);
  // The remaining entries close up in place: 0x30 moves from slot 2 to slot 1, and the count falls
  // from 3 to 2.
  EXPECT_EQ(entries[0].frame, 0x10);
  EXPECT_EQ(entries[1].frame, 0x30);
  EXPECT_EQ(CacheReleases(), (std::vector<intptr_t>{502}));
  // Mode 1 leaves it alone; the whole-frame filter now misses the frame.
  Eng_CancelFrameMessages(&engine_, reinterpret_cast<void*>(0x10), 1);
  EXPECT_EQ(Eng_MessageWord(&copy, 11), 2);
  EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &copy, &frame_any), 0);

  EngineMessage taken;
  ASSERT_EQ(Eng_TakeMessage(&engine_, 0, &taken), 1);
  Eng_ReleaseMessage(&taken);  // frees the list
  // 502 was given back by the cancel and must not appear twice. The release adds 501 and 503, the
  // two entries still in the list, in list order.
  EXPECT_EQ(CacheReleases(), (std::vector<intptr_t>{502, 501, 503}));
  // The owner hooks are not tied to this instance, so they are cleared here, or later tests would
  // go on recording into CacheReleases.
  Eng_SetMessageOwnerHooks(nullptr);
}

TEST(QueueFilters, FiltersEqualByKind) {
  struct Case {
    MessageFilter f, g;
    int equal;
  };
  // Two filters are equal when the fields their kind uses are equal. Kind 0 ignores all three
  // values, kind 1 ignores the mode that kind 7 compares, and kind 9 compares every field. Kind 11
  // is unknown and equals nothing, not even an identical filter.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 4, 5, 6}, 1},   {{1, 1, 2, 0}, {1, 1, 3, 0}, 1},
      {{1, 1, 0, 0}, {1, 2, 0, 0}, 0},   {{6, 1, 2, 0}, {6, 1, 2, 9}, 1},
      {{6, 1, 2, 0}, {6, 1, 3, 0}, 0},   {{7, 1, 2, 0}, {7, 1, 3, 0}, 0},
      {{9, 1, 2, 3}, {9, 1, 2, 3}, 1},   {{9, 1, 2, 3}, {9, 1, 2, 4}, 0},
      {{10, 5, 0, 0}, {10, 5, 1, 1}, 1}, {{11, 0, 0, 0}, {11, 0, 0, 0}, 0},
      {{4, 1, 0, 0}, {5, 1, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Eng_FiltersEqual(&c.f, &c.g), c.equal) << c.f.kind;
}

// Adds up one value from each argument, so the result proves that the record, the message and the
// answer all arrived.
intptr_t Handle(MessageHandlerRecord* record, EngineMessage* message, MessageAnswer* answer) {
  return *static_cast<intptr_t*>(record->context) + message->aux + answer->words[0];
}

TEST_F(Queue, HandlerRecords) {
  MessageHandlerRecord record;
  intptr_t base = 100;
  EXPECT_EQ(Eng_InitMessageHandler(&record, nullptr, Handle, &base), 0);
  EXPECT_EQ(Eng_InitMessageHandler(&record, &engine_, nullptr, &base), 0);
  ASSERT_EQ(Eng_InitMessageHandler(&record, &engine_, Handle, &base), 1);
  EngineMessage m = Make(21, 5);
  // 100 from the context and 5 from aux make 105, which also shows that the answer's first word is
  // 0 when the handler is called.
  EXPECT_EQ(Eng_CallMessageHandler(&record, &m), 105);
  Eng_TermMessageHandler(&record);
}

}  // namespace
