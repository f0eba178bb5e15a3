//===- AffineComposeTest.cpp - Composed and folded affine applies ------------===//
//
// Constants fold into the map, producing applies compose in, repeated
// operands merge, plain dimensions and symbols give the operand back, and a
// division by zero never folds.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavrel;

namespace {

// Fixture whose builder appends to one free-standing block. The block arguments x and y are index
// values with no producer, so nothing can fold them, while idx() supplies constants as attributes.
// GoogleTest constructs a new fixture per test, so ops do not leak between tests.
class AffineComposeTest : public ::testing::Test {
protected:
  AffineComposeTest() : builder(&context) {
    // The dialect has to be loaded before a test creates an affine op in this context.
    context.getOrLoadDialect<affine::AffineDialect>();
    builder.setInsertionPointToEnd(block.get());
    x = block->addArgument(builder.getIndexType(), builder.getUnknownLoc());
    y = block->addArgument(builder.getIndexType(), builder.getUnknownLoc());
  }
  AffineExpr d(unsigned i) { return builder.getAffineDimExpr(i); }
  AffineExpr s(unsigned i) { return builder.getAffineSymbolExpr(i); }
  OpFoldResult idx(int64_t v) { return builder.getIndexAttr(v); }
  // Gives nullopt for a value, a null result or a non-integer attribute, so a fold that did not
  // happen shows up as a failed comparison.
  std::optional<int64_t> constantOf(OpFoldResult ofr) {
    auto attr = dyn_cast_or_null<IntegerAttr>(ofr.dyn_cast<Attribute>());
    return attr ? std::optional<int64_t>(attr.getInt()) : std::nullopt;
  }

  // Declared first, hence destroyed last: the block's ops and types refer to the context.
  TavrelContext context;
  OpBuilder builder;
  // Initialized here because the constructor body already dereferences it.
  std::unique_ptr<Block> block = std::make_unique<Block>();
  Value x, y;
};

TEST_F(AffineComposeTest, ConstantsFold) {
  Location loc = builder.getUnknownLoc();
  // Both forms compute 16 ceildiv 8 = 2. The symbol form has no dimensions, so its symbols start
  // at the first operand.
  OpFoldResult both[] = {idx(16), idx(8)};
  EXPECT_EQ(
      constantOf(affine::makeComposedFoldedAffineApply(builder, loc, s(0).ceilDiv(s(1)), both)), 2);
  EXPECT_EQ(
      constantOf(affine::makeComposedFoldedAffineApply(builder, loc, d(0).ceilDiv(d(1)), both)), 2);
  // A constant operand held by a value folds as well.
  Value sixteen = builder.create<affine::AffineApplyOp>(
      loc, AffineMap::getConstantMap(16, &context), ValueRange());
  // The 16 is the result of an apply without operands, so folding has to look through its
  // producer: 16 mod 5 = 1.
  OpFoldResult viaValue[] = {sixteen, idx(5)};
  EXPECT_EQ(constantOf(affine::makeComposedFoldedAffineApply(builder, loc, d(0) % d(1), viaValue)),
            1);
}

TEST_F(AffineComposeTest, DivisionByZeroNeverFolds) {
  Location loc = builder.getUnknownLoc();
  OpFoldResult operands[] = {idx(16), idx(0)};
  OpFoldResult result =
      affine::makeComposedFoldedAffineApply(builder, loc, s(0).floorDiv(s(1)), operands);
  Value value = result.dyn_cast<Value>();
  ASSERT_TRUE(value);
  auto apply = value.getDefiningOp<affine::AffineApplyOp>();
  ASSERT_TRUE(apply);
  SmallVector<OpFoldResult, 1> folded;
  // The built op must refuse as well, or a later folding pass could still evaluate the division.
  EXPECT_TRUE(failed(apply->fold({}, folded)));
}

TEST_F(AffineComposeTest, ValuesStayAndPlainInputsComeBack) {
  Location loc = builder.getUnknownLoc();
  OpFoldResult operands[] = {x, idx(8)};
  OpFoldResult product = affine::makeComposedFoldedAffineApply(builder, loc, s(0) * s(1), operands);
  auto apply = product.dyn_cast<Value>().getDefiningOp<affine::AffineApplyOp>();
  ASSERT_TRUE(apply);
  // The constant 8 replaces s1, leaving one symbol bound to x.
  EXPECT_EQ(apply.getAffineMap(), AffineMap::get(0, 1, s(0) * 8));
  ASSERT_EQ(apply->getNumOperands(), 1u);
  EXPECT_EQ(apply->getOperand(0), x);

  // Dimensions take operands before symbols, so d0 is 0 and s0 is y; 0 + y reduces to y itself.
  OpFoldResult plain[] = {idx(0), y};
  EXPECT_EQ(
      affine::makeComposedFoldedAffineApply(builder, loc, d(0) + s(0), plain).dyn_cast<Value>(), y);
}

TEST_F(AffineComposeTest, ProducersComposeAndDuplicatesMerge) {
  Location loc = builder.getUnknownLoc();
  OpFoldResult inner[] = {x};
  affine::AffineApplyOp plusOne = affine::makeComposedAffineApply(builder, loc, d(0) + 1, inner);
  ASSERT_TRUE(plusOne);
  // Here d0 is x + 1 and d1 is x, so the composed map computes (x + 1) + x over a single input.
  OpFoldResult outer[] = {plusOne.getResult(), x};
  affine::AffineApplyOp sum = affine::makeComposedAffineApply(builder, loc, d(0) + d(1), outer);
  ASSERT_TRUE(sum);
  // One operand (x): the inner apply was composed in and x merged.
  ASSERT_EQ(sum->getNumOperands(), 1u);
  EXPECT_EQ(sum->getOperand(0), x);
  EXPECT_EQ(sum.getAffineMap().getNumDims(), 1u);
  // Evaluating at x = 5 gives (5 + 1) + 5.
  SmallVector<int64_t, 1> values;
  ASSERT_TRUE(succeeded(sum.getAffineMap().constantFold({5}, values)));
  EXPECT_EQ(values[0], 11);
}

TEST_F(AffineComposeTest, MultiResult) {
  Location loc = builder.getUnknownLoc();
  AffineMap map =
      AffineMap::get(2, 0, {d(0) + d(1), builder.getAffineConstantExpr(4), d(1)}, &context);
  // With d0 = 2 and d1 = x, the results cover each outcome: 2 + x needs an apply, 4 is a constant
  // and d1 is x itself.
  OpFoldResult operands[] = {idx(2), x};
  SmallVector<OpFoldResult> results =
      affine::makeComposedFoldedMultiResultAffineApply(builder, loc, map, operands);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].dyn_cast<Value>().getDefiningOp<affine::AffineApplyOp>());
  EXPECT_EQ(constantOf(results[1]), 4);
  EXPECT_EQ(results[2].dyn_cast<Value>(), x);
}

TEST_F(AffineComposeTest, MismatchedOperandsBuildNothing) {
  Location loc = builder.getUnknownLoc();
  // One operand for a map with two dimensions.
  OpFoldResult one[] = {x};
  EXPECT_FALSE(
      affine::makeComposedFoldedAffineApply(builder, loc, AffineMap::get(2, 0, d(0) + d(1)), one));
  EXPECT_FALSE(
      affine::makeComposedAffineApply(builder, loc, AffineMap::get(2, 0, d(0) + d(1)), one));
  // A null result alone would not show that no op was left behind; the arguments x and y do not
  // count as ops.
  EXPECT_TRUE(block->empty());
}

} // namespace
