//===- NameTable.h - The parser's table of SSA names ------------*- C++ -*-===//
//
// A hash table from a name in the source buffer (a string_view into it) to
// a value, built for the parser's name scopes: one probe per lookup in an
// array of 8-byte slots (linear probing, power-of-two capacity, grown at
// 3/4 load), the entries themselves packed in a vector so that iterating and
// clearing cost the live entries only, and erasing without tombstones so
// that a region that defines and drops many names leaves the table as fast
// as before. Pointers to values stay valid until the next insertion or
// erasure.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_NAMETABLE_H
#define TAVREL_ASM_LIB_NAMETABLE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {
namespace detail {

template <typename V> class NameTable {
public:
  struct Entry {
    std::string_view first;
    V second;
  };

  /// Room for `count` names without growing.
  void reserve(size_t count) {
    size_t capacity = 16;
    while (capacity * 3 < count * 4)
      capacity *= 2;
    if (capacity > slots.size())
      rehash(capacity);
    items.reserve(count);
  }

  /// The value of `key`, default-constructed when new; true when inserted.
  std::pair<V*, bool> tryEmplace(std::string_view key) {
    uint32_t hash = hashOf(key);
    if (!slots.empty())
      if (size_t slot = findSlot(key, hash); slot != kNone)
        return {&items[slots[slot].index - 1].second, false};
    if ((items.size() + 1) * 4 > slots.size() * 3)
      rehash(slots.empty() ? 16 : slots.size() * 2);
    size_t mask = slots.size() - 1;
    size_t slot = hash & mask;
    while (slots[slot].index)
      slot = (slot + 1) & mask;
    items.push_back(Entry{key, V()});
    slots[slot] = Slot{hash, uint32_t(items.size())};
    return {&items.back().second, true};
  }
  V& operator[](std::string_view key) { return *tryEmplace(key).first; }

  V* find(std::string_view key) {
    if (slots.empty())
      return nullptr;
    size_t slot = findSlot(key, hashOf(key));
    return slot == kNone ? nullptr : &items[slots[slot].index - 1].second;
  }

  /// Removes `key`; false when it is not there.
  bool erase(std::string_view key) {
    if (slots.empty())
      return false;
    size_t slot = findSlot(key, hashOf(key));
    if (slot == kNone)
      return false;
    uint32_t index = slots[slot].index - 1;
    removeSlot(slot);
    // Keep the entries dense: the last one moves into the hole.
    uint32_t last = uint32_t(items.size() - 1);
    if (index != last) {
      size_t mask = slots.size() - 1;
      size_t moved = hashOf(items[last].first) & mask;
      while (slots[moved].index != last + 1)
        moved = (moved + 1) & mask;
      slots[moved].index = index + 1;
      items[index] = std::move(items[last]);
    }
    items.pop_back();
    return true;
  }

  /// Empties the table, keeping its capacity; costs the live entries only.
  void clear() {
    if (items.empty())
      return;
    if (items.size() * 8 >= slots.size()) {
      std::fill(slots.begin(), slots.end(), Slot{0, 0});
    } else {
      // Find every slot before emptying any, so that probe chains still hold.
      std::vector<size_t> used;
      used.reserve(items.size());
      for (const Entry& entry : items)
        used.push_back(findSlot(entry.first, hashOf(entry.first)));
      for (size_t slot : used)
        slots[slot] = Slot{0, 0};
    }
    items.clear();
  }

  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  /// The entries, in no particular order.
  typename std::vector<Entry>::iterator begin() { return items.begin(); }
  typename std::vector<Entry>::iterator end() { return items.end(); }

private:
  struct Slot {
    uint32_t hash;
    uint32_t index; // one past the entry; 0 marks an empty slot
  };
  static constexpr size_t kNone = ~size_t(0);

  static uint32_t hashOf(std::string_view key) {
    // Names are short: mix eight bytes at a time.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    const char* p = key.data();
    size_t n = key.size();
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t word = 0;
      std::memcpy(&word, p, n);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    h *= 0xC4CEB9FE1A85EC53ull;
    return uint32_t(h >> 32);
  }

  size_t findSlot(std::string_view key, uint32_t hash) const {
    size_t mask = slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Slot& s = slots[slot];
      if (!s.index)
        return kNone;
      if (s.hash == hash && items[s.index - 1].first == key)
        return slot;
    }
  }

  /// Empties `hole`, shifting later members of its probe chain back.
  void removeSlot(size_t hole) {
    size_t mask = slots.size() - 1;
    for (size_t next = (hole + 1) & mask; slots[next].index; next = (next + 1) & mask) {
      size_t home = slots[next].hash & mask;
      // `next` may move into the hole when its home is not in (hole, next].
      bool homeBetween =
          hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (!homeBetween) {
        slots[hole] = slots[next];
        hole = next;
      }
    }
    slots[hole] = Slot{0, 0};
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old(capacity, Slot{0, 0});
    old.swap(slots);
    size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (!s.index)
        continue;
      size_t slot = s.hash & mask;
      while (slots[slot].index)
        slot = (slot + 1) & mask;
      slots[slot] = s;
    }
  }

  std::vector<Slot> slots;
  std::vector<Entry> items;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_NAMETABLE_H
