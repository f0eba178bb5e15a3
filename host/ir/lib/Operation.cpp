//===- Operation.cpp - Creation, layout and editing of operations ---------===//
//
// Memory layout of one operation, every part at an 8-byte boundary:
//   [results, last first] [Operation] [properties] [regions]
//   [successor count, successors (both only when there are successors)]
//   [inline operands]
// Operands moved to the heap have their capacity in the word before them.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/Operation.h"

#include "ContextImpl.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Region.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <optional>
#include <unordered_set>

using namespace tavrel;

namespace {
// The parts are packed one after another, and allocate() pads only after the properties record, so
// the other parts rely on the size and alignment checks below to stay on this boundary.
constexpr size_t kAlign = detail::kOpPartAlign;
constexpr size_t roundUp(size_t n) {
  return detail::alignOpPart(n);
}
size_t resultPrefixSize(unsigned numResults) {
  return detail::OpResultImpl::getPrefixSize(numResults);
}
constexpr size_t kOperationSize = sizeof(Operation);
static_assert(sizeof(Operation) % kAlign == 0 && alignof(Operation) <= kAlign &&
                  sizeof(detail::InlineOpResult) % kAlign == 0 &&
                  sizeof(detail::OutOfLineOpResult) % kAlign == 0 && alignof(Region) <= kAlign &&
                  alignof(OpOperand) <= kAlign,
              "every part of an operation starts at an 8-byte boundary");
// One whole word, so the operands that follow the capacity in a heap block keep the 8-byte
// boundary.
constexpr size_t kHeapOperandsHeader = sizeof(uint64_t);
constexpr size_t kSuccessorCountSize = sizeof(uint64_t);
// The largest count the region field can hold; a field of 3 bits, for instance, would allow 7.
// allocate() rejects anything larger, because the stored count would otherwise be cut short and
// every later part would be looked up at the wrong address.
constexpr size_t kMaxRegions = (size_t(1) << Operation::kRegionCountBits) - 1;
} // namespace

//===----------------------------------------------------------------------===//
// Layout
//===----------------------------------------------------------------------===//

char* Operation::getSuccessorArea() const {
  // Successors follow the regions directly, so this address is right only once numRegions is set.
  return reinterpret_cast<char*>(getRegionStorage() + numRegions);
}
unsigned Operation::getStoredSuccessorCount() const {
  // Valid only when hasSuccessors is set. Without successors no count word exists, and these bytes
  // belong to the first inline operand or lie past the end of the allocation.
  return unsigned(*reinterpret_cast<const uint64_t*>(getSuccessorArea()));
}
Block** Operation::getSuccessorStorage() const {
  // With no successors this is also where the inline operands start, since neither a count nor
  // pointers are stored.
  return reinterpret_cast<Block**>(getSuccessorArea() + (hasSuccessors ? kSuccessorCountSize : 0));
}
OpOperand* Operation::getInlineOperandStorage() const {
  // This is where the inline slots are, even after the operands have moved to the heap; `operands`
  // says where the live ones are.
  return reinterpret_cast<OpOperand*>(getSuccessorStorage() + getNumSuccessors());
}

// The index is not checked, so it must be below numRegions.
Region& Operation::getRegion(unsigned i) {
  return getRegionStorage()[i];
}

//===----------------------------------------------------------------------===//
// Creation
//===----------------------------------------------------------------------===//

Operation::Operation(OpLocation location, OperationName name, unsigned numResults,
                     unsigned numSuccessors, unsigned numRegions, bool hasProperties,
                     DictionaryAttr attrs, OpOperand* inlineOperands)
    : location(location), name(name), attrs(attrs), operands(inlineOperands),
      numResults(numResults), numRegions(numRegions), hasProperties(hasProperties),
      hasSuccessors(numSuccessors != 0), operandsOnHeap(false), inlineSlotsRecorded(false) {
  // The count goes in before the assertion below, because locating the inline operands means
  // stepping over the successors, whose number is read from this word.
  if (numSuccessors)
    *reinterpret_cast<uint64_t*>(getSuccessorArea()) = numSuccessors;
  // allocate() lays the parts out itself; the accessors must agree with it.
  assert(operands == getInlineOperandStorage() && "operands where the layout puts them");
}

// Inline operands report no spare room, even after some were erased, because the first free slot
// then holds the recorded slot count. Growing an inline list by even one operand therefore moves
// it to the heap.
unsigned Operation::getOperandCapacity() const {
  if (!operandsOnHeap)
    return numOperands;
  // The capacity was written by reserveOperands() in the word just before the first heap operand.
  return unsigned(*reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(operands) -
                                                     kHeapOperandsHeader));
}

// Gives the number of operand slots the allocation was made with, which getAllocationSize() needs
// after operands were erased or moved. With nothing recorded, either the operands are inline and
// untouched, so their number is the answer, or they moved to the heap from an op made with no
// slots, which gives 0.
unsigned Operation::getInlineOperandSlots() const {
  if (!inlineSlotsRecorded)
    return operandsOnHeap ? 0 : numOperands;
  // The word sits right after the last live inline operand, or in slot 0 once all operands are on
  // the heap. Its position thus depends on numOperands and operandsOnHeap, so it must be read
  // before either changes.
  const OpOperand* firstFree = getInlineOperandStorage() + (operandsOnHeap ? 0 : numOperands);
  return unsigned(*reinterpret_cast<const uint64_t*>(firstFree));
}

// The first free inline operand slot holds the slot count as a 64-bit word.
static_assert(sizeof(OpOperand) >= sizeof(uint64_t) && alignof(OpOperand) >= alignof(uint64_t),
              "an inline operand slot can hold the slot count");

// Call this after numOperands and operandsOnHeap have their new values and the slot at that
// position has been destroyed, since the word overwrites it. An op made with 3 operands that loses
// one keeps 2 live operands and the value 3 in slot 2.
void Operation::recordInlineOperandSlots(unsigned slots) {
  // With no inline slots there is nowhere to write the count; the flag stays clear and
  // getInlineOperandSlots() answers 0 for the heap case.
  if (!slots)
    return;
  OpOperand* firstFree = getInlineOperandStorage() + (operandsOnHeap ? 0 : numOperands);
  *reinterpret_cast<uint64_t*>(firstFree) = slots;
  inlineSlotsRecorded = true;
}

// The result must equal the total that allocate() asked for, because the allocator picks the free
// list, or plain delete, from the size it is handed back.
size_t Operation::getAllocationSize() const {
  // Operands never moved nor erased are the allocation's last part, and
  // `operands` points at them: no need to walk the layout.
  if (!operandsOnHeap && !inlineSlotsRecorded) {
    assert(operands == getInlineOperandStorage() && "inline operands where the layout puts them");
    return resultPrefixSize(numResults) +
           size_t(reinterpret_cast<const char*>(operands + numOperands) -
                  reinterpret_cast<const char*>(this));
  }
  // Here the live operands no longer mark the end of the allocation, so the end is found from the
  // start of the inline slots plus the recorded slot count.
  const char* inlineOperands = reinterpret_cast<const char*>(getInlineOperandStorage());
  return resultPrefixSize(numResults) +
         size_t(inlineOperands - reinterpret_cast<const char*>(this)) +
         getInlineOperandSlots() * sizeof(OpOperand);
}

Operation* Operation::allocate(OpLocation location, OperationName name, TypeRange resultTypes,
                               ValueRange operandValues, OpaqueProperties properties,
                               BlockRange successors, unsigned numRegions) {
  // The record's size is the name's (known when the name was registered);
  // the parts are laid out here once rather than through the accessors.
  size_t propsSize = name.isRegistered() ? name.getImpl()->propertiesSize : 0;
  unsigned numResults = unsigned(resultTypes.size());
  unsigned numOperands = unsigned(operandValues.size());
  unsigned numSuccessors = unsigned(successors.size());

  // For 2 results, 1 region, 1 successor and 3 operands the total is the prefix for 2 results, the
  // Operation, the rounded record, one Region, the 8-byte count, one block pointer and three
  // OpOperands. The Operation itself starts after the prefix, not at the start of the memory.
  size_t prefix = resultPrefixSize(numResults);
  size_t regionsOffset = kOperationSize + roundUp(propsSize);
  size_t successorsOffset =
      regionsOffset + numRegions * sizeof(Region) + (numSuccessors ? kSuccessorCountSize : 0);
  size_t operandsOffset = successorsOffset + numSuccessors * sizeof(Block*);
  size_t total = prefix + operandsOffset + numOperands * sizeof(OpOperand);
  // Checked before any memory is taken, as the constructor stores the count in a narrow field.
  if (numRegions > kMaxRegions)
    quarn::report_fatal_error("too many regions for '" + name.getStringRef().str() + "'");
  TavrelContext* ctx = name.getContext();
  char* mem = static_cast<char*>(ctx->getImpl().opAllocator.allocate(total));
  char* opMem = mem + prefix;

  // An empty properties record counts as having none, so hasProperties is false for a registered
  // op whose record size is 0. The attributes start as the empty dictionary rather than null,
  // which lets the attribute methods use `attrs` without a null check.
  auto* op = new (opMem) Operation(location, name, numResults, numSuccessors, numRegions,
                                   propsSize != 0, ctx->getImpl().getEmptyDictionary(ctx),
                                   reinterpret_cast<OpOperand*>(opMem + operandsOffset));

  // Results are built downwards from the Operation, result 0 nearest to it, inside the prefix
  // reserved above.
  for (unsigned i = 0; i < numResults; ++i)
    detail::OpResultImpl::construct(op->getResultImpl(i), resultTypes[i], i);
  // A null `properties` gives the default record; otherwise the record is copied from it. The op
  // needs a valid record before routeAttributes() can write into it.
  if (propsSize)
    name.getImpl()->model->initProperties(op->getPropertiesPtr(), properties);
  auto* regions = reinterpret_cast<Region*>(opMem + regionsOffset);
  // Each region is given its op as parent and starts out empty; callers fill them afterwards.
  for (unsigned i = 0; i < numRegions; ++i)
    new (&regions[i]) Region(op);
  auto* succs = reinterpret_cast<Block**>(opMem + successorsOffset);
  for (unsigned i = 0; i < numSuccessors; ++i)
    succs[i] = successors[i];
  // The slots are raw memory, so the operands are constructed in place rather than assigned.
  for (unsigned i = 0; i < numOperands; ++i)
    new (&op->operands[i]) OpOperand(op, operandValues[i]);
  op->numOperands = numOperands;
  return op;
}

/// `attrName` is one of the op's declared inherent names (interned, so
/// handles compare).
static bool isDeclaredInherent(ArrayRef<StringAttr> declared, StringAttr attrName) {
  return std::find(declared.begin(), declared.end(), attrName) != declared.end();
}

// Splits a list of attributes between the properties record and the discardable dictionary. It
// adds to what the op already holds: inherent entries overwrite fields of the record, and the rest
// are appended to `attrs`.
void Operation::routeAttributes(ArrayRef<NamedAttribute> attributes) {
  if (attributes.empty())
    return;
  TavrelContext* ctx = getContext();
  const detail::OperationModel* model = hasProperties ? name.getImpl()->model.get() : nullptr;
  OpaqueProperties storage = getPropertiesStorage();
  ArrayRef<StringAttr> declared = name.getAttributeNames();

  // First occurrence of a name wins; names are interned, so compare handles.
  // Short lists (all but a few) are scanned; the set exists only for long
  // ones, and the discardable list only once an entry goes there: most ops
  // are made with inherent attributes alone.
  constexpr size_t kScannedNames = 16;
  SmallVector<const void*, kScannedNames> seen;
  std::optional<std::unordered_set<const void*>> seenSet;
  // Up to 16 entries are compared one by one; from 17 on the set keeps the duplicate check from
  // growing with the square of the list.
  if (attributes.size() > kScannedNames)
    seenSet.emplace();
  auto firstSeen = [&](StringAttr attrName) {
    const void* key = attrName.getAsOpaquePointer();
    if (seenSet)
      return seenSet->insert(key).second;
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return false;
    seen.push_back(key);
    return true;
  };

  std::optional<NamedAttrList> discardable;
  for (const NamedAttribute& attr : attributes) {
    // The null test comes first so that a null entry does not claim its name: for a = null, a = 1,
    // a = 2 the op ends up with a = 1.
    if (!attr.getValue() || !firstSeen(attr.getName()))
      continue;
    StringRef attrName = attr.getName().getValue();
    // A declared name is inherent without asking the model, which would
    // build the attribute's current value only to test for presence.
    if (model && (isDeclaredInherent(declared, attr.getName()) ||
                  model->getInherentAttr(ctx, storage, attrName).has_value())) {
      model->setInherentAttr(storage, attrName, attr.getValue());
      continue;
    }
    // The list is seeded from the current dictionary, so entries already on the op are kept.
    if (!discardable)
      discardable.emplace(attrs);
    discardable->push_back(attr);
  }
  if (discardable)
    attrs = discardable->getDictionary(ctx);
}

// The record is initialized from `properties` first and the attributes are routed after it, so an
// inherent attribute in the list overrides the same field of the record.
Operation* Operation::create(Location location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, ArrayRef<NamedAttribute> attributes,
                             OpaqueProperties properties, BlockRange successors,
                             unsigned numRegions) {
  Operation* op = allocate(OpLocation(location), name, resultTypes, operands, properties,
                           successors, numRegions);
  op->routeAttributes(attributes);
  return op;
}

Operation* Operation::create(Location location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, DictionaryAttr discardableAttrs,
                             OpaqueProperties properties, BlockRange successors,
                             unsigned numRegions) {
  return create(OpLocation(location), name, resultTypes, operands, discardableAttrs, properties,
                successors, numRegions);
}

// The dictionary is taken as it is, without routing: an entry with an inherent name would stay in
// the dictionary and not reach the record. This suits callers that already hold the two kinds
// apart, such as cloneWithoutRegions().
Operation* Operation::create(OpLocation location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, DictionaryAttr discardableAttrs,
                             OpaqueProperties properties, BlockRange successors,
                             unsigned numRegions) {
  Operation* op =
      allocate(location, name, resultTypes, operands, properties, successors, numRegions);
  // A null dictionary leaves the empty one that allocate() installed.
  if (discardableAttrs)
    op->attrs = discardableAttrs;
  return op;
}

// Builds an op from a filled-in state in steps whose order decides which source wins: the record,
// then the properties attribute, then the attribute list. The state's regions are emptied into the
// op, so the state cannot supply the same bodies again.
Operation* Operation::create(const OperationState& state) {
  OperationName name = state.name;
  const detail::OperationModel* model = name.isRegistered() ? name.getImpl()->model.get() : nullptr;

  // Rule 1: a copy of the state's record, or the default record.
  OpaqueProperties init = nullptr;
  // The record is passed on as an untyped pointer, so its type is compared here, before the model
  // reads it as its own type.
  if (model && model->getPropertiesByteSize() && state.getRawProperties()) {
    if (state.getPropertiesTypeID() != model->getPropertiesTypeID())
      quarn::report_fatal_error("properties record of the wrong type given to '" +
                                name.getStringRef().str() + "'");
    init = state.getRawProperties();
  }
  // A compact location in the state takes precedence over the ordinary one.
  OpLocation location = state.opLocation ? state.opLocation : OpLocation(state.location);
  Operation* op = allocate(location, name, state.types, state.operands, init, state.successors,
                           unsigned(state.regions.size()));

  // Rule 2: the properties attribute, converted by the op's hook.
  SmallVector<NamedAttribute, 8> extraDiscardable;
  if (state.propertiesAttr) {
    if (model) {
      // Problems found while converting are reported at the new op's location, which is why the op
      // is allocated first.
      auto emitter = [op]() { return tavrel::emitError(op->getLoc()); };
      (void)model->setPropertiesFromAttr(name, op->getPropertiesStorage(), state.propertiesAttr,
                                         emitter);
    } else if (auto dict = dyn_cast<DictionaryAttr>(state.propertiesAttr)) {
      // Unregistered ops have no record: the entries become discardable.
      for (const NamedAttribute& entry : dict.getValue())
        extraDiscardable.push_back(entry);
    }
  }

  // Rules 3 and 4: list entries after the properties attribute.
  if (extraDiscardable.empty()) {
    op->routeAttributes(state.attributes.getAttrs());
  } else {
    // The list's entries go ahead of the dictionary's, and routeAttributes() keeps the first of
    // each name. With x = 1 in the list and x = 2 in the properties attribute, an unregistered op
    // gets x = 1, the same precedence a registered op has.
    SmallVector<NamedAttribute, 16> all(state.attributes.begin(), state.attributes.end());
    all.append(extraDiscardable.begin(), extraDiscardable.end());
    op->routeAttributes(all);
  }

  // Rule 5: regions move into the op.
  for (unsigned i = 0, e = unsigned(state.regions.size()); i < e; ++i)
    if (state.regions[i])
      op->getRegion(i).takeBody(*state.regions[i]);
  return op;
}

//===----------------------------------------------------------------------===//
// Destruction
//===----------------------------------------------------------------------===//

Operation::~Operation() {
  // Runs the destructors of the parts but does not free the op's own memory, which destroy() does.
  // Regions go first, so the nested ops are torn down while this op's operands and record still
  // exist.
  Region* regions = getRegionStorage();
  for (unsigned i = 0; i < numRegions; ++i)
    regions[i].~Region();
  for (unsigned i = 0; i < numOperands; ++i)
    operands[i].~OpOperand();
  // The heap block begins at the capacity word, not at the first operand.
  if (operandsOnHeap)
    ::operator delete(reinterpret_cast<char*>(operands) - kHeapOperandsHeader);
  if (hasProperties)
    name.getImpl()->model->deleteProperties(getPropertiesPtr());
}

// Ends an op that is in no block's list; erase() is the entry point for one that may be linked.
void Operation::destroy() {
  // Uses left behind would dangle; they become null operands instead, which
  // the verifier reports.
  for (unsigned i = 0; i < numResults; ++i)
    getResult(i).dropAllUses();
  // The start, the size and the allocator are all worked out before the destructor runs, since
  // they are read from the op's own fields and from the count kept in its inline slots.
  size_t prefix = resultPrefixSize(numResults);
  size_t size = getAllocationSize();
  char* mem = reinterpret_cast<char*>(this) - prefix;
  detail::SizeClassAllocator& allocator = getContext()->getImpl().opAllocator;
  this->~Operation();
  allocator.deallocate(mem, size);
}

// A linked op has to go through its block's list, so that its neighbours no longer point at it.
void Operation::erase() {
  if (block)
    block->getOperations().erase(Block::iterator(this));
  else
    destroy();
}

// Unlinks the op without destroying it, so the caller has to insert it elsewhere or destroy it. An
// op in no block is left as it is.
void Operation::remove() {
  if (block)
    block->getOperations().remove(this);
}

//===----------------------------------------------------------------------===//
// Structure
//===----------------------------------------------------------------------===//

Region* Operation::getParentRegion() const {
  return block ? block->getParent() : nullptr;
}

Operation* Operation::getParentOp() const {
  return block ? block->getParentOp() : nullptr;
}

// An op counts as its own ancestor, and a null `other` gives false.
bool Operation::isAncestor(Operation* other) const {
  for (Operation* op = other; op; op = op->getParentOp())
    if (op == this)
      return true;
  return false;
}

// Both ops must be in the same block, and this op must be in one, as the indices are numbered per
// block. They are renumbered only when a change has made them stale, so a run of queries without
// edits costs one renumbering.
bool Operation::isBeforeInBlock(Operation* other) const {
  if (!block->isOpOrderValid())
    block->recomputeOpOrder();
  return orderIndex < other->orderIndex;
}

void Operation::moveBefore(Operation* existingOp) {
  moveBefore(existingOp->getBlock(), BlockIterator(existingOp));
}

void Operation::moveBefore(Block* dest, BlockIterator pos) {
  // Moving an op before itself changes nothing. The unset check comes first because such a
  // position has no op to compare with.
  if (!pos.isUnset() && &*pos == this)
    return;
  if (block == dest) {
    // Within one block the op is spliced rather than removed and inserted again; its index no
    // longer matches its place, so the block's order is marked stale.
    dest->getOperations().splice(pos, dest->getOperations(), BlockIterator(this));
    dest->invalidateOpOrder();
    return;
  }
  remove();
  dest->getOperations().insert(pos, this);
}

void Operation::moveAfter(Operation* existingOp) {
  moveAfter(existingOp->getBlock(), BlockIterator(existingOp));
}

void Operation::moveAfter(Block* dest, BlockIterator pos) {
  // Placing after `pos` is placing before its successor, so `pos` must refer to an op and not to
  // the end of the block.
  moveBefore(dest, std::next(pos));
}

//===----------------------------------------------------------------------===//
// Operands
//===----------------------------------------------------------------------===//

void Operation::reserveOperands(unsigned newCount) {
  unsigned capacity = getOperandCapacity();
  if (newCount <= capacity)
    return;
  // Capacity at least doubles, so repeated appends seldom reallocate. An op with 3 inline operands
  // that needs 4 gets max(4, 6, 4) = 6 heap slots; one with none that needs 1 gets 4.
  unsigned newCapacity = std::max({newCount, capacity * 2, 4u});
  // Read before anything moves, because the count may lie in an inline slot located through
  // numOperands.
  unsigned inlineSlots = operandsOnHeap ? 0 : getInlineOperandSlots();
  char* mem = static_cast<char*>(
      ::operator new(kHeapOperandsHeader + size_t(newCapacity) * sizeof(OpOperand)));
  *reinterpret_cast<uint64_t*>(mem) = newCapacity;
  auto* fresh = reinterpret_cast<OpOperand*>(mem + kHeapOperandsHeader);
  // Each operand is relocated rather than copied as bytes, because uses are linked to the address
  // of the OpOperand and must follow it to the new slot.
  for (unsigned i = 0; i < numOperands; ++i) {
    new (&fresh[i]) OpOperand(this, Value());
    fresh[i].relocateFrom(operands[i]);
    operands[i].~OpOperand();
  }
  if (operandsOnHeap)
    ::operator delete(reinterpret_cast<char*>(operands) - kHeapOperandsHeader);
  // Remembered before the flag changes: only the first move off the inline slots has to record
  // their number, and the word must then go to slot 0, which recordInlineOperandSlots() picks once
  // operandsOnHeap is true.
  bool leftInlineSlots = !operandsOnHeap;
  operands = fresh;
  operandsOnHeap = true;
  if (leftInlineSlots)
    recordInlineOperandSlots(inlineSlots);
}

// Inserts before `index`; an index past the end appends. On an op with inline operands this always
// moves them to the heap.
void Operation::insertOperands(unsigned index, ValueRange values) {
  if (values.empty())
    return;
  index = std::min(index, numOperands);
  // The values may be this op's own operands: copy them first.
  SmallVector<Value, 8> copied(values.begin(), values.end());
  unsigned n = unsigned(copied.size());
  unsigned oldCount = numOperands;
  reserveOperands(oldCount + n);
  for (unsigned i = oldCount; i < oldCount + n; ++i)
    new (&operands[i]) OpOperand(this, Value());
  // Works from the last operand down so that none is overwritten before it has moved. Inserting x
  // at 1 into a, b, c moves c to slot 3, then b to slot 2, and x is set in slot 1.
  for (unsigned i = oldCount; i-- > index;)
    operands[i + n].relocateFrom(operands[i]);
  numOperands = oldCount + n;
  for (unsigned i = 0; i < n; ++i)
    operands[index + i].set(copied[i]);
}

// Removes up to `length` operands from `start`; a range reaching past the end is cut off there.
// Heap capacity is kept, and heap operands never move back inline.
void Operation::eraseOperands(unsigned start, unsigned length) {
  if (start >= numOperands || length == 0)
    return;
  length = std::min(length, numOperands - start);
  // The original slot count must be fetched while numOperands still has its old value, as that
  // value either is the count or tells where it is stored.
  unsigned inlineSlots = operandsOnHeap ? 0 : getInlineOperandSlots();
  for (unsigned i = start; i < start + length; ++i)
    operands[i].drop();
  // Moves upwards, the reverse of insertOperands(), because the targets lie below the sources.
  // Erasing 2 operands at 1 from a, b, c, d moves d to slot 1 and destroys slots 2 and 3; if
  // inline, slot 2 then records the count 4.
  for (unsigned i = start + length; i < numOperands; ++i)
    operands[i - length].relocateFrom(operands[i]);
  for (unsigned i = numOperands - length; i < numOperands; ++i)
    operands[i].~OpOperand();
  numOperands -= length;
  if (!operandsOnHeap)
    recordInlineOperandSlots(inlineSlots);
}

void Operation::setOperands(ValueRange values) {
  setOperands(0, numOperands, values);
}

// Replaces a range with a list of any length: the overlap is set in place, then the surplus is
// erased or the rest inserted. Replacing 2 operands at 1 in a, b, c with just x sets slot 1 to x
// and erases slot 2, leaving a, x.
void Operation::setOperands(unsigned start, unsigned length, ValueRange values) {
  start = std::min(start, numOperands);
  length = std::min(length, numOperands - start);
  // The values may come from this op's own operands, which the loop below overwrites, so they are
  // copied first.
  SmallVector<Value, 8> copied(values.begin(), values.end());
  unsigned common = std::min(length, unsigned(copied.size()));
  for (unsigned i = 0; i < common; ++i)
    operands[start + i].set(copied[i]);
  if (copied.size() < length)
    eraseOperands(start + common, length - common);
  else if (copied.size() > length)
    insertOperands(start + length, ArrayRef<Value>(copied).drop_front(length));
}

//===----------------------------------------------------------------------===//
// Results and uses
//===----------------------------------------------------------------------===//

bool Operation::use_empty() const {
  return getResults().use_empty();
}

bool Operation::hasOneUse() const {
  unsigned uses = 0;
  for (OpResult r : getResults())
    for (OpOperand& use : r.getUses()) {
      (void)use;
      // Stops at the second use, so a result with a long use list costs no more. Uses are counted
      // over all results together: one use each of two results is not one use.
      if (++uses > 1)
        return false;
    }
  return uses == 1;
}

std::vector<Operation*> Operation::getUsers() const {
  return getResults().getUsers();
}

// Drops the operands of this op and the references held in its regions, but the operand slots stay
// and numOperands does not change.
void Operation::dropAllReferences() {
  for (unsigned i = 0; i < numOperands; ++i)
    operands[i].drop();
  for (Region& region : getRegions())
    region.dropAllReferences();
}

void Operation::dropAllUses() {
  for (OpResult r : getResults())
    r.dropAllUses();
}

// Also covers the values defined inside the regions, where dropAllUses() handles only this op's
// own results.
void Operation::dropAllDefinedValueUses() {
  dropAllUses();
  for (Region& region : getRegions())
    for (Block& b : region)
      b.dropAllDefinedValueUses();
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

DictionaryAttr Operation::getAttrDictionary() {
  // Without a record, or when the record yields no attributes, the stored dictionary is returned
  // as it is. Otherwise a merged dictionary is put together on each call, so callers wanting one
  // attribute do better with getAttr().
  if (!hasProperties)
    return attrs;
  NamedAttrList merged;
  name.getImpl()->model->populateInherentAttrs(getContext(), getPropertiesStorage(), merged);
  if (merged.empty())
    return attrs;
  for (const NamedAttribute& attr : attrs.getValue())
    merged.push_back(attr);
  return merged.getDictionary(getContext());
}

ArrayRef<NamedAttribute> Operation::getAttrs() {
  return getAttrDictionary().getValue();
}

void Operation::setAttrs(DictionaryAttr newAttrs) {
  setAttrs(newAttrs ? newAttrs.getValue() : ArrayRef<NamedAttribute>());
}

// Replaces the discardable attributes completely but only updates the inherent ones: an inherent
// attribute that the list does not mention keeps its value.
void Operation::setAttrs(ArrayRef<NamedAttribute> newAttrs) {
  NamedAttrList discardable;
  const detail::OperationModel* model = hasProperties ? name.getImpl()->model.get() : nullptr;
  for (const NamedAttribute& attr : newAttrs) {
    StringRef attrName = attr.getName().getValue();
    if (model &&
        model->getInherentAttr(getContext(), getPropertiesStorage(), attrName).has_value()) {
      model->setInherentAttr(getPropertiesStorage(), attrName, attr.getValue());
      continue;
    }
    discardable.push_back(attr);
  }
  attrs = discardable.getDictionary(getContext());
}

std::optional<Attribute> Operation::getInherentAttr(StringRef attrName) {
  if (!hasProperties)
    return std::nullopt;
  // An empty optional means the name is not inherent to this op; an optional holding a null
  // attribute means it is inherent but has no value. The callers below depend on that difference.
  return name.getImpl()->model->getInherentAttr(getContext(), getPropertiesStorage(), attrName);
}

void Operation::setInherentAttr(StringAttr attrName, Attribute value) {
  setInherentAttr(attrName.getValue(), value);
}

void Operation::setInherentAttr(StringRef attrName, Attribute value) {
  if (!hasProperties)
    return;
  name.getImpl()->model->setInherentAttr(getPropertiesStorage(), attrName, value);
}

Attribute Operation::getAttr(StringRef attrName) {
  if (hasProperties) {
    std::optional<Attribute> inherent = getInherentAttr(attrName);
    // An inherent name ends the search even when its value is null, so a discardable entry of the
    // same name is not consulted.
    if (inherent)
      return *inherent;
  }
  // Most ops carry no discardable entry: skip the search then.
  return attrs.empty() ? Attribute() : attrs.get(attrName);
}

Attribute Operation::getAttr(StringAttr attrName) {
  return getAttr(attrName.getValue());
}

void Operation::setAttr(StringRef attrName, Attribute value) {
  // The record is asked first, so an inherent name is never added to the discardable dictionary
  // from here.
  if (hasProperties && getInherentAttr(attrName).has_value()) {
    setInherentAttr(attrName, value);
    return;
  }
  setDiscardableAttr(attrName, value);
}

void Operation::setAttr(StringAttr attrName, Attribute value) {
  setAttr(attrName.getValue(), value);
}

Attribute Operation::removeAttr(StringRef attrName) {
  if (hasProperties) {
    std::optional<Attribute> inherent = getInherentAttr(attrName);
    if (inherent) {
      // An inherent attribute cannot leave the record, so it is cleared by setting null. Its old
      // value was fetched above, before the clearing.
      setInherentAttr(attrName, Attribute());
      return *inherent;
    }
  }
  return removeDiscardableAttr(attrName);
}

Attribute Operation::removeAttr(StringAttr attrName) {
  return removeAttr(attrName.getValue());
}

ArrayRef<NamedAttribute> Operation::getDiscardableAttrs() const {
  return attrs.getValue();
}

Attribute Operation::getDiscardableAttr(StringRef attrName) const {
  return attrs.empty() ? Attribute() : attrs.get(attrName);
}

void Operation::setDiscardableAttr(StringRef attrName, Attribute value) {
  setDiscardableAttr(StringAttr::get(getContext(), attrName), value);
}

// A null value means removal. Dictionaries are not edited in place: a change copies the entries to
// a list and builds a new dictionary, which is why setting an equal value returns early.
void Operation::setDiscardableAttr(StringAttr attrName, Attribute value) {
  if (!value) {
    removeDiscardableAttr(attrName.getValue());
    return;
  }
  if (attrs.get(attrName) == value)
    return;
  NamedAttrList list(attrs);
  list.set(attrName, value);
  attrs = list.getDictionary(getContext());
}

Attribute Operation::removeDiscardableAttr(StringRef attrName) {
  Attribute old = attrs.get(attrName);
  if (!old)
    return old;
  NamedAttrList list(attrs);
  list.erase(attrName);
  attrs = list.getDictionary(getContext());
  return old;
}

void Operation::setDiscardableAttrs(DictionaryAttr newAttrs) {
  // Null becomes the empty dictionary, to keep `attrs` non-null for the methods that use it
  // directly.
  attrs = newAttrs ? newAttrs : getContext()->getImpl().getEmptyDictionary(getContext());
}

void Operation::setDiscardableAttrs(ArrayRef<NamedAttribute> newAttrs) {
  attrs = DictionaryAttr::get(getContext(), newAttrs);
}

//===----------------------------------------------------------------------===//
// Properties and folding
//===----------------------------------------------------------------------===//

Attribute Operation::getPropertiesAsAttribute() {
  if (!isRegistered())
    return Attribute();
  return name.getImpl()->model->getPropertiesAsAttr(getContext(), getPropertiesStorage());
}

LogicalResult Operation::setPropertiesFromAttribute(Attribute attr,
                                                    function_ref<InFlightDiagnostic()> emitError) {
  if (isRegistered())
    return name.getImpl()->model->setPropertiesFromAttr(name, getPropertiesStorage(), attr,
                                                        emitError);
  // Unregistered ops have no record, so the entries are merged into the discardable dictionary:
  // same names are replaced, others are kept. A null attribute is accepted and changes nothing,
  // while one that yields no dictionary fails before `attrs` is touched.
  if (!attr)
    return success();
  DictionaryAttr dict = detail::getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  NamedAttrList list(attrs);
  for (const NamedAttribute& entry : dict.getValue())
    list.set(entry.getName(), entry.getValue());
  attrs = list.getDictionary(getContext());
  return success();
}

// Does nothing without a record or with a null source. The types are not compared here, so the
// source must be a record of this op's own properties type.
void Operation::copyProperties(OpaqueProperties source) {
  if (hasProperties && source)
    name.getImpl()->model->copyProperties(getPropertiesStorage(), source);
}

hash_code Operation::hashProperties() {
  if (!isRegistered())
    return detail::getEmptyPropertiesHash();
  return name.getImpl()->model->hashProperties(getPropertiesStorage());
}

// Folding is left to the registered op's hook; an unregistered op fails at once and leaves
// `results` alone.
LogicalResult Operation::fold(ArrayRef<Attribute> operandConstants,
                              SmallVectorImpl<OpFoldResult>& results) {
  if (!isRegistered())
    return failure();
  return name.getImpl()->model->foldHook(this, operandConstants, results);
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

InFlightDiagnostic Operation::emitError() {
  return emitAtOp(this, DiagnosticSeverity::Error);
}
InFlightDiagnostic Operation::emitError(const Twine& message) {
  InFlightDiagnostic diag = emitError();
  diag << message;
  return diag;
}
InFlightDiagnostic Operation::emitOpError() {
  InFlightDiagnostic diag = emitError();
  // Puts the quoted op name in front of the message, so "expects one operand" on an op named a.b
  // reads "'a.b' op expects one operand".
  diag << "'" << getName().getStringRef() << "' op ";
  return diag;
}
InFlightDiagnostic Operation::emitOpError(const Twine& message) {
  InFlightDiagnostic diag = emitOpError();
  diag << message;
  return diag;
}
InFlightDiagnostic Operation::emitWarning() {
  return emitAtOp(this, DiagnosticSeverity::Warning);
}
InFlightDiagnostic Operation::emitWarning(const Twine& message) {
  InFlightDiagnostic diag = emitWarning();
  diag << message;
  return diag;
}
InFlightDiagnostic Operation::emitRemark() {
  return emitAtOp(this, DiagnosticSeverity::Remark);
}
InFlightDiagnostic Operation::emitRemark(const Twine& message) {
  InFlightDiagnostic diag = emitRemark();
  diag << message;
  return diag;
}

//===----------------------------------------------------------------------===//
// Cloning
//===----------------------------------------------------------------------===//

Operation* Operation::cloneWithoutRegions(IRMapping& mapper) {
  // Operands and successors are looked up in the mapper, and those without a mapping keep the
  // original value or block. A clone made with an empty mapper therefore uses the same operands as
  // this op.
  SmallVector<Value, 8> newOperands;
  newOperands.reserve(numOperands);
  for (unsigned i = 0; i < numOperands; ++i)
    newOperands.push_back(mapper.lookupOrDefault(getOperand(i)));
  SmallVector<Block*, 2> newSuccessors;
  for (unsigned i = 0, e = getNumSuccessors(); i < e; ++i)
    newSuccessors.push_back(mapper.lookupOrDefault(getSuccessor(i)));
  SmallVector<Type, 4> resultTypes(getResultTypes().begin(), getResultTypes().end());
  // Inherent values are copied through the record and discardable ones through `attrs`, so no
  // attribute has to be routed again. The clone has as many regions as this op, all empty, and is
  // in no block.
  Operation* newOp = create(location, name, resultTypes, newOperands, attrs, getPropertiesStorage(),
                            newSuccessors, numRegions);
  // Recording the results lets ops cloned later with the same mapper use the clone's results in
  // place of the originals.
  for (unsigned i = 0; i < numResults; ++i)
    mapper.map(getResult(i), newOp->getResult(i));
  mapper.map(this, newOp);
  return newOp;
}

Operation* Operation::cloneWithoutRegions() {
  IRMapping mapper;
  return cloneWithoutRegions(mapper);
}

// The op is cloned before its regions so that its results are already mapped when the bodies are
// copied into the new op's empty regions.
Operation* Operation::clone(IRMapping& mapper) {
  Operation* newOp = cloneWithoutRegions(mapper);
  for (unsigned i = 0; i < numRegions; ++i)
    getRegion(i).cloneInto(&newOp->getRegion(i), mapper);
  return newOp;
}

Operation* Operation::clone() {
  IRMapping mapper;
  return clone(mapper);
}
