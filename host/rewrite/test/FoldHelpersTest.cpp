//===- FoldHelpersTest.cpp - Matchers, fold results, createOrFold ---------===//

#include "RewriteTestSupport.h"

#include "tavrel/rewrite/Matchers.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::rwtest;

namespace {

// Runs the constant matchers, the fold-result helpers, the reshaping of constant tensors and
// createOrFold against one small parsed module. SetUp stores the first result of each op in body
// order, so the accessors are plain indices into that list and must keep step with the parsed
// text. The helpers under test mostly compare what is known as an attribute with what is known
// only as a value: c0, c1, c3 and the splat have constant producers, x and y do not. The
// createOrFold test appends to the same body, which gtest rebuilds for each test.
class FoldHelpersTest : public RewriteTest {
protected:
  void SetUp() override {
    module = parse(R"(
      %c0 = "rwtest.constant"() {value = 0 : index} : () -> index
      %c1 = "rwtest.constant"() {value = 1 : index} : () -> index
      %c3 = "rwtest.constant"() {value = 3 : index} : () -> index
      %x = "rwtest.opaque"() : () -> index
      %y = "rwtest.opaque"() : () -> index
      %s = "rwtest.constant"() {value = dense<7> : tensor<2xi32>} : () -> tensor<2xi32>
    )");
    ASSERT_TRUE(module);
    Block& body = module->getRegion(0).front();
    // Each op in the text needs a result for getResult(0). An op inserted in the middle would
    // shift every later index; new ones belong at the end.
    for (Operation& op : body)
      values.push_back(op.getResult(0));
  }
  Value c0() { return values[0]; }
  Value c1() { return values[1]; }
  Value c3() { return values[2]; }
  Value x() { return values[3]; }
  Value y() { return values[4]; }
  Value splat() { return values[5]; }

  // Owns the ops that the handles in values refer to, so it has to stay alive while they are used.
  OwningOpRef<Operation*> module;
  std::vector<Value> values;
  Builder b{&context};
};

TEST_F(FoldHelpersTest, ConstantMatchers) {
  Attribute attr;
  EXPECT_TRUE(matchPattern(c3(), m_Constant(&attr)));
  EXPECT_EQ(attr, Attribute(b.getIndexAttr(3)));
  EXPECT_FALSE(matchPattern(x(), m_Constant()));
  EXPECT_FALSE(matchPattern(Value(), m_Constant()));

  DenseElementsAttr dense;
  EXPECT_TRUE(matchPattern(splat(), m_Constant(&dense)));
  EXPECT_TRUE(dense.isSplat());
  IntegerAttr notDense;
  // The splat is a constant, but its attribute is a dense one, so binding it to an IntegerAttr has
  // to fail.
  EXPECT_FALSE(matchPattern(splat(), m_Constant(&notDense)));

  quarn::APInt bound;
  EXPECT_TRUE(matchPattern(c3(), m_ConstantInt(&bound)));
  EXPECT_EQ(bound.getSExtValue(), 3);
  // A splat counts as a single integer: dense<7> over two elements overwrites the 3 that bound
  // still holds with 7.
  EXPECT_TRUE(matchPattern(splat(), m_ConstantInt(&bound)));
  EXPECT_EQ(bound.getSExtValue(), 7);

  struct Case {
    Value value;
    bool zero, one, nonZero;
  };
  // For x all three answers are false: m_NonZero needs a known constant and is not the negation of
  // m_Zero.
  for (const Case& c : {Case{c0(), true, false, false}, Case{c1(), false, true, true},
                        Case{c3(), false, false, true}, Case{x(), false, false, false}}) {
    EXPECT_EQ(matchPattern(c.value, m_Zero()), c.zero);
    EXPECT_EQ(matchPattern(c.value, m_One()), c.one);
    EXPECT_EQ(matchPattern(c.value, m_NonZero()), c.nonZero);
  }
}

TEST_F(FoldHelpersTest, OpFoldResultQueries) {
  OpFoldResult three = getAsOpFoldResult(c3());
  ASSERT_TRUE(three.is<Attribute>());
  EXPECT_EQ(three.get<Attribute>(), Attribute(b.getIndexAttr(3)));
  EXPECT_TRUE(getAsOpFoldResult(x()).is<Value>());

  EXPECT_EQ(getConstantIntValue(c3()), std::optional<int64_t>(3));
  EXPECT_EQ(getConstantIntValue(b.getI64IntegerAttr(-5)), std::optional<int64_t>(-5));
  EXPECT_EQ(getConstantIntValue(x()), std::nullopt);
  // Only integer attributes count; the text "3" is not parsed into a number.
  EXPECT_EQ(getConstantIntValue(b.getStringAttr("3")), std::nullopt);
  EXPECT_EQ(getConstantIntValue(OpFoldResult()), std::nullopt);
  EXPECT_TRUE(isZeroInteger(c0()));
  EXPECT_FALSE(isZeroInteger(x()));
  // Attributes and values with a constant producer may be mixed in one list; a single unknown
  // entry makes the answer false.
  EXPECT_TRUE(areAllConstantIntValue({b.getIndexAttr(1), c1()}, 1));
  EXPECT_FALSE(areAllConstantIntValue({b.getIndexAttr(1), x()}, 1));

  struct Case {
    OpFoldResult a, b;
    bool equal;
  };
  OpFoldResult attr3 = b.getIndexAttr(3), attr4 = b.getIndexAttr(4);
  // An attribute 3 equals the value of c3 in either order. Unknown values compare by identity, so
  // x equals x but not y.
  for (const Case& c : {Case{attr3, c3(), true}, Case{c3(), attr3, true}, Case{x(), x(), true},
                        Case{x(), y(), false}, Case{attr3, attr4, false}, Case{attr3, x(), false}})
    EXPECT_EQ(isEqualConstantIntOrValue(c.a, c.b), c.equal);
}

TEST_F(FoldHelpersTest, MixedListsRoundTrip) {
  SmallVector<OpFoldResult> mixed = {b.getIndexAttr(4), x(), b.getIndexAttr(2), y()};
  SmallVector<Value> dynamics;
  SmallVector<int64_t> statics;
  // An attribute goes into statics; a value leaves kDynamic there and is appended to dynamics. The
  // order of dynamics is therefore what ties each value to its sentinel.
  dispatchIndexOpFoldResults(mixed, dynamics, statics);
  EXPECT_EQ(statics, (SmallVector<int64_t>{4, ShapedType::kDynamic, 2, ShapedType::kDynamic}));
  ASSERT_EQ(dynamics.size(), 2u);
  EXPECT_EQ(dynamics[0], x());
  EXPECT_EQ(dynamics[1], y());

  SmallVector<OpFoldResult> back = getMixedValues(statics, dynamics, &context);
  ASSERT_EQ(back.size(), mixed.size());
  for (size_t i = 0; i < mixed.size(); ++i)
    EXPECT_TRUE(back[i] == mixed[i]) << "entry " << i;

  // A sentinel without a value gives a null entry, never a read past the end.
  SmallVector<OpFoldResult> short_ = getMixedValues(statics, ValueRange(), &context);
  EXPECT_FALSE(short_[1]);
}

TEST_F(FoldHelpersTest, ReshapeConstantSource) {
  Type i32 = b.getI32Type();
  auto source =
      DenseElementsAttr::get(RankedTensorType::get({2}, i32), Attribute(b.getI32IntegerAttr(7)));
  auto distinct = DenseElementsAttr::get(RankedTensorType::get({2}, i32), ArrayRef<int64_t>{1, 2});
  auto target = cast<TensorType>(RankedTensorType::get({2, 3}, i32));
  auto dynamicTarget = cast<TensorType>(RankedTensorType::get({ShapedType::kDynamic}, i32));

  // The element count may change, here from 2 to 6, because one splat value fills any static
  // shape.
  Attribute reshaped = reshapeConstantSource(source, target);
  auto reshapedDense = dyn_cast_or_null<DenseElementsAttr>(reshaped);
  ASSERT_TRUE(reshapedDense);
  EXPECT_TRUE(reshapedDense.isSplat());
  EXPECT_EQ(reshapedDense.getType(), ShapedType(target));

  EXPECT_FALSE(reshapeConstantSource(distinct, target));
  EXPECT_FALSE(reshapeConstantSource(DenseElementsAttr(), target));
  EXPECT_FALSE(reshapeConstantSource(source, dynamicTarget));
  // The optional third argument is a value the splat must equal: 7 passes, 0 gives a null result.
  EXPECT_TRUE(reshapeConstantSource(source, target, Attribute(b.getI32IntegerAttr(7))));
  EXPECT_FALSE(reshapeConstantSource(source, target, Attribute(b.getI32IntegerAttr(0))));
}

TEST_F(FoldHelpersTest, CreateOrFoldMaterializesAtTheInsertionPoint) {
  Block& body = module->getRegion(0).front();
  OpBuilder builder(&context);
  builder.setInsertionPointToEnd(&body);
  size_t before = body.size();

  // 1 + 3 folds to a new constant 4, created where the builder points.
  Value four = builder.createOrFold<AddOp>(b.getUnknownLoc(), c1(), c3());
  ASSERT_TRUE(four);
  EXPECT_EQ(four.getDefiningOp(), &body.back());
  EXPECT_EQ(getConstantIntValue(four), std::optional<int64_t>(4));
  // Growth by one means the constant alone was added, with no add left behind.
  EXPECT_EQ(body.size(), before + 1);

  // x + 0 is x: nothing is created.
  EXPECT_EQ(builder.createOrFold<AddOp>(b.getUnknownLoc(), x(), c0()), x());
  EXPECT_EQ(body.size(), before + 1);

  // x + y does not fold: the add is inserted.
  Value sum = builder.createOrFold<AddOp>(b.getUnknownLoc(), x(), y());
  ASSERT_TRUE(sum);
  EXPECT_TRUE(isa<AddOp>(sum.getDefiningOp()));
  EXPECT_EQ(body.size(), before + 2);
}

} // namespace
