//===- OpBuilder.cpp - OpBuilder, folding at creation, operand ranges ------===//

#include "tavrel/ir/OpBuilder.h"

#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/MutableOperandRange.h"

using namespace tavrel;

//===----------------------------------------------------------------------===//
// Listener
//===----------------------------------------------------------------------===//

OpBuilder::Listener::~Listener() = default;
void OpBuilder::Listener::notifyOperationInserted(Operation*, InsertPoint) {}
void OpBuilder::Listener::notifyBlockInserted(Block*, Region*, Region::iterator) {}

//===----------------------------------------------------------------------===//
// Insertion points
//===----------------------------------------------------------------------===//

TavrelContext* OpBuilder::getContextOf(Block* block) {
  // Tries the parent op, then the first op inside, then the type of the first argument. Later
  // sources matter for a block that is not yet attached to an op.
  if (Operation* parent = block->getParentOp())
    return parent->getContext();
  if (!block->empty())
    return block->front().getContext();
  if (block->getNumArguments())
    return block->getArgument(0).getType().getContext();
  // A detached block with no ops and no arguments offers no source for a context. The at...
  // factories then construct their builder with null.
  return nullptr;
}

static TavrelContext* getBlockContext(Block* block) {
  return OpBuilder::getContextOf(block);
}

OpBuilder OpBuilder::atBlockBegin(Block* block, Listener* listener) {
  OpBuilder b(getBlockContext(block), listener);
  b.setInsertionPointToStart(block);
  return b;
}

OpBuilder OpBuilder::atBlockEnd(Block* block, Listener* listener) {
  OpBuilder b(getBlockContext(block), listener);
  b.setInsertionPointToEnd(block);
  return b;
}

OpBuilder OpBuilder::atBlockTerminator(Block* block, Listener* listener) {
  OpBuilder b(getBlockContext(block), listener);
  // A block still under construction may have no terminator, in which case new ops go at its end.
  if (Operation* terminator = block->getTerminator())
    b.setInsertionPoint(terminator);
  else
    b.setInsertionPointToEnd(block);
  return b;
}

// A block argument has no defining op and is available from the top of its block, so insertion
// starts there.
void OpBuilder::setInsertionPointAfterValue(Value value) {
  if (Operation* op = value.getDefiningOp())
    setInsertionPointAfter(op);
  else
    setInsertionPointToStart(value.getParentBlock());
}

//===----------------------------------------------------------------------===//
// Blocks and operations
//===----------------------------------------------------------------------===//

Block* OpBuilder::createBlock(Region* parent, Region::iterator insertPt, TypeRange argTypes,
                              ArrayRef<Location> locs) {
  auto* block = Block::create(getContext());
  block->reserveArguments(unsigned(argTypes.size()));
  for (size_t i = 0, e = argTypes.size(); i < e; ++i) {
    // The location list may be shorter than the type list. With three types and one location,
    // arguments 1 and 2 get the unknown location.
    Location loc = i < locs.size() ? locs[i] : Location(UnknownLoc::get(getContext()));
    block->addArgument(argTypes[i], loc);
  }
  // An unset iterator means the end of the region, so the new block becomes the last one.
  parent->getBlocks().insert(insertPt.isUnset() ? parent->end() : insertPt, block);
  // The builder now points into the new block. A caller that wants to go on at the old place has
  // to save it beforehand.
  setInsertionPointToEnd(block);
  // The listener is called last, when the block already has its arguments and is linked into the
  // region.
  if (listener)
    listener->notifyBlockInserted(block, nullptr, Region::iterator());
  return block;
}

// The block passed in must already belong to a region, as that region receives the new block.
Block* OpBuilder::createBlock(Block* insertBefore, TypeRange argTypes, ArrayRef<Location> locs) {
  return createBlock(insertBefore->getParent(), Region::iterator(insertBefore), argTypes, locs);
}

void OpBuilder::notifyInserted(Operation* op) {
  if (listener)
    listener->notifyOperationInserted(op, InsertPoint());
}

// Ops go in front of insertPoint, which is not moved here, so inserting A and then B leaves them
// in that order. With no block set, the op stays detached, the listener is not told, and the
// caller has to place it.
Operation* OpBuilder::insert(Operation* op) {
  if (block) {
    block->getOperations().insert(insertPoint, op);
    notifyInserted(op);
  }
  return op;
}

Operation* OpBuilder::create(const OperationState& state) {
  return insert(Operation::create(state));
}

// The regions are moved out of the caller's array by OperationState, which leaves null pointers
// behind.
Operation* OpBuilder::create(Location loc, StringAttr opName, ValueRange operands, TypeRange types,
                             ArrayRef<NamedAttribute> attributes, BlockRange successors,
                             MutableArrayRef<std::unique_ptr<Region>> regions) {
  OperationState state(loc, OperationName(opName.getValue(), getContext()), operands, types,
                       attributes, successors, regions);
  return create(state);
}

// On success, results holds one value per result of the op, and the op itself is neither replaced
// nor erased; that is left to the caller. On failure results is empty, but the op may still have
// been changed by an in-place fold.
LogicalResult OpBuilder::tryFold(Operation* op, SmallVectorImpl<Value>& results) {
  results.clear();
  // Constant operands: the folded value of constant-like producers.
  SmallVector<Attribute, 4> constants;
  for (Value operand : op->getOperands()) {
    // Stays null when the operand is not a known constant. One entry is pushed per operand either
    // way, so that fold can match constants to operands by position.
    Attribute constant;
    if (Operation* def = operand ? operand.getDefiningOp() : nullptr) {
      if (def->hasTrait<OpTrait::ConstantLike>()) {
        SmallVector<OpFoldResult, 1> folded;
        // A constant-like op is expected to fold without operands to its own value. Only a single
        // attribute counts; a folded Value leaves the entry null.
        if (succeeded(def->fold({}, folded)) && folded.size() == 1)
          constant = folded[0].dyn_cast<Attribute>();
      }
    }
    constants.push_back(constant);
  }

  SmallVector<OpFoldResult, 4> foldResults;
  // An empty list carries no replacement values, and any other mismatch in count could not be
  // paired with the op's results.
  if (failed(op->fold(constants, foldResults)) || foldResults.empty() ||
      foldResults.size() != op->getNumResults())
    return failure();

  Dialect* dialect = op->getDialect();
  SmallVector<Operation*, 2> materialized;
  // Undoes a partial fold. If result 0 was materialized and result 1 cannot be, the constant for
  // result 0 is erased again. The results list is cleared too, since it may refer to erased ops.
  auto abandon = [&]() {
    for (Operation* c : materialized)
      c->erase();
    results.clear();
    return failure();
  };
  for (unsigned i = 0, e = unsigned(foldResults.size()); i < e; ++i) {
    if (Value value = foldResults[i].dyn_cast<Value>()) {
      // A value of the op itself means it folded in place: keep the op.
      if (value.getDefiningOp() == op)
        return abandon();
      results.push_back(value);
      continue;
    }
    Attribute attr = foldResults[i].dyn_cast<Attribute>();
    // The constant is created through this builder, with the type of the result it replaces and
    // the op's location. Without a dialect or an attribute there is no way to build one.
    Operation* constant =
        dialect && attr
            ? dialect->materializeConstant(*this, attr, op->getResult(i).getType(), op->getLoc())
            : nullptr;
    if (!constant || constant->getNumResults() != 1)
      return abandon();
    // Recorded at once, so that a failure on a later result can erase it.
    materialized.push_back(constant);
    results.push_back(constant->getResult(0));
  }
  return success();
}

Operation* OpBuilder::clone(Operation& op, IRMapping& mapper) {
  Operation* newOp = op.clone(mapper);
  insert(newOp);
  if (listener && block) {
    // Nested ops and blocks came along with the clone.
    newOp->walk<WalkOrder::PreOrder>([&](Operation* nested) {
      // insert has already reported the outer op, so reporting it here would notify the listener
      // twice.
      if (nested == newOp)
        return;
      listener->notifyOperationInserted(nested, InsertPoint());
    });
  }
  return newOp;
}

// The mapping is thrown away on return. Use the other overload to supply a mapping or to look
// things up in it afterwards.
Operation* OpBuilder::clone(Operation& op) {
  IRMapping mapper;
  return clone(op, mapper);
}

Operation* OpBuilder::cloneWithoutRegions(Operation& op) {
  return insert(op.cloneWithoutRegions());
}

// Copies the op with other operands and result types, keeping its name, location, attributes,
// properties and successors. The new operands are not entered in the mapper.
Operation* tavrel::clone(OpBuilder& b, Operation* op, TypeRange newResultTypes,
                         ValueRange newOperands) {
  IRMapping mapper;
  SmallVector<Block*, 2> successors(op->getSuccessors().begin(), op->getSuccessors().end());
  Operation* newOp = Operation::create(op->getLoc(), op->getName(), newResultTypes, newOperands,
                                       op->getDiscardableAttrDictionary(),
                                       op->getPropertiesStorage(), successors, op->getNumRegions());
  // One mapper serves all regions, so mappings recorded for an earlier region are still there for
  // the later ones. The op is inserted only after its regions are filled.
  for (unsigned i = 0, e = op->getNumRegions(); i < e; ++i)
    op->getRegion(i).cloneInto(&newOp->getRegion(i), mapper);
  return b.insert(newOp);
}

//===----------------------------------------------------------------------===//
// ImplicitLocOpBuilder
//===----------------------------------------------------------------------===//

ImplicitLocOpBuilder ImplicitLocOpBuilder::atBlockBegin(Location loc, Block* block,
                                                        Listener* listener) {
  // The positioning is done by the plain builder; this class adds the location that later calls
  // use implicitly.
  return ImplicitLocOpBuilder(loc, OpBuilder::atBlockBegin(block, listener));
}

ImplicitLocOpBuilder ImplicitLocOpBuilder::atBlockEnd(Location loc, Block* block,
                                                      Listener* listener) {
  return ImplicitLocOpBuilder(loc, OpBuilder::atBlockEnd(block, listener));
}

InFlightDiagnostic ImplicitLocOpBuilder::emitError(const Twine& message) {
  return tavrel::emitError(curLoc, message);
}
InFlightDiagnostic ImplicitLocOpBuilder::emitWarning(const Twine& message) {
  return tavrel::emitWarning(curLoc, message);
}
InFlightDiagnostic ImplicitLocOpBuilder::emitRemark(const Twine& message) {
  return tavrel::emitRemark(curLoc, message);
}

//===----------------------------------------------------------------------===//
// MutableOperandRange
//===----------------------------------------------------------------------===//

MutableOperandRange::MutableOperandRange(Operation* owner, unsigned start, unsigned length,
                                         ArrayRef<OperandSegment> operandSegments)
    : owner(owner), start(start), length(length),
      operandSegments(operandSegments.begin(), operandSegments.end()) {
  // Inconsistent segment counts must not make the range reach outside the
  // operand list.
  unsigned numOperands = owner->getNumOperands();
  // The start is clamped first so that the subtraction below cannot wrap. With 5 operands, start 4
  // and length 3 become 4 and 1, while start 7 becomes 5 with length 0.
  if (this->start > numOperands)
    this->start = numOperands;
  if (this->length > numOperands - this->start)
    this->length = numOperands - this->start;
}

MutableOperandRange::MutableOperandRange(Operation* owner)
    : MutableOperandRange(owner, 0, owner->getNumOperands()) {}

MutableOperandRange::MutableOperandRange(OpOperand& operand)
    : MutableOperandRange(operand.getOwner(), operand.getOperandNumber(), 1) {}

// Offsets are relative to this range. On a range of length 4, slice(3, 5) is trimmed to one
// operand at offset 3.
MutableOperandRange MutableOperandRange::slice(unsigned subStart, unsigned subLen,
                                               std::optional<OperandSegment> segment) const {
  subStart = std::min(subStart, length);
  subLen = std::min(subLen, length - subStart);
  MutableOperandRange sliced(owner, start + subStart, subLen, operandSegments);
  // The slice keeps the bindings it inherited and adds its own, so resizing the inner range also
  // corrects the counts of the outer groups.
  if (segment)
    sliced.operandSegments.push_back(*segment);
  return sliced;
}

void MutableOperandRange::append(ValueRange values) {
  if (values.empty())
    return;
  // The insert position uses the old length, so the operands go in before updateLength runs.
  owner->insertOperands(start + length, values);
  updateLength(length + unsigned(values.size()));
}

void MutableOperandRange::assign(ValueRange values) {
  owner->setOperands(start, length, values);
  // With an equal number of values the counts still hold, and no new attribute has to be built.
  if (length != values.size())
    updateLength(unsigned(values.size()));
}

void MutableOperandRange::assign(Value value) {
  assign(ValueRange(value));
}

// A start at or past the end is ignored, and a length that is too large is cut to what remains, so
// operands behind the range are not touched.
void MutableOperandRange::erase(unsigned subStart, unsigned subLen) {
  if (subStart >= length || subLen == 0)
    return;
  subLen = std::min(subLen, length - subStart);
  owner->eraseOperands(start + subStart, subLen);
  updateLength(length - subLen);
}

void MutableOperandRange::clear() {
  if (length == 0)
    return;
  owner->eraseOperands(start, length);
  updateLength(0);
}

MutableOperandRange::operator OperandRange() const {
  return owner->getOperands().slice(start, length);
}

// The index counts from the start of the range and is not checked against its length.
OpOperand& MutableOperandRange::operator[](unsigned index) const {
  return owner->getOpOperand(start + index);
}

OpOperand* MutableOperandRange::begin() const {
  return owner->getOpOperands().data() + start;
}

OpOperand* MutableOperandRange::end() const {
  return begin() + length;
}

// Adds the change in length to each bound count. If segment 1 of [1, 2, 1] grows from 2 to 3
// operands, the attribute becomes [1, 3, 1]. Other range objects over the same op keep their old
// start and length, so take them again after a resize.
void MutableOperandRange::updateLength(unsigned newLength) {
  // Signed arithmetic is needed because shrinking gives a negative difference: going from 3 to 1
  // is -2.
  int64_t diff = int64_t(newLength) - int64_t(length);
  length = newLength;
  TavrelContext* ctx = owner->getContext();
  for (OperandSegment& segment : operandSegments) {
    // A binding without a value reads the op's counts only now, so taking a
    // range does not build an attribute.
    Attribute current = segment.second.getValue();
    if (!current)
      current = owner->getAttr(segment.second.getName());
    auto sizes = dyn_cast_or_null<DenseI32ArrayAttr>(current);
    // A binding whose attribute is absent, of another kind or too short for the segment is
    // skipped, and the remaining bindings are still updated.
    if (!sizes || segment.first >= uint64_t(sizes.size()))
      continue;
    // Attributes are immutable, so the counts are edited in a copy from which a new attribute is
    // made.
    SmallVector<int32_t, 4> counts(sizes.asArrayRef().begin(), sizes.asArrayRef().end());
    counts[segment.first] = int32_t(int64_t(counts[segment.first]) + diff);
    auto updated = DenseI32ArrayAttr::get(ctx, counts);
    owner->setAttr(segment.second.getName(), updated);
    // The binding remembers the new attribute. Otherwise the next resize through this range would
    // start from outdated counts and overwrite this change.
    segment.second.setValue(updated);
  }
}
