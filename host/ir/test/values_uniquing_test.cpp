//===- values_uniquing_test.cpp - Equal keys give the same storage --------===//

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Location.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tavrel;

namespace {

/// Builds one value from a key index; index 0 twice must agree, index 1 must
/// differ.
struct UniquingCase {
  // Base of the test name. It need not be unique, because the table index is appended on
  // registration.
  std::string name;
  // Returns an opaque storage pointer, so types, attributes, locations and affine objects can
  // share one table and one test body.
  std::function<const void*(TavrelContext&, int)> build;
};

// The fixture holds no state; the test body makes its own context, so one case cannot see values
// created by another.
class UniquingTest : public ::testing::TestWithParam<UniquingCase> {};

TEST_P(UniquingTest, EqualKeysSamePointerDistinctKeysDifferent) {
  TavrelContext ctx;
  const UniquingCase& c = GetParam();
  // The three builds must share one context, since a pointer comparison across contexts would say
  // nothing about equal keys.
  const void* first = c.build(ctx, 0);
  const void* again = c.build(ctx, 0);
  const void* other = c.build(ctx, 1);
  // Without this check, two refused builds would both be null and pass the equality test below.
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

// Hides the return type of f behind the common signature. The builder is captured by copy because
// the table entry outlives this call.
template <typename F> UniquingCase make(std::string name, F f) {
  return {std::move(name),
          [f](TavrelContext& ctx, int k) { return f(ctx, k).getAsOpaquePointer(); }};
}

// Returns the base Type instead of the concrete class, so that it can share a conditional
// expression with other types.
Type f32(TavrelContext& ctx) {
  return Float32Type::get(&ctx);
}
Type i64(TavrelContext& ctx) {
  return IntegerType::get(&ctx, 64);
}

// The table is filled during static initialization, but the builders run only inside a test, with
// that test's context. In each pair the two keys differ in one respect, so a key that ignored this
// part would fail its case. The signed zeros are such a pair: they compare equal as doubles, yet
// must give two attributes.
const UniquingCase kCases[] = {
    make("Integer",
         [](TavrelContext& c, int k) {
           return IntegerType::get(&c, 32, k ? IntegerType::Signed : IntegerType::Signless);
         }),
    make("IntegerWidth", [](TavrelContext& c, int k) { return IntegerType::get(&c, k ? 7 : 8); }),
    make("Float",
         [](TavrelContext& c, int k) -> Type {
           // The branches have different classes, so both are converted to Type and the lambda
           // states its return type.
           return k ? Type(BFloat16Type::get(&c)) : Type(Float16Type::get(&c));
         }),
    make("IndexVsNone",
         [](TavrelContext& c, int k) -> Type {
           return k ? Type(NoneType::get(&c)) : Type(IndexType::get(&c));
         }),
    make("Complex",
         [](TavrelContext& c, int k) {
           return ComplexType::get(k ? Type(Float64Type::get(&c)) : f32(c));
         }),
    make("Function",
         [](TavrelContext& c, int k) {
           // The same f32 is once an input and once a result, so a key that merely joined the two
           // lists would confuse them.
           return k ? FunctionType::get(&c, {f32(c)}, {}) : FunctionType::get(&c, {}, {f32(c)});
         }),
    make("RankedTensorShape",
         [](TavrelContext& c, int k) {
           return RankedTensorType::get({4, k ? 8 : ShapedType::kDynamic}, f32(c));
         }),
    make("RankedTensorEncoding",
         [](TavrelContext& c, int k) {
           return RankedTensorType::get({4}, f32(c),
                                        k ? Attribute(StringAttr::get(&c, "enc")) : Attribute());
         }),
    make("UnrankedTensor",
         [](TavrelContext& c, int k) { return UnrankedTensorType::get(k ? i64(c) : f32(c)); }),
    make("Vector", [](TavrelContext& c, int k) { return VectorType::get({k ? 3 : 4}, f32(c)); }),
    make("StovaLayout",
         [](TavrelContext& c, int k) {
           // Strides 8, 1 describe the plain layout of a 4x8 shape, but an explicit strided layout
           // still stays apart from having none. This differs from the identity map, which is
           // folded away.
           return StovaType::get(
               {4, 8}, f32(c), k ? Attribute(StridedLayoutAttr::get(&c, 0, {8, 1})) : Attribute());
         }),
    make("StovaMemorySpace",
         [](TavrelContext& c, int k) {
           // Neither key uses memory space 0, because an i64 zero is treated as no memory space at
           // all.
           return StovaType::get({4}, f32(c), {}, IntegerAttr::get(i64(c), k ? 2 : 1));
         }),
    make("UnrankedStova",
         [](TavrelContext& c, int k) {
           return UnrankedStovaType::get(f32(c),
                                         k ? Attribute(IntegerAttr::get(i64(c), 1)) : Attribute());
         }),
    make("String", [](TavrelContext& c, int k) { return StringAttr::get(&c, k ? "b" : "a"); }),
    make("IntegerValue",
         [](TavrelContext& c, int k) { return IntegerAttr::get(i64(c), k ? 2 : 1); }),
    make("IntegerType",
         [](TavrelContext& c, int k) {
           // The value is 1 both times; the type alone, i64 or index, separates the attributes.
           return IntegerAttr::get(k ? Type(IndexType::get(&c)) : i64(c), 1);
         }),
    make("WideInteger",
         [](TavrelContext& c, int k) {
           // 1 shifted by 100 or by 129 leaves the low 64 bits zero in both values, so only a key
           // that includes the upper words can separate them. Bit 129 is the highest of the 130.
           quarn::APInt v = quarn::APInt(130, 1).shl(k ? 129 : 100);
           return IntegerAttr::get(IntegerType::get(&c, 130), v);
         }),
    make("Float", [](TavrelContext& c, int k) { return FloatAttr::get(f32(c), k ? 2.0 : 1.0); }),
    make("FloatSignedZero",
         [](TavrelContext& c, int k) { return FloatAttr::get(f32(c), k ? -0.0 : 0.0); }),
    make("TypeAttr", [](TavrelContext& c, int k) { return TypeAttr::get(k ? i64(c) : f32(c)); }),
    make("Array",
         [](TavrelContext& c, int k) {
           // One x against two: the length is part of the key even when the elements repeat.
           Attribute a = StringAttr::get(&c, "x");
           return k ? ArrayAttr::get(&c, {a, a}) : ArrayAttr::get(&c, {a});
         }),
    make("Dictionary",
         [](TavrelContext& c, int k) {
           Builder b(&c);
           // The name is the same and only the value, 0 or 1, differs.
           return DictionaryAttr::get(&c, {b.getNamedAttr("a", b.getI64IntegerAttr(k))});
         }),
    make("AffineMapAttr",
         [](TavrelContext& c, int k) {
           // Adds 1 to k so that index 0 gives a map with one dimension rather than an empty one.
           return AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(k + 1, &c));
         }),
    make("SymbolRef",
         [](TavrelContext& c, int k) { return FlatSymbolRefAttr::get(&c, k ? "g" : "f"); }),
    make("DenseElements",
         [](TavrelContext& c, int k) {
           auto t = RankedTensorType::get({2}, i64(c));
           return DenseElementsAttr::get(t, ArrayRef<int64_t>{1, k ? 3 : 2});
         }),
    make("DenseArray",
         [](TavrelContext& c, int k) {
           return DenseI64ArrayAttr::get(&c, {1, k ? 3 : 2});
         }),
    make("DenseArrayElementType",
         [](TavrelContext& c, int k) -> Attribute {
           // Both arrays hold 1, 2, so the element type has to be part of the key.
           if (k)
             return DenseI32ArrayAttr::get(&c, {1, 2});
           return DenseI64ArrayAttr::get(&c, {1, 2});
         }),
    make("StridedLayout",
         [](TavrelContext& c, int k) {
           return StridedLayoutAttr::get(&c, k ? ShapedType::kDynamic : 0, {1});
         }),
    make("FileLineColLoc",
         [](TavrelContext& c, int k) { return FileLineColLoc::get(&c, "a.ir", 3, k ? 8 : 7); }),
    make("NameLoc",
         [](TavrelContext& c, int k) { return NameLoc::get(StringAttr::get(&c, k ? "m" : "n")); }),
    make("FusedLoc",
         [](TavrelContext& c, int k) {
           Location a = FileLineColLoc::get(&c, "a.ir", 1, 1);
           Location b = FileLineColLoc::get(&c, "a.ir", 2, 1);
           // The same two locations in the opposite order make another fused location.
           return k ? FusedLoc::get(&c, {b, a}) : FusedLoc::get(&c, {a, b});
         }),
    make("AffineDim", [](TavrelContext& c, int k) { return getAffineDimExpr(k, &c); }),
    make("AffineDimVsSymbol",
         [](TavrelContext& c, int k) {
           // Both sit at position 0, so the dimension or symbol kind must enter the key.
           return k ? getAffineSymbolExpr(0, &c) : getAffineDimExpr(0, &c);
         }),
    make("AffineBinary",
         [](TavrelContext& c, int k) {
           AffineExpr d0 = getAffineDimExpr(0, &c), d1 = getAffineDimExpr(1, &c);
           // Addition is not reordered into one form: d1 + d0 stays a different expression from d0
           // + d1.
           return k ? d1 + d0 : d0 + d1;
         }),
    make("AffineMap", [](TavrelContext& c,
                         int k) { return AffineMap::get(2, k, {getAffineDimExpr(1, &c)}, &c); }),
};

INSTANTIATE_TEST_SUITE_P(AllKinds, UniquingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UniquingCase>& info) {
                           // gtest needs unique names, and Float appears twice in the table, for a
                           // type and for an attribute. The index turns them into Float2 and
                           // Float17; inserting a case shifts the numbers after it.
                           return info.param.name + std::to_string(info.index);
                         });

// The parameterized suite is registered under the AllKinds prefix, so plain tests can use the same
// suite name without clashing.
TEST(UniquingTest, SingletonsAndUnitAreUnique) {
  TavrelContext ctx;
  EXPECT_EQ(IndexType::get(&ctx), IndexType::get(&ctx));
  EXPECT_EQ(UnitAttr::get(&ctx), UnitAttr::get(&ctx));
  EXPECT_EQ(UnknownLoc::get(&ctx), UnknownLoc::get(&ctx));
  EXPECT_EQ(TokenType::get(&ctx), TokenType::get(&ctx));
  // The classes differ, so both sides are converted to Type before comparing.
  EXPECT_NE(Type(TokenType::get(&ctx)), Type(NoneType::get(&ctx)));
}

TEST(UniquingTest, ExpressionIsIndependentOfTheMapHoldingIt) {
  TavrelContext ctx;
  AffineMap three = AffineMap::getMultiDimIdentityMap(3, &ctx);
  AffineMap four = AffineMap::getMultiDimIdentityMap(4, &ctx);
  EXPECT_NE(three, four);
  // Result 2 is d2 in both maps, although one has three dimensions and the other four. An
  // expression can thus be reused between maps without a copy.
  EXPECT_EQ(three.getResult(2), four.getResult(2));
  EXPECT_EQ(three.getResult(2), getAffineDimExpr(2, &ctx));
}

TEST(UniquingTest, IntegerAttrTruncatesToTheTypeWidth) {
  TavrelContext ctx;
  Type i8 = IntegerType::get(&ctx, 8);
  // 257 and 1 are the same i8 value.
  EXPECT_EQ(IntegerAttr::get(i8, 257), IntegerAttr::get(i8, 1));
  EXPECT_EQ(IntegerAttr::get(i8, -1).getInt(), -1);
  // 255 has its top bit set in 8 bits and reads back as 255 - 256 = -1, the same as the attribute
  // made from -1.
  EXPECT_EQ(IntegerAttr::get(i8, 255).getInt(), -1);
}

TEST(UniquingTest, DefaultLayoutsAreCanonical) {
  TavrelContext ctx;
  Type f32 = Float32Type::get(&ctx);
  auto identity = AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(2, &ctx));
  // An explicit identity map is reduced to no layout, so both spellings share one type and pointer
  // comparison stays valid.
  EXPECT_EQ(StovaType::get({4, 8}, f32, identity), StovaType::get({4, 8}, f32));
  Attribute zero = IntegerAttr::get(IntegerType::get(&ctx, 64), 0);
  // Likewise an i64 zero memory space equals the default.
  EXPECT_EQ(StovaType::get({4}, f32, {}, zero), StovaType::get({4}, f32));
}

TEST(UniquingTest, InvalidRequestsGiveNull) {
  TavrelContext ctx;
  Type f32 = Float32Type::get(&ctx);
  // Valid widths start at 1 and include kMaxWidth itself; 0 and kMaxWidth + 1 fall just outside.
  EXPECT_FALSE(IntegerType::get(&ctx, 0));
  EXPECT_FALSE(IntegerType::get(&ctx, IntegerType::kMaxWidth + 1));
  EXPECT_TRUE(IntegerType::get(&ctx, IntegerType::kMaxWidth));
  EXPECT_FALSE(VectorType::get({ShapedType::kDynamic}, f32));
  // -2 is negative but not the dynamic marker, so it is no valid size.
  EXPECT_FALSE(RankedTensorType::get({-2}, f32));
  EXPECT_FALSE(RankedTensorType::get({2}, Type()));
  // The layout has one stride while the shape has two dimensions.
  EXPECT_FALSE(StovaType::get({4, 4}, f32, StridedLayoutAttr::get(&ctx, 0, {1})));
  // An integer value needs an integer or index type, and a float value a float type; nothing is
  // converted silently.
  EXPECT_FALSE(IntegerAttr::get(f32, 1));
  EXPECT_FALSE(FloatAttr::get(IntegerType::get(&ctx, 32), 1.0));
  EXPECT_FALSE(ArrayAttr::get(&ctx, {Attribute()}));
}

TEST(UniquingTest, KindsKnowTheirDialectAndContext) {
  TavrelContext ctx;
  Type t = RankedTensorType::get({2}, Float32Type::get(&ctx));
  EXPECT_EQ(t.getContext(), &ctx);
  // Checked first so that the dialect comparison below cannot pass on two null pointers.
  ASSERT_NE(t.getDialect(), nullptr);
  EXPECT_EQ(t.getAbstractType().getName(), "builtin.tensor");
  Attribute a = StringAttr::get(&ctx, "x");
  EXPECT_EQ(a.getContext(), &ctx);
  EXPECT_EQ(a.getDialect(), t.getDialect());
  EXPECT_EQ(a.getTypeID(), StringAttr::getTypeID());
  // A null type can still be asked for its TypeID and gives the default one.
  EXPECT_EQ(Type().getTypeID(), TypeID());
}

} // namespace
