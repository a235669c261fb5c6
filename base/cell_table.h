// A map from cell references to small values by open addressing in one
// array: tables of tens of thousands of records (the elements of a long
// line, the kept answers of a render tree) where a standard map's node per
// entry costs more memory and time than the lookups. Key 0 is the empty
// slot and is never stored; the table is at most three quarters full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/cell_pool.h"

template <typename Value>
class CellTable {
 public:
  // The value of `key`, or null.
  const Value* Find(CellRef key) const {
    if (!key || slots_.empty()) return nullptr;
    for (size_t at = Home(key);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.key == key) return &slot.value;
      if (!slot.key) return nullptr;
    }
  }
  // Gives `key` (not 0) the value unless it has one: the value it has, and
  // whether it was added.
  std::pair<Value*, bool> Insert(CellRef key, const Value& value) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow(used_ + 1);
    size_t at = Home(key);
    for (; slots_[at].key; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return {&slots_[at].value, false};
    }
    slots_[at] = Slot{key, value};
    used_++;
    return {&slots_[at].value, true};
  }
  void Set(CellRef key, const Value& value) {
    if (!key) return;
    auto [held, added] = Insert(key, value);
    if (!added) *held = value;
  }
  // Linear probing: the entries after the erased one that could not stand
  // in their home slot move back, so that no search stops early.
  void Erase(CellRef key) {
    if (!key || slots_.empty()) return;
    size_t at = Home(key);
    for (; slots_[at].key != key; at = (at + 1) & mask_) {
      if (!slots_[at].key) return;
    }
    size_t hole = at;
    for (size_t next = (hole + 1) & mask_; slots_[next].key; next = (next + 1) & mask_) {
      const size_t home = Home(slots_[next].key);
      // Stays when its home lies cyclically in (hole, next].
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = Slot{};
    used_--;
  }
  void Clear() {
    if (used_ == 0) return;
    for (Slot& slot : slots_) slot = Slot{};
    used_ = 0;
  }
  // Room for `count` keys without growing.
  void Reserve(size_t count) {
    if (count * 4 > slots_.size() * 3) Grow(count);
  }

 private:
  struct Slot {
    CellRef key = 0;
    Value value{};
  };
  size_t Home(CellRef key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void Grow(size_t count) {
    size_t size = 16;
    while (size * 3 < count * 4) size *= 2;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const Slot& slot : old) {
      if (!slot.key) continue;
      size_t at = Home(slot.key);
      while (slots_[at].key) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0, used_ = 0;
};
