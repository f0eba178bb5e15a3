//===- NumraUtilsTest.cpp - Helpers that build numra ops -----------------------===//
//
// convertScalarToDtype over every pair of element kinds (signed and
// unsigned), the neutral elements of reductions, constant materialization,
// index values from fold results, and constant folds through createOrFold.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// Gives each test its own context and an empty block that belongs to no region. Ops made through
// the builder are appended to that block, so tests can tell what a helper created by looking at
// the block.
class NumraTest : public ::testing::Test {
protected:
  // The block already exists when this body runs, because its member initializer comes first; the
  // insertion point can therefore refer to it.
  NumraTest() : builder(&context) {
    context.getOrLoadDialect<numra::NumraDialect>();
    builder.setInsertionPointToEnd(block.get());
  }
  ~NumraTest() override = default;

  // A block argument is not an op. The block still counts as empty after this call, and folds
  // cannot see a constant behind the value.
  Value argument(Type type) { return block->addArgument(type, builder.getUnknownLoc()); }
  /// Names of the ops in the block, in order.
  std::vector<std::string> opNames() {
    std::vector<std::string> names;
    for (Operation& op : *block) {
      StringRef name = op.getName().getStringRef();
      names.emplace_back(name.data(), name.size());
    }
    return names;
  }

  // Declaration order matters. The builder is constructed from the context, and members are
  // destroyed in reverse, so the block and its ops go away while the context they refer to is
  // still alive.
  TavrelContext context;
  OpBuilder builder;
  std::unique_ptr<Block> block = std::make_unique<Block>();
};

//===----------------------------------------------------------------------===//
// convertScalarToDtype
//===----------------------------------------------------------------------===//

const char* const kKinds[] = {"i1", "i8", "i32", "i64", "index", "f16", "bf16", "f32", "f64"};
// Sizes both dimensions of the table below. A kind added to kKinds needs a row and a column at the
// same position; entries left out would be null pointers, which the test would then turn into a
// std::string.
constexpr size_t kNumKinds = sizeof(kKinds) / sizeof(kKinds[0]);

/// The signed conversions, row = source kind, column = target kind (order
/// of kKinds). "=" is the value itself, "-" no conversion (null, nothing
/// created), otherwise the created ops in order.
const char* const kSignedTable[kNumKinds][kNumKinds] = {
    // to: i1, i8, i32, i64, index, f16, bf16, f32, f64
    /* i1 */ {"=", "extsi", "extsi", "extsi", "index_cast", "sitofp", "sitofp", "sitofp", "sitofp"},
    /* i8 */
    {"trunci", "=", "extsi", "extsi", "index_cast", "sitofp", "sitofp", "sitofp", "sitofp"},
    /* i32 */
    {"trunci", "trunci", "=", "extsi", "index_cast", "sitofp", "sitofp", "sitofp", "sitofp"},
    /* i64 */
    {"trunci", "trunci", "trunci", "=", "index_cast", "sitofp", "sitofp", "sitofp", "sitofp"},
    /* index */
    {"index_cast", "index_cast", "index_cast", "index_cast", "=", "index_cast,sitofp",
     "index_cast,sitofp", "index_cast,sitofp", "index_cast,sitofp"},
    /* f16 */
    {"fptosi", "fptosi", "fptosi", "fptosi", "fptosi,index_cast", "=", "-", "extf", "extf"},
    /* bf16 */
    {"fptosi", "fptosi", "fptosi", "fptosi", "fptosi,index_cast", "-", "=", "extf", "extf"},
    /* f32 */
    {"fptosi", "fptosi", "fptosi", "fptosi", "fptosi,index_cast", "truncf", "truncf", "=", "extf"},
    /* f64 */
    {"fptosi", "fptosi", "fptosi", "fptosi", "fptosi,index_cast", "truncf", "truncf", "truncf",
     "="},
};

/// With the unsigned flag every signed conversion becomes its unsigned
/// twin; truncations and float conversions stay.
std::string toUnsigned(std::string ops) {
  // Whole op names are compared, so "index_cast" is not matched inside a longer name. Entries
  // missing from this list, such as "trunci", "extf", "=" and "-", pass through unchanged.
  static const std::pair<const char*, const char*> kTwins[] = {{"extsi", "extui"},
                                                               {"index_cast", "index_castui"},
                                                               {"sitofp", "uitofp"},
                                                               {"fptosi", "fptoui"}};
  std::string result;
  size_t start = 0;
  // Splits at commas and joins the pieces again. For "fptosi,index_cast" the first comma is at 6,
  // giving "fptoui"; the search then restarts at 7, finds no comma, takes the rest as
  // "index_castui" and leaves the loop.
  while (start <= ops.size()) {
    size_t end = ops.find(',', start);
    std::string op = ops.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (auto [from, to] : kTwins) {
      if (op == from)
        op = to;
    }
    result += (result.empty() ? "" : ",") + op;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return result;
}

// A name that matches none of the tests gives f64, so kKinds may hold only names handled here. The
// integer types made here are signless, the sort that the conversion accepts.
Type parseKind(Builder& b, const std::string& kind) {
  static const std::map<std::string, unsigned> widths = {
      {"i1", 1}, {"i8", 8}, {"i32", 32}, {"i64", 64}};
  if (auto it = widths.find(kind); it != widths.end())
    return b.getIntegerType(it->second);
  if (kind == "index")
    return b.getIndexType();
  if (kind == "f16")
    return b.getF16Type();
  if (kind == "bf16")
    return b.getBF16Type();
  if (kind == "f32")
    return b.getF32Type();
  return b.getF64Type();
}

// Both numbers are positions in kKinds, and so row and column of kSignedTable, not bit widths.
struct ConversionCase {
  size_t from, to;
  bool isUnsigned;
};

class ConvertScalarToDtypeTest : public NumraTest,
                                 public ::testing::WithParamInterface<ConversionCase> {};

// Checks one table cell in one signedness. The input is a block argument, so every op found in the
// block afterwards came from the conversion.
TEST_P(ConvertScalarToDtypeTest, CreatesTheTableOps) {
  ConversionCase c = GetParam();
  std::string expected = kSignedTable[c.from][c.to];
  if (c.isUnsigned)
    expected = toUnsigned(expected);
  Type fromType = parseKind(builder, kKinds[c.from]);
  Type toType = parseKind(builder, kKinds[c.to]);
  Value input = argument(fromType);

  Value result =
      convertScalarToDtype(builder, builder.getUnknownLoc(), input, toType, c.isUnsigned);

  if (expected == "=") {
    // Compares the value itself and not just its type: a matching type must return the input
    // without a cast.
    EXPECT_EQ(result, input);
    EXPECT_TRUE(block->empty());
    return;
  }
  // Only the two cells between f16 and bf16 hold this mark; neither format is wider than the
  // other, so there is no extension or truncation to pick.
  if (expected == "-") {
    EXPECT_FALSE(result);
    EXPECT_TRUE(block->empty()) << "nothing may be created for an impossible pair";
    return;
  }
  // Stops the test on null, since the checks below read the type and the defining op of the
  // result.
  ASSERT_TRUE(result);
  EXPECT_EQ(result.getType(), toType);
  std::string created;
  // Drops the dialect prefix and joins with commas to match the table's format: "numra.fptosi"
  // followed by "numra.index_cast" reads "fptosi,index_cast".
  for (const std::string& name : opNames())
    created += (created.empty() ? "" : ",") + name.substr(std::string("numra.").size());
  EXPECT_EQ(created, expected);
  // The result must come from the last op, so a conversion that leaves an unused op behind it
  // fails.
  EXPECT_EQ(result.getDefiningOp(), &block->back());
  // Steps through index go by i64.
  if (expected.find(',') != std::string::npos) {
    // The first op holds the intermediate value. For f32 to index that is the fptosi, whose result
    // has to be i64 before the index cast.
    EXPECT_TRUE(block->front().getResult(0).getType().isSignlessInteger(64));
  }
  for (Operation& op : *block) {
    EXPECT_TRUE(succeeded(verify(&op))) << op.getName().getStringRef().data();
  }
}

// Nine kinds by nine kinds in two signednesses make 162 cases, including the pairs of equal types.
std::vector<ConversionCase> allConversionCases() {
  std::vector<ConversionCase> cases;
  for (size_t from = 0; from < kNumKinds; ++from)
    for (size_t to = 0; to < kNumKinds; ++to)
      for (bool isUnsigned : {false, true})
        cases.push_back({from, to, isUnsigned});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, ConvertScalarToDtypeTest,
                         ::testing::ValuesIn(allConversionCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. Source, target and signedness together identify a case,
                           // as in "i8_to_f32_unsigned".
                           return std::string(kKinds[info.param.from]) + "_to_" +
                                  kKinds[info.param.to] +
                                  (info.param.isUnsigned ? "_unsigned" : "_signed");
                         });

TEST_F(NumraTest, ConvertScalarToDtypeRefusesOtherKinds) {
  // Complex values and signed-integer types have no conversion here.
  Value complexValue = argument(ComplexType::get(builder.getF32Type()));
  EXPECT_FALSE(convertScalarToDtype(builder, builder.getUnknownLoc(), complexValue,
                                    builder.getF32Type(), false));
  // The width alone would allow an extension to i64, but a signed i32 is not signless and so
  // matches no branch of the conversion.
  Value signedValue = argument(builder.getIntegerType(32, /*isSigned=*/true));
  EXPECT_FALSE(convertScalarToDtype(builder, builder.getUnknownLoc(), signedValue,
                                    builder.getI64Type(), false));
  EXPECT_FALSE(
      convertScalarToDtype(builder, builder.getUnknownLoc(), Value(), builder.getI64Type(), false));
  // The arguments added above do not count as ops, so this shows that none of the three refusals
  // left anything behind.
  EXPECT_TRUE(block->empty());
}

//===----------------------------------------------------------------------===//
// Identity values
//===----------------------------------------------------------------------===//

TEST_F(NumraTest, IdentityValuesOfFloatKinds) {
  Location loc = builder.getUnknownLoc();
  Type f32 = builder.getF32Type();
  // The cast expects a float attribute, so this helper is only for kinds that have an identity on
  // the given type.
  auto valueOf = [&](numra::AtomicRMWKind kind, Type type, bool finite) {
    return cast<FloatAttr>(numra::getIdentityValueAttr(kind, type, builder, loc, finite))
        .getValue();
  };
  EXPECT_TRUE(valueOf(numra::AtomicRMWKind::addf, f32, true).isPosZero());
  EXPECT_TRUE(valueOf(numra::AtomicRMWKind::maximumf, f32, false).isNegInfinity());
  // The starting point of a finite maximum is the largest magnitude with a negative sign, not the
  // smallest positive number.
  quarn::APFloat lowest = valueOf(numra::AtomicRMWKind::maximumf, f32, true);
  EXPECT_TRUE(lowest.isNegative() && lowest.isLargest());
  // The largest finite f16 is (2 - 2^-10) * 2^15 = 65504.
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::maximumf, builder.getF16Type(), true).convertToDouble(),
            -65504.0);
  EXPECT_TRUE(valueOf(numra::AtomicRMWKind::minimumf, f32, false).isPosInfinity());

  // The numbering the library relies on.
  EXPECT_EQ(uint64_t(numra::AtomicRMWKind::addf), 0u);
  EXPECT_EQ(uint64_t(numra::AtomicRMWKind::maximumf), 5u);

  // The steps above only ask for attributes; this one goes through the variant that creates a
  // constant op and returns its result.
  Value created = numra::getIdentityValue(numra::AtomicRMWKind::maximumf, f32, builder, loc, true);
  ASSERT_TRUE(created);
  auto constant = created.getDefiningOp<numra::ConstantOp>();
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant.getType(), f32);
}

TEST_F(NumraTest, IdentityValuesOfIntegerKinds) {
  Location loc = builder.getUnknownLoc();
  Type i8 = builder.getI8Type();
  // Asks for the attribute and reads it back as a signed number, so eight one bits show up as -1
  // and not as 255.
  auto valueOf = [&](numra::AtomicRMWKind kind) {
    TypedAttr attr = numra::getIdentityValueAttr(kind, i8, builder, loc);
    return cast<IntegerAttr>(attr).getInt();
  };
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::addi), 0);
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::muli), 1);
  // The signed bounds of i8 are checked at both ends: a maximum starts at -128 and a minimum at
  // 127.
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::maxs), -128);
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::mins), 127);
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::andi), -1); // all ones
  EXPECT_EQ(valueOf(numra::AtomicRMWKind::minu), -1);
  // A float kind on integers and `assign` have no neutral element.
  EXPECT_FALSE(numra::getIdentityValueAttr(numra::AtomicRMWKind::addf, i8, builder, loc));
  // The variant that creates ops is used here on purpose: with no attribute to hold, it must
  // return null, and the check below confirms that the block stayed empty.
  EXPECT_FALSE(numra::getIdentityValue(numra::AtomicRMWKind::assign, i8, builder, loc));
  EXPECT_TRUE(block->empty());
  // Shaped types get a splat.
  auto splat = dyn_cast_or_null<DenseElementsAttr>(numra::getIdentityValueAttr(
      numra::AtomicRMWKind::addf, RankedTensorType::get({4}, builder.getF32Type()), builder, loc));
  // The cast gives null for a missing attribute as well as for one of another kind, so this covers
  // both before the splat is inspected.
  ASSERT_TRUE(splat);
  EXPECT_TRUE(splat.isSplat());
}

//===----------------------------------------------------------------------===//
// Constants
//===----------------------------------------------------------------------===//

TEST_F(NumraTest, MaterializeNeedsTheExactType) {
  Location loc = builder.getUnknownLoc();
  Attribute one = builder.getF32FloatAttr(1.0f);
  numra::ConstantOp made = numra::ConstantOp::materialize(builder, one, builder.getF32Type(), loc);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.getValue(), one);
  // Another type, an untyped attribute or a null one: nothing is created.
  EXPECT_FALSE(numra::ConstantOp::materialize(builder, one, builder.getF64Type(), loc));
  EXPECT_FALSE(numra::ConstantOp::materialize(builder, builder.getStringAttr("x"),
                                              builder.getF32Type(), loc));
  EXPECT_FALSE(numra::ConstantOp::materialize(builder, Attribute(), builder.getF32Type(), loc));
  // Only the first call succeeded, so one op is expected. The count has to be taken before the
  // dialect hook below, whose successful call adds another constant.
  EXPECT_EQ(opNames().size(), 1u);
  // The dialect hook answers the same.
  auto* dialect = context.getLoadedDialect<numra::NumraDialect>();
  EXPECT_TRUE(
      dialect->materializeConstant(builder, builder.getIndexAttr(3), builder.getIndexType(), loc));
  // The number 3 would fit i64 as well, but the attribute's type is index, and an exact match is
  // required.
  EXPECT_FALSE(
      dialect->materializeConstant(builder, builder.getIndexAttr(3), builder.getI64Type(), loc));
}

TEST_F(NumraTest, ValueOrConstantIndex) {
  Location loc = builder.getUnknownLoc();
  Value index = argument(builder.getIndexType());
  // An existing value is handed back unchanged, with no constant created for it.
  EXPECT_EQ(getValueOrCreateConstantIndexOp(builder, loc, OpFoldResult(index)), index);
  EXPECT_TRUE(block->empty());
  // The attribute converts to a fold result on the way in, which leads to the branch that creates
  // a constant.
  Value made = getValueOrCreateConstantIndexOp(builder, loc, builder.getIndexAttr(42));
  auto constant = made.getDefiningOp<numra::ConstantIndexOp>();
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant.value(), 42);
  EXPECT_FALSE(getValueOrCreateConstantIndexOp(builder, loc, OpFoldResult()));
}

//===----------------------------------------------------------------------===//
// Folds through createOrFold
//===----------------------------------------------------------------------===//

TEST_F(NumraTest, IntegerFoldsWrapAndRefuseDivisionByZero) {
  // All operands are i8, so the expected numbers below depend on eight-bit wrapping and on whether
  // an op reads its bits as signed or unsigned.
  Location loc = builder.getUnknownLoc();
  Type i8 = builder.getI8Type();
  Value big = numra::ConstantIntOp::create(builder, loc, 127, i8);
  Value one = numra::ConstantIntOp::create(builder, loc, 1, i8);
  Value zero = numra::ConstantIntOp::create(builder, loc, 0, i8);
  Value minusOne = numra::ConstantIntOp::create(builder, loc, -1, i8);
  Value lowest = numra::ConstantIntOp::create(builder, loc, -128, i8);

  // Gives nullopt when the value does not come from an integer constant, so an op that failed to
  // fold does not match an expected number.
  auto constantOf = [](Value v) -> std::optional<int64_t> {
    auto constant = v.getDefiningOp<numra::ConstantIntOp>();
    return constant ? std::optional<int64_t>(constant.value()) : std::nullopt;
  };
  // 127 + 1 is 128, which wraps to -128 in eight bits.
  EXPECT_EQ(constantOf(builder.createOrFold<numra::AddIOp>(loc, big, one)), -128);
  // Read as unsigned, -1 is 255 and beats 1. The signed minimum below gives the same -1 for
  // another reason: there it really is less than 1.
  EXPECT_EQ(constantOf(builder.createOrFold<numra::MaxUIOp>(loc, minusOne, one)), -1);
  EXPECT_EQ(constantOf(builder.createOrFold<numra::MinSIOp>(loc, minusOne, one)), -1);
  // The unsigned reading shows again: 255 / 127 is 2 with the remainder dropped, while a signed
  // division of -1 by 127 would give 0.
  EXPECT_EQ(constantOf(builder.createOrFold<numra::DivUIOp>(loc, minusOne, big)), 2);
  // No value to fold to: the op is created.
  Value byZero = builder.createOrFold<numra::DivSIOp>(loc, big, zero);
  EXPECT_TRUE(byZero.getDefiningOp<numra::DivSIOp>());
  // -128 / -1 is 128, one above the largest i8, so this division has to stay an op just like the
  // one by zero.
  Value overflow = builder.createOrFold<numra::DivSIOp>(loc, lowest, minusOne);
  EXPECT_TRUE(overflow.getDefiningOp<numra::DivSIOp>());
}

TEST_F(NumraTest, FloatAndConversionFolds) {
  Location loc = builder.getUnknownLoc();
  Type f32 = builder.getF32Type();
  // 1.5, 2.25 and their product 3.375 are exact in f32, so the checks below can compare for
  // equality without a tolerance.
  Value a = numra::ConstantFloatOp::create(builder, loc, 1.5, cast<FloatType>(f32));
  Value b = numra::ConstantFloatOp::create(builder, loc, 2.25, cast<FloatType>(f32));
  auto floatOf = [](Value v) -> std::optional<double> {
    auto constant = v.getDefiningOp<numra::ConstantFloatOp>();
    return constant ? std::optional<double>(constant.value()) : std::nullopt;
  };
  EXPECT_EQ(floatOf(builder.createOrFold<numra::MulFOp>(loc, a, b)), 3.375);
  EXPECT_EQ(floatOf(builder.createOrFold<numra::NegFOp>(loc, a)), -1.5);
  // The conversion drops the fraction, so 2.25 becomes 2.
  Value asInt = builder.createOrFold<numra::FPToSIOp>(loc, builder.getI32Type(), b);
  ASSERT_TRUE(asInt.getDefiningOp<numra::ConstantIntOp>());
  EXPECT_EQ(asInt.getDefiningOp<numra::ConstantIntOp>().value(), 2);
  // An argument is not constant: no fold.
  Value x = argument(f32);
  // One constant operand is not enough here: x is known only at run time, so the addition itself
  // must be the defining op.
  EXPECT_TRUE(builder.createOrFold<numra::AddFOp>(loc, x, a).getDefiningOp<numra::AddFOp>());
}

} // namespace
