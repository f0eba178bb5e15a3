//===- StructuredOpVerifier.cpp - The region-stage structured-op checks ----===//
//
// verifyStructuredOpInterface runs after the ops nested in the payload are
// verified. It checks, stopping at the first fault:
//   1. the operands give pure tensor or pure buffer semantics (an op
//      without operands passes);
//   2. the op's checks of the attributes behind dynamic maps;
//   3. the host's indexing-map checks (count, symbols, ranks);
//   4. every operand's map has one dimension per loop (a map that is
//      missing, as in a malformed cache, fails here too);
//   5. the maps are invertible (shapes-to-loops map exists);
//   6. one region holding one block;
//   7. one payload argument per operand;
//   8. each argument has the operand's element type (ranked tensor or
//      Stova) or the operand's own type (anything else);
//   9. every loop that some operand's map reads as a plain `dN` has one
//      static extent across the operands that read it so (dynamic extents
//      and compound results such as `d1 + d4` are not compared). Without it
//      a matmul of 4x8 by 7x16 verified. On contraction ops this check
//      runs after the contraction verifier instead, so that its messages
//      keep their place.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;

Type brivel::detail::getPayloadArgumentType(Type operandType) {
  if (isa_and_nonnull<RankedTensorType, StovaType>(operandType))
    return cast<ShapedType>(operandType).getElementType();
  return operandType;
}

namespace {

/// The first operand dimension that fixed a loop's static extent.
struct LoopExtentSource {
  int64_t extent = ShapedType::kDynamic;
  unsigned operandNumber = 0;
};

} // namespace

LogicalResult brivel::detail::verifyStaticLoopExtents(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  unsigned numLoops = brivelOp.getNumLoops();
  SmallVector<LoopExtentSource, 8> sources(numLoops);
  for (OpOperand& operand : op->getOpOperands()) {
    auto shaped = dyn_cast<ShapedType>(operand.get().getType());
    AffineMap map = brivelOp.getMatchingIndexingMap(&operand);
    if (!shaped || !shaped.hasRank() || !map)
      continue;
    ArrayRef<int64_t> shape = shaped.getShape();
    ArrayRef<AffineExpr> results = map.getResults();
    for (size_t dim = 0; dim < results.size() && dim < shape.size(); ++dim) {
      auto loop = dyn_cast<AffineDimExpr>(results[dim]);
      if (!loop || loop.getPosition() >= numLoops || ShapedType::isDynamic(shape[dim]))
        continue;
      LoopExtentSource& source = sources[loop.getPosition()];
      if (ShapedType::isDynamic(source.extent)) {
        source = {shape[dim], operand.getOperandNumber()};
        continue;
      }
      if (source.extent != shape[dim])
        return op->emitOpError("inferred extent ")
               << source.extent << " of loop d" << loop.getPosition() << " from operand #"
               << source.operandNumber << " disagrees with extent " << shape[dim] << " of operand #"
               << operand.getOperandNumber() << " dimension #" << dim;
    }
  }
  return success();
}

LogicalResult brivel::detail::verifyStructuredOpInterface(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();

  if (op->getNumOperands() > 0 && !brivelOp.hasPureTensorSemantics() &&
      !brivelOp.hasPureBufferSemantics())
    return op->emitOpError("expected to have pure tensor or buffer semantics");

  // The op's own check has reported.
  if (brivelOp.hasDynamicIndexingMaps() && failed(brivelOp.verifyIndexingMapRequiredAttributes()))
    return failure();

  if (auto indexingMapOp = dyn_cast<IndexingMapOpInterface>(op))
    if (failed(indexingMapOp.verifyImpl()))
      return failure();

  unsigned numLoops = brivelOp.getNumLoops();
  for (OpOperand& operand : op->getOpOperands()) {
    AffineMap map = brivelOp.getMatchingIndexingMap(&operand);
    if (!map || map.getNumDims() != numLoops)
      return op->emitOpError("expected indexing_map #")
             << operand.getOperandNumber() << " to have " << numLoops
             << " dim(s) to match the number of loops";
  }

  if (!brivelOp.getShapesToLoopsMap())
    return op->emitOpError("expected the shape-to-loops map to be non-null");

  if (op->getNumRegions() != 1 || !op->getRegion(0).hasOneBlock())
    return op->emitOpError("expects to have 1 region with 1 block");
  Block& block = op->getRegion(0).front();

  if (brivelOp.getOpOperandsMatchingBBargs().size() != block.getNumArguments())
    return op->emitOpError("expected as many non-induction variable region arguments as "
                           "the number of input/output operands");

  for (OpOperand& operand : op->getOpOperands()) {
    Type expected = getPayloadArgumentType(operand.get().getType());
    BlockArgument argument = block.getArgument(operand.getOperandNumber());
    if (argument.getType() != expected)
      return op->emitOpError("expected type of bb argument #")
             << operand.getOperandNumber() << " (" << argument.getType() << ")"
             << " to match element or self type of the corresponding operand (" << expected << ")";
  }
  if (isa<ContractionOpInterface>(op))
    return success();
  return verifyStaticLoopExtents(op);
}
