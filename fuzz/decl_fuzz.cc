// Drives random sequences of declaration-block work (writers with every
// setter, puts of any property id and value kind, inheritance, merges, puts
// with level, copies in place, assignments, releases, comparisons and the
// getters) and after each stored block checks its layout, its presence mask
// and that no two distinct stored blocks hold the same bytes.
#include <cstdint>
#include <cstring>

#include "fuzz/containers_fuzz_input.h"
#include "style/css_vocabulary.h"
#include "style/decl_getters.h"

namespace {

// Slot indexes are input values taken modulo this count, so they stay in range, and operations
// that draw two slots may draw the same one twice.
constexpr int kSlots = 12;

DeclBlock* Peek(DeclStore* store, CellRef ref) {
  return reinterpret_cast<DeclBlock*>(Coll_CellPeek(&store->pool, ref));
}

// Walks the records that follow the block header up to the end record, rebuilding the presence
// mask on the way to compare with the stored one. An empty slot (zero ref) passes. The used count
// includes 8 bytes for the end record but not the header, so a block without declarations has used
// == 8 and the walk stops at offset 0.
void CheckBlock(DeclStore* store, CellRef ref) {
  if (!ref) return;
  DeclBlock* block = Peek(store, ref);
  Require(block->ref_count > 0);
  Require(block->used >= 8 &&
          static_cast<int32_t>(sizeof(DeclBlock)) + block->used <= CSS_BLOCK_MAX);
  uint32_t presence[3] = {};
  int32_t at = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(block + 1);
  for (;;) {
    auto* r = reinterpret_cast<DeclarationRecord*>(bytes + at);
    if (r->property == CSS_PROPERTY_END) break;
    // The kind must be known good before Css_RecordSize turns it into the step to the next record.
    Require(r->property < CSS_PROPERTY_COUNT && r->kind <= CSS_KIND_RECT);
    Css_PresenceAdd(presence, r->property);
    at += Css_RecordSize(r->kind);
    // Keeps room for one more 8-byte record, so the next turn of the loop reads its property
    // inside the used bytes.
    Require(at + 8 <= block->used);
  }
  Require(at + 8 == block->used && presence[0] == block->presence[0] &&
          presence[1] == block->presence[1] && presence[2] == block->presence[2]);
}

// A record built from the input; text and URL records name a real atom.
void TakeRecord(FuzzInput* in, DeclRecordBuffer* b, const StrAtom atoms[2]) {
  // Fills the whole buffer with input first, then narrows property to 0..95 and kind to 0..12.
  // Neither is checked here against CSS_PROPERTY_COUNT or CSS_KIND_RECT: the put with level gets
  // the record as it is, while the copying branch in Write filters it.
  for (auto& word : b->words) word = static_cast<uint64_t>(in->Take32()) << 32 | in->Take32();
  b->record.property = static_cast<uint8_t>(in->Take() % 96);
  b->record.kind = static_cast<uint8_t>(in->Take() % 13);
  if (b->record.kind == CSS_KIND_TEXT || b->record.kind == CSS_KIND_URL) {
    uint32_t which = in->Take() % 3;
    StrAtom atom = which < 2 ? atoms[which] : nullptr;
    // The random words must not be taken for an atom pointer, so the pointer at offset 8 is
    // replaced by one of the two atoms or null, and bytes 4 to 7 are cleared.
    std::memset(reinterpret_cast<uint8_t*>(b) + 4, 0, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(b) + 8, &atom, sizeof(atom));
  }
}

// Runs one writer from begin to end or abort. Parent and destination are drawn separately and may
// be the same slot or empty.
void Write(FuzzInput* in, DeclStore* store, CellRef* refs, const StrAtom atoms[2]) {
  CellRef* destination = &refs[in->Take() % kSlots];
  CellRef parent = refs[in->Take() % kSlots];
  DeclWriter w;
  Require(Css_BeginDeclWrite(&w, store, destination, parent, static_cast<uint8_t>(in->Take())));
  // About one writer in eight gets a small limit, a multiple of 8 from 40 to 40 + 63 * 8 = 544, so
  // that running out of room is exercised too.
  if (in->Take() % 8 == 0) w.limit = 40 + static_cast<int32_t>(in->Take() % 64) * 8;
  for (uint32_t steps = in->Take() % 24; steps > 0 && !in->Done(); steps--) {
    int32_t id = static_cast<int32_t>(in->Take() % 96);
    int32_t flags = static_cast<int32_t>(in->Take());
    int32_t keyword = static_cast<int32_t>(in->Take());
    int32_t value = in->Take32();
    DeclRecordBuffer b;
    uint32_t out_flags;
    switch (in->Take() % 12) {
      case 0: {
        DeclarationRecord* r =
            Css_PutDeclaration(&w, id, static_cast<int32_t>(in->Take() % 13), flags, keyword);
        // The put may return null, and a text or URL record holds an atom that a raw number must
        // not overwrite.
        if (r && r->kind != CSS_KIND_TEXT && r->kind != CSS_KIND_URL) {
          r->value = static_cast<uint32_t>(value);
        }
        break;
      }
      case 1:
        Css_SetKeyword(&w, id, flags, keyword);
        break;
      case 2:
        Css_SetNumber(&w, id, flags, keyword, value);
        break;
      case 3:
        Css_SetColor(&w, id, flags, keyword, static_cast<uint32_t>(value));
        break;
      case 4:
        Css_SetString(&w, id, flags, keyword, atoms[value & 1]);
        break;
      case 5:
        Css_SetPair(&w, id, flags, keyword, value, ~value, flags & 7, keyword & 7);
        break;
      case 6:
        Css_SetFlagBits(&w, id, flags, static_cast<uint32_t>(value), keyword & 1);
        break;
      case 7:
        Css_InheritDeclarations(&w);
        break;
      case 8:
        Css_InheritProperty(&w, id);
        break;
      case 9:
        Css_MergeDeclarations(&w, refs[in->Take() % kSlots]);
        break;
      case 10: {
        TakeRecord(in, &b, atoms);
        int level = Css_PutDeclarationWithLevel(&w, &b.record, &out_flags);
        Require(level >= 0 && level <= CSS_CHANGE_REBUILD && out_flags <= 1);
        break;
      }
      default: {
        TakeRecord(in, &b, atoms);
        if (b.record.property < CSS_PROPERTY_COUNT && b.record.kind <= CSS_KIND_RECT) {
          Css_CopyDeclaration(&w, &b.record, static_cast<uint8_t>(flags));
        }
        break;
      }
    }
  }
  // Every writer is closed by exactly one of these calls; only a stored result has its layout
  // checked.
  if (in->Take() % 6 == 0) {
    Css_AbortDeclWrite(&w);
  } else {
    Require(Css_EndDeclWrite(&w) == 1);
    CheckBlock(store, *destination);
  }
}

// The values read are discarded: the getters only have to cope with whatever the slot holds,
// including nothing.
void ReadAll(DeclStore* store, CellRef* ref) {
  DeclIterator iter;
  Css_DeclIterBeginLocked(&iter, ref, store);
  int32_t widths[4], h, v, value;
  uint8_t styles[4], unit;
  uint32_t colors[4];
  StrAtom text;
  CssFontRecord font;
  static const int32_t speeds[3] = {1, 2, 3};
  Css_GetBorderWidthsFramed(&iter, 0x7E, widths, styles);
  Css_GetBorderColors(&iter, colors);
  Css_GetBorderSpacing(&iter, &h, &v);
  Css_GetLineHeight(&iter, &h, &v);
  Css_GetVerticalAlign(&iter, &value, &unit);
  Css_GetBackgroundPosition(&iter, 1, &unit);
  Css_GetFont(&iter, &text, &font);
  Css_GetShortcutKey(&iter, &text);
  Css_GetMarqueeSpeed(&iter, speeds);
  Css_GetTextDecoration(&iter);
  Css_GetCellVerticalAlign(&iter);
  Css_DeclIterEnd(&iter);
  DeclRecordBuffer b;
  // The property is set before the call; the rest of the buffer is left unset.
  b.record.property = CSS_PROP_CLIP;
  Css_GetElementDeclarationRaw(*ref, store, &b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  DeclStore store;
  Require(Css_InitDeclStore(&store, nullptr, nullptr) == 1);
  StrAtom atoms[2] = {Str_AtomFromCStr("a"), Str_AtomFromCStr("bb")};
  CellRef refs[kSlots] = {};
  FuzzInput in{data, size};
  while (!in.Done()) {
    CellRef* a = &refs[in.Take() % kSlots];
    // A copy of the ref, while a points at the slot itself, so operations can replace what the
    // slot holds.
    CellRef b = refs[in.Take() % kSlots];
    uint32_t flags;
    switch (in.Take() % 7) {
      case 0:
      case 1:
        Write(&in, &store, refs, atoms);
        break;
      case 2:
        Css_ReleaseBlock(a, &store);
        break;
      case 3:
        Css_AssignBlock(a, b, &store);
        break;
      case 4: {
        int level = Css_CompareBlocks(*a, b, &store, &flags);
        Require(level >= 0 && level <= CSS_CHANGE_REBUILD);
        Require(Css_BlocksEqual(*a, b, &store) == Css_BlocksEqual(b, *a, &store));
        // Two slots with the same ref, both empty included, must compare as no change.
        if (*a == b) Require(level == 0 && Css_BlocksEqual(*a, b, &store));
        break;
      }
      case 5: {
        DeclIterator iter;
        DeclarationRecord* r = Css_DeclCopyBegin(&iter, a, &store);
        // Edits the record in place through the copy iterator, leaving atoms alone.
        // Css_DeclCopyEnd runs even when no record came back, and the slot is read again only
        // after it.
        if (r && r->kind != CSS_KIND_TEXT && r->kind != CSS_KIND_URL) r->value ^= in.Take();
        Css_DeclCopyEnd(&iter);
        CheckBlock(&store, *a);
        break;
      }
      default:
        ReadAll(&store, a);
        break;
    }
    // Equal bytes are one block.
    for (int i = 0; i < kSlots; i++) {
      for (int j = 0; j < kSlots; j++) {
        if (!refs[i] || !refs[j] || refs[i] == refs[j]) continue;
        DeclBlock* x = Peek(&store, refs[i]);
        DeclBlock* y = Peek(&store, refs[j]);
        // Sizes are compared first, so memcmp runs only when the length holds for both blocks. The
        // comparison starts after the headers, leaving reference counts out of it.
        Require(x->used != y->used || std::memcmp(x + 1, y + 1, x->used) != 0);
      }
    }
  }
  // Order matters: with every slot released the pool must have no live cells, which has to be
  // checked before the store is freed.
  for (CellRef& ref : refs) Css_ReleaseBlock(&ref, &store);
  Require(store.pool.live_cells == 0);
  Css_FreeDeclStore(&store);
  // Only the reference taken at the start may remain; a higher count would mean that a block or
  // writer kept one.
  Require(static_cast<StrAtomBlock*>(*atoms[0])->ref_count == 1);
  Str_AtomRelease(atoms[0]);
  Str_AtomRelease(atoms[1]);
  return 0;
}
