// SMIL documents through the builder, fed in two blocks cut where the first
// byte says, then the timing and region rules of every element read from
// the built tree,
// then 30 s of presentation on a test clock. No crash, no hang, no read
// outside the text; the builder ends (done or failed) once the final block
// is in; a failed build posted one error and left the document once; filed
// values name an element or a key; the timer is never armed in the past
// and the presentation ends or runs out of events within the 30 s.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/one_region_heap.h"
#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "smil/builder.h"
#include "smil/lifecycle.h"
#include "smil/node.h"
#include "smil/region_animation.h"
#include "smil/regions.h"
#include "smil/timing_attrs.h"
#include "smil/transition.h"
#include "smil/transition_effects.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  int errors = 0;
  int abandons = 0;
  int filed = 0;
};

int PostXmlError(void* context, const SaxException*) {
  ++static_cast<Run*>(context)->errors;
  return 1;
}
void Abandon(void* context) { ++static_cast<Run*>(context)->abandons; }
int SheetEnded(void*, CellRef) { return 1; }

int File(void* context, CellRef, int32_t, const SmilTimeValue* v, const char* text, int32_t offset) {
  Require(offset >= 0);
  Require(v->flags & (kSmilValueSyncbase | kSmilValueKey));
  if (v->flags & kSmilValueSyncbase) Require(v->id >= text && v->id_length > 0);
  ++static_cast<Run*>(context)->filed;
  return 1;
}

void ReadAll(DomTree* tree, CellRef node, Run* run, int depth) {
  Require(depth < 10000);
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    SmilTimingRegistrar registrar{run, File};
    Smil_ReadElementTiming(tree, c, 1000, &registrar);
    auto* n = static_cast<SmilNode*>(Doc_NodePayload(tree, c));
    Require(n->fill == kSmilFillRemove || n->fill == kSmilFillFreeze);
    n->state = kSmilStateIdle;  // as the preparation leaves settled elements
    if (CellRef region = Smil_RegionOf(tree, c)) {
      Require(Smil_NodeKind(tree, region) == SMIL_EL_REGION);
      SmilRegionRules rules = Smil_RegionRulesOf(tree, region);
      Require(rules.background >= 0 && rules.background <= 2);
    }
    ReadAll(tree, c, run, depth + 1);
  }
}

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

struct Clock {
  uint32_t now = 0;
  int32_t armed = -1;
  int shows = 0;
};
Clock* ClockOf(void* presentation) {
  return static_cast<Clock*>(static_cast<SmilPresentation*>(presentation)->hooks.context);
}
uint32_t Now(void* presentation) { return ClockOf(presentation)->now; }
void Arm(void* presentation, const SmilEvent* first, int32_t delay) {
  Require(delay >= 0);
  ClockOf(presentation)->armed = first != nullptr ? delay : -1;
}
int Show(void* context, CellRef) {
  ++static_cast<Clock*>(context)->shows;
  return 1;
}
void Quiet(void*, CellRef) {}
int Fire(void*, CellRef, int32_t) { return 0; }
void Ended(void*) {}
int32_t Media(void*, CellRef) { return kSmilMediaNone; }

int FileInto(void* presentation, CellRef element, int32_t attr, const SmilTimeValue* value,
             const char*, int32_t) {
  Smil_FileDependent(static_cast<SmilPresentation*>(presentation), element, attr, value);
  return 1;  // user events and keys wait for the page, which is not here
}

void FileIntoPresentation(DomTree* tree, CellRef node, SmilPresentation* presentation, int depth) {
  Require(depth < 10000);
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    SmilTimingRegistrar registrar{presentation, FileInto};
    Smil_ReadElementTiming(tree, c, 1000, &registrar);
    FileIntoPresentation(tree, c, presentation, depth + 1);
  }
}

// Transition records and animations read from the document: every record is
// zero or a pair the renderers know; every animation starts or is refused,
// and begin values are read for every media element.
CellRef NoBox(void*, CellRef) { return 0; }
int Restyle(void*, CellRef, CellRef, const SmilAnimValue*) { return 1; }

void ReadEffects(DomTree* tree, SmilTimeline* timeline) {
  SmilTransitions transitions;
  Smil_InitTransitions(&transitions, tree, timeline, SmilTransitionHooks{});
  Smil_ParseAllTransitions(&transitions);
  SmilAnimationHooks animation_hooks{};
  animation_hooks.box_of = NoBox;
  animation_hooks.restyle = Restyle;
  SmilAnimations animations;
  Smil_InitAnimations(&animations, tree, timeline, animation_hooks);
  Smil_BindAllAnimates(&animations);
  std::vector<CellRef> elements;
  for (CellRef n = tree->store.root; n != 0;) {
    if (Smil_NodeKind(tree, n) >= 0) elements.push_back(n);
    const TreeLinks* l = Coll_TreeLinks(&tree->store, n);
    if (l->first_child) {
      n = l->first_child;
      continue;
    }
    while (n != 0 && Coll_TreeLinks(&tree->store, n)->next == 0) n = Coll_TreeLinks(&tree->store, n)->parent;
    if (n != 0) n = Coll_TreeLinks(&tree->store, n)->next;
  }
  for (CellRef e : elements) {
    for (int32_t attr : {int32_t(SMIL_ATTR_TRANSIN), int32_t(SMIL_ATTR_TRANSOUT)}) {
      const TransitionRecord r = Smil_RecordValues(&transitions, Smil_FindTransition(&transitions, e, attr));
      Require(r.type == 0 || (Smil_IsTransitionPair(r.type, r.subtype) && r.dur >= 1));
    }
    const int32_t kind = Smil_NodeKind(tree, e);
    if (Smil_IsMediaKind(kind)) {
      SmilAnimValue v{};
      for (int32_t attr : {SMIL_ATTR_TOP, SMIL_ATTR_LEFT, SMIL_ATTR_WIDTH, SMIL_ATTR_HEIGHT,
                           SMIL_ATTR_BACKGROUNDCOLOR})
        if (Smil_FindBeginValue(&animations, e, attr, &v))
          Require(v.kind == kSmilValueLength || v.kind == kSmilValueColour);
    }
    if (kind == SMIL_EL_ANIMATE || kind == SMIL_EL_ANIMATECOLOR) {
      if (Smil_StartAnimation(&animations, e)) Smil_AnimationEvent(&animations, e);
      Smil_FreeAnimation(&animations, e);
    }
  }
}

void Play(DomTree* tree) {
  Clock clock;
  SmilPresentation presentation;
  SmilTimeline timeline{nullptr, 0, nullptr, Now, Arm};
  SmilLifecycleHooks hooks{&clock, Show,  Quiet,   Quiet,   Fire,
                           Ended,  Media, nullptr, nullptr, nullptr};
  Smil_InitPresentation(&presentation, tree, timeline, hooks);
  FileIntoPresentation(tree, tree->store.root, &presentation, 0);
  ReadEffects(tree, &presentation.timeline);
  Smil_ClearEvents(&presentation.timeline);
  if (Smil_StartBody(&presentation)) {
    constexpr uint32_t kPlayMs = 30000;
    int still = 0;  // runs in a row at the same instant
    for (int steps = 0; steps < 20000 && still < 16; ++steps) {
      const uint32_t before = clock.now;
      Smil_RunEvents(&presentation, 50);
      if (presentation.failed) break;
      if (presentation.format_requested) {
        Smil_FinishEndedContainers(&presentation);
        continue;
      }
      if (clock.armed < 0 || clock.now + uint32_t(clock.armed) > kPlayMs) break;
      clock.now += uint32_t(clock.armed);
      still = clock.now == before ? still + 1 : 0;
    }
    Require(still < 16);  // the clock moves: nothing repeats for ever at one instant
  }
  Smil_TermPresentation(&presentation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size == 0 || size > 1 << 15 || !engine.ready) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  Run run;
  DomTree tree{};
  if (!Doc_InitTree(&tree, Smil_NodeRecordSize)) return 0;
  Doc_SetDomSettings(&tree, &engine.settings);
  SmilBuilderHooks hooks{&run, PostXmlError, Abandon, SheetEnded};
  auto* builder = new SmilBuilder;
  if (Smil_BuilderBegin(builder, &tree, &engine.registry, &engine.source, &hooks, "http://f/s.smil")) {
    int32_t r = Smil_BuilderFeed(builder, bytes.data(), int32_t(cut), 0);
    if (r == SMIL_FEED_MORE)
      r = Smil_BuilderFeed(builder, bytes.data() + cut, int32_t(bytes.size() - cut), 1);
    Require(r != SMIL_FEED_MORE);
    if (r == SMIL_FEED_FAILED && (builder->flags & SMIL_BUILD_FATAL))
      Require(run.errors == 1 && run.abandons == 1);
    if (r == SMIL_FEED_DONE) Require(run.errors == 0);
    Smil_RootBackground(&tree);
    ReadAll(&tree, tree.store.root, &run, 0);
    if (r == SMIL_FEED_DONE) Play(&tree);
  }
  Smil_BuilderEnd(builder);
  delete builder;
  Doc_TermTree(&tree);
  return 0;
}
