//===- ops_builder_test.cpp - Insertion points, listeners, folding --------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Exercises OpBuilder on small modules: where new ops and blocks land, what a listener hears, and
// when createOrFold inserts nothing. Each TestIR hands out a builder, ir.b, that starts at the end
// of the module body, so ops built by ir.constant line up there unless a test moves the point. The
// listener keeps raw pointers in the order it was notified, so its lists are compared while those
// ops and blocks are alive. It has to be detached before it goes out of scope, because the builder
// outlives it.
struct RecordingListener : OpBuilder::Listener {
  std::vector<Operation*> ops;
  std::vector<Block*> blocks;
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint) override {
    ops.push_back(op);
  }
  void notifyBlockInserted(Block* block, Region*, Region::iterator) override {
    blocks.push_back(block);
  }
};

TEST(OpsBuilder, InsertionPointsAndGuards) {
  TestIR ir;
  ConstOp first = ir.constant(1);
  ConstOp second = ir.constant(2);
  {
    // Saves the current point and puts it back at the closing brace, whatever the scope does to
    // the builder in between.
    OpBuilder::InsertionGuard guard(ir.b);
    // New ops go in front of the given op, so the body reads 1, 3, 2; the later
    // setInsertionPointAfter makes it 1, 3, 2, 4.
    ir.b.setInsertionPoint(second);
    ConstOp between = ir.constant(3);
    EXPECT_EQ(between->getBlock(), ir.module.getBody());
    EXPECT_TRUE(first->isBeforeInBlock(between));
    EXPECT_TRUE(between->isBeforeInBlock(second));
    ir.b.setInsertionPointAfter(second);
    ConstOp after = ir.constant(4);
    EXPECT_TRUE(second->isBeforeInBlock(after));
    // Leaves the builder with no block at all, so the checks after the scope can pass only if the
    // guard restored the point.
    ir.b.clearInsertionPoint();
    EXPECT_EQ(ir.b.getInsertionBlock(), nullptr);
  }
  EXPECT_EQ(ir.b.getInsertionBlock(), ir.module.getBody());
  EXPECT_EQ(ir.b.getInsertionPoint(), ir.module.getBody()->end());

  // An unset point is restored as unset.
  OpBuilder detached(&ir.ctx);
  OpBuilder::InsertPoint unset = detached.saveInsertionPoint();
  // Moves to a real block first, so that the null seen below comes from the restore and not from
  // the builder's initial state.
  detached.setInsertionPointToEnd(ir.module.getBody());
  detached.restoreInsertionPoint(unset);
  EXPECT_EQ(detached.getInsertionBlock(), nullptr);
  ConstOp floating = detached.create<ConstOp>(ir.loc(), IntegerAttr::get(ir.i32(), 0));
  EXPECT_EQ(floating->getBlock(), nullptr);
  // No block took this op in, so nothing else will free it.
  floating->erase();
}

TEST(OpsBuilder, CreateBlockAndListeners) {
  TestIR ir;
  RecordingListener listener;
  ir.b.setListener(&listener);
  RegionOp region = ir.b.create<RegionOp>(ir.loc());
  Block* second = ir.b.createBlock(&region->getRegion(0), {}, ir.i32(), {});
  Block* first = ir.b.createBlock(second, TypeRange({ir.i32(), ir.i32()}), {ir.fileLoc(1)});
  EXPECT_EQ(&region->getRegion(0).front(), first);
  // createBlock also moves the builder into the new block, so the constant below lands in `first`,
  // not in the module body.
  EXPECT_EQ(ir.b.getInsertionBlock(), first);
  EXPECT_EQ(first->getNumArguments(), 2u);
  EXPECT_EQ(first->getArgument(0).getLoc(), ir.fileLoc(1));
  EXPECT_TRUE(isa<UnknownLoc>(first->getArgument(1).getLoc()));
  EXPECT_EQ(first->getArgument(1).getArgNumber(), 1u);
  EXPECT_EQ(first->getArgument(0).getOwner(), first);
  ConstOp c = ir.constant(1);
  EXPECT_EQ(listener.ops, (std::vector<Operation*>{region, c}));
  // Notifications follow creation order, not position: `second` was made earlier although it now
  // sits behind `first`.
  EXPECT_EQ(listener.blocks, (std::vector<Block*>{second, first}));
  // `listener` is destroyed before `ir`, being declared later, so the builder must not keep its
  // address.
  ir.b.setListener(nullptr);
}

// Building an op class whose dialect is not loaded is a programming error:
// a clear stop naming the op and the dialect, not an unregistered op that a
// later cast trips over.
TEST(OpsBuilderDeathTest, CreateStopsForAnOpOfAnUnloadedDialect) {
  // This style runs the death statement in a freshly started process instead of a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TavrelContext ctx; // no test dialect
  ModuleOp module = ModuleOp::create(UnknownLoc::get(&ctx));
  OpBuilder b = OpBuilder::atBlockEnd(module.getBody());
  EXPECT_DEATH(b.create<YieldOp>(UnknownLoc::get(&ctx)),
               "op 'test.yield' built in a context where its dialect 'test' is not loaded");
  EXPECT_DEATH(b.createOrFold<YieldOp>(UnknownLoc::get(&ctx)),
               "op 'test.yield' built in a context where its dialect 'test' is not loaded");
  // The death statements ran in child processes, so this process's module never gained an op.
  EXPECT_TRUE(module.getBody()->empty());
  module->erase();
}

TEST(OpsBuilder, CreateOrFoldFoldsToValuesAndConstants) {
  TestIR ir;
  Value one = ir.constant(1);
  Value zero = ir.constant(0);
  // Plain create never folds, so although both operands are constant this stays an add, a value
  // later folds cannot see through.
  Value other = ir.b.create<AddOp>(ir.loc(), one, one); // not constant
  size_t before = ir.module.getBody()->size();

  // x + 0 folds to x: nothing is inserted.
  Value folded = ir.b.createOrFold<AddOp>(ir.loc(), other, zero);
  EXPECT_EQ(folded, other);
  EXPECT_EQ(ir.module.getBody()->size(), before);

  // Constant operands fold to an attribute, materialized as test.const.
  Value sum = ir.b.createOrFold<AddOp>(ir.loc(), one, one);
  // The typed getDefiningOp gives a null handle for another kind of op, so the assertion must come
  // before getValue.
  auto constant = sum.getDefiningOp<ConstOp>();
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant.getValue(), IntegerAttr::get(ir.i32(), 2));
  EXPECT_EQ(ir.module.getBody()->size(), before + 1);

  // No fold: the op is inserted and its result answered.
  RecordingListener listener;
  // Attached only now, so the setup ops and the constant materialized above are not recorded.
  ir.b.setListener(&listener);
  Value kept = ir.b.createOrFold<AddOp>(ir.loc(), other, one);
  EXPECT_TRUE(isa<AddOp>(kept.getDefiningOp()));
  EXPECT_EQ(kept.getDefiningOp()->getBlock(), ir.module.getBody());
  EXPECT_EQ(ir.module.getBody()->size(), before + 2);
  // The listener hears of kept ops and materialized constants only.
  (void)ir.b.createOrFold<AddOp>(ir.loc(), other, zero);
  // 1 + 0 has two constant operands, so it becomes a new constant rather than answering `one`; the
  // second listener entry depends on that.
  Value sum2 = ir.b.createOrFold<AddOp>(ir.loc(), one, zero);
  ASSERT_EQ(listener.ops.size(), 2u);
  EXPECT_EQ(listener.ops[0], kept.getDefiningOp());
  EXPECT_EQ(listener.ops[1], sum2.getDefiningOp());
  EXPECT_TRUE(isa<ConstOp>(listener.ops[1]));
  ir.b.setListener(nullptr);
}

TEST(OpsBuilder, RegionsFilledInTheStateMoveIntoTheOp) {
  TestIR ir;
  Value outer = ir.constant(4);
  OperationState state(ir.loc(), RegionOp::getOperationName());
  state.addTypes(ir.i32());
  // The state keeps this Region object after the op is built and only its blocks move out, which
  // is why the pointer can still be read below.
  Region* region = state.addRegion();
  {
    // The payload is built before the op exists, as structured-op builders
    // do.
    Block* block = ir.b.createBlock(region, {}, ir.i32(), {ir.loc()});
    OpBuilder inner = OpBuilder::atBlockEnd(block);
    EXPECT_EQ(inner.getContext(), &ir.ctx);
    AddOp add = inner.create<AddOp>(ir.loc(), block->getArgument(0), outer);
    inner.create<YieldOp>(ir.loc(), ValueRange(add.getResult()));
    EXPECT_EQ(add->getParentOp(), nullptr);
  }
  // createBlock left ir.b inside the payload block. Without this move the op would be inserted
  // into its own body.
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  Operation* op = ir.b.create(state);
  ASSERT_TRUE(isa<RegionOp>(op));
  Block& body = op->getRegion(0).front();
  // Moved blocks must point at the op's own region, or their ops could not find their parent op.
  EXPECT_EQ(body.getParent(), &op->getRegion(0));
  EXPECT_EQ(body.front().getParentOp(), op);
  EXPECT_TRUE(region->empty());
  CapturingDiagnosticHandler diags(&ir.ctx);
  EXPECT_TRUE(succeeded(verify(ir.module)));
}

TEST(OpsBuilder, ImplicitLocationsAndCloneAtTheInsertionPoint) {
  TestIR ir;
  ImplicitLocOpBuilder ib(ir.fileLoc(9), ir.b);
  ConstOp c = ib.create<ConstOp>(IntegerAttr::get(ir.i32(), 5));
  EXPECT_EQ(c->getLoc(), ir.fileLoc(9));
  // 5 + 5 folds, so the location checked here is that of the materialized constant, not of an add.
  Value folded = ib.createOrFold<AddOp>(c, c);
  EXPECT_EQ(folded.getLoc(), ir.fileLoc(9));
  ib.setLoc(ir.fileLoc(10));
  EXPECT_EQ(ib.getLoc(), ir.fileLoc(10));

  IRMapping mapping;
  // A constant has no operands to remap, so an empty mapping is enough; the clone itself records
  // old result to new result.
  Operation* copy = ir.b.clone(*c.getOperation(), mapping);
  EXPECT_EQ(copy->getBlock(), ir.module.getBody());
  EXPECT_EQ(&ir.module.getBody()->back(), copy);
  EXPECT_EQ(mapping.lookup(Value(c)), Value(copy->getResult(0)));
}

} // namespace
