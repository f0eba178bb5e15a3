//===- DestinationStyleOpInterface.cpp - Ops writing into inits ------------===//

#include "tavrel/interfaces/DestinationStyleOpInterface.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;

namespace {
/// Position of `operand` within the init group, or -1.
int64_t initIndex(const MutableOperandRange& inits, OpOperand* operand) {
  // Operand numbers count from zero on each op, so an operand of another op could fall inside the
  // range by chance. The owner is therefore compared before the number is used.
  if (!operand || operand->getOwner() != inits.getOwner())
    return -1;
  int64_t number = operand->getOperandNumber();
  int64_t start = inits.getStart();
  // With inits at operands 2 and 3 (start 2, size 2), operand 3 gives index 1, while operands 1
  // and 4 give -1.
  if (number < start || number >= start + int64_t(inits.size()))
    return -1;
  return number - start;
}
} // namespace

// Returns the operand slot itself rather than its value, so a caller such as setDpsInitOperand can
// write through it. An index outside the init group gives null.
OpOperand* DestinationStyleOpInterface::getDpsInitOperand(int64_t i) const {
  MutableOperandRange inits = getDpsInitsMutable();
  // The test is done in signed arithmetic so that a negative index is turned away before the cast
  // to unsigned.
  if (i < 0 || i >= int64_t(inits.size()))
    return nullptr;
  return &inits[unsigned(i)];
}

// An index outside the init group leaves the op unchanged and reports nothing.
void DestinationStyleOpInterface::setDpsInitOperand(int64_t i, Value value) const {
  if (OpOperand* operand = getDpsInitOperand(i))
    operand->set(value);
}

bool DestinationStyleOpInterface::isDpsInit(OpOperand* operand) const {
  return initIndex(getDpsInitsMutable(), operand) >= 0;
}

// Not the plain negation of isDpsInit: a null operand, or one owned by another op, is neither an
// init nor an input.
bool DestinationStyleOpInterface::isDpsInput(OpOperand* operand) const {
  return operand && operand->getOwner() == getOperation() && !isDpsInit(operand);
}

// Collects operands on both sides of the init group, in operand order. With five operands and
// inits at 2 and 3, the inputs are operands 0, 1 and 4.
SmallVector<OpOperand*> DestinationStyleOpInterface::getDpsInputOperands() const {
  MutableOperandRange inits = getDpsInitsMutable();
  unsigned start = inits.getStart(), end = start + inits.size();
  SmallVector<OpOperand*> inputs;
  for (OpOperand& operand : getOperation()->getOpOperands()) {
    unsigned number = operand.getOperandNumber();
    if (number < start || number >= end)
      inputs.push_back(&operand);
  }
  return inputs;
}

SmallVector<Value> DestinationStyleOpInterface::getDpsInputs() const {
  SmallVector<Value> inputs;
  for (OpOperand* operand : getDpsInputOperands())
    inputs.push_back(operand->get());
  return inputs;
}

// Counts by subtraction, so the input list is not built: five operands with two inits leave three
// inputs.
int64_t DestinationStyleOpInterface::getNumDpsInputs() const {
  return int64_t(getOperation()->getNumOperands()) - getNumDpsInits();
}

// The index counts inputs and not operands. With inits at 2 and 3 of five operands, input 2 is
// operand 4. Each call builds the whole input list, so a loop over all inputs should use
// getDpsInputOperands instead.
OpOperand* DestinationStyleOpInterface::getDpsInputOperand(int64_t i) const {
  SmallVector<OpOperand*> inputs = getDpsInputOperands();
  if (i < 0 || i >= int64_t(inputs.size()))
    return nullptr;
  return inputs[size_t(i)];
}

// Only tensor inits have a result, so the result number is the count of tensor inits before this
// one. For init types buffer, tensor, tensor, the init at index 2 ties to result 1 and the init at
// index 0 ties to none.
OpResult DestinationStyleOpInterface::getTiedOpResult(OpOperand* operand) const {
  MutableOperandRange inits = getDpsInitsMutable();
  int64_t index = initIndex(inits, operand);
  if (index < 0 || !isa<TensorType>(operand->get().getType()))
    return OpResult();
  unsigned resultNumber = 0;
  for (int64_t i = 0; i < index; ++i)
    if (isa<TensorType>(inits[unsigned(i)].get().getType()))
      ++resultNumber;
  // The verifier requires one result per tensor init, but this can be called on an op that has not
  // passed it, so the number is checked before the result is fetched.
  if (resultNumber >= getOperation()->getNumResults())
    return OpResult();
  return getOperation()->getResult(resultNumber);
}

// Inverse of getTiedOpResult: walks the inits, counts the tensor ones and stops at the one whose
// count equals the result number. Both must skip non-tensor inits in the same way, or the two
// mappings would disagree.
OpOperand* DestinationStyleOpInterface::getTiedOpOperand(OpResult result) const {
  if (!result || result.getOwner() != getOperation())
    return nullptr;
  unsigned wanted = result.getResultNumber(), seen = 0;
  MutableOperandRange inits = getDpsInitsMutable();
  for (unsigned i = 0, e = inits.size(); i < e; ++i) {
    OpOperand& init = inits[i];
    if (!isa<TensorType>(init.get().getType()))
      continue;
    // The count is compared before it is raised, so result 0 matches the first tensor init.
    if (seen++ == wanted)
      return &init;
  }
  return nullptr;
}

// Operands of other types, such as scalars, do not affect the answer, but at least one tensor is
// needed. An op without operands, or with scalars only, is false here and in
// hasPureBufferSemantics; so is an op that mixes both kinds.
bool tavrel::detail::hasPureTensorSemantics(Operation* op) {
  bool sawTensor = false;
  for (Value operand : op->getOperands()) {
    Type type = operand.getType();
    if (isa<BaseStovaType>(type))
      return false;
    sawTensor |= isa<TensorType>(type);
  }
  return sawTensor;
}

bool tavrel::detail::hasPureBufferSemantics(Operation* op) {
  bool sawBuffer = false;
  for (Value operand : op->getOperands()) {
    Type type = operand.getType();
    if (isa<TensorType>(type))
      return false;
    sawBuffer |= isa<BaseStovaType>(type);
  }
  return sawBuffer;
}

LogicalResult tavrel::detail::verifyDestinationStyleOpInterface(Operation* op) {
  // Two passes over the init group's position: the count first, as the
  // first diagnostic needs it, then the types; no list of inits is built.
  auto [start, length] = cast<DestinationStyleOpInterface>(op).getDpsInitsPosition();
  OperandRange inits = op->getOperands().slice(start, length);
  unsigned numTensorInits = 0;
  for (Value init : inits)
    numTensorInits += isa<TensorType>(init.getType());

  if (op->getNumResults() != numTensorInits)
    return op->emitOpError("expected the number of tensor results (")
           << op->getNumResults() << ") to be equal to the number of output tensors ("
           << numTensorInits << ")";

  // k numbers the results and moves only on tensor inits, while i numbers all inits. The count
  // check above makes getResult(k++) stay in range.
  unsigned k = 0;
  for (unsigned i = 0; i < length; ++i) {
    Type initType = inits[i].getType();
    if (!isa<TensorType>(initType))
      continue;
    Type resultType = op->getResult(k++).getType();
    // The types must be equal, not merely compatible. The message gives the position among all
    // operands, start + i, not the position in the init group.
    if (initType != resultType)
      return op->emitOpError("expected type of operand #")
             << (start + i) << " (" << initType << ") to match type of corresponding result ("
             << resultType << ")";
  }
  return success();
}
