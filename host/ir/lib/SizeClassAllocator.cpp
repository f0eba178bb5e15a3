//===- SizeClassAllocator.cpp - Pooled storage for operations -------------===//

#include "tavrel/ir/SizeClassAllocator.h"

#include <algorithm>
#include <new>

using namespace tavrel::detail;

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_POOL_OPS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_POOL_OPS 0
#endif
#endif
#ifndef TAVREL_POOL_OPS
#define TAVREL_POOL_OPS 1
#endif

namespace {
// Slabs grow from small (small modules stay small) to a size that makes the
// per-slab malloc header and unused tail small, but no larger: the last
// slab is mostly empty, and that is counted against every op.
constexpr size_t kFirstSlabSize = 4096;
constexpr size_t kLargestSlabSize = size_t(64) << 10;
} // namespace

bool SizeClassAllocator::isPooling() {
  return TAVREL_POOL_OPS;
}

SizeClassAllocator::~SizeClassAllocator() {
  while (SlabHeader* slab = firstSlab) {
    firstSlab = slab->next;
    ::operator delete(slab);
  }
}

void* SizeClassAllocator::allocate(size_t size) {
  if (!TAVREL_POOL_OPS || size > kMaxPooledSize)
    return ::operator new(size);
  size_t sizeClass = sizeClassOf(std::max(size, sizeof(FreeBlock)));
  if (FreeBlock* block = freeLists[sizeClass]) {
    freeLists[sizeClass] = block->next;
    return block;
  }
  return allocateFromSlab(sizeClass * kGranule);
}

void SizeClassAllocator::deallocate(void* block, size_t size) {
  if (!block)
    return;
  if (!TAVREL_POOL_OPS || size > kMaxPooledSize) {
    ::operator delete(block);
    return;
  }
  size_t sizeClass = sizeClassOf(std::max(size, sizeof(FreeBlock)));
  auto* freed = new (block) FreeBlock{freeLists[sizeClass]};
  freeLists[sizeClass] = freed;
}

void* SizeClassAllocator::allocateFromSlab(size_t roundedSize) {
  if (size_t(slabEnd - cursor) < roundedSize) {
    // The old slab's tail (less than one pooled block) is left unused; a
    // slab holding a whole number of the asking block leaves none for ops
    // of one shape.
    size_t slabSize = std::min(kLargestSlabSize, lastSlab ? 2 * lastSlabSize : kFirstSlabSize);
    lastSlabSize = slabSize;
    size_t blockBytes = slabSize - sizeof(SlabHeader);
    blockBytes -= blockBytes % roundedSize;
    slabSize = sizeof(SlabHeader) + blockBytes;
    auto* slab = new (::operator new(slabSize)) SlabHeader{nullptr};
    (lastSlab ? lastSlab->next : firstSlab) = slab;
    lastSlab = slab;
    slabBytes += slabSize;
    cursor = reinterpret_cast<char*>(slab + 1);
    slabEnd = cursor + blockBytes;
  }
  void* block = cursor;
  cursor += roundedSize;
  return block;
}
