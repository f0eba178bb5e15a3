//===- Allocator.h - Arena allocation ---------------------------*- C++ -*-===//
//
// BumpPtrAllocator hands out memory from growing slabs and frees it all at
// once when destroyed (or on Reset). Nothing is freed individually and no
// destructors run: store only objects whose destruction does not matter, or
// destroy them yourself. Not thread-safe; callers lock around it.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_ALLOCATOR_H
#define QUARN_ALLOCATOR_H

#include "quarn/ErrorHandling.h"
#include "quarn/StringRef.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace quarn {

class BumpPtrAllocator {
public:
  static constexpr size_t firstSlabSize = 4096;

  BumpPtrAllocator() = default;
  BumpPtrAllocator(const BumpPtrAllocator&) = delete;
  BumpPtrAllocator& operator=(const BumpPtrAllocator&) = delete;
  BumpPtrAllocator(BumpPtrAllocator&& other) noexcept
      : slabs(std::move(other.slabs)), current(other.current), end(other.end),
        allocated(other.allocated) {
    other.slabs.clear();
    other.current = other.end = nullptr;
    other.allocated = 0;
  }
  ~BumpPtrAllocator() { Reset(); }

  /// `size` bytes aligned to `alignment` (a power of two). Never null.
  void* Allocate(size_t size, size_t alignment) {
    if (alignment == 0)
      alignment = 1;
    allocated += size;
    uintptr_t at = alignUp(reinterpret_cast<uintptr_t>(current), alignment);
    if (current && at + size <= reinterpret_cast<uintptr_t>(end)) {
      current = reinterpret_cast<char*>(at + size);
      return reinterpret_cast<void*>(at);
    }
    return allocateSlow(size, alignment);
  }
  template <typename T> T* Allocate(size_t count = 1) {
    return static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
  }
  /// Constructs a T in the arena.
  template <typename T, typename... Args> T* create(Args&&... args) {
    return ::new (Allocate<T>()) T(std::forward<Args>(args)...);
  }
  /// Copies `text` into the arena (NUL-terminated) and views the copy.
  StringRef copyString(StringRef text) {
    char* copy = Allocate<char>(text.size() + 1);
    if (!text.empty())
      std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return StringRef(copy, text.size());
  }
  /// Memory is only released in bulk.
  void Deallocate(const void*, size_t, size_t = 0) {}

  /// Frees every slab.
  void Reset() {
    for (void* slab : slabs)
      std::free(slab);
    slabs.clear();
    current = end = nullptr;
    allocated = 0;
  }

  size_t getBytesAllocated() const { return allocated; }
  size_t getNumSlabs() const { return slabs.size(); }

private:
  static uintptr_t alignUp(uintptr_t value, size_t alignment) {
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
  }
  void* allocateSlow(size_t size, size_t alignment) {
    // Slabs double every 128 slabs; oversized requests get their own slab.
    size_t slabSize = firstSlabSize << std::min<size_t>(slabs.size() / 128, 30);
    size_t needed = size + alignment;
    if (needed > slabSize) {
      char* own = static_cast<char*>(std::malloc(needed));
      if (!own)
        report_fatal_error("out of memory");
      slabs.push_back(own);
      // Keep the current slab for later small requests.
      return reinterpret_cast<void*>(alignUp(reinterpret_cast<uintptr_t>(own), alignment));
    }
    char* slab = static_cast<char*>(std::malloc(slabSize));
    if (!slab)
      report_fatal_error("out of memory");
    slabs.push_back(slab);
    current = slab;
    end = slab + slabSize;
    uintptr_t at = alignUp(reinterpret_cast<uintptr_t>(current), alignment);
    current = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }

  std::vector<void*> slabs;
  char* current = nullptr;
  char* end = nullptr;
  size_t allocated = 0;
};

} // namespace quarn

#endif // QUARN_ALLOCATOR_H
