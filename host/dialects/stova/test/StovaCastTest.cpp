//===- StovaCastTest.cpp - foldStovaCast and subview layouts -------------------===//
//
// foldStovaCast folds exactly the casts whose ranked source is at least as
// static as the result, skips the excluded value, and reports whether it
// changed an operand; subview results carry the inferred strided layout.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavrel;

namespace {

// Test fixture whose helpers build ops and arguments into a free-standing block that no function
// encloses. Members are destroyed in reverse order of declaration, so the block goes before the
// context its types and ops were created in; keep `context` declared first.
class StovaTest : public ::testing::Test {
protected:
  StovaTest() : builder(&context) {
    context.getOrLoadDialect<stova::StovaDialect>();
    // userOf creates `test.use`, an op of no loaded dialect, so the context must be told to accept
    // such ops before a test builds one.
    context.allowUnregisteredDialects();
    builder.setInsertionPointToEnd(block.get());
  }
  Value argument(Type type) { return block->addArgument(type, builder.getUnknownLoc()); }
  StovaType bufferOf(ArrayRef<int64_t> shape, Attribute layout = {}) {
    return StovaType::get(shape, builder.getF32Type(), layout);
  }
  Value castOf(Value source, Type to) {
    return builder.create<stova::CastOp>(builder.getUnknownLoc(), to, source).getResult();
  }
  /// An unregistered user of `operands`, standing for a buffer op.
  Operation* userOf(ValueRange operands) {
    OperationState state(builder.getUnknownLoc(), "test.use");
    state.addOperands(operands);
    return builder.create(state);
  }

  static constexpr int64_t kDyn = ShapedType::kDynamic;
  TavrelContext context;
  OpBuilder builder;
  std::unique_ptr<Block> block = std::make_unique<Block>();
};

TEST_F(StovaTest, FoldsOnlyCastsThatDiscardInformation) {
  Value staticBuffer = argument(bufferOf({4, 8}));
  Value dynamicBuffer = argument(bufferOf({kDyn, 8}));
  Value discards = castOf(staticBuffer, bufferOf({kDyn, 8}));
  Value toUnranked = castOf(staticBuffer, UnrankedStovaType::get(builder.getF32Type()));
  Value adds = castOf(dynamicBuffer, bufferOf({4, 8}));
  Value fromUnranked =
      castOf(argument(UnrankedStovaType::get(builder.getF32Type())), bufferOf({4}));
  // The operand order fixes the indices checked below. Operands 0 and 1 lose information (4 to
  // dynamic, ranked to unranked), operand 2 gains the extent 4, and operand 3 has an unranked
  // source.
  Operation* user = userOf({discards, toUnranked, adds, fromUnranked});

  EXPECT_TRUE(succeeded(stova::foldStovaCast(user)));
  EXPECT_EQ(user->getOperand(0), staticBuffer);
  EXPECT_EQ(user->getOperand(1), staticBuffer);
  EXPECT_EQ(user->getOperand(2), adds);
  EXPECT_EQ(user->getOperand(3), fromUnranked);
  // Nothing left to fold.
  EXPECT_TRUE(failed(stova::foldStovaCast(user)));
}

TEST_F(StovaTest, TheExcludedValueStays) {
  Value source = argument(bufferOf({4}));
  Value cast = castOf(source, bufferOf({kDyn}));
  // The same cast is used twice, which shows that the exclusion goes by value and not by operand
  // position: neither use changes, so the call reports failure. Without the exclusion both uses
  // fold in one call.
  Operation* user = userOf({cast, cast});
  EXPECT_TRUE(failed(stova::foldStovaCast(user, cast)));
  EXPECT_EQ(user->getOperand(0), cast);
  EXPECT_TRUE(succeeded(stova::foldStovaCast(user)));
  EXPECT_EQ(user->getOperand(1), source);
  EXPECT_TRUE(failed(stova::foldStovaCast(nullptr)));
}

TEST_F(StovaTest, LayoutsCountAsStaticInformation) {
  Value strided = argument(bufferOf({4}, StridedLayoutAttr::get(&context, 0, {2})));
  Value dynamicStride =
      castOf(strided, bufferOf({4}, StridedLayoutAttr::get(&context, kDyn, {kDyn})));
  Value back = castOf(dynamicStride, bufferOf({4}, StridedLayoutAttr::get(&context, 0, {2})));
  Operation* user = userOf({dynamicStride, back});
  // One changed operand is enough for success. Operand 0 folds because its cast turned offset 0
  // and stride 2 dynamic; `back` restores those numbers from a dynamic layout, so it has to stay.
  EXPECT_TRUE(succeeded(stova::foldStovaCast(user)));
  EXPECT_EQ(user->getOperand(0), strided);
  EXPECT_EQ(user->getOperand(1), back);
}

TEST_F(StovaTest, SubViewLayout) {
  Location loc = builder.getUnknownLoc();
  Value source = argument(bufferOf({4, 8}));
  Value offset = argument(builder.getIndexType());
  OpFoldResult staticOffsets[] = {builder.getIndexAttr(1), builder.getIndexAttr(2)};
  OpFoldResult sizes[] = {builder.getIndexAttr(2), builder.getIndexAttr(4)};
  OpFoldResult strides[] = {builder.getIndexAttr(1), builder.getIndexAttr(2)};
  auto view = builder.create<stova::SubViewOp>(loc, source, staticOffsets, sizes, strides);
  ASSERT_TRUE(view);
  // The row-major strides of 4x8 are {8, 1}. The offset is 1*8 + 2*1 = 10, and the view strides
  // are 1*8 = 8 and 2*1 = 2.
  EXPECT_EQ(Type(view.getType()),
            Type(bufferOf({2, 4}, StridedLayoutAttr::get(&context, 10, {8, 2}))));

  OpFoldResult mixedOffsets[] = {offset, builder.getIndexAttr(0)};
  auto dynamicView = builder.create<stova::SubViewOp>(loc, source, mixedOffsets, sizes, strides);
  // One dynamic offset makes the whole linear offset dynamic, while the strides depend on static
  // numbers alone and stay {8, 2}.
  EXPECT_EQ(Type(dynamicView.getType()),
            Type(bufferOf({2, 4}, StridedLayoutAttr::get(&context, kDyn, {8, 2}))));
}

TEST_F(StovaTest, DimFolds) {
  Location loc = builder.getUnknownLoc();
  Value size = argument(builder.getIndexType());
  auto alloc = builder.create<stova::AllocOp>(loc, bufferOf({kDyn, 8}), ValueRange(size));
  // The dynamic extent folds to the very operand given to the alloc, so no dim op is left; the
  // static extent 8 below comes back as a new index constant.
  EXPECT_EQ(builder.createOrFold<stova::DimOp>(loc, alloc.getResult(), int64_t(0)), size);
  Value extent = builder.createOrFold<stova::DimOp>(loc, alloc.getResult(), int64_t(1));
  auto constant = extent.getDefiningOp<numra::ConstantIndexOp>();
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant.value(), 8);
}

} // namespace
