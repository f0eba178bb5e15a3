//===- aggregate_winograd_test.cpp - The Winograd transforms from code ----===//
//
// The variant functions, the builders of the three transform classes, their
// property hooks and bytecode form, and the tiling answers a client asks
// for directly.
//
//===----------------------------------------------------------------------===//
#include "aggregate_test_support.h"

#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace aggregate_test {
namespace {

// Checks the three Winograd transform ops through their C++ interface: conversion between variants
// and (m, r) pairs, building, property access, bytecode and tiling. Ops are built on block
// arguments of the fixture, or parsed from text for the bytecode test, and then queried directly
// without running a pass. Rejected input is judged by the last message the fixture's diagnostic
// handler captured, so the order of failing calls and `errors().back()` matters. Shapes follow one
// rule: a variant with output size m and kernel size r works on square tiles of side m + r - 1.
class WinogradTest : public AggregateTest {
protected:
  SmallVector<OpFoldResult> indices(ArrayRef<int64_t> values) {
    SmallVector<OpFoldResult> result;
    for (int64_t v : values)
      result.push_back(builder.getIndexAttr(v));
    return result;
  }
};

// A pair maps to a variant only as a whole and in order: (3, 2) is refused although (2, 3) is
// known, and (4, 5) although 4 and 5 each occur in a known pair. The way back is checked only
// where a variant exists, because there is nothing to dereference otherwise.
TEST_F(WinogradTest, VariantFunctions) {
  struct Case {
    int64_t m, r;
    std::optional<WinogradConv2DFmr> fmr;
  } cases[] = {
      {2, 3, WinogradConv2DFmr::F_2_3},
      {4, 3, WinogradConv2DFmr::F_4_3},
      {2, 5, WinogradConv2DFmr::F_2_5},
      {3, 2, std::nullopt},
      {4, 5, std::nullopt},
      {0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + ", " + std::to_string(c.r));
    EXPECT_EQ(getWinogradConv2DFmr(c.m, c.r), c.fmr);
    if (c.fmr) {
      EXPECT_EQ(getFmrFromWinogradConv2DFmr(*c.fmr), std::make_pair(c.m, c.r));
    }
  }
}

// The filter is 2x3x3x5, with two filters of 3x3 and five channels. F_2_3 gives tiles of side 2 +
// 3 - 1 = 4, hence the 4x4x5x2 destination, where the channel comes before the filter index.
TEST_F(WinogradTest, BuildersOfTheFilterTransform) {
  Value f = value(tensor({2, 3, 3, 5})), o = value(tensor({4, 4, 5, 2}));
  Type resultType = o.getType();
  auto attr = WinogradConv2DFmrAttr::get(&context, WinogradConv2DFmr::F_2_3);
  ImplicitLocOpBuilder implicit(loc(), builder);
  WinogradFilterTransformOp::Properties props;
  props.fmr = attr;
  NamedAttribute named(builder.getStringAttr("fmr"), attr);

  // The variant arrives as an attribute, as an enum value, in a named attribute list and in a
  // ready property struct. The last two forms also take the operands as one flat range, so their
  // order, filter then destination, is what assigns the roles.
  WinogradFilterTransformOp ops[] = {
      WinogradFilterTransformOp::create(builder, loc(), resultType, f, o, attr),
      WinogradFilterTransformOp::create(builder, loc(), TypeRange(resultType), f, o, attr),
      WinogradFilterTransformOp::create(implicit, resultType, f, o, WinogradConv2DFmr::F_2_3),
      WinogradFilterTransformOp::create(implicit, TypeRange(resultType), f, o,
                                        WinogradConv2DFmr::F_2_3),
      WinogradFilterTransformOp::create(builder, loc(), TypeRange(resultType), ValueRange{f, o},
                                        ArrayRef(named)),
      WinogradFilterTransformOp::create(builder, loc(), TypeRange(resultType), ValueRange{f, o},
                                        props),
  };
  for (WinogradFilterTransformOp op : ops) {
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getFilter(), f);
    EXPECT_EQ(op.getOutput(), o);
    EXPECT_EQ(op.getFmr(), WinogradConv2DFmr::F_2_3);
    EXPECT_EQ(op.getFmrAttr(), attr);
    EXPECT_EQ(op.getFilterOperandType(), cast<ShapedType>(f.getType()));
    EXPECT_TRUE(succeeded(verify(op.getOperation())));
  }
  // The setter changes the property in place and does not look at the shapes. The mismatch shows
  // only on the next verify: F_4_3 needs side 4 + 3 - 1 = 6, but the destination still has 4.
  ops[0].setFmr(WinogradConv2DFmr::F_4_3);
  EXPECT_EQ(ops[0].getFmr(), WinogradConv2DFmr::F_4_3);
  // The F_4_3 filter needs a 6 x 6 destination.
  EXPECT_TRUE(failed(verify(ops[0].getOperation())));
  EXPECT_EQ(errors().back(),
            "'brivel.winograd_filter_transform' op the output shape is not expected");
}

// Building from a bare attribute list succeeds even when `fmr` is absent, which leaves a null
// property. The verifier is what reports it, so code that creates ops this way must verify before
// reading the variant.
TEST_F(WinogradTest, CollectiveBuildWithoutAttributesHasNoVariant) {
  Value i = value(tensor({1, 10, 10, 5})), o = value(tensor({4, 4, 4, 4, 1, 5}));
  auto op = WinogradInputTransformOp::create(builder, loc(), TypeRange(o.getType()),
                                             ValueRange{i, o}, ArrayRef<NamedAttribute>());
  ASSERT_TRUE(op);
  EXPECT_FALSE(op.getFmrAttr());
  EXPECT_TRUE(failed(verify(op.getOperation())));
  EXPECT_EQ(errors().back(), "'brivel.winograd_input_transform' op requires attribute 'fmr'");

  // The adaptor check runs without an operation, on a location and a property struct alone. It
  // also gets no operands here, and the missing attribute is still the error reported.
  WinogradOutputTransformOp::Properties empty;
  WinogradOutputTransformOpAdaptor adaptor(ValueRange(), DictionaryAttr(), empty);
  EXPECT_TRUE(failed(adaptor.verify(loc())));
  EXPECT_EQ(errors().back(), "'brivel.winograd_output_transform' op requires attribute 'fmr'");
}

TEST_F(WinogradTest, PropertyHooks) {
  using Properties = WinogradInputTransformOp::Properties;
  Properties props;
  // With no property set the conversion yields a null attribute, not an empty dictionary.
  EXPECT_FALSE(WinogradInputTransformOp::getPropertiesAsAttr(&context, props));
  auto emit = [&]() { return tavrel::emitError(loc()); };
  // The variant is kept as a 32-bit integer, as the `2 : i32` text further down shows, so an i64
  // value is rejected and `props` stays unset.
  Attribute wrong = builder.getDictionaryAttr(
      {NamedAttribute(builder.getStringAttr("fmr"), IntegerAttr::get(i64(), 1))});
  EXPECT_TRUE(failed(WinogradInputTransformOp::setPropertiesFromAttr(props, wrong, emit)));
  EXPECT_EQ(errors().back(), "Invalid attribute `fmr` in property conversion: 1 : i64");
  EXPECT_FALSE(props.fmr);

  auto f25 = WinogradConv2DFmrAttr::get(&context, WinogradConv2DFmr::F_2_5);
  WinogradInputTransformOp::setInherentAttr(props, "fmr", f25);
  EXPECT_EQ(props.fmr, f25);
  EXPECT_EQ(text(WinogradInputTransformOp::getPropertiesAsAttr(&context, props)),
            "{fmr = 2 : i32}");
  // A name that is not a property of this op gives a null result instead of an error.
  EXPECT_FALSE(WinogradInputTransformOp::getInherentAttr(&context, props, "dimension"));
  // A string, even one naming a variant, clears the property.
  WinogradInputTransformOp::setInherentAttr(props, "fmr", builder.getStringAttr("F_2_5"));
  EXPECT_FALSE(props.fmr);
  NamedAttrList list;
  // A null property adds no entry, so the list does not end up holding a name with a null value.
  WinogradInputTransformOp::populateInherentAttrs(&context, props, list);
  EXPECT_TRUE(list.empty());
}

TEST_F(WinogradTest, ReadPropertiesWantsAVariantAttribute) {
  OperationState good(loc(), WinogradOutputTransformOp::getOperationName());
  // The reader hands out a single attribute and fails on further reads, so success also shows that
  // the op reads no more than its one property.
  OneAttributeReader variant(&context,
                             WinogradConv2DFmrAttr::get(&context, WinogradConv2DFmr::F_4_3));
  ASSERT_TRUE(succeeded(WinogradOutputTransformOp::readProperties(variant, good)));
  EXPECT_EQ(good.getOrAddProperties<WinogradOutputTransformOp::Properties>().fmr.getValue(),
            WinogradConv2DFmr::F_4_3);

  OperationState bad(loc(), WinogradOutputTransformOp::getOperationName());
  // Being an i32 is not enough: 3 has the right width but names no variant, so the typed read
  // fails and the message quotes the attribute it got.
  OneAttributeReader outOfRange(&context, IntegerAttr::get(i32(), 3));
  EXPECT_TRUE(failed(WinogradOutputTransformOp::readProperties(outOfRange, bad)));
  EXPECT_EQ(errors().back(), "expected tavrel::brivel::WinogradConv2DFmrAttr, but got: 3 : i32");
}

TEST_F(WinogradTest, BytecodeKeepsTheVariantAtBothVersions) {
  // The three ops carry different variants, so a mix-up between them would show. F_4_3 has side 6.
  // The F_2_3 input has side 4 and (10 - 2) / 2 = 4 tiles each way. The F_2_5 output has side 6,
  // and its 2x3 tiles of 2x2 results make 4x6. The `tag` is a plain attribute outside the
  // properties and has to survive as well.
  ASSERT_TRUE(parse(R"(
    func.func @f(%f: tensor<2x3x3x5xf32>, %fo: tensor<6x6x5x2xf32>,
                 %i: tensor<1x10x10x5xf32>, %io: tensor<4x4x4x4x1x5xf32>,
                 %v: tensor<6x6x2x3x1x8xf32>, %vo: tensor<1x4x6x8xf32>) {
      %0 = brivel.winograd_filter_transform fmr(F_4_3) ins(%f : tensor<2x3x3x5xf32>) outs(%fo : tensor<6x6x5x2xf32>) -> tensor<6x6x5x2xf32>
      %1 = brivel.winograd_input_transform {tag} fmr(F_2_3) ins(%i : tensor<1x10x10x5xf32>) outs(%io : tensor<4x4x4x4x1x5xf32>) -> tensor<4x4x4x4x1x5xf32>
      %2 = brivel.winograd_output_transform fmr(F_2_5) ins(%v : tensor<6x6x2x3x1x8xf32>) outs(%vo : tensor<1x4x6x8xf32>) -> tensor<1x4x6x8xf32>
      func.return
    })"));
  std::string original = print(module.get());
  // The printed forms are compared because reading creates a new module, whose operations are
  // distinct from the first ones.
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE("version " + std::to_string(version));
    OwningOpRef<Operation*> read = roundTripBytecode(version);
    ASSERT_TRUE(read);
    EXPECT_EQ(print(read.get()), original);
  }
}

TEST_F(WinogradTest, LoopsAndIterationDomains) {
  // Only the third destination dimension is dynamic, so one domain size has to be computed at run
  // time while the other five stay constants.
  int64_t dyn = ShapedType::kDynamic;
  Value i = value(tensor({1, 10, 10, 5})), o = value(tensor({4, 4, dyn, 4, 1, 5}));
  auto input =
      WinogradInputTransformOp::create(builder, loc(), o.getType(), i, o, WinogradConv2DFmr::F_2_3);
  auto filter = WinogradFilterTransformOp::create(
      builder, loc(), tensor({4, 4, 5, 2}), value(tensor({2, 3, 3, 5})),
      value(tensor({4, 4, 5, 2})), WinogradConv2DFmr::F_2_3);
  auto output = WinogradOutputTransformOp::create(
      builder, loc(), tensor({1, 4, 6, 8}), value(tensor({4, 4, 2, 3, 1, 8})),
      value(tensor({1, 4, 6, 8})), WinogradConv2DFmr::F_2_3);
  // The loop count does not always follow the result. The output transform has six loops, the rank
  // of its value operand, although its result has rank 4; the input transform has six from its
  // destination, although its input has rank 4.
  SmallVector<utils::IteratorType> four(4, utils::IteratorType::parallel);
  SmallVector<utils::IteratorType> six(6, utils::IteratorType::parallel);
  EXPECT_EQ(filter.getLoopIteratorTypes(), four);
  EXPECT_EQ(input.getLoopIteratorTypes(), six);
  EXPECT_EQ(output.getLoopIteratorTypes(), six);

  // The input transform's domain is its destination; the dynamic tileH is a
  // dim query of it.
  builder.setInsertionPoint(input.getOperation());
  // This call may create ops at the insertion point. Placing it before the transform puts the dim
  // query ahead of the op, where a tiling client would use it.
  SmallVector<Range> domain = input.getIterationDomain(builder);
  ASSERT_EQ(domain.size(), 6u);
  for (size_t k = 0; k < domain.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(domain[k].offset, OpFoldResult(builder.getIndexAttr(0)));
    EXPECT_EQ(domain[k].stride, OpFoldResult(builder.getIndexAttr(1)));
    if (k == 2) {
      auto size = domain[k].size.dyn_cast<Value>();
      ASSERT_TRUE(size);
      auto dim = dyn_cast<tensor::DimOp>(size.getDefiningOp());
      ASSERT_TRUE(dim);
      EXPECT_EQ(dim.getOperation()->getOperand(0), o);
    } else {
      EXPECT_TRUE(domain[k].size.is<Attribute>());
    }
  }
}

TEST_F(WinogradTest, FilterTileAndItsPosition) {
  auto op = WinogradFilterTransformOp::create(
      builder, loc(), tensor({4, 4, 16, 8}), value(tensor({8, 3, 3, 16})),
      value(tensor({4, 4, 16, 8})), WinogradConv2DFmr::F_2_3);
  builder.setInsertionPoint(op.getOperation());
  // The loops run over the filter operand's dimensions: filter index, height, width, channel. This
  // tile takes filters 2 and 3, the whole 3x3 kernel, and channels 4 to 7.
  SmallVector<OpFoldResult> offsets = indices({2, 0, 0, 4}), sizes = indices({2, 3, 3, 4});
  // The result number is not consulted: the one result has this position.
  SmallVector<OpFoldResult> resultOffsets, resultSizes;
  // The first two result dimensions are the transformed tile, taken whole: offset 0, size 4. The
  // other two are the channel and filter loops in swapped order, so offsets (2, 0, 0, 4) become
  // (0, 0, 4, 2) and sizes (2, 3, 3, 4) become (4, 4, 4, 2).
  ASSERT_TRUE(
      succeeded(op.getResultTilePosition(builder, 7, offsets, sizes, resultOffsets, resultSizes)));
  // Unwraps entries as integer attributes, so it works only on static offsets and sizes, which
  // constant input gives here.
  auto ints = [](ArrayRef<OpFoldResult> list) {
    std::vector<int64_t> values;
    for (OpFoldResult ofr : list)
      values.push_back(cast<IntegerAttr>(ofr.get<Attribute>()).getValue().getSExtValue());
    return values;
  };
  EXPECT_EQ(ints(resultOffsets), (std::vector<int64_t>{0, 0, 4, 2}));
  EXPECT_EQ(ints(resultSizes), (std::vector<int64_t>{4, 4, 4, 2}));

  FailureOr<TilingResult> tiled = op.getTiledImplementation(builder, offsets, sizes);
  ASSERT_TRUE(succeeded(tiled));
  // The slices come in operand order, filter before destination, and the casts below rely on it.
  ASSERT_EQ(tiled->generatedSlices.size(), 2u);
  auto filterSlice = cast<tensor::ExtractSliceOp>(tiled->generatedSlices[0]);
  auto destSlice = cast<tensor::ExtractSliceOp>(tiled->generatedSlices[1]);
  EXPECT_EQ(filterSlice.getSource(), op.getFilter());
  EXPECT_EQ(destSlice.getSource(), op.getOutput());
  EXPECT_EQ(filterSlice.getType(), tensor({2, 3, 3, 4}));
  EXPECT_EQ(destSlice.getType(), tensor({4, 4, 4, 2}));
  ASSERT_EQ(tiled->tiledOps.size(), 1u);
  // The tiled op must keep the variant, since its 4x4 destination slice verifies only with a
  // matching one.
  auto clone = cast<WinogradFilterTransformOp>(tiled->tiledOps[0]);
  EXPECT_EQ(clone.getFmr(), WinogradConv2DFmr::F_2_3);
  EXPECT_EQ(tiled->tiledValues[0].getType(), tensor({4, 4, 4, 2}));
  EXPECT_TRUE(succeeded(verify(clone.getOperation())));
  // No affine.apply: the filter transform needs none.
  for (Operation& o : *block)
    EXPECT_FALSE(isa<affine::AffineApplyOp>(&o));
}

TEST_F(WinogradTest, TilingRefusesRequestsThatDoNotFitTheLoops) {
  auto op = WinogradOutputTransformOp::create(
      builder, loc(), tensor({1, 4, 6, 8}), value(tensor({4, 4, 2, 3, 1, 8})),
      value(tensor({1, 4, 6, 8})), WinogradConv2DFmr::F_2_3);
  builder.setInsertionPoint(op.getOperation());
  // A refused request must leave the IR as it was, so the op names are recorded before the calls
  // and compared after them.
  std::vector<std::string> before = blockOpNames();
  // Four entries would fit the result's rank, but this op has six loops, so both queries have to
  // refuse them.
  SmallVector<OpFoldResult> four = indices({0, 0, 0, 0});
  SmallVector<OpFoldResult> resultOffsets, resultSizes;
  EXPECT_TRUE(failed(op.getTiledImplementation(builder, four, four)));
  EXPECT_TRUE(failed(op.getResultTilePosition(builder, 0, four, four, resultOffsets, resultSizes)));
  // An op whose variant is not one of the cases is refused too.
  op.getProperties().fmr = WinogradConv2DFmrAttr(IntegerAttr::get(i32(), 7));
  // Six entries match the loop count, which leaves the unknown variant 7 as the reason for the
  // failure.
  SmallVector<OpFoldResult> six = indices({0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(failed(op.getTiledImplementation(builder, six, six)));
  EXPECT_EQ(blockOpNames(), before);
  // Refusal is signalled only by the returned failure, with no diagnostic, so a client can try a
  // tiling without producing error output.
  EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace aggregate_test
