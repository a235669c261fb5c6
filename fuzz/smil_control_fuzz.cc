// Player control between clock steps: a small presentation (one of a few
// built in, or the input's own text) played on a test clock while the
// input's commands play, pause, resume, seek to an item, step to the next
// or previous one, replay, jump, restart and stop it, and press keys. No crash, no hang,
// no read outside the text; the current item is always one of the body's
// children (or none without children); the timer is never armed in the
// past; a stop leaves nothing shown; the clock of a paused presentation
// stands still.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/one_region_heap.h"
#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "smil/builder.h"
#include "smil/control.h"
#include "smil/lifecycle.h"
#include "smil/node.h"
#include "smil/timing.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* kDocuments[] = {
    // A sequence of three items, the first a par.
    "<smil><body><par><img src='a' dur='2s'/><img src='b' dur='3s'/></par>"
    "<img src='c' dur='2s'/><text src='d' dur='1s'/></body></smil>",
    // Nested sequences with repeats and a frozen end.
    "<smil><body><seq repeatCount='2'><img src='a' dur='500ms'/>"
    "<seq><img src='b' dur='1s' fill='freeze'/><img src='c' dur='1s'/></seq></seq>"
    "<img src='e' dur='indefinite'/></body></smil>",
    // Syncbase begins and ends across items.
    "<smil><body><par><img id='x' src='a' dur='2s'/><img src='b' begin='x.end' dur='1s'/>"
    "<img src='c' begin='x.begin+500ms' end='x.end'/></par>"
    "<par><img id='y' src='d' dur='1s'/><img src='e' begin='y.end-200ms' dur='2s'/></par>"
    "</body></smil>",
    // Zero and negative offsets, an empty par, an item with no duration.
    "<smil><body><par/><img src='a' begin='0s' dur='0s'/><img src='b' begin='-1s' dur='2s'/>"
    "<par endsync='last'><img src='c' dur='1s'/><img src='d' dur='2s'/></par>"
    "<img src='f'/></body></smil>",
    // Items that wait for keys, one for a key that never comes.
    "<smil><body><par dur='20s'><img id='k' src='a' begin='accesskey(a)' end='accesskey(*)'/>"
    "<img src='b' begin='accesskey(7);k.end+1s' dur='1s'/><img src='c' begin='accesskey(!)'/>"
    "<seq><img src='d' dur='1s' end='accesskey(#)'/><img src='e' begin='accesskey(B)' dur='2s'/>"
    "</seq></par></body></smil>",
    // An empty body.
    "<smil><head><meta name='title' content='t'/></head><body/></smil>",
    // A region layout and a switch.
    "<smil><head><layout><region id='r' left='0' top='0' width='10' height='10'/></layout>"
    "</head><body><switch><img src='a' region='r' dur='1s'/></switch>"
    "<seq><img src='b' region='r' dur='1s'/><img src='c' region='r' dur='1s'/></seq>"
    "</body></smil>",
};
constexpr int kDocumentCount = int(sizeof kDocuments / sizeof kDocuments[0]);

struct Engine {
  VocabularyRegistry registry{};
  DomSettings settings{};
  MarkupTokenizerClass tokenizer{};
  SaxTokenSource source{};
  bool ready = false;
  Engine() {
    if (!FuzzHeapReady()) return;
    Doc_InitVocabRegistry(&registry);
    if (!Doc_RegisterMarkupVocabularies(&registry)) return;
    Doc_InitDomSettings(&settings, &registry);
    Xml_TokenizerInitXml(&tokenizer);
    Xml_InitTokenSource(&source, &tokenizer.base);
    ready = true;
  }
};

// The player as the engine keeps it, reduced to what control needs: the
// presentation's clock stands still while paused and while stopped.
struct Player {
  SmilPresentation presentation;
  DomTree* tree = nullptr;
  uint32_t now = 0;
  int32_t armed = -1;
  int32_t run_state = 0;  // 5 while playing
  bool made = false;
  bool paused = false;
  std::set<CellRef> shown;
};

enum : int32_t { kPlaying = 5, kStopped = 6 };

Player* Of(void* presentation) {
  return static_cast<Player*>(static_cast<SmilPresentation*>(presentation)->hooks.context);
}
uint32_t Now(void* presentation) { return Of(presentation)->now; }
void Arm(void* presentation, const SmilEvent* first, int32_t delay) {
  Require(first == nullptr || delay >= 0);
  Of(presentation)->armed = first != nullptr ? delay : -1;
}
int Show(void* context, CellRef e) {
  static_cast<Player*>(context)->shown.insert(e);
  return 1;
}
void Remove(void* context, CellRef e) { static_cast<Player*>(context)->shown.erase(e); }
void Freeze(void*, CellRef) {}
int Fire(void*, CellRef, int32_t) { return 0; }
void Ended(void*) {}
int32_t Media(void*, CellRef) { return kSmilMediaNone; }

int FileInto(void* presentation, CellRef element, int32_t attr, const SmilTimeValue* value,
             const char*, int32_t) {
  Smil_FileDependent(static_cast<SmilPresentation*>(presentation), element, attr, value);
  return 1;  // user events wait for the page, which is not here
}

void ReadTiming(DomTree* tree, CellRef node, SmilPresentation* presentation, int depth) {
  Require(depth < 10000);
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    SmilTimingRegistrar registrar{presentation, FileInto};
    Smil_ReadElementTiming(tree, c, kSmilIndefinite, &registrar);
    static_cast<SmilNode*>(Doc_NodePayload(tree, c))->state = kSmilStateIdle;
    ReadTiming(tree, c, presentation, depth + 1);
  }
}

int32_t RunState(void* player) { return static_cast<Player*>(player)->run_state; }

// Back to before the start: nothing may stay shown.
void Reset(Player* p) {
  Smil_ResetPresentation(&p->presentation);
  Require(p->shown.empty());
  ReadTiming(p->tree, p->tree->store.root, &p->presentation, 0);
}
int Restart(void* player) {
  Reset(static_cast<Player*>(player));
  return 1;
}
void Started(void*) {}
void ScrollTo(void*, int32_t, int32_t) {}
void Focus(void*, int32_t) {}

void Check(Player* p) {
  const int32_t count = Smil_ItemCountOf(p->tree);
  const int32_t current = Smil_CurrentItemOf(&p->presentation);
  Require(count == 0 ? current == -1 : current >= 0 && current < count);
}

// Runs what is due within `ms` of presentation time; a paused or stopped
// presentation's clock does not move.
void Step(Player* p, uint32_t ms) {
  if (p->run_state != kPlaying || p->paused || p->presentation.failed) return;
  const uint32_t until = p->now + ms;
  int still = 0;  // runs in a row at one instant
  for (int guard = 0; guard < 2000 && still < 64; ++guard) {
    const uint32_t before = p->now;
    Smil_RunEvents(&p->presentation, 50);
    if (p->presentation.failed) return;
    if (p->presentation.format_requested) {
      Smil_FinishEndedContainers(&p->presentation);
      continue;
    }
    if (p->armed < 0 || p->now + uint32_t(p->armed) > until) break;
    p->now += uint32_t(p->armed);
    still = p->now == before ? still + 1 : 0;
  }
  Require(still < 64);  // nothing repeats for ever at one instant
  p->now = until;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Take() { return at < size ? data[at++] : 0; }
};

int RunCommand(Player* p, SmilCommandBlock* block, int32_t command, int32_t index) {
  block->command = command;
  block->index = index;
  block->pending = 1;
  const SmilControlOps ops{p, RunState, Restart, Started, ScrollTo, Focus};
  const int answer = Smil_RunCommand(block, &p->presentation, ops);
  Require(block->pending == 0 || block->command == kSmilCmdJump);
  return answer;
}

void Play(Player* p, Input* in) {
  SmilCommandBlock block{};
  for (int ops = 0; ops < 256 && in->More() && !p->presentation.failed; ++ops) {
    const uint8_t op = in->Take();
    switch (op % 12) {
      case 0:  // the clock moves on
        Step(p, uint32_t(in->Take()) * 25);
        break;
      case 1:  // play: from the start, or on after a stop
        if (p->run_state == kPlaying) break;
        if (p->made) Reset(p);
        p->made = true;
        p->paused = false;
        p->run_state = kPlaying;
        if (!Smil_StartBody(&p->presentation)) return;
        // A jump stored before the start runs now.
        if (block.command == kSmilCmdJump) {
          block.pending = 1;
          const SmilControlOps ops{p, RunState, Restart, Started, ScrollTo, Focus};
          Smil_RunCommand(&block, &p->presentation, ops);
          Smil_ClearCommand(&block);
        }
        Step(p, 0);
        break;
      case 2:  // pause: the timer stops, the clock stands
        if (p->run_state == kPlaying) p->paused = true;
        break;
      case 3:  // resume
        if (p->run_state == kPlaying && p->paused) {
          p->paused = false;
          Smil_ArmTimer(&p->presentation.timeline);
        }
        break;
      case 4:  // seek to an item, perhaps one that is not there
        RunCommand(p, &block, kSmilCmdItem, int32_t(int8_t(in->Take())));
        Step(p, 0);
        break;
      case 5:
        RunCommand(p, &block, kSmilCmdNext, 0);
        Step(p, 0);
        break;
      case 6:
        RunCommand(p, &block, kSmilCmdPrevious, 0);
        Step(p, 0);
        break;
      case 7:
        RunCommand(p, &block, kSmilCmdReplay, 0);
        Step(p, 0);
        break;
      case 8:  // stop: everything shown goes
        if (p->made && p->run_state == kPlaying) {
          Reset(p);
          p->run_state = kStopped;
        }
        break;
      case 9: {  // a jump, stored for the start or run now
        int32_t status[kSmilStatusWords];
        status[0] = int32_t(int8_t(in->Take()));
        status[1] = int32_t(int8_t(in->Take()));
        status[2] = int32_t(int8_t(in->Take()));
        status[3] = in->Take();
        status[4] = in->Take();
        if (Smil_StoreJump(&block, status, in->Take() & 1) && p->run_state == kPlaying) {
          block.pending = 1;
          const SmilControlOps ops{p, RunState, Restart, Started, ScrollTo, Focus};
          Smil_RunCommand(&block, &p->presentation, ops);
          Smil_ClearCommand(&block);
          Step(p, 0);
        }
        break;
      }
      case 10:  // restart while playing
        if (p->run_state == kPlaying && p->made) {
          Reset(p);
          if (!Smil_StartBody(&p->presentation)) return;
          Step(p, 0);
        }
        break;
      case 11:  // a key press, heard only while playing
        if (p->run_state == kPlaying && !Smil_KeyPressed(&p->presentation, in->Take())) return;
        Step(p, 0);
        break;
    }
    if (p->presentation.failed) return;
    Check(p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size < 1 || size > 1 << 14 || !engine.ready) return 0;
  Input in{data, size};
  const int choice = in.Take() % (kDocumentCount + 1);
  std::string text;
  if (choice < kDocumentCount) {
    text = kDocuments[choice];
  } else {
    // The input's own document, up to a zero byte; the rest is commands.
    while (in.More() && data[in.at] != 0 && text.size() < 4096) text += char(data[in.at++]);
    in.Take();
  }
  DomTree tree{};
  if (!Doc_InitTree(&tree, Smil_NodeRecordSize)) return 0;
  Doc_SetDomSettings(&tree, &engine.settings);
  auto* builder = new SmilBuilder;
  if (Smil_BuilderBegin(builder, &tree, &engine.registry, &engine.source, nullptr, "http://f/s.smil") &&
      Smil_BuilderFeed(builder, text.data(), int32_t(text.size()), 1) == SMIL_FEED_DONE) {
    Smil_BuilderEnd(builder);
    Player player;
    player.tree = &tree;
    SmilTimeline timeline{nullptr, 0, nullptr, Now, Arm};
    SmilLifecycleHooks hooks{&player, Show,  Remove,  Freeze,  Fire,
                             Ended,   Media, nullptr, nullptr, nullptr};
    Smil_InitPresentation(&player.presentation, &tree, timeline, hooks);
    ReadTiming(&tree, tree.store.root, &player.presentation, 0);
    Play(&player, &in);
    Smil_TermPresentation(&player.presentation);
  } else {
    Smil_BuilderEnd(builder);
  }
  delete builder;
  Doc_TermTree(&tree);
  return 0;
}
