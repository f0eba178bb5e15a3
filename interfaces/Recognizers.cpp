//===- Recognizers.cpp - Copy, fill, broadcast, transpose, elementwise ----===//
//
// Tells from a structured op's loops, maps and payload alone whether it
// does what one of the core named ops does, so that transformations can
// treat a brivel.generic like that op. Nothing here creates IR or reports;
// an op without its payload block or maps is simply not recognised.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelRecognizers.h"

#include "interfaces/CoreOpNames.h"
#include "tavrel/dialects/complex/ComplexOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;
using brivel::detail::isOpNamed;

// The first input (the first operand outside the init range) and the first
// init; null when the op has none.
static OpOperand* getFirstInput(BrivelOp op) {
  SmallVector<OpOperand*> inputs = op.getDpsInputOperands();
  return inputs.empty() ? nullptr : inputs.front();
}
static OpOperand* getFirstInit(BrivelOp op) {
  return op.getDpsInitOperand(0);
}

// The payload block when it has one argument per operand; a block that
// verification would reject is not read.
static Block* getPayload(BrivelOp op) {
  Block* body = op.getBlock();
  return body && body->getNumArguments() == op->getNumOperands() ? body : nullptr;
}

// Whether the block holds exactly `count` ops; stops counting past it.
static bool hasNumOps(Block* block, unsigned count) {
  unsigned seen = 0;
  for (Operation& op : *block) {
    (void)op;
    if (++seen > count)
      return false;
  }
  return seen == count;
}

// The payload holds only `brivel.yield` of block argument 0.
static bool hasYieldOnlyBody(BrivelOp op) {
  Block* body = getPayload(op);
  if (!body || body->getNumArguments() == 0 || !hasNumOps(body, 1))
    return false;
  Operation* yield = &body->front();
  return isOpNamed(yield, brivel::detail::kYieldOpName) && yield->getNumOperands() == 1 &&
         yield->getOperand(0) == Value(body->getArgument(0));
}

static bool argumentIsUsed(BrivelOp op, OpOperand* operand) {
  return operand && op.payloadUsesValueFromOperand(operand);
}

static bool isTensorOrStovaType(Type type) {
  return isa<TensorType, BaseStovaType>(type);
}
static bool isRankedTensorOrStovaType(Type type) {
  return isa<RankedTensorType, StovaType>(type);
}

bool brivel::isaCopyOpInterface(BrivelOp op) {
  if (!op || !op.isAllParallelLoops() || !op.isSingleInputOutput())
    return false;
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  if (maps.size() != 2 || !maps.front().isIdentity() || !maps.back().isIdentity())
    return false;
  return hasYieldOnlyBody(op);
}

// The value a body of one `brivel.yield` of a constant yields.
static std::optional<Value> getYieldedConstant(Block* body) {
  if (!body || !hasNumOps(body, 1))
    return std::nullopt;
  Operation* yield = &body->front();
  if (!isOpNamed(yield, brivel::detail::kYieldOpName) || yield->getNumOperands() != 1)
    return std::nullopt;
  Value yielded = yield->getOperand(0);
  Operation* producer = yielded.getDefiningOp();
  if (!isa_and_nonnull<numra::ConstantOp, complex::ConstantOp>(producer))
    return std::nullopt;
  return yielded;
}

std::optional<Value> brivel::isaFillOpInterface(BrivelOp op) {
  if (!op || !op.isAllParallelLoops())
    return std::nullopt;
  OpOperand* init = getFirstInit(op);

  // A constant written to every element.
  if (op.getNumDpsInits() == 1 && op.getNumDpsInputs() == 0 && !argumentIsUsed(op, init))
    if (std::optional<Value> constant = getYieldedConstant(getPayload(op)))
      return constant;

  // A scalar input written to every element.
  if (!op.isSingleInputOutput() || !hasYieldOnlyBody(op))
    return std::nullopt;
  OpOperand* input = getFirstInput(op);
  if (!argumentIsUsed(op, input) || argumentIsUsed(op, init) ||
      isTensorOrStovaType(input->get().getType()))
    return std::nullopt;
  return input->get();
}

std::optional<SmallVector<int64_t>> brivel::isaBroadcastOpInterface(BrivelOp op) {
  if (!op)
    return std::nullopt;
  if (isOpNamed(op.getOperation(), brivel::detail::kBroadcastOpName)) {
    std::optional<Attribute> attr = op->getInherentAttr(brivel::detail::kBroadcastDimensionsName);
    auto dimensions = attr ? dyn_cast_or_null<DenseI64ArrayAttr>(*attr) : DenseI64ArrayAttr();
    if (!dimensions)
      return SmallVector<int64_t>();
    return SmallVector<int64_t>(dimensions.asArrayRef().begin(), dimensions.asArrayRef().end());
  }
  if (!isOpNamed(op.getOperation(), brivel::detail::kGenericOpName) || !op.isAllParallelLoops() ||
      !op.isSingleInputOutput() || !hasYieldOnlyBody(op))
    return std::nullopt;
  if (!isRankedTensorOrStovaType(getFirstInput(op)->get().getType()) ||
      !isRankedTensorOrStovaType(getFirstInit(op)->get().getType()))
    return std::nullopt;
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  if (maps.size() != 2 || !maps[0] || !maps[1].isIdentity() ||
      maps[0].getNumResults() >= maps[1].getNumResults())
    return std::nullopt;

  SmallVector<bool> named(maps[0].getNumDims(), false);
  int64_t previous = -1;
  for (AffineExpr result : maps[0].getResults()) {
    auto dim = dyn_cast<AffineDimExpr>(result);
    if (!dim || int64_t(dim.getPosition()) <= previous)
      return std::nullopt;
    previous = dim.getPosition();
    named[dim.getPosition()] = true;
  }
  SmallVector<int64_t> dimensions;
  for (unsigned d = 0, e = unsigned(named.size()); d < e; ++d)
    if (!named[d])
      dimensions.push_back(d);
  return dimensions;
}

std::optional<SmallVector<int64_t>> brivel::isaTransposeOpInterface(BrivelOp op) {
  if (!op || !op.isAllParallelLoops() || !op.isSingleInputOutput() || !hasYieldOnlyBody(op))
    return std::nullopt;
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  if (maps.size() != 2 || !maps[1].isIdentity() || !maps[0].isPermutation())
    return std::nullopt;
  SmallVector<int64_t> permutation(maps[0].getNumDims(), 0);
  for (unsigned i = 0, e = maps[0].getNumResults(); i < e; ++i)
    permutation[cast<AffineDimExpr>(maps[0].getResult(i)).getPosition()] = i;
  return permutation;
}

// One payload op with `arity` or more operands and one result, yielded as
// it is, over identity maps (unless allowed otherwise) and an unread init.
static bool isaElemwiseSingleUnaryOrBinaryOpInterface(BrivelOp op, unsigned arity,
                                                      bool allowNonIdentityMaps) {
  if (!op || !op.isAllParallelLoops() || op.getNumLoops() == 0)
    return false;
  if (op.getNumDpsInputs() != int64_t(arity) || op.getNumDpsInits() != 1)
    return false;
  if (!allowNonIdentityMaps) {
    SmallVector<AffineMap> maps = op.getIndexingMapsArray();
    if (maps.size() != op->getNumOperands())
      return false;
    for (AffineMap map : maps)
      if (!map || !map.isIdentity())
        return false;
  }
  if (argumentIsUsed(op, getFirstInit(op)))
    return false;
  Block* body = getPayload(op);
  if (!body || !hasNumOps(body, 2))
    return false;
  Operation& payload = body->front();
  if (payload.getNumOperands() < arity || payload.getNumResults() != 1)
    return false;
  Operation* yield = &body->back();
  return isOpNamed(yield, brivel::detail::kYieldOpName) && yield->getNumOperands() == 1 &&
         yield->getOperand(0) == payload.getResult(0);
}

bool brivel::isaElemwiseSingleUnaryOpInterface(BrivelOp op, bool allowNonIdentityMaps) {
  return isaElemwiseSingleUnaryOrBinaryOpInterface(op, 1, allowNonIdentityMaps) &&
         argumentIsUsed(op, getFirstInput(op));
}

bool brivel::isaElemwiseSingleBinaryOpInterface(BrivelOp op, bool allowNonIdentityMaps) {
  if (!isaElemwiseSingleUnaryOrBinaryOpInterface(op, 2, allowNonIdentityMaps))
    return false;
  SmallVector<OpOperand*> inputs = op.getDpsInputOperands();
  return argumentIsUsed(op, inputs[0]) && argumentIsUsed(op, inputs[1]);
}
