//===- SizeClassAllocator.h - Pooled storage for operations -----*- C++ -*-===//
//
// Every operation is one allocation of a size known when it is made and when
// it is freed. The context carves these from large slabs and keeps freed
// blocks on one free list per size (8-byte steps), so an op costs exactly its
// bytes, with no per-block header or rounding to 16. Larger blocks go to
// operator new. Each slab's first word links it to the next one, so the slab
// list costs no memory of its own. The slabs are released when the context
// dies; ops must not outlive their context anyway. Under AddressSanitizer
// every block is a plain operator new, so use-after-free stays visible. Not
// thread-safe, like the rest of the IR.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_SIZECLASSALLOCATOR_H
#define TAVREL_IR_SIZECLASSALLOCATOR_H

#include <array>
#include <cstddef>

namespace tavrel::detail {

class SizeClassAllocator {
public:
  static constexpr size_t kGranule = 8;
  /// Blocks above this size are not pooled.
  static constexpr size_t kMaxPooledSize = 1024;

  SizeClassAllocator() = default;
  SizeClassAllocator(const SizeClassAllocator&) = delete;
  SizeClassAllocator& operator=(const SizeClassAllocator&) = delete;
  ~SizeClassAllocator();

  /// A block of at least `size` bytes, 8-byte aligned.
  void* allocate(size_t size);
  /// Gives back a block; `size` must be the size it was allocated with.
  void deallocate(void* block, size_t size);

  /// Bytes held in slabs (for tests).
  size_t getSlabBytes() const { return slabBytes; }
  /// False when every block is a plain operator new (sanitizer builds).
  static bool isPooling();

private:
  struct FreeBlock {
    FreeBlock* next;
  };
  /// The first word of every slab; blocks follow it.
  struct SlabHeader {
    SlabHeader* next;
  };
  // Blocks start right after the header and keep the granule's alignment.
  static_assert(sizeof(SlabHeader) % kGranule == 0 && alignof(SlabHeader) <= kGranule,
                "the slab header keeps blocks 8-byte aligned");
  static size_t sizeClassOf(size_t size) { return (size + kGranule - 1) / kGranule; }
  void* allocateFromSlab(size_t roundedSize);

  std::array<FreeBlock*, kMaxPooledSize / kGranule + 1> freeLists{};
  /// The chain runs from the oldest slab to the newest: teardown frees them
  /// in the order they were made, which lets the heap merge them before it
  /// gives memory back, rather than shrinking once per slab.
  SlabHeader* firstSlab = nullptr;
  SlabHeader* lastSlab = nullptr;
  char* cursor = nullptr;
  char* slabEnd = nullptr;
  size_t slabBytes = 0;
  /// Size step of the last slab, before trimming to its first block's size.
  size_t lastSlabSize = 0;
};

} // namespace tavrel::detail

#endif // TAVREL_IR_SIZECLASSALLOCATOR_H
