//===- values_types_test.cpp - Type queries and shaped types --------------===//

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavrel;

namespace {

// Checks type predicates, the common ShapedType view over tensors, vectors and stova types,
// cloning, shape compatibility, strides and function signatures. The tests build types through a
// per-test context and builder, then query them through base classes such as Type and ShapedType,
// so a kind must answer correctly even when its concrete class is hidden. Queries that have no
// answer are expected to give a null, a zero or the dynamic marker. That marker is written here by
// value, the smallest int64_t, so the tests also pin its number.
constexpr int64_t kDyn = std::numeric_limits<int64_t>::min();

class TypesTest : public ::testing::Test {
protected:
  TavrelContext ctx;
  Builder b{&ctx};
};

TEST_F(TypesTest, IntegerQueriesBySignedness) {
  struct Case {
    Type type;
    // isInteger(64) ignores signedness, while isSignlessInteger(64) rejects both the signed and
    // the unsigned type. index counts as an integer for isIntOrIndex only, and a null type must
    // answer false to all four.
    bool isInteger64, isSignless64, isIntOrIndex, isIntOrFloat;
  };
  const Case cases[] = {
      {b.getI64Type(), true, true, true, true},
      {b.getIntegerType(64, true), true, false, true, true},
      {b.getIntegerType(64, false), true, false, true, true},
      {b.getI32Type(), false, false, true, true},
      {b.getIndexType(), false, false, true, false},
      {b.getF64Type(), false, false, false, true},
      {Type(), false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.isInteger(64), c.isInteger64);
    EXPECT_EQ(c.type.isSignlessInteger(64), c.isSignless64);
    EXPECT_EQ(c.type.isIntOrIndex(), c.isIntOrIndex);
    EXPECT_EQ(c.type.isIntOrFloat(), c.isIntOrFloat);
  }
  EXPECT_FALSE(Type(b.getIndexType()).isInteger());
  EXPECT_TRUE(Type(b.getIndexType()).isSignlessIntOrIndex());
  // index has no fixed width and reports 0, so callers must not use the result as a size without
  // checking the type first.
  EXPECT_EQ(Type(b.getIndexType()).getIntOrFloatBitWidth(), 0u);
  // bf16 and f16 have the same width, so width alone cannot tell the two formats apart.
  EXPECT_EQ(Type(b.getBF16Type()).getIntOrFloatBitWidth(), 16u);
  EXPECT_TRUE(Type(b.getF16Type()).isF16());
  EXPECT_FALSE(Type(b.getBF16Type()).isF16());
  EXPECT_EQ(b.getF64Type().getFloatSemantics(), quarn::FloatSemantics::F64);
}

TEST_F(TypesTest, ShapedViewOfEachKind) {
  Type f32 = b.getF32Type();
  ShapedType ranked = RankedTensorType::get({2, kDyn, 4}, f32);
  EXPECT_TRUE(ranked.hasRank());
  EXPECT_EQ(ranked.getRank(), 3);
  EXPECT_EQ(ranked.getDimSize(1), kDyn);
  EXPECT_TRUE(ranked.isDynamicDim(1));
  // Dimension 7 does not exist: it is not called dynamic, yet its size reads as kDyn. Comparing a
  // size with kDyn therefore does not replace isDynamicDim for an index that may be out of range.
  EXPECT_FALSE(ranked.isDynamicDim(7));
  EXPECT_EQ(ranked.getDimSize(7), kDyn);
  EXPECT_EQ(ranked.getNumDynamicDims(), 1);
  EXPECT_FALSE(ranked.hasStaticShape());
  EXPECT_EQ(ranked.getNumElements(), kDyn);
  // Dimension 2 is static; the answer 1 is the number of dynamic dimensions before it.
  EXPECT_EQ(ranked.getDynamicDimIndex(2), 1u);

  ShapedType unranked = UnrankedStovaType::get(f32);
  EXPECT_FALSE(unranked.hasRank());
  // Rank 0 and an empty shape are also what a rank-0 type reports, so hasRank must be asked first.
  EXPECT_EQ(unranked.getRank(), 0);
  EXPECT_TRUE(unranked.getShape().empty());
  EXPECT_FALSE(unranked.hasStaticShape());
  EXPECT_EQ(unranked.getElementType(), f32);

  ShapedType vector0 = VectorType::get({}, f32);
  ASSERT_TRUE(vector0);
  EXPECT_TRUE(vector0.hasStaticShape());
  // A rank-0 shape holds one element, the product over no dimensions.
  EXPECT_EQ(vector0.getNumElements(), 1);

  EXPECT_FALSE(dyn_cast<ShapedType>(f32));
  // A complex type has an element type but no shape, so it is not a ShapedType.
  EXPECT_FALSE(dyn_cast<ShapedType>(Type(b.getComplexType(f32))));
  EXPECT_TRUE(isa<TensorType>(Type(UnrankedTensorType::get(f32))));
  EXPECT_FALSE(isa<TensorType>(Type(StovaType::get({1}, f32))));
  EXPECT_TRUE(isa<BaseStovaType>(Type(StovaType::get({1}, f32))));
  EXPECT_EQ(getElementTypeOrSelf(ranked), f32);
  EXPECT_EQ(getElementTypeOrSelf(f32), f32);
  // kDyn / 2 is -2^62, and times 16 it leaves the int64_t range; plain wrapping would give 0. The
  // overflow is reported as kDyn instead.
  EXPECT_EQ(ShapedType::getNumElements({kDyn / 2, 4, 4}), kDyn);
}

TEST_F(TypesTest, CloneWithKeepsTheKind) {
  Type f32 = b.getF32Type(), i8 = b.getI8Type();
  Attribute enc = b.getStringAttr("enc");
  auto tensor = RankedTensorType::get({2, 3}, f32, enc);
  auto cloned = cast<RankedTensorType>(tensor.cloneWith(ArrayRef<int64_t>{6}, i8));
  EXPECT_EQ(cloned.getShape(), (ArrayRef<int64_t>{6}));
  EXPECT_EQ(cloned.getElementType(), i8);
  EXPECT_EQ(cloned.getEncoding(), enc);

  ShapedType unranked = UnrankedTensorType::get(f32);
  // nullopt keeps the shape as it is, here the lack of a rank; passing a shape turns the unranked
  // tensor into a ranked one.
  EXPECT_EQ(unranked.cloneWith(std::nullopt, i8), Type(UnrankedTensorType::get(i8)));
  EXPECT_EQ(unranked.cloneWith(ArrayRef<int64_t>{4}, f32), Type(RankedTensorType::get({4}, f32)));

  Attribute space = b.getI64IntegerAttr(2);
  auto strided = b.getStridedLayoutAttr(0, {3, 1});
  auto stova = StovaType::get({2, 3}, f32, strided, space);
  // The rank stays 2, so the layout with its two strides still applies and is kept.
  auto sameRank = cast<StovaType>(stova.cloneWith(ArrayRef<int64_t>{4, 3}, f32));
  EXPECT_EQ(sameRank.getLayout(), Attribute(strided));
  EXPECT_EQ(sameRank.getMemorySpace(), space);
  // Going from rank 2 to rank 1 drops the layout, whose two strides no longer fit; the memory
  // space does not depend on rank and survives.
  auto newRank = cast<StovaType>(stova.cloneWith(ArrayRef<int64_t>{6}, f32));
  EXPECT_FALSE(newRank.getLayout());
  EXPECT_EQ(newRank.getMemorySpace(), space);
  EXPECT_EQ(VectorType::get({4}, f32).cloneWith(std::nullopt, i8), Type(VectorType::get({4}, i8)));
}

TEST_F(TypesTest, CompatibleShapes) {
  Type f32 = b.getF32Type();
  // A dynamic size matches any size, so 2 meets kDyn and kDyn meets 3.
  EXPECT_TRUE(succeeded(verifyCompatibleShape({2, kDyn}, {kDyn, 3})));
  EXPECT_TRUE(failed(verifyCompatibleShape({2, 3}, {2, 4})));
  EXPECT_TRUE(failed(verifyCompatibleShape({2}, {2, 1})));
  Type t2x3 = RankedTensorType::get({2, 3}, f32);
  Type t2xd = RankedTensorType::get({2, kDyn}, b.getI32Type());
  Type unranked = UnrankedTensorType::get(f32);
  // Only shapes are compared: f32 against i32 elements does not matter, and an unranked type fits
  // any shape.
  EXPECT_TRUE(succeeded(verifyCompatibleShape(t2x3, t2xd)));
  EXPECT_TRUE(succeeded(verifyCompatibleShape(unranked, t2x3)));
  // A shaped type never matches a scalar, but two scalars match even when they differ, as the next
  // check shows.
  EXPECT_TRUE(failed(verifyCompatibleShape(t2x3, f32)));
  EXPECT_TRUE(succeeded(verifyCompatibleShape(f32, b.getI32Type())));
  // Lists of different length fail before any pairing could help.
  EXPECT_TRUE(failed(verifyCompatibleShapes({t2x3}, {t2x3, t2x3})));
}

TEST_F(TypesTest, StovaStridesAndMemorySpace) {
  Type f32 = b.getF32Type();
  SmallVector<int64_t> strides;
  // Starts at a value the query should not produce, so the later 0 proves that offset was written.
  int64_t offset = -1;
  ASSERT_TRUE(succeeded(StovaType::get({2, kDyn, 4}, f32).getStridesAndOffset(strides, offset)));
  // Strides build up from the last dimension: 1, then 4 * 1 = 4, then kDyn * 4, which is unknown
  // and so kDyn. The leading size 2 takes no part.
  EXPECT_EQ(strides, (SmallVector<int64_t>{kDyn, 4, 1}));
  EXPECT_EQ(offset, 0);
  auto shifted = StovaType::get({4}, f32, b.getAffineMapAttr(b.getSingleDimShiftAffineMap(1)));
  SmallVector<int64_t> none;
  // The shift map layout is not accepted as strides, so the query reports failure.
  EXPECT_TRUE(failed(shifted.getStridesAndOffset(none, offset)));
  // No memory space reads as 0, whereas the string space further down has no integer form and
  // gives nullopt.
  EXPECT_EQ(cast<BaseStovaType>(Type(StovaType::get({1}, f32))).getMemorySpaceAsInt(),
            std::optional<int64_t>(0));
  auto spaced = UnrankedStovaType::get(f32, b.getI64IntegerAttr(3));
  EXPECT_EQ(cast<BaseStovaType>(Type(spaced)).getMemorySpaceAsInt(), std::optional<int64_t>(3));
  auto named = UnrankedStovaType::get(f32, b.getStringAttr("gpu"));
  EXPECT_EQ(cast<BaseStovaType>(Type(named)).getMemorySpaceAsInt(), std::nullopt);
}

TEST_F(TypesTest, FunctionTypeAccess) {
  FunctionType fn = b.getFunctionType({b.getI32Type()}, {b.getF32Type(), b.getF64Type()});
  EXPECT_EQ(fn.getNumInputs(), 1u);
  EXPECT_EQ(fn.getNumResults(), 2u);
  EXPECT_EQ(fn.getResult(1), Type(b.getF64Type()));
  // One past the end gives a null type for results and inputs alike.
  EXPECT_FALSE(fn.getResult(2));
  EXPECT_FALSE(fn.getInput(1));
}

} // namespace
