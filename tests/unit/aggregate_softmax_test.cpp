//===- aggregate_softmax_test.cpp - brivel.softmax from code --------------===//
//
// The builders and their create twins, the property hooks, the bytecode
// form, effects, result shapes, the tiling answers and the decomposition
// interface of brivel.softmax, as a client calls them.
//
//===----------------------------------------------------------------------===//
#include "aggregate_test_support.h"

#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace aggregate_test {
namespace {

using Properties = SoftmaxOp::Properties;

// Exercises brivel.softmax through its C++ interface: creation, property storage, bytecode,
// effects, folding, tiling and decomposition. The tests build ops through the fixture's builder
// and read back attributes, generated ops and diagnostics. The fixture's error list accumulates
// within a test, so expectations either count all messages so far or compare with a size taken
// beforehand. Tests that let the op create new IR first move the insertion point to the op, so
// that the new ops land in front of it.
class SoftmaxTest : public AggregateTest {
protected:
  SoftmaxOp makeSoftmax(Type inputType, Type outputType, uint64_t dimension,
                        bool withResult = true) {
    // The single result repeats the output type. An empty list gives the buffer form, and it also
    // lets tests build ops on types that would be odd as results, as these ops are not verified
    // here.
    SmallVector<Type> results;
    if (withResult)
      results.push_back(outputType);
    return SoftmaxOp::create(builder, loc(), results, value(inputType), value(outputType),
                             dimension);
  }
};

TEST_F(SoftmaxTest, BuildersStoreOperandsPropertyAndResults) {
  Value x = value(tensor({2, 16})), y = value(tensor({2, 16}));
  IntegerAttr one = builder.getI64IntegerAttr(1);
  ImplicitLocOpBuilder implicit(loc(), builder);
  Properties props;
  props.dimension = one;

  SoftmaxOp fromAttr = SoftmaxOp::create(builder, loc(), TypeRange(y.getType()), x, y, one);
  SoftmaxOp fromValue = SoftmaxOp::create(implicit, TypeRange(y.getType()), x, y, uint64_t(1));
  SoftmaxOp collective =
      SoftmaxOp::create(builder, loc(), TypeRange(y.getType()), ValueRange{x, y},
                        {NamedAttribute(builder.getStringAttr("dimension"), one)});
  SoftmaxOp fromProps =
      SoftmaxOp::create(builder, loc(), TypeRange(y.getType()), ValueRange{x, y}, props);
  // Four ways of creating the op (attribute, plain integer, generic attribute list, properties
  // struct) must lead to the same stored state. The loop applies one set of checks to all of them,
  // so a builder that forgets the property or swaps the operands fails here.
  for (SoftmaxOp op : {fromAttr, fromValue, collective, fromProps}) {
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getInput(), x);
    EXPECT_EQ(op.getOutput(), y);
    EXPECT_EQ(op.getDimension(), 1u);
    EXPECT_EQ(op.getDimensionAttr(), one);
    ASSERT_EQ(op.getOperation()->getNumResults(), 1u);
    EXPECT_EQ(op.getOperation()->getResult(0).getType(), y.getType());
    EXPECT_TRUE(succeeded(verify(op.getOperation())));
  }
  // The buffer form has no result.
  SoftmaxOp buffer = makeSoftmax(stova({8}), stova({8}), 0, /*withResult=*/false);
  EXPECT_EQ(buffer.getOperation()->getNumResults(), 0u);
  EXPECT_TRUE(succeeded(verify(buffer.getOperation())));
  // The result is optional and is modelled as a group; without it, group 0 starts at index 0 and
  // has length 0.
  EXPECT_EQ(buffer.getKoltResultIndexAndLength(0), std::make_pair(0u, 0u));
}

TEST_F(SoftmaxTest, SetDimensionMakesAnI64Attribute) {
  SoftmaxOp op = makeSoftmax(tensor({2, 3, 4}), tensor({2, 3, 4}), 0);
  // The setter takes a plain integer and has to wrap it as a 64-bit attribute, the type that the
  // verifier constraint on dimension asks for.
  op.setDimension(2);
  EXPECT_EQ(op.getDimensionAttr().getType(), i64());
  EXPECT_EQ(op.getDimension(), 2u);
  EXPECT_EQ(op.getInputOperandType(), cast<ShapedType>(tensor({2, 3, 4})));
}

TEST_F(SoftmaxTest, PropertyHooks) {
  Properties props;
  // With no field set there is nothing to store, so the hook returns a null attribute and not an
  // empty dictionary.
  EXPECT_FALSE(SoftmaxOp::getPropertiesAsAttr(&context, props));

  auto emit = [&]() { return tavrel::emitError(loc()); };
  EXPECT_TRUE(failed(SoftmaxOp::setPropertiesFromAttr(props, builder.getI64IntegerAttr(1), emit)));
  // A missing key is accepted at this stage and leaves the field null. That the attribute is
  // required is reported by the adaptor's verify, tested separately.
  EXPECT_TRUE(
      succeeded(SoftmaxOp::setPropertiesFromAttr(props, builder.getDictionaryAttr({}), emit)));
  EXPECT_FALSE(props.dimension);
  Attribute wrong = builder.getDictionaryAttr(
      {NamedAttribute(builder.getStringAttr("dimension"), builder.getStringAttr("x"))});
  EXPECT_TRUE(failed(SoftmaxOp::setPropertiesFromAttr(props, wrong, emit)));
  // Two of the three calls fail, and each failure adds one message; the accepted empty dictionary
  // adds none.
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_EQ(errors()[0], "expected DictionaryAttr to set properties");
  EXPECT_EQ(errors()[1], "Invalid attribute `dimension` in property conversion: \"x\"");

  IntegerAttr three = builder.getI64IntegerAttr(3);
  SoftmaxOp::setInherentAttr(props, "dimension", three);
  EXPECT_EQ(props.dimension, three);
  EXPECT_EQ(text(SoftmaxOp::getPropertiesAsAttr(&context, props)), "{dimension = 3 : i64}");
  EXPECT_EQ(SoftmaxOp::getInherentAttr(&context, props, "dimension"), Attribute(three));
  // An unknown name gives an empty optional, which is different from a known name whose value is
  // unset.
  EXPECT_FALSE(SoftmaxOp::getInherentAttr(&context, props, "other").has_value());
  Properties same;
  same.dimension = three;
  // The two structs are separate objects with equal contents, so the hash must depend on the
  // attribute and not on the address of the struct.
  EXPECT_EQ(SoftmaxOp::computePropertiesHash(props), SoftmaxOp::computePropertiesHash(same));
  NamedAttrList list;
  SoftmaxOp::populateInherentAttrs(&context, props, list);
  EXPECT_EQ(list.size(), 1u);

  // Another kind clears the field.
  SoftmaxOp::setInherentAttr(props, "dimension", builder.getStringAttr("x"));
  EXPECT_FALSE(props.dimension);
  // The name is known, so the optional holds a value, and it is the attribute inside that is null.
  // Dereferencing is valid only because of that.
  EXPECT_FALSE(SoftmaxOp::getInherentAttr(&context, props, "dimension")->operator bool());
}

TEST_F(SoftmaxTest, AdaptorVerifyNamesTheOp) {
  Properties props;
  // The operand range is empty on purpose: the adaptor's verify is expected to judge attributes
  // only, so a missing dimension is the one thing it can report.
  SoftmaxOpAdaptor missing(ValueRange(), DictionaryAttr(), props);
  EXPECT_TRUE(failed(missing.verify(loc())));
  // The value is present but 32 bits wide, so this reaches the type constraint instead of the
  // missing-attribute message.
  props.dimension = IntegerAttr::get(i32(), 1);
  SoftmaxOpAdaptor wrongType(ValueRange(), DictionaryAttr(), props);
  EXPECT_TRUE(failed(wrongType.verify(loc())));
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_EQ(errors()[0], "'brivel.softmax' op requires attribute 'dimension'");
  EXPECT_EQ(errors()[1], "'brivel.softmax' op attribute 'dimension' failed to satisfy "
                         "constraint: 64-bit signless integer attribute");
}

TEST_F(SoftmaxTest, BytecodeKeepsTheDimensionAtBothVersions) {
  // The input combines a tensor op with an extra attribute, a dynamic extent and dimension 1 with
  // a buffer op without a result and dimension 0. A property lost or mixed up between the two ops
  // would change the printed text.
  ASSERT_TRUE(parse(R"(
    func.func @f(%x: tensor<2x?xf32>, %y: tensor<2x8xf32>, %a: stova<4xf32>, %b: stova<4xf32>) -> tensor<2x8xf32> {
      %r = brivel.softmax {tag = 1 : i32} dimension(1) ins(%x : tensor<2x?xf32>) outs(%y : tensor<2x8xf32>) -> tensor<2x8xf32>
      brivel.softmax dimension(0) ins(%a : stova<4xf32>) outs(%b : stova<4xf32>)
      func.return %r : tensor<2x8xf32>
    })"));
  // The reference is the printed form of the parsed module, not the literal above, so differences
  // in layout do not count.
  std::string original = print(module.get());
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE("version " + std::to_string(version));
    OwningOpRef<Operation*> read = roundTripBytecode(version);
    ASSERT_TRUE(read);
    EXPECT_EQ(print(read.get()), original);
  }
}

TEST_F(SoftmaxTest, ReadPropertiesWantsAnIntegerAttribute) {
  OperationState good(loc(), SoftmaxOp::getOperationName());
  OneAttributeReader intReader(&context, builder.getI64IntegerAttr(2));
  // On success the reader's attribute ends up in the properties of the OperationState, before any
  // operation exists.
  ASSERT_TRUE(succeeded(SoftmaxOp::readProperties(intReader, good)));
  EXPECT_EQ(good.getOrAddProperties<Properties>().dimension, builder.getI64IntegerAttr(2));

  OperationState bad(loc(), SoftmaxOp::getOperationName());
  OneAttributeReader stringReader(&context, builder.getStringAttr("two"));
  EXPECT_TRUE(failed(SoftmaxOp::readProperties(stringReader, bad)));
  ASSERT_EQ(errors().size(), 1u);
  // Only the end of the message is pinned down, the part quoting the offending attribute; the text
  // before it is left open.
  EXPECT_NE(errors()[0].find(", but got: \"two\""), std::string::npos) << errors()[0];
}

TEST_F(SoftmaxTest, EffectsOnlyForBuffers) {
  struct Case {
    const char* name;
    Type type;
    size_t effects;
  } cases[] = {
      {"tensor", tensor({8}), 0},
      {"ranked buffer", stova({8}), 3},
      {"unranked buffer", UnrankedStovaType::get(f32()), 3},
  };
  // The effects are queried without creating results in any case, so the operand type is the only
  // thing that varies between the cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftmaxOp op = makeSoftmax(c.type, c.type, 0, /*withResult=*/false);
    SmallVector<MemoryEffects::EffectInstance> effects;
    op.getEffects(effects);
    // This must be an ASSERT: the checks below index entries 0 to 2 and would read past the end if
    // the list were shorter.
    ASSERT_EQ(effects.size(), c.effects);
    if (c.effects == 0)
      continue;
    Operation* operation = op.getOperation();
    EXPECT_TRUE(isa<MemoryEffects::Read>(effects[0].getEffect()));
    EXPECT_EQ(effects[0].getValue(), operation->getOperand(0));
    // The output buffer appears twice, as read and as written, in that order. The input is only
    // read.
    EXPECT_TRUE(isa<MemoryEffects::Read>(effects[1].getEffect()));
    EXPECT_EQ(effects[1].getValue(), operation->getOperand(1));
    EXPECT_TRUE(isa<MemoryEffects::Write>(effects[2].getEffect()));
    EXPECT_EQ(effects[2].getValue(), operation->getOperand(1));
  }
}

TEST_F(SoftmaxTest, ReifiedShapeTakesStaticOutputExtentsAndInputDims) {
  int64_t dyn = ShapedType::kDynamic;
  // Dimension 0 is static only in the output type and dimension 1 is dynamic in both, so the two
  // sources of an extent can be told apart.
  SoftmaxOp op = makeSoftmax(tensor({dyn, dyn}), tensor({8, dyn}), 1);
  builder.setInsertionPoint(op.getOperation());
  ReifiedRankedShapedTypeDims shapes;
  ASSERT_TRUE(succeeded(op.reifyResultShapes(builder, shapes)));
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].size(), 2u);
  // The 8 can only come from the output type, since the input has a dynamic extent there. It is
  // expected as an attribute, with no op created.
  EXPECT_EQ(shapes[0][0], OpFoldResult(builder.getIndexAttr(8)));
  auto extent = shapes[0][1].dyn_cast<Value>();
  ASSERT_TRUE(extent);
  auto dim = dyn_cast_or_null<tensor::DimOp>(extent.getDefiningOp());
  ASSERT_TRUE(dim);
  // For the extent that stays dynamic a tensor.dim is created, and it must query the input operand
  // rather than the output.
  EXPECT_EQ(dim.getOperation()->getOperand(0), op.getInput());
}

TEST_F(SoftmaxTest, FoldsAStovaCastOfItsOutputOnly) {
  Value x = value(stova({4})), source = value(stova({4}));
  Value cast = builder.create<stova::CastOp>(loc(), UnrankedStovaType::get(f32()), source)
                   .getOperation()
                   ->getResult(0);
  (void)cast;
  // This cast only forgets the static size, from 4 to dynamic, so the op can use the source of the
  // cast directly.
  Value ranked =
      builder.create<stova::CastOp>(loc(), StovaType::get({ShapedType::kDynamic}, f32()), source)
          .getOperation()
          ->getResult(0);
  SoftmaxOp op = SoftmaxOp::create(builder, loc(), TypeRange(), x, ranked, uint64_t(0));
  SmallVector<OpFoldResult> results;
  // Success with an empty result list is the convention for a fold that changed the op in place;
  // here the output operand was replaced.
  EXPECT_TRUE(succeeded(op.fold(SoftmaxOp::FoldAdaptor({}, op), results)));
  EXPECT_EQ(op.getOutput(), source);
  EXPECT_TRUE(results.empty());

  SoftmaxOp onTensors = makeSoftmax(tensor({4}), tensor({4}), 0);
  // Without a cast to absorb, fold has to report failure. Reporting success would tell a caller
  // that the op had changed.
  EXPECT_TRUE(failed(onTensors.fold(SoftmaxOp::FoldAdaptor({}, onTensors), results)));
}

TEST_F(SoftmaxTest, LoopsAndIterationDomain) {
  SoftmaxOp rank3 = makeSoftmax(tensor({2, 3, 4}), tensor({2, 3, 4}), 2);
  // The loop over the softmax dimension is a reduction and the others are parallel, so with
  // dimension 2 of rank 3 only the last entry differs.
  EXPECT_EQ(rank3.getLoopIteratorTypes(),
            (SmallVector<utils::IteratorType>{utils::IteratorType::parallel,
                                              utils::IteratorType::parallel,
                                              utils::IteratorType::reduction}));

  SoftmaxOp op =
      makeSoftmax(tensor({4, ShapedType::kDynamic}), tensor({4, ShapedType::kDynamic}), 1);
  builder.setInsertionPoint(op.getOperation());
  // Computing the domain may create constants and a tensor.dim, so the builder was placed in front
  // of the op beforehand.
  SmallVector<Range> domain = cast<TilingInterface>(op.getOperation()).getIterationDomain(builder);
  ASSERT_EQ(domain.size(), 2u);
  // One constant 0 and one constant 1, shared by both ranges.
  auto zero = domain[0].offset.dyn_cast<Value>();
  auto one = domain[0].stride.dyn_cast<Value>();
  ASSERT_TRUE(zero && one);
  EXPECT_EQ(domain[1].offset, domain[0].offset);
  EXPECT_EQ(domain[1].stride, domain[0].stride);
  EXPECT_TRUE(isa<numra::ConstantIndexOp>(zero.getDefiningOp()));
  EXPECT_EQ(cast<numra::ConstantIndexOp>(zero.getDefiningOp()).value(), 0);
  EXPECT_EQ(cast<numra::ConstantIndexOp>(one.getDefiningOp()).value(), 1);
  // A static extent stays an attribute, while the dynamic one has to be a value produced by
  // tensor.dim.
  EXPECT_EQ(domain[0].size, OpFoldResult(builder.getIndexAttr(4)));
  auto size = domain[1].size.dyn_cast<Value>();
  ASSERT_TRUE(size);
  EXPECT_TRUE(isa<tensor::DimOp>(size.getDefiningOp()));
}

TEST_F(SoftmaxTest, ResultTilePositionOnlyForResultZero) {
  SoftmaxOp op = makeSoftmax(tensor({4, 16}), tensor({4, 16}), 1);
  SmallVector<OpFoldResult> offsets = {builder.getIndexAttr(2), builder.getIndexAttr(0)};
  SmallVector<OpFoldResult> sizes = {builder.getIndexAttr(2), builder.getIndexAttr(16)};
  // The 9 is a marker: it shows that the failing call leaves the list alone, and that the
  // succeeding call replaces the contents instead of appending.
  SmallVector<OpFoldResult> resultOffsets = {builder.getIndexAttr(9)}, resultSizes;
  EXPECT_TRUE(
      failed(op.getResultTilePosition(builder, 1, offsets, sizes, resultOffsets, resultSizes)));
  EXPECT_EQ(resultOffsets.size(), 1u); // untouched
  EXPECT_TRUE(resultSizes.empty());
  ASSERT_TRUE(
      succeeded(op.getResultTilePosition(builder, 0, offsets, sizes, resultOffsets, resultSizes)));
  // Loops and result dimensions correspond one to one, so the tile position of the result is the
  // loop position unchanged.
  EXPECT_EQ(resultOffsets, offsets);
  EXPECT_EQ(resultSizes, sizes);
}

TEST_F(SoftmaxTest, TiledImplementationSlicesBothOperands) {
  SoftmaxOp op = makeSoftmax(tensor({4, 16}), tensor({4, 16}), 1);
  builder.setInsertionPoint(op.getOperation());
  SmallVector<OpFoldResult> offsets = {builder.getIndexAttr(2), builder.getIndexAttr(0)};
  // The tile takes rows 2 and 3 and the full 16 along dimension 1, because the softmax dimension
  // may not be split; the refusal test covers a size of 8.
  SmallVector<OpFoldResult> sizes = {builder.getIndexAttr(2), builder.getIndexAttr(16)};
  FailureOr<TilingResult> tiled = op.getTiledImplementation(builder, offsets, sizes);
  ASSERT_TRUE(succeeded(tiled));
  // The slices are listed input first, then output, and the casts below rely on that order.
  ASSERT_EQ(tiled->generatedSlices.size(), 2u);
  auto inputSlice = dyn_cast<tensor::ExtractSliceOp>(tiled->generatedSlices[0]);
  auto outputSlice = dyn_cast<tensor::ExtractSliceOp>(tiled->generatedSlices[1]);
  ASSERT_TRUE(inputSlice && outputSlice);
  EXPECT_EQ(inputSlice.getSource(), op.getInput());
  EXPECT_EQ(outputSlice.getSource(), op.getOutput());
  ASSERT_EQ(tiled->tiledOps.size(), 1u);
  auto clone = dyn_cast<SoftmaxOp>(tiled->tiledOps[0]);
  ASSERT_TRUE(clone);
  // The dimension number must survive tiling: the slice keeps the rank, so 1 still names the same
  // dimension.
  EXPECT_EQ(clone.getDimension(), 1u);
  EXPECT_EQ(clone.getInput(), inputSlice.getOperation()->getResult(0));
  ASSERT_EQ(tiled->tiledValues.size(), 1u);
  EXPECT_EQ(tiled->tiledValues[0].getType(), tensor({2, 16}));
}

TEST_F(SoftmaxTest, TilingRefusesWithoutCreatingAnything) {
  // The first four cases have an operand type that cannot be sliced and each must give its own
  // message. The last one is well typed but covers only 8 of 16 elements along the softmax
  // dimension, and is refused silently.
  struct Case {
    const char* name;
    Type input, output;
    int64_t sizeAlongDimension;
    const char* error; // null: no diagnostic of its own
  } cases[] = {
      {"vector input", VectorType::get({4, 16}, f32()), tensor({4, 16}), 16,
       "failed to compute input slice"},
      {"vector output", tensor({4, 16}), VectorType::get({4, 16}, f32()), 16,
       "failed to compute output slice"},
      {"unranked tensor input", UnrankedTensorType::get(f32()), tensor({4, 16}), 16,
       "failed to compute input slice"},
      {"unranked buffer input", UnrankedStovaType::get(f32()), tensor({4, 16}), 16,
       "failed to compute input slice"},
      {"partial along dimension", tensor({4, 16}), tensor({4, 16}), 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftmaxOp op = makeSoftmax(c.input, c.output, 1, /*withResult=*/false);
    // Both snapshots are taken after the op has been made, since ops and errors of earlier cases
    // are still around. A slice created before the refusal would show up as an extra name.
    std::vector<std::string> before = blockOpNames();
    size_t errorsBefore = errors().size();
    builder.setInsertionPoint(op.getOperation());
    SmallVector<OpFoldResult> offsets = {builder.getIndexAttr(0), builder.getIndexAttr(0)};
    SmallVector<OpFoldResult> sizes = {builder.getIndexAttr(2),
                                       builder.getIndexAttr(c.sizeAlongDimension)};
    EXPECT_TRUE(failed(op.getTiledImplementation(builder, offsets, sizes)));
    EXPECT_EQ(blockOpNames(), before);
    std::vector<std::string> now = errors();
    // The output cases show that the second operand is checked before the first slice is left in
    // the block, as the comparison of names above would fail otherwise.
    if (c.error) {
      ASSERT_EQ(now.size(), errorsBefore + 1);
      EXPECT_EQ(now.back(), std::string("'brivel.softmax' op ") + c.error);
    } else {
      EXPECT_EQ(now.size(), errorsBefore);
    }
    // Lists that do not match the loops are refused the same way.
    EXPECT_TRUE(failed(op.getTiledImplementation(builder, ArrayRef(offsets).take_front(1),
                                                 ArrayRef(sizes).take_front(1))));
    EXPECT_EQ(blockOpNames(), before);
  }
}

TEST_F(SoftmaxTest, DecompositionThroughTheInterfaceLeavesTheOp) {
  SoftmaxOp op = makeSoftmax(tensor({4, 8}), tensor({4, 8}), 1);
  builder.setInsertionPoint(op.getOperation());
  auto aggregated = dyn_cast<AggregatedOpInterface>(op.getOperation());
  ASSERT_TRUE(aggregated);
  FailureOr<SmallVector<Value>> values = aggregated.decomposeOperation(builder);
  ASSERT_TRUE(succeeded(values));
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ((*values)[0].getType(), tensor({4, 8}));
  // The names are compared in block order. One tensor.empty is followed by two rounds of constant,
  // fill and two generics, and brivel.softmax is still last: the decomposition inserts ahead of
  // the op and leaves its replacement to the caller.
  std::vector<std::string> names = blockOpNames();
  std::vector<std::string> expected = {
      "tensor.empty",   "numra.constant", "brivel.fill",    "brivel.generic", "brivel.generic",
      "numra.constant", "brivel.fill",    "brivel.generic", "brivel.generic", "brivel.softmax"};
  EXPECT_EQ(names, expected);
  // The builder is back where it was: before the softmax op.
  EXPECT_EQ(&*builder.getInsertionPoint(), op.getOperation());
}

TEST_F(SoftmaxTest, IteratorTypesAndMapsOfTheDecomposition) {
  // Rank 3 with dimension 1 reduced: the first map is the identity for the input, and the second
  // drops d1, giving (d0, d1, d2) -> (d0, d2).
  auto [maps, iterators] = computeIteratorTypesAndIndexingMaps(builder, 3, 1, false);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0], AffineMap::getMultiDimIdentityMap(3, &context));
  EXPECT_EQ(maps[1],
            AffineMap::get(3, 0, {getAffineDimExpr(0, &context), getAffineDimExpr(2, &context)},
                           &context));
  EXPECT_EQ(iterators, (SmallVector<utils::IteratorType>{utils::IteratorType::parallel,
                                                         utils::IteratorType::reduction,
                                                         utils::IteratorType::parallel}));
  // With the last argument true the reduced dimension still disappears from the second map, here
  // leaving no results at rank 1, but its loop is marked parallel.
  auto parallel = computeIteratorTypesAndIndexingMaps(builder, 1, 0, true);
  EXPECT_EQ(parallel.first[1].getNumResults(), 0u);
  EXPECT_EQ(parallel.second, SmallVector<utils::IteratorType>{utils::IteratorType::parallel});
}

} // namespace
} // namespace aggregate_test
