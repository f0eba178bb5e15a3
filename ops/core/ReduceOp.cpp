//===- ReduceOp.cpp - brivel.reduce ---------------------------------------===//
//
// brivel.reduce combines inputs of one shape along `dimensions` into as
// many inits: the listed loops are reductions, each init drops the listed
// dimensions of the input shape, and the payload gets one element of every
// input and the current element of every init. The short form
// `{ numra.addf }` stands for a one-input body applying the op to (init,
// input).
//
//===----------------------------------------------------------------------===//

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// Inputs are added ahead of inits, the operand order that getIndexingMaps and the payload checks
// in verify count on. Nothing here compares the two counts; a mismatch is left for verify to
// reject.
void ReduceOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs, ValueRange inits,
                     ArrayRef<int64_t> dimensions, BodyBuilderRef bodyBuild,
                     ArrayRef<NamedAttribute> attributes) {
  state.addOperands(inputs);
  state.addOperands(inits);
  state.getOrAddProperties<Properties>().dimensions = builder.getDenseI64ArrayAttr(dimensions);
  Region* region = state.addRegion();
  state.addAttributes(attributes);
  // Only ranked tensor inits produce results, in init order. An op whose inits are all buffers
  // gets no result types, since it writes those buffers in place.
  for (Value init : inits)
    if (isa<RankedTensorType>(init.getType()))
      state.addTypes(init.getType());
  // The region is added in either case, so without a body builder the op holds one region with no
  // block, and the caller has to fill it.
  if (bodyBuild)
    buildGenericRegion(builder, state.location, *region, inputs, inits, bodyBuild);
}

// The payload can stand in two places: a short form in braces ahead of `ins`, or a full region
// after the attributes. Result types are not part of the text; parseDstStyleOp derives them from
// the ranked tensor types in `outs`.
ParseResult ReduceOp::parse(OpAsmParser& parser, OperationState& result) {
  auto parseDimensions = [](OpAsmParser& p, NamedAttrList& attrs) {
    return parseDenseI64ArrayClause(p, attrs, "dimensions", "dimensions");
  };
  // With both flags set, a short-form body over one input and one init has block arguments (in,
  // init) but hands its op (init, in). print passes the same two flags; if they differed, the text
  // would read back with its operands in another order.
  return parsePayloadDstStyleOp(parser, result, /*initFirst=*/true, /*mapInit=*/true,
                                parseDimensions);
}

void ReduceOp::print(OpAsmPrinter& p) {
  StringRef dimensionsName = getDimensionsAttrName();
  // canUseShortForm picks the form. For one input, a body yielding addf(init, in) prints as `{
  // numra.addf }`, while addf(in, init) fails the operand order test and is printed as a region.
  // The dimensions attribute is elided because the clause has already written it.
  printPayloadDstStyleOp(
      p, getOperation(), getCombiner(), getDpsInputs(), getDpsInits(), /*initFirst=*/true,
      /*mapInit=*/true, [&] { printDenseI64ArrayAttr(p, dimensionsName, getDimensions()); },
      {dimensionsName});
}

LogicalResult ReduceOp::verify() {
  SmallVector<Value> inputs = getDpsInputs();
  OperandRange inits = getDpsInits();
  size_t numInputs = inputs.size(), numInits = inits.size();
  if (numInputs != numInits)
    return emitOpError("expected equal number of inputs and outputs (required by "
                       "SameVariadicOperandSize), got ")
           << unsigned(numInputs) << " input(s) and " << unsigned(numInits) << " output(s)";
  // Past this point inputs[0] exists, and so does inits[0], because the counts were found equal
  // above.
  if (getInputs().empty())
    return emitOpError("expected at least one input");

  // A type that is not shaped or has no rank gives an empty shape, so it compares here like rank
  // 0.
  ArrayRef<int64_t> inputShape = getShapeOrEmpty(inputs[0].getType());
  for (size_t i = 1; i < numInputs; ++i)
    if (getShapeOrEmpty(inputs[i].getType()) != inputShape)
      return emitOpError("expects all inputs to have the same shapes. Shape at input-index ")
             << unsigned(i) << " is not equal to the shape at input-index 0.";
  ArrayRef<int64_t> initShape = getShapeOrEmpty(inits[0].getType());
  for (size_t i = 1; i < numInits; ++i)
    if (getShapeOrEmpty(inits[i].getType()) != initShape)
      return emitOpError("expects all outputs to have the same shapes. Shape at output-index ")
             << unsigned(i) << " is not equal to the shape at output-index 0.";

  int64_t rank = int64_t(inputShape.size());
  SmallVector<bool, 8> isReduced(size_t(rank), false);
  // The range test has to come before the write, since dim indexes isReduced. With rank 3 the
  // accepted values are 0 to 2. A repeated dimension sets the same flag again and is dropped only
  // once.
  for (int64_t dim : getDimensions()) {
    if (dim < 0 || dim >= rank)
      return emitOpError("dimensions for reduction should be in the range [0, ")
             << (rank - 1) << "].";
    isReduced[size_t(dim)] = true;
  }
  // The surviving extents keep their input order. An input of shape [4, 8, 16] reduced along [1]
  // leaves [4, 16], and the inits must have exactly that shape.
  SmallVector<int64_t, 4> reducedShape;
  for (int64_t d = 0; d < rank; ++d)
    if (!isReduced[size_t(d)])
      reducedShape.push_back(inputShape[size_t(d)]);
  // Ranks are compared before extents, so the extent message below only concerns two lists of
  // equal length.
  if (reducedShape.size() != initShape.size())
    return emitOpError("number of dimensions after reduction ")
           << unsigned(reducedShape.size()) << " doesn't match the init rank "
           << int64_t(initShape.size());
  if (ArrayRef<int64_t>(reducedShape) != initShape)
    return emitOpError("init dimensions [")
           << formatExtents(initShape) << "] doesn't match input dimensions after reduction ["
           << formatExtents(reducedShape) << "]";

  Block* body = getPayloadBlock(getOperation());
  if (!body)
    return success(); // the region constraint has reported
  // The payload takes one block argument per operand, inputs first and inits last; the two loops
  // below rely on that layout.
  size_t numArgs = body->getNumArguments();
  if (numArgs != getOperation()->getNumOperands())
    return emitOpError("mismatching number of operands and block arguments");
  for (size_t k = 0; k < numInputs && k < numArgs; ++k) {
    Type elementType = getElementTypeOrSelf(inputs[k].getType());
    Type argType = body->getArgument(unsigned(k)).getType();
    if (elementType != argType)
      return emitOpError("input element type ")
             << elementType << " does not match corresponding block argument type " << argType;
  }
  for (size_t k = 0; k < numInits && k < numArgs; ++k) {
    Type elementType = getElementTypeOrSelf(inits[k].getType());
    // Init arguments are counted from the end of the list. With two inputs and two inits, numArgs
    // is 4 and the inits are matched with arguments 2 and 3.
    Type argType = body->getArgument(unsigned(numArgs - numInits + k)).getType();
    if (elementType != argType)
      return emitOpError("output element type ")
             << elementType << " does not match corresponding block argument type " << argType;
  }
  return success();
}

namespace {
/// The loop count of a reduction: the rank of its first operand.
unsigned getReductionRank(Operation* op) {
  // An op without operands answers 0 instead of reading a missing operand. getLoopRankOfType also
  // gives 0 for vectors and for types without a rank.
  return op->getNumOperands() ? getLoopRankOfType(op->getOperand(0).getType()) : 0;
}
} // namespace

// Every loop starts as parallel and the listed ones are then switched: rank 3 with dimensions [1]
// gives parallel, reduction, parallel. Values outside the rank are skipped, so the write stays
// inside the array even on an op that verify would reject.
SmallVector<utils::IteratorType> ReduceOp::getIteratorTypesArray() {
  unsigned rank = getReductionRank(getOperation());
  SmallVector<utils::IteratorType> iterators(rank, utils::IteratorType::parallel);
  for (int64_t dim : getDimensions())
    if (dim >= 0 && dim < int64_t(rank))
      iterators[size_t(dim)] = utils::IteratorType::reduction;
  return iterators;
}

ArrayAttr ReduceOp::getIndexingMaps() {
  unsigned rank = getReductionRank(getOperation());
  AffineMap identity = AffineMap::getMultiDimIdentityMap(rank, getContext());
  // Inits are indexed by the loops that survive. For rank 3 and dimensions [1], inputs use (d0,
  // d1, d2) -> (d0, d1, d2) and inits use (d0, d1, d2) -> (d0, d2).
  AffineMap reducedMap = identity.dropResults(getDimensions());
  SmallVector<Attribute, 4> maps;
  int64_t numInits = getNumDpsInits();
  // Maps are listed in operand order, one per operand, so whatever is not an init counts as an
  // input.
  int64_t numInputs = int64_t(getOperation()->getNumOperands()) - numInits;
  for (int64_t i = 0; i < numInputs; ++i)
    maps.push_back(AffineMapAttr::get(identity));
  for (int64_t i = 0; i < numInits; ++i)
    maps.push_back(AffineMapAttr::get(reducedMap));
  return ArrayAttr::get(getContext(), maps);
}

void ReduceOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  if (getOperation()->getNumResults() != 0)
    setNameFn(getOperation()->getResult(0), "reduced");
}

// Names are given from both ends: inputs from the front, inits from the back. The min calls keep
// both loops within the block when it has fewer arguments than the op has operands, and stop the
// unsigned subtraction from wrapping.
void ReduceOp::getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
  if (region.empty())
    return;
  Block& block = region.front();
  size_t numArgs = block.getNumArguments();
  size_t numInits = size_t(getNumDpsInits());
  size_t numInputs = size_t(getNumDpsInputs());
  for (size_t i = 0; i < std::min(numArgs, numInputs); ++i)
    setNameFn(block.getArgument(unsigned(i)), "in");
  for (size_t i = numArgs - std::min(numArgs, numInits); i < numArgs; ++i)
    setNameFn(block.getArgument(unsigned(i)), "init");
}
