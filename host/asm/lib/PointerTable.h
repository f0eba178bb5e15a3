//===- PointerTable.h - The printer's tables keyed by IR pointers -*- C++ -*-===//
//
// The printer names every value of a scope before printing it and then looks
// each name up once per use; node-based hash maps spend that time in malloc
// and in cache misses on a million entries. PointerTable keeps (key, value)
// slots in one array with linear probing, never erases (a scope is cleared
// as a whole, keeping its capacity for the next one), and hashes addresses
// so that nearby keys land in nearby slots: values allocated in sequence
// and named and printed in sequence then walk the table in sequence.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_POINTERTABLE_H
#define TAVREL_ASM_LIB_POINTERTABLE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel {
namespace detail {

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
    if ((numEntries + 1) * 2 > slots.size())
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
    while (capacity < count * 2 + 2)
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
      while (capacity < numEntries * 2 + 2)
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

  /// Nearby addresses go to nearby slots; the high bits still spread
  /// distant allocations.
  static size_t hash(const void* key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    return size_t((v >> 4) ^ (v >> 28));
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

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_POINTERTABLE_H
