//===- values_affine_test.cpp - Affine expressions, maps, permutations ----===//

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/IndexingUtils.h"
#include "tavrel/ir/IteratorType.h"

#include "quarn/raw_ostream.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace tavrel;

namespace {

// Checks affine expressions and maps largely through their printed form: a value is built in a
// context, turned into text by the str() overloads and compared with a literal, which pins both
// the structure and the printer's grouping. The parameterised suite covers the rules applied while
// an expression is built, using factories because its table exists before any context does. The
// fixture tests then cover map transforms, evaluation, traversal and the matmul-like predicates
// within one context per test. The last tests need no context and check plain permutation vectors
// and iterator keywords.
std::string str(AffineMap map) {
  std::string s;
  quarn::raw_string_ostream os(s);
  os << map;
  return s;
}

std::string str(AffineExpr expr) {
  std::string s;
  quarn::raw_string_ostream os(s);
  os << expr;
  return s;
}

class AffineTest : public ::testing::Test {
protected:
  AffineExpr d(unsigned i) { return getAffineDimExpr(i, &ctx); }
  AffineExpr s(unsigned i) { return getAffineSymbolExpr(i, &ctx); }
  AffineExpr c(int64_t v) { return getAffineConstantExpr(v, &ctx); }
  // The counts are declared, not derived from the results, so a test can declare dimensions or
  // symbols that no result uses.
  AffineMap map(unsigned dims, unsigned syms, ArrayRef<AffineExpr> results) {
    return AffineMap::get(dims, syms, results, &ctx);
  }

  TavrelContext ctx;
};

//===----------------------------------------------------------------------===//
// Construction rules and printing
//===----------------------------------------------------------------------===//

} // namespace

class AffineExprCaseTest : public ::testing::TestWithParam<
                               std::pair<const char*, std::function<AffineExpr(TavrelContext*)>>> {
};

TEST_P(AffineExprCaseTest, BuildsAndPrints) {
  TavrelContext ctx;
  AffineExpr e = GetParam().second(&ctx);
  // Stops here on a null expression, before it is printed.
  ASSERT_TRUE(e);
  EXPECT_EQ(str(e), GetParam().first);
  // The building rules should leave nothing to simplify, so the very same expression must come
  // back. The counts of 8 lie above every index used in the table.
  EXPECT_EQ(simplifyAffineExpr(e, 8, 8), e);
}

namespace {
// The table's lambdas cannot use the fixture's members, so these helpers take the context as an
// argument.
AffineExpr D(unsigned i, TavrelContext* ctx) {
  return getAffineDimExpr(i, ctx);
}
AffineExpr S(unsigned i, TavrelContext* ctx) {
  return getAffineSymbolExpr(i, ctx);
}
AffineExpr C(int64_t v, TavrelContext* ctx) {
  return getAffineConstantExpr(v, ctx);
}
using ExprFn = std::function<AffineExpr(TavrelContext*)>;
// Converts each lambda, which has a type of its own, to ExprFn, so all the table's entries share
// one type.
std::pair<const char*, ExprFn> E(const char* text, ExprFn fn) {
  return {text, std::move(fn)};
}
} // namespace

// Some rows traced: 7 floordiv -2 is -3.5 rounded down to -4, -7 ceildiv 2 is -3.5 rounded up to
// -3, and -7 mod 3 is 2 because -7 = 3 * -3 + 2. A constant zero divisor leaves the expression
// unfolded. In d0 + 2 + d1 + 3 the left side of the last sum is (d0 + 2) + d1, which ends in d1,
// so 2 and 3 stay apart. In d1 * 0 + d4 * 1 the first product becomes 0 and vanishes, leaving d4.
INSTANTIATE_TEST_SUITE_P(
    Rules, AffineExprCaseTest,
    ::testing::Values(
        // Coefficients follow their dimension; no reordering or merging.
        E("d1 * 2 + d4 * 4", [](TavrelContext* x) { return D(1, x) * 2 + D(4, x) * 4; }),
        E("d0 * 2", [](TavrelContext* x) { return 2 * D(0, x); }),
        E("d0 + 3", [](TavrelContext* x) { return 3 + D(0, x); }),
        E("d0 + d1 + d0", [](TavrelContext* x) { return D(0, x) + D(1, x) + D(0, x); }),
        E("d1 + d0", [](TavrelContext* x) { return D(1, x) + D(0, x); }),
        // Neutral elements and absorbing zero.
        E("d1 + d4", [](TavrelContext* x) { return D(1, x) * 1 + D(4, x) * 1; }),
        E("d4", [](TavrelContext* x) { return D(1, x) * 0 + D(4, x) * 1; }),
        E("d0", [](TavrelContext* x) { return D(0, x) + 0; }),
        E("d0", [](TavrelContext* x) { return D(0, x).floorDiv(1); }),
        E("d0", [](TavrelContext* x) { return D(0, x).ceilDiv(1); }),
        E("0", [](TavrelContext* x) { return D(0, x) % 1; }),
        // Nested sum constants combine; a sum back to zero disappears.
        E("d0 + 5", [](TavrelContext* x) { return D(0, x) + 2 + 3; }),
        E("d0", [](TavrelContext* x) { return D(0, x) + 2 + -2; }),
        E("d0 + d1 + 2", [](TavrelContext* x) { return D(0, x) + D(1, x) + 2; }),
        // Only a constant directly under the sum combines.
        E("d0 + 2 + d1 + 3", [](TavrelContext* x) { return D(0, x) + 2 + D(1, x) + 3; }),
        // Constant folding, floor/ceil semantics, never by zero.
        E("7", [](TavrelContext* x) { return C(3, x) + C(4, x); }),
        E("-4", [](TavrelContext* x) { return C(7, x).floorDiv(C(-2, x)); }),
        E("-3", [](TavrelContext* x) { return C(-7, x).ceilDiv(C(2, x)); }),
        E("2", [](TavrelContext* x) { return C(-7, x) % C(3, x); }),
        E("5 floordiv 0", [](TavrelContext* x) { return C(5, x).floorDiv(C(0, x)); }),
        E("d0 mod 0", [](TavrelContext* x) { return D(0, x) % C(0, x); }),
        // Subtraction forms.
        E("d0 - d1", [](TavrelContext* x) { return D(0, x) - D(1, x); }),
        E("d0 - 2", [](TavrelContext* x) { return D(0, x) - 2; }),
        E("d0 + d1 * -3", [](TavrelContext* x) { return D(0, x) + D(1, x) * -3; }),
        E("d0 - d1 * 3", [](TavrelContext* x) { return D(0, x) - D(1, x) * 3; }),
        E("d0 - d1 floordiv 2", [](TavrelContext* x) { return D(0, x) - D(1, x).floorDiv(2); }),
        E("(d0 + d1) * -1", [](TavrelContext* x) { return -(D(0, x) + D(1, x)); }),
        E("d0 - (d1 + d2)", [](TavrelContext* x) { return D(0, x) - (D(1, x) + D(2, x)); }),
        E("d0 * -1", [](TavrelContext* x) { return -D(0, x); }),
        // Grouping where reading back would differ.
        E("d0 + (d1 + d2)", [](TavrelContext* x) { return D(0, x) + (D(1, x) + D(2, x)); }),
        E("(d0 + d1) floordiv 2", [](TavrelContext* x) { return (D(0, x) + D(1, x)).floorDiv(2); }),
        E("(d0 * 2) ceildiv 3", [](TavrelContext* x) { return (D(0, x) * 2).ceilDiv(3); }),
        E("d0 * (d1 + 1)", [](TavrelContext* x) { return D(0, x) * (D(1, x) + 1); }),
        E("d0 mod s0 + s1 * 4", [](TavrelContext* x) { return D(0, x) % S(0, x) + S(1, x) * 4; }),
        E("d0 * s0", [](TavrelContext* x) { return D(0, x) * S(0, x); })));

namespace {

TEST_F(AffineTest, EmptyAndIdentityMapsPrint) {
  // A map with no inputs and no results is a real map, unlike the null map below, which prints a
  // placeholder.
  EXPECT_EQ(str(AffineMap::get(&ctx)), "() -> ()");
  EXPECT_EQ(str(AffineMap::get(2, 0, &ctx)), "(d0, d1) -> ()");
  EXPECT_EQ(str(AffineMap::getMultiDimIdentityMap(3, &ctx)), "(d0, d1, d2) -> (d0, d1, d2)");
  EXPECT_EQ(str(map(2, 2, {d(0) * s(0) + d(1)})), "(d0, d1)[s0, s1] -> (d0 * s0 + d1)");
  EXPECT_EQ(str(AffineMap()), "<<NULL AFFINE MAP>>");
  EXPECT_TRUE(AffineMap::get(&ctx).isEmpty());
  // Holds vacuously: there are no dimensions and no results that could disagree.
  EXPECT_TRUE(AffineMap::get(&ctx).isIdentity());
}

TEST_F(AffineTest, PermutationMapsCheckTheirInput) {
  // Result i is the dimension numbered by entry i, so {2, 0, 1} gives d2, d0, d1.
  EXPECT_EQ(str(AffineMap::getPermutationMap(ArrayRef<int64_t>{2, 0, 1}, &ctx)),
            "(d0, d1, d2) -> (d2, d0, d1)");
  // Bad vectors yield a null map: here a duplicate, then 2 where only 0 and 1 are valid, then a
  // negative entry.
  EXPECT_FALSE(AffineMap::getPermutationMap(ArrayRef<int64_t>{0, 0}, &ctx));
  EXPECT_FALSE(AffineMap::getPermutationMap(ArrayRef<int64_t>{0, 2}, &ctx));
  EXPECT_FALSE(AffineMap::getPermutationMap(ArrayRef<int64_t>{-1}, &ctx));
}

//===----------------------------------------------------------------------===//
// Transforms
//===----------------------------------------------------------------------===//

TEST_F(AffineTest, ReplaceSymbolsByStridesGivesTheDocumentedMaps) {
  // The convolution image map with its stride/dilation symbols.
  AffineMap image = map(7, 11, {d(0), d(1) * s(2) + d(4) * s(4), d(2) * s(6) + d(5) * s(8), d(6)});
  // Swaps symbols 2, 4, 6 and 8 for constants and maps the others to themselves. The result may
  // declare 0 symbols because those four are the only ones the image uses.
  auto bind = [&](int64_t stride0, int64_t dil0, int64_t stride1, int64_t dil1) {
    SmallVector<AffineExpr> syms;
    for (unsigned i = 0; i < 11; ++i)
      syms.push_back(s(i));
    syms[2] = c(stride0);
    syms[4] = c(dil0);
    syms[6] = c(stride1);
    syms[8] = c(dil1);
    // The empty first list leaves the dimensions as they are.
    return simplifyAffineMap(image.replaceDimsAndSymbols({}, syms, 7, 0));
  };
  // Stride 2 and dilation 4 stay as factors, while the two ones disappear: d2 * 1 + d5 * 1 becomes
  // d2 + d5.
  EXPECT_EQ(str(bind(2, 4, 1, 1)),
            "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4 * 4, d2 + d5, d6)");
  // A zero stride removes its term, so d1 * 0 + d4 * 1 becomes d4. The map still declares all
  // seven dimensions.
  EXPECT_EQ(str(bind(0, 1, 0, 1)), "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d4, d5, d6)");
}

TEST_F(AffineTest, ReplaceDimsAndSymbolsKeepsUnlistedPositions) {
  AffineMap m = map(2, 1, {d(0) + d(1), s(0)});
  EXPECT_EQ(str(m.replaceDimsAndSymbols({}, {c(3)}, 2, 0)), "(d0, d1) -> (d0 + d1, 3)");
  // Only d0 is listed and turns into d1; the d1 already there is kept, and the equal terms are not
  // merged.
  EXPECT_EQ(str(m.replaceDimsAndSymbols({d(1)}, {}, 2, 1)), "(d0, d1)[s0] -> (d1 + d1, s0)");
  // Substituting constants folds through the rules.
  EXPECT_EQ(str(m.replaceDimsAndSymbols({c(2), c(5)}, {c(1)}, 0, 0)), "() -> (7, 1)");
}

TEST_F(AffineTest, ComposeSubstitutesAndAppendsSymbols) {
  AffineMap outer = map(2, 0, {d(0) + d(1)});
  AffineMap inner = map(1, 0, {d(0), d(0) * 2});
  // The outer d0 becomes the inner result d0 and the outer d1 becomes d0 * 2; the composed map
  // takes its inputs from the inner map.
  EXPECT_EQ(str(outer.compose(inner)), "(d0) -> (d0 + d0 * 2)");

  AffineMap withSym = map(1, 1, {d(0) + s(0)});
  AffineMap innerSym = map(1, 1, {d(0) * s(0)});
  // The outer map keeps s0, and the inner map's s0 moves up to s1, so the two symbols do not
  // collide.
  EXPECT_EQ(str(withSym.compose(innerSym)), "(d0)[s0, s1] -> (d0 * s1 + s0)");

  // Arity mismatch: no map.
  EXPECT_FALSE(outer.compose(withSym));
  EXPECT_FALSE(AffineMap().compose(inner));
}

TEST_F(AffineTest, ComposeValuesPassesTheDynamicSentinel) {
  constexpr int64_t kDyn = std::numeric_limits<int64_t>::min();
  AffineMap m = map(2, 0, {d(1), d(0) + d(1), d(0).floorDiv(2), c(3)});
  // d0 is 4 and d1 is unknown. Results that use d1 return the sentinel itself instead of doing
  // arithmetic on it, while 4 floordiv 2 and the constant 3 are still computed.
  SmallVector<int64_t> out = m.compose(ArrayRef<int64_t>{4, kDyn});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], kDyn);
  EXPECT_EQ(out[1], kDyn);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 3);
  // One value for two dimensions gives an empty vector.
  EXPECT_TRUE(m.compose(ArrayRef<int64_t>{4}).empty());
}

TEST_F(AffineTest, InversePermutation) {
  AffineMap perm = map(3, 0, {d(2), d(0), d(1)});
  // d0 stands at result 1, d1 at result 2 and d2 at result 0, which read in that order gives (d1,
  // d2, d0).
  EXPECT_EQ(str(inversePermutation(perm)), "(d0, d1, d2) -> (d1, d2, d0)");
  EXPECT_EQ(inversePermutation(perm).compose(perm), AffineMap::getMultiDimIdentityMap(3, &ctx));
  // Loops-to-shapes style: sums and constants ignored, first occurrence wins.
  AffineMap loops = map(2, 0, {d(0) + d(1), d(1), c(0), d(0), d(1)});
  // The new map has one input per old result. d0 first stands alone at position 3 and d1 at
  // position 1; the second d1, at position 4, is ignored.
  EXPECT_EQ(str(inversePermutation(loops)), "(d0, d1, d2, d3, d4) -> (d3, d1)");
  // A dimension that never occurs alone: null.
  EXPECT_FALSE(inversePermutation(map(2, 0, {d(0)})));
  // Here d0 occurs only inside a sum, which does not count.
  EXPECT_FALSE(inversePermutation(map(2, 0, {d(0) + d(1), d(1)})));
  EXPECT_FALSE(inversePermutation(AffineMap()));
  EXPECT_EQ(inversePermutation(AffineMap::get(&ctx)), AffineMap::get(&ctx));
}

TEST_F(AffineTest, ProjectedPermutationPredicate) {
  // Leaving d1 unused is allowed; repeating a dimension, as two lines below, is not.
  EXPECT_TRUE(map(3, 0, {d(2), d(0)}).isProjectedPermutation());
  EXPECT_TRUE(map(2, 0, {}).isProjectedPermutation());
  EXPECT_FALSE(map(2, 0, {d(0), d(0)}).isProjectedPermutation());
  EXPECT_FALSE(map(2, 0, {d(0) + d(1)}).isProjectedPermutation());
  EXPECT_FALSE(map(2, 0, {d(0), c(0)}).isProjectedPermutation(false));
  // The flag admits the constant 0 as a result, but not other constants such as the 1 below.
  EXPECT_TRUE(map(2, 0, {d(0), c(0)}).isProjectedPermutation(true));
  EXPECT_FALSE(map(2, 0, {d(0), c(1)}).isProjectedPermutation(true));
  EXPECT_TRUE(map(2, 0, {d(1), d(0)}).isPermutation());
  // A full permutation must use each dimension, and d2 is missing here.
  EXPECT_FALSE(map(3, 0, {d(1), d(0)}).isPermutation());
  EXPECT_FALSE(AffineMap().isProjectedPermutation());
}

TEST_F(AffineTest, ConcatTakesLargestCounts) {
  AffineMap a = map(2, 0, {d(0)});
  AffineMap b = map(3, 1, {d(2) + s(0)});
  // The counts are max(2, 3) = 3 dimensions and max(0, 1) = 1 symbol. Inputs are shared by
  // position, so d0 and d2 keep their numbers.
  EXPECT_EQ(str(concatAffineMaps({a, b}, &ctx)), "(d0, d1, d2)[s0] -> (d0, d2 + s0)");
  EXPECT_EQ(str(concatAffineMaps({}, &ctx)), "() -> ()");
  // With neither a context nor a map to take one from, the result is null, whereas the call above
  // returns an empty map.
  EXPECT_FALSE(concatAffineMaps(ArrayRef<AffineMap>()));
  // The null map in the middle is skipped.
  EXPECT_EQ(concatAffineMaps({a, AffineMap(), a}, &ctx), map(2, 0, {d(0), d(0)}));
}

TEST_F(AffineTest, DropResultsSliceAndSubMap) {
  AffineMap m = AffineMap::getMultiDimIdentityMap(3, &ctx);
  // Positions refer to the original result list and their order does not matter.
  EXPECT_EQ(str(m.dropResults({2, 0})), "(d0, d1, d2) -> (d1)");
  // The repeated 0 drops one result only, and 7 and -1 match nothing.
  EXPECT_EQ(str(m.dropResults({0, 0, 7, -1})), "(d0, d1, d2) -> (d1, d2)");
  EXPECT_EQ(str(m.dropResult(1)), "(d0, d1, d2) -> (d0, d2)");
  // The arguments are a start and a length: two results from position 1.
  EXPECT_EQ(str(m.getSliceMap(1, 2)), "(d0, d1, d2) -> (d1, d2)");
  // Start 2 plus length 2 reaches 4, past the three results, so the answer is null and not a
  // shortened map.
  EXPECT_FALSE(m.getSliceMap(2, 2));
  // The results come in the requested order, and the out-of-range 9 is skipped.
  EXPECT_EQ(str(m.getSubMap({2, 9, 0})), "(d0, d1, d2) -> (d2, d0)");
  EXPECT_EQ(str(m.getMinorSubMap(1)), "(d0, d1, d2) -> (d2)");
}

TEST_F(AffineTest, QueriesNeverReadOutOfRange) {
  AffineMap m = map(2, 0, {d(1), d(0), d(1) * 2});
  EXPECT_EQ(m.getResultPosition(d(1)), std::optional<unsigned>(0));
  EXPECT_EQ(m.getResultPosition(d(0)), std::optional<unsigned>(1));
  EXPECT_EQ(m.getResultPosition(d(2)), std::nullopt);
  EXPECT_FALSE(m.getResult(3));
  // Result 2 is d1 * 2 and not a bare dimension, so it has no position; index 9 below has no
  // result at all.
  EXPECT_EQ(m.getDimPosition(2), std::nullopt);
  EXPECT_EQ(m.getDimPosition(9), std::nullopt);
  EXPECT_TRUE(m.isFunctionOfDim(0));
  EXPECT_FALSE(m.isFunctionOfDim(2));
  // The search looks inside nested operands: d3 sits under a floordiv on the right of the sum.
  EXPECT_TRUE((d(0) * 2 + d(3).floorDiv(4)).isFunctionOfDim(3));
  AffineMap null;
  EXPECT_EQ(null.getNumResults(), 0u);
  EXPECT_TRUE(null.getResults().empty());
  // Null differs from the empty map, which does count as an identity.
  EXPECT_FALSE(null.isIdentity());
}

TEST_F(AffineTest, ConstantFoldRefusesDivisionByZero) {
  AffineMap m = map(1, 1, {d(0).floorDiv(s(0)), d(0) % s(0)});
  SmallVector<int64_t> out;
  // Inputs are the dimensions followed by the symbols, so d0 = -7 and s0 = 2. -3.5 rounds down to
  // -4, and the remainder is -7 - 2 * -4 = 1.
  ASSERT_TRUE(succeeded(m.constantFold({-7, 2}, out)));
  EXPECT_EQ(out, (SmallVector<int64_t>{-4, 1}));
  SmallVector<int64_t> none;
  EXPECT_TRUE(failed(m.constantFold({7, 0}, none)));
  // A failed fold must leave no partial results in the output.
  EXPECT_TRUE(none.empty());
  // One value for a map with one dimension and one symbol is a failure too.
  EXPECT_TRUE(failed(m.constantFold({7}, none)));
  // INT64_MIN / -1 overflows: no value.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The quotient would be 2^63, one more than the largest int64_t.
  EXPECT_EQ(evaluateAffineExpr(d(0).floorDiv(s(0)), {kMin}, {-1}), std::nullopt);
}

TEST_F(AffineTest, CompressUnusedDims) {
  // Only d1 and d3 are used. They are renumbered in ascending order, d1 to d0 and d3 to d1, while
  // the results keep their order.
  EXPECT_EQ(str(compressUnusedDims(map(4, 0, {d(3), d(1)}))), "(d0, d1) -> (d1, d0)");
}

//===----------------------------------------------------------------------===//
// Visitor
//===----------------------------------------------------------------------===//

struct DimCollector : AffineExprVisitor<DimCollector> {
  SmallVector<unsigned> dims;
  unsigned binaries = 0;
  void visitDimExpr(AffineDimExpr e) { dims.push_back(e.getPosition()); }
  // One handler receives sums, products and divisions alike.
  void visitAffineBinaryOpExpr(AffineBinaryOpExpr) { ++binaries; }
};

TEST_F(AffineTest, VisitorWalksPostOrder) {
  DimCollector collector;
  collector.walkPostOrder(d(2) * 3 + d(0).floorDiv(s(0)));
  // The left operand is walked before the right, so d2 is met before d0.
  EXPECT_EQ(collector.dims, (SmallVector<unsigned>{2, 0}));
  // The three are the product, the floordiv and the sum that joins them.
  EXPECT_EQ(collector.binaries, 3u);
}

//===----------------------------------------------------------------------===//
// Matmul-like predicates
//===----------------------------------------------------------------------===//

struct MatmulCase {
  const char* name;
  bool (*predicate)(ArrayAttr);
  // One list of dimension positions per map, so {0, 2} stands for the results (d0, d2).
  SmallVector<SmallVector<unsigned>> results;
};

TEST_F(AffineTest, MatmulLikePredicatesAcceptOnlyTheirOwnMaps) {
  const MatmulCase cases[] = {
      {"rowMajorMatmul", isRowMajorMatmul, {{0, 2}, {2, 1}, {0, 1}}},
      {"columnMajorMatmul", isColumnMajorMatmul, {{2, 0}, {1, 2}, {1, 0}}},
      {"rowMajorBatchMatmul", isRowMajorBatchMatmul, {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}}},
      {"vecmat", isVecmat, {{1}, {1, 0}, {0}}},
      {"batchVecmat", isBatchVecmat, {{0, 2}, {0, 2, 1}, {0, 1}}},
      {"matvec", isMatvec, {{0, 1}, {1}, {0}}},
      {"batchMatvec", isBatchMatvec, {{0, 1, 2}, {0, 2}, {0, 1}}},
  };
  // Builds the array attribute for a case, with the dimension and symbol counts left to the caller
  // so that they can be made wrong on purpose.
  auto attrFor = [&](const MatmulCase& mc, unsigned numDims, unsigned syms) {
    SmallVector<Attribute> maps;
    for (const SmallVector<unsigned>& dims : mc.results) {
      SmallVector<AffineExpr> exprs;
      for (unsigned p : dims)
        exprs.push_back(d(p));
      maps.push_back(AffineMapAttr::get(map(numDims, syms, exprs)));
    }
    return ArrayAttr::get(&ctx, maps);
  };
  for (const MatmulCase& own : cases) {
    // The maps need the highest position used plus one: for {0, 2}, {2, 1}, {0, 1} that is 3.
    unsigned numDims = 0;
    for (const SmallVector<unsigned>& dims : own.results)
      for (unsigned p : dims)
        numDims = std::max(numDims, p + 1);
    ArrayAttr maps = attrFor(own, numDims, 0);
    // Asks every predicate about every case's maps. Both loops walk the same array, so the
    // addresses are equal only when a predicate meets its own maps.
    for (const MatmulCase& other : cases)
      EXPECT_EQ(other.predicate(maps), &own == &other)
          << own.name << " maps asked as " << other.name;
    // A declared symbol that no result uses is enough for rejection.
    EXPECT_FALSE(own.predicate(attrFor(own, numDims, 1))) << own.name;
  }
  // Wrong element kinds and counts.
  ArrayAttr good = attrFor(cases[0], 3, 0);
  EXPECT_FALSE(isRowMajorMatmul(ArrayAttr()));
  EXPECT_FALSE(isRowMajorMatmul(ArrayAttr::get(&ctx, {good[0], good[1]})));
  EXPECT_FALSE(
      isRowMajorMatmul(ArrayAttr::get(&ctx, {good[0], good[1], StringAttr::get(&ctx, "x")})));
  // Unequal dimension counts.
  Attribute wider = AffineMapAttr::get(map(4, 0, {d(0), d(1)}));
  // The results d0, d1 are the ones expected of the third map; only its 4 dimensions, against 3 in
  // the others, make it fail.
  EXPECT_FALSE(isRowMajorMatmul(ArrayAttr::get(&ctx, {good[0], good[1], wider})));
}

//===----------------------------------------------------------------------===//
// Permutation vectors and iterator types
//===----------------------------------------------------------------------===//

TEST(IndexingUtilsTest, PermutationVectors) {
  EXPECT_TRUE(isPermutationVector({2, 0, 1}));
  EXPECT_TRUE(isPermutationVector({}));
  EXPECT_FALSE(isPermutationVector({0, 0}));
  EXPECT_FALSE(isPermutationVector({0, 2}));
  EXPECT_FALSE(isPermutationVector({-1, 0}));
  EXPECT_TRUE(isIdentityPermutation({}));
  EXPECT_TRUE(isIdentityPermutation({0, 1, 2}));
  EXPECT_FALSE(isIdentityPermutation({1, 0}));
  // Value 0 sits at index 1, value 1 at index 2 and value 2 at index 0, hence {1, 2, 0}.
  EXPECT_EQ(invertPermutationVector({2, 0, 1}), (SmallVector<int64_t>{1, 2, 0}));
  // An input that is no permutation yields an empty vector.
  EXPECT_TRUE(invertPermutationVector({1, 1}).empty());

  SmallVector<int64_t> v = {10, 20, 30};
  // New element i is the old element at perm[i], so 30 from index 2 comes first.
  applyPermutationToVector(v, {2, 0, 1});
  EXPECT_EQ(v, (SmallVector<int64_t>{30, 10, 20}));
  applyPermutationToVector(v, {5, 0, 1}); // out of range: unchanged
  EXPECT_EQ(v, (SmallVector<int64_t>{30, 10, 20}));
  EXPECT_EQ(applyPermutation(ArrayRef<int64_t>{7, 8}, {1, 0}), (SmallVector<int64_t>{8, 7}));

  // Removing 1 leaves {3, 0, 2}, which is renumbered without gaps: 0 stays, 2 becomes 1 and 3
  // becomes 2.
  EXPECT_EQ(dropDims({3, 1, 0, 2}, {1}), (SmallVector<int64_t>{2, 0, 1}));
  // The second list names values, not indices: without 0 and 2, {3, 1} remains and becomes {1, 0}.
  // The repeated 2 has no further effect.
  EXPECT_EQ(dropDims({3, 1, 0, 2}, {0, 2, 2}), (SmallVector<int64_t>{1, 0}));
}

TEST(IteratorTypeTest, KeywordsAreExact) {
  using utils::IteratorType;
  EXPECT_EQ(utils::stringifyIteratorType(IteratorType::parallel), "parallel");
  EXPECT_EQ(utils::stringifyIteratorType(IteratorType::reduction), "reduction");
  // A number outside the enumeration gives an empty string.
  EXPECT_EQ(utils::stringifyIteratorType(IteratorType(7)), "");
  EXPECT_EQ(utils::symbolizeIteratorType("reduction"), IteratorType::reduction);
  // Matching is exact, so a capital letter, a trailing space or an empty string finds no keyword.
  EXPECT_EQ(utils::symbolizeIteratorType("Parallel"), std::nullopt);
  EXPECT_EQ(utils::symbolizeIteratorType("parallel "), std::nullopt);
  EXPECT_EQ(utils::symbolizeIteratorType(""), std::nullopt);
  EXPECT_EQ(utils::symbolizeIteratorType(uint32_t(1)), IteratorType::reduction);
  // The numeric overload checks its range, and 2 is the first value past the end.
  EXPECT_EQ(utils::symbolizeIteratorType(uint32_t(2)), std::nullopt);
  EXPECT_EQ(uint32_t(IteratorType::parallel), 0u);
}

} // namespace
