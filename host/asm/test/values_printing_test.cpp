//===- values_printing_test.cpp - Text forms of types and attributes ------===//

#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Location.h"

#include "quarn/raw_ostream.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace tavrel;

namespace {

// Pins down the exact text that types, attributes and locations stream out as. Three tables pair
// an expected string with a lambda that builds the value, and one parameterized test body runs the
// lambda on a new context and compares the strings. The plain tests at the end cover what the
// tables do not: direct AsmPrinter calls, unsigned dense elements and the choice of float digits.
// kDyn, the lowest int64_t, is the value that shapes, strides and offsets print as a question
// mark.
constexpr int64_t kDyn = std::numeric_limits<int64_t>::min();

// The static type T picks the stream operator, so the plain tests below convert to Attribute
// before calling this, and the tables get the same effect from their std::function return types.
template <typename T> std::string str(T value) {
  std::string s;
  quarn::raw_string_ostream os(s);
  os << value;
  return s;
}

// The value is held as a function rather than built up front, because the tables are filled in
// before a test body has made the context it needs. The expected text is a bare pointer that is
// not copied, so it must outlive the tests; string literals do.
struct PrintCase {
  const char* expected;
  std::function<std::string(Builder&)> print;
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

// Each case gets its own context, so no uniqued object carries over from one case to the next. The
// print call returns a std::string, which means the value is built and printed while ctx is still
// alive.
TEST_P(PrintTest, PrintsTheHostForm) {
  TavrelContext ctx;
  Builder b(&ctx);
  EXPECT_EQ(GetParam().print(b), GetParam().expected);
}

// The std::function return type converts whatever the lambda builds, such as a RankedTensorType,
// to Type, so one stream operator serves the whole table. The build function is captured by value
// because the parameter is gone once this returns.
PrintCase T(const char* expected, std::function<Type(Builder&)> build) {
  return {expected, [build](Builder& b) { return str(build(b)); }};
}
// Does for Attribute what T does for Type. The location table uses it too, since locations convert
// to Attribute.
PrintCase A(const char* expected, std::function<Attribute(Builder&)> build) {
  return {expected, [build](Builder& b) { return str(build(b)); }};
}

// Function types show when results need parentheses: one plain result stands bare, none or several
// are wrapped, and a single result that is itself a function type is wrapped so that its arrow
// does not run into the outer one.
INSTANTIATE_TEST_SUITE_P(
    Types, PrintTest,
    ::testing::Values(
        T("i1", [](Builder& b) { return b.getI1Type(); }),
        T("i32", [](Builder& b) { return b.getI32Type(); }),
        T("si8", [](Builder& b) { return b.getIntegerType(8, true); }),
        T("ui64", [](Builder& b) { return b.getIntegerType(64, false); }),
        T("index", [](Builder& b) { return b.getIndexType(); }),
        T("f16", [](Builder& b) { return b.getF16Type(); }),
        T("bf16", [](Builder& b) { return b.getBF16Type(); }),
        T("f32", [](Builder& b) { return b.getF32Type(); }),
        T("f64", [](Builder& b) { return b.getF64Type(); }),
        T("none", [](Builder& b) { return b.getNoneType(); }),
        T("!tavrel.token", [](Builder& b) { return b.getTokenType(); }),
        T("complex<f32>", [](Builder& b) { return b.getComplexType(b.getF32Type()); }),
        T("(i32, f32) -> f32",
          [](Builder& b) {
            return b.getFunctionType({b.getI32Type(), b.getF32Type()}, {b.getF32Type()});
          }),
        T("() -> ()", [](Builder& b) { return b.getFunctionType({}, {}); }),
        T("(i32) -> (f32, f32)",
          [](Builder& b) {
            return b.getFunctionType({b.getI32Type()}, {b.getF32Type(), b.getF32Type()});
          }),
        T("() -> (() -> ())",
          [](Builder& b) { return b.getFunctionType({}, {b.getFunctionType({}, {})}); }),
        T("tensor<4x?x8xf32>",
          [](Builder& b) {
            // Only the middle size is kDyn, so 4, kDyn, 8 prints as 4x?x8.
            return RankedTensorType::get({4, kDyn, 8}, b.getF32Type());
          }),
        T("tensor<f32>", [](Builder& b) { return RankedTensorType::get({}, b.getF32Type()); }),
        T("tensor<4xf32, \"enc\">",
          [](Builder& b) {
            return RankedTensorType::get({4}, b.getF32Type(), b.getStringAttr("enc"));
          }),
        T("tensor<*xf32>", [](Builder& b) { return UnrankedTensorType::get(b.getF32Type()); }),
        T("vector<4x8xf32>",
          [](Builder& b) {
            return VectorType::get({4, 8}, b.getF32Type());
          }),
        T("stova<4x?xf32>",
          [](Builder& b) {
            return StovaType::get({4, kDyn}, b.getF32Type());
          }),
        T("stova<4x8xf32, strided<[8, 1], offset: ?>>",
          [](Builder& b) {
            // getStridedLayoutAttr takes the offset first and the strides second, the reverse of
            // the printed order.
            return StovaType::get({4, 8}, b.getF32Type(), b.getStridedLayoutAttr(kDyn, {8, 1}));
          }),
        T("stova<4xf32, affine_map<(d0) -> (d0 + 2)>>",
          [](Builder& b) {
            return StovaType::get({4}, b.getF32Type(),
                                  b.getAffineMapAttr(b.getSingleDimShiftAffineMap(2)));
          }),
        T("stova<4xf32, 1>",
          [](Builder& b) {
            // The empty braces pass a null layout, which prints nothing, not even an empty slot
            // between commas. The i64 attribute that follows drops its type and prints as 1,
            // whereas the i32 one further down keeps it as 3 : i32.
            return StovaType::get({4}, b.getF32Type(), {}, b.getI64IntegerAttr(1));
          }),
        T("stova<4xf32, strided<[1]>, 1>",
          [](Builder& b) {
            // An offset of 0 is left out of the layout, giving strided<[1]> without an offset
            // part.
            return StovaType::get({4}, b.getF32Type(), b.getStridedLayoutAttr(0, {1}),
                                  b.getI64IntegerAttr(1));
          }),
        T("stova<4xf32, 3 : i32>",
          [](Builder& b) {
            return StovaType::get({4}, b.getF32Type(), {}, b.getI32IntegerAttr(3));
          }),
        T("stova<*xf32>", [](Builder& b) { return UnrankedStovaType::get(b.getF32Type()); }),
        T("stova<*xf32, 1>",
          [](Builder& b) {
            return UnrankedStovaType::get(b.getF32Type(), b.getI64IntegerAttr(1));
          }),
        T("<<NULL TYPE>>", [](Builder&) { return Type(); })));

// Integer cases check that the bits are read by the signedness of the type: -1 in ui8 is 0xFF and
// prints 255, while 128 in si8 is 0x80 and prints -128. The escaped string passes its length, 9,
// explicitly; newline and tab have short escapes, and the other control bytes print as two hex
// digits.
INSTANTIATE_TEST_SUITE_P(
    Attributes, PrintTest,
    ::testing::Values(
        A("42 : i64", [](Builder& b) { return b.getI64IntegerAttr(42); }),
        A("-1 : i32", [](Builder& b) { return b.getI32IntegerAttr(-1); }),
        A("4 : index", [](Builder& b) { return b.getIndexAttr(4); }),
        A("true", [](Builder& b) { return b.getBoolAttr(true); }),
        A("false", [](Builder& b) { return b.getBoolAttr(false); }),
        A("255 : ui8", [](Builder& b) { return b.getIntegerAttr(b.getIntegerType(8, false), -1); }),
        A("-128 : si8",
          [](Builder& b) { return b.getIntegerAttr(b.getIntegerType(8, true), 128); }),
        A("340282366920938463463374607431768211455 : ui128",
          [](Builder& b) {
            // All 128 bits set is 2^128 - 1, which no int64_t argument could carry, hence the
            // APInt.
            return b.getIntegerAttr(b.getIntegerType(128, false), quarn::APInt::getAllOnes(128));
          }),
        A("1.000000e+00 : f32", [](Builder& b) { return b.getF32FloatAttr(1); }),
        A("-2.500000e-01 : f16", [](Builder& b) { return b.getF16FloatAttr(-0.25f); }),
        A("2.3283063999999999E-10 : f64",
          [](Builder& b) { return b.getF64FloatAttr(2.3283063999999999E-10); }),
        A("0x7F800000 : f32",
          [](Builder& b) {
            // Infinity has no decimal form, so the raw bits are printed: exponent bits all ones
            // and fraction zero give 0x7F800000.
            return b.getFloatAttr(b.getF32Type(),
                                  quarn::APFloat::getInf(quarn::FloatSemantics::F32));
          }),
        A("0x7FC00000 : f32",
          [](Builder& b) {
            // The NaN differs from infinity only in the top fraction bit, 0x00400000, which gives
            // 0x7FC00000.
            return b.getFloatAttr(b.getF32Type(),
                                  quarn::APFloat::getNaN(quarn::FloatSemantics::F32));
          }),
        A("\"text\"", [](Builder& b) { return b.getStringAttr("text"); }),
        A("\"a\\\"b\\\\c\\n\\t\\01\\7F\"",
          [](Builder& b) { return b.getStringAttr(StringRef("a\"b\\c\n\t\x01\x7f", 9)); }),
        A("[1 : i64, \"a\", affine_map<(d0) -> (d0)>]",
          [](Builder& b) {
            return b.getArrayAttr({b.getI64IntegerAttr(1), b.getStringAttr("a"),
                                   b.getAffineMapAttr(b.getDimIdentityMap())});
          }),
        A("[]", [](Builder& b) { return b.getArrayAttr({}); }),
        A("{a = 1 : i64, b = \"x\", c}",
          [](Builder& b) {
            // Entries are passed as c, b, a and must print sorted by name. A unit value shows only
            // its name, so c has no equals sign.
            return b.getDictionaryAttr({b.getNamedAttr("c", b.getUnitAttr()),
                                        b.getNamedAttr("b", b.getStringAttr("x")),
                                        b.getNamedAttr("a", b.getI64IntegerAttr(1))});
          }),
        A("{a.b$c, \"my key\" = 1 : i64}",
          [](Builder& b) {
            // A name with a space is quoted, while dots and dollar signs may stay bare.
            return b.getDictionaryAttr({b.getNamedAttr("my key", b.getI64IntegerAttr(1)),
                                        b.getNamedAttr("a.b$c", b.getUnitAttr())});
          }),
        A("{}", [](Builder& b) { return b.getDictionaryAttr({}); }),
        A("unit", [](Builder& b) { return b.getUnitAttr(); }),
        A("f32", [](Builder& b) { return b.getTypeAttr(b.getF32Type()); }),
        A("affine_map<(d0, d1)[s0] -> (d0 + s0, d1 floordiv 2)>",
          [](Builder& b) {
            AffineExpr d0 = b.getAffineDimExpr(0), d1 = b.getAffineDimExpr(1);
            return b.getAffineMapAttr(AffineMap::get(
                2, 1, {d0 + b.getAffineSymbolExpr(0), d1.floorDiv(2)}, b.getContext()));
          }),
        A("affine_map<(d0) -> ()>",
          [](Builder& b) { return b.getAffineMapAttr(AffineMap::get(1, 0, b.getContext())); }),
        A("@name", [](Builder& b) { return b.getFlatSymbolRefAttr("name"); }),
        A("@\"a b\"", [](Builder& b) { return b.getFlatSymbolRefAttr("a b"); }),
        A("dense<[1, 2]> : tensor<2xi64>",
          [](Builder& b) {
            return b.getI64TensorAttr({1, 2});
          }),
        A("dense<1> : tensor<2xi64>",
          [](Builder& b) {
            // Equal elements collapse to a single value without brackets; the case above, with 1
            // and 2, keeps the list.
            return b.getI64TensorAttr({1, 1});
          }),
        A("dense<[[1.000000e+00, 2.000000e+00]]> : tensor<1x2xf32>",
          [](Builder& b) {
            return DenseElementsAttr::get(RankedTensorType::get({1, 2}, b.getF32Type()),
                                          ArrayRef<double>{1.0, 2.0});
          }),
        A("dense<0.000000e+00> : tensor<4xf32>",
          [](Builder& b) { return b.getZeroAttr(RankedTensorType::get({4}, b.getF32Type())); }),
        A("dense<[true, false]> : tensor<2xi1>",
          [](Builder& b) {
            return DenseElementsAttr::get(RankedTensorType::get({2}, b.getI1Type()),
                                          ArrayRef<bool>{true, false});
          }),
        A("dense<5> : tensor<i64>",
          [](Builder& b) {
            // Rank 0 still holds one element, so the value prints without brackets.
            return DenseElementsAttr::get(RankedTensorType::get({}, b.getI64Type()),
                                          ArrayRef<int64_t>{5});
          }),
        A("dense<[]> : tensor<0xi64>", [](Builder& b) { return b.getI64TensorAttr({}); }),
        A("dense<[[], []]> : tensor<2x0xi64>",
          [](Builder& b) {
            // There are no elements at all, yet the outer size of 2 still yields two empty rows.
            return DenseElementsAttr::get(RankedTensorType::get({2, 0}, b.getI64Type()),
                                          ArrayRef<int64_t>{});
          }),
        A("dense<(1.000000e+00, 2.000000e+00)> : tensor<2xcomplex<f32>>",
          [](Builder& b) {
            Type c = b.getComplexType(b.getF32Type());
            // The two floats are the real and imaginary parts of one complex element, which stands
            // for both elements of the tensor and so prints once, as a splat.
            Attribute parts = b.getArrayAttr({b.getF32FloatAttr(1), b.getF32FloatAttr(2)});
            return DenseElementsAttr::get(RankedTensorType::get({2}, c), parts);
          }),
        A("array<i64: 1, 2, 3>",
          [](Builder& b) {
            return b.getDenseI64ArrayAttr({1, 2, 3});
          }),
        A("array<i32>", [](Builder& b) { return b.getDenseI32ArrayAttr({}); }),
        A("array<i1: true, false>",
          [](Builder& b) {
            return b.getDenseBoolArrayAttr({true, false});
          }),
        A("array<f32: 5.000000e-01>", [](Builder& b) { return b.getDenseF32ArrayAttr({0.5f}); }),
        A("array<i8: -1>", [](Builder& b) { return b.getDenseI8ArrayAttr({-1}); }),
        A("strided<[8, 1], offset: ?>",
          [](Builder& b) {
            return b.getStridedLayoutAttr(kDyn, {8, 1});
          }),
        A("strided<[?, 1]>",
          [](Builder& b) {
            // A stride of kDyn prints as a question mark, and the zero offset is omitted.
            return b.getStridedLayoutAttr(0, {kDyn, 1});
          }),
        A("strided<[], offset: 3>", [](Builder& b) { return b.getStridedLayoutAttr(3, {}); }),
        A("<<NULL ATTRIBUTE>>", [](Builder&) { return Attribute(); })));

INSTANTIATE_TEST_SUITE_P(
    Locations, PrintTest,
    ::testing::Values(
        A("loc(unknown)", [](Builder& b) { return b.getUnknownLoc(); }),
        A("loc(\"file.ir\":3:7)", [](Builder& b) { return b.getFileLineColLoc("file.ir", 3, 7); }),
        A("loc(\"name\")", [](Builder& b) { return b.getNameLoc("name"); }),
        A("loc(\"name\"(\"f.ir\":1:2))",
          [](Builder& b) {
            // The child location is printed inside the parentheses without a loc keyword of its
            // own.
            return NameLoc::get(b.getStringAttr("name"), b.getFileLineColLoc("f.ir", 1, 2));
          }),
        A("loc(fused[\"a.ir\":1:1, \"b\"])",
          [](Builder& b) {
            // Four locations go in and two come out: the unknown one is dropped, and so is the
            // repeated a.ir:1:1.
            return b.getFusedLoc({b.getFileLineColLoc("a.ir", 1, 1), b.getUnknownLoc(),
                                  b.getNameLoc("b"), b.getFileLineColLoc("a.ir", 1, 1)});
          }),
        A("loc(fused<\"meta\">[\"a.ir\":1:1])", [](Builder& b) {
          return b.getFusedLoc({b.getFileLineColLoc("a.ir", 1, 1)}, b.getStringAttr("meta"));
        })));

// A plain TEST may share the name PrintTest with the fixture because the instantiated suites carry
// a prefix, as in Types/PrintTest.
TEST(PrintTest, UnsignedDenseElementsPrintUnsigned) {
  TavrelContext ctx;
  Builder b(&ctx);
  Type ui32 = b.getIntegerType(32, false);
  // In 32 bits -1 is 0xFFFFFFFF, which must print as 4294967295 for an unsigned element type.
  auto attr = DenseElementsAttr::get(VectorType::get({2}, ui32), ArrayRef<int64_t>{-1, 7});
  EXPECT_EQ(str(Attribute(attr)), "dense<[4294967295, 7]> : vector<2xui32>");
}

TEST(PrintTest, WithoutTypeAndKeywords) {
  TavrelContext ctx;
  Builder b(&ctx);
  std::string s;
  quarn::raw_string_ostream os(s);
  AsmPrinter printer(os);
  // The type suffix is dropped here and for the tensor below, so 7 appears without i64.
  printer.printAttributeWithoutType(b.getI64IntegerAttr(7));
  printer << " ";
  printer.printAttributeWithoutType(b.getI64TensorAttr({1, 2}));
  printer << " ";
  printer.printKeywordOrString("parallel");
  printer << " ";
  printer.printKeywordOrString("has space");
  printer << " ";
  // An empty string must be quoted, or nothing would mark its place in the output.
  printer.printKeywordOrString("");
  // The minimum is written as a subtraction because 9223372036854775808 alone does not fit in
  // int64_t.
  printer << " " << int64_t(-9223372036854775807 - 1);
  EXPECT_EQ(s, "7 dense<[1, 2]> parallel \"has space\" \"\" "
               "-9223372036854775808");
}

TEST(PrintTest, FloatsReadBackExactly) {
  // Six fraction digits when they are exact, more otherwise.
  TavrelContext ctx;
  Builder b(&ctx);
  EXPECT_EQ(str(Attribute(b.getF64FloatAttr(0.1))), "1.000000e-01 : f64");
  EXPECT_EQ(str(Attribute(b.getF32FloatAttr(0.1f))), "1.000000e-01 : f32");
  // Six fraction digits, 3.333333e-01, would read back as a different double, so 17 significant
  // digits are printed. For 0.1 the short form already reads back to the same value.
  EXPECT_EQ(str(Attribute(b.getF64FloatAttr(1.0 / 3.0))), "0.33333333333333331 : f64");
  // Zero keeps its sign, since -0.0 and 0.0 have different bits.
  EXPECT_EQ(str(Attribute(b.getF64FloatAttr(-0.0))), "-0.000000e+00 : f64");
}

} // namespace
