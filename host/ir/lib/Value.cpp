//===- Value.cpp - Values, uses and value ranges --------------------------===//

#include "tavrel/ir/Value.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/ValueRange.h"

using namespace tavrel;

//===----------------------------------------------------------------------===//
// Value
//===----------------------------------------------------------------------===//

Location Value::getLoc() const {
  if (auto arg = dyn_cast<BlockArgument>(*this))
    return arg.getLoc();
  // A value that is not a block argument is an op result, so there is a defining op to ask.
  return getDefiningOp()->getLoc();
}

void Value::setLoc(Location loc) {
  if (auto arg = dyn_cast<BlockArgument>(*this))
    return arg.setLoc(loc);
  // Results have no location of their own: this changes the op's, and with it that of all its
  // other results.
  getDefiningOp()->setLoc(loc);
}

// Null for a block argument, which callers use to tell the two kinds of value apart.
Operation* Value::getDefiningOp() const {
  if (auto result = dyn_cast<OpResult>(*this))
    return result.getOwner();
  return nullptr;
}

// Also null when the defining op is not placed in a block.
Block* Value::getParentBlock() const {
  if (Operation* op = getDefiningOp())
    return op->getBlock();
  auto arg = dyn_cast_or_null<BlockArgument>(*this);
  return arg ? arg.getOwner() : nullptr;
}

Region* Value::getParentRegion() const {
  Block* block = getParentBlock();
  return block ? block->getParent() : nullptr;
}

// Looks at no more than two links of the use list, so the cost does not depend on the number of
// uses.
bool Value::hasOneUse() const {
  return impl && impl->firstUse && !impl->firstUse->getNextOperandUsingThisValue();
}

bool Value::isUsedOutsideOfBlock(Block* block) const {
  for (OpOperand& use : getUses()) {
    Operation* user = use.getOwner();
    // Climb to the op directly in some block; nested uses count as inside.
    while (user && user->getBlock() != block) {
      Block* b = user->getBlock();
      // Becomes null at a detached op or at the top of the nesting. The climb then never met the
      // block, so the use lies outside it.
      user = b ? b->getParentOp() : nullptr;
    }
    if (!user)
      return true;
  }
  return false;
}

// Afterwards the value has no uses. detachFromDroppedList hands back the next use, because the
// link to it is being cleared.
void Value::dropAllUses() const {
  // The whole list goes: clear each use's links without mending its
  // neighbours', which are cleared next.
  for (OpOperand* use = impl->firstUse; use;)
    use = use->detachFromDroppedList();
  impl->firstUse = nullptr;
}

// Always takes the head of the list, which set moves over to newValue, until none is left. With
// newValue equal to this value the list would never empty, hence the early return.
void Value::replaceAllUsesWith(Value newValue) const {
  if (newValue == *this)
    return;
  while (impl->firstUse)
    impl->firstUse->set(newValue);
}

// Helps when exceptedUser computes newValue from this value: replacing its operand too would make
// it use its own result.
void Value::replaceAllUsesExcept(Value newValue, Operation* exceptedUser) const {
  for (OpOperand* use = impl->firstUse; use;) {
    // Read before set, which links the use into newValue's list; following the link afterwards
    // would walk the wrong list.
    OpOperand* next = use->getNextOperandUsingThisValue();
    if (use->getOwner() != exceptedUser)
      use->set(newValue);
    use = next;
  }
}

// Asks shouldReplace once per use, before that use is changed.
void Value::replaceUsesWithIf(Value newValue, function_ref<bool(OpOperand&)> shouldReplace) const {
  for (OpOperand* use = impl->firstUse; use;) {
    OpOperand* next = use->getNextOperandUsingThisValue();
    if (shouldReplace(*use))
      use->set(newValue);
    use = next;
  }
}

// The index is the distance from the first operand, so the owner's operands must lie in one
// contiguous array that contains this one.
unsigned OpOperand::getOperandNumber() const {
  return unsigned(this - &owner->getOpOperands()[0]);
}

//===----------------------------------------------------------------------===//
// Ranges
//===----------------------------------------------------------------------===//

bool ResultRange::use_empty() const {
  for (OpResult result : *this)
    if (!result.use_empty())
      return false;
  return true;
}

// An op that uses two of the results appears for each of them. The vector is a snapshot, so uses
// may be changed while walking it.
std::vector<Operation*> ResultRange::getUsers() const {
  std::vector<Operation*> users;
  for (OpResult result : *this)
    for (Operation* user : result.getUsers())
      users.push_back(user);
  return users;
}

// Pairs results and values by position up to the shorter range: with three results and two values,
// the third result keeps its uses.
void ResultRange::replaceAllUsesWith(ValueRange values) const {
  for (size_t i = 0, e = std::min(size(), values.size()); i < e; ++i)
    (*this)[i].replaceAllUsesWith(values[i]);
}

void ResultRange::replaceAllUsesWith(Operation* op) const {
  replaceAllUsesWith(ValueRange(op->getResults()));
}

void ResultRange::replaceUsesWithIf(ValueRange values,
                                    function_ref<bool(OpOperand&)> shouldReplace) const {
  for (size_t i = 0, e = std::min(size(), values.size()); i < e; ++i)
    (*this)[i].replaceUsesWithIf(values[i], shouldReplace);
}

RegionRange::RegionRange(MutableArrayRef<Region> regions)
    : base{regions.data(), Base::Kind::Inline}, count(regions.size()) {}

// The kind tells what base.ptr points to and so how far one step goes. It must match the array the
// range was built from.
Region* RegionRange::dereference(const Base& base, std::ptrdiff_t i) {
  switch (base.kind) {
  case Base::Kind::Inline:
    // One array of Region objects, so i advances by whole regions; the other two kinds step over
    // pointers and load one.
    return const_cast<Region*>(static_cast<const Region*>(base.ptr) + i);
  case Base::Kind::Pointers:
    return static_cast<Region* const*>(base.ptr)[i];
  case Base::Kind::Owned:
    return static_cast<const std::unique_ptr<Region>*>(base.ptr)[i].get();
  }
  return nullptr;
}

bool tavrel::operator==(const TypeRange& a, const TypeRange& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0, e = a.size(); i < e; ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

raw_ostream& tavrel::operator<<(raw_ostream& os, const TypeRange& types) {
  bool first = true;
  for (Type t : types) {
    if (!first)
      os << ", ";
    first = false;
    os << t;
  }
  return os;
}

// Tries the attribute, then the value; with neither present it prints a marker instead of calling
// print on a null.
void OpFoldResult::print(raw_ostream& os) const {
  if (auto attr = dyn_cast<Attribute>())
    attr.print(os);
  else if (auto value = dyn_cast<Value>())
    value.print(os);
  else
    os << "<<NULL>>";
}

void OpFoldResult::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, const OpFoldResult& ofr) {
  ofr.print(os);
  return os;
}
