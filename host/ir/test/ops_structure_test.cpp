//===- ops_structure_test.cpp - Use lists, op lists, operands, clone ------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/IRMapping.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Checks that the links between ops, blocks, values and uses stay consistent while the IR is
// edited, walked, torn down and cloned. Each test builds a small graph through TestIR, changes it,
// then reads it back from both ends: from an op to its operands and from a value to its users.
// Block contents and user lists are copied into standard containers, so that one comparison covers
// order or multiplicity. Ops that end up in no block have to be inserted somewhere or destroyed by
// the test that made them.
std::vector<Operation*> opsOf(Block* block) {
  std::vector<Operation*> ops;
  for (Operation& op : *block)
    ops.push_back(&op);
  return ops;
}

//===----------------------------------------------------------------------===//
// Use lists and replacement
//===----------------------------------------------------------------------===//

TEST(OpsUseLists, UsesTrackOperandsAndOwners) {
  TestIR ir;
  Value a = ir.constant(1), c = ir.constant(2);
  AddOp add1 = ir.b.create<AddOp>(ir.loc(), a, a);
  AddOp add2 = ir.b.create<AddOp>(ir.loc(), a, c);

  // Uses count operand slots, not ops: `add1` reads `a` twice and `add2` once, which makes three.
  // Erasing `add1` later takes two of them away.
  EXPECT_EQ(countUses(a), 3u);
  EXPECT_FALSE(a.hasOneUse());
  EXPECT_TRUE(c.hasOneUse());
  EXPECT_TRUE(Value(add2.getResult()).use_empty());
  // Each use knows its owner and position.
  for (OpOperand& use : a.getUses()) {
    Operation* owner = use.getOwner();
    EXPECT_TRUE(owner == add1.getOperation() || owner == add2.getOperation());
    // Closes the circle from value to use to owner and back to the operand slot. A use with a
    // stale position would read another operand here.
    EXPECT_EQ(owner->getOperand(use.getOperandNumber()), a);
  }
  EXPECT_EQ(add2->getOpOperand(1).getOperandNumber(), 1u);
  EXPECT_EQ(Value(add1.getResult()).getDefiningOp(), add1.getOperation());
  EXPECT_EQ(add1.getResult().getResultNumber(), 0u);

  // Erasing a user removes its uses.
  add1->erase();
  EXPECT_EQ(countUses(a), 1u);
}

TEST(OpsUseLists, ReplaceAllUsesVariants) {
  TestIR ir;
  Value a = ir.constant(1), c = ir.constant(2);
  AddOp add1 = ir.b.create<AddOp>(ir.loc(), a, a);
  AddOp add2 = ir.b.create<AddOp>(ir.loc(), a, c);
  AddOp add3 = ir.b.create<AddOp>(ir.loc(), c, a);

  // `a` has four uses: two in `add1` and one each in `add2` and `add3`. All but the one in `add2`
  // move to `c`.
  a.replaceAllUsesExcept(c, add2.getOperation());
  EXPECT_EQ(add1->getOperand(0), c);
  EXPECT_EQ(add1->getOperand(1), c);
  EXPECT_EQ(add2->getOperand(0), a);
  EXPECT_EQ(add3->getOperand(1), c);
  EXPECT_EQ(countUses(a), 1u);

  // Only the uses in operand position 1 go back to `a`.
  c.replaceUsesWithIf(a, [](OpOperand& use) { return use.getOperandNumber() == 1; });
  // The operands are now add1(c, a), add2(a, a) and add3(c, a), which gives `a` four uses and
  // leaves `c` the two in position 0.
  EXPECT_EQ(add1->getOperand(0), c);
  EXPECT_EQ(add1->getOperand(1), a);
  EXPECT_EQ(add2->getOperand(1), a);
  EXPECT_EQ(add3->getOperand(0), c);
  EXPECT_EQ(add3->getOperand(1), a);

  // Replacing a value by itself changes nothing (and terminates).
  a.replaceAllUsesWith(a);
  EXPECT_EQ(countUses(a), 4u);

  c.replaceAllUsesWith(a);
  EXPECT_TRUE(c.use_empty());
  // All six operand slots of the three adds now hold `a`.
  EXPECT_EQ(countUses(a), 6u);

  // Results of a whole op.
  add1->replaceAllUsesWith(ValueRange(add2->getResults()));
  EXPECT_TRUE(add1->use_empty());
}

TEST(OpsUseLists, ErasingADefinitionWithUsesLeavesNullOperands) {
  TestIR ir;
  ConstOp a = ir.constant(1);
  AddOp add = ir.b.create<AddOp>(ir.loc(), a, a);
  // Erased while both slots of `add` still use it. The slots become null instead of pointing at a
  // result that no longer exists.
  a->erase();
  EXPECT_FALSE(add->getOperand(0));
  EXPECT_FALSE(add->getOperand(1));
}

//===----------------------------------------------------------------------===//
// Tearing down a tree keeps the use lists of what survives exact
//===----------------------------------------------------------------------===//

/// test.region(outside) { ^arg: a = add(arg, outside);
///   test.multi { ^entry: add(a, late), add(late, outside); br ^later
///                ^later(^x): late = const; add(x, outside); br } }
/// plus, outside the tree, a user of `outside` and (invalid IR) users of
/// the values `a` and `late` defined inside it.
struct TeardownTree {
  TestIR ir;
  ConstOp outside, other;
  RegionOp root;
  MultiBlockOp nested;
  AddOp outerUser, userOfA, userOfLate;

  TeardownTree() {
    outside = ir.constant(1);
    other = ir.constant(2);
    // Sits in the module body outside the tree and uses `outside` twice, so both uses must survive
    // every teardown.
    outerUser = ir.b.create<AddOp>(ir.loc(), outside, outside);
    root = ir.b.create<RegionOp>(ir.loc(), TypeRange(), ValueRange(outside.getResult()));
    // Restores the insertion point when the constructor ends, as the code below moves it from
    // block to block and finally clears it.
    OpBuilder::InsertionGuard guard(ir.b);
    Block* body = ir.b.createBlock(&root->getRegion(0), {}, ir.i32(), ir.loc());
    AddOp a = ir.b.create<AddOp>(ir.loc(), body->getArgument(0), outside);
    nested = ir.b.create<MultiBlockOp>(ir.loc());
    ir.b.create<YieldOp>(ir.loc(), ValueRange());
    // Both blocks are created before either is filled, and the second is filled first, because
    // `late` must exist before ops in the first block can use it.
    Block* entry = ir.b.createBlock(&nested->getRegion(0));
    Block* later = ir.b.createBlock(&nested->getRegion(0), {}, ir.i32(), ir.loc());
    ir.b.setInsertionPointToEnd(later);
    ConstOp late = ir.constant(3);
    ir.b.create<AddOp>(ir.loc(), later->getArgument(0), outside);
    ir.b.create<BranchOp>(ir.loc(), BlockRange());
    // Uses in the first block of a value defined in the second.
    ir.b.setInsertionPointToEnd(entry);
    ir.b.create<AddOp>(ir.loc(), a, late);
    ir.b.create<AddOp>(ir.loc(), late, outside);
    ir.b.create<BranchOp>(ir.loc(), BlockRange({later}));
    // Users sitting in no block, of values that die with the tree.
    ir.b.clearInsertionPoint();
    // With the insertion point cleared, this op and the next belong to no block, so erasing the
    // tree does not delete them and they can be inspected afterwards.
    userOfA = ir.b.create<AddOp>(ir.loc(), a, outside);
    userOfLate = ir.b.create<AddOp>(ir.loc(), late, late);
  }
  // No block holds these two ops, so they are destroyed by hand. The body runs before the member
  // `ir` is torn down, so values they still use are alive at this point.
  ~TeardownTree() {
    userOfA->destroy();
    userOfLate->destroy();
  }
};

// A multiset, because an op that uses the value twice must appear twice, while the order within
// the use list does not matter.
std::multiset<Operation*> usersOf(Value v) {
  std::multiset<Operation*> users;
  for (Operation* user : v.getUsers())
    users.insert(user);
  return users;
}

TEST(OpsTeardown, UseListsOfSurvivingValuesStayExact) {
  enum class Victim { Root, DetachedRoot, Nested };
  for (Victim victim : {Victim::Root, Victim::DetachedRoot, Victim::Nested}) {
    SCOPED_TRACE(int(victim));
    TeardownTree t;
    Operation* doomed = victim == Victim::Nested ? t.nested.getOperation() : t.root.getOperation();
    // Collected before the teardown, while the doomed ops can still be asked. `outside` has seven
    // uses; three remain when the root goes and five when only the nested op goes.
    std::multiset<Operation*> expected;
    for (Operation* user : usersOf(t.outside))
      if (!doomed->isAncestor(user))
        expected.insert(user);
    // Makes sure the doomed tree really uses `outside`; otherwise the comparison below would hold
    // without any use being removed.
    ASSERT_LT(expected.size(), countUses(t.outside));

    // A detached op is destroyed directly, while one still in a block is erased, which also
    // unlinks it. The use lists must come out the same either way.
    if (victim == Victim::DetachedRoot) {
      doomed->remove();
      doomed->destroy();
    } else {
      doomed->erase();
    }

    EXPECT_EQ(usersOf(t.outside), expected);
    // Users of values that died hold null operands instead.
    EXPECT_FALSE(t.userOfLate->getOperand(0));
    EXPECT_FALSE(t.userOfLate->getOperand(1));
    // `a` is defined in the root's body, outside the nested op, so it survives only when the
    // nested op alone is erased. `late` dies in all three cases.
    EXPECT_EQ(bool(t.userOfA->getOperand(0)), victim == Victim::Nested);
    EXPECT_EQ(t.userOfA->getOperand(1), Value(t.outside));
    // The back links are whole too: moving every use empties the list and
    // fills the other one with exactly the same users.
    t.outside.getResult().replaceAllUsesWith(t.other);
    EXPECT_TRUE(Value(t.outside).use_empty());
    EXPECT_EQ(usersOf(t.other), expected);
    t.outerUser->erase();
    // Only addresses are compared, so the op erased just above is never read.
    for (Operation* user : usersOf(t.other))
      EXPECT_NE(user, t.outerUser.getOperation());
  }
}

TEST(OpsTeardown, DroppingAllUsesClearsEveryOperand) {
  TestIR ir;
  ConstOp a = ir.constant(1);
  ConstOp c = ir.constant(2);
  AddOp add1 = ir.b.create<AddOp>(ir.loc(), a, c);
  AddOp add2 = ir.b.create<AddOp>(ir.loc(), a, a);
  // `a` has three uses, one in `add1` and two in `add2`. All three slots become null, but the ops
  // stay and keep their operand count.
  Value(a).dropAllUses();
  EXPECT_TRUE(Value(a).use_empty());
  EXPECT_FALSE(add1->getOperand(0));
  EXPECT_FALSE(add2->getOperand(0));
  EXPECT_FALSE(add2->getOperand(1));
  // Other lists are untouched, and the dropped operands can be set again.
  EXPECT_EQ(countUses(c), 1u);
  add2->setOperand(1, c);
  EXPECT_EQ(countUses(c), 2u);
  EXPECT_EQ(countUses(a), 0u);
}

//===----------------------------------------------------------------------===//
// Operand editing keeps use lists right
//===----------------------------------------------------------------------===//

TEST(OpsOperands, InsertEraseAndGrowth) {
  TestIR ir;
  std::vector<Value> values;
  for (int i = 0; i < 6; ++i)
    values.push_back(ir.constant(i));
  // Starts with two operands, fewer than the insertion below needs, so the list has to grow.
  PlainOp op = ir.b.create<PlainOp>(ir.loc(), TypeRange(), ValueRange({values[0], values[1]}));
  // Inserting past the inline capacity moves operands to the heap; their
  // uses must follow.
  op->insertOperands(1, ValueRange({values[2], values[3], values[4]}));
  ASSERT_EQ(op->getNumOperands(), 5u);
  Value expected[] = {values[0], values[2], values[3], values[4], values[1]};
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(op->getOperand(i), expected[i]);
    EXPECT_EQ(op->getOpOperand(i).getOperandNumber(), i);
    // Exactly one use per value shows that moving the operands left no stale entry behind in the
    // use lists.
    EXPECT_EQ(countUses(expected[i]), 1u);
    EXPECT_EQ(values[0].getUses().begin()->getOwner(), op.getOperation());
  }

  // Removes two operands from index 1 on: the values numbered 0, 2, 3, 4, 1 become 0, 4, 1.
  op->eraseOperands(1, 2);
  ASSERT_EQ(op->getNumOperands(), 3u);
  EXPECT_EQ(op->getOperand(0), values[0]);
  EXPECT_EQ(op->getOperand(1), values[4]);
  EXPECT_EQ(op->getOperand(2), values[1]);
  EXPECT_TRUE(values[2].use_empty());
  EXPECT_TRUE(values[3].use_empty());

  // Assigning from the op's own operands must not read moved slots.
  op->setOperands(op->getOperands().drop_front());
  // The source was a view of slots 1 and 2 of this same op, so `values[4]` and `values[1]` have to
  // be read before the slots are rewritten.
  ASSERT_EQ(op->getNumOperands(), 2u);
  EXPECT_EQ(op->getOperand(0), values[4]);
  EXPECT_EQ(op->getOperand(1), values[1]);
  EXPECT_TRUE(values[0].use_empty());

  // Out-of-range edits stay inside the list.
  op->eraseOperands(7, 3);
  // The call before this one starts past the end and removes nothing. This one starts at 1 and
  // asks for ten, but only one operand is there to take, so two become one.
  op->eraseOperands(1, 10);
  EXPECT_EQ(op->getNumOperands(), 1u);
  op->setOperands({});
  EXPECT_EQ(op->getNumOperands(), 0u);
  EXPECT_TRUE(values[4].use_empty());
}

TEST(OpsOperands, RangesViewOperandsResultsAndTypes) {
  TestIR ir;
  Value a = ir.constant(1), c = ir.constant(2);
  PlainOp op =
      ir.b.create<PlainOp>(ir.loc(), TypeRange({ir.i32(), ir.i32()}), ValueRange({a, c, a}));
  OperandRange operands = op->getOperands();
  EXPECT_EQ(operands.size(), 3u);
  // A slice remembers where it begins in the op, so its first element is still known as operand 1.
  EXPECT_EQ(operands.slice(1, 2).getBeginOperandIndex(), 1u);
  EXPECT_EQ(operands.slice(1, 2)[0], c);
  ValueRange asValues = operands;
  EXPECT_TRUE(asValues.equals(std::vector<Value>{a, c, a}));
  TypeRange types = op->getResultTypes();
  EXPECT_EQ(types.size(), 2u);
  EXPECT_EQ(types[1], Type(ir.i32()));
  ResultRange results = op->getResults();
  EXPECT_EQ(results[1].getResultNumber(), 1u);
  EXPECT_EQ(results[1].getOwner(), op.getOperation());
  EXPECT_TRUE(results.use_empty());
  std::vector<Value> collected(results.begin(), results.end());
  EXPECT_EQ(collected.size(), 2u);

  // Reads past the end answer null instead of reading outside the op.
  EXPECT_FALSE(op->getOperand(3));
  EXPECT_FALSE(op->getResult(2));
  EXPECT_EQ(op->getSuccessor(0), nullptr);
  Block empty;
  EXPECT_FALSE(empty.getArgument(0));
  EXPECT_EQ(empty.getSuccessor(0), nullptr);
}

// Results come in a short and a long form (the long form past the first
// few); every way of reaching a result must agree across the boundary.
TEST(OpsOperands, ResultsOnBothSidesOfTheShortForm) {
  // With zero results the loops do nothing and the block under `if (numResults)` is skipped, which
  // it must be, because `numResults - 1` would wrap around.
  for (unsigned numResults : {0u, 1u, 5u, 6u, 7u, 8u, 13u}) {
    SCOPED_TRACE(numResults);
    TestIR ir;
    std::vector<Type> types;
    // Result i gets an integer type of width i + 1, so no two results share a type and reading the
    // wrong one shows up as a type mismatch.
    for (unsigned i = 0; i < numResults; ++i)
      types.push_back(IntegerType::get(&ir.ctx, i + 1));
    Value a = ir.constant(1);
    PlainOp op = ir.b.create<PlainOp>(ir.loc(), TypeRange(types), ValueRange({a}));
    ResultRange results = op->getResults();
    ValueRange values = results;
    ASSERT_EQ(results.size(), numResults);
    for (unsigned i = 0; i < numResults; ++i) {
      OpResult r = op->getResult(i);
      EXPECT_EQ(r.getResultNumber(), i);
      EXPECT_EQ(r.getOwner(), op.getOperation());
      EXPECT_EQ(r.getDefiningOp(), op.getOperation());
      EXPECT_EQ(r.getType(), types[i]);
      EXPECT_EQ(results[i], r);
      EXPECT_EQ(values[i], Value(r));
      EXPECT_EQ(op->getResultTypes()[i], types[i]);
      // Every slice start reaches the same results.
      for (unsigned j = i; j < numResults; ++j) {
        // Index j - i in a slice that starts at i is result j of the op. With seven results, i = 5
        // and j = 6, element 1 of the slice must be result 6.
        EXPECT_EQ(results.slice(i, numResults - i)[j - i], op->getResult(j));
        EXPECT_EQ(values.drop_front(i)[j - i], Value(op->getResult(j)));
      }
    }
    std::vector<Value> iterated(results.begin(), results.end());
    std::vector<Value> viaValues(values.begin(), values.end());
    EXPECT_EQ(iterated, viaValues);
    ASSERT_EQ(iterated.size(), size_t(numResults));

    // Changing a type keeps the result's number and owner; uses land on the
    // right result.
    if (numResults) {
      OpResult last = op->getResult(numResults - 1);
      // The other results keep their widths, so a write that hit a neighbour would show in the
      // comparison with the clone only if the clone differed; here the last result's own number
      // and owner are what is pinned.
      last.setType(ir.i32());
      EXPECT_EQ(last.getType(), Type(ir.i32()));
      EXPECT_EQ(last.getResultNumber(), numResults - 1);
      EXPECT_EQ(last.getOwner(), op.getOperation());
      AddOp user = ir.b.create<AddOp>(ir.loc(), last, last);
      EXPECT_EQ(user->getOperand(1).getDefiningOp(), op.getOperation());
      EXPECT_EQ(cast<OpResult>(user->getOperand(0)).getResultNumber(), numResults - 1);
      user->erase();
    }
    // The clone is in no block, so it is destroyed by hand below. Its types are compared with the
    // op's current ones, which include the type just changed.
    Operation* copy = op->clone();
    ASSERT_EQ(copy->getNumResults(), numResults);
    for (unsigned i = 0; i < numResults; ++i) {
      EXPECT_EQ(copy->getResult(i).getOwner(), copy);
      EXPECT_EQ(copy->getResult(i).getType(), op->getResult(i).getType());
    }
    copy->destroy();
  }
}

//===----------------------------------------------------------------------===//
// Op lists
//===----------------------------------------------------------------------===//

TEST(OpsLists, InsertEraseMoveAndOrder) {
  TestIR ir;
  Block* body = ir.module.getBody();
  ConstOp c0 = ir.constant(0), c1 = ir.constant(1), c2 = ir.constant(2);
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c0, c1, c2}));
  EXPECT_TRUE(c0->isBeforeInBlock(c2));

  // The order was already queried above, so the queries after this move would be wrong if they
  // answered from stale positions.
  c2->moveBefore(c0);
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c2, c0, c1}));
  EXPECT_TRUE(c2->isBeforeInBlock(c0));
  EXPECT_FALSE(c1->isBeforeInBlock(c0));

  c2->moveAfter(c1);
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c0, c1, c2}));

  // Moving into another block updates the parent.
  Block* other = new Block();
  ir.module.getBodyRegion().push_back(other);
  // Naming the block as well as the position lets an op move into a block that is still empty.
  c1->moveBefore(other, other->end());
  EXPECT_EQ(c1->getBlock(), other);
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c0, c2}));

  // Remove without deleting, then insert again.
  c0->remove();
  // A removed op is alive but has no parent. Pushing it back puts it at the end, so the body reads
  // {c2, c0} and not the earlier order.
  EXPECT_EQ(c0->getBlock(), nullptr);
  body->push_back(c0);
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c2, c0}));
  other->erase();
}

TEST(OpsLists, OrderStaysRightUnderManyInsertionsAtTheFront) {
  TestIR ir;
  Block* body = ir.module.getBody();
  ConstOp last = ir.constant(0);
  (void)body->begin()->isBeforeInBlock(last); // make the order valid
  std::vector<Operation*> inserted;
  for (int i = 0; i < 200; ++i) {
    // Reset on each round, because otherwise a new op would go after the one created before it and
    // not at the front.
    ir.b.setInsertionPointToStart(body);
    inserted.push_back(ir.constant(i + 1));
  }
  // The last op inserted at the front is first.
  for (size_t i = 1; i < inserted.size(); ++i)
    EXPECT_TRUE(inserted[i]->isBeforeInBlock(inserted[i - 1]));
  EXPECT_TRUE(inserted.front()->isBeforeInBlock(last));
}

TEST(OpsLists, SplitBlockMovesTheTail) {
  TestIR ir;
  ConstOp c0 = ir.constant(0), c1 = ir.constant(1), c2 = ir.constant(2);
  Block* body = ir.module.getBody();
  // The op named as the split point goes along with the tail, so `c1` opens the new block, which
  // is placed directly behind the old one in the same region.
  Block* tail = body->splitBlock(c1.getOperation());
  EXPECT_EQ(opsOf(body), (std::vector<Operation*>{c0}));
  EXPECT_EQ(opsOf(tail), (std::vector<Operation*>{c1, c2}));
  EXPECT_EQ(c2->getBlock(), tail);
  EXPECT_EQ(tail->getParent(), &ir.module.getBodyRegion());
  EXPECT_EQ(&*std::next(ir.module.getBodyRegion().begin()), tail);
  tail->erase();
}

TEST(OpsLists, TerminatorQueriesAreSafeOnEmptyAndUnterminatedBlocks) {
  TestIR ir;
  Block block;
  EXPECT_EQ(block.getTerminator(), nullptr);
  ConstOp c = ir.constant(0);
  // The builder put the constant in the module body. It must leave that list before it joins
  // another block.
  c->remove();
  block.push_back(c);
  EXPECT_EQ(block.getTerminator(), nullptr); // registered, not a terminator
  OperationState state(ir.loc(), "other.op");
  // Created without the builder, so the op starts in no block and can be pushed directly.
  Operation* unknown = Operation::create(state);
  block.push_back(unknown);
  EXPECT_EQ(block.getTerminator(), unknown); // might be one
}

//===----------------------------------------------------------------------===//
// Walks
//===----------------------------------------------------------------------===//

TEST(OpsWalk, OrdersInterruptsSkipsAndTypedCallbacks) {
  TestIR ir;
  RegionOp outer = ir.b.create<RegionOp>(ir.loc());
  {
    // Brings the insertion point back after the scope, so the second constant lands in the module
    // body behind the region op.
    OpBuilder::InsertionGuard guard(ir.b);
    ir.b.createBlock(&outer->getRegion(0));
    ir.constant(1);
    ir.b.create<YieldOp>(ir.loc());
  }
  ir.constant(2);

  std::vector<std::string> pre, post;
  ir.module->walk<WalkOrder::PreOrder>(
      [&](Operation* op) { pre.push_back(op->getName().getStringRef().str()); });
  // No order is given here, and the result shows post-order: nested ops come before their parent,
  // with the module last.
  ir.module->walk([&](Operation* op) { post.push_back(op->getName().getStringRef().str()); });
  EXPECT_EQ(pre, (std::vector<std::string>{"builtin.module", "test.region", "test.const",
                                           "test.yield", "test.const"}));
  EXPECT_EQ(post, (std::vector<std::string>{"test.const", "test.yield", "test.region", "test.const",
                                            "builtin.module"}));

  int constants = 0;
  // The callback's parameter type acts as a filter, so ops that are not constants never reach it.
  ir.module->walk([&](ConstOp) { ++constants; });
  EXPECT_EQ(constants, 2);

  int visited = 0;
  WalkResult interrupted = ir.module->walk([&](ConstOp) {
    ++visited;
    return WalkResult::interrupt();
  });
  // The walk stops at the first of the two constants, and the interruption is passed up through
  // the region op to the caller.
  EXPECT_TRUE(interrupted.wasInterrupted());
  EXPECT_EQ(visited, 1);

  std::vector<std::string> skipped;
  ir.module->walk<WalkOrder::PreOrder>([&](Operation* op) {
    skipped.push_back(op->getName().getStringRef().str());
    return isa<RegionOp>(op) ? WalkResult::skip() : WalkResult::advance();
  });
  // Skipping leaves out the region's constant and yield but not its siblings, so the constant
  // behind the region op is still visited.
  EXPECT_EQ(skipped, (std::vector<std::string>{"builtin.module", "test.region", "test.const"}));

  int blocks = 0;
  ir.module->walk([&](Block*) { ++blocks; });
  // One block in the module and one in the region op.
  EXPECT_EQ(blocks, 2);

  // Post-order walks may erase the visited op.
  ir.module->walk([&](ConstOp op) {
    // Nothing uses either constant, so both are erased and the recount must find none.
    if (op->use_empty())
      op->erase();
  });
  constants = 0;
  ir.module->walk([&](ConstOp) { ++constants; });
  EXPECT_EQ(constants, 0);
}

//===----------------------------------------------------------------------===//
// Cloning
//===----------------------------------------------------------------------===//

TEST(OpsClone, DeepCopyRemapsNestedValuesAndCopiesProperties) {
  TestIR ir;
  ConstOp outside = ir.constant(5);
  RegionOp region =
      ir.b.create<RegionOp>(ir.loc(), TypeRange(ir.i32()), ValueRange(outside.getResult()));
  region->setDiscardableAttr("test.ok", UnitAttr::get(&ir.ctx));
  Block* inner;
  {
    OpBuilder::InsertionGuard guard(ir.b);
    inner = ir.b.createBlock(&region->getRegion(0), {}, ir.i32(), ir.loc());
    AddOp add = ir.b.create<AddOp>(ir.loc(), inner->getArgument(0), outside);
    ir.b.create<YieldOp>(ir.loc(), ValueRange(add.getResult()));
  }

  IRMapping mapping;
  // The mapping is also an output: it records which copy belongs to each original block and value,
  // and the lookups below read it. The copy is in no block until it is pushed into the module.
  Operation* copy = region->clone(mapping);
  ir.module.push_back(copy);
  EXPECT_EQ(copy->getName(), region->getName());
  EXPECT_EQ(copy->getOperand(0), Value(outside)); // outside values stay
  EXPECT_EQ(copy->getDiscardableAttrDictionary(), region->getDiscardableAttrDictionary());
  Block& copiedBlock = copy->getRegion(0).front();
  EXPECT_NE(&copiedBlock, inner);
  EXPECT_EQ(mapping.lookup(inner), &copiedBlock);
  auto copiedAdd = cast<AddOp>(&copiedBlock.front());
  EXPECT_EQ(copiedAdd->getOperand(0), Value(copiedBlock.getArgument(0)));
  EXPECT_EQ(copiedAdd->getOperand(1), Value(outside));
  auto copiedYield = cast<YieldOp>(&copiedBlock.back());
  // Both the add and the yield were copied, so the yield must refer to the copied add and not to
  // the original one inside `region`.
  EXPECT_EQ(copiedYield->getOperand(0), Value(copiedAdd.getResult()));
  EXPECT_EQ(mapping.lookup(Value(region->getResult(0))), Value(copy->getResult(0)));

  // Properties are copied, not shared.
  ConstOp c2 = cast<ConstOp>(outside->clone());
  ir.module.push_back(c2);
  EXPECT_EQ(c2.getValue(), outside.getValue());
  // Writes 9 into the copy's record. With shared storage the original would change from 5 as well
  // and the two values would stay equal.
  c2.getProperties().value = IntegerAttr::get(ir.i32(), 9);
  EXPECT_NE(c2.getValue(), outside.getValue());
}

TEST(OpsClone, CloneWithNewOperandsAndTypes) {
  TestIR ir;
  Value a = ir.constant(1), c = ir.constant(2);
  AddOp add = ir.b.create<AddOp>(ir.loc(), a, a);
  Type i64 = IntegerType::get(&ir.ctx, 64);
  // Unlike the member clone, this form takes the builder and inserts the copy at its insertion
  // point. Operands and result types come from the arguments, so the i32 add of (a, a) yields an
  // i64 add of (c, a).
  Operation* copy = tavrel::clone(ir.b, add, TypeRange(i64), ValueRange({c, a}));
  EXPECT_EQ(copy->getBlock(), ir.module.getBody());
  EXPECT_EQ(copy->getOperand(0), c);
  EXPECT_EQ(copy->getResult(0).getType(), i64);
  EXPECT_TRUE(isa<AddOp>(copy));
}

TEST(OpsClone, MultiBlockRegionsMapForwardUses) {
  TestIR ir;
  MultiBlockOp multi = ir.b.create<MultiBlockOp>(ir.loc());
  Region& region = multi->getRegion(0);
  Block* entry = ir.b.createBlock(&region);
  Block* later = ir.b.createBlock(&region);
  // `later` defines a value; `entry` (placed first) branches to it.
  ir.b.setInsertionPointToEnd(later);
  ConstOp def = ir.constant(3);
  ir.b.create<BranchOp>(ir.loc(), BlockRange());
  ir.b.setInsertionPointToEnd(entry);
  ir.b.create<BranchOp>(ir.loc(), BlockRange({later}));
  // The use in the first block precedes its definition in block order.
  ir.b.setInsertionPointToStart(entry);
  AddOp use = ir.b.create<AddOp>(ir.loc(), def, def);
  (void)use;

  IRMapping mapping;
  Operation* copy = multi->clone(mapping);
  Block* newLater = mapping.lookup(later);
  Block* newEntry = mapping.lookup(entry);
  auto newDef = cast<ConstOp>(&newLater->front());
  auto newUse = cast<AddOp>(&newEntry->front());
  // The copied use stands in a block ahead of its definition, so its operands can only be right if
  // they are remapped once the copy of `later` exists too.
  EXPECT_EQ(newUse->getOperand(0), Value(newDef));
  // Successors are remapped like operands: the copied branch leads to the copied block, not to the
  // original `later`.
  EXPECT_EQ(newEntry->back().getSuccessor(0), newLater);
  copy->destroy();
}

} // namespace
