//===- ops_verifier_test.cpp - Stages, order and dominance ----------------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Builds small pieces of IR by hand and compares the verifier's diagnostics with exact text, which
// pins down both what it rejects and the order in which its stages run. The fixture owns one
// module; errors() verifies it as it stands, returns the captured messages and leaves the verdict
// in lastResult. Ops land wherever the shared builder points, so tests that step into a region
// return to the end of the module before verifying. Several tests verify, edit the same module and
// verify again, so a defect left in place would show up in the later results too.
struct OpsVerifier : ::testing::Test {
  TestIR ir;
  std::vector<std::string> errors() {
    // The handler is local to the call, so each call returns its own messages and none from an
    // earlier verify.
    CapturingDiagnosticHandler diags(&ir.ctx);
    lastResult = verify(ir.module);
    return diags.getErrorMessages();
  }
  // Holds a verdict only after errors() has run; until then it is merely the initial success.
  LogicalResult lastResult = success();

  /// test.checked with `numOperands` operands and `numRegions` regions.
  Operation* checked(unsigned numOperands, unsigned numRegions) {
    // The constants are inserted ahead of the op that uses them, so its operands dominate it and
    // cannot add a dominance error.
    OperationState state(ir.loc(), "test.checked");
    for (unsigned i = 0; i < numOperands; ++i)
      state.addOperands(ir.constant(int64_t(i)).getResult());
    // These regions start without blocks; callers that need one call emplaceBlock() on the region.
    for (unsigned i = 0; i < numRegions; ++i)
      state.addRegion();
    return ir.b.create(state);
  }
  RegionOp regionWithYield() {
    RegionOp region = ir.b.create<RegionOp>(ir.loc());
    // createBlock moves the insertion point into the new block. The guard puts it back on return,
    // otherwise the caller's next op would follow the yield inside the region.
    OpBuilder::InsertionGuard guard(ir.b);
    ir.b.createBlock(&region->getRegion(0));
    ir.b.create<YieldOp>(ir.loc());
    return region;
  }
};

TEST_F(OpsVerifier, ValidIRPasses) {
  Value a = ir.constant(1);
  ir.b.create<AddOp>(ir.loc(), a, a);
  regionWithYield();
  ir.b.create<IsolatedOp>(ir.loc());
  // Messages and verdict are checked separately, since a failure without a message would leave the
  // list empty.
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(succeeded(lastResult));
}

// Row one breaks both the region count and the operand count, yet one message is expected: the
// first failing check ends the op's own checks. Each later group of rows mends the previous fault
// to reach the next stage.
TEST_F(OpsVerifier, TraitsRunInDeclarationOrderThenVerify) {
  struct Case {
    unsigned operands, regions;
    const char* attr;
    std::string expected;
  };
  const Case cases[] = {
      // Region count is checked before the operand count.
      {1, 0, nullptr, "'test.checked' op requires one region"},
      {1, 1, nullptr, "'test.checked' op expected 2 operands, but found 1"},
      // The interface trait runs before verify().
      {2, 1, "test.reject_in_interface", "'test.checked' op rejected by the checked interface"},
      {2, 1, "test.reject_in_verify", "'test.checked' op rejected in verify"},
  };
  for (const Case& c : cases) {
    Operation* op = checked(c.operands, c.regions);
    if (c.attr)
      op->setDiscardableAttr(c.attr, UnitAttr::get(&ir.ctx));
    // Region 0 exists only when the row asked for one, so the first row must skip this.
    if (c.regions)
      op->getRegion(0).emplaceBlock();
    std::vector<std::string> got = errors();
    // Must be an ASSERT: got[0] below would read past the end of an empty vector.
    ASSERT_EQ(got.size(), 1u) << c.expected;
    EXPECT_EQ(got[0], c.expected);
    // Removes the faulty op so the next row is judged alone. Its operand constants stay behind,
    // but they are valid without users.
    op->erase();
  }
}

TEST_F(OpsVerifier, SegmentSizeChecksComeBeforeInvariants) {
  Value a = ir.constant(1);
  // Without k: the invariant check fails, but only after the segment sizes.
  SegmentedOp op = ir.b.create<SegmentedOp>(ir.loc(), ValueRange(a), ValueRange());
  // The op really has one operand, while these segments add up to 2.
  op.getProperties().operandSegmentSizes = {2, 0};
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.seg' op operand count (1) does not match with "
                                      "the total size (2) specified in attribute "
                                      "'operandSegmentSizes'"}));
  // -1 + 2 is 1, which equals the operand count, so the total alone would not reveal the negative
  // entry.
  op.getProperties().operandSegmentSizes = {-1, 2};
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.seg' op 'operandSegmentSizes' attribute cannot "
                                      "have negative elements"}));
  // The true split, one operand then none, lets verification get as far as the missing k.
  op.getProperties().operandSegmentSizes = {1, 0};
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.seg' op requires attribute 'k'"}));
  // A present k of the right type clears the previous error and leaves only its value to reject.
  op->setAttr("k", IntegerAttr::get(ir.i32(), -1));
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.seg' op expects a non-negative k"}));
  op->setAttr("k", IntegerAttr::get(ir.i32(), 1));
  EXPECT_TRUE(errors().empty());
}

TEST_F(OpsVerifier, DialectAttributesAreVerifiedFirst) {
  Operation* op = checked(1, 0); // would also fail its traits
  op->setDiscardableAttr("test.bogus", UnitAttr::get(&ir.ctx));
  // No message is expected for this one: its prefix names no registered dialect that could object.
  op->setDiscardableAttr("nodialect.x", UnitAttr::get(&ir.ctx));
  EXPECT_EQ(errors(), (std::vector<std::string>{"attribute 'test.bogus' not supported by the test "
                                                "dialect"}));
}

TEST_F(OpsVerifier, EveryFailingSiblingIsReported) {
  // Both ops get their region and a block, so the operand count is what fails in each. Messages
  // follow the order of the ops in the module.
  checked(0, 1)->getRegion(0).emplaceBlock();
  checked(1, 1)->getRegion(0).emplaceBlock();
  std::vector<std::string> got = errors();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "'test.checked' op expected 2 operands, but found 0");
  EXPECT_EQ(got[1], "'test.checked' op expected 2 operands, but found 1");
}

TEST_F(OpsVerifier, RegionStageRunsOnlyAfterNestedOpsVerified) {
  RegionOp region = regionWithYield();
  region->setDiscardableAttr("test.reject_regions", UnitAttr::get(&ir.ctx));
  // The nested yield is valid, so verification reaches the region stage and the attribute triggers
  // its rejection.
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.region' op rejected in verifyRegions"}));
  // A failing nested op hides the parent's region stage.
  {
    OpBuilder::InsertionGuard guard(ir.b);
    ir.b.setInsertionPointToStart(&region->getRegion(0).front());
    // Inserted before the yield, which stays last, so the missing region is the only new fault.
    // The rejecting attribute is still on the parent.
    checked(0, 0);
  }
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.checked' op requires one region"}));
}

TEST_F(OpsVerifier, ImplicitTerminatorAndBlockChecks) {
  RegionOp region = ir.b.create<RegionOp>(ir.loc());
  Block* body = ir.b.createBlock(&region->getRegion(0));
  ir.b.setInsertionPointToEnd(body);
  ir.constant(1);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.region' op expects regions to end with "
                                                "'test.yield', found 'test.const'"}));
  // Removes the constant but keeps the block, so the region still has one block, now empty.
  body->getOperations().clear();
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.region' op expects a non-empty block"}));
  region->getRegion(0).emplaceBlock();
  // Both blocks are empty at this point, yet only the count is reported, so the count check
  // precedes the emptiness check.
  EXPECT_EQ(errors(), (std::vector<std::string>{"'test.region' op expects region #0 to have 0 or 1 "
                                                "blocks"}));
}

TEST_F(OpsVerifier, TerminatorsEndTheirBlocks) {
  MultiBlockOp multi = ir.b.create<MultiBlockOp>(ir.loc());
  Block* block = ir.b.createBlock(&multi->getRegion(0));
  ir.constant(1);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_EQ(errors(), (std::vector<std::string>{"block must end with a terminator"}));

  ir.b.setInsertionPointToStart(block);
  // The branch goes in front of the constant. That makes two faults: a terminator that is not
  // last, and a block whose last op is no terminator.
  ir.b.create<BranchOp>(ir.loc(), BlockRange());
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  std::vector<std::string> got = errors();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "'test.br' op must be the last operation in the parent block");
  EXPECT_EQ(got[1], "block must end with a terminator");
}

TEST_F(OpsVerifier, UsesMustBeDominated) {
  // Same block, use before definition.
  Value a = ir.constant(1);
  ConstOp late = ir.constant(2);
  AddOp add = ir.b.create<AddOp>(ir.loc(), a, late);
  // The order is now a, add, late, so operand #1 is used before it is defined.
  add->moveBefore(late);
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.add' op operand #1 does not dominate this use"}));
  add->moveAfter(late);
  EXPECT_TRUE(errors().empty());

  // A value from a sibling op's region.
  RegionOp first = regionWithYield();
  // Inserting at the start keeps the yield as the last op of the block.
  ir.b.setInsertionPointToStart(&first->getRegion(0).front());
  ConstOp inner = ir.constant(3);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  RegionOp second = regionWithYield();
  ir.b.setInsertionPointToStart(&second->getRegion(0).front());
  // Operand #0 is local to the first region and not visible in its sibling; operand #1 comes from
  // the enclosing module body and is fine.
  ir.b.create<AddOp>(ir.loc(), inner, a);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.add' op operand #0 does not dominate this use"}));
}

TEST_F(OpsVerifier, NestedUsesOfOuterValuesAreFineUnlessIsolated) {
  Value a = ir.constant(1);
  RegionOp region = regionWithYield();
  ir.b.setInsertionPointToStart(&region->getRegion(0).front());
  ir.b.create<AddOp>(ir.loc(), a, a);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_TRUE(errors().empty());

  IsolatedOp isolated = ir.b.create<IsolatedOp>(ir.loc());
  ir.b.setInsertionPointToEnd(&isolated->getRegion(0).front());
  Value local = ir.constant(2);
  ir.b.create<AddOp>(ir.loc(), local, local); // fine: defined inside
  // Here `a` is defined earlier in the module body, as it was for the accepted use above; only the
  // isolation makes it an error.
  ir.b.create<AddOp>(ir.loc(), local, a);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.add' op using value defined outside the region"}));
}

TEST_F(OpsVerifier, BlockDominanceInMultiBlockRegions) {
  MultiBlockOp multi = ir.b.create<MultiBlockOp>(ir.loc());
  Region& region = multi->getRegion(0);
  Block* entry = ir.b.createBlock(&region);
  Block* left = ir.b.createBlock(&region);
  Block* right = ir.b.createBlock(&region);
  // The four blocks form a diamond: entry branches to left and right, and both branch to join,
  // which takes one i32 argument.
  Block* join = ir.b.createBlock(&region, {}, ir.i32(), ir.loc());

  ir.b.setInsertionPointToEnd(entry);
  Value top = ir.constant(1);
  ir.b.create<BranchOp>(ir.loc(), BlockRange({left, right}));
  ir.b.setInsertionPointToEnd(left);
  Value fromLeft = ir.constant(2);
  ir.b.create<BranchOp>(ir.loc(), BlockRange({join}));
  ir.b.setInsertionPointToEnd(right);
  ir.b.create<AddOp>(ir.loc(), top, top); // entry dominates right
  ir.b.create<BranchOp>(ir.loc(), BlockRange({join}));
  ir.b.setInsertionPointToEnd(join);
  // Each path to join passes through entry, so `top` is usable here, as is the block's own
  // argument.
  ir.b.create<AddOp>(ir.loc(), top, join->getArgument(0));
  BranchOp last = ir.b.create<BranchOp>(ir.loc(), BlockRange());
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_TRUE(errors().empty());

  // `left` does not dominate `join`.
  ir.b.setInsertionPoint(last);
  // The path entry, right, join never runs left, so `fromLeft` may be undefined here. The op sits
  // before `last`, so join still ends with its terminator.
  ir.b.create<AddOp>(ir.loc(), fromLeft, top);
  ir.b.setInsertionPointToEnd(ir.module.getBody());
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"'test.add' op operand #0 does not dominate this use"}));
}

// Types found readable are remembered for the rest of the run (in slots
// that start empty); a value without a type is still reported at every
// such value, however many readable types come before, between and after.
TEST_F(OpsVerifier, UntypedValuesAreReportedAmongRememberedTypes) {
  // Builds an op with one result and a region whose single block has one argument; passing Type()
  // leaves either of them untyped.
  auto holder = [&](Type result, Type argument) {
    OperationState state(ir.loc(), "other.holder");
    state.addTypes(result);
    state.addRegion()->emplaceBlock().addArgument(argument, ir.loc());
    ir.b.create(state);
  };
  // A null type must not be taken for a match with a slot that is still empty.
  holder(Type(), ir.i32()); // before any slot is filled
  // More distinct readable types than are remembered.
  for (int64_t n = 1; n <= 12; ++n)
    holder(RankedTensorType::get({n}, ir.i32()), ir.i32());
  holder(RankedTensorType::get({3}, ir.i32()), Type());
  // Both types are missing, but the expected list ends with the result's message: the block
  // argument is not reported once the result has failed.
  holder(Type(), Type());
  EXPECT_EQ(errors(), (std::vector<std::string>{"'other.holder' op result #0 has no type",
                                                "'other.holder' op block argument #0 has no type",
                                                "'other.holder' op result #0 has no type"}));
}

TEST_F(OpsVerifier, UnregisteredOpsSkipTheirOwnStages) {
  Value a = ir.constant(1);
  OperationState state(ir.loc(), "other.anything");
  state.addOperands(a);
  // The block stays empty, which would be an error inside test.region.
  state.addRegion()->emplaceBlock(); // no terminator needed
  ir.b.create(state);
  EXPECT_TRUE(errors().empty());
}

} // namespace
