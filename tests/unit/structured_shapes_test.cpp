//===- structured_shapes_test.cpp - Loop ranges and result shapes ----------===//

#include "structured_test_support.h"

#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace structured_test;

namespace {

// Checks how loop ranges and result shapes are derived from the operands of a structured op. Most
// tests parse one op through parseOp, which also places the builder, then ask the op for ranges or
// reified shapes and inspect the fold results. A known extent must come back as a constant, and a
// dynamic one as a dim op on a particular operand. The helpers constant and producer tell these
// two forms apart. The source operand matters because several operands can read the same loop, and
// the first plain read decides.
class ShapesTest : public StructuredTest {
public:
  /// Parses a function whose body is `body` and places the builder before
  /// its return.
  BrivelOp parseOp(const std::string& args, const std::string& body, bool verify = true) {
    // A parse failure gives a null op, which the tests assert on before using the builder.
    if (!parse("func.func @f(" + args + ") {\n" + body + "\n  func.return\n}\n", verify))
      return BrivelOp();
    auto op = dyn_cast<BrivelOp>(firstNamed("stest.structured"));
    // Inserting before the terminator puts new dim ops after the structured op, where the function
    // arguments and its results are visible.
    if (op)
      builder.setInsertionPoint(op->getBlock()->getTerminator());
    return op;
  }
  // Gives nullopt for an extent that is not a known constant.
  std::optional<int64_t> constant(OpFoldResult ofr) { return getConstantIntValue(ofr); }
  /// The op a fold result's value comes from, or null.
  Operation* producer(OpFoldResult ofr) {
    // A fold result holds either an attribute or a value. An attribute gives a null value here,
    // and a block argument has no defining op, so both end as null.
    Value value = ofr.dyn_cast<Value>();
    return value ? value.getDefiningOp() : nullptr;
  }

  // The base fixture is constructed first, so the context already exists when this initializer
  // runs.
  OpBuilder builder{ctx()};
};

TEST_F(ShapesTest, FoldedDimOpCreatesIROnlyForDynamicExtents) {
  ASSERT_TRUE(parse("func.func @f(%a: tensor<4x?xf32>, %m: stova<?xf32>, %u: tensor<*xf32>) "
                    "{\n  func.return\n}\n"))
      << captured().str();
  Block* body = &cast<func::FuncOp>(firstNamed("func.func")).getBody().front();
  builder.setInsertionPoint(body->getTerminator());
  Location loc = builder.getUnknownLoc();
  // Taken before the first query, so that the static case can prove that it added no op to the
  // block.
  size_t opsBefore = body->size();

  OpFoldResult staticDim = createFoldedDimOp(builder, loc, body->getArgument(0), 0);
  EXPECT_EQ(constant(staticDim), 4);
  EXPECT_EQ(body->size(), opsBefore);

  // Extent 1 is the `?` of tensor<4x?xf32>, so its value has to be read at run time.
  OpFoldResult dynamicDim = createFoldedDimOp(builder, loc, body->getArgument(0), 1);
  EXPECT_TRUE(isa_and_nonnull<tensor::DimOp>(producer(dynamicDim)));
  OpFoldResult bufferDim = createFoldedDimOp(builder, loc, body->getArgument(1), 0);
  EXPECT_TRUE(isa_and_nonnull<stova::DimOp>(producer(bufferDim)));
  // An unranked type says nothing about its extents, so even dim 0 needs an op.
  OpFoldResult unrankedDim = createFoldedDimOp(builder, loc, body->getArgument(2), 0);
  EXPECT_TRUE(isa_and_nonnull<tensor::DimOp>(producer(unrankedDim)));
}

TEST_F(ShapesTest, LoopRangesComeFromTheFirstPlainOperandDim) {
  BrivelOp op = parseOp(
      "%a: tensor<4x8xf32>, %b: tensor<8x16xf32>, %c: tensor<4x16xf32>",
      "  %r = \"stest.structured\"(%a, %b, %c) ({\n  ^bb0(%x: f32, %y: f32, %z: f32):\n"
      "    brivel.yield %z : f32\n  }) {iterators = [\"parallel\", \"reduction\", \"parallel\"], "
      "maps = [affine_map<(d0, d1, d2) -> (d0, d1)>, affine_map<(d0, d1, d2) -> (d1, d2)>, "
      "affine_map<(d0, d1, d2) -> (d0, d2)>], num_inits = 1} : (tensor<4x8xf32>, "
      "tensor<8x16xf32>, tensor<4x16xf32>) -> tensor<4x16xf32>");
  ASSERT_TRUE(op) << captured().str();
  // The operand dims read (d0, d1), (d1, d2), (d0, d2) in order. The first reads are at flat
  // positions 0, 1 and 3 of 4, 8, 8, 16, 4, 16, which gives the sizes 4, 8 and 16.
  SmallVector<Range, 4> ranges = op.createLoopRanges(builder, op->getLoc());
  ASSERT_EQ(ranges.size(), 3u);
  std::vector<int64_t> sizes;
  for (const Range& range : ranges) {
    EXPECT_EQ(constant(range.offset), 0);
    EXPECT_EQ(constant(range.stride), 1);
    // A size that is not constant becomes -1, so it shows up in the comparison below instead of
    // being dropped.
    sizes.push_back(constant(range.size).value_or(-1));
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{4, 8, 16}));
  EXPECT_EQ(op.createFlatListOfOperandStaticDims(), (SmallVector<int64_t>{4, 8, 8, 16, 4, 16}));
}

TEST_F(ShapesTest, LoopReadOnlyInsideASumHasNoRange) {
  // The first map reads both loops inside d0 + d1, which names no single loop, and d1 appears
  // nowhere else. The verifier wants a loop map that covers such a loop as well, so the op is
  // parsed unverified.
  BrivelOp op = parseOp("%a: tensor<4xf32>, %b: tensor<?xf32>",
                        "  %r = \"stest.structured\"(%a, %b) ({\n  ^bb0(%x: f32, %y: f32):\n"
                        "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\", "
                        "\"parallel\"], maps = [affine_map<(d0, d1) -> (d0 + d1)>, "
                        "affine_map<(d0, d1) -> (d0)>], num_inits = 1} : (tensor<4xf32>, "
                        "tensor<?xf32>) -> tensor<?xf32>",
                        /*verify=*/false);
  ASSERT_TRUE(op);
  SmallVector<Range, 4> ranges = op.createLoopRanges(builder, op->getLoc());
  // The list keeps one entry per loop. A loop without a plain read leaves an unset range in its
  // place, so code that uses the ranges must test for that before reading a size.
  ASSERT_EQ(ranges.size(), 2u);
  // d0 is read plainly by operand 1 only (dynamic there): a dim op.
  EXPECT_TRUE(isa_and_nonnull<tensor::DimOp>(producer(ranges[0].size)));
  EXPECT_TRUE(ranges[1].isUnset());
}

TEST_F(ShapesTest, ReifyReadsDynamicExtentsOffTheInputs) {
  BrivelOp op = parseOp("%a: tensor<?x8xf32>, %b: tensor<?x8xf32>",
                        "  %r = \"stest.structured\"(%a, %b) ({\n  ^bb0(%x: f32, %y: f32):\n"
                        "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\", "
                        "\"parallel\"], maps = [affine_map<(d0, d1) -> (d0, d1)>, "
                        "affine_map<(d0, d1) -> (d0, d1)>], num_inits = 1} : (tensor<?x8xf32>, "
                        "tensor<?x8xf32>) -> tensor<?x8xf32>");
  ASSERT_TRUE(op) << captured().str();
  ReifiedRankedShapedTypeDims shapes;
  // Reification may create dim ops, so it needs the insertion point that parseOp set.
  ASSERT_TRUE(succeeded(op.reifyResultShapes(builder, shapes)));
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].size(), 2u);
  auto dim = dyn_cast_or_null<tensor::DimOp>(producer(shapes[0][0]));
  ASSERT_TRUE(dim);
  // Input and init have the same type and map. The extent is still read from the input, because
  // its dims come first in operand order.
  EXPECT_EQ(dim.getSource(), op->getOperand(0));
  EXPECT_EQ(constant(shapes[0][1]), 8);

  // The host's checked entry point agrees.
  ReifiedRankedShapedTypeDims viaInterface;
  EXPECT_TRUE(succeeded(tavrel::reifyResultShapes(builder, op, viaInterface)));
}

TEST_F(ShapesTest, ReifyUsesTheInitWhenOnlyItReadsTheLoop) {
  // The input reads d0 alone, so its static 4 answers the first extent. Loop d1 is read by the
  // init only, which leaves the init as the source for the dynamic one.
  BrivelOp op = parseOp("%a: tensor<4xf32>, %b: tensor<4x?xf32>",
                        "  %r = \"stest.structured\"(%a, %b) ({\n  ^bb0(%x: f32, %y: f32):\n"
                        "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\", "
                        "\"parallel\"], maps = [affine_map<(d0, d1) -> (d0)>, "
                        "affine_map<(d0, d1) -> (d0, d1)>], num_inits = 1} : (tensor<4xf32>, "
                        "tensor<4x?xf32>) -> tensor<4x?xf32>");
  ASSERT_TRUE(op) << captured().str();
  ReifiedRankedShapedTypeDims shapes;
  ASSERT_TRUE(succeeded(op.reifyResultShapes(builder, shapes)));
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].size(), 2u);
  EXPECT_EQ(constant(shapes[0][0]), 4);
  auto dim = dyn_cast_or_null<tensor::DimOp>(producer(shapes[0][1]));
  ASSERT_TRUE(dim);
  EXPECT_EQ(dim.getSource(), op->getOperand(1));
}

TEST_F(ShapesTest, ReifyWalksSeveralInitsInOrder) {
  // With num_inits = 2, %b and %c are the inits and %a is the input. The flat operand dims read
  // d1, d1, d0, d1; the first belongs to the input, the next to %b and the last two to %c. The
  // shapes must therefore split into ranks 1 and 2.
  BrivelOp op = parseOp("%a: tensor<?xf32>, %b: tensor<?xf32>, %c: tensor<3x?xf32>",
                        "  %r:2 = \"stest.structured\"(%a, %b, %c) ({\n"
                        "  ^bb0(%x: f32, %y: f32, %z: f32):\n    brivel.yield %x, %x : f32, f32\n"
                        "  }) {iterators = [\"parallel\", \"parallel\"], maps = "
                        "[affine_map<(d0, d1) -> (d1)>, affine_map<(d0, d1) -> (d1)>, "
                        "affine_map<(d0, d1) -> (d0, d1)>], num_inits = 2} : (tensor<?xf32>, "
                        "tensor<?xf32>, tensor<3x?xf32>) -> (tensor<?xf32>, tensor<3x?xf32>)");
  ASSERT_TRUE(op) << captured().str();
  ReifiedRankedShapedTypeDims shapes;
  ASSERT_TRUE(succeeded(op.reifyResultShapes(builder, shapes)));
  ASSERT_EQ(shapes.size(), 2u);
  ASSERT_EQ(shapes[0].size(), 1u);
  ASSERT_EQ(shapes[1].size(), 2u);
  // Both dynamic extents come from loop d1, read first by the input.
  auto first = dyn_cast_or_null<tensor::DimOp>(producer(shapes[0][0]));
  ASSERT_TRUE(first);
  EXPECT_EQ(first.getSource(), op->getOperand(0));
  // Loop d0 is read only by %c, whose first extent is the static 3.
  EXPECT_EQ(constant(shapes[1][0]), 3);
  auto second = dyn_cast_or_null<tensor::DimOp>(producer(shapes[1][1]));
  ASSERT_TRUE(second);
  EXPECT_EQ(second.getSource(), op->getOperand(0));
}

} // namespace
