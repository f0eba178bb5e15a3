//===- ops_storage_allocator_test.cpp - Pooled op storage -----------------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/SizeClassAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;
using detail::SizeClassAllocator;

namespace {

// Checks a pool that hands out storage by size: requests are rounded up to 8-byte steps, freed
// blocks return to the step they came from, and sizes above kMaxPooledSize bypass the slabs. Since
// the caller passes the size again on deallocate, that size must match the allocation. The first
// tests drive the allocator directly, and the last one goes through ops and compares addresses
// before and after a destroy. Checks that depend on pooling skip or adapt when isPooling() is
// false.
TEST(SizeClassAllocator, ReusesFreedBlocksOfTheSameSize) {
  if (!SizeClassAllocator::isPooling())
    GTEST_SKIP() << "plain operator new under the sanitizer";
  SizeClassAllocator alloc;
  void* a = alloc.allocate(40);
  void* b = alloc.allocate(40);
  EXPECT_NE(a, b);
  alloc.deallocate(a, 40);
  // Another size (even in the next 8-byte step) does not take it.
  void* other = alloc.allocate(48);
  EXPECT_NE(other, a);
  // Sizes rounding to the same step do; last freed comes back first.
  EXPECT_EQ(alloc.allocate(33), a);
  // `a` is live again as a 33-byte block, rounded up to 40, so after this `b` is the only free
  // block in the 40 step and `other` the only one in the 48 step.
  alloc.deallocate(b, 40);
  alloc.deallocate(other, 48);
  EXPECT_EQ(alloc.allocate(48), other);
  EXPECT_EQ(alloc.allocate(40), b);
}

TEST(SizeClassAllocator, ManySizesNeverOverlap) {
  SizeClassAllocator alloc;
  // The fixed seed makes every run take the same steps.
  std::mt19937 rng(7);
  struct Live {
    unsigned char* ptr;
    size_t size;
    unsigned char fill;
  };
  std::vector<Live> live;
  auto intact = [](const Live& block) {
    for (size_t i = 0; i < block.size; ++i)
      if (block.ptr[i] != block.fill)
        return false;
    return true;
  };
  for (unsigned step = 0; step < 20000; ++step) {
    if (!live.empty() && rng() % 3 == 0) {
      size_t victim = rng() % live.size();
      // Checked before the block is given back, since its bytes must not be read afterwards.
      ASSERT_TRUE(intact(live[victim]));
      alloc.deallocate(live[victim].ptr, live[victim].size);
      live[victim] = live.back();
      live.pop_back();
      continue;
    }
    // Gives sizes from 1 to kMaxPooledSize + 300, so pooled and large blocks are mixed.
    size_t size = 1 + rng() % (SizeClassAllocator::kMaxPooledSize + 300);
    auto* ptr = static_cast<unsigned char*>(alloc.allocate(size));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(ptr) % 8, 0u);
    auto fill = static_cast<unsigned char>(step);
    std::memset(ptr, fill, size);
    live.push_back({ptr, size, fill});
  }
  for (const Live& block : live) {
    EXPECT_TRUE(intact(block));
    alloc.deallocate(block.ptr, block.size);
  }
}

TEST(SizeClassAllocator, LargeBlocksBypassTheSlabs) {
  SizeClassAllocator alloc;
  void* big = alloc.allocate(SizeClassAllocator::kMaxPooledSize + 1);
  EXPECT_EQ(alloc.getSlabBytes(), 0u);
  std::memset(big, 1, SizeClassAllocator::kMaxPooledSize + 1);
  alloc.deallocate(big, SizeClassAllocator::kMaxPooledSize + 1);
  void* small = alloc.allocate(SizeClassAllocator::kMaxPooledSize);
  // Holds in both modes: with pooling a block of exactly the limit must come from a slab, without
  // it the total stays zero.
  EXPECT_EQ(alloc.getSlabBytes() != 0, SizeClassAllocator::isPooling());
  alloc.deallocate(small, SizeClassAllocator::kMaxPooledSize);
}

TEST(SizeClassAllocator, TeardownReleasesBlocksNeverFreed) {
  if (!SizeClassAllocator::isPooling())
    GTEST_SKIP() << "plain operator new under the sanitizer";
  // Leak checkers would report the slabs if the destructor kept them.
  SizeClassAllocator alloc;
  // Sizes cycle through 8, 16 and so on up to 512 bytes, so 8 bytes per block is a lower bound for
  // the slab total.
  for (unsigned i = 0; i < 10000; ++i)
    alloc.allocate(8 + (i % 64) * 8);
  EXPECT_GE(alloc.getSlabBytes(), size_t(10000) * 8);
}

// An op's storage size must stay known through operand edits: a freed op
// hands its block to the next op of the same shape.
TEST(SizeClassAllocator, OpStorageSizeSurvivesOperandEdits) {
  if (!SizeClassAllocator::isPooling())
    GTEST_SKIP() << "plain operator new under the sanitizer";
  enum class Edit { None, EraseOne, EraseAll, EraseThenGrow, Grow };
  for (Edit edit : {Edit::None, Edit::EraseOne, Edit::EraseAll, Edit::EraseThenGrow, Edit::Grow}) {
    SCOPED_TRACE(int(edit));
    TestIR ir;
    Value a = ir.constant(1), c = ir.constant(2);
    auto makeOp = [&] {
      Operation* op = ir.b.create<PlainOp>(ir.loc(), TypeRange({ir.i32()}), ValueRange({a, c, a}));
      op->remove();
      return op;
    };
    Operation* op = makeOp();
    // Ops of one shape keep their result at the same place in the block, so equal result addresses
    // mean that the block was reused.
    char* storage = reinterpret_cast<char*>(op->getResult(0).getImpl());
    switch (edit) {
    case Edit::None:
      break;
    case Edit::EraseOne:
      op->eraseOperand(1);
      EXPECT_EQ(op->getOperand(1), a);
      break;
    case Edit::EraseAll:
      op->eraseOperand(0);
      // Two operands are left after the first erase, so this removes the rest.
      op->eraseOperands(0, 2);
      break;
    case Edit::EraseThenGrow:
      op->eraseOperand(2);
      // {a, c} becomes {c, c, c, a, c}: five operands, more than the op was created with.
      op->insertOperands(0, ValueRange({c, c, c}));
      EXPECT_EQ(op->getNumOperands(), 5u);
      EXPECT_EQ(op->getOperand(4), c);
      break;
    case Edit::Grow:
      op->insertOperands(3, ValueRange({c}));
      op->eraseOperand(0);
      EXPECT_EQ(op->getOperand(2), c);
      break;
    }
    // destroy has to give back the size the op was allocated with, whatever its operand count is
    // now. With a wrong size the block would land in another step and `next` would not get it.
    op->destroy();
    Operation* next = makeOp();
    EXPECT_EQ(reinterpret_cast<char*>(next->getResult(0).getImpl()), storage);
    EXPECT_EQ(next->getOperand(2), a);
    next->destroy();
  }
}

} // namespace
