//===- values_roundtrip_test.cpp - Printed values parse back to themselves ===//
//
// Every printed type, attribute and affine map must read back through the
// text parser as the very same uniqued object (not merely equal text): the
// affine printing rules exist for this.
//
//===----------------------------------------------------------------------===//

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include "quarn/raw_ostream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace tavrel;

namespace {

// Prints a value, parses the text in the same context and checks that the result equals the value
// it started from. Each test lists its values in an array and passes them one by one to a fixture
// helper, which does the print, parse and compare. Building and parsing must share the fixture's
// context, because uniqued objects can only be the same within one context.
constexpr int64_t kDyn = std::numeric_limits<int64_t>::min();

template <typename T> std::string str(T value) {
  std::string s;
  quarn::raw_string_ostream os(s);
  os << value;
  return s;
}

class RoundTripTest : public ::testing::Test {
protected:
  // Declared before the builder, which is initialized with its address; members are constructed in
  // this order and destroyed in reverse.
  TavrelContext ctx;
  Builder b{&ctx};

  void expectAttr(Attribute attr) {
    // Stops on a null value, which would have no text to parse. ASSERT_TRUE returns from this
    // helper only, so the caller's loop goes on to the next value.
    ASSERT_TRUE(attr);
    std::string text = str(attr);
    Attribute parsed = parseAttribute(text, &ctx);
    // Compares the attributes rather than their text, and puts both texts in the message so that a
    // failure shows what the parser made of the input.
    EXPECT_EQ(parsed, attr) << text << " read back as " << str(parsed);
  }
  void expectType(Type type) {
    ASSERT_TRUE(type);
    std::string text = str(type);
    Type parsed = parseType(text, &ctx);
    EXPECT_EQ(parsed, type) << text << " read back as " << str(parsed);
  }
  // Indices used with d and s must stay below the 5 dimensions and 2 symbols that the AffineMaps
  // test declares; the highest in use are d(4) and s(1).
  AffineExpr d(unsigned i) { return b.getAffineDimExpr(i); }
  AffineExpr s(unsigned i) { return b.getAffineSymbolExpr(i); }
};

TEST_F(RoundTripTest, AffineMaps) {
  // Chosen for grouping, signs and limits. Losing the parentheses in d0 - (d1 + d2) would change
  // the result: with 10, 3 and 2 it is 5, but 10 - 3 + 2 is 9. A floordiv by zero has to survive
  // unevaluated, and the lowest int64_t cannot be negated into a subtraction, as its positive
  // counterpart does not fit.
  AffineExpr exprs[] = {
      d(1) * 2 + d(4) * 4,
      d(0) - d(1),
      d(0) + d(1) * -3,
      d(0) - d(1) * 3,
      d(0) - (d(1) + d(2)),
      d(0) + (d(1) + d(2)),
      d(0) - d(1).floorDiv(2),
      -(d(0) + d(1)),
      -d(0),
      d(0) - 2,
      d(0) + 2 + d(1) + 3,
      (d(0) + d(1)).floorDiv(2),
      (d(0) * 2).ceilDiv(3),
      d(0) % s(0) + s(1) * 4,
      d(0) * s(0),
      d(0).floorDiv(b.getAffineConstantExpr(0)),
      d(0) + std::numeric_limits<int64_t>::min(),
      b.getAffineConstantExpr(-7),
  };
  for (AffineExpr e : exprs)
    expectAttr(b.getAffineMapAttr(AffineMap::get(5, 2, {e}, &ctx)));
  // Maps without results, first with two dimensions and then with none, check that empty lists
  // parse too.
  expectAttr(b.getAffineMapAttr(AffineMap::get(2, 0, &ctx)));
  expectAttr(b.getAffineMapAttr(AffineMap::get(&ctx)));
}

TEST_F(RoundTripTest, Types) {
  Type f32 = b.getF32Type();
  // Storing into an array of Type converts the derived types, so a single helper takes them all.
  Type types[] = {
      b.getI1Type(),
      b.getIntegerType(8, true),
      b.getIntegerType(64, false),
      b.getIndexType(),
      b.getBF16Type(),
      b.getTokenType(),
      b.getNoneType(),
      b.getComplexType(f32),
      b.getFunctionType({b.getI32Type(), f32}, {f32}),
      b.getFunctionType({}, {b.getFunctionType({}, {})}),
      RankedTensorType::get({4, kDyn, 8}, f32),
      RankedTensorType::get({}, f32),
      UnrankedTensorType::get(f32),
      VectorType::get({4, 8}, f32),
      StovaType::get({4, kDyn}, f32),
      StovaType::get({4, 8}, f32, b.getStridedLayoutAttr(kDyn, {8, 1})),
      StovaType::get({4}, f32, b.getAffineMapAttr(b.getSingleDimShiftAffineMap(2))),
      StovaType::get({4}, f32, b.getStridedLayoutAttr(0, {1}), b.getI64IntegerAttr(1)),
      StovaType::get({4}, f32, {}, b.getI32IntegerAttr(3)),
      UnrankedStovaType::get(f32, b.getI64IntegerAttr(1)),
  };
  for (Type t : types)
    expectType(t);
}

TEST_F(RoundTripTest, Attributes) {
  Type f32 = b.getF32Type();
  // Includes values whose text differs from how they were built: -1 in a ui32 vector prints as
  // 4294967295 and must come back as the same bits, equal elements print once and must expand
  // again, and the NaN and negative infinity have no decimal digits to read.
  Attribute attrs[] = {
      b.getI64IntegerAttr(42),
      b.getI32IntegerAttr(-1),
      b.getIndexAttr(4),
      b.getBoolAttr(true),
      b.getIntegerAttr(b.getIntegerType(8, false), 255),
      b.getIntegerAttr(b.getIntegerType(8, true), -128),
      b.getF32FloatAttr(1.0f),
      b.getF64FloatAttr(2.3283063999999999E-10),
      b.getF64FloatAttr(1.0 / 3.0),
      b.getF16FloatAttr(-0.25f),
      b.getFloatAttr(f32, quarn::APFloat::getNaN(quarn::FloatSemantics::F32)),
      b.getFloatAttr(b.getF64Type(), quarn::APFloat::getInf(quarn::FloatSemantics::F64, true)),
      b.getStringAttr(StringRef("a\"b\\c\n\t\x01\x7f", 9)),
      b.getArrayAttr({b.getI64IntegerAttr(1), b.getStringAttr("a")}),
      b.getDictionaryAttr(
          {b.getNamedAttr("b", b.getUnitAttr()), b.getNamedAttr("my key", b.getI64IntegerAttr(1))}),
      b.getUnitAttr(),
      b.getTypeAttr(f32),
      b.getFlatSymbolRefAttr("name"),
      b.getI64TensorAttr({1, 2}),
      b.getI64TensorAttr({1, 1}),
      b.getZeroAttr(RankedTensorType::get({2, 3}, f32)),
      DenseElementsAttr::get(RankedTensorType::get({2, 2}, f32),
                             ArrayRef<double>{1.0, 2.5, -3.0, 0.1}),
      DenseElementsAttr::get(RankedTensorType::get({2}, b.getI1Type()),
                             ArrayRef<bool>{true, false}),
      DenseElementsAttr::get(VectorType::get({2}, b.getIntegerType(32, false)),
                             ArrayRef<int64_t>{-1, 7}),
      b.getDenseI64ArrayAttr({1, 2, 3}),
      b.getDenseI32ArrayAttr({}),
      b.getDenseBoolArrayAttr({true, false}),
      b.getDenseF32ArrayAttr({0.5f}),
      b.getStridedLayoutAttr(kDyn, {8, 1}),
      b.getUnknownLoc(),
      b.getFileLineColLoc("file.ir", 3, 7),
      b.getNameLoc("name"),
      b.getFusedLoc({b.getFileLineColLoc("a.ir", 1, 1), b.getNameLoc("b")}),
  };
  for (Attribute a : attrs)
    expectAttr(a);
}

} // namespace
