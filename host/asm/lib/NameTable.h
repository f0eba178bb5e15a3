//===- NameTable.h - The parser's table of SSA names ------------*- C++ -*-===//
//
// A table from a name in the source buffer (a string_view into it) to a
// value, built for the parser's name scopes. The entries are packed in a
// vector so that iterating and clearing cost the live entries only; two
// indexes point into it:
//  - names of the form prefix + decimal number without leading zeros (what
//    the printer emits: %0, %arg3, %v12) are found through a dense array per
//    prefix indexed by the number: no hashing, and neighbouring names sit
//    side by side, which matters when a function defines a million of them;
//  - every other name (and numbers too far past those seen) goes to a hash
//    table of 8-byte slots (linear probing, power-of-two capacity, grown at
//    3/4 load), erased without tombstones so that a region that defines and
//    drops many names leaves the table as fast as before.
// A name lives in exactly one of the two. The key text must outlive the
// table. Pointers to values stay valid until the next insertion or erasure.
// It is its own table rather than quarn::PointerTable or the rewrite
// driver's FlatMap because its keys are text with a dense index beside the
// hash, and erasure must not leave tombstones.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_NAMETABLE_H
#define TAVREL_ASM_LIB_NAMETABLE_H

#include "quarn/Hashing.h"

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

  NameTable() = default;
  // `lastRun` points into `runs`: a move hands it over with the runs, and a
  // copy would point into the other table, so there is none.
  NameTable(NameTable&& other) noexcept { *this = std::move(other); }
  NameTable& operator=(NameTable&& other) noexcept {
    if (this == &other)
      return *this;
    slots = std::move(other.slots);
    hashedCount = std::exchange(other.hashedCount, 0);
    runs = std::move(other.runs);
    lastRun = std::exchange(other.lastRun, nullptr);
    items = std::move(other.items);
    other.slots.clear();
    other.runs.clear();
    other.items.clear();
    return *this;
  }
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  /// Room for `count` names without growing the entries.
  void reserve(size_t count) { items.reserve(count); }

  /// The value of `key`, default-constructed when new; true when inserted.
  std::pair<V*, bool> tryEmplace(std::string_view key) {
    Numbered numbered = splitNumbered(key);
    NumberedRun* run = numbered.valid ? findRun(key.substr(0, numbered.prefixLength)) : nullptr;
    if (run && numbered.number < run->cells.size() && run->cells[numbered.number])
      return {&items[run->cells[numbered.number] - 1].second, false};
    uint32_t hash = 0;
    if (hashedCount && (!run || run->strays)) {
      hash = hashOf(key);
      if (size_t slot = findSlot(key, hash); slot != kNone)
        return {&items[slots[slot].index - 1].second, false};
    }
    if (numbered.valid && !run)
      run = addRun(key.substr(0, numbered.prefixLength));
    if (run && makeRoom(*run, numbered.number)) {
      items.push_back(Entry{key, V()});
      run->cells[numbered.number] = uint32_t(items.size());
      ++run->live;
      return {&items.back().second, true};
    }
    hash = hashOf(key);
    if ((hashedCount + 1) * kMaxLoadDenominator > slots.size() * kMaxLoadNumerator)
      rehash(slots.empty() ? kInitialSlots : slots.size() * 2);
    size_t mask = slots.size() - 1;
    size_t slot = hash & mask;
    while (slots[slot].index)
      slot = (slot + 1) & mask;
    items.push_back(Entry{key, V()});
    slots[slot] = Slot{hash, uint32_t(items.size())};
    ++hashedCount;
    if (run)
      ++run->strays;
    return {&items.back().second, true};
  }
  V& operator[](std::string_view key) { return *tryEmplace(key).first; }

  V* find(std::string_view key) {
    Numbered numbered = splitNumbered(key);
    NumberedRun* run = numbered.valid ? findRun(key.substr(0, numbered.prefixLength)) : nullptr;
    if (run && numbered.number < run->cells.size() && run->cells[numbered.number])
      return &items[run->cells[numbered.number] - 1].second;
    if (!hashedCount || (run && !run->strays))
      return nullptr;
    size_t slot = findSlot(key, hashOf(key));
    return slot == kNone ? nullptr : &items[slots[slot].index - 1].second;
  }

  /// Removes `key`; false when it is not there.
  bool erase(std::string_view key) {
    uint32_t index;
    if (uint32_t* cell = denseCell(key); cell && *cell) {
      index = *cell - 1;
      *cell = 0;
      --runOf(key)->live;
    } else {
      if (!hashedCount)
        return false;
      size_t slot = findSlot(key, hashOf(key));
      if (slot == kNone)
        return false;
      index = slots[slot].index - 1;
      removeSlot(slot);
      --hashedCount;
      if (NumberedRun* run = runOf(key))
        --run->strays;
    }
    // Keep the entries dense: the last one moves into the hole.
    uint32_t last = uint32_t(items.size() - 1);
    if (index != last) {
      locatorOf(items[last].first, last) = index + 1;
      items[index] = std::move(items[last]);
    }
    items.pop_back();
    return true;
  }

  /// Empties the table, keeping its capacity; costs the live entries only.
  void clear() {
    if (items.empty())
      return;
    size_t cellCount = 0;
    for (const NumberedRun& run : runs)
      cellCount += run.cells.size();
    if ((items.size() - hashedCount) * 8 >= cellCount) {
      for (NumberedRun& run : runs) {
        std::fill(run.cells.begin(), run.cells.end(), 0u);
        run.live = 0;
      }
    } else {
      for (const Entry& entry : items)
        if (uint32_t* cell = denseCell(entry.first); cell && *cell) {
          *cell = 0;
          --runOf(entry.first)->live;
        }
    }
    if (hashedCount * 8 >= slots.size()) {
      std::fill(slots.begin(), slots.end(), Slot{0, 0});
    } else if (hashedCount) {
      // Find every slot before emptying any, so that probe chains still hold.
      std::vector<size_t> used;
      used.reserve(hashedCount);
      for (const Entry& entry : items)
        if (size_t slot = findSlot(entry.first, hashOf(entry.first)); slot != kNone)
          used.push_back(slot);
      for (size_t slot : used)
        slots[slot] = Slot{0, 0};
    }
    hashedCount = 0;
    for (NumberedRun& run : runs)
      run.strays = 0;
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
  /// Growth of the hash table: at 3/4 load linear probing still finds a key
  /// in a couple of slots; 16 slots hold a small region's stray names
  /// without growing. Capacities stay powers of two (the index is a mask).
  static constexpr size_t kInitialSlots = 16;
  static constexpr size_t kMaxLoadNumerator = 3, kMaxLoadDenominator = 4;
  static_assert((kInitialSlots & (kInitialSlots - 1)) == 0, "capacities are powers of two");

  /// The names sharing one prefix before their number: `cells[n]` is one
  /// past the entry of prefix + n, or 0.
  struct NumberedRun {
    std::string_view prefix;
    std::vector<uint32_t> cells;
    size_t live = 0;
    /// Names of this prefix in the hash table, their numbers too far out
    /// when they came; while there are none, an empty cell is a miss.
    size_t strays = 0;
  };
  /// More prefixes than this go to the hash table: a linear search must
  /// stay cheap.
  static constexpr size_t kMaxRuns = 8;
  /// How far past its live names a run may reach; bounds its memory by the
  /// names it holds.
  /// Each live name allows four cells of gaps, and every run a first 1024:
  /// sparse numbering (%v10, %v20, ...) stays dense, a stray %v999999 does not
  /// allocate a million cells.
  static constexpr size_t kRunCellsPerName = 4, kRunBaseCells = 1024;
  static size_t runLimit(const NumberedRun& run) {
    return kRunCellsPerName * run.live + kRunBaseCells;
  }

  struct Numbered {
    bool valid = false;
    size_t prefixLength = 0;
    uint32_t number = 0;
  };
  /// `key` as a non-empty prefix and a number; a number with a leading zero
  /// (`%v01`) or more than nine digits does not count, so that each number
  /// has one spelling.
  static Numbered splitNumbered(std::string_view key) {
    // One pass from the end, the number built as the digits are found.
    size_t start = key.size();
    uint32_t number = 0, place = 1;
    while (start > 0 && key[start - 1] >= '0' && key[start - 1] <= '9') {
      if (key.size() - start == 9)
        return {};
      --start;
      number += uint32_t(key[start] - '0') * place;
      place *= 10;
    }
    size_t digits = key.size() - start;
    if (start == 0 || digits == 0 || (digits > 1 && key[start] == '0'))
      return {};
    return {true, start, number};
  }

  static bool samePrefix(std::string_view a, std::string_view b) {
    // Prefixes are a few bytes: a loop beats a call.
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }
  NumberedRun* findRun(std::string_view prefix) {
    if (lastRun && samePrefix(lastRun->prefix, prefix))
      return lastRun;
    return searchRuns(prefix);
  }
  NumberedRun* searchRuns(std::string_view prefix) {
    for (size_t i = 0; i < runs.size(); ++i)
      if (samePrefix(runs[i].prefix, prefix)) {
        lastRun = &runs[i];
        return lastRun;
      }
    return nullptr;
  }
  NumberedRun* addRun(std::string_view prefix) {
    if (runs.size() == kMaxRuns)
      return nullptr;
    // The runs never move once made, so `lastRun` may point at one.
    if (runs.empty())
      runs.reserve(kMaxRuns);
    runs.push_back(NumberedRun{prefix, {}, 0, 0});
    lastRun = &runs.back();
    return lastRun;
  }
  /// True when `number` has a cell in `run` (grown as needed and allowed).
  bool makeRoom(NumberedRun& run, uint32_t number) {
    if (number < run.cells.size())
      return true;
    size_t limit = runLimit(run);
    if (number >= limit)
      return false;
    run.cells.resize(std::min(std::max(size_t(number) + 1, run.cells.size() * 2), limit), 0u);
    return true;
  }
  /// The run of `key`'s prefix, when `key` is numbered and the run exists.
  NumberedRun* runOf(std::string_view key) {
    Numbered numbered = splitNumbered(key);
    return numbered.valid ? findRun(key.substr(0, numbered.prefixLength)) : nullptr;
  }
  /// The cell of `key` in its run when it has one (which may be empty).
  uint32_t* denseCell(std::string_view key) {
    if (runs.empty())
      return nullptr;
    Numbered numbered = splitNumbered(key);
    if (!numbered.valid)
      return nullptr;
    NumberedRun* run = findRun(key.substr(0, numbered.prefixLength));
    if (!run || numbered.number >= run->cells.size())
      return nullptr;
    return &run->cells[numbered.number];
  }
  /// Where the entry at `index`, of name `key`, is recorded.
  uint32_t& locatorOf(std::string_view key, uint32_t index) {
    if (uint32_t* cell = denseCell(key); cell && *cell == index + 1)
      return *cell;
    size_t mask = slots.size() - 1;
    size_t slot = hashOf(key) & mask;
    while (slots[slot].index != index + 1)
      slot = (slot + 1) & mask;
    return slots[slot].index;
  }

  static uint32_t hashOf(std::string_view key) {
    // Names are short: mix eight bytes at a time.
    uint64_t h = quarn::detail::combine64(quarn::detail::hashSeed, key.size());
    const char* p = key.data();
    size_t n = key.size();
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = quarn::detail::combine64(h, word);
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t word = 0;
      std::memcpy(&word, p, n);
      h = quarn::detail::combine64(h, word);
    }
    return uint32_t(h >> 32);
  }

  size_t findSlot(std::string_view key, uint32_t hash) const {
    if (slots.empty())
      return kNone;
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
  /// Entries recorded in `slots` (the rest are in runs).
  size_t hashedCount = 0;
  std::vector<NumberedRun> runs;
  /// The run found last (names in a row mostly share their prefix); it
  /// points into `runs`, whose room for kMaxRuns is reserved with the first.
  NumberedRun* lastRun = nullptr;
  std::vector<Entry> items;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_NAMETABLE_H
