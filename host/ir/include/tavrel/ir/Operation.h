//===- Operation.h - The generic operation ----------------------*- C++ -*-===//
//
// Operation is the one node class of the IR; op classes are thin handles over
// it. One allocation holds, in order: the results (each result's index finds
// its owner, so result values need no pointer back), the operation, its
// properties record, its regions, its successor list and its operands.
// Operands grow into one heap array when insertOperands outgrows the inline
// slots. Attributes come in two kinds: inherent ones live in the properties
// record and are reached through the registration's hooks; discardable ones
// are kept in a dictionary. getAttr tries the inherent ones first.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OPERATION_H
#define TAVREL_IR_OPERATION_H

#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/IntrusiveList.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/Value.h"
#include "tavrel/ir/ValueRange.h"
#include "tavrel/ir/Visitors.h"

#include <optional>
#include <vector>

namespace tavrel {
class Block;
class Dialect;
class IRMapping;
class Region;

/// Identity of a trait template (traits are templates over the op class).
namespace detail {
template <template <typename> class Trait> struct TraitIDTag {};

/// Every part of an operation's allocation starts at this boundary.
constexpr size_t kOpPartAlign = 8;
constexpr size_t alignOpPart(size_t n) {
  return (n + kOpPartAlign - 1) & ~(kOpPartAlign - 1);
}
} // namespace detail
template <template <typename> class Trait> TypeID getTraitID() {
  return TypeID::get<detail::TraitIDTag<Trait>>();
}

template <template <typename> class Trait> bool OperationName::hasTrait() const {
  return hasTrait(getTraitID<Trait>());
}
template <template <typename> class Trait> bool OperationName::mightHaveTrait() const {
  return mightHaveTrait(getTraitID<Trait>());
}

class Operation final : public detail::IListNode<Operation> {
public:
  using BlockIterator = detail::IListIterator<Operation, false>;

  //===--- Creation and destruction ---------------------------------------===//

  /// Creates an operation from a state (rules: properties copied from the
  /// state's record or defaulted, propertiesAttr converted, then inherent
  /// attributes of the list moved into the properties, first occurrence of a
  /// name winning; regions' bodies taken from the state).
  static Operation* create(const OperationState& state);
  /// Creates an operation with `numRegions` empty regions. `properties`
  /// (a record of the op's properties type) is copied when given; the
  /// attributes follow the inherent/discardable routing of create(state).
  static Operation* create(Location location, OperationName name, TypeRange resultTypes,
                           ValueRange operands, ArrayRef<NamedAttribute> attributes = {},
                           OpaqueProperties properties = nullptr, BlockRange successors = {},
                           unsigned numRegions = 0);
  /// The same with `discardableAttrs` taken as the discardable dictionary
  /// as it is (no routing).
  static Operation* create(Location location, OperationName name, TypeRange resultTypes,
                           ValueRange operands, DictionaryAttr discardableAttrs,
                           OpaqueProperties properties, BlockRange successors, unsigned numRegions);
  /// The same with the location in the op's own form (a packed position).
  static Operation* create(OpLocation location, OperationName name, TypeRange resultTypes,
                           ValueRange operands, DictionaryAttr discardableAttrs,
                           OpaqueProperties properties, BlockRange successors, unsigned numRegions);

  /// Unlinks the op from its block (when it is in one) and deletes it. Its
  /// results must have no uses left outside of it.
  void erase();
  /// Deletes an op that sits in no block.
  void destroy();
  /// Unlinks the op from its block without deleting it.
  void remove();

  /// Deep copy: regions, block arguments and nested values remapped through
  /// `mapper` (which records the new results); properties copied;
  /// discardable attributes shared. The clone is in no block.
  Operation* clone(IRMapping& mapper);
  Operation* clone();
  /// The same without the regions' contents (regions stay empty).
  Operation* cloneWithoutRegions(IRMapping& mapper);
  Operation* cloneWithoutRegions();

  //===--- Identity -------------------------------------------------------===//

  OperationName getName() const { return name; }
  bool isRegistered() const { return name.isRegistered(); }
  std::optional<RegisteredOperationName> getRegisteredInfo() const {
    return name.getRegisteredInfo();
  }
  TavrelContext* getContext() const { return name.getContext(); }
  /// The dialect of the op's name (null when not loaded).
  Dialect* getDialect() const { return name.getDialect(); }
  /// The same uniqued Location whichever form the op keeps it in.
  Location getLoc() const { return location.getLocation(getContext()); }
  void setLoc(Location loc) { location = OpLocation(loc); }
  void setLoc(OpLocation loc) { location = loc; }
  /// The location as the op keeps it (readers that only need the file
  /// position use this to avoid uniquing it).
  OpLocation getOpLocation() const { return location; }

  template <template <typename> class Trait> bool hasTrait() const {
    return name.hasTrait<Trait>();
  }
  /// True for registered ops with the trait and for every unregistered op.
  template <template <typename> class Trait> bool mightHaveTrait() const {
    return name.mightHaveTrait<Trait>();
  }

  //===--- Structure ------------------------------------------------------===//

  /// The block holding the op, or null.
  Block* getBlock() const { return block; }
  Region* getParentRegion() const;
  /// The op owning the region that holds this op's block, or null.
  Operation* getParentOp() const;
  template <typename OpTy> OpTy getParentOfType() const {
    for (Operation* op = getParentOp(); op; op = op->getParentOp())
      if (auto parent = dyn_cast<OpTy>(op))
        return parent;
    return OpTy();
  }
  template <template <typename> class Trait> Operation* getParentWithTrait() const {
    for (Operation* op = getParentOp(); op; op = op->getParentOp())
      if (op->hasTrait<Trait>())
        return op;
    return nullptr;
  }
  /// True when `other` is this op or nested in it.
  bool isAncestor(Operation* other) const;
  bool isProperAncestor(Operation* other) const { return this != other && isAncestor(other); }
  /// Both ops must be in the same block.
  bool isBeforeInBlock(Operation* other) const;

  /// Moves the op right before `existingOp` (possibly in another block).
  void moveBefore(Operation* existingOp);
  void moveBefore(Block* block, BlockIterator pos);
  void moveAfter(Operation* existingOp);
  void moveAfter(Block* block, BlockIterator pos);

  //===--- Operands -------------------------------------------------------===//

  unsigned getNumOperands() const { return numOperands; }
  /// Null when `i` is out of range (unverified IR must not crash readers).
  Value getOperand(unsigned i) const { return i < numOperands ? operands[i].get() : Value(); }
  void setOperand(unsigned i, Value value) { operands[i].set(value); }
  OperandRange getOperands() const { return OperandRange(operands, numOperands, 0); }
  MutableArrayRef<OpOperand> getOpOperands() {
    return MutableArrayRef<OpOperand>(operands, numOperands);
  }
  OpOperand& getOpOperand(unsigned i) { return operands[i]; }
  TypeRange getOperandTypes() const { return getOperands().getTypes(); }
  /// Replaces all operands (the count may change).
  void setOperands(ValueRange values);
  /// Replaces operands [start, start + length) by `values`.
  void setOperands(unsigned start, unsigned length, ValueRange values);
  void insertOperands(unsigned index, ValueRange values);
  void eraseOperand(unsigned index) { eraseOperands(index, 1); }
  void eraseOperands(unsigned start, unsigned length = 1);

  //===--- Results --------------------------------------------------------===//

  unsigned getNumResults() const { return numResults; }
  /// Null when `i` is out of range.
  OpResult getResult(unsigned i) const {
    return i < numResults ? OpResult(getResultImpl(i)) : OpResult();
  }
  ResultRange getResults() const {
    return ResultRange(numResults ? getResultImpl(0) : nullptr, numResults);
  }
  ResultRange getOpResults() const { return getResults(); }
  TypeRange getResultTypes() const { return getResults().getTypes(); }
  bool use_empty() const;
  bool hasOneUse() const;
  /// Users of every result, once per use.
  std::vector<Operation*> getUsers() const;
  /// Replaces result i's uses with values[i].
  void replaceAllUsesWith(ValueRange values) { getResults().replaceAllUsesWith(values); }
  void replaceAllUsesWith(Operation* op) { getResults().replaceAllUsesWith(op); }
  void replaceUsesWithIf(ValueRange values, function_ref<bool(OpOperand&)> shouldReplace) {
    getResults().replaceUsesWithIf(values, shouldReplace);
  }

  //===--- Regions and successors -----------------------------------------===//

  /// Width of the region count, which shares a word with the op's flags;
  /// creating an op with more regions is a fatal error.
  static constexpr unsigned kRegionCountBits = 28;
  unsigned getNumRegions() const { return numRegions; }
  Region& getRegion(unsigned i);
  MutableArrayRef<Region> getRegions() {
    return MutableArrayRef<Region>(getRegionStorage(), numRegions);
  }

  unsigned getNumSuccessors() const { return hasSuccessors ? getStoredSuccessorCount() : 0; }
  Block* getSuccessor(unsigned i) const {
    return i < getNumSuccessors() ? getSuccessorStorage()[i] : nullptr;
  }
  void setSuccessor(Block* block, unsigned i) { getSuccessorStorage()[i] = block; }
  SuccessorRange getSuccessors() const {
    return SuccessorRange(ArrayRef<Block*>(getSuccessorStorage(), getNumSuccessors()));
  }

  //===--- Attributes -----------------------------------------------------===//

  /// Inherent attributes (through populateInherentAttrs) merged with the
  /// discardable ones, in name order.
  DictionaryAttr getAttrDictionary();
  ArrayRef<NamedAttribute> getAttrs();
  /// Splits the entries: inherent names go to the properties, the rest
  /// becomes the discardable dictionary.
  void setAttrs(DictionaryAttr newAttrs);
  void setAttrs(ArrayRef<NamedAttribute> newAttrs);

  /// Inherent attribute when the op's hook answers present (a present null
  /// ends the lookup), else the discardable entry, else null.
  Attribute getAttr(StringRef attrName);
  Attribute getAttr(StringAttr attrName);
  template <typename AttrT> AttrT getAttrOfType(StringRef attrName) {
    return dyn_cast_or_null<AttrT>(getAttr(attrName));
  }
  bool hasAttr(StringRef attrName) { return static_cast<bool>(getAttr(attrName)); }
  template <typename AttrT> bool hasAttrOfType(StringRef attrName) {
    return static_cast<bool>(getAttrOfType<AttrT>(attrName));
  }
  /// Inherent names go to setInherentAttr; others replace or add the
  /// discardable entry (a null value removes it).
  void setAttr(StringRef attrName, Attribute value);
  void setAttr(StringAttr attrName, Attribute value);
  /// Clears an inherent attribute or removes a discardable one; answers the
  /// previous value.
  Attribute removeAttr(StringRef attrName);
  Attribute removeAttr(StringAttr attrName);

  /// The op's inherent attribute through its hook; absent for unknown names
  /// and for ops without properties.
  std::optional<Attribute> getInherentAttr(StringRef attrName);
  void setInherentAttr(StringAttr attrName, Attribute value);
  void setInherentAttr(StringRef attrName, Attribute value);

  DictionaryAttr getDiscardableAttrDictionary() const { return attrs; }
  ArrayRef<NamedAttribute> getDiscardableAttrs() const;
  Attribute getDiscardableAttr(StringRef attrName) const;
  void setDiscardableAttr(StringRef attrName, Attribute value);
  void setDiscardableAttr(StringAttr attrName, Attribute value);
  Attribute removeDiscardableAttr(StringRef attrName);
  void setDiscardableAttrs(DictionaryAttr newAttrs);
  void setDiscardableAttrs(ArrayRef<NamedAttribute> newAttrs);

  //===--- Properties -----------------------------------------------------===//

  /// The record, null on unregistered ops and ops without properties.
  OpaqueProperties getPropertiesStorage() const {
    return hasProperties ? OpaqueProperties(getPropertiesPtr()) : nullptr;
  }
  size_t getPropertiesStorageSize() const {
    return hasProperties ? name.getImpl()->propertiesSize : 0;
  }
  /// getPropertiesAsAttr of the op's hook (null when none).
  Attribute getPropertiesAsAttribute();
  LogicalResult setPropertiesFromAttribute(Attribute attr,
                                           function_ref<InFlightDiagnostic()> emitError);
  /// Copies a record of the op's properties type into the op.
  void copyProperties(OpaqueProperties source);
  hash_code hashProperties();

  //===--- Folding --------------------------------------------------------===//

  /// Calls the registered fold hook; fails for unregistered ops.
  LogicalResult fold(ArrayRef<Attribute> operands, SmallVectorImpl<OpFoldResult>& results);

  //===--- Diagnostics ----------------------------------------------------===//

  /// A plain error at the op's location.
  InFlightDiagnostic emitError();
  InFlightDiagnostic emitError(const Twine& message);
  /// An error prefixed with "'<op name>' op ".
  InFlightDiagnostic emitOpError();
  InFlightDiagnostic emitOpError(const Twine& message);
  InFlightDiagnostic emitWarning();
  InFlightDiagnostic emitWarning(const Twine& message);
  InFlightDiagnostic emitRemark();
  InFlightDiagnostic emitRemark(const Twine& message);

  //===--- Walks and references -------------------------------------------===//

  /// Visits this op and everything nested (see Visitors.h).
  template <WalkOrder Order = WalkOrder::PostOrder, typename FnT> auto walk(FnT&& callback) {
    return detail::walk<Order>(this, std::forward<FnT>(callback));
  }
  /// Drops the operands of this op and of every nested op.
  void dropAllReferences();
  /// Drops every use of this op's results.
  void dropAllUses();
  /// Drops the uses of the results and of every nested value.
  void dropAllDefinedValueUses();

  //===--- Printing (through the text layer's TextFormHooks) ---------------===//

  void print(raw_ostream& os, const OpPrintingFlags& flags = OpPrintingFlags());
  void dump();

  /// Order index within the block (see Block::recomputeOpOrder).
  static constexpr unsigned kInvalidOrderIndex = ~0u;
  static constexpr unsigned kOrderStride = 8;

private:
  friend class Block;
  friend class Region;
  friend struct detail::IListTraits<Operation>;
  friend class OpOperand;

  /// `inlineOperands` is where allocate() put the operand slots.
  Operation(OpLocation location, OperationName name, unsigned numResults, unsigned numSuccessors,
            unsigned numRegions, bool hasProperties, DictionaryAttr attrs,
            OpOperand* inlineOperands);
  ~Operation();

  detail::OpResultImpl* getResultImpl(unsigned i) const {
    return detail::OpResultImpl::getFromOwner(this, i);
  }
  // The region accessors are inline: tearing down and walking a tree asks
  // for them once per op.
  void* getPropertiesPtr() const {
    return const_cast<char*>(reinterpret_cast<const char*>(this)) + sizeof(Operation);
  }
  Region* getRegionStorage() const {
    return reinterpret_cast<Region*>(static_cast<char*>(getPropertiesPtr()) +
                                     detail::alignOpPart(getPropertiesStorageSize()));
  }
  Block** getSuccessorStorage() const;
  /// Where the successor list (and the count word in front of it) begins.
  char* getSuccessorArea() const;
  unsigned getStoredSuccessorCount() const;
  OpOperand* getInlineOperandStorage() const;
  /// Makes room for `newCount` operands, moving them to the heap if needed.
  void reserveOperands(unsigned newCount);
  static Operation* allocate(OpLocation location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, OpaqueProperties properties,
                             BlockRange successors, unsigned numRegions);
  /// Moves inherent entries into the properties, the rest into the
  /// discardable dictionary; first occurrence of a name wins.
  void routeAttributes(ArrayRef<NamedAttribute> attributes);
  void updateOrderIfNecessary();

  /// Room for operands without moving them: the heap array's capacity (kept
  /// in front of it), or the count in use for inline ones.
  unsigned getOperandCapacity() const;
  /// Operand slots allocated with the op, live or not.
  unsigned getInlineOperandSlots() const;
  void recordInlineOperandSlots(unsigned slots);
  /// Bytes of the op's one allocation (results included).
  size_t getAllocationSize() const;

  Block* block = nullptr;
  OpLocation location;
  OperationName name;
  DictionaryAttr attrs;
  OpOperand* operands = nullptr;
  unsigned numOperands = 0;
  unsigned numResults;
  unsigned orderIndex = 0;
  unsigned numRegions : kRegionCountBits;
  /// The record's size is the name's; an op of a name registered after the
  /// op was made has none.
  unsigned hasProperties : 1;
  /// Few ops branch: their successor count sits in a word before the list.
  unsigned hasSuccessors : 1;
  unsigned operandsOnHeap : 1;
  /// Set once the inline operand slots outnumber the live inline operands
  /// (erased, or moved to the heap): their count then sits in the first
  /// free slot, so the op's storage size stays known.
  unsigned inlineSlotsRecorded : 1;
};

inline raw_ostream& operator<<(raw_ostream& os, Operation& op) {
  op.print(os);
  return os;
}

// Every op pays for the header: keep it at nine words.
static_assert(sizeof(void*) != 8 || sizeof(Operation) == 72, "the operation header grew");

} // namespace tavrel

#endif // TAVREL_IR_OPERATION_H
