//===- BroadcastOp.cpp - brivel.broadcast ---------------------------------===//
//
// brivel.broadcast copies its input into a higher-rank init: the init
// dimensions listed in `dimensions` are added (the input repeats along
// them) and the others match the input's dimensions in order. One parallel
// loop per init dimension; the input is read through the identity without
// the added dimensions; the payload yields the input element.
//
//===----------------------------------------------------------------------===//

#include "ops/core/CopyLikeOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// Both build overloads end here; the one taking a plain integer list first wraps it in a
// DenseI64ArrayAttr.
void BroadcastOp::build(OpBuilder& builder, OperationState& state, Value input, Value init,
                        DenseI64ArrayAttr dimensions, ArrayRef<NamedAttribute> attributes) {
  buildCopyLikeOp(builder, state, input, init, getDimensionsAttrName(), dimensions, attributes);
}

void BroadcastOp::build(OpBuilder& builder, OperationState& state, Value input, Value init,
                        ArrayRef<int64_t> dimensions, ArrayRef<NamedAttribute> attributes) {
  build(builder, state, input, init, builder.getDenseI64ArrayAttr(dimensions), attributes);
}

// The attribute list is ignored because the added dimensions affect only the indexing maps, not
// the payload.
void BroadcastOp::regionBuilder(ImplicitLocOpBuilder& b, Block& block, ArrayRef<NamedAttribute>,
                                function_ref<InFlightDiagnostic()> emitError) {
  buildCopyLikePayload(b, block, "brivel.broadcast", emitError);
}

// Has to stay in step with print, or printed IR would not read back.
ParseResult BroadcastOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseCopyLikeOp(parser, result, "dimensions");
}

void BroadcastOp::print(OpAsmPrinter& p) {
  printCopyLikeOp(p, getOperation(), getDpsInputs(), getDpsInits(), getDimensionsAttrName(),
                  getDimensions());
}

// The checks run in a fixed order, since each later step indexes arrays on the strength of the
// earlier ones.
LogicalResult BroadcastOp::verify() {
  ArrayRef<int64_t> dimensions = getDimensions();
  auto inputType = cast<ShapedType>(getInput().getType());
  auto initType = cast<ShapedType>(getInit().getType());
  int64_t inputRank = inputType.getRank();
  int64_t initRank = initType.getRank();
  int64_t numAdded = int64_t(dimensions.size());
  // Together with the duplicate check below, this leaves exactly inputRank init dimensions
  // unmarked, which keeps inputDim in bounds in the last loop.
  if (inputRank + numAdded != initRank)
    return emitOpError("input rank plus added dimensions does not match init rank. input rank: ")
           << inputRank << ", dimensions size: " << numAdded << ", init rank: " << initRank;

  SmallVector<bool, 8> isAdded(size_t(initRank), false);
  for (size_t i = 0; i < dimensions.size(); ++i) {
    int64_t dim = dimensions[i];
    // Must come before isAdded is indexed, as a negative or too large dimension would read outside
    // it.
    if (dim < 0 || dim >= initRank)
      return emitOpError("dimension ") << unsigned(i) << " is out of range. expected range: [0, "
                                       << (initRank - 1) << "], got: " << dim;
    // A repeated dimension would leave more kept init dimensions than the
    // input has.
    if (isAdded[size_t(dim)])
      return emitOpError("dimension ") << unsigned(i) << " repeats an added dimension: " << dim;
    isAdded[size_t(dim)] = true;
  }

  ArrayRef<int64_t> inputShape = inputType.getShape();
  ArrayRef<int64_t> initShape = initType.getShape();
  int64_t inputDim = 0;
  // Pairs each kept init dimension with the next input dimension. For input 3x5, init 3x4x5 and
  // dimensions [1], init dim 0 meets input dim 0, init dim 1 is skipped, and init dim 2 meets
  // input dim 1.
  for (int64_t initDim = 0; initDim < initRank; ++initDim) {
    if (isAdded[size_t(initDim)])
      continue;
    int64_t inputExtent = inputShape[size_t(inputDim)];
    int64_t initExtent = initShape[size_t(initDim)];
    // The extents must be equal as stored; an input extent of 1 does not stretch to a larger init
    // extent.
    if (inputExtent != initExtent)
      return emitOpError("input dim ") << inputDim << " should match init dim " << initDim
                                       << ". input: " << inputExtent << ", init: " << initExtent;
    ++inputDim;
  }
  return success();
}

SmallVector<utils::IteratorType> BroadcastOp::getIteratorTypesArray() {
  return getCopyLikeIteratorTypes(getInit());
}

ArrayAttr BroadcastOp::getIndexingMaps() {
  TavrelContext* ctx = getContext();
  Value init = getInit();
  // A null init gives rank 0, so getType is not called on a null value.
  unsigned rank = init ? getLoopRankOfType(init.getType()) : 0;
  AffineMap initMap = AffineMap::getMultiDimIdentityMap(rank, ctx);
  // Dropping results keeps all loops, so both maps share one loop space. With rank 3 and
  // dimensions [1], the input map is (d0, d1, d2) -> (d0, d2).
  AffineMap inputMap = initMap.dropResults(getDimensions());
  // The order follows the operands, input before init.
  return ArrayAttr::get(ctx, {AffineMapAttr::get(inputMap), AffineMapAttr::get(initMap)});
}

void BroadcastOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  // Result 0 is named only when the op has results.
  if (getOperation()->getNumResults() != 0)
    setNameFn(getOperation()->getResult(0), "broadcasted");
}
