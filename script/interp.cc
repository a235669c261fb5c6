// The interpreter's loop, its instructions, frame push, pop and unwinding,
// and the call operations of the function classes.
#include "script/interp.h"

#include <array>
#include <utility>

#include "base/bytes.h"
#include "base/cell_pool.h"
#include "base/strings.h"
#include "port/clock.h"
#include "script/builtins.h"
#include "script/code.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/number.h"
#include "script/object_builtins.h"
#include "script/opcodes.h"
#include "script/string_builtins.h"

namespace {

// The value stack. Addresses are valid until the next allocation: every
// helper re-reads the block's address, and values go through locals.

inline JsValue* Slots(ScriptContext* c) {
  return static_cast<JsValue*>(*c->stack.buffer);
}

inline int32_t Top(const ScriptContext* c) {
  return c->frame.window.base + c->frame.window.count;
}

[[gnu::noinline]] int PushOwnedGrowing(ScriptContext* c, const JsValue& value) {
  if (Coll_GrowArrayAppend(&c->stack, &value, 1) < 0) {
    JsValue lost = value;
    Js_ReleaseValue(&lost);
    Js_AbortScript(c);
    return 0;
  }
  ++c->frame.window.count;
  return 1;
}

// Pushes a value whose references the stack takes over; 0 after aborting.
// With room on the stack it goes straight in.
[[gnu::always_inline]] inline int PushOwned(ScriptContext* c, const JsValue& value) {
  GrowArray* stack = &c->stack;
  if (stack->count >= stack->high_water) return PushOwnedGrowing(c, value);
  Slots(c)[stack->count++] = value;
  ++c->frame.window.count;
  return 1;
}

// Makes room for n more values on top and counts them in the window: the
// address of the first, to be filled before the next allocation, or 0 after
// aborting. Filling slots in place spares a copy through a temporary.
JsValue* PushSlots(ScriptContext* c, int32_t n) {
  GrowArray* stack = &c->stack;
  int32_t first = stack->count;
  if (first + n > stack->high_water) {
    if (Coll_GrowArrayAppend(stack, nullptr, n) < 0) {
      Js_AbortScript(c);
      return nullptr;
    }
  } else {
    stack->count = first + n;
  }
  c->frame.window.count += n;
  return Slots(c) + first;
}

[[gnu::noinline]] int PushCopyGrowing(ScriptContext* c, const JsValue& value) {
  const JsValue source = value;  // it may be a slot of the stack about to grow
  JsValue* slot = PushSlots(c, 1);
  if (slot == nullptr) return 0;
  Js_CopyValue(&source, slot);
  return 1;
}

// Pushes a copy of a value (its references added); 0 after aborting. With
// room on the stack nothing moves, so the value is copied straight in.
[[gnu::always_inline]] inline int PushCopy(ScriptContext* c, const JsValue& value) {
  GrowArray* stack = &c->stack;
  if (stack->count >= stack->high_water) return PushCopyGrowing(c, value);
  Js_CopyValue(&value, Slots(c) + stack->count);
  ++stack->count;
  ++c->frame.window.count;
  return 1;
}

// A name's reference taken and given back in line: the names of the
// instructions are held by their code as well, so the count the stack's
// copies move never reaches 0 there (the library's release, which frees,
// takes any other case).
inline StrAtom AddNameRef(StrAtom atom) {
  if (atom != nullptr) ++static_cast<StrAtomBlock*>(*atom)->ref_count;
  return atom;
}

inline void ReleaseNameRef(StrAtom atom) {
  if (atom == nullptr) return;
  StrAtomBlock* block = static_cast<StrAtomBlock*>(*atom);
  if (block->ref_count > 1) {
    --block->ref_count;
  } else {
    Str_AtomAdjustRef(atom, -1);
  }
}

// Gives up the references of the values from `v` up to `end`: only strings
// and names hold one (freeing moves no block).
[[gnu::always_inline]] inline void ReleaseValues(JsValue* v, const JsValue* end) {
  constexpr uint32_t kCounted = (1u << JS_TAG_STRING) | (1u << JS_TAG_NAME);
  for (; v < end; ++v) {
    if (!((1u << (v->tag & 31)) & kCounted)) continue;
    if (v->tag == JS_TAG_NAME) {
      ReleaseNameRef(v->atom);
    } else {
      Js_ReleaseCountedValue(v);
    }
  }
}

void PopValues(ScriptContext* c, int32_t n) {
  JsValueStack* w = &c->frame.window;
  if (n > w->count) n = w->count;
  JsValue* const end = Slots(c) + Top(c);
  w->count -= n;
  c->stack.count -= n;
  ReleaseValues(end - n, end);
}

// Replaces slot i by a value whose references the slot takes over.
void SetOwned(ScriptContext* c, int32_t i, const JsValue& value) {
  JsValue old = Slots(c)[i];
  Slots(c)[i] = value;
  Js_ReleaseValue(&old);
}

void SetCopy(ScriptContext* c, int32_t i, const JsValue& value) {
  JsValue copy;
  Js_CopyValue(&value, &copy);
  SetOwned(c, i, copy);
}

// The word of a reference's name slot: bit 0 once JSOP_FETCH has read its
// value; above it, one more than the array index the name stands for when
// the key was a small integer (0: not known), so that a store need not read
// the index back from the name.
constexpr int32_t kReferenceFetched = 1;
constexpr int32_t kKnownIndexLimit = 1 << 29;

JsValue IndexNameValue(StrAtom name, int32_t index) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_NAME;
  v.atom = name;
  if (index < kKnownIndexLimit) v.word = (index + 1) * 2;
  return v;
}

uint32_t KnownIndex(const JsValue& name) {
  return name.word >= 2 ? uint32_t(name.word / 2 - 1) : JS_NO_ARRAY_INDEX;
}

// A reference to a name the base keeps as a record of its own notes the
// record's position, negated, in the same word (bit 0 as above), so that a
// call through it need not look the name up again; the record stays the
// base's while the base lives, and a call checks it is still plain.
int32_t KnownRecordWord(int32_t position) {
  return position > 0 && position < kKnownIndexLimit ? -2 * position : 0;
}

int32_t KnownRecord(const JsValue& name) {
  return name.word < 0 ? -(name.word & ~kReferenceFetched) / 2 : 0;
}

JsValue NameValue(StrAtom name) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_NAME;
  v.atom = name;
  return v;
}

JsValue StringValue(ScriptString string) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_STRING;
  v.word = Js_StringLength(string);
  v.string = string;
  return v;
}

JsValue ObjectValue(ScriptContext* c, JsObject object) {
  return Js_ObjectValue(c->runtime, object);
}

// The global object: the last object of the running frame's scope chain.
JsObject GlobalOf(ScriptContext* c) {
  MemHandle node = c->frame.scope;
  if (node == nullptr) return c->environment->global;
  while (Js_ScopeNext(node) != nullptr) node = Js_ScopeNext(node);
  return Js_ScopeObject(node);
}

void ResetCall(JsValueStack* w) {
  w->pending_count = -1;
  w->callee_index = -1;
  w->callee_slots = 0;
}

// Moves pc, counting backward jumps; the one past the frame's limit aborts
// the script (the step limit is checked here rather than before every
// instruction).
void SetPc(ScriptContext* c, int32_t target) {
  JsCallFrame* f = &c->frame;
  if (target <= f->pc && ++f->steps > JS_MAX_STEPS) {
    f->steps = 0;
    Js_AbortScript(c);
  }
  f->pc = target;
  f->window.conversion = 0;
}

// Whether the script was stopped (an exception pending or an abort).
inline bool Stopped(const ScriptContext* c) {
  return c->state >= JS_STATE_THROWING;
}

inline void Next(ScriptContext* c) {
  ++c->frame.pc;
  c->frame.window.conversion = 0;
}

// Js_EnterCode for the running frame where it runs script code, in line
// where that code is held already at the entry it took last (a call and
// its return switch codes each time).
[[gnu::always_inline]] inline void EnterFrameCode(ScriptContext* c) {
  ScriptRuntime* rt = c->runtime;
  const JsCallFrame* f = &c->frame;
  const MemHandle code = f->code;
  if (f->native == nullptr && code != nullptr) {
    const JsHeldCode* held =
        &rt->held_codes[static_cast<uint32_t>(Js_CodeRecord(code)->held) % JS_HELD_CODES];
    if (held->code == code) {
      rt->current_function = f->function;
      rt->entered_code = code;
      rt->instructions = held->instructions;
      rt->instruction_count = held->count;
      return;
    }
  }
  Js_EnterCode(c);
}

// Locals of a call that keeps them in stack slots.

inline bool KeepsRegisters(const ScriptContext* c) {
  return (c->frame.flags & JS_FRAME_REGISTERS) != 0;
}

// The stack index of the running call's local `name`, or -1 when the call
// keeps no locals in slots or has none of that name.
[[gnu::always_inline]] inline int32_t LocalSlotOf(const ScriptContext* c, StrAtom name) {
  if (!KeepsRegisters(c)) return -1;
  const int32_t k = Js_CodeLocalIndex(Js_CodeRecord(c->frame.code), name);
  return k < 0 ? -1 : c->frame.first_local + k;
}

// The same for a name read or reference instruction, whose operand a holds
// the slot number plus one once the unit is known to keep its locals.
[[gnu::always_inline]] inline int32_t LocalSlotOfInstruction(const ScriptContext* c,
                                                             const JsInstruction& instruction) {
  const int32_t number = instruction.word & JS_LOCAL_NUMBER_MASK;
  if (!KeepsRegisters(c) || number <= 0) return -1;
  return c->frame.first_local + number - 1;
}

// Whether the code's completion value is the value its last statement left
// on the stack (eval text and host code run on its this object).
int KeepsStatementValue(const ScriptContext* c) {
  if (c->frame.code == nullptr) return 0;
  int32_t kind = Js_CodeKind(c->frame.code);
  return kind == JS_CODE_EVAL || kind == JS_CODE_THIS_SCOPE;
}

// A jump's end of the statement values: the window is emptied, except that
// code whose completion is its last statement's value keeps that value, the
// one below the `discard` values on top that the jumping statement still had
// there (a for loop's update, a switch's discriminant and case value).
void DropWindow(ScriptContext* c, int32_t discard = 0) {
  JsValueStack* w = &c->frame.window;
  if (w->count <= discard || !KeepsStatementValue(c)) return PopValues(c, w->count);
  int32_t at = Top(c) - 1 - discard;
  JsValue kept = Slots(c)[at];
  Slots(c)[at] = Js_Undefined();
  PopValues(c, w->count);
  PushOwned(c, kept);  // the stack had room for it
}

// Object-to-primitive conversion of the operand in stack slot `slot`,
// numbered k within its instruction. 1: the slot holds a primitive; 0: a call
// was started or an error thrown.
int ConvertSlot(ScriptContext* c, int32_t slot, int k, int hint) {
  if (Slots(c)[slot].tag != JS_TAG_OBJECT) return 1;  // a primitive already: no call
  return Js_ConvertSlotToPrimitive(c, &c->frame.window, slot, k, hint);
}

// Locks and scope of the block frames.

void PopScopeNode(ScriptContext* c) {
  JsCallFrame* f = &c->frame;
  MemHandle node = f->scope;
  if (node == nullptr) return;
  JsObject object = Js_ScopeObject(node);
  f->scope = Js_ScopeNext(node);  // the enclosing frame's own reference
  Js_ReleaseScope(node, -1);
  Js_AdjustLock(c->runtime, object, -1);
}

void ReleaseTryValue(ScriptContext* c, JsTryData* t) {
  if (t->saved_value.tag == JS_TAG_OBJECT) {
    Js_AdjustLock(c->runtime, t->saved_value.word, -1);
  } else {
    Js_ReleaseValue(&t->saved_value);
  }
  t->saved_value = Js_Undefined();
}

void ReleaseForIn(ScriptContext* c) {
  JsForInData* d = &c->frame.data.for_in;
  Js_AdjustLock(c->runtime, d->object, -1);
  Js_AdjustLock(c->runtime, d->base, -1);
  if (d->name != nullptr) Str_AtomAdjustRef(d->name, -1);
  d->name = nullptr;
}

// Moves the completion value into a stack slot (the completion's lock goes).
void StoreCompletion(ScriptContext* c, int32_t slot) {
  JsValue value = c->completion;
  c->completion = Js_Undefined();
  if (value.tag == JS_TAG_OBJECT) Js_AdjustLock(c->runtime, value.word, -1);
  SetOwned(c, slot, value);
}

void SetCompletionOwned(ScriptContext* c, const JsValue& value) {
  Js_ClearCompletionValue(c);
  c->completion = value;
}

void EnterFinally(ScriptContext* c, int reason) {
  JsTryData* t = &c->frame.data.try_block;
  ReleaseTryValue(c, t);  // only malformed code enters the same finally twice
  t->saved_kind = reason;
  if (reason == JS_UNWIND_RETURN || reason == JS_UNWIND_THROW) {
    t->saved_value = c->completion;  // its lock moves along
    c->completion = Js_Undefined();
  } else if (reason == JS_UNWIND_JUMP) {
    t->jump_target = c->jump_target;
    t->jump_depth = c->jump_depth;
  }
  // Through SetPc: a finally before the throw (only malformed code has one)
  // makes a loop, which the step limit must end (the state is set first, so
  // that the abort of the step past the limit stands).
  c->state = JS_STATE_NORMAL;
  SetPc(c, t->finally_pc);
  DropWindow(c);  // what the interrupted statement had stacked is dead
}

// The caller's side of a finished call: its arguments and the extra callee
// slots go.
void DropCallSlots(ScriptContext* c) {
  JsValueStack* w = &c->frame.window;
  int32_t n = w->pending_count > 0 ? (w->pending_count < w->count ? w->pending_count : w->count) : 0;
  // A reference's name and value slots go with the arguments above them.
  if (w->callee_index >= 0 && w->callee_slots == 3 && Top(c) - n == w->callee_index + 3) n += 2;
  if (n > 0) PopValues(c, n);
}

int IsBottom(const ScriptContext* c) {
  return c->frames.count == 0;
}

// The byte position of saved frame `index` on the frame stack's pages: what
// the paged array itself computes, in line for the push and pop of a call.
// The page number comes by a multiply and a shift, exact for every index the
// frame limit allows: the compiler may otherwise divide where it deems the
// code cold (the call's path among it).
constexpr int32_t kFrameSize = (sizeof(JsCallFrame) + 7) & ~7;
constexpr int32_t kFramesPerPage = COLL_PAGE_SIZE / kFrameSize;
constexpr uint32_t kFramePageMagic = ((1u << 20) + kFramesPerPage - 1) / kFramesPerPage;
constexpr bool FramePagesExact() {
  for (uint32_t i = 0; i <= 4 * JS_MAX_SAVED_FRAMES; ++i) {
    if ((i * kFramePageMagic) >> 20 != i / kFramesPerPage) return false;
  }
  return true;
}
static_assert(FramePagesExact(), "the frame page multiplier is exact over the frame limit");

inline int32_t FramePosition(int32_t index) {
  const int32_t page = static_cast<int32_t>((static_cast<uint32_t>(index) * kFramePageMagic) >> 20);
  return page * (COLL_PAGE_SIZE - kFramesPerPage * kFrameSize) + index * kFrameSize;
}

// The slot of the frame the next push saves where its page is there
// already, else 0 (the paged array adds it).
[[gnu::always_inline]] inline void* NextFrameSlot(PagedArray* frames) {
  const int32_t position = FramePosition(frames->count);
  const int32_t page = position >> COLL_PAGE_SHIFT;
  if (page >= frames->store.capacity || frames->store.pages[page] == nullptr) return nullptr;
  return static_cast<uint8_t*>(*frames->store.pages[page]) + (position & COLL_PAGE_MASK);
}

}  // namespace

// Frames.

int Js_PushBlockFrame(ScriptContext* context) {
  // Block frames (try, with, for-in) count against the saved frames as calls
  // do: code that enters a try again and again without leaving it would
  // otherwise grow the frames, which every collection walks, without end.
  if (context->frames.count > JS_MAX_SAVED_FRAMES) {
    Js_AbortScript(context);
    return 0;
  }
  // The frame is copied as a whole into its new slot (slots are 8-byte
  // aligned); a slot on a page that is there already is found in line.
  PagedArray* frames = &context->frames;
  void* slot = NextFrameSlot(frames);
  if (slot != nullptr) {
    ++frames->count;
  } else {
    slot = Coll_PagedArrayAddSlot(frames);
    if (slot == nullptr) {
      Js_AbortScript(context);
      return 0;
    }
  }
  *static_cast<JsCallFrame*>(slot) = context->frame;
  return 1;
}

int Js_PushFrame(ScriptContext* context) {
  return Js_PushBlockFrame(context);
}

namespace {

// Copies a frame by 16-byte pieces, all in line: left to itself the compiler
// may copy one this size by a string move, whose start costs more than the
// copy on every call.
[[gnu::always_inline]] inline void CopyFrame(void* to, const void* from) {
  static_assert(sizeof(JsCallFrame) % 16 == 0, "a frame is whole pieces");
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  [&]<size_t... I>(std::index_sequence<I...>) {
    (__builtin_memcpy(d + 16 * I, s + 16 * I, 16), ...);
  }(std::make_index_sequence<sizeof(JsCallFrame) / 16>{});
}

// Clears `kSize` bytes of a frame by 8-byte stores, in line for the same
// reason.
template <size_t kSize>
[[gnu::always_inline]] inline void ClearFrameBytes(void* at) {
  static_assert(kSize % 8 == 0, "whole words");
  auto* d = static_cast<unsigned char*>(at);
  const uint64_t zero = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (__builtin_memcpy(d + 8 * I, &zero, 8), ...);
  }(std::make_index_sequence<kSize / 8>{});
}

// The top saved frame, at byte `position` (FramePosition of the last
// index), becomes the running one.
[[gnu::always_inline]] inline void RestoreTopFrame(ScriptContext* context, int32_t position) {
  PagedArray* frames = &context->frames;
  CopyFrame(&context->frame, Coll_PagedStorePeek(&frames->store, position));
  // The page this pop empties stays for the next call and the one above it
  // goes: a depth that goes up and down across a page boundary (any
  // recursion) would otherwise free a page and make and clear one on nearly
  // every call.
  --frames->count;
  if ((position & COLL_PAGE_MASK) == 0) {
    Coll_PagedStoreFreePage(&frames->store, position + COLL_PAGE_SIZE);
  }
}

}  // namespace

void Js_PopFrame(ScriptContext* context) {
  PagedArray* frames = &context->frames;
  if (frames->count == 0) {
    context->frame = JsCallFrame{};
    return;
  }
  RestoreTopFrame(context, FramePosition(frames->count - 1));
}

namespace {

// The activation of a call frame that nothing but the frame can reach, or
// 0. Everything that keeps an activation holds its scope node (closures,
// nested scopes, eval code) or a lock, and the only value that names it is
// its arguments object; an activation none of these reach goes when its call
// ends instead of waiting for a collection, which most calls would otherwise
// bring about.
JsObject UnreachedActivation(ScriptRuntime* runtime, const JsCallFrame* frame) {
  const JsObject variables = frame->variables;
  if (variables == 0 || frame->scope == nullptr || runtime->heap.collecting) return 0;
  JsObject object;
  int32_t count;
  Js_ScopeNodeFields(frame->scope, &object, nullptr, &count);
  const JsObjectRecord* record = Js_ObjectRecord(runtime, variables);
  if (object != variables || count != 1) return 0;
  if (record->ops != &js_activation_class || record->lock != 1 ||
      (record->flags & JS_OBJ_EXPOSED) != 0 || record->generation != JS_GEN_YOUNG) {
    return 0;
  }
  return variables;
}

}  // namespace

void Js_PopBlockFrame(ScriptContext* context) {
  JsCallFrame* f = &context->frame;
  const int32_t pc = f->pc;
  const int32_t steps = f->steps;
  const JsValueStack window = f->window;
  const intptr_t saved0 = f->saved[0];
  const intptr_t saved1 = f->saved[1];
  Js_PopFrame(context);
  f->pc = pc;
  f->steps = steps;
  f->window = window;
  f->saved[0] = saved0;
  f->saved[1] = saved1;
}

namespace {

// Js_DropFrameValues; with `leave` 0 the frame's code may stay entered (its
// caller holds a reference to it while it does).
void DropFrameValues(ScriptContext* context, JsCallFrame* frame, int leave) {
  ScriptRuntime* runtime = context->runtime;
  if (leave && frame->code != nullptr && runtime->entered_code == frame->code) {
    Js_LeaveCode(context);
  }
  const JsObject unreached = UnreachedActivation(runtime, frame);
  Js_AdjustHeapLock(&runtime->heap, frame->variables, -1);
  Js_AdjustHeapLock(&runtime->heap, frame->self, -1);
  Js_AdjustHeapLock(&runtime->heap, frame->function, -1);
  if (frame->code != nullptr) Js_AdjustCodeRef(frame->code, -1);
  if (frame->scope != nullptr && !(frame->flags & JS_FRAME_SHARED_SCOPE)) {
    Js_ReleaseCallScope(runtime, frame->scope, -1);
  }
  if (unreached != 0) Js_FreeObject(runtime, unreached);
  frame->variables = frame->self = frame->function = 0;
  frame->code = nullptr;
  frame->scope = nullptr;
  // The frame's locals and window are the top of the stack.
  JsValue* slots = Slots(context);
  int32_t base = (frame->flags & JS_FRAME_LOCALS) ? frame->first_local : frame->window.base;
  for (int32_t i = base; i < context->stack.count; ++i) Js_ReleaseValue(&slots[i]);
  if (base < context->stack.count) context->stack.count = base;
  frame->window.count = 0;
}

// Pops the call frame f (the current one) and its call's slots. A caller
// running the same code (recursion) keeps it entered instead of unlocking and
// locking it again; the reference held meanwhile keeps the code until that
// is known.
void PopCallFrame(ScriptContext* c, JsCallFrame* f) {
  MemHandle entered = c->runtime->entered_code;
  const int keep = entered != nullptr && entered == f->code;
  if (keep) Js_AdjustCodeRef(entered, 1);
  DropFrameValues(c, f, !keep);
  Js_PopFrame(c);
  if (keep) {
    if (c->frame.native != nullptr || c->frame.code != entered) Js_LeaveCode(c);
    Js_AdjustCodeRef(entered, -1);
  }
  DropCallSlots(c);
}

// PopCallFrame for a call that kept its locals in slots on its function's
// own chain (no variable object, no scope node of its own): it unlocks this
// and the function and drops its slots. `caller_code` is the code the frame
// below runs (0 for a native): where that is the callee's own (recursion) it
// holds a reference of its own, and the code stays entered. The values
// from stack index `drop_from` up go: the call's slots from first_local,
// or from lower down the caller's slots of the call as well (its name,
// value slot and arguments, right below), which then leaves the caller's
// window ending at its callee slot.
void PopLocalsFrame(ScriptContext* c, JsCallFrame* f, MemHandle caller_code, int32_t drop_from) {
  ScriptRuntime* runtime = c->runtime;
  Js_AdjustHeapLock(&runtime->heap, f->self, -1);
  Js_AdjustHeapLock(&runtime->heap, f->function, -1);
  const bool caller_slots = drop_from < f->first_local;
  JsValue* const slots = Slots(c);
  ReleaseValues(slots + drop_from, slots + c->stack.count);
  c->stack.count = drop_from;
  MemHandle code = f->code;
  if (code == caller_code) {
    --Js_CodeRecord(code)->refs;
  } else {
    if (runtime->entered_code == code) Js_LeaveCode(c);
    Js_AdjustCodeRef(code, -1);
  }
  Js_PopFrame(c);
  if (caller_slots) {
    c->frame.window.count = drop_from - c->frame.window.base;
  } else {
    DropCallSlots(c);
  }
}

}  // namespace

void Js_DropFrameValues(ScriptContext* context, JsCallFrame* frame) {
  DropFrameValues(context, frame, 1);
}

int Js_CheckStepLimit(ScriptContext* context) {
  if (context->frame.steps <= JS_MAX_STEPS) return 1;
  context->frame.steps = 0;
  Js_AbortScript(context);
  return 0;
}

// Unwinding.

void Js_Unwind(ScriptContext* c, int reason) {
  for (;;) {
    JsCallFrame* f = &c->frame;
    if (reason == JS_UNWIND_JUMP && c->jump_depth <= 0) {
      SetPc(c, c->jump_target);
      DropWindow(c);
      return;
    }
    switch (f->kind) {
      case JS_FRAME_WITH:
      case JS_FRAME_FOR_IN: {
        const int32_t kind = f->kind;
        if (kind == JS_FRAME_WITH) {
          PopScopeNode(c);
        } else {
          ReleaseForIn(c);
        }
        Js_PopBlockFrame(c);
        if (kind == JS_FRAME_WITH && reason == JS_UNWIND_WITH) return;
        if (reason == JS_UNWIND_JUMP) {
          --c->jump_depth;
          continue;
        }
        if (reason == JS_UNWIND_RETURN || reason == JS_UNWIND_THROW ||
            reason == JS_UNWIND_TEARDOWN) {
          continue;
        }
        Js_AbortScript(c);
        return;
      }
      case JS_FRAME_TRY:
      case JS_FRAME_CATCH:
        if (f->kind == JS_FRAME_TRY && reason == JS_UNWIND_THROW) {
          if (f->data.try_block.catch_pc >= 0) {
            c->state = JS_STATE_UNCAUGHT;  // the catch instruction takes the exception
            SetPc(c, f->data.try_block.catch_pc);  // a catch before the throw loops: a step
            DropWindow(c);  // what the interrupted statement had stacked is dead
            return;
          }
          EnterFinally(c, reason);
          return;
        }
        if (reason == JS_UNWIND_TEARDOWN) {
          if (f->kind == JS_FRAME_CATCH) PopScopeNode(c);
          ReleaseTryValue(c, &f->data.try_block);
          Js_PopBlockFrame(c);
          continue;
        }
        if (reason == JS_UNWIND_END || reason == JS_UNWIND_WITH || reason == JS_UNWIND_FINALLY) {
          Js_AbortScript(c);
          return;
        }
        EnterFinally(c, reason);
        return;
      case JS_FRAME_FINALLY: {
        JsTryData* t = &f->data.try_block;
        if (reason == JS_UNWIND_FINALLY) {
          const JsTryData saved = *t;
          Js_PopBlockFrame(c);
          switch (saved.saved_kind) {
            case JS_UNWIND_RETURN:
            case JS_UNWIND_THROW:
              SetCompletionOwned(c, saved.saved_value);
              reason = saved.saved_kind;
              continue;
            case JS_UNWIND_JUMP:
              c->jump_target = saved.jump_target;
              c->jump_depth = saved.jump_depth - 1;
              reason = JS_UNWIND_JUMP;
              continue;
            default:
              Next(c);  // on after the end of the try statement
              return;
          }
        }
        ReleaseTryValue(c, t);
        Js_PopBlockFrame(c);
        if (reason == JS_UNWIND_END || reason == JS_UNWIND_WITH) {
          Js_AbortScript(c);
          return;
        }
        if (reason == JS_UNWIND_JUMP) --c->jump_depth;
        continue;
      }
      case JS_FRAME_CALL:
      case JS_FRAME_CONSTRUCT: {
        int finished = reason == JS_UNWIND_END || reason == JS_UNWIND_RETURN;
        if (finished) {
          if (f->kind == JS_FRAME_CONSTRUCT && c->completion.tag != JS_TAG_OBJECT) {
            JsValue made = ObjectValue(c, f->self);
            Js_SetCompletionValue(c, &made);
          }
          if (reason == JS_UNWIND_RETURN && f->code != nullptr && f->native == nullptr) {
            int32_t kind = Js_CodeRecord(f->code)->kind;
            if (kind == JS_CODE_GLOBAL || kind == JS_CODE_EVAL) {
              Js_AbortScript(c);
              return;
            }
          }
        } else if (reason != JS_UNWIND_THROW && reason != JS_UNWIND_TEARDOWN) {
          Js_AbortScript(c);
          return;
        }
        PopCallFrame(c, f);
        JsValueStack* w = &c->frame.window;
        if (!finished) {
          ResetCall(w);
          continue;
        }
        if (IsBottom(c) && !Js_ContextIsRunning(c)) {
          // The outermost call: the completion value is the context's result.
          ResetCall(w);
          c->state = reason == JS_UNWIND_RETURN ? JS_STATE_RETURNED : JS_STATE_NORMAL;
          return;
        }
        if (w->callee_index >= 0 && w->callee_index < Top(c)) {
          if (w->conversion != 0 && c->completion.tag == JS_TAG_OBJECT) {
            // A toString or valueOf that answered an object: the slot keeps
            // the object being converted, so its other method runs on it.
            Js_ClearCompletionValue(c);
          } else {
            StoreCompletion(c, w->callee_index);
          }
        }
        ResetCall(w);
        c->state = JS_STATE_NORMAL;
        return;
      }
      default:
        // No saved frame is left.
        c->state = reason == JS_UNWIND_THROW    ? JS_STATE_UNCAUGHT
                   : reason == JS_UNWIND_RETURN ? JS_STATE_RETURNED
                                                : JS_STATE_NORMAL;
        return;
    }
  }
}

namespace {

// The end of a function's call (a return or the end of its code) in the
// usual case, as the unwinding of a call frame would make it, without the
// round trip of the value through the completion: a script call of
// function code, with a caller that waits for the value in a stack slot and
// is no conversion. False when the general unwinding must decide.
bool FinishCall(ScriptContext* c, int reason) {
  JsCallFrame* f = &c->frame;
  if ((f->kind != JS_FRAME_CALL && f->kind != JS_FRAME_CONSTRUCT) || f->native != nullptr ||
      f->code == nullptr || c->frames.count < 2 || c->completion.tag != JS_TAG_UNDEFINED) {
    return false;
  }
  const int32_t code_kind = Js_CodeRecord(f->code)->kind;
  if (code_kind != JS_CODE_FUNCTION && code_kind != JS_CODE_EXPRESSION) return false;
  MemHandle caller_code;
  int32_t drop_from = f->first_local;
  {
    // The caller, as it will be restored: it must wait in a slot below the
    // callee's values, and convert nothing.
    const JsCallFrame* caller = reinterpret_cast<const JsCallFrame*>(
        Coll_PagedStorePeek(&c->frames.store, FramePosition(c->frames.count - 1)));
    const JsValueStack& w = caller->window;
    const int32_t top = w.base + w.count;
    if (w.conversion != 0 || w.callee_index < 0 || w.callee_index >= top) return false;
    caller_code = caller->native == nullptr ? caller->code : nullptr;
    // The call's slots right on top of the caller's window, below the
    // callee's locals (the usual case): a call that kept its locals in
    // slots drops them together with its own.
    const int32_t pending = w.pending_count > 0 ? w.pending_count : 0;
    if ((w.callee_slots == 1 || w.callee_slots == 3) &&
        w.callee_index + w.callee_slots + pending == top && top == f->first_local) {
      drop_from = w.callee_index + 1;
    }
  }
  // The value leaves its slot with its reference.
  JsValue value = Js_Undefined();
  if (reason == JS_UNWIND_RETURN && f->window.count > 0) {
    JsValue* top = Slots(c) + Top(c) - 1;
    value = *top;
    *top = Js_Undefined();
  }
  if (f->kind == JS_FRAME_CONSTRUCT && value.tag != JS_TAG_OBJECT) {
    Js_ReleaseValue(&value);
    value = ObjectValue(c, f->self);  // the caller's slot keeps it once the frame unlocks it
  }
  if (f->variables == 0 && (f->flags & JS_FRAME_LOCALS) && (f->flags & JS_FRAME_SHARED_SCOPE)) {
    PopLocalsFrame(c, f, caller_code, drop_from);
  } else {
    PopCallFrame(c, f);
  }
  JsValueStack* w = &c->frame.window;
  if (w->callee_index < Top(c)) {
    SetOwned(c, w->callee_index, value);
  } else {
    Js_SetCompletionValue(c, &value);  // where the general unwinding leaves it
    Js_ReleaseValue(&value);
  }
  ResetCall(w);
  c->state = JS_STATE_NORMAL;
  return true;
}

// The end of a call QuickCall made (a return, with its value on top, or the
// end of its code) while it still keeps its locals on its function's chain:
// what FinishCall makes of it, with what the call instruction left known.
// False when the general unwinding must decide.
[[gnu::always_inline]] inline bool QuickReturn(ScriptContext* c, bool returns_top) {
  JsCallFrame* f = &c->frame;
  constexpr int32_t kQuick = JS_FRAME_QUICK_RETURN | JS_FRAME_SHARED_SCOPE;
  PagedArray* frames = &c->frames;
  if ((f->flags & kQuick) != kQuick || f->kind != JS_FRAME_CALL || f->variables != 0 ||
      c->completion.tag != JS_TAG_UNDEFINED || frames->count < 2) {
    return false;
  }
  // The value leaves its slot with its reference.
  JsValue value = Js_Undefined();
  JsValue* const slots = Slots(c);
  if (returns_top && f->window.count > 0) {
    JsValue* top = slots + Top(c) - 1;
    value = *top;
    *top = Js_Undefined();
  }
  ScriptRuntime* runtime = c->runtime;
  Js_AdjustHeapLock(&runtime->heap, f->self, -1);
  Js_AdjustHeapLock(&runtime->heap, f->function, -1);
  const int32_t position = FramePosition(frames->count - 1);
  const JsCallFrame* caller =
      reinterpret_cast<const JsCallFrame*>(Coll_PagedStorePeek(&frames->store, position));
  const int32_t callee = caller->window.callee_index;
  // The caller's code, where it is the callee's own (recursion), keeps a
  // reference of its own and stays entered.
  const MemHandle code = f->code;
  if (code == caller->code) {
    --Js_CodeRecord(code)->refs;
  } else {
    if (runtime->entered_code == code) Js_LeaveCode(c);
    Js_AdjustCodeRef(code, -1);
  }
  // Everything above the callee slot goes: the reference's name and value
  // slots, the arguments and the locals.
  ReleaseValues(slots + callee + 1, slots + c->stack.count);
  c->stack.count = callee + 1;
  RestoreTopFrame(c, position);
  JsValueStack* w = &c->frame.window;
  w->count = callee + 1 - w->base;
  SetOwned(c, callee, value);
  ResetCall(w);
  c->state = JS_STATE_NORMAL;
  return true;
}

}  // namespace

void Js_UnwindTop(ScriptContext* c, int reason) {
  if ((reason == JS_UNWIND_RETURN || reason == JS_UNWIND_END) && FinishCall(c, reason)) return;
  int takes_top = reason == JS_UNWIND_RETURN || reason == JS_UNWIND_THROW;
  if (reason == JS_UNWIND_END && c->frame.code != nullptr) {
    int32_t kind = Js_CodeKind(c->frame.code);
    takes_top = kind == JS_CODE_EVAL || kind == JS_CODE_THIS_SCOPE;
    if (!takes_top) Js_ClearCompletionValue(c);
  }
  if (takes_top) {
    JsValue value = c->frame.window.count > 0 ? Slots(c)[Top(c) - 1] : Js_Undefined();
    Js_SetCompletionValue(c, &value);
  }
  Js_Unwind(c, reason);
}

void Js_ReturnFromContext(ScriptContext* context) {
  Js_Unwind(context, JS_UNWIND_RETURN);
}

// Calls.

namespace {

// Where a call's arguments are: the top `count` values of the caller's window.
struct ArgumentSpan {
  int32_t base;   // stack index of the first argument
  int32_t count;  // arguments
};

ArgumentSpan ArgumentsOf(const JsValueStack* arguments) {
  if (arguments == nullptr || arguments->pending_count <= 0) return ArgumentSpan{0, 0};
  int32_t count = arguments->pending_count;
  if (count > arguments->count) count = arguments->count;
  return ArgumentSpan{arguments->base + arguments->count - count, count};
}

// Opens the callee's frame after the caller's was saved.
void OpenFrame(ScriptContext* c, int32_t kind, JsObject self, JsObject function) {
  JsCallFrame* f = &c->frame;
  ClearFrameBytes<sizeof(JsCallFrame)>(f);
  f->window.array = &c->stack;
  f->window.base = c->stack.count;
  ResetCall(&f->window);
  f->kind = kind == JS_FRAME_CONSTRUCT ? JS_FRAME_CONSTRUCT : JS_FRAME_CALL;
  f->self = self;
  f->function = function;
  Js_AdjustHeapLock(&c->runtime->heap, self, 1);
  Js_AdjustHeapLock(&c->runtime->heap, function, 1);
}

int32_t NextKind(ScriptContext* c) {
  int32_t kind = c->next_frame_kind;
  c->next_frame_kind = -1;
  return kind == JS_FRAME_CONSTRUCT ? JS_FRAME_CONSTRUCT : JS_FRAME_CALL;
}

int32_t ReturnUndefined(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}

int CallNative(ScriptContext* c, int32_t kind, JsObject self, JsObject function,
               JsValueStack* arguments) {
  const ArgumentSpan span = ArgumentsOf(arguments);
  const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(c->runtime, function);
  NativeFunction step =
      descriptor != nullptr && descriptor->step != nullptr ? descriptor->step : ReturnUndefined;
  if (self == 0) self = c->environment->global;
  if (!Js_PushFrame(c)) return 0;
  OpenFrame(c, kind, self, function);
  c->frame.native = step;
  c->frame.pc = -1;
  for (int32_t i = 0; i < span.count; ++i) {
    if (!PushCopy(c, Slots(c)[span.base + i])) return 0;
  }
  c->frame.saved[0] = span.base;
  c->frame.saved[1] = span.count;
  return 1;
}

// Variables and nested function declarations of a unit on its variable object.
int Instantiate(ScriptContext* c, MemHandle code, JsObject variables, MemHandle scope) {
  const uint32_t kDontDelete = JS_ATTR_DONT_DELETE;
  const JsValue undefined = Js_Undefined();
  JsNameList vars = Js_CodeRecord(code)->vars;
  for (int32_t p = vars.first; p != 0; p = Js_NameListNext(&vars, p)) {
    StrAtom name = reinterpret_cast<StrAtom>(Js_NameListWord(&vars, p));
    if (Js_HasOwnProperty(c, variables, name)) continue;
    if (!Js_DefaultPut(c, variables, name, &undefined, kDontDelete)) return 0;
  }
  JsNameList functions = Js_CodeRecord(code)->functions;
  for (int32_t p = functions.first; p != 0; p = Js_NameListNext(&functions, p)) {
    MemHandle nested = reinterpret_cast<MemHandle>(Js_NameListWord(&functions, p));
    StrAtom name = Js_CodeName(nested);
    if (Js_CodeKind(nested) != JS_CODE_FUNCTION || name == nullptr) continue;
    JsObject function = Js_NewScriptFunction(c, JS_GEN_YOUNG, nested, scope);
    if (function == 0) return 0;
    JsValue value = ObjectValue(c, function);
    int ok = Js_DefaultPut(c, variables, name, &value, kDontDelete);
    Js_AdjustLock(c->runtime, function, -1);
    if (!ok) return 0;
  }
  return 1;
}

// Stores "arguments" or a parameter on the activation a call has just made:
// its few records are searched directly instead of through the caches and
// the hash, and a name met again (a repeated parameter) takes the new value.
int PutOnNewActivation(ScriptContext* c, JsObject variables, StrAtom name, const JsValue* value) {
  ScriptRuntime* rt = c->runtime;
  for (int32_t p = Js_FirstProperty(rt, variables); p != 0; p = Js_NextProperty(rt, p)) {
    if (Js_PropertyAt(&rt->properties, p)->name == name) {
      return Js_DefaultPut(c, variables, name, value, JS_ATTR_DONT_DELETE);
    }
  }
  if (Js_AddPropertyRecord(rt, variables, name, JS_ATTR_DONT_DELETE, value) != 0) return 1;
  return Js_DefaultPut(c, variables, name, value, JS_ATTR_DONT_DELETE);  // collects, retries
}

}  // namespace

int Js_PutLazyArguments(ScriptContext* context, JsObject activation) {
  JsValue lazy = Js_Undefined();
  lazy.tag = JS_TAG_DELAY;
  lazy.delay = const_cast<JsDelayRecord*>(&js_lazy_arguments);
  return PutOnNewActivation(context, activation, context->runtime->names.arguments, &lazy);
}

namespace {

// Frame `index` of the context: the running one at frames.count.
void FrameAt(ScriptContext* c, int32_t index, JsCallFrame* out) {
  if (index == c->frames.count) {
    *out = c->frame;
  } else {
    Coll_PagedArrayGet(&c->frames, index, out);
  }
}

void SetFrameAt(ScriptContext* c, int32_t index, const JsCallFrame& frame) {
  if (index == c->frames.count) {
    c->frame = frame;
  } else {
    Coll_PagedArraySet(&c->frames, index, &frame);
  }
}

bool IsBlockFrame(int32_t kind) {
  return kind == JS_FRAME_WITH || kind == JS_FRAME_TRY || kind == JS_FRAME_CATCH ||
         kind == JS_FRAME_FINALLY || kind == JS_FRAME_FOR_IN;
}

}  // namespace

int Js_MakeFrameActivation(ScriptContext* c, int32_t index) {
  if (index < 0 || index > c->frames.count) return 1;
  // The call's own frame, below the block frames it has open: each keeps a
  // copy of the call's variables and scope, and every copy changes.
  int32_t call = index;
  JsCallFrame frame;
  for (;; --call) {
    if (call < 0) return 1;
    FrameAt(c, call, &frame);
    if (frame.kind == JS_FRAME_CALL || frame.kind == JS_FRAME_CONSTRUCT) break;
    if (!IsBlockFrame(frame.kind)) return 1;
  }
  if (!(frame.flags & JS_FRAME_REGISTERS) || frame.code == nullptr) return 1;
  ScriptRuntime* rt = c->runtime;
  JsObject activation = Js_NewActivation(c, call);
  if (activation == 0) return 0;
  // The locals keep their values as the activation's variables; their
  // slots stay until the call ends but nothing reads them any more.
  const int32_t count = Js_CodeRecord(frame.code)->local_count;
  for (int32_t k = 0; k < count; ++k) {
    const StrAtom name = Js_CodeRecord(frame.code)->locals[k];
    const JsValue value = Slots(c)[frame.first_local + k];
    if (!PutOnNewActivation(c, activation, name, &value)) {
      Js_AdjustLock(rt, activation, -1);
      return Js_AbortScript(c), 0;
    }
  }
  const MemHandle old_scope = frame.scope;
  MemHandle node = Js_NewCallScopeNode(rt, activation, old_scope);
  if (node == nullptr) {
    Js_AdjustLock(rt, activation, -1);
    return Js_AbortScript(c), 0;
  }
  const bool shared = (frame.flags & JS_FRAME_SHARED_SCOPE) != 0;
  for (int32_t i = call; i <= index; ++i) {
    FrameAt(c, i, &frame);
    frame.variables = activation;  // the creation lock moves to the call
    frame.scope = node;            // its one reference as well
    frame.flags &= ~(JS_FRAME_REGISTERS | JS_FRAME_SHARED_SCOPE);
    SetFrameAt(c, i, frame);
  }
  if (!shared) Js_ReleaseScope(old_scope, -1);  // the call's own; the node holds another
  return 1;
}

namespace {

// Opens the callee's frame for script code after the caller's was saved;
// the frame takes over the lock on `variables` and the reference on `scope`.
JsCallFrame* OpenScriptFrame(ScriptContext* c, int32_t kind, JsObject self, JsObject function,
                             MemHandle code, JsObject variables, MemHandle scope,
                             const ArgumentSpan& span) {
  OpenFrame(c, kind, self, function);
  JsCallFrame* f = &c->frame;
  f->variables = variables;
  f->scope = scope;
  f->code = code;
  Js_AdjustCodeRef(code, 1);
  f->saved[0] = span.base;
  f->saved[1] = span.count;
  return f;
}

// A call of code that keeps its locals in stack slots: they go on top of
// the stack, below the callee's window, parameters taking the arguments and
// everything else undefined; no activation object and no scope node of its
// own (the frame uses the function's scope chain, JS_FRAME_SHARED_SCOPE).
[[gnu::always_inline]] inline int CallWithLocals(ScriptContext* c, int32_t kind, JsObject self,
                                                JsObject function, MemHandle code,
                                                MemHandle closure, const ArgumentSpan& span,
                                                int32_t quick = 0) {
  // The function's own chain serves as it stands (the frame locks the
  // function, which holds it); a function without one gets [global].
  MemHandle scope = closure;
  if (scope == nullptr) {
    scope = Js_NewScopeNode(c->environment->global, nullptr);
    if (scope == nullptr) return Js_AbortScript(c), 0;
  }
  const auto release_own = [scope, closure] {
    if (closure == nullptr) Js_ReleaseScope(scope, -1);
  };
  GrowArray* stack = &c->stack;
  const int32_t first = stack->count;
  const int32_t count = Js_CodeRecord(code)->local_count;
  if (first + count <= stack->high_water) {
    stack->count = first + count;
  } else if (Coll_GrowArrayAppend(stack, nullptr, count) < 0) {
    release_own();
    return Js_AbortScript(c), 0;
  }
  JsValue* slots = Slots(c);
  const JsCode* record = Js_CodeRecord(code);
  if (record->local_params >= 0) {
    const int32_t n = span.count < record->local_params ? span.count : record->local_params;
    for (int32_t i = 0; i < n; ++i) Js_CopyValue(&slots[span.base + i], &slots[first + i]);
    for (int32_t k = n; k < count; ++k) slots[first + k] = Js_Undefined();
  } else {
    for (int32_t k = 0; k < count; ++k) slots[first + k] = Js_Undefined();
    // A repeated parameter name: the last parameter of that name wins,
    // undefined when no argument is left for it.
    JsNameList params = record->params;
    int32_t i = 0;
    for (int32_t p = params.first; p != 0; p = Js_NameListNext(&params, p), ++i) {
      const int32_t k = Js_CodeLocalIndex(Js_CodeRecord(code),
                                          reinterpret_cast<StrAtom>(Js_NameListWord(&params, p)));
      JsValue* slot = &Slots(c)[first + k];
      Js_ReleaseValue(slot);
      if (i < span.count) {
        Js_CopyValue(&Slots(c)[span.base + i], slot);
      } else {
        *slot = Js_Undefined();
      }
    }
  }
  // The caller's frame is saved in line where its slot is at hand.
  PagedArray* frames = &c->frames;
  void* saved = frames->count <= JS_MAX_SAVED_FRAMES ? NextFrameSlot(frames) : nullptr;
  if (saved != nullptr) {
    CopyFrame(saved, &c->frame);
    ++frames->count;
  } else if (!Js_PushFrame(c)) {
    for (int32_t k = 0; k < count; ++k) Js_ReleaseValue(&Slots(c)[first + k]);
    stack->count = first;
    release_own();
    return Js_AbortScript(c), 0;
  }
  // The callee's frame, each field written once: what OpenScriptFrame
  // makes, with the locals' flags.
  JsCallFrame* f = &c->frame;
  f->window.array = stack;
  f->window.base = stack->count;
  f->window.count = 0;
  ResetCall(&f->window);
  f->window.conversion = 0;
  f->variables = 0;
  f->self = self;
  f->scope = scope;
  f->function = function;
  f->code = code;
  f->native = nullptr;
  f->pc = 0;
  f->steps = 0;
  f->flags = JS_FRAME_LOCALS | JS_FRAME_REGISTERS |
             (closure != nullptr ? JS_FRAME_SHARED_SCOPE | quick : 0);
  f->kind = kind == JS_FRAME_CONSTRUCT ? JS_FRAME_CONSTRUCT : JS_FRAME_CALL;
  f->first_local = first;
  ClearFrameBytes<sizeof f->data>(&f->data);
  f->host_word = 0;
  f->saved[0] = span.base;
  f->saved[1] = span.count;
  JsHeap* heap = &c->runtime->heap;
  Js_AdjustHeapLock(heap, self, 1);
  Js_AdjustHeapLock(heap, function, 1);
  Js_AdjustCodeRef(code, 1);
  return 1;
}

int CallScript(ScriptContext* c, int32_t kind, JsObject self, JsObject function,
               JsValueStack* arguments) {
  ScriptRuntime* rt = c->runtime;
  const ArgumentSpan span = ArgumentsOf(arguments);
  // The function's record read in place: its code and the chain it closes over.
  const JsObjectRecord* record = Js_ObjectRecord(rt, function);
  MemHandle code = record->value.tag == JS_TAG_CODE ? record->value.code : nullptr;
  if (code == nullptr) return Js_AbortScript(c), 0;
  if (c->frames.count > JS_MAX_SAVED_FRAMES) return Js_AbortScript(c), 0;
  if (self == 0) self = c->environment->global;
  MemHandle closure = record->scope;
  JsObject variables;
  MemHandle scope;
  int32_t code_kind = Js_CodeRecord(code)->kind;
  const uint32_t code_flags = Js_CodeRecord(code)->flags;
  const bool keeps_locals = (code_flags & JS_CODE_LOCALS_KNOWN)
                                ? (code_flags & JS_CODE_KEEPS_LOCALS) != 0
                                : Js_CodeKeepsLocals(code, rt->names.arguments, rt->names.eval);
  if ((code_kind == JS_CODE_FUNCTION || code_kind == JS_CODE_EXPRESSION) && keeps_locals) {
    return CallWithLocals(c, kind, self, function, code, closure, span);
  }
  if (code_kind == JS_CODE_FUNCTION || code_kind == JS_CODE_EXPRESSION) {
    variables = Js_NewActivation(c, c->frames.count + 1);
    if (variables == 0) return 0;
    // "arguments" first, so that a parameter (or a function declared
    // below) of that name replaces it; parameters take the arguments,
    // undefined beyond them.
    // A unit that never names it gets none: reading a function's
    // "arguments" from outside adds it then.
    int ok = 1;
    if (Js_CodeNamesArguments(code, rt->names.arguments, rt->names.eval)) {
      ok = Js_PutLazyArguments(c, variables);
    }
    JsNameList params = Js_CodeRecord(code)->params;
    int32_t i = 0;
    for (int32_t p = params.first; ok && p != 0; p = Js_NameListNext(&params, p), ++i) {
      StrAtom name = reinterpret_cast<StrAtom>(Js_NameListWord(&params, p));
      JsValue value = i < span.count ? Slots(c)[span.base + i] : Js_Undefined();
      ok = PutOnNewActivation(c, variables, name, &value);
    }
    scope = ok ? Js_NewCallScopeNode(rt, variables, closure) : nullptr;
    if (scope == nullptr) {
      Js_AdjustLock(rt, variables, -1);
      return Js_AbortScript(c), 0;
    }
  } else {
    variables = code_kind == JS_CODE_THIS_SCOPE ? self : c->environment->global;
    Js_AdjustLock(rt, variables, 1);
    scope = closure;
    if (scope == nullptr)
      scope = Js_NewScopeNode(c->environment->global, nullptr);
    else
      Js_ReleaseScope(scope, 1);
    if (scope == nullptr) {
      Js_AdjustLock(rt, variables, -1);
      return Js_AbortScript(c), 0;
    }
  }
  if (!Instantiate(c, code, variables, scope) || !Js_PushFrame(c)) {
    Js_AdjustLock(rt, variables, -1);
    Js_ReleaseScope(scope, -1);
    return Js_AbortScript(c), 0;
  }
  // The creation or the added lock of the variables moves to the frame.
  OpenScriptFrame(c, kind, self, function, code, variables, scope, span);
  return 1;
}

// A call instruction's call of script code that keeps its locals in slots
// on its function's own chain and whose parameters are its first locals
// (the usual function), with the call's slots [callee ..., arguments] on
// top of the caller's window and of the stack: its frame returns through
// QuickReturn. -1 when the general call must make it (nothing done), else
// what CallWithLocals answers.
[[gnu::always_inline]] inline int QuickCall(ScriptContext* c, JsObject self, JsObject function,
                                            const ArgumentSpan& span) {
  const JsObjectRecord* record = Js_ObjectRecord(c->runtime, function);
  const MemHandle closure = record->scope;
  if (record->value.tag != JS_TAG_CODE || closure == nullptr ||
      span.base + span.count != c->stack.count || span.base + span.count != Top(c) ||
      c->frames.count > JS_MAX_SAVED_FRAMES) {
    return -1;
  }
  const MemHandle code = record->value.code;
  const JsCode* unit = Js_CodeRecord(code);
  constexpr uint32_t kKept = JS_CODE_LOCALS_KNOWN | JS_CODE_KEEPS_LOCALS;
  if ((unit->flags & kKept) != kKept || unit->local_params < 0 ||
      (unit->kind != JS_CODE_FUNCTION && unit->kind != JS_CODE_EXPRESSION)) {
    return -1;
  }
  return CallWithLocals(c, JS_FRAME_CALL, self, function, code, closure, span,
                        JS_FRAME_QUICK_RETURN);
}

// A new object for a construct: its prototype is the function's
// "prototype" when that is an object. Locked; 0 after aborting.
JsObject NewInstance(ScriptContext* c, JsObject function) {
  JsValue prototype;
  Js_GetProperty(c, function, c->runtime->names.prototype, &prototype);
  JsObject object = Js_NewPlainObject(c, JS_GEN_YOUNG);
  if (object != 0 && prototype.tag == JS_TAG_OBJECT) {
    Js_SetPrototype(c->runtime, object, prototype.word);
  }
  return object;
}

}  // namespace

int Js_ScriptFunctionCall(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments) {
  return CallScript(context, NextKind(context), self, function, arguments);
}

int Js_NativeFunctionCall(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments) {
  return CallNative(context, NextKind(context), self, function, arguments);
}

int Js_ScriptFunctionConstruct(ScriptContext* context, JsObject, JsObject function,
                               JsValueStack* arguments) {
  context->next_frame_kind = -1;
  JsObject object = NewInstance(context, function);
  if (object == 0) return 0;
  int ok = CallScript(context, JS_FRAME_CONSTRUCT, object, function, arguments);
  Js_AdjustLock(context->runtime, object, -1);
  return ok;
}

int Js_NativeFunctionConstruct(ScriptContext* context, JsObject, JsObject function,
                               JsValueStack* arguments) {
  context->next_frame_kind = -1;
  JsObject object = NewInstance(context, function);
  if (object == 0) return 0;
  int ok = CallNative(context, JS_FRAME_CONSTRUCT, object, function, arguments);
  Js_AdjustLock(context->runtime, object, -1);
  return ok;
}

int Js_StartEvalCall(ScriptContext* c, MemHandle code) {
  // The native's frame runs; the frame that called it is saved below it.
  if (c->frames.count == 0 || code == nullptr) return Js_AbortScript(c), 0;
  // Eval code sees the caller's variables: a caller that keeps its locals
  // in stack slots gets its activation now.
  if (!Js_MakeFrameActivation(c, c->frames.count - 1)) return 0;
  JsCallFrame caller;
  Coll_PagedArrayGet(&c->frames, c->frames.count - 1, &caller);
  ScriptRuntime* rt = c->runtime;
  JsObject variables = caller.variables != 0 ? caller.variables : c->environment->global;
  MemHandle scope = caller.scope;
  if (scope == nullptr) {
    scope = Js_NewScopeNode(c->environment->global, nullptr);
  } else {
    Js_ReleaseScope(scope, 1);
  }
  if (scope == nullptr) return Js_AbortScript(c), 0;
  Js_AdjustLock(rt, variables, 1);
  if (!Instantiate(c, code, variables, scope) || !Js_PushFrame(c)) {
    Js_AdjustLock(rt, variables, -1);
    Js_ReleaseScope(scope, -1);
    return Js_AbortScript(c), 0;
  }
  const int32_t base = c->stack.count;
  JsCallFrame native;
  Coll_PagedArrayGet(&c->frames, c->frames.count - 1, &native);  // the frame just saved
  OpenScriptFrame(c, JS_FRAME_CALL, caller.self != 0 ? caller.self : c->environment->global,
                  native.function, code, variables, scope, ArgumentSpan{base, 0});
  return 1;
}

int Js_IsActiveCall(ScriptContext* context, JsObject self, JsObject function) {
  PagedArray* frames = &context->frames;
  JsCallFrame frame;
  for (int32_t i = frames->count - 1; i >= 0; --i) {
    Coll_PagedArrayGet(frames, i, &frame);
    if ((frame.kind == JS_FRAME_CALL || frame.kind == JS_FRAME_CONSTRUCT) &&
        frame.function == function && frame.self == self) {
      return 1;
    }
  }
  return 0;
}

// The lazy "arguments" of an activation: built from the argument window of
// the call that owns the activation.
namespace {

int MaterializeArguments(ScriptContext* c, JsObject activation, StrAtom name, const JsDelayRecord*,
                         JsValue* out) {
  ScriptRuntime* rt = c->runtime;
  JsValue depth_value;
  Js_GetInternalValue(rt, activation, &depth_value);
  int32_t depth = depth_value.word - 1;
  JsCallFrame frame;
  if (c->frames.count == depth) {
    frame = c->frame;
  } else if (depth >= 0 && depth < c->frames.count) {
    Coll_PagedArrayGet(&c->frames, depth, &frame);
  } else {
    return 0;
  }
  if (frame.variables != activation || frame.code == nullptr) return 0;
  int32_t count = static_cast<int32_t>(frame.saved[1]);
  int32_t base = static_cast<int32_t>(frame.saved[0]);
  if (count < 0 || base < 0 || base + count > c->stack.count) return 0;
  StrAtom inline_params[16];
  int32_t param_count = Js_CodeParamCount(frame.code);
  StrAtom* params = inline_params;
  if (param_count > 16) {
    params = static_cast<StrAtom*>(Mem_Alloc(param_count * int32_t{sizeof(StrAtom)}));
    if (params == nullptr) return Js_AbortScript(c), 0;
  }
  const JsNameList list = Js_CodeRecord(frame.code)->params;
  int32_t i = 0;
  for (int32_t p = list.first; p != 0 && i < param_count; p = Js_NameListNext(&list, p)) {
    params[i++] = reinterpret_cast<StrAtom>(Js_NameListWord(&list, p));
  }
  // The arguments stay put while the object is made.
  if (count > 0) Mem_LockBuffer(c->stack.buffer);
  JsObject object =
      Js_NewArgumentsObject(c, activation, frame.function, Slots(c) + base, count, params, i);
  if (count > 0) Mem_UnlockBuffer(c->stack.buffer);
  if (params != inline_params) Mem_Free(params);
  if (object == 0) return 0;
  JsValue value = ObjectValue(c, object);
  int ok = Js_DefaultPut(c, activation, name, &value, JS_ATTR_DONT_DELETE);
  Js_AdjustLock(rt, object, -1);
  if (!ok) return 0;
  *out = value;
  return 1;
}

}  // namespace

const JsDelayRecord js_lazy_arguments = {MaterializeArguments, nullptr};

// Instructions.

namespace {

// "%s has no properties" for undefined and null; 1 when the value can have
// properties.
int CheckHasProperties(ScriptContext* c, const JsValue& value) {
  if (value.tag != JS_TAG_UNDEFINED && value.tag != JS_TAG_NULL) return 1;
  Js_ErrorNoProperties(c, &value);
  return 0;
}

// A host read that must wait (the document is busy, layout is pending)
// suspends the frame: the instruction runs again on the next slice, so the
// value it got now, if any, is dropped. True when suspended.
bool ReadSuspended(ScriptContext* c, JsValue* got) {
  if (!(c->frame.flags & JS_FRAME_SUSPEND)) return false;
  Js_DropUnownedString(got);
  return true;
}

// The value the chain cache's entry holds for `name` read from `object`,
// borrowed, where the entry is of that read and still holds: the chain
// from `object` passes the same objects with the same stamps (none gained
// or lost a name, changed its prototype or class since) up to the holder.
[[gnu::always_inline]] inline bool ReadCachedChain(ScriptRuntime* rt,
                                                   const JsChainCacheEntry* entry, JsObject object,
                                                   StrAtom name, JsValue* out) {
  if (entry->name != name || entry->objects[0] != object) return false;
  const JsObjectRecord* record = Js_ObjectRecord(rt, object);
  if (record->stamp != entry->stamps[0]) return false;
  for (int i = 1; i <= entry->depth; ++i) {
    // Each object is the live chain's: the one before names it.
    if (record->prototype != entry->objects[i]) return false;
    record = Js_ObjectRecord(rt, entry->objects[i]);
    if (record->stamp != entry->stamps[i]) return false;
  }
  const JsPropertyRecord* property = Js_PropertyAt(&rt->properties, entry->position);
  if ((property->attributes & JS_ATTR_DELETED) || property->value.tag == JS_TAG_DELAY) return false;
  *out = property->value;
  return true;
}

// Makes the chain cache's entry the read of `name` from passed[0] that
// found it as record `position` of `holder`, passing passed[1 .. depth - 1]
// on the way; each object read its own records the default way. Names of
// array indexes stay out (an array's dense elements hold them without
// records).
[[gnu::noinline]] void RememberChain(ScriptRuntime* rt, JsChainCacheEntry* entry,
                                     const JsObject* passed, int depth, JsObject holder,
                                     StrAtom name, int32_t position) {
  if (Js_IndexOfName(name) != JS_NO_ARRAY_INDEX) return;
  // Each object is stamped from now on (first, as a wrap of the count
  // stamps every marked object anew).
  for (int i = 0; i <= depth; ++i) {
    JsObjectRecord* record = Js_ObjectRecord(rt, i < depth ? passed[i] : holder);
    if (!(record->flags & JS_OBJ_CHAIN_CACHED)) {
      record->flags |= JS_OBJ_CHAIN_CACHED;
      Js_Restamp(rt, record);
    }
  }
  for (int i = 0; i < depth; ++i) {
    entry->objects[i] = passed[i];
    entry->stamps[i] = Js_ObjectRecord(rt, passed[i])->stamp;
  }
  entry->objects[depth] = holder;
  entry->stamps[depth] = Js_ObjectRecord(rt, holder)->stamp;
  entry->name = name;
  entry->position = position;
  entry->depth = depth;
}

// Reads `name` along the prototype chain from `object` in line while each
// object reads its own records the default way: the few records of an
// object are walked (what the lookup would walk, see JS_CHAIN_WALK), those
// of one with many are found through the hash. Answers 0 with *out set
// (borrowed; undefined when no object has the name) and *found, or the
// object from which the general read must go on: one of another class, one
// whose dense elements may hold the name, or whose record holds a delayed
// value. With kChainCache the chain cache answers first for an object of
// many records, and the name found goes into it: the reads of methods
// (other member reads mostly find their object's own). An object of few
// records is walked first; where it has no such record, the cache answers
// for the chain from its prototype on, keyed on that prototype (the objects
// made by one constructor share it).
template <bool kChainCache>
inline JsObject ReadPlainChain(ScriptRuntime* rt, JsObject object, StrAtom name, JsValue* out,
                               bool* found) {
  JsPropertyPool* pool = &rt->properties;
  JsChainCacheEntry* cached = nullptr;
  // Only for an object of many records, whose own lookup goes through the
  // caches and the hash: its own names go into the cache too (Math's
  // functions). One of few records is walked as cheaply, and is often new
  // (an entry made for it would seldom be used again).
  const bool many =
      kChainCache && (Js_ObjectRecord(rt, object)->flags & JS_OBJ_MANY_PROPERTIES) != 0;
  if (many) {
    cached = &pool->chain[Js_PropertyKeyHash(object, name) & (JS_CHAIN_CACHE - 1)];
    if (ReadCachedChain(rt, cached, object, name, out)) {
      *found = true;
      return 0;
    }
  }
  JsObject passed[JS_CHAIN_CACHE_DEPTH];
  int depth = 0;
  for (JsObject o = object; o != 0;) {
    const JsObjectRecord* record = Js_ObjectRecord(rt, o);
    if (record->ops != nullptr && record->ops->get != Js_DefaultGet) return o;
    const int32_t p = (record->flags & JS_OBJ_MANY_PROPERTIES)
                          ? Js_FindProperty(rt, o, name)
                          : Js_WalkOwnRecords(pool, record, name);
    if (p < 0) return o;
    if (p != 0) {
      const JsPropertyRecord* property = Js_PropertyAt(pool, p);
      // A tombstone hides nothing: the prototype is asked.
      if (!(property->attributes & JS_ATTR_DELETED)) {
        if (property->value.tag == JS_TAG_DELAY) return o;
        *out = property->value;
        *found = true;
        if (cached != nullptr && depth <= JS_CHAIN_CACHE_DEPTH) {
          RememberChain(rt, cached, passed, depth, o, name, p);
        }
        return 0;
      }
    } else if (record->value.tag == JS_TAG_ELEMENTS) {
      return o;
    }
    if (cached != nullptr) {
      if (depth < JS_CHAIN_CACHE_DEPTH) passed[depth] = o;
      ++depth;
    }
    o = record->prototype;
    if (kChainCache && cached == nullptr && o != 0) {
      // The object read, of few records, has none of the name.
      cached = &pool->chain[Js_PropertyKeyHash(o, name) & (JS_CHAIN_CACHE - 1)];
      if (ReadCachedChain(rt, cached, o, name, out)) {
        *found = true;
        return 0;
      }
    }
  }
  *out = Js_Undefined();
  *found = false;
  return 0;
}

// Js_GetProperty, with the plain part of the chain read in line.
int GetProperty(ScriptContext* c, JsObject object, StrAtom name, JsValue* out) {
  bool found;
  const JsObject rest = ReadPlainChain<false>(c->runtime, object, name, out, &found);
  return rest == 0 ? found : Js_GetProperty(c, rest, name, out);
}

// GetProperty for the function a call reads (a method, found on a
// prototype nearly always), through the chain cache.
int GetMethod(ScriptContext* c, JsObject object, StrAtom name, JsValue* out) {
  bool found;
  const JsObject rest = ReadPlainChain<true>(c->runtime, object, name, out, &found);
  return rest == 0 ? found : Js_GetProperty(c, rest, name, out);
}

// The record of `name` among those made in the object's own slot (a
// tombstone too), or null: the record the walk of the object's chain would
// end at, as a name has one record in an object's chain, read there
// directly instead of link by link.
inline JsPropertyRecord* SlotRecordNamed(const JsObjectRecord* owner, StrAtom name) {
  auto* slot = reinterpret_cast<JsPropertyRecord*>(const_cast<JsObjectRecord*>(owner) + 1);
  const int count = owner->inline_records;
  for (int i = 0; i < JS_INLINE_RECORDS && i < count; ++i) {
    if (slot[i].name == name) return &slot[i];
  }
  return nullptr;
}

// The live record of `name` in the slot of an object that reads its records
// the default way; null where the general read decides (the name not
// there, a tombstone, a delayed value).
inline const JsPropertyRecord* SlotRecordOf(ScriptRuntime* rt, JsObject object, StrAtom name) {
  const JsObjectRecord* owner = Js_ObjectRecord(rt, object);
  if (owner->ops != nullptr && owner->ops->get != Js_DefaultGet) return nullptr;
  const JsPropertyRecord* found = SlotRecordNamed(owner, name);
  if (found == nullptr || (found->attributes & JS_ATTR_DELETED) ||
      found->value.tag == JS_TAG_DELAY) {
    return nullptr;
  }
  return found;
}

// Reads property `name` of `holder` into *out with a reference; a primitive
// holder is wrapped for the read and the wrapper freed after. 0 on error.
[[gnu::noinline]] int ReadMemberSlow(ScriptContext* c, const JsValue& holder, StrAtom name,
                                     JsValue* out) {
  ScriptRuntime* rt = c->runtime;
  if (holder.tag == JS_TAG_OBJECT) {
    JsValue got;
    bool found;
    const JsObject rest = ReadPlainChain<false>(rt, holder.word, name, &got, &found);
    // An array's "length" is its first record.
    if (rest != 0 && (name != rt->names.length || !Js_ReadFirstRecord(rt, rest, name, &got))) {
      Js_GetProperty(c, rest, name, &got);
      if (ReadSuspended(c, &got)) return 0;
    }
    Js_CopyValue(&got, out);
    return 1;
  }
  if (holder.tag == JS_TAG_STRING && name == rt->names.length &&
      rt->builtins[JS_CLASS_STRING].wrap != nullptr) {
    // A String object's length is its own fixed property: no wrapper needed.
    *out = Js_Int(Js_StringCharCount(holder.string, c->environment->charset));
    return 1;
  }
  if (holder.tag == JS_TAG_STRING && rt->builtins[JS_CLASS_STRING].wrap != nullptr) {
    // A character by its index: no wrapper needed either.
    const int read = Js_ReadStringIndex(c, holder.string, name, out);
    if (read != 0) return read > 0 ? 1 : 0;
  }
  JsObject wrapper = Js_ToObject(c, JS_GEN_YOUNG, &holder);
  if (wrapper == 0) return 0;
  JsValue got;
  Js_GetProperty(c, wrapper, name, &got);
  const bool suspended = ReadSuspended(c, &got);
  if (!suspended) Js_CopyValue(&got, out);
  if (Js_AdjustLock(rt, wrapper, -1) == 0) Js_FreeObject(rt, wrapper);
  return suspended ? 0 : 1;
}

// ReadMember's usual case in line: an object's own record in its slot.
[[gnu::always_inline]] inline int ReadMember(ScriptContext* c, const JsValue& holder,
                                             StrAtom name, JsValue* out) {
  if (holder.tag == JS_TAG_OBJECT) {
    const JsPropertyRecord* record = SlotRecordOf(c->runtime, holder.word, name);
    if (record != nullptr) {
      Js_CopyValue(&record->value, out);
      return 1;
    }
  }
  return ReadMemberSlow(c, holder, name, out);
}

// Whether a member reference on `holder` keeps it as its base unwrapped.
bool KeepsStringBase(ScriptContext* c, const JsValue& holder) {
  return holder.tag == JS_TAG_STRING && c->runtime->builtins[JS_CLASS_STRING].wrap != nullptr;
}

// Replaces a string primitive kept as the base of the reference at `at` by
// its wrapper object, as the reference's users other than a String method's
// call expect; 0 after aborting.
[[gnu::noinline]] int StringBaseWrapped(ScriptContext* c, int32_t at) {
  const JsValue base = Slots(c)[at];
  if (base.tag != JS_TAG_STRING || Slots(c)[at + 1].tag != JS_TAG_NAME) return 1;
  JsObject object = Js_ToObject(c, JS_GEN_YOUNG, &base);
  if (object == 0) return 0;
  SetOwned(c, at, ObjectValue(c, object));  // the stack keeps the wrapper alive
  Js_AdjustLock(c->runtime, object, -1);
  return 1;
}

// The object's class, plain objects included.
const JsClassOps* ClassOf(ScriptRuntime* rt, JsObject object) {
  const JsClassOps* ops = Js_ObjectRecord(rt, object)->ops;
  return ops != nullptr ? ops : &js_object_class;
}

// Whether `object` or its prototype chain has `name`. Where the object keeps
// the name as a plain record of its own, *position is that record's, else 0.
bool HasNamed(ScriptContext* c, JsObject object, StrAtom name, int32_t* position) {
  ScriptRuntime* rt = c->runtime;
  if (ClassOf(rt, object)->has != Js_DefaultHas) return Js_HasProperty(c, object, name);
  const int32_t found = Js_FindProperty(rt, object, name);
  if (found != 0 && !(Js_PropertyAt(&rt->properties, found)->attributes & JS_ATTR_DELETED)) {
    *position = found;
    return true;
  }
  return Js_HasProperty(c, Js_GetPrototype(rt, object), name);
}

// The object of the scope chain that has `name`, or 0; *position as HasNamed.
JsObject Resolve(ScriptContext* c, StrAtom name, int32_t* position) {
  MemHandle node = c->frame.scope;
  if (node != nullptr && Js_ScopeNext(node) == nullptr) {
    // A chain of one object (the global object of a function declared at
    // the top): the positive cache answers for a name it keeps as a record.
    const JsObject object = Js_ScopeObject(node);
    ScriptRuntime* rt = c->runtime;
    const int32_t found = Js_FindCachedProperty(&rt->properties, object, name);
    if (found != 0 && ClassOf(rt, object)->has == Js_DefaultHas) {
      *position = found;
      return object;
    }
  }
  if (node == nullptr) {
    JsObject global = c->environment->global;
    return HasNamed(c, global, name, position) ? global : 0;
  }
  for (; node != nullptr; node = Js_ScopeNext(node)) {
    JsObject object = Js_ScopeObject(node);
    if (HasNamed(c, object, name, position)) return object;
  }
  return 0;
}

void OpId(ScriptContext* c, const JsInstruction& instruction) {
  const int32_t local = LocalSlotOfInstruction(c, instruction);
  if (local >= 0) {
    if (PushCopy(c, Slots(c)[local])) Next(c);
    return;
  }
  const StrAtom name = instruction.atom;
  JsValue got;
  MemHandle node = c->frame.scope;
  int found = 0;
  if (node == nullptr) {
    found = GetProperty(c, c->environment->global, name, &got);
  }
  for (; !found && node != nullptr; node = Js_ScopeNext(node)) {
    found = GetProperty(c, Js_ScopeObject(node), name, &got);
  }
  if (ReadSuspended(c, &got)) return;
  if (!found) {
    Js_ErrorNotDefined(c, name);
    return;
  }
  if (PushCopy(c, got)) Next(c);
}

// The operators of two integers whose result is an integer again, answered
// without conversions; false where the general path decides (a result out
// of range, -0, an inexact quotient).
[[gnu::always_inline]] inline bool IntegerFastPath(int op, const JsValue& left,
                                                   const JsValue& right, JsValue* out) {
  const int64_t a = left.word, b = right.word;
  int64_t n;
  switch (op) {
    case JSOP_ADD: n = a + b; break;
    case JSOP_SUB: n = a - b; break;
    case JSOP_MUL:
      n = a * b;
      if (n == 0 && (a < 0 || b < 0)) return false;  // 0 * -1 is -0
      break;
    case JSOP_MOD:
      if (a < 0 || b <= 0) return false;
      n = a % b;
      break;
    case JSOP_BITAND: n = a & b; break;
    case JSOP_BITOR: n = a | b; break;
    case JSOP_BITXOR: n = a ^ b; break;
    case JSOP_DIV:
      // Only an exact quotient of a nonzero dividend (0 / -1 is -0).
      if (a == 0 || b == 0 || a % b != 0) return false;
      n = a / b;
      break;
    case JSOP_LSH:
      n = static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
      break;
    case JSOP_RSH: n = static_cast<int32_t>(a) >> (b & 31); break;
    case JSOP_URSH: n = static_cast<uint32_t>(a) >> (b & 31); break;  // above 2^31 - 1: a double
    case JSOP_LT: *out = Js_Bool(a < b); return true;
    case JSOP_LE: *out = Js_Bool(a <= b); return true;
    case JSOP_GT: *out = Js_Bool(a > b); return true;
    case JSOP_GE: *out = Js_Bool(a >= b); return true;
    case JSOP_EQ:
    case JSOP_STRICT_EQ: *out = Js_Bool(a == b); return true;
    case JSOP_NE:
    case JSOP_STRICT_NE: *out = Js_Bool(a != b); return true;
    default: return false;
  }
  if (n != static_cast<int32_t>(n)) return false;
  *out = Js_Int(static_cast<int32_t>(n));
  return true;
}

// Stores an integer or boolean result just built: tag and word apart, as a
// whole-value copy of a value whose parts were written a moment ago stalls
// the processor on reading them back as one.
[[gnu::always_inline]] inline void StoreSmallResult(JsValue* slot, const JsValue& out) {
  slot->tag = out.tag;
  slot->word = out.word;
  slot->number = 0;
}

// A two-operand operator on two integers answered in line, before the
// general path's call: true when done.
[[gnu::always_inline]] inline bool BinaryOnIntegers(ScriptContext* c, int op) {
  if (c->frame.window.count < 2) return false;
  JsValue* top = Slots(c) + Top(c);
  JsValue out;
  if (top[-2].tag != JS_TAG_INT || top[-1].tag != JS_TAG_INT ||
      !IntegerFastPath(op, top[-2], top[-1], &out)) {
    return false;
  }
  // Both slots held integers: nothing to release.
  --c->frame.window.count;
  --c->stack.count;
  StoreSmallResult(top - 2, out);
  Next(c);
  return true;
}

// Operators run together with the read of their right operand (JS_FUSED_*
// forms): both operands numbers, answered without a conversion, a call or a
// reference to release, or an array's dense element read by an integer
// index; false where the instructions run one by one. `out` holds its own
// reference.
template <int Op>
[[gnu::noinline]] bool FusedDoubles(const JsValue& left, const JsValue& right, JsValue* out) {
  return Js_DoubleOperands(Op, &left, &right, out);
}

[[gnu::noinline]] void FusedWide(int64_t n, JsValue* out) {
  *out = Js_Tagged(JS_TAG_DOUBLE);
  out->number = static_cast<double>(n);
}

template <int Op>
[[gnu::always_inline]] inline bool FusedOperands(const ScriptContext* c, const JsValue& left,
                                                 const JsValue& right, JsValue* out) {
  if constexpr (Op == JSOP_GETMEMBER) {
    if (left.tag != JS_TAG_OBJECT || right.tag != JS_TAG_INT || right.word < 0) return false;
    JsValue got;
    if (!Js_ReadDenseElement(Js_ObjectRecord(c->runtime, left.word), uint32_t(right.word), &got)) {
      return false;
    }
    Js_CopyValue(&got, out);
    return true;
  } else {
    if (left.tag == JS_TAG_INT && right.tag == JS_TAG_INT) {
      if (IntegerFastPath(Op, left, right, out)) return true;
      // A sum, difference or product past the integers is its double (the
      // exact 64-bit one rounded once, as the double operation rounds it).
      if constexpr (Op == JSOP_ADD || Op == JSOP_SUB || Op == JSOP_MUL) {
        const int64_t a = left.word, b = right.word;
        const int64_t n = Op == JSOP_ADD ? a + b : Op == JSOP_SUB ? a - b : a * b;
        if (n != static_cast<int32_t>(n)) return FusedWide(n, out), true;
      }
      return false;
    }
    return FusedDoubles<Op>(left, right, out);
  }
}

inline void StoreResult(JsValue* slot, const JsValue& out) {
  slot->tag = out.tag;
  slot->word = out.word;
  slot->number = out.number;
}

// The value on top into the local in stack slot `local`, by the fused
// assignment's operand c: a value nothing reads leaves the stack (the slot
// takes its reference), any other stays on top as the assignment's value.
[[gnu::always_inline]] inline void StoreTopInLocal(ScriptContext* c, int32_t local,
                                                   int32_t assignment_c) {
  JsValue* slots = Slots(c);
  JsValue* top = slots + Top(c) - 1;
  JsValue old = slots[local];
  if (assignment_c & JS_ASSIGN_VALUE_DEAD) {
    slots[local] = *top;
    --c->stack.count;
    --c->frame.window.count;
  } else {
    Js_CopyValue(top, &slots[local]);
  }
  Js_ReleaseValue(&old);  // freeing moves no block
}

// Steps past a fused form whose operator is `step` instructions on; one
// that stores (JS_FUSED_STORES) puts the value on top into the local of the
// fused assignment after the operator, and steps past that as well, unless
// the call has made its activation (the assignment then runs itself).
[[gnu::always_inline]] inline int32_t FinishFused(ScriptContext* c, int32_t step, bool stores) {
  JsCallFrame* f = &c->frame;
  if (stores) {
    const JsInstruction& assignment = c->runtime->instructions[f->pc + step];
    const int32_t local = LocalSlotOfInstruction(c, assignment);
    if (local >= 0) {
      StoreTopInLocal(c, local, assignment.operands[1]);
      step += 1 + (assignment.operands[1] & JS_ASSIGN_PASSED_MASK);
    }
  }
  f->pc += step;
  f->window.conversion = 0;
  return step;
}

// [left] [local or integer] [operator] with the left value on top: the
// result replaces it. The instructions done (past the last, fused ones),
// or 0 where they run one by one.
template <int Op>
[[gnu::always_inline]] inline int32_t FusedOnTop(ScriptContext* c, const JsValue& right,
                                                 bool stores) {
  if (c->frame.window.count < 1) return 0;
  JsValue* top = Slots(c) + Top(c) - 1;
  JsValue out;
  if (!FusedOperands<Op>(c, *top, right, &out)) return 0;
  StoreResult(top, out);  // a number, or an object that holds nothing: nothing to release
  return FinishFused(c, 2, stores);
}

// [local] [integer or local] [operator]: the result is pushed.
template <int Op>
[[gnu::always_inline]] inline int32_t FusedPush(ScriptContext* c, const JsValue& left,
                                                const JsValue& right, bool stores) {
  GrowArray* stack = &c->stack;
  if (stack->count >= stack->high_water) return 0;
  JsValue out;
  if (!FusedOperands<Op>(c, left, right, &out)) return 0;
  StoreResult(Slots(c) + stack->count, out);
  ++stack->count;
  ++c->frame.window.count;
  return FinishFused(c, 3, stores);
}

// A name read of a local retagged with its fused form (JS_FUSED_TAG_BASE),
// in a call that keeps its locals in slots: the form runs where it can,
// else the local is pushed as a plain read pushes it.
template <int Shape, int Op>
[[gnu::always_inline]] inline bool FusedRead(ScriptContext* c, const JsInstruction& instruction) {
  const int32_t first = c->frame.first_local;
  const int32_t local = first + (instruction.word & JS_LOCAL_NUMBER_MASK) - 1;
  const JsValue* slots = Slots(c);
  const bool stores = ((instruction.word >> JS_FUSED_SHIFT) & JS_FUSED_STORES) != 0;
  int32_t done;
  if constexpr (Shape == JS_FUSED_TOP_LOCAL) {
    done = FusedOnTop<Op>(c, slots[local], stores);
  } else {
    const JsInstruction& next = c->runtime->instructions[c->frame.pc + 1];
    if constexpr (Shape == JS_FUSED_LOCAL_CONSTANT) {
      done = FusedPush<Op>(c, slots[local], next, stores);
    } else {
      done = FusedPush<Op>(c, slots[local], slots[first + (next.word & JS_LOCAL_NUMBER_MASK) - 1],
                           stores);
    }
  }
  if (done != 0) {
    c->work += done - 1;
    return false;
  }
  // Operands that are not numbers (strings compared, a member of an object
  // by name) mostly stay so at one place: after a number of such runs the
  // read is a plain one, without the form's call and tests.
  JsInstruction& own = const_cast<JsInstruction&>(instruction);  // the unit's, locked
  if (((own.word >> JS_FUSED_MISS_SHIFT) & JS_FUSED_MISS_LIMIT) == JS_FUSED_MISS_LIMIT) {
    own.tag = JSOP_ID;
  } else {
    own.word += 1 << JS_FUSED_MISS_SHIFT;
  }
  if (!PushCopy(c, Slots(c)[local])) return true;
  Next(c);
  return false;
}

// Each form's read out of the loop, reached through one table by the
// form: the loop's own code (and so its use of registers) stays what it is
// without the forms, and each form's case is its own short function.
using FusedReadRunner = bool (*)(ScriptContext*, const JsInstruction&);

template <int Shape, int Op>
[[gnu::noinline]] bool RunFusedRead(ScriptContext* c, const JsInstruction& instruction) {
  return FusedRead<Shape, Op>(c, instruction);
}

constexpr auto kFusedReads = [] {
  std::array<FusedReadRunner, JS_FUSED_TAG_LAST - JS_FUSED_TAG_BASE + 1> table{};
#define JS_FUSED_READ_ENTRIES(number, name)                                                 \
  table[JS_FUSED_LOCAL_CONSTANT * 32 + number] = RunFusedRead<JS_FUSED_LOCAL_CONSTANT, name>; \
  table[JS_FUSED_LOCAL_LOCAL * 32 + number] = RunFusedRead<JS_FUSED_LOCAL_LOCAL, name>;       \
  table[JS_FUSED_TOP_LOCAL * 32 + number] = RunFusedRead<JS_FUSED_TOP_LOCAL, name>;
  JS_FUSED_OPERATOR_LIST(JS_FUSED_READ_ENTRIES)
#undef JS_FUSED_READ_ENTRIES
  return table;
}();

// An integer literal whose instruction names the operator after it: the
// instructions done when the two ran on the value on top, else 0.
[[gnu::always_inline]] inline int32_t RunFusedConstant(ScriptContext* c, const JsInstruction& instruction) {
  const bool stores = (instruction.operands[0] & JS_FUSED_STORES) != 0;
  switch (instruction.operands[0] & JS_FUSED_FORM_MASK) {
#define JS_FUSED_CONSTANT_CASE(number, name) \
  case number:                               \
    return FusedOnTop<name>(c, instruction, stores);
    JS_FUSED_OPERATOR_LIST(JS_FUSED_CONSTANT_CASE)
#undef JS_FUSED_CONSTANT_CASE
    default:
      return 0;
  }
}

// A two-operand operator on two numbers, which need no conversion and hold
// no reference: the number operation alone, without the general path's
// conversions and releases. True when done. One per operator, so that the
// double arithmetic is the operator's own, with no dispatch on it.
template <int Op>
[[gnu::noinline]] bool BinaryOnNumbers(ScriptContext* c) {
  if (c->frame.window.count < 2) return false;
  const JsValue* top = Slots(c) + Top(c);
  if (!Js_IsNumber(&top[-2]) || !Js_IsNumber(&top[-1])) return false;
  const JsValue left = top[-2], right = top[-1];
  JsValue out;
  // On numbers the operators neither fail nor allocate.
  if (!Js_DoubleOperands(Op, &left, &right, &out)) Js_BinaryOperator(c, Op, &left, &right, &out);
  --c->frame.window.count;
  --c->stack.count;
  Slots(c)[Top(c) - 1] = out;
  Next(c);
  return true;
}

// An element read of an object by a small integer index, whose name is
// kept: answered before the general path's conversions and name making.
// True when done (or suspended: the instruction then runs again).
[[gnu::always_inline]] inline bool ElementRead(ScriptContext* c) {
  if (c->frame.window.count < 2) return false;
  const JsValue* top = Slots(c) + Top(c);
  if (top[-2].tag != JS_TAG_OBJECT || top[-1].tag != JS_TAG_INT || top[-1].word < 0) return false;
  JsValue got;
  // An array's dense element is read in place, whatever its index.
  if (!Js_ReadDenseElement(Js_ObjectRecord(c->runtime, top[-2].word), uint32_t(top[-1].word),
                           &got)) {
    const StrAtom kept = Js_KeptIndexAtom(&c->runtime->properties, uint32_t(top[-1].word));
    if (kept == nullptr) return false;
    Js_GetProperty(c, top[-2].word, kept, &got);
    if (ReadSuspended(c, &got)) return true;
  }
  JsValue out;
  Js_CopyValue(&got, &out);
  // The index is an integer and the holder an object: nothing to release.
  --c->frame.window.count;
  --c->stack.count;
  Slots(c)[Top(c) - 1] = out;
  Next(c);
  return true;
}

// ".<2>" of an object and a small integer index whose name is kept: the
// reference takes the kept name, as the general path would make it, with
// its index noted. An array's element past the kept names is referred to
// by its index alone: the store into its dense elements needs no name, and
// any other use of the reference makes it then (IsReference), so a loop
// that fills an array makes and frees no name per element. True when done,
// which moves values within the frame only.
[[gnu::always_inline]] inline bool ElementReference(ScriptContext* c) {
  if (c->frame.window.count < 2 || c->stack.count >= c->stack.high_water) return false;
  JsValue* top = Slots(c) + Top(c);
  if (top[-2].tag != JS_TAG_OBJECT || top[-1].tag != JS_TAG_INT || top[-1].word < 0) return false;
  const int32_t index = top[-1].word;
  const StrAtom kept = Js_KeptIndexAtom(&c->runtime->properties, uint32_t(index));
  if (kept == nullptr && (index >= kKnownIndexLimit ||
                          Js_ObjectRecord(c->runtime, top[-2].word)->ops != &js_array_class)) {
    return false;
  }
  top[-1] = IndexNameValue(AddNameRef(kept), index);  // the integer held nothing
  top[0] = Js_Undefined();
  ++c->stack.count;
  ++c->frame.window.count;
  Next(c);
  return true;
}

// "=" on a reference to an array's element that its dense elements take
// next or keep (Js_PutOwnDenseElement), on its first run: the right value
// is stored and is the result. True when done.
[[gnu::noinline]] bool DenseElementAppend(ScriptContext* c) {
  const JsValue* ref = Slots(c) + Top(c) - 4;  // [array, name, value slot, right]
  const JsValue right = ref[3];
  if (!Js_PutOwnDenseElement(c, ref[0].word, &right, KnownIndex(ref[1]))) return false;
  // The store may have moved the value stack.
  JsValue* const moved = Slots(c) + Top(c) - 4;
  const StrAtom name = moved[1].atom;
  moved[0] = right;  // the result takes over the right value's reference
  c->stack.count -= 3;
  c->frame.window.count -= 3;
  ReleaseNameRef(name);
  Next(c);
  return true;
}

// "=" on a reference to an element an array keeps densely, on its first
// run: the store is the slot's, as the general path's own-element store
// would make it (Js_DenseStoreSlot), and the right value is the result.
// True when done, which moves values within the frame only.
[[gnu::always_inline]] inline bool DenseElementStore(ScriptContext* c) {
  JsValueStack* w = &c->frame.window;
  if (w->count < 4 || w->conversion != 0) return false;
  JsValue* const ref = Slots(c) + Top(c) - 4;  // [array, name, value slot, right]
  const uint32_t index = KnownIndex(ref[1]);
  if (ref[0].tag != JS_TAG_OBJECT || ref[1].tag != JS_TAG_NAME || index == JS_NO_ARRAY_INDEX ||
      ref[2].tag != JS_TAG_UNDEFINED || !Js_IsDenseValue(ref[3])) {
    return false;
  }
  ScriptRuntime* rt = c->runtime;
  const JsObject array = ref[0].word;
  JsObjectRecord* record = Js_ObjectRecord(rt, array);
  JsValue* slot = Js_DenseStoreSlot(&rt->properties, record, index);
  if (slot == nullptr) return DenseElementAppend(c);
  const JsValue right = ref[3];
  if (right.tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(rt, array, record, right.word);
  JsValue old = *slot;
  Js_CopyValue(&right, slot);
  const StrAtom name = ref[1].atom;
  ref[0] = right;  // the result takes over the right value's reference
  c->stack.count -= 3;
  w->count -= 3;
  // Freeing moves no block.
  ReleaseNameRef(name);
  Js_ReleaseValue(&old);
  Next(c);
  return true;
}

// Two-operand operators on [L, R].
[[gnu::noinline]] void OpBinary(ScriptContext* c, int op) {
  int32_t top = Top(c);
  if (c->frame.window.count < 2) return (void)Js_AbortScript(c);
  int32_t l = top - 2;
  int32_t r = top - 1;
  JsValue left = Slots(c)[l];
  JsValue right = Slots(c)[r];
  JsValue out = Js_Undefined();
  if (left.tag == JS_TAG_INT && right.tag == JS_TAG_INT && IntegerFastPath(op, left, right, &out)) {
    // Both slots held integers: nothing to release.
    --c->frame.window.count;
    --c->stack.count;
    StoreSmallResult(Slots(c) + l, out);
    Next(c);
    return;
  }
  switch (op) {
    case JSOP_IN: {
      if (right.tag != JS_TAG_OBJECT) return Js_ErrorInOperand(c);
      if (!ConvertSlot(c, l, 0, 1)) return;
      left = Slots(c)[l];
      StrAtom name = Js_KeyToAtom(c->runtime, &left);
      if (name == nullptr) return (void)Js_AbortScript(c);
      out = Js_Bool(Js_HasProperty(c, right.word, name));
      Str_AtomAdjustRef(name, -1);
      break;
    }
    case JSOP_INSTANCEOF: {
      const JsClassOps* ops =
          right.tag == JS_TAG_OBJECT ? Js_GetClassOps(c->runtime, right.word) : nullptr;
      if (ops == nullptr || ops->has_instance == nullptr) return Js_ErrorInstanceofOperand(c);
      int result = Js_CallInstance(c, right.word, &left);
      if (Js_ContextIsStopped(c)) return;
      out = Js_Bool(result);
      break;
    }
    case JSOP_GETMEMBER:
    case JSOP_MEMBER_REF: {
      if (!CheckHasProperties(c, left)) return;
      if (!ConvertSlot(c, r, 1, 1)) return;
      right = Slots(c)[r];
      if (op == JSOP_GETMEMBER && right.tag == JS_TAG_INT && right.word >= 0) {
        // An element read by a small index borrows the kept name: no
        // reference taken and given back on every read of a loop.
        const StrAtom kept = Js_KeptIndexAtom(&c->runtime->properties, uint32_t(right.word));
        if (kept != nullptr) {
          if (!ReadMember(c, left, kept, &out)) return;
          break;
        }
      }
      StrAtom name = Js_KeyToAtom(c->runtime, &right);
      if (name == nullptr) return (void)Js_AbortScript(c);
      if (op == JSOP_MEMBER_REF) {
        // A string primitive stays the base: a String method called through
        // the reference takes it as it is, and whatever else uses the
        // reference makes the wrapper then (StringBaseWrapped).
        if (left.tag != JS_TAG_OBJECT && !KeepsStringBase(c, left)) {
          JsObject object = Js_ToObject(c, JS_GEN_YOUNG, &left);
          if (object == 0) return (void)Str_AtomAdjustRef(name, -1);
          SetOwned(c, l, ObjectValue(c, object));  // the stack keeps the wrapper alive
          Js_AdjustLock(c->runtime, object, -1);
        }
        SetOwned(c, r,
                 right.tag == JS_TAG_INT && right.word >= 0 ? IndexNameValue(name, right.word)
                                                            : NameValue(name));
        if (PushOwned(c, Js_Undefined())) Next(c);
        return;
      }
      int ok = ReadMember(c, left, name, &out);
      Str_AtomAdjustRef(name, -1);
      if (!ok) return;
      break;
    }
    case JSOP_EQ:
    case JSOP_NE: {
      auto primitive = [](const JsValue& v) {
        return Js_IsNumber(&v) || v.tag == JS_TAG_STRING || v.tag == JS_TAG_BOOLEAN;
      };
      if (left.tag == JS_TAG_OBJECT && primitive(right) && !ConvertSlot(c, l, 0, 0)) return;
      if (right.tag == JS_TAG_OBJECT && primitive(Slots(c)[l]) && !ConvertSlot(c, r, 1, 0)) {
        return;
      }
      left = Slots(c)[l];
      right = Slots(c)[r];
      if (!Js_BinaryOperator(c, op, &left, &right, &out)) return;
      break;
    }
    case JSOP_STRICT_EQ:
    case JSOP_STRICT_NE:
    case JSOP_COMMA:
      if (!Js_BinaryOperator(c, op, &left, &right, &out)) return;
      break;
    default: {
      int hint = op == JSOP_ADD ? 0 : 2;
      if (!ConvertSlot(c, l, 0, hint) || !ConvertSlot(c, r, 1, hint)) return;
      left = Slots(c)[l];
      right = Slots(c)[r];
      if (!Js_BinaryOperator(c, op, &left, &right, &out)) return;
    }
  }
  PopValues(c, 1);
  SetOwned(c, l, out);
  Next(c);
}

void OpUnary(ScriptContext* c, int op) {
  if (c->frame.window.count < 1) return (void)Js_AbortScript(c);
  int32_t slot = Top(c) - 1;
  if (op != JSOP_NOT && op != JSOP_VOID && !ConvertSlot(c, slot, 0, 2)) return;
  JsValue value = Slots(c)[slot];
  JsValue out;
  if (!Js_UnaryOperator(op, &value, c->environment, &out)) return (void)Js_AbortScript(c);
  SetOwned(c, slot, out);
  Next(c);
}

// The base of a reference whose name is resolved, else 0 after a
// ReferenceError.
// (A reference to a local names the call's activation once it has one.)
JsObject ResolvedBase(ScriptContext* c, int32_t reference) {
  JsValue base = Slots(c)[reference];
  if (base.tag == JS_TAG_OBJECT) return base.word;
  if (base.tag == JS_TAG_LOCAL && c->frame.variables != 0) return c->frame.variables;
  Js_ErrorNotDefined(c, Slots(c)[reference + 1].atom);
  return 0;
}

// The stack slot of the local a reference names while the running call
// keeps it there, else -1.
[[gnu::always_inline]] inline int32_t ReferenceSlot(ScriptContext* c, int32_t reference) {
  const JsValue base = Slots(c)[reference];
  if (base.tag != JS_TAG_LOCAL || !KeepsRegisters(c)) return -1;
  return c->frame.first_local + base.word;
}

// Reads the value of a reference (borrowed); 0 after a ReferenceError or a
// read that must wait (the instruction then runs again).
int GetReference(ScriptContext* c, int32_t reference, JsValue* out) {
  const int32_t local = ReferenceSlot(c, reference);
  if (local >= 0) {
    *out = Slots(c)[local];
    return 1;
  }
  JsObject base = ResolvedBase(c, reference);
  if (base == 0) return 0;
  GetProperty(c, base, Slots(c)[reference + 1].atom, out);
  return ReadSuspended(c, out) ? 0 : 1;
}

// Stores into a reference whose base is resolved; 0 on failure.
int PutReference(ScriptContext* c, int32_t reference, const JsValue& value) {
  const int32_t local = ReferenceSlot(c, reference);
  if (local >= 0) {
    SetCopy(c, local, value);
    return 1;
  }
  const JsValue base = Slots(c)[reference];
  JsObject object = base.tag == JS_TAG_LOCAL ? c->frame.variables : base.word;
  return Js_PutValue(c, object, Slots(c)[reference + 1].atom, &value);
}

// The name of an array element's reference made by its index alone
// (ElementReference), for the uses that read a name; 0 after aborting.
[[gnu::noinline]] int NameIndexReference(ScriptContext* c, int32_t at) {
  const StrAtom name = Js_IndexAtom(c->runtime, KnownIndex(Slots(c)[at + 1]));
  if (name == nullptr) return Js_AbortScript(c), 0;
  Slots(c)[at + 1].atom = name;
  return 1;
}

// Whether a reference starts at `at`: every use but the dense element store
// goes through here, and finds its name made.
int IsReference(ScriptContext* c, int32_t at) {
  if (at < c->frame.window.base) return 0;
  const JsValue* slots = Slots(c);
  if ((slots[at].tag != JS_TAG_OBJECT && slots[at].tag != JS_TAG_NULL &&
       slots[at].tag != JS_TAG_LOCAL) ||
      slots[at + 1].tag != JS_TAG_NAME) {
    return 0;
  }
  return slots[at + 1].atom != nullptr || NameIndexReference(c, at);
}

// The stack index of a reference whose slots start `depth` values below the
// top, or -1 after aborting the script for code that left none there.
[[gnu::noinline]] int32_t WrappedReferenceBelow(ScriptContext* c, int32_t depth) {
  int32_t at = Top(c) - depth;
  // A string primitive's member: its wrapper made now.
  if (c->frame.window.count >= depth && at >= c->frame.window.base &&
      Slots(c)[at].tag == JS_TAG_STRING && StringBaseWrapped(c, at) && IsReference(c, at)) {
    return at;
  }
  Js_AbortScript(c);
  return -1;
}

[[gnu::always_inline]] inline int32_t ReferenceBelow(ScriptContext* c, int32_t depth) {
  int32_t at = Top(c) - depth;
  if (c->frame.window.count >= depth && IsReference(c, at)) return at;
  return WrappedReferenceBelow(c, depth);
}

// On an instruction's first run, reads the reference's value into its value
// slot (a ReferenceError when the name is unresolved). 1 when it is there.
int FetchOnce(ScriptContext* c, int32_t at) {
  JsValueStack* w = &c->frame.window;
  if (w->conversion != 0) return 1;
  JsValue got;
  if (!GetReference(c, at, &got)) return 0;
  SetCopy(c, at + 2, got);
  w->conversion = 1;
  return 1;
}

// JSOP_FETCH: [base, name, value slot] with the reference's value read into
// its slot now, before the right side of a compound assignment runs. The
// name slot's word records the read, so the assignment does not read again
// (code without the instruction, such as images of older compilers, reads
// when it assigns).
void OpFetch(ScriptContext* c) {
  int32_t at = ReferenceBelow(c, 3);
  if (at < 0) return;
  JsValue got;
  if (!GetReference(c, at, &got)) return;
  SetCopy(c, at + 2, got);
  Slots(c)[at + 1].word |= kReferenceFetched;
  Next(c);
}

// Ends a store made in place from [base (an object), name, value slot,
// right]: the right value moves down into the reference's place as the
// result; the record's old value, the name and the value slot are released.
[[gnu::always_inline]] inline void EndStoreInPlace(ScriptContext* c, int32_t at, JsValue old) {
  JsValue* slots = Slots(c);
  JsValue dropped[2] = {slots[at + 1], slots[at + 2]};
  slots[at] = slots[at + 3];  // the base is an object: nothing to release
  c->stack.count -= 3;
  c->frame.window.count -= 3;
  Js_ReleaseValue(&old);
  ReleaseNameRef(dropped[0].atom);
  Js_ReleaseValue(&dropped[1]);
}

// The assignment [base, name, value slot, right] = right made in line where
// the base is an object that stores and answers attributes the default way
// and keeps few records: into its record of the name where that is live and
// not read-only (what Js_PutOwnPlain would store), or as a new record where
// it has none and its chain answers no attributes (what the default put
// would add); the right value moves down into the reference's place as the
// result. False where the general path must decide (nothing changed then).
bool AssignOwnRecord(ScriptContext* c, int32_t at) {
  JsValue* slots = Slots(c);
  if (slots[at].tag != JS_TAG_OBJECT) return false;
  ScriptRuntime* rt = c->runtime;
  const JsObject object = slots[at].word;
  JsObjectRecord* owner = Js_ObjectRecord(rt, object);
  if ((owner->ops != nullptr &&
       (owner->ops->put != Js_DefaultPut || owner->ops->query != Js_DefaultQuery)) ||
      (owner->flags & JS_OBJ_MANY_PROPERTIES)) {
    return false;
  }
  const StrAtom name = slots[at + 1].atom;
  JsPropertyRecord* record = SlotRecordNamed(owner, name);
  if (record == nullptr) {
    const int32_t p = Js_WalkOwnRecords(&rt->properties, owner, name);
    if (p < 0) return false;
    if (p != 0) record = Js_PropertyAt(&rt->properties, p);
  }
  const JsValue right = slots[at + 3];
  JsValue old = Js_Undefined();
  if (record == nullptr) {
    // A new record, where no object of the chain may answer other attributes
    // (what the default put adds after the query).
    if (Js_QueryPutAttributes(c, object, name) != 0 ||
        Js_AddPropertyRecord(rt, object, name, 0, &right) == 0) {
      return false;  // (the addition may move the stack's block: read again below)
    }
  } else {
    if (record->attributes & (JS_ATTR_DELETED | JS_ATTR_READ_ONLY)) return false;
    if (right.tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(rt, object, owner, right.word);
    old = record->value;
    Js_CopyValue(&right, &record->value);
  }
  EndStoreInPlace(c, at, old);
  return true;
}

// [base, name, value slot, right] = right.
void OpAssign(ScriptContext* c) {
  int32_t at = ReferenceBelow(c, 4);
  if (at < 0) return;
  JsValueStack* w = &c->frame.window;
  const int32_t local = ReferenceSlot(c, at);
  if (local >= 0) {
    // A local: a plain slot, neither typed nor read-only, whose store cannot
    // fail. The right value moves down into the reference's place as the
    // result; the local and the result each hold it once, as a copy through
    // the value slot would leave them, without the copy.
    JsValue* slots = Slots(c);
    const JsValue right = slots[at + 3];
    JsValue result;
    if (w->conversion == 0) {
      Js_CopyValue(&right, &result);
    } else {
      result = slots[at + 2];
      slots[at + 2] = Js_Undefined();
    }
    JsValue old = slots[local];
    Js_CopyValue(&right, &slots[local]);
    JsValue dropped[3] = {slots[at + 1], slots[at + 2], right};
    slots[at] = result;  // the base is a local marker: nothing to release
    c->stack.count -= 3;
    w->count -= 3;
    // Only strings and names hold a reference (freeing moves no block).
    Js_ReleaseValue(&old);
    for (JsValue& value : dropped) Js_ReleaseValue(&value);
    Next(c);
    return;
  }
  if (w->conversion == 0 && AssignOwnRecord(c, at)) {
    Next(c);
    return;
  }
  if (w->conversion == 0) {
    SetCopy(c, at + 2, Slots(c)[at + 3]);
    w->conversion = 1;
  }
  JsValue base = Slots(c)[at];
  StrAtom name = Slots(c)[at + 1].atom;
  JsObject target = base.tag == JS_TAG_OBJECT  ? base.word
                    : base.tag == JS_TAG_LOCAL ? c->frame.variables
                                               : GlobalOf(c);
  const JsValue stored = Slots(c)[at + 3];
  if (Js_PutOwnPlain(c, target, name, &stored, KnownIndex(Slots(c)[at + 1]))) {
    JsValue result = Slots(c)[at + 2];
    Slots(c)[at + 2] = Js_Undefined();
    PopValues(c, 3);
    SetOwned(c, at, result);
    Next(c);
    return;
  }
  uint32_t attributes = Js_QueryPutAttributes(c, target, name);
  if (attributes & JS_ATTR_STRING_TYPED) {
    if (!ConvertSlot(c, at + 3, 1, 1)) return;
  } else if (attributes & JS_ATTR_NUMBER_TYPED) {
    if (!ConvertSlot(c, at + 3, 1, 2)) return;
  }
  if ((attributes & 0x11) != JS_ATTR_READ_ONLY) {
    const JsClassOps* ops = Js_GetClassOps(c->runtime, target);
    if (ops == nullptr) ops = &js_object_class;
    JsValue right = Slots(c)[at + 3];
    int stored = ops->put == nullptr || ops->put(c, target, name, &right, 0);
    if (!stored || (c->frame.flags & JS_FRAME_SUSPEND)) return;  // runs again
  }
  JsValue result = Slots(c)[at + 2];
  Slots(c)[at + 2] = Js_Undefined();
  PopValues(c, 3);
  SetOwned(c, at, result);
  Next(c);
}

// Counts the values earlier statements left below the reference at `at`
// that hold `string`, and with `drop` makes them give it up. Only for an
// assignment that ends an expression statement: all its window holds below
// the reference are values of earlier statements, which its own value
// replaces as the statement's value.
int32_t EarlierHolders(ScriptContext* c, int32_t at, ScriptString string, int drop) {
  int32_t found = 0;
  for (int32_t i = c->frame.window.base; i < at; ++i) {
    const JsValue held = Slots(c)[i];
    if (held.tag != JS_TAG_STRING || held.string != string) continue;
    ++found;
    if (drop) SetOwned(c, i, Js_Undefined());
  }
  return found;
}

// `name += right` where the name's property is the only other holder of the
// string: the text grows in place (its block doubling when full), so a
// string built by repeated appends costs linear time, not quadratic. Nothing
// else can see the change: the property gets the same string back at once.
// `ends_statement`: values of earlier statements do not count as holders.
// 1 when it appended and `out` holds the grown string (one reference).
int AppendInPlace(ScriptContext* c, int32_t at, int ends_statement, JsValue* out) {
  const JsValue current = Slots(c)[at + 2];
  const JsValue right = Slots(c)[at + 3];
  if (current.tag != JS_TAG_STRING || right.tag == JS_TAG_OBJECT) return 0;
  ScriptString string = current.string;
  const int32_t local = ReferenceSlot(c, at);
  if (Slots(c)[at].tag != JS_TAG_OBJECT && local < 0) return 0;
  const int32_t holders = Js_GetStringRefCount(string);
  const int32_t earlier = ends_statement && holders > 2 ? EarlierHolders(c, at, string, 0) : 0;
  if (holders - earlier != 2) return 0;
  ScriptRuntime* rt = c->runtime;
  if (local >= 0) {
    // A local's slot is the other holder; storing into it cannot fail.
    const JsValue held = Slots(c)[local];
    if (held.tag != JS_TAG_STRING || held.string != string) return 0;
  } else {
    // Only where the store is the plain one, which cannot fail or suspend
    // after the text has grown.
    const JsClassOps* ops = Js_GetClassOps(rt, Slots(c)[at].word);
    if (ops != nullptr && ops->put != Js_DefaultPut) return 0;
    int32_t position = Js_FindProperty(rt, Slots(c)[at].word, Slots(c)[at + 1].atom);
    if (position == 0) return 0;
    const JsPropertyRecord* record = Js_PropertyAt(&rt->properties, position);
    if ((record->attributes & (JS_ATTR_DELETED | JS_ATTR_READ_ONLY | JS_ATTR_STRING_TYPED |
                               JS_ATTR_NUMBER_TYPED)) != 0 ||
        record->value.tag != JS_TAG_STRING || record->value.string != string) {
      return 0;
    }
  }
  const int32_t length = current.word;
  if (length < 0 || Js_StringLength(string) != length) return 0;
  const int32_t added = Js_ValueTextInto(nullptr, &right);  // at most: doubles measure 64
  const int64_t need = int64_t{length} + added + JS_STRING_HEADER + 1;
  if (need > INT32_MAX / 2) return 0;
  if (earlier > 0) EarlierHolders(c, at, string, 1);
  const int32_t size = Mem_BufferSize(string);
  if (need > size) {
    int64_t grown = int64_t{size} * 2 > need ? int64_t{size} * 2 : need;
    if (!Mem_ResizeBuffer(string, static_cast<int32_t>(grown))) return 0;
  }
  char* text = Js_StringText(string);  // read after the resize, which may move it
  const int32_t written = Js_ValueTextInto(text + length, &right);
  Js_SetStringLengthKeepingRoom(string, length + written);
  out->tag = JS_TAG_STRING;
  out->word = length + written;
  out->string = Js_RetainString(string);
  return 1;
}

// Whether the object reads, stores and answers attributes of its own
// records the default way (a plain object, or one of a class that keeps
// those operations).
inline bool HasPlainRecords(const JsObjectRecord* owner) {
  const JsClassOps* ops = owner->ops;
  return ops == nullptr || (ops->get == Js_DefaultGet && ops->put == Js_DefaultPut &&
                            ops->query == Js_DefaultQuery);
}

// The position of the object's own record of `name` (a tombstone too), 0
// when it has none.
inline int32_t OwnRecordOf(ScriptRuntime* rt, JsObject object, const JsObjectRecord* owner,
                           StrAtom name) {
  const int32_t p = (owner->flags & JS_OBJ_MANY_PROPERTIES)
                        ? -1
                        : Js_WalkOwnRecords(&rt->properties, owner, name);
  return p >= 0 ? p : Js_FindProperty(rt, object, name);
}

// Attributes of a record that a store in place may not pass over.
constexpr uint32_t kNotPlainRecord =
    JS_ATTR_DELETED | JS_ATTR_READ_ONLY | JS_ATTR_STRING_TYPED | JS_ATTR_NUMBER_TYPED;

// A compound assignment's store, [base, name, value slot, result] =
// result, into the base's own live, writable, untyped record of a plain
// object: in place after one lookup (the hash for an object of many
// records), the result moving down into the reference's place. False where
// the general store must decide (nothing changed then).
bool StoreOwnRecord(ScriptContext* c, int32_t at) {
  JsValue* slots = Slots(c);
  if (slots[at].tag != JS_TAG_OBJECT) return false;
  ScriptRuntime* rt = c->runtime;
  const JsObject object = slots[at].word;
  JsObjectRecord* owner = Js_ObjectRecord(rt, object);
  if (!HasPlainRecords(owner)) return false;
  const int32_t p = OwnRecordOf(rt, object, owner, slots[at + 1].atom);
  if (p <= 0) return false;
  JsPropertyRecord* record = Js_PropertyAt(&rt->properties, p);
  if ((record->attributes & kNotPlainRecord) != 0 || record->value.tag == JS_TAG_DELAY) {
    return false;
  }
  const JsValue result = slots[at + 3];
  if (result.tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(rt, object, owner, result.word);
  JsValue old = record->value;
  Js_CopyValue(&result, &record->value);
  EndStoreInPlace(c, at, old);
  return true;
}

// The two-operand operator of a compound assignment.
int OperatorOfAssignment(int op) {
  switch (op) {
    case JSOP_ADD_ASSIGN: return JSOP_ADD;
    case JSOP_SUB_ASSIGN: return JSOP_SUB;
    case JSOP_MUL_ASSIGN: return JSOP_MUL;
    case JSOP_DIV_ASSIGN: return JSOP_DIV;
    case JSOP_MOD_ASSIGN: return JSOP_MOD;
    case JSOP_LSH_ASSIGN: return JSOP_LSH;
    case JSOP_RSH_ASSIGN: return JSOP_RSH;
    case JSOP_URSH_ASSIGN: return JSOP_URSH;
    case JSOP_BITAND_ASSIGN: return JSOP_BITAND;
    case JSOP_BITXOR_ASSIGN: return JSOP_BITXOR;
    case JSOP_BITOR_ASSIGN: return JSOP_BITOR;
    default: return -1;  // no integer path
  }
}

// [base, name, value slot, right] op= right. Where a JSOP_FETCH has read the
// value already it is used; otherwise it is read now.
void OpCompoundAssign(ScriptContext* c, int op, const JsInstruction& instruction) {
  int32_t at = ReferenceBelow(c, 4);
  if (at < 0) return;
  if (Slots(c)[at + 1].word & kReferenceFetched) {
    if (c->frame.window.conversion == 0) c->frame.window.conversion = 1;
  } else if (!FetchOnce(c, at)) {
    return;
  }
  int hint = op == JSOP_ADD_ASSIGN ? 0 : 2;
  if (!ConvertSlot(c, at + 2, 1, hint) || !ConvertSlot(c, at + 3, 2, hint)) return;
  JsValue current = Slots(c)[at + 2];
  JsValue right = Slots(c)[at + 3];
  JsValue out;
  const int ends_statement = (instruction.word & JS_ASSIGN_ENDS_STATEMENT) != 0;
  if (current.tag == JS_TAG_INT && right.tag == JS_TAG_INT &&
      IntegerFastPath(OperatorOfAssignment(op), current, right, &out)) {
    // two integers with an integer result: answered in line
  } else if (!(op == JSOP_ADD_ASSIGN && AppendInPlace(c, at, ends_statement, &out)) &&
             !Js_BinaryOperator(c, op, &current, &right, &out)) {
    return;
  }
  SetOwned(c, at + 3, out);
  // An own record of a plain object takes the result in line.
  if (StoreOwnRecord(c, at)) {
    Next(c);
    return;
  }
  JsValue result = Slots(c)[at + 3];
  if (!PutReference(c, at, result)) return;
  Slots(c)[at + 3] = Js_Undefined();
  PopValues(c, 3);
  SetOwned(c, at, result);
  Next(c);
}

// The reference a fused compound assignment to a local stands on: the name
// reference whose index its operand b holds, marked JS_LOCAL_COMPOUND (the
// field is shared with other operands, and code need not come from the
// compiler).
bool IsCompoundReference(const ScriptRuntime* rt, int32_t at) {
  return at >= 0 && at < rt->instruction_count && rt->instructions[at].tag == JSOP_LEFTID &&
         (rt->instructions[at].word & JS_LOCAL_COMPOUND) && rt->instructions[at].atom != nullptr;
}

// JSOP_LEFTID marked JS_LOCAL_COMPOUND: the local's value is pushed as the
// compound assignment's left operand, read before its right side runs, and
// the JSOP_FETCH after it is passed. A call that has made its activation
// reads the name there. True when the loop's checks are due.
[[gnu::noinline]] bool OpCompoundLocalRead(ScriptContext* c, const JsInstruction& instruction) {
  const int32_t local = LocalSlotOfInstruction(c, instruction);
  JsValue got;
  if (local >= 0) {
    got = Slots(c)[local];
  } else {
    if (c->frame.variables == 0) return Js_AbortScript(c), true;
    GetProperty(c, c->frame.variables, instruction.atom, &got);
    if (ReadSuspended(c, &got)) return true;
  }
  if (!PushCopy(c, got)) return true;
  c->frame.pc += 2;
  c->frame.window.conversion = 0;
  ++c->work;  // the fetch, counted as run
  return local < 0;
}

// A fused compound assignment past the numbers: the reference's slots go
// back below the two values, [local, name, left, right], with the left
// value marked as fetched, and the general path runs (a string appended in
// place, a conversion, a store into the activation a call has made since).
// A run again after a conversion finds those slots made.
[[gnu::noinline]] void CompoundThroughReference(ScriptContext* c, int op,
                                                const JsInstruction& instruction) {
  if (c->frame.window.conversion == 0) {
    const ScriptRuntime* rt = c->runtime;
    const JsInstruction& reference = rt->instructions[instruction.operands[0]];
    const StrAtom name = reference.atom;
    const int32_t number = (reference.word & JS_LOCAL_NUMBER_MASK) - 1;
    JsValue* slots = PushSlots(c, 2);
    if (slots == nullptr) return;
    slots += 2;  // the new top
    slots[-1] = slots[-3];
    slots[-2] = slots[-4];
    slots[-4].tag = JS_TAG_LOCAL;
    slots[-4].word = number;
    slots[-4].runtime = c->runtime;
    slots[-3] = NameValue(AddNameRef(name));
    slots[-3].word = kReferenceFetched;
  }
  OpCompoundAssign(c, op, instruction);
}

// A compound assignment fused with its reference to a local: [left, right]
// on top. Two numbers are answered here and the result goes into the slot
// (and stays on top unless the assignment ends its statement); anything
// else takes the general path. True when the loop's checks are due.
[[gnu::noinline]] bool OpCompoundLocal(ScriptContext* c, int op, const JsInstruction& instruction) {
  const ScriptRuntime* rt = c->runtime;
  if (!IsCompoundReference(rt, instruction.operands[0]) || c->frame.window.count < 2) {
    return Js_AbortScript(c), true;
  }
  const int32_t local = LocalSlotOfInstruction(c, rt->instructions[instruction.operands[0]]);
  JsValue* top = Slots(c) + Top(c);
  const JsValue left = top[-2], right = top[-1];
  const int binary = OperatorOfAssignment(op);
  JsValue out;
  bool done = false;
  if (local >= 0 && c->frame.window.conversion == 0) {
    if (left.tag == JS_TAG_INT && right.tag == JS_TAG_INT) {
      done = IntegerFastPath(binary, left, right, &out);
      if (!done && (binary == JSOP_ADD || binary == JSOP_SUB || binary == JSOP_MUL)) {
        // Past the integers: the exact 64-bit result rounded once (a
        // product that is -0 takes the general path).
        const int64_t a = left.word, b = right.word;
        const int64_t n = binary == JSOP_ADD ? a + b : binary == JSOP_SUB ? a - b : a * b;
        if (n != static_cast<int32_t>(n)) {
          FusedWide(n, &out);
          done = true;
        }
      }
    } else {
      done = Js_DoubleOperands(binary, &left, &right, &out);
    }
  }
  if (!done) return CompoundThroughReference(c, op, JsInstruction(instruction)), true;
  // Both operands and the result are numbers: nothing to release but the
  // local's old value (freeing moves no block).
  JsValue* slots = Slots(c);
  JsValue old = slots[local];
  StoreResult(&slots[local], out);
  if (instruction.word & JS_ASSIGN_ENDS_STATEMENT) {
    c->stack.count -= 2;
    c->frame.window.count -= 2;
  } else {
    --c->stack.count;
    --c->frame.window.count;
    StoreResult(top - 2, out);
  }
  Js_ReleaseValue(&old);
  // Past what does nothing after it (a declaration, a fused reference),
  // counted as run.
  const int32_t passed = instruction.operands[1];
  c->frame.pc += 1 + passed;
  c->frame.window.conversion = 0;
  c->work += passed;
  return false;
}

// `object.name++` and the other steps where the name is the object's own
// live, writable, untyped record holding an integer and the step stays an
// integer: the record steps in place after one lookup, as the read, the
// conversion, the addition and the store would leave it. False where the
// general path must decide (nothing changed then): a class of its own, an
// inherited or absent name, another value, an overflow.
bool StepOwnInteger(ScriptContext* c, int32_t at, int op) {
  JsValue* slots = Slots(c);
  if (slots[at].tag != JS_TAG_OBJECT) return false;
  ScriptRuntime* rt = c->runtime;
  const JsObject object = slots[at].word;
  const JsObjectRecord* owner = Js_ObjectRecord(rt, object);
  if (!HasPlainRecords(owner)) return false;
  const StrAtom name = slots[at + 1].atom;
  const int32_t p = OwnRecordOf(rt, object, owner, name);
  if (p <= 0) return false;
  JsPropertyRecord* record = Js_PropertyAt(&rt->properties, p);
  if (record->value.tag != JS_TAG_INT || (record->attributes & kNotPlainRecord) != 0) return false;
  const int32_t old = record->value.word;
  const int64_t stepped = int64_t{old} + (op == JSOP_PRE_INC || op == JSOP_POST_INC ? 1 : -1);
  if (stepped != static_cast<int32_t>(stepped)) return false;
  record->value = Js_Int(static_cast<int32_t>(stepped));
  JsValue held = slots[at + 2];
  // The base is an object: nothing to release where the result goes.
  slots[at] = Js_Int(op == JSOP_PRE_INC || op == JSOP_PRE_DEC ? static_cast<int32_t>(stepped) : old);
  c->stack.count -= 2;
  c->frame.window.count -= 2;
  ReleaseNameRef(name);
  Js_ReleaseValue(&held);
  Next(c);
  return true;
}

void OpIncrement(ScriptContext* c, int op) {
  int32_t at = ReferenceBelow(c, 3);
  if (at < 0) return;
  if (c->frame.window.conversion == 0 && StepOwnInteger(c, at, op)) return;
  if (!FetchOnce(c, at)) return;
  if (!ConvertSlot(c, at + 2, 1, 2)) return;
  JsValue current = Slots(c)[at + 2];
  JsValue old;
  Js_ToNumber(&current, c->environment, &old);
  JsValue one = Js_Int(op == JSOP_PRE_INC || op == JSOP_POST_INC ? 1 : -1);
  JsValue updated;
  Js_Add(&old, &one, c->environment, &updated);
  if (!PutReference(c, at, updated)) return;
  PopValues(c, 3);
  PushOwned(c, op == JSOP_PRE_INC || op == JSOP_PRE_DEC ? updated : old);
  Next(c);
}

bool PushNameReference(ScriptContext* c, const JsInstruction& instruction);

// Whether instruction `at` is the name reference a fused step or store names:
// only then does its atom field hold a name (the field is shared with other
// operands, and code need not come from the compiler).
bool IsFusedReference(const ScriptRuntime* rt, int32_t at) {
  return at >= 0 && at < rt->instruction_count && rt->instructions[at].tag == JSOP_LEFTID &&
         rt->instructions[at].atom != nullptr;
}

// An increment or decrement fused with the reference to a local before it:
// an integer slot steps in place; anything else (a value to convert, a call
// that has made its activation) takes the reference now and the general path.
bool OpIncrementLocal(ScriptContext* c, int op, const JsInstruction& instruction) {
  if (c->frame.window.conversion == 0) {
    const ScriptRuntime* rt = c->runtime;
    const int32_t at = instruction.operands[0];
    if (!IsFusedReference(rt, at)) return Js_AbortScript(c), true;
    const JsInstruction& reference = rt->instructions[at];
    // The slot comes from the reference, whose number the code's own marks set.
    const int32_t local = LocalSlotOfInstruction(c, reference);
    if (local >= 0 && Slots(c)[local].tag == JS_TAG_INT) {
      const int32_t old = Slots(c)[local].word;
      const int64_t stepped =
          int64_t{old} + (op == JSOP_PRE_INC || op == JSOP_POST_INC ? 1 : -1);
      if (stepped == static_cast<int32_t>(stepped)) {
        const int32_t result = op == JSOP_PRE_INC || op == JSOP_PRE_DEC
                                   ? static_cast<int32_t>(stepped)
                                   : old;
        if (!PushOwned(c, Js_Int(result))) return true;
        Slots(c)[local].word = static_cast<int32_t>(stepped);
        Next(c);
        return false;
      }
    }
    if (!PushNameReference(c, reference)) return true;
  }
  OpIncrement(c, op);
  return true;
}

// JSOP_LEFTID: fused with a following member read, a name for a following
// member reference, or a reference to a scope variable.
// True when the loop's checks are due.
bool OpLeftId(ScriptContext* c, const JsInstruction& instruction) {
  ScriptRuntime* rt = c->runtime;
  StrAtom name = instruction.atom;
  int32_t next_op = c->frame.pc + 1 < rt->instruction_count
                        ? static_cast<int32_t>(rt->instructions[c->frame.pc + 1].tag)
                        : -1;
  if (next_op == JSOP_GETMEMBER) {
    if (c->frame.window.count < 1) return Js_AbortScript(c), true;
    int32_t slot = Top(c) - 1;
    JsValue holder = Slots(c)[slot];
    if (!CheckHasProperties(c, holder)) return true;
    JsValue out;
    if (!ReadMember(c, holder, name, &out)) return true;
    SetOwned(c, slot, out);
    ++c->frame.pc;
    Next(c);
    return true;
  }
  if (next_op == JSOP_MEMBER_REF) {
    if (c->frame.window.count >= 1 &&
        (Slots(c)[Top(c) - 1].tag == JS_TAG_OBJECT || KeepsStringBase(c, Slots(c)[Top(c) - 1]))) {
      // The reference an object's member makes, [object, name, undefined],
      // built here as the member reference would build it; a string
      // primitive stays the base there too.
      JsValue* slots = PushSlots(c, 2);
      if (slots == nullptr) return true;
      slots[0] = NameValue(AddNameRef(name));
      slots[1] = Js_Undefined();
      ++c->frame.pc;
      Next(c);
      return Stopped(c);
    }
    if (PushOwned(c, NameValue(AddNameRef(name)))) Next(c);
    return true;
  }
  if (PushNameReference(c, instruction)) Next(c);
  return true;
}

// The three slots of a reference to a name: [base, name, value slot];
// false after aborting.
bool PushNameReference(ScriptContext* c, const JsInstruction& instruction) {
  ScriptRuntime* rt = c->runtime;
  StrAtom name = instruction.atom;
  const int32_t local = LocalSlotOfInstruction(c, instruction);
  int32_t position = 0;
  JsObject base = local >= 0 ? 0 : Resolve(c, name, &position);
  JsValue* slots = PushSlots(c, 3);
  if (slots == nullptr) return false;
  slots[0].tag = local >= 0 ? JS_TAG_LOCAL : base != 0 ? JS_TAG_OBJECT : JS_TAG_NULL;
  slots[0].word = local >= 0 ? local - c->frame.first_local : base;
  slots[0].runtime = rt;
  slots[1].tag = JS_TAG_NAME;
  slots[1].word = base != 0 ? KnownRecordWord(position) : 0;
  slots[1].atom = AddNameRef(name);
  slots[2].tag = JS_TAG_UNDEFINED;
  slots[2].word = 0;
  slots[2].number = 0;
  return true;
}

// The assignment that ends a fused reference to a local: the value on top
// goes into the local's slot and stays as the assignment's value. A call
// that has made its activation since stores into that instead, under the
// name of the reference.
bool OpStoreLocal(ScriptContext* c, const JsInstruction& instruction) {
  if (c->frame.window.count < 1) return Js_AbortScript(c), true;
  const JsValue value = Slots(c)[Top(c) - 1];
  const int32_t local = LocalSlotOfInstruction(c, instruction);
  if (local >= 0) {
    StoreTopInLocal(c, local, instruction.operands[1]);
    // Past what does nothing after it (a declaration, a fused reference),
    // counted as run.
    const int32_t passed = instruction.operands[1] & JS_ASSIGN_PASSED_MASK;
    c->frame.pc += 1 + passed;
    c->frame.window.conversion = 0;
    c->work += passed;
    return false;
  }
  const ScriptRuntime* rt = c->runtime;
  const int32_t at = instruction.operands[0];
  if (!IsFusedReference(rt, at) || c->frame.variables == 0) return Js_AbortScript(c), true;
  if (Js_PutValue(c, c->frame.variables, rt->instructions[at].atom, &value)) Next(c);
  return true;
}

// `new Object()` without arguments (every object literal) answers the
// object the construct makes, as the native would: made here, without a
// native frame, with the same depth limit, work count and completion.
// False when `function` is not that constructor.
bool ConstructPlainObject(ScriptContext* c, JsObject function) {
  const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(c->runtime, function);
  if (descriptor == nullptr || descriptor->step != Js_ObjectFunction ||
      descriptor->start != nullptr) {
    return false;
  }
  c->next_frame_kind = -1;
  if (c->frames.count > JS_MAX_SAVED_FRAMES) return Js_AbortScript(c), true;
  JsObject object = NewInstance(c, function);
  if (object == 0) return true;  // aborted
  ++c->work;                     // the native's one step
  Js_ClearCompletionValue(c);
  DropCallSlots(c);
  JsValueStack* w = &c->frame.window;
  if (w->callee_index >= 0 && w->callee_index < Top(c)) {
    SetOwned(c, w->callee_index, ObjectValue(c, object));
  }
  Js_AdjustLock(c->runtime, object, -1);
  ResetCall(w);
  return true;
}

// The value of the reference's name read from the record its reference
// noted, where that record is still the base's own plain value and the base
// reads its records itself; false where the general read must decide.
bool ReadKnownRecord(ScriptContext* c, JsObject base, const JsValue& name, JsValue* out) {
  const int32_t position = KnownRecord(name);
  if (position == 0) return false;
  ScriptRuntime* rt = c->runtime;
  if (ClassOf(rt, base)->get != Js_DefaultGet) return false;
  const JsPropertyRecord* record = Js_PropertyAt(&rt->properties, position);
  if (record->object != base || record->name != name.atom ||
      (record->attributes & JS_ATTR_DELETED) || record->value.tag == JS_TAG_DELAY) {
    return false;
  }
  *out = record->value;
  return true;
}

// A call of a member of a string primitive, [string, name, value slot]:
// where the name reads a String method (from String.prototype, as the
// wrapper's own records are only its length and characters), *function is
// that method and *string_this is set: it takes the primitive as `this`.
// Otherwise *string_this stays clear, and the call wraps the base as any
// other use of the reference does. 0 after aborting.
[[gnu::noinline]] int StringMethodOfBase(ScriptContext* c, int32_t callee, JsValue* function,
                                         bool* string_this) {
  if (Slots(c)[callee + 1].tag != JS_TAG_NAME || !KeepsStringBase(c, Slots(c)[callee])) return 1;
  ScriptRuntime* rt = c->runtime;
  const StrAtom name = Slots(c)[callee + 1].atom;
  const char first = Str_AtomLength(name) > 0 ? Str_AtomText(name)[0] : 0;
  if (name == rt->names.length || first == '-' || (first >= '0' && first <= '9')) return 1;
  const JsObject prototype = Js_BuiltinPrototype(c, JS_PROTO_STRING);
  if (Js_ContextIsStopped(c)) return 0;
  if (prototype == 0) return 1;
  // The prototype's own record where it holds the method: its class reads
  // only names of characters otherwise, which a method's name is not.
  JsValue found;
  const int32_t position = Js_FindProperty(rt, prototype, name);
  const JsPropertyRecord* own =
      position > 0 ? Js_PropertyAt(&rt->properties, position) : nullptr;
  if (own != nullptr && !(own->attributes & JS_ATTR_DELETED) && own->value.tag == JS_TAG_OBJECT) {
    found = own->value;
  } else {
    GetProperty(c, prototype, name, &found);
    if (Js_ContextIsStopped(c)) return 0;
  }
  if (found.tag != JS_TAG_OBJECT) return 1;
  JsObjectRecord* record = Js_ObjectRecord(rt, found.word);
  if (record->ops != &js_native_function_class) return 1;
  if (!(record->flags & JS_OBJ_STRING_METHOD_KNOWN)) {
    const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(rt, found.word);
    const bool method = descriptor != nullptr && descriptor->start == nullptr &&
                        Js_IsStringMethod(descriptor->step);
    record->flags |= JS_OBJ_STRING_METHOD_KNOWN | (method ? JS_OBJ_STRING_METHOD : 0);
  }
  if (!(record->flags & JS_OBJ_STRING_METHOD)) return 1;
  *function = found;
  *string_this = true;
  return 1;
}

// A native call answered by the native's frameless form (a Math function,
// a Date field, a String method on a primitive): the call's slots give way
// to the result as a finished call leaves them. True when done.
bool CallDirect(ScriptContext* c, JsObject function, const JsValue* self, int32_t count) {
  const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(c->runtime, function);
  if (descriptor == nullptr || descriptor->direct == nullptr) return false;
  JsValue out;
  if (!descriptor->direct(c, self, Slots(c) + Top(c) - count, count, &out)) return false;
  JsValueStack* w = &c->frame.window;
  const int32_t callee = w->callee_index;
  DropCallSlots(c);
  SetOwned(c, callee, out);
  ResetCall(w);
  return true;
}

// A call of a String method on a string primitive, [string, name, value
// slot, arguments], answered by the method's frameless form, where the
// name is String.prototype's own record holding that method (found through
// the positive cache): the call's slots give way to the result as a
// finished call leaves them. False where the general call decides (nothing
// changed then).
[[gnu::noinline]] bool CallStringMethod(ScriptContext* c, int32_t callee, int32_t count) {
  const JsValue* slots = Slots(c);
  if (slots[callee + 1].tag != JS_TAG_NAME || !KeepsStringBase(c, slots[callee])) return false;
  ScriptRuntime* rt = c->runtime;
  const StrAtom name = slots[callee + 1].atom;
  if (c->environment == nullptr) return false;
  const JsObject prototype = c->environment->prototypes[JS_PROTO_STRING];
  const int32_t position = Js_FindCachedProperty(&rt->properties, prototype, name);
  if (position == 0) return false;
  const JsPropertyRecord* own = Js_PropertyAt(&rt->properties, position);
  if (own->value.tag != JS_TAG_OBJECT) return false;
  // The wrapper's own records, its length and characters, would answer
  // those names first.
  const char first = Str_AtomLength(name) > 0 ? Str_AtomText(name)[0] : 0;
  if (name == rt->names.length || first == '-' || (first >= '0' && first <= '9')) return false;
  const JsObjectRecord* function = Js_ObjectRecord(rt, own->value.word);
  if (!(function->flags & JS_OBJ_STRING_METHOD) || function->ops != &js_native_function_class ||
      function->value.tag != JS_TAG_NATIVE) {
    return false;
  }
  const auto* descriptor = static_cast<const JsNativeDescriptor*>(function->value.native);
  if (descriptor == nullptr || descriptor->direct == nullptr) return false;
  const JsValue self = slots[callee];
  JsValue out;
  if (!descriptor->direct(c, &self, slots + Top(c) - count, count, &out)) return false;
  PopValues(c, count + 2);  // the arguments, the name and the value slot
  SetOwned(c, callee, out);
  Next(c);
  return true;
}

void OpCall(ScriptContext* c, int op, const JsInstruction& instruction) {
  int32_t count = instruction.word;
  int is_reference = instruction.operands[1] & 1;
  int32_t slots = is_reference ? 3 : 1;
  int32_t callee = Top(c) - count - slots;
  if (count < 0 || callee < c->frame.window.base) return (void)Js_AbortScript(c);
  JsValue function;
  JsObject self = 0;
  StrAtom name = nullptr;
  bool string_this = false;
  if (is_reference) {
    if (op == JSOP_CALL && Slots(c)[callee].tag == JS_TAG_STRING) {
      if (c->frame.window.pending_count < 0 && CallStringMethod(c, callee, count)) return;
      if (!StringMethodOfBase(c, callee, &function, &string_this)) return;
    }
    if (!string_this && !IsReference(c, callee) &&
        (Slots(c)[callee].tag != JS_TAG_STRING || !StringBaseWrapped(c, callee) ||
         !IsReference(c, callee))) {
      return (void)Js_AbortScript(c);
    }
    name = Slots(c)[callee + 1].atom;
    const int32_t local = ReferenceSlot(c, callee);
    if (string_this) {
      // The String method found: no wrapper, `this` stays the string.
    } else if (local >= 0) {
      function = Slots(c)[local];  // called on the global object, as from an activation
    } else {
      JsObject base = ResolvedBase(c, callee);
      if (base == 0) return;
      if (!ReadKnownRecord(c, base, Slots(c)[callee + 1], &function)) {
        GetMethod(c, base, name, &function);
      }
      self = base;
    }
    if (function.tag != JS_TAG_OBJECT) function = Js_Undefined();
  } else {
    function = Slots(c)[callee];
  }
  JsValueStack* w = &c->frame.window;
  w->pending_count = count;
  w->callee_index = callee;
  w->callee_slots = slots;
  Next(c);
  const JsClassOps* ops =
      function.tag == JS_TAG_OBJECT ? Js_ObjectRecord(c->runtime, function.word)->ops : nullptr;
  if (ops == nullptr || ops->call == nullptr || ops->construct == nullptr) {
    ResetCall(w);
    if (op == JSOP_CALL) {
      Js_ErrorNotFunction(c, name, &function);
    } else {
      Js_ErrorNotConstructor(c, name, &function);
    }
    return;
  }
  if (self == 0 || Js_ObjectRecord(c->runtime, self)->ops == &js_activation_class) {
    self = GlobalOf(c);
  }
  if (op == JSOP_CALL && ops->call == Js_NativeFunctionCall) {
    // A String method called on a primitive has it in the callee's slot.
    const JsValue this_value = string_this ? Slots(c)[callee] : Js_ObjectValue(c->runtime, self);
    if (CallDirect(c, function.word, &this_value, count)) return;
  }
  // The caller's code stays entered: a callee running the same code needs
  // no new lock, and any other callee enters its own code first.
  if (op == JSOP_CALL && ops->call == Js_ScriptFunctionCall) {
    // What the dispatch through the class would come to, without its steps.
    c->next_frame_kind = -1;
    // The callee's code is entered at once: the run goes on in it without
    // a turn of the loop's checks.
    int called = QuickCall(c, self, function.word, ArgumentSpan{Top(c) - count, count});
    if (called < 0) called = CallScript(c, JS_FRAME_CALL, self, function.word, &c->frame.window);
    if (called && c->runtime->entered_code != c->frame.code) EnterFrameCode(c);
  } else if (op == JSOP_CALL) {
    const int32_t depth = c->frames.count;
    if (Js_CallFunctionAt(c, self, function.word) && string_this && c->frames.count > depth) {
      c->frame.flags |= JS_FRAME_STRING_THIS;
    }
  } else if (count == 0 && ops->construct == Js_NativeFunctionConstruct &&
             ConstructPlainObject(c, function.word)) {
    return;
  } else {
    Js_ConstructFunctionAt(c, self, function.word);
  }
}

void OpFunction(ScriptContext* c, const JsInstruction& instruction) {
  ScriptRuntime* rt = c->runtime;
  MemHandle code = instruction.code;
  if (code == nullptr) return (void)Js_AbortScript(c);
  StrAtom name = Js_CodeName(code);
  MemHandle scope = c->frame.scope;
  JsObject holder = 0;
  if (name != nullptr && Js_CodeKind(code) == JS_CODE_EXPRESSION) {
    // A named function expression sees its own name in a scope of its own.
    holder = Js_NewPlainObject(c, JS_GEN_YOUNG);
    if (holder == 0) return;
    scope = Js_NewScopeNode(holder, scope);
    if (scope == nullptr) {
      Js_AdjustLock(rt, holder, -1);
      return (void)Js_AbortScript(c);
    }
  }
  JsObject function = Js_NewScriptFunction(c, JS_GEN_YOUNG, code, scope);
  if (holder != 0) Js_ReleaseScope(scope, -1);  // the function holds the node now
  if (function != 0 && holder != 0) {
    JsValue value = ObjectValue(c, function);
    Js_DefaultPut(c, holder, name, &value, JS_ATTR_READ_ONLY | JS_ATTR_DONT_DELETE);
  }
  if (holder != 0) Js_AdjustLock(rt, holder, -1);
  if (function == 0) return;
  int ok = PushOwned(c, ObjectValue(c, function));
  Js_AdjustLock(rt, function, -1);
  if (ok) Next(c);
}

void OpWith(ScriptContext* c) {
  if (c->frame.window.count < 1) return (void)Js_AbortScript(c);
  JsValue value = Slots(c)[Top(c) - 1];
  JsObject object = Js_ToObject(c, JS_GEN_YOUNG, &value);  // locked for the with block
  if (object == 0) return;
  MemHandle node = Js_NewScopeNode(object, c->frame.scope);
  if (node == nullptr) {
    Js_AdjustLock(c->runtime, object, -1);
    return (void)Js_AbortScript(c);
  }
  PopValues(c, 1);
  Next(c);
  if (!Js_PushBlockFrame(c)) {
    Js_ReleaseScope(node, -1);
    Js_AdjustLock(c->runtime, object, -1);
    return;
  }
  c->frame.scope = node;
  c->frame.kind = JS_FRAME_WITH;
}

void OpTry(ScriptContext* c, const JsInstruction& instruction) {
  Next(c);
  if (!Js_PushBlockFrame(c)) return;
  JsTryData* t = &c->frame.data.try_block;
  *t = JsTryData{};
  t->catch_pc = instruction.word;
  t->finally_pc = instruction.operands[0];
  t->saved_value = Js_Undefined();
  c->frame.kind = JS_FRAME_TRY;
}

void OpCatch(ScriptContext* c, const JsInstruction& instruction) {
  JsCallFrame* f = &c->frame;
  if (f->kind != JS_FRAME_TRY) return (void)Js_AbortScript(c);
  if (c->state != JS_STATE_UNCAUGHT) {
    SetPc(c, f->data.try_block.finally_pc);  // no exception: past the catch block
    return;
  }
  JsObject holder = Js_NewPlainObject(c, JS_GEN_YOUNG);  // locked for the catch block
  if (holder == 0) return;
  JsValue exception = c->completion;
  if (!Js_DefaultPut(c, holder, instruction.atom, &exception, JS_ATTR_DONT_DELETE)) {
    Js_AdjustLock(c->runtime, holder, -1);
    return;
  }
  MemHandle node = Js_NewScopeNode(holder, f->scope);
  if (node == nullptr) {
    Js_AdjustLock(c->runtime, holder, -1);
    return (void)Js_AbortScript(c);
  }
  f->scope = node;
  f->kind = JS_FRAME_CATCH;
  Js_ClearCompletionValue(c);
  c->state = JS_STATE_NORMAL;
  Next(c);
}

void OpForIn(ScriptContext* c) {
  int32_t at = ReferenceBelow(c, 4);
  if (at < 0) return;
  JsValue subject = Slots(c)[at + 3];
  JsObject object = Js_ToObject(c, JS_GEN_YOUNG, &subject);  // locked for the loop
  if (object == 0) return;
  JsValue base_value = Slots(c)[at];
  // A local the call keeps in a slot has no base object: 0 stands for it.
  JsObject base = base_value.tag == JS_TAG_OBJECT ? base_value.word
                  : base_value.tag == JS_TAG_LOCAL
                      ? (KeepsRegisters(c) ? 0 : c->frame.variables)
                      : GlobalOf(c);
  Js_AdjustLock(c->runtime, base, 1);
  StrAtom name = Slots(c)[at + 1].atom;  // its reference moves into the frame
  Slots(c)[at + 1] = Js_Undefined();
  PopValues(c, 4);
  Next(c);
  if (!Js_PushBlockFrame(c)) {
    Js_AdjustLock(c->runtime, object, -1);
    Js_AdjustLock(c->runtime, base, -1);
    Str_AtomAdjustRef(name, -1);
    return;
  }
  JsForInData* d = &c->frame.data.for_in;
  d->object = object;
  d->base = base;
  d->name = name;
  d->cursor = JsForInCursor{object, 0};
  c->frame.kind = JS_FRAME_FOR_IN;
}

void OpGetProp(ScriptContext* c, const JsInstruction& instruction) {
  if (c->frame.kind != JS_FRAME_FOR_IN) return (void)Js_AbortScript(c);
  JsForInData* d = &c->frame.data.for_in;
  StrAtom next = Js_NextForInName(c, d->object, &d->cursor);
  if (next == nullptr) {
    if (instruction.operands[0] == 0) {
      SetPc(c, instruction.word);
      DropWindow(c);
    } else {
      c->jump_target = instruction.word;
      c->jump_depth = instruction.operands[0];
      DropWindow(c);
      Js_Unwind(c, JS_UNWIND_JUMP);
    }
    return;
  }
  ScriptString text = Js_CopyAtomString(next);
  Str_AtomAdjustRef(next, -1);
  if (text == nullptr) return (void)Js_AbortScript(c);
  JsValue value = StringValue(text);
  d = &c->frame.data.for_in;
  int ok = 1;
  const int32_t local = d->base == 0 ? LocalSlotOf(c, d->name) : -1;
  if (local >= 0) {
    SetCopy(c, local, value);
  } else {
    ok = Js_PutValue(c, d->base != 0 ? d->base : c->frame.variables, d->name, &value);
  }
  Js_ReleaseValue(&value);
  if (ok) Next(c);
}

void OpJump(ScriptContext* c, int32_t target, int32_t frames, int32_t discard = 0) {
  DropWindow(c, discard);
  if (frames <= 0) {
    SetPc(c, target);
    return;
  }
  c->jump_target = target;
  c->jump_depth = frames;
  Js_Unwind(c, JS_UNWIND_JUMP);
}

void OpDelete(ScriptContext* c, const JsInstruction& instruction) {
  if (instruction.word & 1) {
    int32_t at = ReferenceBelow(c, 3);
    if (at < 0) return;
    JsValue base = Slots(c)[at];
    int result = 1;
    if (ReferenceSlot(c, at) >= 0) {
      result = 0;  // a variable cannot be deleted
    } else if (base.tag == JS_TAG_OBJECT || base.tag == JS_TAG_LOCAL) {
      result = Js_DeleteProperty(c, ResolvedBase(c, at), Slots(c)[at + 1].atom);
    }
    PopValues(c, 3);
    if (PushOwned(c, Js_Bool(result))) Next(c);
    return;
  }
  if (c->frame.window.count < 1) return (void)Js_AbortScript(c);
  SetOwned(c, Top(c) - 1, Js_Bool(1));
  Next(c);
}

void OpTypeOf(ScriptContext* c, const JsInstruction& instruction) {
  const char* text;
  int32_t drop;
  if (instruction.word & 1) {
    int32_t at = ReferenceBelow(c, 3);
    if (at < 0) return;
    JsValue base = Slots(c)[at];
    text = "undefined";
    if (base.tag == JS_TAG_OBJECT || base.tag == JS_TAG_LOCAL) {
      JsValue got;
      if (!GetReference(c, at, &got)) return;
      text = Js_TypeOfText(&got);
      Js_DropUnownedString(&got);  // a host's new text nobody holds
    }
    drop = 3;
  } else {
    if (c->frame.window.count < 1) return (void)Js_AbortScript(c);
    JsValue value = Slots(c)[Top(c) - 1];
    text = Js_TypeOfText(&value);
    drop = 1;
  }
  PopValues(c, drop);
  // The answer's string is the runtime's shared one: typeof in a loop makes
  // none.
  ScriptString string = Js_TypeOfString(c->runtime, text);
  if (string == nullptr) return (void)Js_AbortScript(c);
  if (PushOwned(c, StringValue(string))) Next(c);
}

void OpInitProperty(ScriptContext* c) {
  int32_t at = Top(c) - 3;
  if (c->frame.window.count < 3 || Slots(c)[at].tag != JS_TAG_OBJECT) {
    return (void)Js_AbortScript(c);
  }
  JsValue key = Slots(c)[at + 1];
  StrAtom name = Js_KeyToAtom(c->runtime, &key);
  if (name == nullptr) return (void)Js_AbortScript(c);
  JsValue value = Slots(c)[at + 2];
  int ok = Js_PutValue(c, Slots(c)[at].word, name, &value);
  Str_AtomAdjustRef(name, -1);
  if (!ok) return;
  PopValues(c, 2);
  Next(c);
}

// "===" and "!==" on two integers, objects, null or undefined (a test for
// the end of a list or a tree, a count against a bound): the same tag and,
// but for null and undefined, the same word; nothing to release. True when
// done. In the loop itself, and kept that small.
[[gnu::always_inline]] inline bool StrictCompareInLine(ScriptContext* c, int op) {
  if (c->frame.window.count < 2) return false;
  JsValue* const operands = Slots(c) + Top(c) - 2;
  const uint32_t left = operands[0].tag, right = operands[1].tag;
  constexpr uint32_t kPlain = (1u << JS_TAG_INT) | (1u << JS_TAG_UNDEFINED) |
                              (1u << JS_TAG_NULL) | (1u << JS_TAG_OBJECT);
  if ((left | right) >= 32 || (((1u << left) | (1u << right)) & ~kPlain) != 0) return false;
  const bool equal = left == right && (operands[0].word == operands[1].word ||
                                       left == JS_TAG_UNDEFINED || left == JS_TAG_NULL);
  --c->frame.window.count;
  --c->stack.count;
  StoreSmallResult(operands, Js_Bool(equal == (op == JSOP_STRICT_EQ)));
  Next(c);
  return true;
}

// "===" and "!==" on the two top values past the cases answered in line:
// true when the loop's checks are due (only after an abort).
[[gnu::noinline]] bool StrictCompare(ScriptContext* c, int op) {
  if (c->frame.window.count < 2) return Js_AbortScript(c), true;
  const int32_t l = Top(c) - 2;
  JsValue* const operands = Slots(c) + l;
  if (operands[0].tag == JS_TAG_STRING && operands[1].tag == JS_TAG_STRING) {
    // Two strings (a tag against a literal): their texts decide, and both
    // references go (freeing moves no block).
    JsValue left = operands[0], right = operands[1];
    const bool equal = left.string == right.string || Js_StringEquals(left.string, right.string);
    --c->frame.window.count;
    --c->stack.count;
    operands[0] = Js_Bool(equal == (op == JSOP_STRICT_EQ));
    Js_ReleaseCountedValue(&left);
    Js_ReleaseCountedValue(&right);
    Next(c);
    return false;
  }
  const bool equal = Js_StrictEquals(&Slots(c)[l], &Slots(c)[l + 1], nullptr) != 0;
  PopValues(c, 1);
  SetOwned(c, l, Js_Bool(equal == (op == JSOP_STRICT_EQ)));
  Next(c);
  return false;
}

// Pops the value on top (the window holds one) and answers its truth.
[[gnu::always_inline]] inline int PopTruth(ScriptContext* c) {
  const JsValue top = Slots(c)[Top(c) - 1];
  if (top.tag == JS_TAG_BOOLEAN) {
    // A comparison's result, which holds nothing to release.
    --c->frame.window.count;
    --c->stack.count;
    return top.word != 0;
  }
  const int truth = Js_ToBoolean(&top);
  PopValues(c, 1);
  return truth;
}

// Executes the instruction at pc, read in place from the entered code's
// locked instructions: the operations that may leave that code (a call, a
// conversion, a getter) are given a copy, as the block may move once left.
// True when the loop's checks are due; false for an instruction that only
// moved values within the frame and stepped to the next. Instructions run
// together count as one for the loop's stride (which then only ever steps
// down by one, a test the compiler keeps to a decrement) and add the others
// to the work themselves.
[[gnu::always_inline]] inline bool Execute(ScriptContext* c, const JsInstruction& instruction) {
  const int op = static_cast<int>(instruction.tag);
  // A name or string the unit does not have aborts (tested where used: the
  // other instructions need not read it).
  switch (op) {
    case JSOP_STRING:
      if (instruction.atom == nullptr) return Js_AbortScript(c), true;
      if (!PushCopy(c, instruction)) return true;
      Next(c);
      return false;
    case JSOP_INTEGER:
      // The literal's own operands may name an operator that follows.
      if (instruction.operands[0] != 0) {
        if (const int32_t done = RunFusedConstant(c, instruction)) {
          c->work += done - 1;
          return false;
        }
      }
      if (!PushOwned(c, Js_Int(instruction.word))) return true;
      Next(c);
      return false;
    case JSOP_NAN:
    case JSOP_INFINITY:
    case JSOP_NEG_INFINITY:
    case JSOP_DOUBLE:
    case JSOP_NEG_ZERO:
    case JSOP_UNDEFINED:
    case JSOP_NULL:
    case JSOP_BOOLEAN:
    case JSOP_STRING_REF:
    case JSOP_OBJECT:
      if (!PushCopy(c, instruction)) return true;
      Next(c);
      return false;
    case JSOP_DOTID:
      if (instruction.atom == nullptr) return Js_AbortScript(c), true;
      if (PushOwned(c, NameValue(AddNameRef(instruction.atom)))) Next(c);
      return true;
    case JSOP_ID:
    name_read: {
      if (instruction.atom == nullptr) return Js_AbortScript(c), true;
      // A local is pushed in line; any other name goes through the scopes.
      const int32_t local = LocalSlotOfInstruction(c, instruction);
      if (local < 0) return OpId(c, JsInstruction(instruction)), true;
      if (!PushCopy(c, Slots(c)[local])) return true;
      Next(c);
      return false;
    }
    // The fused reads of locals, each form run by its own function; a call
    // that has made its activation reads the name there, as a plain read
    // does.
#define JS_FUSED_READ_CASES(number, name)                           \
    case JS_FUSED_TAG_BASE + JS_FUSED_LOCAL_CONSTANT * 32 + number: \
    case JS_FUSED_TAG_BASE + JS_FUSED_LOCAL_LOCAL * 32 + number:    \
    case JS_FUSED_TAG_BASE + JS_FUSED_TOP_LOCAL * 32 + number:
      JS_FUSED_OPERATOR_LIST(JS_FUSED_READ_CASES)
#undef JS_FUSED_READ_CASES
      if (!KeepsRegisters(c)) goto name_read;
      return kFusedReads[op - JS_FUSED_TAG_BASE](c, instruction);
    case JSOP_LEFTID:
      if (instruction.atom == nullptr) return Js_AbortScript(c), true;
      // A fused reference to a local: its assignment stores by slot.
      if (instruction.word & (int32_t{JS_LOCAL_FUSED} | int32_t{JS_LOCAL_COMPOUND})) {
        if (instruction.word & JS_LOCAL_FUSED) return Next(c), false;
        return OpCompoundLocalRead(c, instruction);
      }
      return OpLeftId(c, JsInstruction(instruction));
    case JSOP_CASE: {
      if (c->frame.window.count < 2) return Js_AbortScript(c), true;
      JsValue a = Slots(c)[Top(c) - 2];
      JsValue b = Slots(c)[Top(c) - 1];
      if (Js_StrictEquals(&a, &b, nullptr)) {
        DropWindow(c, 2);
        SetPc(c, instruction.word);
      } else {
        PopValues(c, 1);
        Next(c);
      }
      return true;
    }
    case JSOP_CATCH:
      if (instruction.atom == nullptr) return Js_AbortScript(c), true;
      return OpCatch(c, JsInstruction(instruction)), true;
    case JSOP_DELETE:
      return OpDelete(c, JsInstruction(instruction)), true;
    case JSOP_FINALLY:
      if (c->frame.kind == JS_FRAME_CATCH) PopScopeNode(c);
      if (c->frame.kind != JS_FRAME_CATCH && c->frame.kind != JS_FRAME_TRY) {
        return Js_AbortScript(c), true;
      }
      c->frame.kind = JS_FRAME_FINALLY;
      Next(c);
      return true;
    case JSOP_FOR:
      Next(c);
      return false;
    case JSOP_VAR: {
      // A declaration is no work at run time, nor is the fused reference to
      // a local that its initialiser may start with: both are passed at once.
      const ScriptRuntime* rt = c->runtime;
      const int32_t next = c->frame.pc + 1;
      if (next < rt->instruction_count && rt->instructions[next].tag == JSOP_LEFTID &&
          (rt->instructions[next].word & JS_LOCAL_FUSED)) {
        ++c->frame.pc;
      }
      Next(c);
      return false;
    }
    case JSOP_FUNCTION:
      return OpFunction(c, JsInstruction(instruction)), true;
    case JSOP_NEW:
    case JSOP_CALL:
      return OpCall(c, op, JsInstruction(instruction)), true;
    case JSOP_RETURN:
      // The caller's code is entered here, so that the run goes on in it
      // without a turn of the loop's checks.
      if (!QuickReturn(c, true)) Js_UnwindTop(c, JS_UNWIND_RETURN);
      if (c->runtime->entered_code != c->frame.code) EnterFrameCode(c);
      return true;
    case JSOP_THROW:
      return Js_UnwindTop(c, JS_UNWIND_THROW), true;
    case JSOP_END_OF_CODE:
      if (!QuickReturn(c, false)) Js_UnwindTop(c, JS_UNWIND_END);
      if (c->runtime->entered_code != c->frame.code) EnterFrameCode(c);
      return true;
    case JSOP_THIS: {
      JsObject self = c->frame.self;
      if (PushOwned(c, self != 0 ? ObjectValue(c, self) : Js_Undefined())) Next(c);
      return true;
    }
    case JSOP_TRY:
      return OpTry(c, JsInstruction(instruction)), true;
    case JSOP_TYPEOF:
      return OpTypeOf(c, JsInstruction(instruction)), true;
    case JSOP_WITH:
      return OpWith(c), true;
    case JSOP_NOT:
    case JSOP_POS:
    case JSOP_NEG:
    case JSOP_BITNOT:
    case JSOP_VOID:
      return OpUnary(c, op), true;
    case JSOP_PRE_INC:
    case JSOP_PRE_DEC:
    case JSOP_POST_INC:
    case JSOP_POST_DEC:
      if (instruction.word & JS_LOCAL_FUSED) {
        return OpIncrementLocal(c, op, JsInstruction(instruction));
      }
      return OpIncrement(c, op), true;
    case JSOP_ASSIGN:
      if (instruction.word & JS_LOCAL_FUSED) return OpStoreLocal(c, JsInstruction(instruction));
      if (DenseElementStore(c)) return false;
      return OpAssign(c), true;
    case JSOP_MOD_ASSIGN:
    case JSOP_BITAND_ASSIGN:
    case JSOP_MUL_ASSIGN:
    case JSOP_ADD_ASSIGN:
    case JSOP_SUB_ASSIGN:
    case JSOP_DIV_ASSIGN:
    case JSOP_LSH_ASSIGN:
    case JSOP_RSH_ASSIGN:
    case JSOP_URSH_ASSIGN:
    case JSOP_BITXOR_ASSIGN:
    case JSOP_BITOR_ASSIGN:
      if (instruction.word & JS_LOCAL_FUSED) return OpCompoundLocal(c, op, instruction);
      return OpCompoundAssign(c, op, JsInstruction(instruction)), true;
    case JSOP_GETMEMBER:
      if (ElementRead(c)) return true;
      return OpBinary(c, op), true;
    case JSOP_IN:
    case JSOP_INSTANCEOF:
    case JSOP_COMMA:
      // An object and an integer here are no element read: "," keeps the
      // right value, "in" and "instanceof" test (and may throw).
      return OpBinary(c, op), true;
    case JSOP_MEMBER_REF:
      if (ElementReference(c)) return false;
      return OpBinary(c, op), true;
    case JSOP_DIV:
      if (BinaryOnNumbers<JSOP_DIV>(c)) return false;
      return OpBinary(c, op), true;
    // Each operator its own case: the integer path is then made for the
    // one operator, with no second dispatch on it.
#define JS_INTEGER_OPERATOR_CASE(name)                                   \
    case name:                                                           \
      if (BinaryOnIntegers(c, name) || BinaryOnNumbers<name>(c)) return false; \
      return OpBinary(c, name), true;
      JS_INTEGER_OPERATOR_CASE(JSOP_NE)
      JS_INTEGER_OPERATOR_CASE(JSOP_MOD)
      JS_INTEGER_OPERATOR_CASE(JSOP_BITAND)
      JS_INTEGER_OPERATOR_CASE(JSOP_MUL)
      JS_INTEGER_OPERATOR_CASE(JSOP_LT)
      JS_INTEGER_OPERATOR_CASE(JSOP_LSH)
      JS_INTEGER_OPERATOR_CASE(JSOP_LE)
      JS_INTEGER_OPERATOR_CASE(JSOP_EQ)
      JS_INTEGER_OPERATOR_CASE(JSOP_GT)
      JS_INTEGER_OPERATOR_CASE(JSOP_GE)
      JS_INTEGER_OPERATOR_CASE(JSOP_RSH)
      JS_INTEGER_OPERATOR_CASE(JSOP_URSH)
      JS_INTEGER_OPERATOR_CASE(JSOP_BITXOR)
      JS_INTEGER_OPERATOR_CASE(JSOP_BITOR)
      JS_INTEGER_OPERATOR_CASE(JSOP_ADD)
      JS_INTEGER_OPERATOR_CASE(JSOP_SUB)
#undef JS_INTEGER_OPERATOR_CASE
    case JSOP_STRICT_EQ:
    case JSOP_STRICT_NE:
      // Converts nothing and calls nothing: only an abort needs the checks.
      if (StrictCompareInLine(c, op)) return false;
      return StrictCompare(c, op);
    // The jumps within the frame need the loop's checks only when the step
    // limit (a backward jump) or a short stack stopped the script.
    case JSOP_AND:
    case JSOP_OR: {
      if (c->frame.window.count < 1) return Js_AbortScript(c), true;
      JsValue top = Slots(c)[Top(c) - 1];
      if (Js_ToBoolean(&top) == (op == JSOP_AND)) {
        PopValues(c, 1);
        Next(c);
      } else {
        SetPc(c, instruction.word);
      }
      return Stopped(c);
    }
    case JSOP_COND: {
      if (c->frame.window.count < 1) return Js_AbortScript(c), true;
      if (PopTruth(c)) {
        Next(c);
      } else {
        SetPc(c, instruction.word);
      }
      return Stopped(c);
    }
    case JSOP_JUMP_ELSE:
      return SetPc(c, instruction.word), Stopped(c);
    case JSOP_INIT_PROP:
      return OpInitProperty(c), true;
    case JSOP_JMP: {
      // A jump that leaves block frames unwinds them (finally blocks run).
      const bool leaves = instruction.operands[0] > 0;
      OpJump(c, instruction.word, instruction.operands[0], instruction.operands[1]);
      return leaves || Stopped(c);
    }
    case JSOP_JT:
    case JSOP_JF: {
      if (c->frame.window.count < 1) return Js_AbortScript(c), true;
      const int truth = PopTruth(c);
      if (truth == (op == JSOP_JT)) {
        const bool leaves = instruction.operands[0] > 0;
        OpJump(c, instruction.word, instruction.operands[0]);
        return leaves || Stopped(c);
      }
      Next(c);
      return false;
    }
    case JSOP_POP_WITH:
      if (c->frame.kind != JS_FRAME_WITH) return Js_AbortScript(c), true;
      Js_Unwind(c, JS_UNWIND_WITH);
      Next(c);
      return true;
    case JSOP_POP_FINALLY: {
      int32_t kind = c->frame.kind;
      if (kind != JS_FRAME_TRY && kind != JS_FRAME_CATCH && kind != JS_FRAME_FINALLY) {
        return Js_AbortScript(c), true;
      }
      if (kind == JS_FRAME_CATCH) PopScopeNode(c);
      c->frame.kind = JS_FRAME_FINALLY;
      return Js_Unwind(c, JS_UNWIND_FINALLY), true;
    }
    case JSOP_FORIN:
      return OpForIn(c), true;
    case JSOP_GETPROP:
      return OpGetProp(c, JsInstruction(instruction)), true;
    case JSOP_FETCH:
      return OpFetch(c), true;
    default:
      return Js_AbortScript(c), true;  // not an instruction
  }
}

// Native frames: step the native until it ends, calls, suspends or the
// quota is spent. Each step counts as one unit of the context's work.
// True when the clock was read after the last step and the quota is not
// spent (the loop then need not read it again); false when that step ended
// the frame or started a call, none ran, or the quota is spent: the clock
// is then due.
bool RunNative(ScriptContext* c, uint32_t deadline) {
  Js_LeaveCode(c);
  const int32_t depth = c->frames.count;
  JsCallFrame* f = &c->frame;
  if (!(f->flags & JS_FRAME_STARTED)) {
    f->flags |= JS_FRAME_STARTED;
    const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(c->runtime, f->function);
    if (descriptor != nullptr && descriptor->start != nullptr && f->native == descriptor->step) {
      descriptor->start(c, f->self, f->function, &f->window, descriptor->start_argument);
      if (c->frames.count != depth) return false;
    }
  }
  bool read = false;
  while (c->frames.count == depth && f->native != nullptr && !Js_ContextIsStopped(c) &&
         !(f->flags & (JS_FRAME_SUSPEND | JS_FRAME_ABORT))) {
    f->native(c, f->self, f->function, &f->window);
    ++c->work;
    if (c->frames.count != depth) return false;  // it returned or started a call
    if (++f->steps > JS_MAX_STEPS) return false;  // the loop aborts it
    read = true;
    if (static_cast<int32_t>(Port_GetEngineTicks() - deadline) >= 1) return false;
  }
  return read;
}

}  // namespace

int Js_Interpret(ScriptContext* c, int32_t quota) {
  if (!Js_ContextIsRunning(c)) return JS_RUN_DONE;
  ScriptRuntime* rt = c->runtime;
  JsCallFrame* f = &c->frame;
  if (f->flags & (JS_FRAME_SUSPEND | JS_FRAME_ABORT)) {
    int result = (f->flags & JS_FRAME_SUSPEND) ? JS_RUN_AGAIN : JS_RUN_NATIVE_ABORT;
    f->flags &= ~(JS_FRAME_SUSPEND | JS_FRAME_ABORT);
    return result;
  }
  Js_EnterCode(c);
  const uint32_t began = Port_GetEngineTicks();
  const uint32_t deadline = began + static_cast<uint32_t>(quota < 0 ? 0 : quota);
  int result = JS_RUN_DONE;
  uint64_t executed = 0;  // instructions, added to the context's work at the end
  // Instructions left before the next clock read (the first instruction
  // never reads it); 1 after a native ran.
  int32_t countdown = JS_CLOCK_STRIDE + 1;
  static_assert(JS_STATE_THROWING < JS_STATE_ABORTED, "the last two states stop the run");
  while (Js_ContextIsRunning(c)) {
    if (c->state >= JS_STATE_THROWING) {
      if (c->state != JS_STATE_THROWING) break;  // aborted
      c->state = JS_STATE_NORMAL;
      Js_Unwind(c, JS_UNWIND_THROW);
      continue;
    }
    if (--countdown <= 0) {
      if (static_cast<int32_t>(Port_GetEngineTicks() - deadline) >= 1) {
        result = JS_RUN_AGAIN;
        break;
      }
      countdown = JS_CLOCK_STRIDE;
    }
    if (f->native != nullptr) {
      // A frame whose steps were used up before it ran (backward jumps
      // abort as they pass the limit) or by the native's own steps.
      if (!Js_CheckStepLimit(c)) continue;
      // A native may have run long: the clock is read once after it, by the
      // native's own steps or else next in the loop.
      countdown = RunNative(c, deadline) ? JS_CLOCK_STRIDE : 1;
      if (!Js_CheckStepLimit(c)) continue;
    } else {
      // Entered code always has its instructions (or none at all, which
      // the bounds below turn into an abort).
      if (rt->entered_code != f->code) EnterFrameCode(c);
      // The instructions of one code run back to back until one leaves
      // something for the checks above: a throw or abort, another frame's
      // code or a native, a suspension, the end of the run, or the stride.
      // Each instruction run counts down once, but the one that stops the
      // run: the count of those run comes from the countdown afterwards.
      const int32_t budget = countdown;
      int32_t stopped_by = 0;
      do {
        if (static_cast<uint32_t>(f->pc) >= static_cast<uint32_t>(rt->instruction_count)) {
          Js_AbortScript(c);  // ran off the code
          break;
        }
        // An instruction that only moved values within the frame needs none.
        if (!Execute(c, rt->instructions[f->pc])) continue;
        if (c->state >= JS_STATE_THROWING || rt->entered_code != f->code || f->native != nullptr ||
            (f->flags & (JS_FRAME_SUSPEND | JS_FRAME_ABORT)) || f->kind <= JS_FRAME_BASE) {
          stopped_by = 1;
          break;
        }
      } while (--countdown > 0);
      executed += static_cast<uint32_t>(budget - countdown + stopped_by);
    }
    if (f->flags & (JS_FRAME_SUSPEND | JS_FRAME_ABORT)) {
      result = (f->flags & JS_FRAME_SUSPEND) ? JS_RUN_AGAIN : JS_RUN_NATIVE_ABORT;
      f->flags &= ~(JS_FRAME_SUSPEND | JS_FRAME_ABORT);
      break;
    }
  }
  Js_LeaveCode(c);
  Js_ReleaseHeldCodes(rt);
  c->work += executed;
  if (c->state == JS_STATE_ABORTED) result = JS_RUN_ABORTED;
  return result;
}
