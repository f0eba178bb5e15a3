//===- kolt_groups_test.cpp - Groups, builders and invariant checks -------===//
//
// Operand and result group lookup under each sizing rule, mutable ranges
// that keep the counts in step, adaptors, the builders and their create
// twins, and the generated invariant checks in their fixed order.
//
//===----------------------------------------------------------------------===//

#include "kolt_test_support.h"

#include "quarn/ErrorHandling.h"

#include <functional>

using namespace tavrel;
using namespace tavrel::brivel;
using tavrel::kolttest::MiddleOp;
using tavrel::kolttest::MultiOp;
using tavrel::kolttest::PackLikeOp;

namespace kolt_test {
namespace {

using Range = std::pair<unsigned, unsigned>;

// Supplies the operand lists, fill ops and verification helpers that the group, builder and
// invariant tests share. The helpers are public because the callbacks of the invariant table and
// fillOf reach them from outside the class. Group positions are pairs of start and length, not
// start and end. The usual path is to build an op in the fixture's block, ask it or its adaptor
// for a group, and then verify it and compare the diagnostic text.
class KoltGroupsTest : public KoltTest {
public:
  // Makes n distinct values in order, so a test can tell by identity which operand a group starts
  // with.
  SmallVector<Value> values(unsigned n, Type type) {
    SmallVector<Value> out;
    for (unsigned i = 0; i < n; ++i)
      out.push_back(value(type));
    return out;
  }
  /// A fill with the given operand types and counts, built collectively.
  FillOp fill(ArrayRef<Type> operandTypes, std::array<int32_t, 2> counts,
              ArrayRef<Type> resultTypes = {}) {
    // The counts are not compared with the number of types, so a test can build a fill whose
    // counts do not fit its operands.
    SmallVector<Value> operands;
    for (Type t : operandTypes)
      operands.push_back(value(t));
    NamedAttribute segments = named("operandSegmentSizes", i32Array(counts));
    return FillOp::create(builder, loc(), resultTypes, operands, ArrayRef(segments));
  }
  /// The init position the interfaces answer, checked against the mutable
  /// range it stands in for.
  Range initsPosition(Operation* op) {
    // The position is computed three ways: from the mutable range, through
    // DestinationStyleOpInterface and through BrivelOp. A caller may use any of them, so they have
    // to agree.
    MutableOperandRange inits = cast<DestinationStyleOpInterface>(op).getDpsInitsMutable();
    Range position = cast<DestinationStyleOpInterface>(op).getDpsInitsPosition();
    EXPECT_EQ(position, Range(inits.getStart(), inits.size()));
    EXPECT_EQ(cast<brivel::BrivelOp>(op).getDpsInitsPosition(), position);
    return position;
  }
  /// Verifies `op` alone and answers its one diagnostic ("" when it verifies).
  std::string verifyMessage(Operation* op) {
    // Drops diagnostics from earlier steps, so that only() sees just what this verification
    // reports.
    diags.clear();
    // Without recursion the ops nested in regions are not verified, which keeps their errors out
    // of the message.
    if (succeeded(tavrel::verify(op, /*verifyRecursively=*/false)))
      return "";
    return diags.only();
  }
};

//===----------------------------------------------------------------------===//
// Group lookup
//===----------------------------------------------------------------------===//

TEST_F(KoltGroupsTest, SegmentCountsSizeTheGroups) {
  // The ranges follow from running sums: counts {2, 1} put the inputs at start 0 with length 2 and
  // the outputs at start 2 with length 1.
  struct Case {
    std::array<int32_t, 2> counts;
    Range inputs, outputs;
  } cases[] = {{{2, 1}, {0, 2}, {2, 1}}, {{0, 1}, {0, 0}, {0, 1}}, {{0, 0}, {0, 0}, {0, 0}}};
  for (const Case& c : cases) {
    // Builds as many operand types as the counts ask for, f32 for inputs and tensors for outputs,
    // so here the counts fit.
    SmallVector<Type> types(size_t(c.counts[0]), f32());
    types.append(size_t(c.counts[1]), tensor({4}));
    FillOp op = fill(types, c.counts);
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getKoltOperandIndexAndLength(0), c.inputs);
    EXPECT_EQ(op.getKoltOperandIndexAndLength(1), c.outputs);
    EXPECT_EQ(initsPosition(op), c.outputs);
    // The adaptor reads its copy of the counts and ignores the operand count.
    FillOp::Adaptor adaptor(op);
    EXPECT_EQ(adaptor.getKoltOperandIndexAndLength(1), c.outputs);
    brivel::detail::FillOpGenericAdaptorBase base(op);
    EXPECT_EQ(base.getKoltOperandIndexAndLength(1, 99), c.outputs);
    EXPECT_EQ(op.getInputs().size(), size_t(c.counts[0]));
    EXPECT_EQ(adaptor.getOutputs().size(), size_t(c.counts[1]));
  }
}

TEST_F(KoltGroupsTest, CountsThatDoNotFitNeverReadOutside) {
  // Counts {3, 4} on two operands: the framework's segment check rejects the
  // op; the lookups answer the counts and the ranges stay inside.
  FillOp op = fill({f32(), tensor({4})}, {3, 4});
  ASSERT_TRUE(op);
  // The lookup returns the raw sums: the outputs start after three inputs and claim four operands,
  // though the op has two.
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), Range(3, 4));
  // Start 3 is past both operands, so the range is cut down to nothing.
  EXPECT_TRUE(op.getOutputs().empty());
  // Three inputs are claimed, and the range is cut to the two operands that exist.
  EXPECT_EQ(op.getInputs().size(), 2u);
  EXPECT_TRUE(op.getOutputsMutable().empty());
  // The interfaces answer the clamped position, start 2 at the end of the list with length 0, and
  // not the raw (3, 4).
  EXPECT_EQ(initsPosition(op), Range(2, 0));
  // Checks just that some diagnostic appears; its wording belongs to the segment check.
  EXPECT_NE(verifyMessage(op), "");
}

TEST_F(KoltGroupsTest, EvenSplitHalvesTheOperands) {
  // Five operands: two groups of two; the last operand belongs to no group.
  SmallVector<Value> operands = values(5, tensor({4}));
  auto op = ReduceOp::create(builder, loc(), TypeRange(), operands, ArrayRef<NamedAttribute>());
  ASSERT_TRUE(op);
  // Integer division gives the group size, 5 / 2 = 2, so the second group starts at 2 and operand
  // 4 is left over.
  EXPECT_EQ(op.getKoltOperandIndexAndLength(0), Range(0, 2));
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), Range(2, 2));
  EXPECT_EQ(op.getInits().size(), 2u);
  // Compares the value itself, so a range with the right length but the wrong start would fail.
  EXPECT_EQ(*op.getInits().begin(), operands[2]);
  ReduceOp::Adaptor adaptor(op);
  EXPECT_EQ(adaptor.getKoltOperandIndexAndLength(1), Range(2, 2));
}

TEST_F(KoltGroupsTest, OneVariadicGroupTakesTheRest) {
  // brivel.map: inputs are all operands but the last, the init is the last.
  SmallVector<Value> operands = values(4, tensor({4}));
  auto map = MapOp::create(builder, loc(), TypeRange(), operands, ArrayRef<NamedAttribute>());
  ASSERT_TRUE(map);
  // brivel.map gets no segment counts here: with one variadic group, its length is the operand
  // count minus the single operands, 4 - 1 = 3.
  EXPECT_EQ(map.getKoltOperandIndexAndLength(0), Range(0, 3));
  EXPECT_EQ(map.getKoltOperandIndexAndLength(1), Range(3, 1));
  EXPECT_EQ(map.getInit(), operands[3]);

  // A variadic group between two single ones.
  struct Case {
    // The total operand count, including the two single operands around the variadic group, so it
    // must be at least 2.
    unsigned operands;
    Range first, middle, last;
  } cases[] = {
      {2, {0, 1}, {1, 0}, {1, 1}}, {3, {0, 1}, {1, 1}, {2, 1}}, {6, {0, 1}, {1, 4}, {5, 1}}};
  for (const Case& c : cases) {
    // Subtracts the two single operands. With a total of 2 the middle group is empty, and it and
    // the last group both start at index 1.
    SmallVector<Value> middle = values(c.operands - 2, index());
    auto op = MiddleOp::create(builder, loc(), value(f32()), middle, value(f32()));
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getKoltOperandIndexAndLength(0), c.first);
    EXPECT_EQ(op.getKoltOperandIndexAndLength(1), c.middle);
    EXPECT_EQ(op.getKoltOperandIndexAndLength(2), c.last);
    EXPECT_EQ(MiddleOp::Adaptor(op).getKoltOperandIndexAndLength(2), c.last);
  }
}

TEST_F(KoltGroupsTest, ResultGroupCoversEveryResult) {
  // The last argument gives the result types; the single result group has to cover both of them.
  FillOp two = fill({f32(), tensor({4}), tensor({8})}, {1, 2}, {tensor({4}), tensor({8})});
  // A fill on a stova output has no results, so the result group is empty at start 0.
  FillOp none = fill({f32(), stova({4})}, {1, 1});
  ASSERT_TRUE(two && none);
  EXPECT_EQ(two.getKoltResultIndexAndLength(0), Range(0, 2));
  EXPECT_EQ(two.getResultTensors().size(), 2u);
  EXPECT_EQ(none.getKoltResultIndexAndLength(0), Range(0, 0));
}

//===----------------------------------------------------------------------===//
// Mutable ranges keep the counts in step
//===----------------------------------------------------------------------===//

TEST_F(KoltGroupsTest, MutableRangesUpdateTheCounts) {
  FillOp op = fill({f32(), f32(), tensor({4})}, {2, 1});
  ASSERT_TRUE(op);
  // Erasing through the mutable range removes the operand and lowers the output count together.
  // Removing it from the operand list alone would leave the counts claiming three operands.
  op.getOutputsMutable().erase(0);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{2, 0}));
  EXPECT_EQ(op->getNumOperands(), 2u);

  Value added = value(f32());
  // The outputs are empty at this point, so the new input becomes operand 2 and the input count
  // goes to 3.
  op.getInputsMutable().append(added);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{3, 0}));
  EXPECT_EQ(op.getInputs().size(), 3u);
  Value out = value(tensor({4}));
  // Appends after the three inputs, which is why the lookup below answers start 3 and length 1.
  op.getOutputsMutable().append(out);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{3, 1}));
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), Range(3, 1));
  EXPECT_EQ(*op.getOutputs().begin(), out);
  // The counts agree with the operands; the fill check that follows the
  // segment check is what rejects three inputs.
  EXPECT_EQ(verifyMessage(op), "expected op with 1 input and 1 output");
}

TEST_F(KoltGroupsTest, OptionalGroupCountFollowsItsRange) {
  Value source = value(tensor({8}));
  Value dest = value(tensor({1, 8}));
  Value tile = value(index());
  // The four groups are source, dest, padding and inner tiles. The null Value leaves the padding
  // group empty, so the counts are {1, 1, 0, 1}.
  auto op = PackLikeOp::create(builder, loc(), Type(), source, dest, Value(), DenseI64ArrayAttr(),
                               i64Array({0}), ValueRange(tile), i64Array({8}));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 4>{1, 1, 0, 1}));
  EXPECT_FALSE(op.getPaddingValue());
  Value padding = value(f32());
  // Assigning to the empty group inserts an operand before the tile, which moves from position 2
  // to position 3.
  op.getPaddingValueMutable().assign(padding);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(op.getPaddingValue(), padding);
  // The tile is still found after the shift because its start is summed from the updated counts.
  EXPECT_EQ(*op.getInnerTiles().begin(), tile);
  // Clearing undoes the insertion: the padding count returns to 0 and the tile moves back to
  // position 2.
  op.getPaddingValueMutable().clear();
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 4>{1, 1, 0, 1}));
}

//===----------------------------------------------------------------------===//
// Builders and create twins
//===----------------------------------------------------------------------===//

TEST_F(KoltGroupsTest, CreateTwinsUseTheirLocation) {
  Location named = NameLoc::get(str("here"));
  // This builder carries its own location, so the create call below takes none and has to use this
  // one.
  ImplicitLocOpBuilder implicit(named, builder);
  auto a = IndexOp::create(implicit, uint64_t(1));
  auto b = IndexOp::create(builder, loc(), uint64_t(1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->getLoc(), named);
  EXPECT_EQ(b->getLoc(), loc());
  // The create form without a location still inserts at the insertion point of the wrapped
  // builder.
  EXPECT_EQ(a->getBlock(), block);
}

TEST_F(KoltGroupsTest, IndexBuildersStoreDimAndTheirResults) {
  Type i = index();
  // One op for each way of passing dim and the result type. The forms that name no type have to
  // arrive at index by themselves, so the loop below can treat the ops alike.
  std::vector<IndexOp> ops = {
      IndexOp::create(builder, loc(), i, intAttr(2)),
      IndexOp::create(builder, loc(), intAttr(2)),
      IndexOp::create(builder, loc(), TypeRange(i), intAttr(2)),
      IndexOp::create(builder, loc(), i, uint64_t(2)),
      IndexOp::create(builder, loc(), uint64_t(2)),
      IndexOp::create(builder, loc(), TypeRange(i), uint64_t(2)),
      IndexOp::create(builder, loc(), TypeRange(i), ValueRange(),
                      ArrayRef(named("dim", intAttr(2)))),
      IndexOp::create(builder, loc(), ValueRange(), ArrayRef(named("dim", intAttr(2)))),
  };
  // The last two forms take a ready property record in place of single attributes.
  IndexOp::Properties record;
  record.dim = intAttr(2);
  ops.push_back(IndexOp::create(builder, loc(), TypeRange(i), ValueRange(), record));
  ops.push_back(IndexOp::create(builder, loc(), ValueRange(), record));
  for (IndexOp op : ops) {
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getDimAttr(), intAttr(2));
    // Asserted before getResult(0), which needs a result to exist.
    ASSERT_EQ(op->getNumResults(), 1u);
    EXPECT_EQ(op->getResult(0).getType(), i);
    // dim has to move into the properties, including in the forms that pass it in an attribute
    // list; a leftover discardable copy could later disagree with it.
    EXPECT_FALSE(op->getDiscardableAttr("dim"));
    EXPECT_TRUE(succeeded(op.verifyInvariantsImpl()));
  }
}

TEST_F(KoltGroupsTest, CollectiveBuilderWithConversionStopsOnWrongKind) {
  // dimensions expects an i64 array, so a string cannot be converted into the record.
  NamedAttribute wrong = named("dimensions", str("not a list"));
  // The builder has no result through which to report a failed conversion, so it ends the process.
  // EXPECT_DEATH runs the call in a child process and matches the text on its error stream.
  EXPECT_DEATH(ReduceOp::create(builder, loc(), TypeRange(), ValueRange(), ArrayRef(wrong)),
               "Property conversion failed\\.");
}

TEST_F(KoltGroupsTest, CollectiveBuilderWithoutConversionKeepsTheAttribute) {
  // brivel.fill has no "dimensions": the attribute stays discardable.
  NamedAttribute segments = named("operandSegmentSizes", i32Array({0, 0}));
  NamedAttribute other = named("dimensions", str("kept"));
  NamedAttribute attrs[] = {segments, other};
  auto op = FillOp::create(builder, loc(), TypeRange(), ValueRange(), attrs);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->getDiscardableAttr("dimensions"), str("kept"));
  // The builder adds the region the op kind needs but puts no block into it.
  EXPECT_EQ(op->getNumRegions(), 1u);
  EXPECT_TRUE(op->getRegion(0).empty());
}

TEST_F(KoltGroupsTest, CollectiveConversionFillsTheRecord) {
  SmallVector<Value> operands = values(2, tensor({4, 8}));
  // Named like the property, so the builder converts it into the record, and getDimensions reads
  // it from there.
  NamedAttribute dims = named("dimensions", i64Array({1}));
  auto op = ReduceOp::create(builder, loc(), TypeRange(), operands, ArrayRef(dims));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getDimensions(), (ArrayRef<int64_t>{1}));
  // An empty attribute list creates no record in the state: the op starts
  // from a fresh one.
  auto bare = ReduceOp::create(builder, loc(), TypeRange(), operands, ArrayRef<NamedAttribute>());
  ASSERT_TRUE(bare);
  // No default is filled in: the attribute stays null, which the invariant checks later report as
  // missing.
  EXPECT_FALSE(bare.getProperties().dimensions);
}

TEST_F(KoltGroupsTest, PropsBuilderSetsCountsFromItsGroups) {
  Value source = value(tensor({8}));
  Value dest = value(tensor({2, 4}));
  SmallVector<Value> tiles = values(2, index());
  // Passes the operands by group, so the builder derives the counts itself: source, dest and
  // padding have one value each and there are two tiles, giving {1, 1, 1, 2}.
  auto op = PackLikeOp::create(builder, loc(), TypeRange(tensor({2, 4})), source, dest,
                               value(f32()), ArrayRef<int64_t>(), ArrayRef<int64_t>{0},
                               ValueRange(tiles), ArrayRef<int64_t>{4, INT64_MIN});
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 4>{1, 1, 1, 2}));
  // The value form stores every list, the empty one included.
  EXPECT_EQ(op.getProperties().outer_dims_perm, i64Array({}));
  EXPECT_EQ(op->getNumResults(), 1u);
  EXPECT_EQ(op.getSource(), source);
  EXPECT_EQ(op.getDest(), dest);
}

TEST_F(KoltGroupsTest, CreateAnswersNullForAnUnregisteredName) {
  // A context without the brivel dialect, so the name brivel.index is not registered in it.
  TavrelContext bare;
  // Declared after the context and therefore destroyed before it, so the block never outlives the
  // context.
  Region holder;
  OpBuilder b(&bare);
  b.setInsertionPointToEnd(&holder.emplaceBlock());
  auto op = IndexOp::create(b, UnknownLoc::get(&bare), uint64_t(0));
  // The caller gets a null op to test for, which makes checking the result part of using create
  // with an arbitrary context.
  EXPECT_FALSE(op);
  // Nothing is built or inserted that the caller could not see.
  EXPECT_TRUE(holder.front().getOperations().empty());
}

TEST_F(KoltGroupsTest, YieldBuilders) {
  Value v = value(f32());
  // A yield without operands is valid to build; it is the form for bodies that return nothing.
  auto empty = YieldOp::create(builder, loc());
  auto one = YieldOp::create(builder, loc(), ValueRange(v));
  auto collective =
      YieldOp::create(builder, loc(), TypeRange(), ValueRange(v), ArrayRef<NamedAttribute>());
  // Yield has no properties of its own, so the record form takes the empty placeholder type.
  auto fromRecord = YieldOp::create(builder, loc(), TypeRange(), ValueRange(v), EmptyProperties());
  ASSERT_TRUE(empty && one && collective && fromRecord);
  EXPECT_EQ(empty->getNumOperands(), 0u);
  EXPECT_EQ(one.getValues().size(), 1u);
  EXPECT_EQ(*fromRecord.getValues().begin(), v);
  EXPECT_EQ(collective->getNumRegions(), 0u);
}

//===----------------------------------------------------------------------===//
// Invariant checks: order and messages
//===----------------------------------------------------------------------===//

struct InvariantCase {
  // Becomes part of the test name, so it must be unique in the table and made of characters that a
  // test name may hold.
  const char* name;
  // A callback instead of a finished op, because the table is set up before a fixture exists; the
  // op needs the context, the builder and the values of the running test.
  std::function<Operation*(KoltGroupsTest&)> make;
  // The complete expected text, compared for equality. A case whose op verifies would give "" and
  // fail.
  const char* message;
};

// Combines the fixture's helpers with a table row, so the running test object can be handed to the
// row's callback.
class KoltInvariantsCases : public KoltGroupsTest,
                            public ::testing::WithParamInterface<InvariantCase> {};

TEST_P(KoltInvariantsCases, ReportsTheFirstFailure) {
  const InvariantCase& c = GetParam();
  // The op is built in the context of this test, so its diagnostics reach this fixture's handler.
  Operation* op = c.make(*this);
  ASSERT_TRUE(op);
  EXPECT_EQ(verifyMessage(op), c.message);
}

// Gives the short callbacks one common return type: it converts FillOp to Operation*, which the
// longer ones do by declaring their return type.
Operation* fillOf(KoltGroupsTest& t, ArrayRef<Type> types, std::array<int32_t, 2> counts,
                  ArrayRef<Type> results = {}) {
  return t.fill(types, counts, results);
}

// Apart from the cases about ordering, a row breaks one rule and keeps earlier checks satisfied,
// because verification reports the first failure and stops. The visible order is segment sizes,
// required attributes, attribute constraints, operands, results, regions and then checks of the
// op's meaning.
INSTANTIATE_TEST_SUITE_P(
    Kolt, KoltInvariantsCases,
    ::testing::Values(
        InvariantCase{"ScalarOutputIsOperandTwo",
                      [](KoltGroupsTest& t) {
                        // The two inputs take numbers 0 and 1, so the message must count over the
                        // whole operand list and name #2, not #0 within the outputs.
                        return fillOf(t, {t.f32(), t.f32(), t.f32()}, {2, 1});
                      },
                      "'brivel.fill' op operand #2 must be variadic of shaped of any non-token "
                      "type values, but got f32"},
        InvariantCase{"TokenInput",
                      [](KoltGroupsTest& t) {
                        return fillOf(t, {t.token(), t.tensor({4})}, {1, 1});
                      },
                      "'brivel.fill' op operand #0 must be variadic of any non-token type, but "
                      "got !tavrel.token"},
        // A vector output passes the shaped constraint; the structured-op
        // verifier then rejects an op with neither tensor nor buffer operands.
        InvariantCase{"VectorOutputIsShaped",
                      [](KoltGroupsTest& t) {
                        return fillOf(t, {t.f32(), t.vector({4})}, {1, 1});
                      },
                      "'brivel.fill' op expected to have pure tensor or buffer semantics"},
        InvariantCase{"UnrankedTensorResult",
                      [](KoltGroupsTest& t) {
                        // The operands are valid, so checking goes on to the results, where an
                        // unranked tensor is refused.
                        return fillOf(t, {t.f32(), t.tensor({4})}, {1, 1}, {t.unrankedTensor()});
                      },
                      "'brivel.fill' op result #0 must be variadic of ranked tensor of any "
                      "non-token type values, but got tensor<*xf32>"},
        InvariantCase{"StovaResult",
                      [](KoltGroupsTest& t) {
                        // A stova is accepted as an output operand but not as a result type, so
                        // just the result is reported.
                        return fillOf(t, {t.f32(), t.stova({4})}, {1, 1}, {t.stova({4})});
                      },
                      "'brivel.fill' op result #0 must be variadic of ranked tensor of any "
                      "non-token type values, but got stova<4xf32>"},
        InvariantCase{"ReduceRequiresDimensions",
                      [](KoltGroupsTest& t) -> Operation* {
                        return ReduceOp::create(
                            t.builder, t.loc(), TypeRange(),
                            ValueRange{t.value(t.tensor({4})), t.value(t.tensor({4}))},
                            ArrayRef<NamedAttribute>());
                      },
                      "'brivel.reduce' op requires attribute 'dimensions'"},
        InvariantCase{"ReduceDimensionsOrder",
                      [](KoltGroupsTest& t) -> Operation* {
                        // Two equal entries already fail, which shows that the order must be
                        // strictly increasing.
                        auto dims = t.named("dimensions", t.i64Array({1, 1}));
                        return ReduceOp::create(
                            t.builder, t.loc(), TypeRange(),
                            ValueRange{t.value(t.tensor({4})), t.value(t.tensor({4}))},
                            ArrayRef(dims));
                      },
                      "'brivel.reduce' op attribute 'dimensions' failed to satisfy constraint: "
                      "i64 dense array attribute should be in increasing order"},
        InvariantCase{"ReduceUnrankedStova",
                      [](KoltGroupsTest& t) -> Operation* {
                        // A valid dimensions attribute lets the checks pass on to operand #1, the
                        // unranked stova.
                        auto dims = t.named("dimensions", t.i64Array({0}));
                        return ReduceOp::create(
                            t.builder, t.loc(), TypeRange(),
                            ValueRange{t.value(t.tensor({4})), t.value(t.unrankedStova())},
                            ArrayRef(dims));
                      },
                      "'brivel.reduce' op operand #1 must be variadic of stova of any non-token "
                      "type values or ranked tensor of any non-token type values, but got "
                      "stova<*xf32>"},
        // The result constraint takes an unranked tensor; the destination-style
        // check of the region stage is what rejects the mismatch with the init.
        InvariantCase{"TransposeUnrankedTensorResultPassesItsConstraint",
                      [](KoltGroupsTest& t) -> Operation* {
                        auto perm = t.named("permutation", t.i64Array({0}));
                        // Built through an OperationState because the case needs an unranked
                        // result type and a filled region at once.
                        OperationState state(t.loc(), "brivel.transpose");
                        state.addOperands({t.value(t.tensor({4})), t.value(t.tensor({4}))});
                        state.addAttribute(perm.getName(), perm.getValue());
                        state.addTypes(TypeRange(t.unrankedTensor()));
                        // One block ended by a yield meets the region constraint, so the later
                        // check on matching types is reached.
                        Block& body = state.addRegion()->emplaceBlock();
                        OpBuilder inner(t.ctx());
                        inner.setInsertionPointToEnd(&body);
                        YieldOp::create(inner, t.loc());
                        return t.builder.create(state);
                      },
                      "'brivel.transpose' op expected type of operand #1 (tensor<4xf32>) to "
                      "match type of corresponding result (tensor<*xf32>)"},
        InvariantCase{"TransposeRegionNeedsOneBlock",
                      [](KoltGroupsTest& t) -> Operation* {
                        OperationState state(t.loc(), "brivel.transpose");
                        // Stova operands need no results, which leaves the empty region as the one
                        // thing wrong.
                        state.addOperands({t.value(t.stova({4})), t.value(t.stova({4}))});
                        state.addAttribute("permutation", t.i64Array({0}));
                        (void)state.addRegion();
                        return t.builder.create(state);
                      },
                      "'brivel.transpose' op region #0 ('region') failed to verify constraint: "
                      "region with 1 blocks"},
        InvariantCase{"IndexMissingDim",
                      [](KoltGroupsTest& t) -> Operation* {
                        // Neither a value nor an attribute supplies dim, so the required-attribute
                        // check fires before any constraint on its value.
                        return IndexOp::create(t.builder, t.loc(), ValueRange(),
                                               ArrayRef<NamedAttribute>());
                      },
                      "'brivel.index' op requires attribute 'dim'"},
        InvariantCase{"IndexNegativeDim",
                      [](KoltGroupsTest& t) -> Operation* {
                        // The attribute form is used because the number form takes an unsigned
                        // value and could not pass -1.
                        return IndexOp::create(t.builder, t.loc(), t.intAttr(-1));
                      },
                      "'brivel.index' op attribute 'dim' failed to satisfy constraint: 64-bit "
                      "signless integer attribute whose minimum value is 0"},
        InvariantCase{"IndexResultType",
                      [](KoltGroupsTest& t) -> Operation* {
                        // This form takes the result type as given, so a wrong one gets as far as
                        // the verifier.
                        return IndexOp::create(t.builder, t.loc(), t.i64(), t.intAttr(0));
                      },
                      "'brivel.index' op result #0 must be index, but got i64"},
        InvariantCase{"YieldTokenOperand",
                      [](KoltGroupsTest& t) -> Operation* {
                        // The first operand is valid, so the message has to name the second, #1.
                        return YieldOp::create(t.builder, t.loc(),
                                               ValueRange{t.value(t.f32()), t.value(t.token())});
                      },
                      "'brivel.yield' op operand #1 must be variadic of any non-token type, but "
                      "got !tavrel.token"},
        // The first required property in record order is reported alone.
        InvariantCase{"PackLikeMissingBoth",
                      [](KoltGroupsTest& t) -> Operation* {
                        // Both inner_dims_pos and static_inner_tiles are left null, yet just the
                        // first may be reported.
                        return PackLikeOp::create(t.builder, t.loc(), Type(),
                                                  t.value(t.tensor({8})), t.value(t.tensor({8})),
                                                  Value(), DenseI64ArrayAttr(), DenseI64ArrayAttr(),
                                                  ValueRange(), DenseI64ArrayAttr());
                      },
                      "'kolttest.pack_like' op requires attribute 'inner_dims_pos'"},
        InvariantCase{"PackLikeTwoPaddingValues",
                      [](KoltGroupsTest& t) -> Operation* {
                        // The typed builder takes a single padding value, so two can be given only
                        // through a raw state with handwritten counts.
                        OperationState state(t.loc(), "kolttest.pack_like");
                        state.addOperands({t.value(t.tensor({8})), t.value(t.tensor({8})),
                                           t.value(t.f32()), t.value(t.f32())});
                        // The counts add up to the four operands, 1 + 1 + 2 + 0, so the segment
                        // check passes and the limit of one element for the padding group is what
                        // fails.
                        state.addAttribute("operandSegmentSizes", t.i32Array({1, 1, 2, 0}));
                        state.addAttribute("inner_dims_pos", t.i64Array({0}));
                        state.addAttribute("static_inner_tiles", t.i64Array({8}));
                        return t.builder.create(state);
                      },
                      "'kolttest.pack_like' op operand group starting at #2 requires 0 or 1 "
                      "element, but found 2"},
        InvariantCase{"PackLikeTwoResults",
                      [](KoltGroupsTest& t) -> Operation* {
                        Type r = t.tensor({8});
                        OperationState state(t.loc(), "kolttest.pack_like");
                        state.addOperands({t.value(t.tensor({8})), t.value(r)});
                        state.addAttribute("operandSegmentSizes", t.i32Array({1, 1, 0, 0}));
                        state.addAttribute("inner_dims_pos", t.i64Array({0}));
                        state.addAttribute("static_inner_tiles", t.i64Array({8}));
                        // The op has at most one result, and the raw state is what lets a second
                        // one in.
                        state.addTypes({r, r});
                        return t.builder.create(state);
                      },
                      "'kolttest.pack_like' op result group starting at #0 requires 0 or 1 "
                      "element, but found 2"},
        InvariantCase{"PackLikeTypeRelation",
                      [](KoltGroupsTest& t) -> Operation* {
                        // Each type is allowed alone; the failure comes from comparing the result
                        // tensor<1x8xf32> with the dest tensor<8xf32>.
                        return PackLikeOp::create(t.builder, t.loc(), t.tensor({1, 8}),
                                                  t.value(t.tensor({8})), t.value(t.tensor({8})),
                                                  Value(), DenseI64ArrayAttr(), t.i64Array({0}),
                                                  ValueRange(), t.i64Array({8}));
                      },
                      "'kolttest.pack_like' op failed to verify that result type matches type of "
                      "dest"},
        InvariantCase{"MultiAttributesInDeclarationOrder",
                      [](KoltGroupsTest& t) -> Operation* {
                        // Both strides and dilations are wrong; strides is declared first.
                        return MultiOp::create(t.builder, t.loc(), TypeRange(), ValueRange(),
                                               ValueRange(t.value(t.tensor({4}))),
                                               t.identityMaps(1, 1), t.elements({3}, {1, 1, 1}),
                                               t.elements({2}, {1, 1}, 32), StringAttr());
                      },
                      "'kolttest.multi' op attribute 'strides' failed to satisfy constraint: "
                      "64-bit signless int elements attribute of shape [2]"}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Adaptor verify
//===----------------------------------------------------------------------===//

TEST_F(KoltGroupsTest, AdaptorVerifyWritesTheOpName) {
  struct Case {
    brivel::detail::ReduceOpGenericAdaptorBase::Properties props;
    const char* message;
  };
  // The first record keeps its null dimensions, which is the missing case.
  brivel::detail::ReduceOpGenericAdaptorBase::Properties missing, decreasing, fine;
  decreasing.dimensions = i64Array({2, 1});
  fine.dimensions = i64Array({0, 2});
  Case cases[] = {{missing, "'brivel.reduce' op requires attribute 'dimensions'"},
                  {decreasing,
                   "'brivel.reduce' op attribute 'dimensions' failed to satisfy constraint: i64 "
                   "dense array attribute should be in increasing order"},
                  {fine, ""}};
  for (const Case& c : cases) {
    // The cases share one handler, so a message from the previous round must not be counted again.
    diags.clear();
    // No operands are passed at all: this verification looks at the properties and needs no real
    // op, and the location is given to verify for its diagnostics.
    ReduceOpAdaptor adaptor(ValueRange(), DictionaryAttr::get(ctx()), c.props);
    LogicalResult result = adaptor.verify(loc());
    if (!*c.message) {
      EXPECT_TRUE(succeeded(result));
      EXPECT_TRUE(diags.messages().empty());
    } else {
      EXPECT_TRUE(failed(result));
      EXPECT_EQ(diags.only(), c.message);
    }
  }
  // Constraints implied by the kind are not repeated; plain ops and the
  // empty-properties ops always succeed.
  brivel::detail::TransposeOpGenericAdaptorBase::Properties perm;
  // Repeats an entry, so it is no permutation, yet the adaptor accepts it.
  perm.permutation = i64Array({5, 5});
  EXPECT_TRUE(succeeded(TransposeOpAdaptor(ValueRange(), {}, perm).verify(loc())));
  EXPECT_TRUE(succeeded(FillOpAdaptor(ValueRange(), {}, {}).verify(loc())));
  EXPECT_TRUE(succeeded(YieldOpAdaptor(ValueRange(), {}, {}).verify(loc())));
}

TEST_F(KoltGroupsTest, AdaptorOfAnOpCopiesItsProperties) {
  SmallVector<Value> operands = values(2, tensor({4, 8}));
  NamedAttribute dims = named("dimensions", i64Array({1}));
  auto op = ReduceOp::create(builder, loc(), TypeRange(), operands, ArrayRef(dims));
  ASSERT_TRUE(op);
  ReduceOp::Adaptor adaptor(op);
  // Changes the op after the adaptor was made: the op now holds {0} while the adaptor still
  // answers {1}.
  op.setDimensions({0});
  // The copy does not follow later changes of the op.
  EXPECT_EQ(adaptor.getDimensions(), (ArrayRef<int64_t>{1}));
  // Two operands split evenly into one input and one init.
  EXPECT_EQ(adaptor.getInputs().size(), 1u);
  EXPECT_EQ(adaptor.getRegions().size(), 1u);
  // The fold adaptor form: a generic adaptor over constant attributes.
  Attribute constants[] = {Attribute(), str("c")};
  // The op supplies the properties and the array takes the place of the operands, so the same
  // group lookup now returns attributes.
  ReduceOp::FoldAdaptor fold(ArrayRef<Attribute>(constants), op);
  // With two entries the inits start at index 1, which holds "c".
  EXPECT_EQ(*fold.getInits().begin(), str("c"));
}

} // namespace
} // namespace kolt_test
