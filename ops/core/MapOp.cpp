//===- MapOp.cpp - brivel.map ---------------------------------------------===//
//
// brivel.map applies its payload elementwise: every loop is parallel, every
// operand is read through the identity map, and the payload receives one
// element per input (the init's element is not read). Its text has a short
// form, `{ numra.addf }`, whenever the body is one op over the inputs in
// order, and the long form with the region otherwise.
//
//===----------------------------------------------------------------------===//

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// Inputs are added first and the init last. Payload arguments follow the same order, which lets
// payloadUsesValueFromOperand use an operand's number as its argument's number.
void MapOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs, Value init,
                  BodyBuilderRef bodyBuild, ArrayRef<NamedAttribute> attributes) {
  state.addOperands(inputs);
  state.addOperands(init);
  Region* region = state.addRegion();
  state.addAttributes(attributes);
  // Only a ranked tensor init produces a result, of the init's own type. With any other init, such
  // as a stova, the op has no results.
  if (isa<RankedTensorType>(init.getType()))
    state.addTypes(init.getType());
  // Without a body callback the region is still added but left empty, for the caller to fill.
  if (bodyBuild)
    buildGenericRegion(builder, state.location, *region, inputs, ValueRange(init), bodyBuild);
}

ParseResult MapOp::parse(OpAsmParser& parser, OperationState& result) {
  // Both flags must stay equal to those in print, or the printed text would not parse back to the
  // same op.
  return parsePayloadDstStyleOp(parser, result, /*initFirst=*/false, /*mapInit=*/false);
}

void MapOp::print(OpAsmPrinter& p) {
  printPayloadDstStyleOp(p, getOperation(), getMapper(), getDpsInputs(), getDpsInits(),
                         /*initFirst=*/false, /*mapInit=*/false);
}

LogicalResult MapOp::verify() {
  Block* body = getPayloadBlock(getOperation());
  if (!body)
    return success(); // the region constraint has reported
  SmallVector<Value> inputs = getDpsInputs();
  size_t numInputs = inputs.size();
  size_t numArgs = body->getNumArguments();
  // The extra one is the init's argument: two inputs need a payload with three arguments.
  if (numInputs + 1 != numArgs)
    return emitOpError("expects number of operands to match the arity of mapper, but got: ")
           << unsigned(numInputs + 1) << " and " << unsigned(numArgs);

  // Argument k belongs to input k. The init's argument comes last and its type is not compared
  // here.
  for (size_t k = 0; k < numInputs && k < numArgs; ++k) {
    Type elementType = getElementTypeOrSelf(inputs[k].getType());
    Type argType = body->getArgument(unsigned(k)).getType();
    if (argType != elementType)
      return emitOpError("expected element type of input ")
             << elementType << " to match bbArg type " << argType;
  }

  Value init = getInit();
  ArrayRef<int64_t> initShape = getShapeOrEmpty(init ? init.getType() : Type());
  for (Value input : inputs) {
    ArrayRef<int64_t> inputShape = getShapeOrEmpty(input.getType());
    // Shapes are compared extent by extent without broadcasting, so a dynamic extent does not
    // match a static 4.
    if (inputShape != initShape)
      return emitOpError("expected shape of input (")
             << formatExtents(inputShape) << ") to match shape of output ("
             << formatExtents(initShape) << ")";
  }
  return success();
}

SmallVector<utils::IteratorType> MapOp::getIteratorTypesArray() {
  Value init = getInit();
  // The init's rank sets the loop count, so a rank 2 init gives two parallel loops. A null init
  // counts as rank 0.
  unsigned rank = init ? getLoopRankOfType(init.getType()) : 0;
  return SmallVector<utils::IteratorType>(rank, utils::IteratorType::parallel);
}

ArrayAttr MapOp::getIndexingMaps() {
  Value init = getInit();
  unsigned rank = init ? getLoopRankOfType(init.getType()) : 0;
  // The init gets a map too: two inputs and a rank 2 init give three maps, each (d0, d1) -> (d0,
  // d1).
  return getIdentityMapsAttr(getContext(), getOperation()->getNumOperands(), rank);
}

bool MapOp::payloadUsesValueFromOperand(OpOperand* operand) {
  // A null operand or the init answers false without looking at the payload.
  if (!operand || isDpsInit(operand))
    return false;
  return payloadArgumentHasUses(getPayloadBlock(getOperation()), operand->getOperandNumber());
}

void MapOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  // An op without a tensor init may have no result to name.
  if (getOperation()->getNumResults() != 0)
    setNameFn(getOperation()->getResult(0), "mapped");
}

void MapOp::getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
  if (region.empty())
    return;
  Block& block = region.front();
  size_t numArgs = block.getNumArguments();
  size_t numInputs = size_t(getNumDpsInputs());
  // Names may be requested for an op that has not passed verify, so the loop is bounded by both
  // counts. Two inputs and three arguments give in, in and init.
  for (size_t i = 0; i < std::min(numArgs, numInputs); ++i)
    setNameFn(block.getArgument(unsigned(i)), "in");
  if (numArgs > 0)
    setNameFn(block.getArgument(unsigned(numArgs - 1)), "init");
}
