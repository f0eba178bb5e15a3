//===- BrivelOpInterface.cpp - Defaults and base queries of BrivelOp -------===//
//
// The default bodies of the structured-op interface, shared by every op's
// instantiation of BrivelOpTrait, and the methods of the interface handle
// that reach the op's destination-style and indexing-map tables. Each
// routine checks counts before it indexes, so that it answers the empty
// answer on an op that verification would reject.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelInterfaces.h"

#include "interfaces/CoreOpNames.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Default bodies
//===----------------------------------------------------------------------===//

unsigned brivel::detail::countLoopsOfKind(ArrayRef<utils::IteratorType> iterators,
                                          utils::IteratorType kind) {
  unsigned count = 0;
  for (utils::IteratorType iterator : iterators)
    if (iterator == kind)
      ++count;
  return count;
}

// Positions go after whatever the caller already stored and come out ascending: for the kinds
// parallel, reduction, parallel, asking for parallel appends 0 and 2.
void brivel::detail::appendLoopsOfKind(ArrayRef<utils::IteratorType> iterators,
                                       utils::IteratorType kind,
                                       SmallVectorImpl<unsigned>& positions) {
  for (unsigned i = 0, e = unsigned(iterators.size()); i < e; ++i)
    if (iterators[i] == kind)
      positions.push_back(i);
}

// The payload is the entry block of region 0. A null op, an op without regions and an empty region
// all give null, which the block helpers below accept, so the result can be passed on unchecked.
Block* brivel::detail::getPayloadBlock(Operation* op) {
  if (!op || op->getNumRegions() == 0)
    return nullptr;
  Region& region = op->getRegion(0);
  return region.empty() ? nullptr : &region.front();
}

bool brivel::detail::payloadArgumentHasUses(Block* block, unsigned number) {
  if (!block || number >= block->getNumArguments())
    return false;
  return !block->getArgument(number).use_empty();
}

bool brivel::detail::isInitWithUsedArgument(MutableOperandRange inits, Block* block,
                                            OpOperand* operand) {
  if (!operand || inits.size() == 0)
    return false;
  unsigned number = operand->getOperandNumber();
  // Operand numbers compare only within one op, hence the owner test. The range is half-open: with
  // start 2 and size 1, operand 2 passes and operand 3 does not.
  if (number < inits.getStart() || number >= inits.getStart() + inits.size() ||
      operand->getOwner() != inits.getOwner())
    return false;
  // The operand number doubles as the argument number, so this relies on a payload that takes one
  // argument per operand, in operand order.
  return payloadArgumentHasUses(block, number);
}

// Vectors count as scalars: the payload sees the whole vector.
static ShapedType getRankedOperandType(OpOperand* operand) {
  // A missing operand, a vector, an unshaped type and an unranked type all end in the same null
  // type, which getOperandRank and getOperandShape turn into 0 and an empty shape.
  if (!operand || !operand->get())
    return ShapedType();
  Type type = operand->get().getType();
  // This test has to stay ahead of the ShapedType cast; after it, a vector that counts as shaped
  // would report its own rank.
  if (isa<VectorType>(type))
    return ShapedType();
  auto shaped = dyn_cast<ShapedType>(type);
  if (!shaped || !shaped.hasRank())
    return ShapedType();
  return shaped;
}

// A result of 0 covers both a true rank-0 shape and an operand without a usable rank, so it cannot
// tell a scalar from an unranked tensor.
int64_t brivel::detail::getOperandRank(OpOperand* operand) {
  ShapedType shaped = getRankedOperandType(operand);
  return shaped ? shaped.getRank() : 0;
}

ArrayRef<int64_t> brivel::detail::getOperandShape(OpOperand* operand) {
  ShapedType shaped = getRankedOperandType(operand);
  return shaped ? shaped.getShape() : ArrayRef<int64_t>();
}

Block::BlockArgListType brivel::detail::getLeadingArguments(Block* block, unsigned count) {
  if (!block)
    return {};
  Block::BlockArgListType args = block->getArguments();
  // A count past the end is cut down: asking for 3 of 2 arguments gives both.
  return args.take_front(std::min<size_t>(count, args.size()));
}

Block::BlockArgListType brivel::detail::getTrailingArguments(Block* block, unsigned count) {
  if (!block)
    return {};
  Block::BlockArgListType args = block->getArguments();
  return args.take_back(std::min<size_t>(count, args.size()));
}

// Pairs operand k with argument k by number alone. The caller must pass an operand of the op that
// owns the block, since ownership is not compared here.
BlockArgument brivel::detail::getArgumentOfOperand(Block* block, OpOperand* operand) {
  if (!block || !operand)
    return BlockArgument();
  unsigned number = operand->getOperandNumber();
  if (number >= block->getNumArguments())
    return BlockArgument();
  return block->getArgument(number);
}

// The inverse of getArgumentOfOperand, under the same pairing by number: argument 2 leads to
// operand 2, or to null when the op has fewer than three operands.
OpOperand* brivel::detail::getOperandOfArgument(Operation* op, BlockArgument argument) {
  if (!op || !argument)
    return nullptr;
  unsigned number = argument.getArgNumber();
  if (number >= op->getNumOperands())
    return nullptr;
  return &op->getOpOperand(number);
}

// Matches inits to terminator operands by position, taking the inputs to come first: with 2
// inputs, the init at operand 3 is fed by terminator operand 1.
Value brivel::detail::getYieldValueOfInit(Block* block, OpOperand* init, unsigned numInputs) {
  if (!block || !init)
    return Value();
  Operation* terminator = block->getTerminator();
  unsigned number = init->getOperandNumber();
  // Must precede the subtraction below, which is unsigned: operand 1 with 2 inputs would wrap to a
  // huge position instead of going negative.
  if (!terminator || number < numInputs)
    return Value();
  unsigned position = number - numInputs;
  if (position >= terminator->getNumOperands())
    return Value();
  return terminator->getOperand(position);
}

bool brivel::detail::hasDynamicOperandShape(Operation* op) {
  for (Value operand : op->getOperands()) {
    auto shaped = dyn_cast<ShapedType>(operand.getType());
    // Unranked operands are skipped, not counted as dynamic, so an op whose operands are all
    // unranked answers false.
    if (!shaped || !shaped.hasRank())
      continue;
    for (int64_t extent : shaped.getShape())
      if (ShapedType::isDynamic(extent))
        return true;
  }
  return false;
}

bool brivel::detail::hasDirectIndexOp(Block* block) {
  if (!block)
    return false;
  // Only ops that sit directly in the block are seen; an index op nested in the region of another
  // op does not count.
  for (Operation& op : *block)
    if (isOpNamed(&op, kIndexOpName))
      return true;
  return false;
}

SmallVector<OpOperand*> brivel::detail::getAllOpOperands(Operation* op) {
  SmallVector<OpOperand*> operands;
  if (!op)
    return operands;
  for (OpOperand& operand : op->getOpOperands())
    operands.push_back(&operand);
  return operands;
}

// The position of `loop` among the results of a projected permutation;
// none when the map does not qualify or does not read the loop.
static std::optional<unsigned> plainResultOfLoop(AffineMap map, unsigned loop) {
  // Once the map qualifies, its results are distinct plain dims, so at most one can match. For
  // (d0, d1, d2) -> (d2, d0), loop 2 gives 0, loop 0 gives 1 and loop 1 gives none.
  if (!map || !map.isProjectedPermutation(/*allowZeroInResults=*/false))
    return std::nullopt;
  for (unsigned i = 0, e = map.getNumResults(); i < e; ++i)
    if (auto dim = dyn_cast<AffineDimExpr>(map.getResult(i)); dim && dim.getPosition() == loop)
      return i;
  return std::nullopt;
}

// Operands are tried in order and the first whose map reads the loop wins. On failure both output
// parameters keep their old values, so callers must test the result before reading them.
LogicalResult brivel::detail::findFirstOperandDimOfLoop(Operation* op,
                                                        ArrayRef<AffineMap> indexingMaps,
                                                        unsigned loop, Value& operandValue,
                                                        unsigned& operandDim) {
  // Map i belongs to operand i; the smaller count keeps both lookups in range when the two lists
  // differ in length.
  unsigned count = std::min<unsigned>(op->getNumOperands(), unsigned(indexingMaps.size()));
  for (unsigned i = 0; i < count; ++i) {
    if (std::optional<unsigned> position = plainResultOfLoop(indexingMaps[i], loop)) {
      operandValue = op->getOperand(i);
      operandDim = *position;
      return success();
    }
  }
  return failure();
}

// Appends at most one pair per operand without clearing the list. With maps (d0, d2), (d2, d1),
// (d0, d1) and loop 2, it adds dim 1 of operand 0 and dim 0 of operand 1.
void brivel::detail::findAllOperandDimsOfLoop(
    Operation* op, ArrayRef<AffineMap> indexingMaps, unsigned loop,
    SmallVectorImpl<std::pair<Value, unsigned>>& operandDims) {
  unsigned count = std::min<unsigned>(op->getNumOperands(), unsigned(indexingMaps.size()));
  for (unsigned i = 0; i < count; ++i)
    if (std::optional<unsigned> position = plainResultOfLoop(indexingMaps[i], loop))
      operandDims.emplace_back(op->getOperand(i), *position);
}

bool brivel::detail::allProjectedPermutations(ArrayRef<AffineMap> indexingMaps) {
  for (AffineMap map : indexingMaps)
    if (!map || !map.isProjectedPermutation(/*allowZeroInResults=*/false))
      return false;
  return true;
}

// Operands can go if the maps of the rest still determine the loops. With maps (d0, d2), (d2, d1),
// (d0, d1), dropping the last leaves d0, d1 and d2 all read, so the answer is true; dropping the
// first two leaves d2 unread, so it is false.
bool brivel::detail::canOpOperandsBeDroppedImpl(BrivelOp op, ArrayRef<OpOperand*> dropped) {
  SmallVector<AffineMap> kept;
  for (OpOperand& operand : op->getOpOperands()) {
    // Operands are matched by address, so the dropped list has to hold pointers to this op's own
    // operands, not to equal ones elsewhere.
    if (std::find(dropped.begin(), dropped.end(), &operand) != dropped.end())
      continue;
    AffineMap map = op.getMatchingIndexingMap(&operand);
    // A missing map determines nothing; the op is malformed.
    if (!map)
      return false;
    kept.push_back(map);
  }
  // With no maps left nothing can supply a loop bound, which is acceptable only for an op without
  // loops.
  if (kept.empty())
    return op.getNumLoops() == 0;
  // inversePermutation gives a null map when some loop is not a plain result of the joined maps,
  // and that null becomes false here.
  return bool(inversePermutation(concatAffineMaps(kept, op->getContext())));
}

//===----------------------------------------------------------------------===//
// Destination-style base
//===----------------------------------------------------------------------===//

MutableOperandRange BrivelOp::getDpsInitsMutable() const {
  Operation* op = getOperation();
  if (const auto* base = getImpl()->implDestinationStyleOpInterface)
    return base->getDpsInitsMutable(base, op);
  // Without a destination-style table the group is empty and placed after the last operand, so the
  // queries built on it treat all operands as inputs.
  return MutableOperandRange(op, op->getNumOperands(), 0);
}

std::pair<unsigned, unsigned> BrivelOp::getDpsInitsPosition() const {
  Operation* op = getOperation();
  if (const auto* base = getImpl()->implDestinationStyleOpInterface)
    return base->getDpsInitsPosition(base, op);
  return {op->getNumOperands(), 0};
}

// The index counts within the init group, not over all operands: with inits starting at 2, index 0
// is operand 2. A negative or too large index gives null.
OpOperand* BrivelOp::getDpsInitOperand(int64_t i) const {
  auto [start, length] = getDpsInitsPosition();
  if (i < 0 || i >= int64_t(length))
    return nullptr;
  return &getOperation()->getOpOperand(start + unsigned(i));
}

bool BrivelOp::isDpsInit(OpOperand* operand) const {
  if (!operand || operand->getOwner() != getOperation())
    return false;
  auto [start, length] = getDpsInitsPosition();
  unsigned number = operand->getOperandNumber();
  return number >= start && number < start + length;
}

// Not the plain negation of isDpsInit: a null operand or one owned by another op is neither an
// input nor an init.
bool BrivelOp::isDpsInput(OpOperand* operand) const {
  return operand && operand->getOwner() == getOperation() && !isDpsInit(operand);
}

OpResult BrivelOp::getTiedOpResult(OpOperand* operand) const {
  if (!isDpsInit(operand) || !isa<TensorType>(operand->get().getType()))
    return OpResult();
  // The k-th tensor init gives result k.
  unsigned tensorIndex = 0;
  // Inits that are not tensors have no result, so they are stepped over. For inits of types
  // memref, tensor, tensor, the last one has a single tensor before it and is tied to result 1.
  for (OpOperand& init : getDpsInitsMutable()) {
    if (&init == operand)
      break;
    if (isa<TensorType>(init.get().getType()))
      ++tensorIndex;
  }
  Operation* op = getOperation();
  if (tensorIndex >= op->getNumResults())
    return OpResult();
  return op->getResult(tensorIndex);
}

SmallVector<OpOperand*> BrivelOp::getDpsInputOperands() const {
  Operation* op = getOperation();
  auto [start, length] = getDpsInitsPosition();
  // Inputs may lie on both sides of the inits. With 4 operands and inits at start 1, length 2,
  // begin is 1 and end is 3, which leaves operands 0 and 3. The clamps keep both loops within the
  // operand list.
  unsigned begin = std::min(start, op->getNumOperands());
  unsigned end = std::min(begin + length, op->getNumOperands());
  SmallVector<OpOperand*> inputs;
  for (unsigned i = 0; i < begin; ++i)
    inputs.push_back(&op->getOpOperand(i));
  for (unsigned i = end, e = op->getNumOperands(); i < e; ++i)
    inputs.push_back(&op->getOpOperand(i));
  return inputs;
}

// The operand must not be null, as it is read before isDpsInit gets to test it.
int64_t BrivelOp::getIndexingMapIndex(OpOperand* operand) const {
  int64_t number = operand->getOperandNumber();
  if (isDpsInit(operand))
    return number;
  // Signed arithmetic keeps the difference from wrapping. With 2 inputs ahead of the inits, input
  // 1 gives 2 + 1 - 2 = 1, its own number.
  return getNumDpsInputs() + number - int64_t(getDpsInitsPosition().first);
}

bool BrivelOp::hasPureTensorSemantics() const {
  return tavrel::detail::hasPureTensorSemantics(getOperation());
}

bool BrivelOp::hasPureBufferSemantics() const {
  return tavrel::detail::hasPureBufferSemantics(getOperation());
}

//===----------------------------------------------------------------------===//
// Indexing-map base
//===----------------------------------------------------------------------===//

ArrayAttr BrivelOp::getIndexingMaps() const {
  // The table pointer is null for an op without the indexing-map interface. This and the following
  // queries then answer with an empty value instead of calling through it.
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getIndexingMaps(base, getOperation()) : ArrayAttr();
}

SmallVector<AffineMap> BrivelOp::getIndexingMapsArray() const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getIndexingMapsArray(base, getOperation()) : SmallVector<AffineMap>();
}

// A null map is a possible answer that callers have to test for, as canOpOperandsBeDroppedImpl
// does before it joins the maps.
AffineMap BrivelOp::getMatchingIndexingMap(OpOperand* operand) const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getMatchingIndexingMap(base, getOperation(), operand) : AffineMap();
}

AffineMap BrivelOp::getLoopsToShapesMap() const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getLoopsToShapesMap(base, getOperation()) : AffineMap();
}

AffineMap BrivelOp::getShapesToLoopsMap() const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getShapesToLoopsMap(base, getOperation()) : AffineMap();
}

ArrayRef<int64_t> BrivelOp::getStaticOperandShape(OpOperand* operand) const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getStaticOperandShape(base, getOperation(), operand) : ArrayRef<int64_t>();
}

// An empty result can also mean that the op has no indexing-map table, so it does not prove that
// the op has no loops.
SmallVector<int64_t> BrivelOp::getStaticLoopRanges() const {
  const auto* base = getImpl()->implIndexingMapOpInterface;
  return base ? base->getStaticLoopRanges(base, getOperation()) : SmallVector<int64_t>();
}
