//===- FlatMap.h - Open-addressing hash map for the rewrite driver -*- C++ -*-===//
//
// The driver looks up every op it visits, erases and creates; node-based
// hash maps spend that time in malloc. FlatMap stores (key, value) slots in
// one array with linear probing. Keys are small trivially-copyable values
// (pointers or tuples of pointers) with two reserved sentinels supplied by
// the Info class: emptyKey() and tombstoneKey(). Unlike quarn::PointerTable
// (pointer keys, never erased) it erases one key at a time through
// tombstones and takes compound keys, which the driver's worklist needs.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_LIB_FLATMAP_H
#define TAVREL_REWRITE_LIB_FLATMAP_H

#include "quarn/Hashing.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel {
namespace detail {

/// Sentinels and hash of pointer keys.
template <typename T> struct PointerKeyInfo {
  static T* emptyKey() { return reinterpret_cast<T*>(uintptr_t(-1)); }
  static T* tombstoneKey() { return reinterpret_cast<T*>(uintptr_t(-2)); }
  /// Nearby addresses go to nearby slots: ops allocated in sequence and
  /// visited in sequence then touch the table in sequence, which keeps the
  /// driver's lookups in cache. The high bits still spread distant blocks.
  static size_t hash(T* key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    return size_t((v >> 4) ^ (v >> 28));
  }
  /// A full 64-bit mix: allocation addresses differ mostly in middle bits,
  /// and the table indexes with the low ones.
  static size_t mix(uint64_t v) { return size_t(quarn::detail::mix64(v)); }
};

template <typename KeyT, typename ValueT, typename InfoT> class FlatMap {
  static constexpr size_t kMinCapacity = 16;

public:
  FlatMap() { slots.resize(kMinCapacity, Slot{InfoT::emptyKey(), ValueT()}); }

  size_t size() const { return numLive; }
  bool empty() const { return numLive == 0; }

  ValueT* find(const KeyT& key) {
    size_t index = probe(key);
    return isEqual(slots[index].key, key) ? &slots[index].value : nullptr;
  }
  bool contains(const KeyT& key) { return find(key) != nullptr; }

  /// Inserts (key, value) unless the key is present; answers the value
  /// slot and whether it was inserted.
  std::pair<ValueT*, bool> insert(const KeyT& key, ValueT value) {
    if ((numUsed + 1) * 2 > slots.size())
      rehash(numLive * 4 > slots.size() ? slots.size() * 2 : slots.size());
    size_t index = probe(key);
    Slot& slot = slots[index];
    if (isEqual(slot.key, key))
      return {&slot.value, false};
    if (isEqual(slot.key, InfoT::emptyKey()))
      ++numUsed;
    slot.key = key;
    slot.value = std::move(value);
    ++numLive;
    return {&slot.value, true};
  }

  bool erase(const KeyT& key) {
    size_t index = probe(key);
    if (!isEqual(slots[index].key, key))
      return false;
    slots[index].key = InfoT::tombstoneKey();
    slots[index].value = ValueT();
    --numLive;
    return true;
  }

  /// Forgets everything; a table grown large shrinks back, so clearing
  /// after a burst of insertions does not keep costing its size.
  void clear() {
    if (numUsed == 0)
      return;
    if (slots.size() > 4 * kMinCapacity) {
      std::vector<Slot>(kMinCapacity, Slot{InfoT::emptyKey(), ValueT()}).swap(slots);
    } else {
      for (Slot& slot : slots)
        slot = Slot{InfoT::emptyKey(), ValueT()};
    }
    numUsed = numLive = 0;
  }

  /// Makes room for `count` live entries without rehashing.
  void reserve(size_t count) {
    size_t capacity = slots.size();
    while (capacity < count * 2 + 2)
      capacity *= 2;
    if (capacity != slots.size())
      rehash(capacity);
  }

private:
  struct Slot {
    KeyT key;
    ValueT value;
  };

  static bool isEqual(const KeyT& a, const KeyT& b) { return a == b; }

  /// The slot holding `key`, else the slot where it would go (the first
  /// tombstone on the way, or the empty slot ending the probe).
  size_t probe(const KeyT& key) const {
    size_t mask = slots.size() - 1;
    size_t index = InfoT::hash(key) & mask;
    size_t firstTombstone = SIZE_MAX;
    while (true) {
      const KeyT& slotKey = slots[index].key;
      if (isEqual(slotKey, key))
        return index;
      if (isEqual(slotKey, InfoT::emptyKey()))
        return firstTombstone != SIZE_MAX ? firstTombstone : index;
      if (isEqual(slotKey, InfoT::tombstoneKey()) && firstTombstone == SIZE_MAX)
        firstTombstone = index;
      index = (index + 1) & mask;
    }
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old(capacity, Slot{InfoT::emptyKey(), ValueT()});
    old.swap(slots);
    numUsed = numLive = 0;
    for (Slot& slot : old) {
      if (isEqual(slot.key, InfoT::emptyKey()) || isEqual(slot.key, InfoT::tombstoneKey()))
        continue;
      size_t index = probe(slot.key);
      slots[index] = std::move(slot);
      ++numUsed;
      ++numLive;
    }
  }

  std::vector<Slot> slots;
  size_t numUsed = 0; // live entries and tombstones
  size_t numLive = 0;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_REWRITE_LIB_FLATMAP_H
