//===- OpDefinition.cpp - Trait checks, interface lookup, states ----------===//
//
// The verifiers behind the op traits (their messages are the ones tests
// quote), interface lookup with the dialect fallback and the promised-
// interface report, the empty-properties hooks and OperationState.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/OpDefinition.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"

#include <string>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// Trait verifiers
//===----------------------------------------------------------------------===//

LogicalResult OpTrait::impl::verifyZeroOperands(Operation* op) {
  // The streamed diagnostic converts to failure, so one return statement both reports the problem
  // and fails the check. The verifiers below use the same form.
  if (op->getNumOperands() != 0)
    return op->emitOpError() << "requires zero operands";
  return success();
}

LogicalResult OpTrait::impl::verifyOneOperand(Operation* op) {
  if (op->getNumOperands() != 1)
    return op->emitOpError() << "requires a single operand";
  return success();
}

LogicalResult OpTrait::impl::verifyNOperands(Operation* op, unsigned numOperands) {
  if (op->getNumOperands() != numOperands)
    return op->emitOpError() << "expected " << numOperands << " operands, but found "
                             << op->getNumOperands();
  return success();
}

// Only a lower bound: extra operands are accepted, unlike in verifyNOperands.
LogicalResult OpTrait::impl::verifyAtLeastNOperands(Operation* op, unsigned numOperands) {
  if (op->getNumOperands() < numOperands)
    return op->emitOpError() << "expected " << numOperands << " or more operands, but found "
                             << op->getNumOperands();
  return success();
}

LogicalResult OpTrait::impl::verifyZeroRegions(Operation* op) {
  if (op->getNumRegions() != 0)
    return op->emitOpError() << "requires zero regions";
  return success();
}

LogicalResult OpTrait::impl::verifyOneRegion(Operation* op) {
  if (op->getNumRegions() != 1)
    return op->emitOpError() << "requires one region";
  return success();
}

LogicalResult OpTrait::impl::verifyNRegions(Operation* op, unsigned numRegions) {
  if (op->getNumRegions() != numRegions)
    return op->emitOpError() << "expected " << numRegions << " regions";
  return success();
}

LogicalResult OpTrait::impl::verifyAtLeastNRegions(Operation* op, unsigned numRegions) {
  if (op->getNumRegions() < numRegions)
    return op->emitOpError() << "expected " << numRegions << " or more regions";
  return success();
}

LogicalResult OpTrait::impl::verifyZeroResults(Operation* op) {
  if (op->getNumResults() != 0)
    return op->emitOpError() << "requires zero results";
  return success();
}

LogicalResult OpTrait::impl::verifyOneResult(Operation* op) {
  if (op->getNumResults() != 1)
    return op->emitOpError() << "requires one result";
  return success();
}

LogicalResult OpTrait::impl::verifyNResults(Operation* op, unsigned numResults) {
  if (op->getNumResults() != numResults)
    return op->emitOpError() << "expected " << numResults << " results";
  return success();
}

LogicalResult OpTrait::impl::verifyAtLeastNResults(Operation* op, unsigned numResults) {
  if (op->getNumResults() < numResults)
    return op->emitOpError() << "expected " << numResults << " or more results";
  return success();
}

LogicalResult OpTrait::impl::verifyZeroSuccessors(Operation* op) {
  if (op->getNumSuccessors() != 0)
    return op->emitOpError() << "requires 0 successors but found " << op->getNumSuccessors();
  return success();
}

LogicalResult OpTrait::impl::verifyOneSuccessor(Operation* op) {
  if (op->getNumSuccessors() != 1)
    return op->emitOpError() << "requires 1 successor but found " << op->getNumSuccessors();
  return success();
}

// Accepts regions with no block or exactly one. Unless the op has the NoTerminator trait, that
// block must also contain something, but whether its last op is a terminator is not looked at
// here.
LogicalResult OpTrait::impl::verifySingleBlock(Operation* op) {
  bool blocksMayBeEmpty = op->hasTrait<OpTrait::NoTerminator>();
  for (unsigned i = 0, e = op->getNumRegions(); i < e; ++i) {
    Region& region = op->getRegion(i);
    // A region without blocks is valid, and skipping it also guarantees that front() below has a
    // block to return.
    if (region.empty())
      continue;
    if (!region.hasOneBlock())
      return op->emitOpError() << "expects region #" << i << " to have 0 or 1 blocks";
    if (!blocksMayBeEmpty && region.front().empty())
      return op->emitOpError() << "expects a non-empty block";
  }
  return success();
}

LogicalResult OpTrait::impl::verifyIsTerminator(Operation* op) {
  Block* block = op->getBlock();
  // A detached op has no position to check and passes. If there is a block, it contains at least
  // this op, so back() is valid.
  if (block && &block->back() != op)
    return op->emitOpError() << "must be the last operation in the parent block";
  return success();
}

// Compares the last op of each region's first block with the expected type id. The terminator name
// serves only the message. Regions without blocks pass.
LogicalResult OpTrait::impl::verifyImplicitTerminator(Operation* op, StringRef terminatorName,
                                                      TypeID terminatorID) {
  for (Region& region : op->getRegions()) {
    if (region.empty())
      continue;
    Block& block = region.front();
    // This has to come before back(), which needs at least one op in the block.
    if (block.empty())
      return op->emitOpError() << "expects a non-empty block";
    Operation& last = block.back();
    if (last.getName().getTypeID() != terminatorID)
      return op->emitOpError() << "expects regions to end with '" << terminatorName << "', found '"
                               << last.getName().getStringRef() << "'";
  }
  return success();
}

// Checks that the group sizes split the values exactly. For 4 operands, [1, 2, 1] passes and [1,
// 2] fails with a total of 3. [3, -1, 2] also adds up to 4 but is refused for its negative entry.
static LogicalResult verifySizeCounts(Operation* op, StringRef sizeAttrName,
                                      StringRef valueGroupName, ArrayRef<int32_t> counts,
                                      unsigned expectedCount) {
  // Negative entries are refused before anything is summed.
  for (int32_t count : counts)
    if (count < 0)
      return op->emitOpError() << "'" << sizeAttrName
                               << "' attribute cannot have negative elements";
  // Summed in 64 bits, so several large 32-bit counts cannot wrap round to a total that happens to
  // match.
  int64_t total = 0;
  for (int32_t count : counts)
    total += count;
  if (total != int64_t(expectedCount))
    return op->emitOpError() << valueGroupName << " count (" << expectedCount
                             << ") does not match with the total size (" << total
                             << ") specified in attribute '" << sizeAttrName << "'";
  return success();
}

static LogicalResult verifySizeAttr(Operation* op, StringRef sizeAttrName, StringRef valueGroupName,
                                    unsigned expectedCount) {
  // A missing attribute and one of another kind both end up null here and get the same message.
  auto sizes = dyn_cast_or_null<DenseI32ArrayAttr>(op->getAttr(sizeAttrName));
  if (!sizes)
    return op->emitOpError() << "requires dense i32 array attribute '" << sizeAttrName << "'";
  return verifySizeCounts(op, sizeAttrName, valueGroupName, sizes.asArrayRef(), expectedCount);
}

// For callers that already have the counts at hand: no attribute is read, and the name only labels
// the messages.
LogicalResult OpTrait::impl::verifyOperandSizeCounts(Operation* op, StringRef sizeAttrName,
                                                     ArrayRef<int32_t> counts) {
  return verifySizeCounts(op, sizeAttrName, "operand", counts, op->getNumOperands());
}

LogicalResult OpTrait::impl::verifyOperandSizeAttr(Operation* op, StringRef sizeAttrName) {
  return verifySizeAttr(op, sizeAttrName, "operand", op->getNumOperands());
}

// Differs from the operand check only in the word used in messages and in the count the sizes must
// add up to.
LogicalResult OpTrait::impl::verifyResultSizeAttr(Operation* op, StringRef sizeAttrName) {
  return verifySizeAttr(op, sizeAttrName, "result", op->getNumResults());
}

// The first type met becomes the reference: that of the first operand, or of the first result if
// there are no operands. An op with neither passes.
LogicalResult OpTrait::impl::verifySameOperandsAndResultType(Operation* op) {
  Type expected;
  // The reference type lives outside the lambda, so it carries over from the operand loop to the
  // result loop. That is what ties results to operands: two i32 operands with an i64 result fail
  // in the second loop.
  auto check = [&](Type t) {
    if (!expected)
      expected = t;
    return t == expected;
  };
  for (Value v : op->getOperands())
    if (!check(v.getType()))
      return op->emitOpError() << "requires the same type for all operands and results";
  for (Value v : op->getResults())
    if (!check(v.getType()))
      return op->emitOpError() << "requires the same type for all operands and results";
  return success();
}

// Only the direct parent counts, not ops further out, and matching any one of the ids is enough. A
// detached op has no parent and therefore fails. The names are used just for the message.
LogicalResult OpTrait::impl::verifyHasParent(Operation* op, ArrayRef<TypeID> parentIDs,
                                             ArrayRef<StringRef> parentNames) {
  Operation* parent = op->getParentOp();
  if (parent)
    for (TypeID id : parentIDs)
      if (parent->getName().getTypeID() == id)
        return success();
  InFlightDiagnostic diag = op->emitOpError();
  diag << "expects parent op ";
  // A single name reads "expects parent op 'a'", while several read "to be one of 'a, b'", with
  // one pair of quotes around the whole list.
  if (parentNames.size() == 1) {
    diag << "'" << parentNames[0] << "'";
  } else {
    diag << "to be one of '";
    for (size_t i = 0; i < parentNames.size(); ++i) {
      if (i)
        diag << ", ";
      diag << parentNames[i];
    }
    diag << "'";
  }
  // Returning the diagnostic converts it to failure.
  return diag;
}

//===----------------------------------------------------------------------===//
// Interfaces
//===----------------------------------------------------------------------===//

void* detail::lookupOpInterface(Operation* op, TypeID interfaceID) {
  // Looks for a table in two steps: first among the interfaces attached to the op's registered
  // name, then through its dialect. The op's own table therefore wins when both could supply one.
  OperationName name = op->getName();
  if (name.isRegistered()) {
    if (void* table = name.getImpl()->interfaces.lookup(interfaceID))
      return table;
  }
  // The dialect may supply tables for ops it did not give the interface, and
  // for unregistered ops of its namespace.
  if (Dialect* dialect = name.getDialect())
    return dialect->getRegisteredInterfaceForOp(interfaceID, name);
  // Reached when the name has no dialect to ask. The null result means that no table was found.
  return nullptr;
}

// Does not return, as both paths end in a fatal error. The first tells the user that a promised
// interface was never attached, which calls for registering an extension; the second says that the
// op simply lacks the interface.
void detail::reportMissingInterface(Operation* op, TypeID interfaceID, StringRef interfaceName) {
  OperationName name = op->getName();
  Dialect* dialect = name.getDialect();
  // Promises are recorded by the op's type id, so they are consulted only for registered names.
  if (dialect && name.isRegistered() &&
      dialect->hasPromisedInterface(name.getTypeID(), interfaceID))
    quarn::report_fatal_error("the interface '" + interfaceName.str() + "' promised by dialect '" +
                              dialect->getNamespace().str() + "' for op '" +
                              name.getStringRef().str() +
                              "' was never implemented: the dialect extension attaching its model "
                              "was not registered");
  quarn::report_fatal_error("op '" + name.getStringRef().str() +
                            "' does not implement the interface '" + interfaceName.str() + "'");
}

void detail::reportAttachToUnregistered(StringRef opName) {
  quarn::report_fatal_error("Attempting to attach an interface to an unregistered operation " +
                            opName.str() + ".");
}

// Binary search, which works because insert keeps the entries sorted by id. Any new way of adding
// entries must keep that order.
void* detail::InterfaceMap::lookup(TypeID interfaceID) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), interfaceID,
                             [](const Entry& entry, TypeID id) { return entry.id < id; });
  // lower_bound stops at the first id that is not smaller, which may be a different one. Among 10,
  // 20 and 30, a search for 25 stops at 30, so equality has to be tested.
  if (it == entries.end() || it->id != interfaceID)
    return nullptr;
  return it->table;
}

// Takes ownership of the table whatever the outcome. If the id is already present, the first table
// stays, the new one is deleted at once and false is returned, so the caller must not use its
// pointer after that.
bool detail::InterfaceMap::insert(TypeID interfaceID, void* table, void (*deleter)(void*)) {
  auto it = std::lower_bound(entries.begin(), entries.end(), interfaceID,
                             [](const Entry& entry, TypeID id) { return entry.id < id; });
  if (it != entries.end() && it->id == interfaceID) {
    deleter(table);
    return false;
  }
  // The search position is where the new id belongs, so inserting there keeps the order that
  // lookup needs.
  entries.insert(it, Entry{interfaceID, table, deleter});
  return true;
}

detail::InterfaceMap& detail::InterfaceMap::operator=(InterfaceMap&& other) noexcept {
  // Without this test, self-assignment would delete the very tables it is meant to keep.
  if (this == &other)
    return *this;
  // The tables held so far are owned by this map and must be freed before the vector that points
  // to them is replaced.
  for (Entry& entry : entries)
    entry.deleter(entry.table);
  entries = std::move(other.entries);
  // A moved-from vector is only guaranteed to be valid, not empty. Clearing it makes sure that the
  // other map's destructor does not free tables that now belong here.
  other.entries.clear();
  return *this;
}

detail::InterfaceMap::~InterfaceMap() {
  // Each entry carries the deleter for its own table, since the table is stored as an untyped
  // pointer.
  for (Entry& entry : entries)
    entry.deleter(entry.table);
}

// The ids come out in sorted order, not in the order they were attached.
std::vector<TypeID> detail::InterfaceMap::getInterfaceIDs() const {
  std::vector<TypeID> ids;
  for (const Entry& entry : entries)
    ids.push_back(entry.id);
  return ids;
}

//===----------------------------------------------------------------------===//
// Empty properties
//===----------------------------------------------------------------------===//

hash_code detail::getEmptyPropertiesHash() {
  // Hashes an empty range, so ops without properties all contribute the same value.
  return quarn::hash_combine_range(static_cast<const int32_t*>(nullptr),
                                   static_cast<const int32_t*>(nullptr));
}

// Only a null attribute is accepted; even an empty dictionary is refused. The callback may be
// null, in which case the failure is silent.
LogicalResult detail::setEmptyPropertiesFromAttr(Attribute attr,
                                                 function_ref<InFlightDiagnostic()> emitError) {
  if (!attr)
    return success();
  if (emitError)
    emitError() << "this operation has empty properties";
  return failure();
}

// A null attribute means there is nothing to set and leaves the storage as it is. Otherwise each
// dictionary entry is handed to setInherent, and properties the dictionary does not name are not
// touched here.
LogicalResult detail::setPropertiesFromDictionaryEntries(
    OperationName, OpaqueProperties storage, Attribute attr,
    function_ref<InFlightDiagnostic()> emitError,
    function_ref<void(OpaqueProperties, StringRef, Attribute)> setInherent) {
  if (!attr)
    return success();
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  // getPropertiesDictionary has already reported the wrong kind of attribute, so no second message
  // is needed.
  if (!dict)
    return failure();
  for (const NamedAttribute& entry : dict.getValue())
    setInherent(storage, entry.getName().getValue(), entry.getValue());
  return success();
}

// Returns null for a null attribute as well as for one of another kind. Callers for whom null is
// acceptable must test for it first, as setPropertiesFromDictionaryEntries does.
DictionaryAttr detail::getPropertiesDictionary(Attribute attr,
                                               function_ref<InFlightDiagnostic()> emitError) {
  auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
  if (!dict && emitError)
    emitError() << "expected DictionaryAttr to set properties";
  return dict;
}

// Always returns failure, so a conversion routine can report a bad entry and leave in one
// statement.
LogicalResult detail::reportInvalidPropertyEntry(StringRef name, Attribute value,
                                                 function_ref<InFlightDiagnostic()> emitError) {
  if (emitError)
    emitError() << "Invalid attribute `" << name << "` in property conversion: " << value;
  return failure();
}

//===----------------------------------------------------------------------===//
// OperationState
//===----------------------------------------------------------------------===//

OperationState::OperationState(Location location, StringRef name)
    : location(location), name(name, location.getContext()) {}

OperationState::OperationState(Location location, OperationName name)
    : location(location), name(name) {}

OperationState::OperationState(Location location, OperationName name, ValueRange operands,
                               TypeRange types, ArrayRef<NamedAttribute> attributes,
                               BlockRange successors,
                               MutableArrayRef<std::unique_ptr<Region>> regions)
    : location(location), name(name) {
  addOperands(operands);
  addTypes(types);
  // The parameter hides the member of the same name, hence the explicit this.
  this->attributes.append(attributes);
  addSuccessors(successors);
  // Moves the regions out of the caller's array, so that array must not be used for them again.
  addRegions(regions);
}

// The properties are a raw pointer with a deleter, so the move copies both and then clears them in
// the source.
OperationState::OperationState(OperationState&& other) noexcept
    : location(other.location), opLocation(other.opLocation), name(other.name),
      operands(std::move(other.operands)), types(std::move(other.types)),
      attributes(std::move(other.attributes)), successors(std::move(other.successors)),
      regions(std::move(other.regions)), propertiesAttr(other.propertiesAttr),
      properties(other.properties), propertiesDeleter(other.propertiesDeleter),
      propertiesID(other.propertiesID), propertiesLent(other.propertiesLent) {
  // Without this, both destructors would run the deleter on the same storage.
  other.properties = nullptr;
  other.propertiesDeleter = nullptr;
}

OperationState::~OperationState() {
  releaseProperties();
}

// Frees the storage only if a deleter was set; a pointer without one is just dropped. Clearing
// both fields makes a second call harmless.
void OperationState::releaseProperties() {
  if (properties && propertiesDeleter)
    propertiesDeleter(properties);
  properties = nullptr;
  propertiesDeleter = nullptr;
}

// The storage is untyped, so this compares the requested type id with the recorded one. A mismatch
// ends the process, as reading the storage as another type would be undefined behaviour.
void OperationState::checkPropertiesType(TypeID requested) const {
  if (requested != propertiesID)
    quarn::report_fatal_error("properties of another type requested from the "
                              "state of '" +
                              name.getStringRef().str() + "'");
}

void OperationState::addOperands(ValueRange newOperands) {
  operands.append(newOperands.begin(), newOperands.end());
}

void OperationState::addTypes(TypeRange newTypes) {
  types.append(newTypes.begin(), newTypes.end());
}

void OperationState::addAttribute(StringRef attrName, Attribute attr) {
  attributes.append(attrName, attr);
}

void OperationState::addAttribute(StringAttr attrName, Attribute attr) {
  attributes.append(attrName, attr);
}

void OperationState::addAttributes(ArrayRef<NamedAttribute> newAttributes) {
  attributes.append(newAttributes);
}

void OperationState::addSuccessors(BlockRange newSuccessors) {
  successors.append(newSuccessors.begin(), newSuccessors.end());
}

// The state owns the region and the caller gets a plain pointer to fill it. The pointer survives
// later additions, because growing the list moves the owning pointers and not the regions
// themselves.
Region* OperationState::addRegion() {
  regions.push_back(std::make_unique<Region>());
  return regions.back().get();
}

void OperationState::addRegion(std::unique_ptr<Region>&& region) {
  regions.push_back(std::move(region));
}

// Ownership passes to the state one region at a time, in order, leaving null in the caller's
// slots. Regions added earlier stay in front.
void OperationState::addRegions(MutableArrayRef<std::unique_ptr<Region>> newRegions) {
  for (std::unique_ptr<Region>& region : newRegions)
    regions.push_back(std::move(region));
}
