//===- FillOps.cpp - brivel.fill and brivel.fill_rng_2d -------------------===//
//
// Two named ops that write their output without reading it. brivel.fill
// stores its scalar input into every element, over one parallel loop per
// output dimension. brivel.fill_rng_2d fills a 2-D output with numbers drawn
// from [min, max) by a linear congruential generator seeded per element;
// its maps are cached on the op.
//
//===----------------------------------------------------------------------===//

#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

namespace {
/// Reports a payload block of the wrong size; true when it fits.
bool checkPayloadArguments(Block &block, unsigned expected, StringRef opName,
                           function_ref<InFlightDiagnostic()> emitError) {
  if (block.getNumArguments() == expected)
    return true;
  if (emitError)
    emitError() << opName << " regionBuilder expects " << expected << " args, got "
                << block.getNumArguments();
  return false;
}

/// The loops of an op that writes every element of its first output: one
/// parallel loop per dimension (none for vectors and non-shaped types).
unsigned getOutputLoopCount(Operation *op, int64_t numInits) {
  if (numInits == 0)
    return 0;
  unsigned numOperands = op->getNumOperands();
  Value init = op->getOperand(numOperands - unsigned(numInits));
  return getLoopRankOfType(init.getType());
}
} // namespace

/// Scalars, vectors and rank-0 operands take the map without results; the
/// others the identity over the loops.
ArrayAttr tavrel::brivel::detail::getElementwiseFillMaps(Operation *op, unsigned numLoops) {
  TavrelContext *ctx = op->getContext();
  AffineMap scalarMap = AffineMap::get(numLoops, 0, {}, ctx);
  AffineMap tensorMap = AffineMap::getMultiDimIdentityMap(numLoops, ctx);
  SmallVector<Attribute, 4> maps;
  for (Value operand : op->getOperands())
    maps.push_back(AffineMapAttr::get(getLoopRankOfType(operand.getType()) ? tensorMap
                                                                             : scalarMap));
  return ArrayAttr::get(ctx, maps);
}

//===----------------------------------------------------------------------===//
// brivel.fill
//===----------------------------------------------------------------------===//

BRIVEL_DEFINE_NAMED_OP_HOOKS(FillOp)

unsigned FillOp::getNumRegionArgs() { return 2; }

void FillOp::regionBuilder(ImplicitLocOpBuilder &b, Block &block, ArrayRef<NamedAttribute>,
                           function_ref<InFlightDiagnostic()> emitError) {
  if (!checkPayloadArguments(block, getNumRegionArgs(), getOperationName(), emitError))
    return;
  RegionBuilderHelper helper(b, block);
  helper.yieldOutputs(ValueRange(block.getArgument(0)));
}

SmallVector<utils::IteratorType> FillOp::getIteratorTypesArray() {
  unsigned numLoops = getOutputLoopCount(getOperation(), getNumDpsInits());
  return SmallVector<utils::IteratorType>(numLoops, utils::IteratorType::parallel);
}

ArrayAttr FillOp::getIndexingMaps() {
  return getElementwiseFillMaps(getOperation(),
                                getOutputLoopCount(getOperation(), getNumDpsInits()));
}

//===----------------------------------------------------------------------===//
// brivel.fill_rng_2d
//===----------------------------------------------------------------------===//

BRIVEL_DEFINE_NAMED_OP_HOOKS(FillRng2DOp)

unsigned FillRng2DOp::getNumRegionArgs() { return 4; }

void FillRng2DOp::regionBuilder(ImplicitLocOpBuilder &b, Block &block, ArrayRef<NamedAttribute>,
                                function_ref<InFlightDiagnostic()> emitError) {
  if (!checkPayloadArguments(block, getNumRegionArgs(), getOperationName(), emitError))
    return;
  RegionBuilderHelper helper(b, block);
  Type i32 = b.getI32Type(), f64 = b.getF64Type();
  Value lower = block.getArgument(0), upper = block.getArgument(1);
  Value seed = block.getArgument(2);
  Type outputType = block.getArgument(3).getType();

  // Each step stops the payload when it yields nothing (the helper has
  // reported, or could not convert).
  auto castTo = [&](Type type, Value value) {
    return value ? helper.cast(type, value, /*isUnsignedCast=*/false) : Value();
  };
  auto binary = [&](BinaryFn fn, Value lhs, Value rhs) {
    return lhs && rhs ? helper.buildBinaryFn(fn, lhs, rhs, emitError) : Value();
  };
  Value offset = castTo(f64, helper.constant("2147483647 : i64"));
  if (!offset)
    return;
  Value j = castTo(i32, helper.index(1));
  if (!j)
    return;
  Value i = castTo(i32, helper.index(0));
  if (!i)
    return;
  Value t1 = binary(BinaryFn::add, i, seed);
  if (!t1)
    return;
  Value t2 = binary(BinaryFn::mul, t1, castTo(i32, helper.constant("1103515245 : i64")));
  if (!t2)
    return;
  Value t3 = binary(BinaryFn::add, t2, castTo(i32, helper.constant("12345 : i64")));
  if (!t3)
    return;
  Value t4 = binary(BinaryFn::add, j, t3);
  if (!t4)
    return;
  Value t5 = binary(BinaryFn::mul, t4, castTo(i32, helper.constant("1103515245 : i64")));
  if (!t5)
    return;
  Value t6 = binary(BinaryFn::add, t5, castTo(i32, helper.constant("12345 : i64")));
  if (!t6)
    return;
  Value t7 = binary(BinaryFn::add, offset, castTo(f64, t6));
  if (!t7)
    return;
  Value range = binary(BinaryFn::sub, upper, lower);
  if (!range)
    return;
  Value scale = binary(BinaryFn::mul, range,
                       castTo(f64, helper.constant("2.3283063999999999E-10 : f64")));
  if (!scale)
    return;
  Value scaled = binary(BinaryFn::mul, t7, scale);
  if (!scaled)
    return;
  Value shifted = binary(BinaryFn::add, scaled, lower);
  if (!shifted)
    return;
  Value result = castTo(outputType, shifted);
  if (!result)
    return;
  helper.yieldOutputs(ValueRange(result));
}

SmallVector<utils::IteratorType> FillRng2DOp::getIteratorTypesArray() {
  return SmallVector<utils::IteratorType>(2, utils::IteratorType::parallel);
}

ArrayAttr FillRng2DOp::getIndexingMaps() {
  Operation *op = getOperation();
  if (auto cached = dyn_cast_or_null<ArrayAttr>(op->getAttr(kMemoizedIndexingMapsName)))
    return cached;
  TavrelContext *ctx = getContext();
  Attribute bound = AffineMapAttr::get(AffineMap::get(2, 0, {}, ctx));
  Attribute output = AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(2, ctx));
  ArrayAttr maps = ArrayAttr::get(ctx, {bound, bound, bound, output});
  op->setAttr(kMemoizedIndexingMapsName, maps);
  return maps;
}
