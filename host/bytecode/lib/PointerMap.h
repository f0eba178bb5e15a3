//===- PointerMap.h - Pointer-to-number map for the writer ------*- C++ -*-===//
//
// The writer numbers every value, block, attribute and type it meets; an
// open-addressing table keyed by the pointer keeps that to one probe or two
// per lookup, which the node-based maps of the support library do not.
// Keys are mostly IR objects met in allocation order, so the hash keeps
// neighbouring addresses in neighbouring slots (see `hash`): a walk over a
// large module then touches the table about as sequentially as the IR.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_LIB_POINTERMAP_H
#define TAVREL_BYTECODE_LIB_POINTERMAP_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel {
namespace bytecode {

class PointerMap {
public:
  PointerMap() { slots.resize(16); }

  /// The number stored for `key`, or null when there is none.
  const uint64_t* lookup(const void* key) const {
    size_t mask = slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.key == key)
        return &slot.value;
      if (!slot.key)
        return nullptr;
    }
  }

  /// Stores `value` for `key` unless it has one; answers the stored number
  /// and whether it was inserted.
  std::pair<uint64_t, bool> insert(const void* key, uint64_t value) {
    if ((count + 1) * 4 > slots.size() * 3)
      grow();
    size_t mask = slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.key == key)
        return {slot.value, false};
      if (!slot.key) {
        slot.key = key;
        slot.value = value;
        ++count;
        return {value, true};
      }
    }
  }

  size_t size() const { return count; }

private:
  struct Slot {
    const void* key = nullptr;
    uint64_t value = 0;
  };

  /// A 4 KiB page of addresses maps to a window of `kWindowSlots` slots
  /// at a hashed (unaligned) start; inside it, the slot follows the address
  /// in steps of 8 bytes. A page holds at most that many aligned keys, so no
  /// window is ever denser than the keys themselves.
  static constexpr unsigned kPageBits = 12;
  static constexpr uint64_t kWindowSlots = uint64_t(1) << (kPageBits - 3);

  static size_t hash(const void* key) {
    uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(key));
    uint64_t page = address >> kPageBits;
    page ^= page >> 29;
    page *= 0xbf58476d1ce4e5b9ULL;
    page ^= page >> 32;
    return size_t(page + ((address >> 3) & (kWindowSlots - 1)));
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.size() * 2);
    size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.key)
        continue;
      size_t i = hash(slot.key) & mask;
      while (slots[i].key)
        i = (i + 1) & mask;
      slots[i] = slot;
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

} // namespace bytecode
} // namespace tavrel

#endif // TAVREL_BYTECODE_LIB_POINTERMAP_H
