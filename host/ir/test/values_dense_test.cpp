//===- values_dense_test.cpp - Dense elements and dense arrays ------------===//

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include "quarn/TypeName.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavrel;

namespace {

// Builds dense elements attributes and dense arrays through a shared Builder, then reads them back
// through typed views. The fixture owns the context and the builder bound to it, and gtest makes a
// fresh fixture for each test, so nothing carries over. The usual path is a shaped type from
// tensor(), an attribute from get(), an ASSERT that it is not null, then reads. A request that
// does not fit its type is expected to give a null attribute, and a read out of range a null, an
// empty optional or zero, depending on the accessor.
class DenseTest : public ::testing::Test {
protected:
  TavrelContext ctx;
  Builder b{&ctx};

  RankedTensorType tensor(ArrayRef<int64_t> shape, Type element) {
    return RankedTensorType::get(shape, element);
  }
};

// Reads as int64_t extend the top bit of the element, whatever signedness the type was given. In 8
// bits 200 is 0xC8 and reads as 200 - 256 = -56; in 3 bits 5 is 101 and reads as 5 - 8 = -3; a set
// i1 reads as -1.
TEST_F(DenseTest, IntValuesSignExtendWhateverTheWidth) {
  struct Case {
    Type element;
    int64_t stored;
    int64_t read;
  };
  const Case cases[] = {
      {b.getI32Type(), -5, -5},
      {b.getIntegerType(8, true), 200, -56},
      {b.getIntegerType(64, false), -1, -1},
      {b.getIntegerType(16, false), 65535, -1},
      {b.getIndexType(), -9, -9},
      {b.getI1Type(), 1, -1},
      {b.getIntegerType(3), 5, -3},
  };
  for (const Case& c : cases) {
    auto attr = DenseIntElementsAttr::get(tensor({2}, c.element), ArrayRef<int64_t>{c.stored, 0});
    // ASSERT leaves the whole test, so a null attribute in one case also skips the cases after it.
    ASSERT_TRUE(attr);
    SmallVector<int64_t> values;
    for (int64_t v : attr.getValues<int64_t>())
      values.push_back(v);
    // The zero in second place shows that the sign bits of the first element do not spill into its
    // neighbour. In a failure message, width 0 means the index case.
    EXPECT_EQ(values, (SmallVector<int64_t>{c.read, 0}))
        << "element width " << c.element.getIntOrFloatBitWidth();
  }
}

TEST_F(DenseTest, TwoDimensionalAndBoundsChecked) {
  auto attr = DenseIntElementsAttr::get(tensor({2, 3}, b.getI64Type()), {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(attr);
  EXPECT_FALSE(attr.isSplat());
  EXPECT_EQ(attr.getNumElements(), 6);
  EXPECT_EQ(attr.getValues<int64_t>()[4], 5);
  // getInt tells a missing element from a stored zero by returning nullopt at 6, one past the end,
  // and at -1. The view from getValues cannot: its index 6 just reads 0.
  EXPECT_EQ(attr.getInt(5), std::optional<int64_t>(6));
  EXPECT_EQ(attr.getInt(6), std::nullopt);
  EXPECT_EQ(attr.getInt(-1), std::nullopt);
  EXPECT_EQ(attr.getValues<int64_t>()[6], 0);
  // Element count must match the type.
  EXPECT_FALSE(DenseIntElementsAttr::get(tensor({2, 3}, b.getI64Type()), {1, 2, 3}));
  // Only static shapes of tensors and vectors.
  EXPECT_FALSE(
      DenseElementsAttr::get(tensor({ShapedType::kDynamic}, b.getI64Type()), ArrayRef<int64_t>{1}));
  // Shape and count fit here, so the refusal comes from the kind of the shaped type.
  EXPECT_FALSE(
      DenseElementsAttr::get(StovaType::get({2}, b.getI64Type()), ArrayRef<int64_t>{1, 2}));
}

TEST_F(DenseTest, SplatAnswersItsValueEverywhere) {
  auto type = tensor({4, 4}, b.getI32Type());
  // A 4x4 type has 16 elements, so the list needs 16 entries. Being equal, they collapse into the
  // same splat as the single attribute below.
  auto fromList = DenseElementsAttr::get(type, ArrayRef<int32_t>(SmallVector<int32_t>(16, 7)));
  auto fromOne = DenseElementsAttr::get(type, Attribute(b.getI32IntegerAttr(7)));
  ASSERT_TRUE(fromList);
  EXPECT_TRUE(fromList.isSplat());
  // Equal content uniques to one attribute however it was given.
  EXPECT_EQ(fromList, fromOne);
  EXPECT_EQ(fromOne.getValues<int64_t>()[15], 7);
  EXPECT_EQ(fromOne.getSplatValue<int64_t>(), 7);
  EXPECT_EQ(fromOne.getSplatValue<IntegerAttr>(), b.getI32IntegerAttr(7));
  // The count shows that iteration covers 16 positions although one value was given; over an empty
  // range the check inside the loop would never run.
  int64_t count = 0;
  for (int64_t v : fromOne.getValues<int64_t>()) {
    EXPECT_EQ(v, 7);
    ++count;
  }
  EXPECT_EQ(count, 16);
  // A splat of the wrong element kind is refused.
  EXPECT_FALSE(DenseElementsAttr::get(type, Attribute(b.getI64IntegerAttr(7))));
  // f32 is as wide as i32, so a matching width is not enough.
  EXPECT_FALSE(DenseElementsAttr::get(type, Attribute(b.getF32FloatAttr(7))));
}

TEST_F(DenseTest, FloatAndAttributeViews) {
  // These doubles are exact in f32, so the reads below can compare for equality after the
  // narrowing.
  auto attr = DenseElementsAttr::get(tensor({3}, b.getF32Type()), ArrayRef<double>{0.5, -2.0, 3.0});
  ASSERT_TRUE(attr);
  // The generic get() chooses the concrete class from the element type.
  EXPECT_TRUE(isa<DenseFPElementsAttr>(attr));
  EXPECT_FALSE(isa<DenseIntElementsAttr>(attr));
  EXPECT_EQ(attr.getValues<double>()[1], -2.0);
  EXPECT_EQ(attr.getValues<FloatAttr>()[2], b.getF32FloatAttr(3.0f));
  EXPECT_EQ(attr.getValues<Attribute>()[0], Attribute(b.getF32FloatAttr(0.5f)));
  EXPECT_FALSE(attr.getValues<Attribute>()[3]);
  // The int view of floats answers nothing useful but stays in bounds.
  EXPECT_EQ(attr.getValues<int64_t>()[0], 0);
  EXPECT_EQ(attr.tryGetValue<double>(3), std::nullopt);
}

TEST_F(DenseTest, WideIntegersKeepAllBits) {
  Type i100 = b.getIntegerType(100);
  // 3 shifted by 90 sets bits 90 and 91, which a path through 64 bits would lose. The second
  // element, 5, is small enough to read back as int64_t.
  quarn::APInt big = quarn::APInt(100, 3).shl(90);
  auto attr =
      DenseElementsAttr::get(tensor({2}, i100), ArrayRef<quarn::APInt>{big, quarn::APInt(100, 5)});
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr.getValues<quarn::APInt>()[0], big);
  EXPECT_EQ(attr.getValues<int64_t>()[1], 5);
}

TEST_F(DenseTest, ReshapeAndResizeSplat) {
  auto attr = DenseElementsAttr::get(tensor({2, 2}, b.getI64Type()), ArrayRef<int64_t>{1, 2, 3, 4});
  auto flat = attr.reshape(tensor({4}, b.getI64Type()));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat.getValues<int64_t>()[3], 4);
  // A reshape must keep both the element count and the element type: 3 is not 2 * 2, and i32 is
  // not i64.
  EXPECT_FALSE(attr.reshape(tensor({3}, b.getI64Type())));
  EXPECT_FALSE(attr.reshape(tensor({4}, b.getI32Type())));
  // Growing from 4 to 8 elements needs one repeated value to fill with, which 1, 2, 3, 4 do not
  // offer.
  EXPECT_FALSE(attr.resizeSplat(tensor({8}, b.getI64Type())));
  auto splat = b.getZeroAttr(tensor({2}, b.getI64Type()));
  auto resized = cast<DenseElementsAttr>(splat).resizeSplat(tensor({3, 3}, b.getI64Type()));
  ASSERT_TRUE(resized);
  // An index out of range also reads 0, so this count is what makes the read of index 8
  // meaningful.
  EXPECT_EQ(resized.getNumElements(), 9);
  EXPECT_EQ(resized.getValues<int64_t>()[8], 0);
}

TEST_F(DenseTest, ZeroAndOneAttributes) {
  EXPECT_EQ(b.getZeroAttr(b.getI32Type()), b.getI32IntegerAttr(0));
  EXPECT_EQ(b.getOneAttr(b.getIndexType()), b.getIndexAttr(1));
  EXPECT_EQ(b.getOneAttr(b.getF16Type()), b.getF16FloatAttr(1));
  auto one = dyn_cast<DenseElementsAttr>(b.getOneAttr(VectorType::get({2}, b.getF64Type())));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one.isSplat());
  EXPECT_EQ(one.getSplatValue<double>(), 1.0);
  // The none type, an unranked tensor with no element count to fill and a null type have no zero
  // value, so the result is null.
  EXPECT_FALSE(b.getZeroAttr(b.getNoneType()));
  EXPECT_FALSE(b.getZeroAttr(UnrankedTensorType::get(b.getF32Type())));
  EXPECT_FALSE(b.getZeroAttr(Type()));
}

TEST_F(DenseTest, DenseArraysByElementType) {
  DenseI32ArrayAttr i32 = b.getDenseI32ArrayAttr({2, 1});
  // Same numbers as in i32, so only the element type can make the two attributes differ.
  DenseI64ArrayAttr i64 = b.getDenseI64ArrayAttr({2, 1});
  ASSERT_TRUE(i32 && i64);
  EXPECT_NE(Attribute(i32), Attribute(i64));
  EXPECT_TRUE(isa<DenseI32ArrayAttr>(i32));
  // Wrapping in Attribute hides the static class, so the answer has to come from the attribute
  // itself.
  EXPECT_FALSE(isa<DenseI64ArrayAttr>(Attribute(i32)));
  EXPECT_FALSE(isa<DenseI32ArrayAttr>(Attribute(i64)));
  EXPECT_TRUE(isa<DenseArrayAttr>(Attribute(i64)));
  EXPECT_EQ(i32.size(), 2);
  EXPECT_EQ(i32.asArrayRef(), (ArrayRef<int32_t>{2, 1}));
  EXPECT_EQ(i32[1], 1);
  // Indexing is checked at both ends and falls back to 0, which a caller cannot tell from a stored
  // 0.
  EXPECT_EQ(i32[2], 0);
  EXPECT_EQ(i32[-1], 0);
  EXPECT_EQ(i64.getElementType(), Type(b.getI64Type()));
  DenseBoolArrayAttr flags = b.getDenseBoolArrayAttr({true, false, true});
  EXPECT_EQ(flags.asArrayRef(), (ArrayRef<bool>{true, false, true}));
  DenseF64ArrayAttr f64 = b.getDenseF64ArrayAttr({0.25});
  EXPECT_EQ(f64[0], 0.25);
  EXPECT_TRUE(b.getDenseI32ArrayAttr({}).empty());
}

TEST_F(DenseTest, DenseArrayTypeNamesAreExplicit) {
  // int64_t is a typedef whose underlying type varies by platform, so a deduced name could say
  // long or long long. The expected strings pin the fixed-width spelling.
  EXPECT_EQ(quarn::getTypeName<DenseI32ArrayAttr>(), "tavrel::detail::DenseArrayAttrImpl<int32_t>");
  EXPECT_EQ(quarn::getTypeName<DenseI64ArrayAttr>(), "tavrel::detail::DenseArrayAttrImpl<int64_t>");
  EXPECT_EQ(quarn::getTypeName<DenseBoolArrayAttr>(), "tavrel::detail::DenseArrayAttrImpl<bool>");
}

} // namespace
