//===- PointerTable.h - Open-addressing table keyed by pointers -*- C++ -*-===//
//
// The printer names every value before it prints it, and the bytecode writer
// numbers every value, block, attribute and type it meets; both then look
// each key up once per use. Node-based maps spend that time in malloc and in
// cache misses on a million entries. PointerTable keeps (key, value) slots in
// one array with linear probing and never erases (a scope is cleared as a
// whole, keeping its capacity). Its hash keeps neighbouring addresses in
// neighbouring slots, so IR objects allocated, named and used in sequence
// walk the table in sequence as well. It stays apart from the parser's name
// table (string keys with a dense index for numbered names) and the rewrite
// driver's FlatMap (single erasure through tombstones): keys by address
// only, no erasure, which keeps each probe to one compare.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_POINTERTABLE_H
#define QUARN_POINTERTABLE_H

#include "quarn/Hashing.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

template <typename V> class PointerTable {
public:
  size_t size() const { return numEntries; }
  bool empty() const { return numEntries == 0; }

  /// The value of `key`, or null.
  V* find(const void* key) {
    if (slots.empty() || !key)
      return nullptr;
    Slot& slot = slots[probe(key)];
    return slot.key == key ? &slot.value : nullptr;
  }
  const V* find(const void* key) const { return const_cast<PointerTable*>(this)->find(key); }

  /// Inserts (key, value) unless `key` is present; answers the value slot
  /// and whether it was inserted. A null key is not stored.
  std::pair<V*, bool> insert(const void* key, V value) {
    if (!key)
      return {nullptr, false};
    if ((numEntries + 1) * 4 > slots.size() * 3)
      rehash(slots.empty() ? kMinCapacity : slots.size() * 2);
    Slot& slot = slots[probe(key)];
    if (slot.key == key)
      return {&slot.value, false};
    slot.key = key;
    slot.value = std::move(value);
    ++numEntries;
    return {&slot.value, true};
  }
  /// The value of `key`, default-constructed when absent.
  V& operator[](const void* key) { return *insert(key, V()).first; }

  /// Room for `count` entries without growing.
  void reserve(size_t count) {
    size_t capacity = slots.empty() ? kMinCapacity : slots.size();
    while (capacity * 3 < (count + 1) * 4)
      capacity *= 2;
    if (capacity != slots.size())
      rehash(capacity);
  }

  /// Forgets every entry. The capacity stays when the entries filled a fair
  /// part of it; else the table shrinks, so that clearing costs what was
  /// stored and not the largest size ever reached.
  void clear() {
    if (numEntries == 0)
      return;
    if (slots.size() > 4 * kMinCapacity && numEntries * 8 < slots.size()) {
      size_t capacity = kMinCapacity;
      while (capacity * 3 < (numEntries + 1) * 4)
        capacity *= 2;
      std::vector<Slot>(capacity).swap(slots);
    } else {
      for (Slot& slot : slots)
        slot = Slot();
    }
    numEntries = 0;
  }

private:
  static constexpr size_t kMinCapacity = 16;
  struct Slot {
    const void* key = nullptr; // null marks an empty slot
    V value = V();
  };

  /// A 4 KiB page of addresses maps to a window of `kWindowSlots` slots at a
  /// hashed (unaligned) start; inside it, the slot follows the address in
  /// steps of 8 bytes. A page holds at most that many aligned keys, so no
  /// window is ever denser than the keys themselves.
  static constexpr unsigned kPageBits = 12;
  static constexpr uint64_t kWindowSlots = uint64_t(1) << (kPageBits - 3);

  static size_t hash(const void* key) {
    uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(key));
    uint64_t page = detail::mix64(address >> kPageBits);
    return size_t(page + ((address >> 3) & (kWindowSlots - 1)));
  }

  /// The slot holding `key`, else the empty slot where it would go.
  size_t probe(const void* key) const {
    size_t mask = slots.size() - 1;
    size_t index = hash(key) & mask;
    while (slots[index].key && slots[index].key != key)
      index = (index + 1) & mask;
    return index;
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots);
    for (Slot& slot : old)
      if (slot.key)
        slots[probe(slot.key)] = std::move(slot);
  }

  std::vector<Slot> slots;
  size_t numEntries = 0;
};

} // namespace quarn

#endif // QUARN_POINTERTABLE_H
