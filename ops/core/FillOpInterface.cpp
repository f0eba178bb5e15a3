//===- FillOpInterface.cpp - The fill interface's verifier ----------------===//

#include "tavrel/brivel/FillOpInterface.h"

#include "tavrel/brivel/BrivelInterfaces.h"

#include <algorithm>

using namespace tavrel;

LogicalResult tavrel::brivel::detail::verifyFillInterface(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return op->emitError("expected a BrivelOp");
  // The init group's position is asked for once: each query goes through
  // the op's tables.
  auto [initsStart, numInits] = brivelOp.getDpsInitsPosition();
  unsigned numOperands = op->getNumOperands();
  if (int64_t(numOperands) - int64_t(numInits) != 1 || numInits != 1)
    return op->emitError("expected op with 1 input and 1 output");
  // The one input: the first operand outside the init group.
  unsigned initsBegin = std::min(initsStart, numOperands);
  unsigned input = initsBegin > 0 ? 0 : std::min(initsBegin + 1, numOperands);
  Type valueType = op->getOperand(input).getType();
  if (isa<BaseStovaType, TensorType>(valueType))
    return op->emitError("expected op with scalar input");
  Type elementType = getElementTypeOrSelf(op->getOperand(initsBegin).getType());
  if (valueType == elementType)
    return success();
  return op->emitOpError("expected fill value type (")
         << valueType << ") to match output element type (" << elementType << ")";
}
