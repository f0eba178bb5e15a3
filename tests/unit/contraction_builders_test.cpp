//===- contraction_builders_test.cpp - Building the contraction ops ------===//
//
// The builders of the matmul family and of the named contractions, the
// transposed views, the default-map tests, the map cache, the payload
// builders called directly, and the effect and interface answers.
//
//===----------------------------------------------------------------------===//

#include "coreops_test_support.h"

#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace coreops_test;

namespace {

// Builds a map without symbols whose results are plain dims: three dims with results {0, 2} give
// (d0, d1, d2) -> (d0, d2). An empty result list gives a map with no results, as used for scalars.
// Each result must be below `dims`.
AffineMap mapOf(TavrelContext* ctx, unsigned dims, ArrayRef<unsigned> results) {
  SmallVector<AffineExpr> exprs;
  for (unsigned r : results)
    exprs.push_back(getAffineDimExpr(r, ctx));
  return AffineMap::get(dims, 0, exprs, ctx);
}

// Makes one map per inner list, in operand order with inputs before outputs, and gives them all
// the same dim count. That count is part of each map, so arrays with equal results but different
// `dims` are different.
ArrayAttr mapsAttr(TavrelContext* ctx, unsigned dims,
                   std::initializer_list<std::initializer_list<unsigned>> results) {
  SmallVector<Attribute> maps;
  for (auto r : results)
    maps.push_back(AffineMapAttr::get(mapOf(ctx, dims, SmallVector<unsigned>(r))));
  return ArrayAttr::get(ctx, maps);
}

std::string printOp(Operation* op) {
  std::string text;
  quarn::raw_string_ostream os(text);
  op->print(os);
  os.flush();
  return text;
}

/// The names of the ops in the payload block.
std::vector<std::string> payloadOps(Operation* op) {
  std::vector<std::string> names;
  // A region without a block has no front() to read, so an op built without a payload gives an
  // empty list.
  if (op->getRegion(0).empty())
    return names;
  // Names come in block order with the terminator included, so a complete payload ends in
  // `brivel.yield` and front() of the list is its first computation.
  for (Operation& inner : op->getRegion(0).front())
    names.push_back(inner.getName().getStringRef().str());
  return names;
}

// Adds a ready-made matmul to the shared fixture, so that tests can vary its attributes or its
// operand kind while the shapes stay the same.
class ContractionTest : public CoreOpsTest {
protected:
  /// A (4x8) x B (8x16) -> C (4x16) matmul, or the same shapes on buffers.
  MatmulOp matmul(bool buffers = false, ArrayRef<NamedAttribute> attrs = {}) {
    // Both arms are wrapped in Type because the conditional operator needs a common type for the
    // tensor and the buffer.
    Value a = value(buffers ? Type(stova({4, 8})) : Type(tensor({4, 8})));
    Value b = value(buffers ? Type(stova({8, 16})) : Type(tensor({8, 16})));
    Value c = value(buffers ? Type(stova({4, 16})) : Type(tensor({4, 16})));
    // No result types are passed. For tensors the builder derives the result from the init, here
    // 4x16.
    return MatmulOp::create(builder, loc(), ValueRange{a, b}, ValueRange(c), attrs);
  }
};

//===----------------------------------------------------------------------===//
// brivel.matmul
//===----------------------------------------------------------------------===//

TEST_F(ContractionTest, MatmulBuiltWithoutMapsCarriesTheDefaults) {
  MatmulOp op = matmul();
  ASSERT_TRUE(op);
  ASSERT_TRUE(op.getProperties().indexing_maps);
  // d0 runs over the 4 rows of A, d1 over the 16 columns of B, and d2 over the shared extent 8. d2
  // is missing from the output map, which makes it the reduction.
  EXPECT_EQ(op.getIndexingMaps(), mapsAttr(&context, 3, {{0, 2}, {2, 1}, {0, 1}}));
  // The maps are stored in the properties even when the caller gives none, so their presence alone
  // does not make them user-defined. The printer omits them as well.
  EXPECT_FALSE(op.hasUserDefinedMaps());
  ASSERT_EQ(op->getNumResults(), 1u);
  EXPECT_EQ(op->getResult(0).getType(), Type(tensor({4, 16})));
  EXPECT_TRUE(succeeded(verify(op.getOperation())));
  EXPECT_EQ(printOp(op).find("indexing_maps"), std::string::npos) << printOp(op);
  // Inputs and output are all f32, so the payload needs no conversion before the product.
  EXPECT_EQ(payloadOps(op), (std::vector<std::string>{"numra.mulf", "numra.addf", "brivel.yield"}));
  // Neither matmul view.
  EXPECT_FALSE(isa<MatmulTransposeAOp>(op.getOperation()));
  EXPECT_FALSE(isa<MatmulTransposeBOp>(op.getOperation()));
}

TEST_F(ContractionTest, CallerMapsWinOverTheDefaults) {
  // Swapping the results of the first map makes A read as transposed. The operands keep their
  // shapes, which these maps do not fit: d2 would be 4 for A and 8 for B. Building and printing do
  // not depend on that, and the op is not verified here.
  ArrayAttr transposedA = mapsAttr(&context, 3, {{2, 0}, {2, 1}, {0, 1}});
  MatmulOp op = matmul(false, {builder.getNamedAttr("indexing_maps", transposedA)});
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getIndexingMaps(), transposedA);
  EXPECT_TRUE(op.hasUserDefinedMaps());
  // The view is recognized from the maps of an ordinary matmul, so changing the maps changes the
  // answer of isa.
  EXPECT_TRUE(isa<MatmulTransposeAOp>(op.getOperation()));
  EXPECT_NE(printOp(op).find("indexing_maps = ["), std::string::npos);
}

TEST_F(ContractionTest, DefaultMapTestsCompareResultPositionsOnly) {
  struct Case {
    const char* what;
    Attribute attr;
    bool matmul, batchMatmul, batchReduce;
  };
  TavrelContext* ctx = &context;
  // The rows vary the count, the positions, the dim count and the element kind. Batch and
  // batch-reduce defaults share their two input maps and differ in the output: {0, 1, 2} keeps the
  // batch dim d0, while {1, 2} drops it and so reduces over it.
  Case cases[] = {
      {"absent", Attribute(), false, false, false},
      {"not an array", builder.getI64IntegerAttr(3), false, false, false},
      {"two maps", mapsAttr(ctx, 3, {{0, 2}, {2, 1}}), false, false, false},
      {"four maps", mapsAttr(ctx, 3, {{0, 2}, {2, 1}, {0, 1}, {0, 1}}), false, false, false},
      {"matmul defaults", mapsAttr(ctx, 3, {{0, 2}, {2, 1}, {0, 1}}), true, false, false},
      {"matmul positions on four dims", mapsAttr(ctx, 4, {{0, 2}, {2, 1}, {0, 1}}), true, false,
       false},
      {"batch defaults", mapsAttr(ctx, 4, {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}}), false, true, false},
      {"batch positions on five dims", mapsAttr(ctx, 5, {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}}), false,
       true, false},
      {"batch-reduce defaults", mapsAttr(ctx, 4, {{0, 1, 3}, {0, 3, 2}, {1, 2}}), false, false,
       true},
      {"non-map element",
       ArrayAttr::get(ctx, {AffineMapAttr::get(mapOf(ctx, 3, {0, 2})), builder.getI64IntegerAttr(1),
                            AffineMapAttr::get(mapOf(ctx, 3, {0, 1}))}),
       false, false, false},
  };
  for (const Case& c : cases) {
    // All three tests see every row, so a set of defaults must be accepted by its own op and
    // refused by the other two. The absent row passes a null attribute, which has to give false.
    EXPECT_EQ(MatmulOp::isDefaultIndexingMaps(c.attr), c.matmul) << c.what;
    EXPECT_EQ(BatchMatmulOp::isDefaultIndexingMaps(c.attr), c.batchMatmul) << c.what;
    EXPECT_EQ(BatchReduceMatmulOp::isDefaultIndexingMaps(c.attr), c.batchReduce) << c.what;
  }
}

TEST_F(ContractionTest, FourDimMapsWithDefaultPositionsAreStillUserMaps) {
  MatmulOp op = matmul(
      false,
      {builder.getNamedAttr("indexing_maps", mapsAttr(&context, 4, {{0, 2}, {2, 1}, {0, 1}}))});
  // The two questions are not opposites. isDefaultIndexingMaps looks at result positions and
  // accepts these maps, whereas hasUserDefinedMaps also notices that they have four dims where the
  // stored defaults have three.
  EXPECT_TRUE(MatmulOp::isDefaultIndexingMaps(op.getIndexingMaps()));
  EXPECT_TRUE(op.hasUserDefinedMaps());
}

TEST_F(ContractionTest, PayloadBuilderReportsAWrongArgumentCount) {
  // The block belongs to a free-standing region, so the payload builder can be called without a
  // matmul around it. Two arguments are one short of the two inputs and one output it expects.
  Region payload;
  Block& small = payload.emplaceBlock();
  small.addArgument(f32(), loc());
  small.addArgument(f32(), loc());
  ImplicitLocOpBuilder b(loc(), &context);
  Location at = loc();
  // The location is captured by value, so the callback does not depend on the fixture. The payload
  // builder calls it when it finds a mismatch.
  auto report = [at]() { return tavrel::emitError(at); };
  // The argument count has to be checked before anything is inserted, otherwise the block would be
  // left with half a payload.
  MatmulOp::regionBuilder(b, small, {}, report);
  EXPECT_TRUE(small.empty());
  EXPECT_EQ(errors(), (std::vector<std::string>{"MatmulOp regionBuilder expects 3 args, got 2"}));
  // Without an emitter nothing is built and nothing is reported.
  MatmulOp::regionBuilder(b, small, {}, nullptr);
  EXPECT_TRUE(small.empty());
  // The captured errors add up over the test, so a count of one means that the second call added
  // nothing to the first report.
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(ContractionTest, CastAttributeOfAnotherKindGivesSignedConversions) {
  // Integer inputs with an f32 output force a conversion of both inputs, which makes the chosen
  // signedness visible in the payload.
  Value a = value(tensor({4, 8}, i32())), b = value(tensor({8, 16}, i32()));
  Value c = value(tensor({4, 16}));
  auto unsignedCast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  MatmulOp withCast = MatmulOp::create(builder, loc(), TypeRange(tensor({4, 16})), ValueRange{a, b},
                                       ValueRange(c), unsignedCast);
  EXPECT_EQ(withCast.getCast(), TypeFn::cast_unsigned);
  EXPECT_EQ(payloadOps(withCast),
            (std::vector<std::string>{"numra.uitofp", "numra.uitofp", "numra.mulf", "numra.addf",
                                      "brivel.yield"}));
  // The attribute has the right name but is an integer, not a TypeFnAttr. The builder still
  // succeeds and falls back to the signed conversion, whatever number the attribute holds.
  MatmulOp wrongKind =
      MatmulOp::create(builder, loc(), ValueRange{a, b}, ValueRange(c),
                       {builder.getNamedAttr("cast", builder.getI64IntegerAttr(1))});
  EXPECT_EQ(payloadOps(wrongKind).front(), "numra.sitofp");
}

//===----------------------------------------------------------------------===//
// Transposed views
//===----------------------------------------------------------------------===//

TEST_F(ContractionTest, TransposeBViewCreatesAMatmulWithItsMaps) {
  // B is 16x8 here, so its map {1, 2} binds d1 to 16 and d2 to 8, in agreement with A and the
  // output.
  Value a = value(tensor({4, 8})), b = value(tensor({16, 8})), c = value(tensor({4, 16}));
  MatmulTransposeBOp view =
      MatmulTransposeBOp::create(builder, loc(), ValueRange{a, b}, ValueRange(c));
  ASSERT_TRUE(view);
  Operation* op = view.getOperation();
  // The view has no op of its own. What lands in the block is a matmul that carries the view's
  // maps.
  EXPECT_TRUE(isa<MatmulOp>(op));
  EXPECT_EQ(cast<MatmulOp>(op).getIndexingMaps(), mapsAttr(&context, 3, {{0, 2}, {1, 2}, {0, 1}}));
  ASSERT_EQ(op->getNumResults(), 1u);
  EXPECT_EQ(op->getResult(0).getType(), Type(tensor({4, 16})));
  EXPECT_TRUE(isa<MatmulTransposeBOp>(op));
  EXPECT_FALSE(isa<MatmulTransposeAOp>(op));
  // The batch view is refused although the B operand is transposed, because the underlying op is a
  // matmul and not a batch matmul.
  EXPECT_FALSE(isa<BatchMatmulTransposeBOp>(op));
  EXPECT_TRUE(succeeded(verify(op)));
  EXPECT_NE(printOp(op).find("indexing_maps = ["), std::string::npos);
}

TEST_F(ContractionTest, ViewCreateAnswersNullWhenTheCallersMapsDiffer) {
  Value a = value(tensor({4, 8})), b = value(tensor({8, 16})), c = value(tensor({4, 16}));
  ArrayAttr defaults = mapsAttr(&context, 3, {{0, 2}, {2, 1}, {0, 1}});
  MatmulTransposeAOp view =
      MatmulTransposeAOp::create(builder, loc(), ValueRange{a, b}, ValueRange(c),
                                 {builder.getNamedAttr("indexing_maps", defaults)});
  // A null view means that the maps did not pass the view's test. It does not mean that nothing
  // was inserted, so a caller that gives up on null leaves a matmul behind in the block.
  EXPECT_FALSE(view);
  // The op is created all the same, with the caller's maps.
  ASSERT_FALSE(block->empty());
  auto created = dyn_cast<MatmulOp>(&block->back());
  ASSERT_TRUE(created);
  EXPECT_EQ(created.getIndexingMaps(), defaults);
}

TEST_F(ContractionTest, BatchViewsAndTheirClassTests) {
  // With d0 as the batch of 2, A reads as {0, 3, 1}, which gives d3 = 8 and d1 = 4. B then
  // supplies d2 = 16, and the output is 2x4x16.
  Value a = value(tensor({2, 8, 4})), b = value(tensor({2, 8, 16})), c = value(tensor({2, 4, 16}));
  auto unsignedCast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  BatchMatmulTransposeAOp view = BatchMatmulTransposeAOp::create(
      builder, loc(), TypeRange(tensor({2, 4, 16})), ValueRange{a, b}, ValueRange(c), unsignedCast);
  ASSERT_TRUE(view);
  Operation* op = view.getOperation();
  EXPECT_TRUE(isa<BatchMatmulOp>(op));
  EXPECT_FALSE(isa<BatchMatmulTransposeBOp>(op));
  EXPECT_FALSE(isa<MatmulTransposeAOp>(op));
  EXPECT_EQ(cast<BatchMatmulOp>(op).getCast(), TypeFn::cast_unsigned);
  EXPECT_TRUE(succeeded(verify(op)));
  // A matmul is never a batch view, whatever its maps.
  MatmulOp plain = matmul();
  EXPECT_FALSE(isa<BatchMatmulTransposeAOp>(plain.getOperation()));
  // The class test accepts a null pointer and answers false, so it can be asked without a check
  // beforehand.
  EXPECT_FALSE(BatchMatmulTransposeAOp::classof(nullptr));
  // Only result positions are compared by the view's map test.
  EXPECT_TRUE(
      MatmulTransposeAOp::isDefaultIndexingMaps(mapsAttr(&context, 4, {{2, 0}, {2, 1}, {0, 1}})));
  // Entry 1 is the map of B. Its last two results are {2, 3} in place of the default {3, 2}, with
  // the batch dim still in front.
  EXPECT_EQ(BatchMatmulTransposeBOp::getDefaultIndexingMaps(builder)[1],
            mapOf(&context, 4, {0, 2, 3}));
}

//===----------------------------------------------------------------------===//
// batch_matmul, batch_reduce_matmul, contract
//===----------------------------------------------------------------------===//

TEST_F(ContractionTest, BatchMatmulCollectiveBuildLeavesCountsAndMapsUnset) {
  Value a = value(tensor({2, 4, 8})), b = value(tensor({2, 8, 16})), c = value(tensor({2, 4, 16}));
  // This local hides the function template `cast` for the rest of the test, so a `cast<...>` call
  // cannot be written below it.
  auto cast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  // This overload takes inputs and outputs in one range and is not told where the inputs end. It
  // therefore cannot fill in anything that depends on the split.
  BatchMatmulOp op = BatchMatmulOp::create(builder, loc(), TypeRange(tensor({2, 4, 16})),
                                           ValueRange{a, b, c}, cast);
  ASSERT_TRUE(op);
  // Three operands are attached while the segments add up to zero. The test reads the raw
  // properties for this reason and neither verifies nor prints the op.
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{0, 0}));
  EXPECT_FALSE(op.getProperties().indexing_maps);
  EXPECT_EQ(op.getCast(), TypeFn::cast_unsigned);
  EXPECT_TRUE(op->getRegion(0).empty());
}

TEST_F(ContractionTest, BatchReduceMatmulKeepsCallerMapsAndHonoursCast) {
  Value a = value(tensor({2, 8, 4}, i32())), b = value(tensor({2, 8, 16}, i32()));
  Value c = value(tensor({4, 16}));
  // A is 2x8x4, so {0, 3, 1} binds d0 to 2, d3 to 8 and d1 to 4. The output map {1, 2} then gives
  // 4x16.
  ArrayAttr transposed = mapsAttr(&context, 4, {{0, 3, 1}, {0, 3, 2}, {1, 2}});
  auto cast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  BatchReduceMatmulOp op = BatchReduceMatmulOp::create(
      builder, loc(), TypeRange(tensor({4, 16})), ValueRange{a, b}, ValueRange(c), cast,
      {builder.getNamedAttr("indexing_maps", transposed)});
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getIndexingMaps(), transposed);
  EXPECT_TRUE(op.hasUserDefinedMaps());
  EXPECT_EQ(payloadOps(op).front(), "numra.uitofp");
  EXPECT_TRUE(succeeded(verify(op.getOperation())));
  BrivelOp structured(op.getOperation());
  SmallVector<unsigned> reductions;
  structured.getReductionDims(reductions);
  // The reductions are the dims missing from the output map: of d0 to d3 it names d1 and d2, which
  // leaves the batch dim d0 and the shared dim d3.
  EXPECT_EQ(reductions, (SmallVector<unsigned>{0, 3}));
}

TEST_F(ContractionTest, ContractIteratorsFollowTheOutputMap) {
  Value a = value(tensor({4, 8})), v = value(tensor({8})), o = value(tensor({4, 3}));
  // The maps bind d0 to 4, d1 to 8 and d2 to 3. d2 occurs in the output alone, and the shapes
  // still verify because the init supplies its extent.
  ArrayAttr maps = mapsAttr(&context, 3, {{0, 1}, {1}, {0, 2}});
  ContractOp op = ContractOp::create(builder, loc(), ValueRange{a, v}, ValueRange(o), maps);
  ASSERT_TRUE(op);
  // A dim is parallel when the output map names it and a reduction otherwise. Here d1 is the one
  // left out, so it is reduced, while d2 counts as parallel though no input uses it.
  EXPECT_EQ(op.getIteratorTypesArray(),
            (SmallVector<utils::IteratorType>{utils::IteratorType::parallel,
                                              utils::IteratorType::reduction,
                                              utils::IteratorType::parallel}));
  EXPECT_TRUE(succeeded(verify(op.getOperation())));
  BrivelOp structured(op.getOperation());
  // An op without a library name answers with this fixed text, so callers cannot detect the case
  // by testing for an empty string.
  EXPECT_EQ(structured.getLibraryCallName(), "op_has_no_registered_library_name");
  EXPECT_TRUE(structured.hasUserDefinedMaps());
  EXPECT_TRUE(structured.hasDynamicIndexingMaps());
  // lhs and rhs are operands 0 and 1 whatever the maps say.
  auto contraction = cast<ContractionOpInterface>(op.getOperation());
  EXPECT_EQ(contraction.lhs(), a);
  EXPECT_EQ(contraction.rhs(), v);
}

//===----------------------------------------------------------------------===//
// Named contractions
//===----------------------------------------------------------------------===//

TEST_F(ContractionTest, NamedMapsAreCachedOnTheFirstQuery) {
  Value v = value(tensor({8})), s = value(tensor({}));
  DotOp dot = DotOp::create(builder, loc(), ValueRange{v, v}, ValueRange(s));
  ASSERT_TRUE(dot);
  // Building the op does not write the cache. This must be checked before the first query, since
  // getIndexingMaps adds the attribute to the op it is asked about.
  EXPECT_FALSE(dot->getDiscardableAttr("brivel.memoized_indexing_maps"));
  ArrayAttr first = dot.getIndexingMaps();
  EXPECT_EQ(first, mapsAttr(&context, 1, {{0}, {0}, {}}));
  EXPECT_EQ(dot->getDiscardableAttr("brivel.memoized_indexing_maps"), Attribute(first));
  EXPECT_EQ(dot.getIndexingMaps(), first);
  // Another array is answered unchanged; a value of another kind replaced.
  ArrayAttr other = mapsAttr(&context, 1, {{0}, {0}, {0}});
  // The planted array gives the rank-0 output a result, which does not fit a dot. It is answered
  // anyway, because the cache is checked for its kind and not for its content.
  dot->setAttr("brivel.memoized_indexing_maps", other);
  EXPECT_EQ(dot.getIndexingMaps(), other);
  dot->setAttr("brivel.memoized_indexing_maps", builder.getI64IntegerAttr(0));
  EXPECT_EQ(dot.getIndexingMaps(), first);
  // Printing leaves the cache out.
  EXPECT_EQ(printOp(dot).find("memoized"), std::string::npos) << printOp(dot);
}

TEST_F(ContractionTest, NamedOpMapsAndLoops) {
  TavrelContext* ctx = &context;
  Value m = value(tensor({4, 8})), mt = value(tensor({8, 4})), v = value(tensor({8}));
  Value o = value(tensor({4})), z = value(f32()), mo = value(tensor({4, 4}));
  VecmatOp vecmat = VecmatOp::create(builder, loc(), ValueRange{v, mt}, ValueRange(o));
  // The single output dim is d0. The vector reads d1, and the 8x4 matrix reads {1, 0}, so d1 is 8
  // and d0 is 4.
  EXPECT_EQ(vecmat.getIndexingMaps(), mapsAttr(ctx, 2, {{1}, {1, 0}, {0}}));
  QuantizedMatmulOp quantized =
      QuantizedMatmulOp::create(builder, loc(), ValueRange{m, mt, z, z}, ValueRange(mo));
  // The two scalar inputs get maps without results, which keeps one map per operand: five maps for
  // four inputs and one output.
  EXPECT_EQ(quantized.getIndexingMaps(), mapsAttr(ctx, 3, {{0, 2}, {2, 1}, {}, {}, {0, 1}}));
  EXPECT_EQ(quantized.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{4, 1}));
  EXPECT_TRUE(succeeded(verify(quantized.getOperation())));
  // Two subtractions come before the product and the sum that an f32 matmul has.
  EXPECT_EQ(payloadOps(quantized),
            (std::vector<std::string>{"numra.subf", "numra.subf", "numra.mulf", "numra.addf",
                                      "brivel.yield"}));

  BrivelOp q(quantized.getOperation());
  // The payload block has one argument per operand, scalars included, so the five arguments split
  // into four for inputs and one for the output.
  EXPECT_EQ(q.getRegionInputArgs().size(), 4u);
  EXPECT_EQ(q.getRegionOutputArgs().size(), 1u);
  EXPECT_FALSE(q.isSingleInputOutput());
  EXPECT_EQ(q.getRank(&quantized->getOpOperand(2)), 0);
  // The op multiplies matrices, but its four inputs do not fit the two-operand form of a
  // contraction. Both the interface and the structural test must say no.
  EXPECT_FALSE(isa<ContractionOpInterface>(quantized.getOperation()));
  EXPECT_FALSE(isaContractionOpInterface(q));
  EXPECT_FALSE(q.hasUserDefinedMaps());
  EXPECT_FALSE(q.hasDynamicIndexingMaps());

  Value s = value(tensor({}));
  BrivelOp dot(DotOp::create(builder, loc(), ValueRange{v, v}, ValueRange(s)).getOperation());
  // The dot has one loop and it is a reduction, so the counts and the loop predicates have to
  // agree with each other.
  EXPECT_EQ(dot.getNumLoops(), 1u);
  EXPECT_EQ(dot.getNumParallelLoops(), 0u);
  EXPECT_TRUE(dot.hasSingleReductionLoop());
  EXPECT_FALSE(dot.isAllParallelLoops());
  EXPECT_TRUE(isa<ContractionOpInterface>(dot.getOperation()));
  // matmul has one reduction among three loops: not a single-reduction op.
  EXPECT_FALSE(BrivelOp(matmul().getOperation()).hasSingleReductionLoop());
}

TEST_F(ContractionTest, RegionBuilderOfEveryOpIsItsOwn) {
  // The builder gets no insertion point here. The ops still have to appear in `blk`, so each
  // payload builder must position it in the block that it is given.
  ImplicitLocOpBuilder b(loc(), &context);
  struct Case {
    PayloadRegionBuilderFn fn;
    unsigned args;
  };
  // The argument count is the number of inputs plus outputs: three for two inputs and an init,
  // five for the quantized op with its two extra scalars.
  Case cases[] = {{MatmulOp::getRegionBuilder(), 3},
                  {BatchMatmulOp::getRegionBuilder(), 3},
                  {BatchReduceMatmulOp::getRegionBuilder(), 3},
                  {ContractOp::getRegionBuilder(), 3},
                  {DotOp::getRegionBuilder(), 3},
                  {Mmt4DOp::getRegionBuilder(), 3},
                  {QuantizedMatmulOp::getRegionBuilder(), 5}};
  for (const Case& c : cases) {
    ASSERT_TRUE(bool(c.fn));
    Region payload;
    Block& blk = payload.emplaceBlock();
    for (unsigned i = 0; i < c.args; ++i)
      blk.addArgument(f32(), loc());
    c.fn(b, blk, {}, nullptr);
    // With a null emitter, a wrong argument count would pass silently and leave the block empty.
    // This assertion catches that, and it also protects the back() below.
    ASSERT_FALSE(blk.empty());
    EXPECT_EQ(blk.back().getName().getStringRef(), "brivel.yield");
  }
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

TEST_F(ContractionTest, EffectsFollowTheOperandKinds) {
  MatmulOp onTensors = matmul();
  // The vector is shared by both queries. The first must leave it empty, or its entries would show
  // up in the comparison for the buffer op.
  SmallVector<MemoryEffects::EffectInstance> effects;
  cast<MemoryEffectOpInterface>(onTensors.getOperation()).getEffects(effects);
  EXPECT_TRUE(effects.empty());
  // Without memory effects of its own, the tensor op can be speculated as far as the ops in its
  // payload allow it.
  EXPECT_EQ(cast<ConditionallySpeculatable>(onTensors.getOperation()).getSpeculatability(),
            Speculation::RecursivelySpeculatable);

  MatmulOp onBuffers = matmul(/*buffers=*/true);
  cast<MemoryEffectOpInterface>(onBuffers.getOperation()).getEffects(effects);
  std::vector<std::pair<bool, unsigned>> seen; // (is write, operand)
  // Each effect is flattened to a pair that can be compared and printed. An effect without an
  // operand gets the largest unsigned number, which cannot be mistaken for a real operand here.
  for (const MemoryEffects::EffectInstance& e : effects)
    seen.push_back({isa<MemoryEffects::Write>(e.getEffect()),
                    e.getOpOperand() ? e.getOpOperand()->getOperandNumber() : ~0u});
  // The order is part of the check: inputs 0 and 1 are read, then init 2 is read and written. The
  // init needs both because the payload adds to the value already in the buffer.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned>>{
                      {false, 0}, {false, 1}, {false, 2}, {true, 2}}));
  // Running the buffer op early would make its write visible, so speculation is refused whatever
  // the payload contains.
  EXPECT_EQ(cast<ConditionallySpeculatable>(onBuffers.getOperation()).getSpeculatability(),
            Speculation::NotSpeculatable);
}

} // namespace
