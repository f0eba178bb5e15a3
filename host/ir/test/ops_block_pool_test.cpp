//===- ops_block_pool_test.cpp - Blocks carved from the op pool -----------===//
//
// Block::create takes a block from its context's op pool; every way a block
// dies must hand it back to the pool it came from, and heap blocks must stay
// out of the pools. Under AddressSanitizer the pool is plain operator new, so
// the same paths then check that nothing is freed twice or leaked.
//
//===----------------------------------------------------------------------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/SizeClassAllocator.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;
using detail::SizeClassAllocator;

namespace {

enum class Death { RegionTeardown, EraseFromRegion, EraseUnlinked, Delete };

struct DeathCase {
  const char* name;
  Death death;
  bool inRegion;
};

// A block with inline and allocated arguments, used by an op inside it, so
// teardown has handles on the heap and uses to drop.
Block* populate(TestIR& ir, Block* block) {
  for (int i = 0; i < 5; ++i)
    block->addArgument(ir.i32(), ir.fileLoc(unsigned(i + 1)));
  OpBuilder inner(&ir.ctx);
  inner.setInsertionPointToEnd(block);
  inner.create<PlainOp>(ir.loc(), TypeRange({ir.i32()}), ValueRange(block->getArguments()));
  return block;
}

TEST(BlockPool, EveryWayABlockDiesGivesItBack) {
  const DeathCase cases[] = {
      {"region teardown", Death::RegionTeardown, true},
      {"erase from its region", Death::EraseFromRegion, true},
      {"erase with no region", Death::EraseUnlinked, false},
      {"delete", Death::Delete, false},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestIR ir;
    Block* block = populate(ir, Block::create(&ir.ctx));
    Operation* holder = nullptr;
    if (c.inRegion) {
      holder = ir.b.create<PlainOp>(ir.loc(), TypeRange(), ValueRange(), 1u);
      holder->getRegion(0).push_back(block);
      EXPECT_EQ(block->getParentOp(), holder);
    }
    void* slot = block;
    switch (c.death) {
    case Death::RegionTeardown:
      holder->erase();
      break;
    case Death::EraseFromRegion:
    case Death::EraseUnlinked:
      block->erase();
      break;
    case Death::Delete:
      delete block;
      break;
    }
    if (holder && c.death != Death::RegionTeardown) {
      EXPECT_TRUE(holder->getRegion(0).empty());
    }
    Block* next = populate(ir, Block::create(&ir.ctx));
    if (SizeClassAllocator::isPooling()) {
      EXPECT_EQ(static_cast<void*>(next), slot);
    }
    EXPECT_EQ(next->getNumArguments(), 5u);
    EXPECT_EQ(next->getArgument(4).getOwner(), next);
    EXPECT_TRUE(next->isOpOrderValid());
    if (holder && c.death != Death::RegionTeardown)
      holder->erase();
    delete next;
  }
}

TEST(BlockPool, HeapBlocksStayOutOfThePool) {
  if (!SizeClassAllocator::isPooling())
    GTEST_SKIP() << "plain operator new under the sanitizer";
  TestIR ir;
  // A live pooled block first, so the pool already has its slab.
  Block* pooled = Block::create(&ir.ctx);
  auto* heap = new Block();
  populate(ir, heap);
  void* heapSlot = heap;
  delete heap;
  Block* next = Block::create(&ir.ctx);
  EXPECT_NE(static_cast<void*>(next), heapSlot);
  delete next;
  delete pooled;
}

TEST(BlockPool, ABlockGoesBackToItsOwnContext) {
  if (!SizeClassAllocator::isPooling())
    GTEST_SKIP() << "plain operator new under the sanitizer";
  TestIR a, b;
  Block* fromA = populate(a, Block::create(&a.ctx));
  Block* fromB = populate(b, Block::create(&b.ctx));
  void* slotA = fromA;
  delete fromA;
  Block* nextB = Block::create(&b.ctx);
  EXPECT_NE(static_cast<void*>(nextB), slotA);
  Block* nextA = Block::create(&a.ctx);
  EXPECT_EQ(static_cast<void*>(nextA), slotA);
  delete nextA;
  delete nextB;
  delete fromB;
}

} // namespace
