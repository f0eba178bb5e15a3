//===- coreops_builders_test.cpp - Building the core structured ops -------===//
//
// The common named-op builder, the builders with body callbacks, the payload
// builder's choices and its insertion-point discipline, the region builders
// called directly, and the interface answers derived from the operands.
//
//===----------------------------------------------------------------------===//

#include "coreops_test_support.h"

#include "../../ops/core/RegionBuilderHelper.h"

#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelElementwiseNamedOps.h"
#include "tavrel/brivel/FillOpInterface.h"
#include "tavrel/dialects/numra/NumraOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace coreops_test;

namespace {

// Returns {input count, init count}. A missing attribute, one of another kind or one without two
// entries gives {-1, -1}, which no real pair of counts equals, so a comparison fails cleanly
// instead of indexing past the end.
std::array<int32_t, 2> countsOf(Operation* op) {
  auto attr = dyn_cast_or_null<DenseI32ArrayAttr>(op->getAttr("operandSegmentSizes"));
  if (!attr || attr.size() != 2)
    return {-1, -1};
  return {attr.asArrayRef()[0], attr.asArrayRef()[1]};
}

// Builds a map without symbols whose results are plain dimensions in the order given: `mapOf(ctx,
// 3, {2, 0, 1})` is (d0, d1, d2) -> (d2, d0, d1). The entries of `results` must be below `dims`.
AffineMap mapOf(TavrelContext* ctx, unsigned dims, ArrayRef<unsigned> results) {
  SmallVector<AffineExpr> exprs;
  for (unsigned r : results)
    exprs.push_back(getAffineDimExpr(r, ctx));
  return AffineMap::get(dims, 0, exprs, ctx);
}

// Unwraps the attributes so that tests compare the maps themselves. The cast requires every
// element to be an AffineMapAttr; an empty array gives an empty vector.
SmallVector<AffineMap> mapsOf(ArrayAttr maps) {
  SmallVector<AffineMap> result;
  for (Attribute m : maps)
    result.push_back(cast<AffineMapAttr>(m).getValue());
  return result;
}

//===----------------------------------------------------------------------===//
// The common named-op builder
//===----------------------------------------------------------------------===//

TEST_F(CoreOpsTest, NamedBuilderDerivesResultsFromRankedTensorOutputs) {
  Value scalar = value(f32());
  // This overload is given no result types, so the 4x8 result checked below can come from nothing
  // but the output operand.
  FillOp onTensor =
      FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(value(tensor({4, 8}))));
  ASSERT_TRUE(onTensor);
  ASSERT_EQ(onTensor->getNumResults(), 1u);
  EXPECT_EQ(onTensor->getResult(0).getType(), Type(tensor({4, 8})));
  // One scalar input and one init. The segment sizes are what tells the two operand groups apart
  // later.
  EXPECT_EQ(countsOf(onTensor), (std::array<int32_t, 2>{1, 1}));

  // The same call with a buffer output: there is no tensor value to return, so the op has no
  // results.
  FillOp onBuffer =
      FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(value(stova({4}))));
  EXPECT_EQ(onBuffer->getNumResults(), 0u);

  // Given result types, even none, are taken as they are.
  FillOp given = FillOp::create(builder, loc(), TypeRange(), ValueRange(scalar),
                                ValueRange(value(tensor({4}))));
  EXPECT_EQ(given->getNumResults(), 0u);
}

TEST_F(CoreOpsTest, NamedBuilderFillsThePayloadAndKeepsTheInsertionPoint) {
  Value scalar = value(f32());
  // Sampled before the op is created. An empty block has no last op to ask for, so null stands for
  // "nothing was there".
  Operation* before = builder.getBlock()->empty() ? nullptr : &builder.getBlock()->back();
  FillOp op = FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(value(tensor({4}))));
  // The op was inserted at the end, where the builder still stands.
  EXPECT_EQ(&block->back(), op.getOperation());
  EXPECT_NE(before, op.getOperation());
  // Filling the payload moves work into another block, so the builder has to come back to the
  // outer block; otherwise the next op a caller creates would land inside the payload.
  EXPECT_EQ(builder.getInsertionBlock(), block);
  EXPECT_EQ(builder.getInsertionPoint(), block->end());

  // The payload has one argument per operand, of the operand's element type: the f32 scalar gives
  // f32, and so does the tensor output. The yield forwards argument 0, the fill value, and ignores
  // the old output element.
  Block& payload = op->getRegion(0).front();
  ASSERT_EQ(payload.getNumArguments(), 2u);
  EXPECT_EQ(payload.getArgument(0).getType(), f32());
  EXPECT_EQ(payload.getArgument(1).getType(), f32());
  auto yield = dyn_cast<YieldOp>(payload.getTerminator());
  ASSERT_TRUE(yield);
  EXPECT_EQ(yield->getOperand(0), Value(payload.getArgument(0)));
}

// The payload's arguments and ops (the conversion, the yield) are at the
// unknown location wherever the op is; a diagnostic about a payload op is
// reported at the op.
TEST_F(CoreOpsTest, NamedBuilderPutsThePayloadAtTheUnknownLocation) {
  Value in = value(tensor({4}, i32())), out = value(tensor({4}));
  Location at = FileLineColLoc::get(&context, "built.ir", 7, 5);
  // Two op locations are tried, a file position and the fixture's own, to show that the payload's
  // location does not depend on the op's.
  for (Location opLoc : {at, loc()}) {
    // An i32 input copied to an f32 output needs a conversion, so the payload has two ops to look
    // at, not just the yield.
    CopyOp op = CopyOp::create(builder, opLoc, ValueRange(in), ValueRange(out));
    ASSERT_TRUE(op);
    Block& payload = op->getRegion(0).front();
    EXPECT_EQ(opNames(payload), (std::vector<std::string>{"numra.sitofp", "brivel.yield"}));
    for (BlockArgument arg : payload.getArguments())
      EXPECT_TRUE(isa<UnknownLoc>(arg.getLoc()));
    for (Operation& payloadOp : payload) {
      EXPECT_TRUE(isa<UnknownLoc>(payloadOp.getLoc())) << payloadOp.getName().getStringRef().str();
      // A new handler for each payload op, so the single diagnostic counted below belongs to this
      // op and not to an earlier pass of the loop.
      CapturingDiagnosticHandler diags(&context);
      (void)payloadOp.emitOpError("is looked at");
      ASSERT_EQ(diags.size(), 1u);
      // The payload op itself is at the unknown location, so this location can only have been
      // taken from the enclosing op.
      EXPECT_EQ(diags.getDiagnostics()[0].location, opLoc);
    }
  }
}

TEST_F(CoreOpsTest, SegmentCountsFollowTheCallersAttributes) {
  Value a = value(tensor({4})), b = value(tensor({4}));
  auto kind = NamedAttribute(StringAttr::get(&context, "kind"),
                             ElementwiseKindAttr::get(&context, ElementwiseKind::add));
  // `b` is passed both as second input and as init. The counts go by the position in the two
  // lists, not by distinct values, so the sizes are 2 and 1. The caller's `kind` is kept beside
  // them, and it selects addf in the payload.
  ElementwiseOp op =
      ElementwiseOp::create(builder, loc(), ValueRange({a, b}), ValueRange(b), ArrayRef(kind));
  ASSERT_TRUE(op);
  EXPECT_EQ(countsOf(op), (std::array<int32_t, 2>{2, 1}));
  EXPECT_EQ(op.getKind(), ElementwiseKind::add);
  // No maps were given, so the op has none (and does not verify).
  EXPECT_TRUE(op.getIndexingMaps().empty());
  EXPECT_EQ(opNames(op->getRegion(0).front()),
            (std::vector<std::string>{"numra.addf", "brivel.yield"}));
}

TEST_F(CoreOpsTest, CopyBuilderWithCastBuildsTheUnsignedPayload) {
  Value in = value(tensor({4}, i32())), out = value(tensor({4}));
  // The cast must be known when the payload is built, because the conversion op is chosen then:
  // i32 to f32 gives uitofp for cast_unsigned and sitofp for cast_signed.
  CopyOp op = CopyOp::create(builder, loc(), TypeRange(tensor({4})), ValueRange(in),
                             ValueRange(out), TypeFnAttr::get(&context, TypeFn::cast_unsigned));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getCast(), TypeFn::cast_unsigned);
  EXPECT_EQ(opNames(op->getRegion(0).front()),
            (std::vector<std::string>{"numra.uitofp", "brivel.yield"}));

  CopyOp signedCopy = CopyOp::create(builder, loc(), ValueRange(in), ValueRange(out));
  EXPECT_EQ(signedCopy.getCast(), TypeFn::cast_signed);
  // No cast was passed here, yet the attribute getter answers with a real attribute holding the
  // default, not with null.
  EXPECT_FALSE(signedCopy.getCastAttr() == TypeFnAttr());
  EXPECT_EQ(opNames(signedCopy->getRegion(0).front()),
            (std::vector<std::string>{"numra.sitofp", "brivel.yield"}));
}

//===----------------------------------------------------------------------===//
// Builders with body callbacks
//===----------------------------------------------------------------------===//

TEST_F(CoreOpsTest, GenericBuilderStoresOnlyNonEmptyTexts) {
  Value in = value(tensor({4})), out = value(tensor({4}));
  AffineMap id = AffineMap::getMultiDimIdentityMap(1, &context);
  // A minimal body: it yields the input's element. The callback has to create the terminator
  // itself, since the expected payloads depend on it.
  auto yieldFirst = [](OpBuilder& b, Location l, ValueRange args) {
    YieldOp::create(b, l, ValueRange(args[0]));
  };
  GenericOp plain = GenericOp::create(builder, loc(), TypeRange(tensor({4})), ValueRange(in),
                                      ValueRange(out), ArrayRef<AffineMap>({id, id}),
                                      ArrayRef<utils::IteratorType>(utils::IteratorType::parallel),
                                      "", "", yieldFirst);
  ASSERT_TRUE(plain);
  // The empty strings passed for the doc and the library call are not stored, so both getters
  // answer as absent, and the library name falls back to a fixed text.
  EXPECT_FALSE(plain.getDoc());
  EXPECT_FALSE(plain.getLibraryCall());
  EXPECT_EQ(BrivelOp(plain).getLibraryCallName(), "op_has_no_registered_library_name");
  // The body of a generic op comes from its callback, so there is no builder that could recreate
  // it from the op's class alone.
  EXPECT_FALSE(BrivelOp(plain).getRegionBuilder());

  GenericOp named = GenericOp::create(builder, loc(), TypeRange(tensor({4})), ValueRange(in),
                                      ValueRange(out), ArrayRef<AffineMap>({id, id}),
                                      ArrayRef<utils::IteratorType>(utils::IteratorType::parallel),
                                      "a doc", "my_routine", yieldFirst);
  EXPECT_EQ(named.getDoc(), std::optional<StringRef>("a doc"));
  EXPECT_EQ(BrivelOp(named).getLibraryCallName(), "my_routine");
  // Setting no value removes the text again, which leaves the op in the same state as one built
  // with an empty doc.
  named.setDoc(std::nullopt);
  EXPECT_FALSE(named.getDoc());

  // Without a callback the region stays empty.
  GenericOp bodiless = GenericOp::create(
      builder, loc(), ValueRange(in), ValueRange(out), ArrayRef<AffineMap>({id, id}),
      ArrayRef<utils::IteratorType>(utils::IteratorType::parallel), nullptr);
  EXPECT_TRUE(bodiless->getRegion(0).empty());
  // The output is a ranked tensor, but this overload does not derive a result from it, unlike the
  // named-op, map and reduce builders.
  EXPECT_EQ(bodiless->getNumResults(), 0u);
}

TEST_F(CoreOpsTest, MapAndReduceBuildersTakeResultsFromRankedTensorInits) {
  Value a = value(tensor({16, 32})), init = value(tensor({16}));
  unsigned calls = 0;
  // Shared by the reduce and the map below. It receives two arguments in both cases, one for the
  // input and one for the init; `calls` shows that a builder runs it once per op, not once per
  // element.
  auto body = [&](OpBuilder& b, Location l, ValueRange args) {
    ++calls;
    EXPECT_EQ(args.size(), 2u);
    YieldOp::create(b, l, ValueRange(args[0]));
  };
  // Reducing dimension 1 of 16x32 leaves 16, the shape of `init`. Loop 0 is therefore parallel and
  // loop 1 a reduction, and the init's map drops d1: (d0, d1) -> (d0).
  ReduceOp reduce =
      ReduceOp::create(builder, loc(), ValueRange(a), ValueRange(init), ArrayRef<int64_t>{1}, body);
  ASSERT_TRUE(reduce);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(reduce->getNumResults(), 1u);
  EXPECT_EQ(reduce.getDimensions(), ArrayRef<int64_t>({1}));
  SmallVector<utils::IteratorType> iterators = BrivelOp(reduce).getIteratorTypesArray();
  EXPECT_EQ(iterators, (SmallVector<utils::IteratorType>{utils::IteratorType::parallel,
                                                         utils::IteratorType::reduction}));
  EXPECT_EQ(mapsOf(reduce.getIndexingMaps()),
            (SmallVector<AffineMap>{mapOf(&context, 2, {0, 1}), mapOf(&context, 2, {0})}));

  Value buffer = value(stova({16, 32}));
  // The buffer serves as input and as init, so there is no tensor to take a result type from. The
  // counter reaches 2 because it goes on from the reduce.
  MapOp map = MapOp::create(builder, loc(), ValueRange(buffer), buffer, body);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->getNumResults(), 0u);
  EXPECT_EQ(calls, 2u);
}

TEST_F(CoreOpsTest, TransposeAndBroadcastMapsComeFromTheirProperty) {
  Value a = value(tensor({2, 3, 4})), b = value(tensor({3, 4, 2}));
  // Output dimension i has the extent of input dimension permutation[i]: {1, 2, 0} turns 2x3x4
  // into 3x4x2. Read the other way, input dimension 0 is indexed by loop 2, dimension 1 by loop 0
  // and dimension 2 by loop 1, which gives (d2, d0, d1).
  TransposeOp transpose = TransposeOp::create(builder, loc(), a, b, ArrayRef<int64_t>{1, 2, 0});
  ASSERT_TRUE(transpose);
  // Input dimension permutation[i] is read by loop i.
  EXPECT_EQ(mapsOf(transpose.getIndexingMaps()),
            (SmallVector<AffineMap>{mapOf(&context, 3, {2, 0, 1}), mapOf(&context, 3, {0, 1, 2})}));
  Block& payload = transpose->getRegion(0).front();
  EXPECT_EQ(payload.getTerminator()->getOperand(0), Value(payload.getArgument(0)));

  Value v = value(tensor({5})), w = value(tensor({3, 5, 7}));
  // The dimensions listed are those the input lacks. With 2 and 0 added, the input's one dimension
  // is output dimension 1, both of extent 5, so its map is (d1). The list need not be sorted.
  BroadcastOp broadcast = BroadcastOp::create(builder, loc(), v, w, ArrayRef<int64_t>{2, 0});
  ASSERT_TRUE(broadcast);
  EXPECT_EQ(mapsOf(broadcast.getIndexingMaps()),
            (SmallVector<AffineMap>{mapOf(&context, 3, {1}), mapOf(&context, 3, {0, 1, 2})}));
}

//===----------------------------------------------------------------------===//
// Maps derived from the operands
//===----------------------------------------------------------------------===//

TEST_F(CoreOpsTest, CopyMapsAreDerivedAndNeverCached) {
  Value scalar = value(f32()), out = value(tensor({4, 8}));
  CopyOp op = CopyOp::create(builder, loc(), ValueRange(scalar), ValueRange(out));
  // A scalar input is indexed by no loop, so its map has two dimensions and no results. The output
  // has the identity map over its rank.
  ArrayAttr first = op.getIndexingMaps();
  EXPECT_EQ(mapsOf(first), (SmallVector<AffineMap>{AffineMap::get(2, 0, {}, &context),
                                                   mapOf(&context, 2, {0, 1})}));
  // Asking again derives the maps anew and gives an equal attribute; the check after it shows that
  // nothing was left on the op to answer from.
  EXPECT_EQ(op.getIndexingMaps(), first);
  EXPECT_FALSE(op->getDiscardableAttr(BrivelDialect::kMemoizedIndexingMapsAttrName));
}

TEST_F(CoreOpsTest, FillMapsFollowTheOutputRank) {
  FillOp rank3 = FillOp::create(builder, loc(), ValueRange(value(f32())),
                                ValueRange(value(tensor({2, 3, 4}))));
  EXPECT_EQ(BrivelOp(rank3).getNumLoops(), 3u);
  EXPECT_EQ(
      mapsOf(rank3.getIndexingMaps()),
      (SmallVector<AffineMap>{AffineMap::get(3, 0, {}, &context), mapOf(&context, 3, {0, 1, 2})}));
  // The edge case of a rank-0 tensor: there are no loops, and the maps of the scalar and of the
  // output are both () -> ().
  FillOp rank0 =
      FillOp::create(builder, loc(), ValueRange(value(f32())), ValueRange(value(tensor({}))));
  EXPECT_EQ(BrivelOp(rank0).getNumLoops(), 0u);
  EXPECT_EQ(mapsOf(rank0.getIndexingMaps()),
            (SmallVector<AffineMap>{AffineMap::get(0, 0, {}, &context),
                                    AffineMap::get(0, 0, {}, &context)}));
}

TEST_F(CoreOpsTest, FillRngMapsAreCachedOnTheOp) {
  auto make = [&]() {
    return FillRng2DOp::create(builder, loc(),
                               ValueRange({value(Float64Type::get(&context)),
                                           value(Float64Type::get(&context)), value(i32())}),
                               ValueRange(value(tensor({4, 4}))));
  };
  FillRng2DOp op = make();
  // Building the op does not fill the cache; the first call of getIndexingMaps() does, as a
  // discardable attribute.
  EXPECT_FALSE(op->getDiscardableAttr(BrivelDialect::kMemoizedIndexingMapsAttrName));
  ArrayAttr maps = op.getIndexingMaps();
  EXPECT_EQ(op->getDiscardableAttr(BrivelDialect::kMemoizedIndexingMapsAttrName), Attribute(maps));
  EXPECT_EQ(op.getIndexingMaps(), maps);

  // An array put there beforehand is answered as it is; another kind is
  // replaced.
  FillRng2DOp preset = make();
  // An empty array cannot be the right maps for an op with four operands, so getting it back
  // proves that the cached array was used and nothing was derived.
  ArrayAttr odd = ArrayAttr::get(&context, {});
  preset->setAttr(BrivelDialect::kMemoizedIndexingMapsAttrName, odd);
  EXPECT_EQ(preset.getIndexingMaps(), odd);
  FillRng2DOp wrongKind = make();
  wrongKind->setAttr(BrivelDialect::kMemoizedIndexingMapsAttrName, StringAttr::get(&context, "x"));
  // These maps were derived for a different op, but the operand types are the same, so they must
  // equal those of `op`.
  EXPECT_EQ(wrongKind.getIndexingMaps(), maps);
  EXPECT_EQ(wrongKind->getDiscardableAttr(BrivelDialect::kMemoizedIndexingMapsAttrName),
            Attribute(maps));
}

TEST_F(CoreOpsTest, FillInterfaceAnswers) {
  Value scalar = value(f32());
  Value tensorInit = value(tensor({4})), bufferInit = value(stova({4}));
  auto onTensor = cast<FillOpInterface>(
      FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(tensorInit)).getOperation());
  EXPECT_EQ(onTensor.value(), scalar);
  EXPECT_EQ(onTensor.output(), tensorInit);
  EXPECT_EQ(onTensor.result(), Value(onTensor->getResult(0)));
  auto onBuffer = cast<FillOpInterface>(
      FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(bufferInit)).getOperation());
  // Without a result the interface answers a null Value, which callers have to test before they
  // use it.
  EXPECT_FALSE(onBuffer.result());
  // Only brivel.fill carries the interface.
  CopyOp copy = CopyOp::create(builder, loc(), ValueRange(scalar), ValueRange(tensorInit));
  EXPECT_FALSE(isa<FillOpInterface>(copy.getOperation()));
}

//===----------------------------------------------------------------------===//
// Region builders called directly
//===----------------------------------------------------------------------===//

class RegionBuilderTest : public CoreOpsTest {
protected:
  // Makes a payload block without any op around it, with one argument per type. The block belongs
  // to `payloads`, so the reference stays good while further blocks are added.
  Block& blockOf(ArrayRef<Type> types) {
    Block& b = payloads.emplaceBlock();
    for (Type t : types)
      b.addArgument(t, loc());
    return b;
  }
  // Owns the blocks of a test. As a member of the derived fixture it is destroyed, with the ops in
  // it, before the members of the base fixture.
  Region payloads;
};

// Given more block arguments than its payload reads, a region builder reads
// the first ones and yields what it always yields; the contractions and
// brivel.elementwise keep their exact counts.
TEST_F(RegionBuilderTest, ExtraArgumentsAreUnusedWhereTheCountIsNotExact) {
  NamedAttribute kind(StringAttr::get(&context, "kind"),
                      ElementwiseKindAttr::get(&context, ElementwiseKind::exp));
  // One row per region builder. The elementwise row holds a view of `kind`, not a copy, so `kind`
  // has to outlive the table.
  struct Case {
    const char* name;
    RegionBuilderSignature* regionBuilder;
    ArrayRef<NamedAttribute> attrs;
    unsigned numArgs;               // more than the payload reads
    std::vector<std::string> built; // empty: refused with `message`
    const char* message;
  } cases[] = {
      {"unary", &ExpOp::regionBuilder, {}, 3, {"math.exp", "brivel.yield"}, ""},
      {"fill", &FillOp::regionBuilder, {}, 3, {"brivel.yield"}, ""},
      {"copy", &CopyOp::regionBuilder, {}, 4, {"brivel.yield"}, ""},
      {"elementwise",
       &ElementwiseOp::regionBuilder,
       ArrayRef(kind),
       3,
       {},
       "Elementwise regionBuilder expects 2 args, got 3"},
      {"matmul",
       &MatmulOp::regionBuilder,
       {},
       4,
       {},
       "MatmulOp regionBuilder expects 3 args, got 4"},
  };
  ImplicitLocOpBuilder ib(loc(), builder);
  auto emit = [&]() { return emitError(loc()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors add up over the rows, so each row is judged by the growth since this point and not by
    // the total.
    size_t errorsBefore = errors().size();
    bool exact = c.built.empty();
    Block& block = blockOf(SmallVector<Type>(c.numArgs, f32()));
    c.regionBuilder(ib, block, c.attrs, emit);
    // For a refused row `built` is empty, so this also checks that the builder left the block
    // untouched.
    EXPECT_EQ(opNames(block), c.built);
    if (exact) {
      ASSERT_EQ(errors().size(), errorsBefore + 1);
      EXPECT_EQ(errors().back(), c.message);
      // A refused block is empty, and the checks below would ask it for a first op.
      continue;
    }
    EXPECT_EQ(errors().size(), errorsBefore);
    // The first argument is what the payload reads, and one value is yielded.
    Operation& first = block.front();
    // In the unary row the first op is math.exp. In the fill and copy rows it is the yield itself,
    // which is then also the last op; f32 to f32 needs no conversion in the copy.
    ASSERT_GE(first.getNumOperands(), 1u);
    EXPECT_EQ(first.getOperand(0), Value(block.getArgument(0)));
    EXPECT_EQ(block.back().getNumOperands(), 1u);
  }
}

// The unary payload ops, the constant of reciprocal included, are at the
// argument's location; the yield at the unknown one.
TEST_F(RegionBuilderTest, UnaryPayloadOpsAreAtTheArgumentsLocation) {
  Location at = FileLineColLoc::get(&context, "payload.ir", 3, 9);
  Block& block = payloads.emplaceBlock();
  block.addArgument(f32(), at);
  block.addArgument(f32(), loc());
  // A third location, different from both arguments' locations, so that a payload op placed at the
  // builder's implicit location would be noticed.
  ImplicitLocOpBuilder ib(FileLineColLoc::get(&context, "implicit.ir", 1, 1), builder);
  ReciprocalOp::regionBuilder(ib, block, {}, {});
  ASSERT_EQ(opNames(block),
            (std::vector<std::string>{"numra.constant", "numra.divf", "brivel.yield"}));
  // Walks the payload in order: the constant, the division, then the yield. The ASSERT on the
  // names guarantees that the three ops exist before the iterator is advanced.
  auto op = block.begin();
  EXPECT_EQ(op->getLoc(), at);
  EXPECT_EQ((++op)->getLoc(), at);
  EXPECT_TRUE(isa<UnknownLoc>((++op)->getLoc()));
}

TEST_F(RegionBuilderTest, ElementwiseWithoutKindBuildsSelect) {
  // Three inputs and the init.
  Block& b = blockOf({i1(), f32(), f32(), f32()});
  ImplicitLocOpBuilder ib(loc(), builder);
  // Neither attributes nor an emitter are given. Select reads three values, so with the init the
  // exact count is four, which the block has.
  ElementwiseOp::regionBuilder(ib, b, {}, {});
  ASSERT_EQ(opNames(b), (std::vector<std::string>{"numra.select", "brivel.yield"}));
  // Operand 0 is the i1 condition and operand 2 the value taken when it is false. The last block
  // argument, the init, is not read.
  EXPECT_EQ(b.front().getOperand(0), Value(b.getArgument(0)));
  EXPECT_EQ(b.front().getOperand(2), Value(b.getArgument(2)));
}

TEST_F(RegionBuilderTest, ArgumentCountIsCheckedWithAndWithoutEmitter) {
  // `add` takes two inputs, and the init makes three arguments; both elementwise blocks below have
  // two.
  NamedAttribute kind(StringAttr::get(&context, "kind"),
                      ElementwiseKindAttr::get(&context, ElementwiseKind::add));
  ImplicitLocOpBuilder ib(loc(), builder);
  Block& silent = blockOf({f32(), f32()});
  // Without an emitter the refusal is silent, but it still happens before any op is built, so an
  // empty block is the one sign of failure.
  ElementwiseOp::regionBuilder(ib, silent, ArrayRef(kind), {});
  EXPECT_TRUE(silent.empty());
  EXPECT_TRUE(errors().empty());

  Block& reported = blockOf({f32(), f32()});
  auto emit = [&]() { return emitError(loc()); };
  ElementwiseOp::regionBuilder(ib, reported, ArrayRef(kind), emit);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"Elementwise regionBuilder expects 3 args, got 2"}));

  // Fill ignores surplus arguments but still needs its two: the value and the output element.
  Block& short_ = blockOf({f32()});
  FillOp::regionBuilder(ib, short_, {}, emit);
  EXPECT_TRUE(short_.empty());
  EXPECT_EQ(errors().back(), "brivel.fill regionBuilder expects 2 args, got 1");
}

TEST_F(RegionBuilderTest, CopyTakesOnlyTheFirstCastEntry) {
  ImplicitLocOpBuilder ib(loc(), builder);
  StringAttr name = StringAttr::get(&context, "cast");
  Block& b = blockOf({i32(), f32()});
  // Both entries are named `cast`. The first has the wrong kind of attribute, and the search does
  // not go on to the second, so the default signed conversion is built: sitofp, not uitofp.
  NamedAttribute entries[] = {
      NamedAttribute(name, StringAttr::get(&context, "not a type fn")),
      NamedAttribute(name, TypeFnAttr::get(&context, TypeFn::cast_unsigned))};
  CopyOp::regionBuilder(ib, b, entries, {});
  EXPECT_EQ(opNames(b), (std::vector<std::string>{"numra.sitofp", "brivel.yield"}));
}

//===----------------------------------------------------------------------===//
// The payload builder
//===----------------------------------------------------------------------===//

TEST_F(RegionBuilderTest, HelperRestoresTheInsertionPoint) {
  Block& b = blockOf({f32(), f32(), i1()});
  OpBuilder ob(&context);
  // No insertion point before: none after.
  brivel::detail::RegionBuilderHelper helper(ob, b);
  // The helper has to set an insertion point in `b` for the add and then clear it again, because
  // this builder had none.
  Value sum = helper.buildBinaryFn(BinaryFn::add, b.getArgument(0), b.getArgument(1), {});
  EXPECT_TRUE(sum);
  EXPECT_FALSE(ob.getInsertionBlock());
  // A set point stays where it was, even when ops go to the payload's end.
  ob.setInsertionPointToStart(block);
  helper.buildUnaryFn(UnaryFn::exp, sum, {});
  // A signed conversion from i1 to i8 widens by sign extension, so extsi is expected; the result
  // is not used.
  helper.cast(IntegerType::get(&context, 8), b.getArgument(2), false);
  helper.yieldOutputs(ValueRange(sum));
  // The point was in the fixture's block, unrelated to `b`. Four ops have been appended to `b` in
  // the meantime, one of them before the point was set.
  EXPECT_EQ(ob.getInsertionBlock(), block);
  EXPECT_EQ(ob.getInsertionPoint(), block->begin());
  EXPECT_EQ(opNames(b),
            (std::vector<std::string>{"numra.addf", "math.exp", "numra.extsi", "brivel.yield"}));
}

TEST_F(RegionBuilderTest, HelperFailuresReportOnlyThroughAGivenEmitter) {
  Block& b = blockOf({i32(), i1()});
  OpBuilder ob(&context);
  brivel::detail::RegionBuilderHelper helper(ob, b);
  // exp does not accept an i32 operand. The failure is answered as a null Value, with no op left
  // behind, and callers must check for it.
  EXPECT_FALSE(helper.buildUnaryFn(UnaryFn::exp, b.getArgument(0), {}));
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(errors().empty());

  auto emit = [&]() { return emitError(loc()); };
  EXPECT_FALSE(helper.buildUnaryFn(UnaryFn::exp, b.getArgument(0), emit));
  EXPECT_FALSE(helper.buildBinaryFn(BinaryFn::sub, b.getArgument(1), b.getArgument(1), emit));
  // The value 7 is cast to the enum to reach the branch for an unknown conversion function.
  EXPECT_FALSE(helper.buildTypeFn(TypeFn(7), f32(), b.getArgument(0), emit));
  EXPECT_TRUE(b.empty());
  // Three failing calls had an emitter, so there are three messages in call order; the first call
  // of the test, without one, adds nothing.
  EXPECT_EQ(errors(), (std::vector<std::string>{"unsupported non numeric type",
                                                "unsupported operation: sub with bools",
                                                "unsupported type conversion function"}));
}

TEST_F(RegionBuilderTest, ConversionsTakeTheProducersLocationForAnUnknownOne) {
  Block& b = blockOf({});
  OpBuilder ob(&context);
  brivel::detail::RegionBuilderHelper helper(ob, b);
  Value constant = helper.constant("12345 : i64");
  ASSERT_TRUE(constant);
  Location named = NameLoc::get(StringAttr::get(&context, "producer"));
  // The producer gets a location that can be recognised, so the i64 to i32 conversion cannot match
  // it by chance.
  constant.getDefiningOp()->setLoc(named);
  Value converted = helper.cast(i32(), constant, false);
  ASSERT_TRUE(converted && converted.getDefiningOp());
  EXPECT_EQ(converted.getDefiningOp()->getLoc(), named);
  // Equal types need no conversion.
  EXPECT_EQ(helper.cast(IntegerType::get(&context, 64), constant, false), constant);
}

} // namespace

namespace {

/// The values `op` folds to; empty when it does not fold.
SmallVector<OpFoldResult> foldOf(Operation* op) {
  // One null attribute per operand tells the folder that no operand is a known constant, so a fold
  // can rest on nothing but the op itself.
  SmallVector<Attribute> operands(op->getNumOperands(), Attribute());
  SmallVector<OpFoldResult> results;
  if (failed(op->fold(operands, results)))
    return {};
  return results;
}

TEST_F(CoreOpsTest, TransposeFoldsOnlyToAnInputOfTheResultType) {
  Value a = value(tensor({2, 3})), b = value(tensor({2, 3}));
  TransposeOp identity = TransposeOp::create(builder, loc(), a, b, ArrayRef<int64_t>{0, 1});
  SmallVector<OpFoldResult> folded = foldOf(identity);
  ASSERT_EQ(folded.size(), 1u);
  // Input and init have the same type, so the check is on identity: the result must be replaced by
  // `a`, the value read, and not by `b`.
  EXPECT_EQ(folded[0].dyn_cast<Value>(), a);

  // The same permutation into an init of another element type: the input
  // cannot stand for the result.
  Value halves = value(tensor({2, 3}, f16()));
  // The result would be of f16 elements while `a` has f32 ones. Replacing one by the other would
  // change the type its users see.
  TransposeOp converting = TransposeOp::create(builder, loc(), a, halves, ArrayRef<int64_t>{0, 1});
  EXPECT_TRUE(foldOf(converting).empty());
  // Permutation {1, 0} really moves elements, 2x3 to 3x2, so the input is not the result even
  // though the element types agree.
  TransposeOp swap =
      TransposeOp::create(builder, loc(), a, value(tensor({3, 2})), ArrayRef<int64_t>{1, 0});
  EXPECT_TRUE(foldOf(swap).empty());
  // Buffers never fold.
  Value s = value(stova({2, 3}));
  TransposeOp onBuffers = TransposeOp::create(builder, loc(), s, s, ArrayRef<int64_t>{0, 1});
  EXPECT_TRUE(foldOf(onBuffers).empty());
}

} // namespace
