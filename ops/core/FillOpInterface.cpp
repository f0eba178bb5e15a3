//===- FillOpInterface.cpp - The fill interface's verifier ----------------===//

#include "tavrel/brivel/FillOpInterface.h"

#include "tavrel/brivel/BrivelInterfaces.h"

using namespace tavrel;

LogicalResult tavrel::brivel::detail::verifyFillInterface(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return op->emitError("expected a BrivelOp");
  if (brivelOp.getNumDpsInputs() != 1 || brivelOp.getNumDpsInits() != 1)
    return op->emitError("expected op with 1 input and 1 output");
  Type valueType = brivelOp.getDpsInputOperands().front()->get().getType();
  if (isa<BaseStovaType, TensorType>(valueType))
    return op->emitError("expected op with scalar input");
  Type elementType = getElementTypeOrSelf(brivelOp.getDpsInits().front().getType());
  if (valueType == elementType)
    return success();
  return op->emitOpError("expected fill value type (")
         << valueType << ") to match output element type (" << elementType << ")";
}
