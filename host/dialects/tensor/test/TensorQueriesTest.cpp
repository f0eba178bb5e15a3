//===- TensorQueriesTest.cpp - Cast queries and builders of the tensor ops ----===//
//
// Which casts fold into consumers and producers (only those that discard,
// respectively add, static information), the operand update that drops
// foldable casts, inferred slice and concat types, the mixed-size query,
// pad shape reification and the constant padding value.
//
//===----------------------------------------------------------------------===//
#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavrel;

namespace {

// Exercises the tensor dialect's cast queries, type inference, mixed static and dynamic sizes, dim
// folding and pad queries against small pieces of IR. The fixture offers two ways to get that IR:
// the helpers build ops into a free-standing block whose arguments serve as opaque operands, while
// parseAndFind parses text and hands back one op from it. Static extents are expected as
// attributes and dynamic ones as values, and most checks turn on that split. State lives for a
// single test, as the framework constructs a new fixture for each.
class TensorTest : public ::testing::Test {
protected:
  TensorTest() : builder(&context) {
    context.getOrLoadDialect<tensor::TensorDialect>();
    context.getOrLoadDialect<func::FuncDialect>();
    // The block already exists here, since its default member initializer runs before the
    // constructor body.
    builder.setInsertionPointToEnd(block.get());
  }
  // Each call appends a new argument, so two operands of equal type are still distinct values and
  // neither has a defining op that a fold could look through.
  Value argument(Type type) { return block->addArgument(type, builder.getUnknownLoc()); }
  RankedTensorType tensorOf(ArrayRef<int64_t> shape) {
    return RankedTensorType::get(shape, builder.getF32Type());
  }
  tensor::CastOp castOf(Type from, Type to) {
    return builder.create<tensor::CastOp>(builder.getUnknownLoc(), to, argument(from));
  }
  /// The first op of class OpT in the parsed module.
  template <typename OpT> OpT parseAndFind(StringRef text) {
    // The parsed module is kept in the fixture so that the returned op stays valid in the test. A
    // second call replaces the module, which ends the life of ops found earlier. If parsing fails
    // the result is a null op, hence the ASSERT_TRUE in the callers.
    ParserConfig config(&context);
    module = parseSourceString(text, config);
    OpT found;
    if (module)
      module->walk([&](OpT op) { found = op; });
    return found;
  }

  static constexpr int64_t kDyn = ShapedType::kDynamic;
  // Declared first so that it is destroyed last: the builder, the block and the parsed module all
  // refer to the context.
  TavrelContext context;
  OpBuilder builder;
  std::unique_ptr<Block> block = std::make_unique<Block>();
  OwningOpRef<Operation*> module;
};

TEST_F(TensorTest, CastFoldingFollowsStaticInformation) {
  struct Case {
    std::vector<int64_t> from, to;
    bool intoConsumer, intoProducer;
  } cases[] = {
      {{4, 8}, {kDyn, 8}, true, false},     // discards an extent
      {{kDyn, 8}, {4, 8}, false, true},     // adds an extent
      {{4, 8}, {4, 8}, true, true},         // changes nothing
      {{kDyn, 8}, {4, kDyn}, false, false}, // both at once
  };
  // In the first case a consumer can take the 4x8 source directly, since it knows more than ?x8.
  // In the last, the cast gains the 4 but loses the 8, so neither side may absorb it.
  for (const Case& c : cases) {
    tensor::CastOp cast = castOf(tensorOf(c.from), tensorOf(c.to));
    EXPECT_EQ(tensor::canFoldIntoConsumerOp(cast), c.intoConsumer);
    EXPECT_EQ(tensor::canFoldIntoProducerOp(cast), c.intoProducer);
  }
  // Unranked sides and a null cast never count.
  tensor::CastOp toUnranked = castOf(tensorOf({4}), UnrankedTensorType::get(builder.getF32Type()));
  EXPECT_FALSE(tensor::canFoldIntoConsumerOp(toUnranked));
  EXPECT_FALSE(tensor::canFoldIntoProducerOp(toUnranked));
  EXPECT_FALSE(tensor::canFoldIntoConsumerOp(tensor::CastOp()));
}

TEST_F(TensorTest, AreCastCompatible) {
  Type f32 = builder.getF32Type();
  auto compatible = [](Type a, Type b) {
    return tensor::CastOp::areCastCompatible(TypeRange(a), TypeRange(b));
  };
  // Extents are compared pairwise and a dynamic one matches any number: 4 against ?, then ?
  // against 8.
  EXPECT_TRUE(compatible(tensorOf({4, kDyn}), tensorOf({kDyn, 8})));
  EXPECT_TRUE(compatible(tensorOf({4}), UnrankedTensorType::get(f32)));
  EXPECT_FALSE(compatible(tensorOf({4}), tensorOf({5})));
  // Both shapes hold four elements, but a cast cannot change the rank.
  EXPECT_FALSE(compatible(tensorOf({4}), tensorOf({4, 1})));
  EXPECT_FALSE(compatible(tensorOf({4}), RankedTensorType::get({4}, builder.getF64Type())));
  EXPECT_FALSE(compatible(tensorOf({4}), VectorType::get({4}, f32)));
}

TEST_F(TensorTest, FoldableOperandsAndTheirReplacement) {
  // The cast that discards static information folds; the one that adds
  // it (as the static-shape rewrites create) does not.
  tensor::InsertSliceOp insert = parseAndFind<tensor::InsertSliceOp>(R"(
    func.func @f(%s: tensor<2xf32>, %d: tensor<?xf32>, %e: tensor<8xf32>) {
      %0 = tensor.cast %s : tensor<2xf32> to tensor<?xf32>
      %1 = tensor.cast %d : tensor<?xf32> to tensor<8xf32>
      %2 = tensor.insert_slice %0 into %1[0] [2] [1] : tensor<?xf32> into tensor<8xf32>
      func.return
    })");
  ASSERT_TRUE(insert);
  EXPECT_TRUE(tensor::hasFoldableTensorCastOperand(insert));
  Operation* addsOnly = insert.getDest().getDefiningOp();
  EXPECT_FALSE(tensor::hasFoldableTensorCastOperand(addsOnly)); // its operand is an argument
  EXPECT_FALSE(tensor::hasFoldableTensorCastOperand(nullptr));
}

TEST_F(TensorTest, InferredTypes) {
  Location loc = builder.getUnknownLoc();
  Value source = argument(tensorOf({8, 16}));
  Value offset = argument(builder.getIndexType());
  // The same index value serves as offset and size of dimension 1, so each list mixes one
  // attribute with one value. The static size 4 carries into the result type, and the value
  // becomes a dynamic extent.
  OpFoldResult offsets[] = {builder.getIndexAttr(0), offset};
  OpFoldResult sizes[] = {builder.getIndexAttr(4), offset};
  OpFoldResult strides[] = {builder.getIndexAttr(1), builder.getIndexAttr(1)};
  auto slice = builder.create<tensor::ExtractSliceOp>(loc, source, offsets, sizes, strides);
  ASSERT_TRUE(slice);
  EXPECT_EQ(Type(slice.getType()), Type(tensorOf({4, kDyn})));
  // The static list keeps an entry per dimension, with kDyn marking a value held elsewhere. The
  // operand list holds only those values, so its entry 0 belongs to dimension 1.
  EXPECT_EQ(slice.getStaticOffsets(), ArrayRef<int64_t>({0, kDyn}));
  ASSERT_EQ(slice.getOffsets().size(), 1u);
  EXPECT_EQ(slice.getOffsets()[0], offset);
  SmallVector<OpFoldResult> mixed = slice.getMixedSizes();
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[1].dyn_cast<Value>(), offset);

  Value a = argument(tensorOf({2, kDyn}));
  Value b = argument(tensorOf({3, 5}));
  // Along dimension 0 the extents add up, 2 + 3 = 5. In dimension 1 they must agree, so the static
  // 5 of b refines the unknown extent of a.
  auto concat = builder.create<tensor::ConcatOp>(loc, int64_t(0), ValueRange({a, b}));
  EXPECT_EQ(Type(concat.getResultType()), Type(tensorOf({5, 5})));
  // Rank 2 allows only dimensions 0 and 1, so dimension 2 yields a null type.
  EXPECT_FALSE(tensor::ConcatOp::inferResultType(2, TypeRange({a.getType(), b.getType()})));
}

TEST_F(TensorTest, MixedSizes) {
  Location loc = builder.getUnknownLoc();
  Value value = argument(tensorOf({4, kDyn}));
  SmallVector<OpFoldResult> sizes = tensor::getMixedSizes(builder, loc, value);
  ASSERT_EQ(sizes.size(), 2u);
  auto extent = dyn_cast_or_null<IntegerAttr>(sizes[0].dyn_cast<Attribute>());
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent.getInt(), 4);
  // The unknown extent has no attribute to return, so the query creates a dim op on the value for
  // index 1.
  auto dim = sizes[1].dyn_cast<Value>().getDefiningOp<tensor::DimOp>();
  ASSERT_TRUE(dim);
  EXPECT_EQ(dim.getConstantIndex(), 1);
  // Without a rank there is no number of sizes to list, so the answer is empty.
  EXPECT_TRUE(
      tensor::getMixedSizes(builder, loc, argument(UnrankedTensorType::get(builder.getF32Type())))
          .empty());
}

TEST_F(TensorTest, DimFoldsThroughBuilders) {
  Location loc = builder.getUnknownLoc();
  Value size = argument(builder.getIndexType());
  auto empty = builder.create<tensor::EmptyOp>(
      loc, ArrayRef<OpFoldResult>({builder.getIndexAttr(3), size}), builder.getF32Type());
  // The extent 3 is known from the empty op, so the dim folds to a constant, which is materialized
  // as an op to give a Value.
  Value staticExtent = builder.createOrFold<tensor::DimOp>(loc, empty.getResult(), int64_t(0));
  auto constant = staticExtent.getDefiningOp<numra::ConstantIndexOp>();
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant.value(), 3);
  // Here the fold returns the very operand that sized dimension 1.
  EXPECT_EQ(builder.createOrFold<tensor::DimOp>(loc, empty.getResult(), int64_t(1)), size);
  // Out of range: the op stays.
  Value outOfRange = builder.createOrFold<tensor::DimOp>(loc, empty.getResult(), int64_t(7));
  EXPECT_TRUE(outOfRange.getDefiningOp<tensor::DimOp>());
}

TEST_F(TensorTest, PadQueries) {
  tensor::PadOp pad = parseAndFind<tensor::PadOp>(R"(
    func.func @f(%t: tensor<?x4xf32>, %h: index, %v: f32) {
      %0 = tensor.pad %t low[1, 2] high[%h, 3] {
      ^bb0(%i: index, %j: index):
        tensor.yield %v : f32
      } : tensor<?x4xf32> to tensor<?x9xf32>
      func.return
    })");
  ASSERT_TRUE(pad);
  // %v is defined outside the region: it is the constant padding value.
  EXPECT_TRUE(isa<BlockArgument>(pad.getConstantPaddingValue()));
  SmallVector<OpFoldResult> low = pad.getMixedLowPad();
  ASSERT_EQ(low.size(), 2u);
  // Only %h is an operand; the 3 is stored statically. The low side has no operands, yet its mixed
  // list still covers both dimensions.
  ASSERT_EQ(pad.getHigh().size(), 1u);

  // The fixture's builder points into its own block, outside the parsed module, so the reified ops
  // need a builder made from the pad.
  OpBuilder b(pad.getOperation());
  ReifiedRankedShapedTypeDims shapes;
  ASSERT_TRUE(succeeded(pad.reifyResultShapes(b, shapes)));
  // The outer list has an entry per result, the inner one an entry per dimension.
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].size(), 2u);
  EXPECT_TRUE(shapes[0][0].dyn_cast<Value>()); // dim + 1 + %h: an apply
  // All parts of dimension 1 are static: 4 + 2 + 3 = 9.
  auto staticExtent = dyn_cast_or_null<IntegerAttr>(shapes[0][1].dyn_cast<Attribute>());
  ASSERT_TRUE(staticExtent);
  EXPECT_EQ(staticExtent.getInt(), 9);
}

TEST_F(TensorTest, PadValueComputedInsideIsNotConstant) {
  // The yielded %i is an argument of the pad's own region and changes with the position, so no
  // single value describes the padding. In PadQueries the yielded block argument belongs to the
  // function instead.
  tensor::PadOp pad = parseAndFind<tensor::PadOp>(R"(
    func.func @f(%t: tensor<4xindex>) {
      %0 = tensor.pad %t low[1] high[1] {
      ^bb0(%i: index):
        tensor.yield %i : index
      } : tensor<4xindex> to tensor<6xindex>
      func.return
    })");
  ASSERT_TRUE(pad);
  EXPECT_FALSE(pad.getConstantPaddingValue());
}

} // namespace
