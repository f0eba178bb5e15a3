//===- FoldUtils.cpp - Applying fold hooks inside a rewrite ----------------===//

#include "tavrel/rewrite/FoldUtils.h"

#include "tavrel/ir/Dialect.h"
#include "tavrel/rewrite/Matchers.h"

#include "FlatMap.h"

using namespace tavrel;

namespace {
/// (scope block, dialect, value, type) of a shared constant.
struct ConstantKey {
  Block* block;
  Dialect* dialect;
  // Value and type are compared by opaque pointer, not by contents.
  const void* value;
  const void* type;
  friend bool operator==(const ConstantKey& a, const ConstantKey& b) {
    return a.block == b.block && a.dialect == b.dialect && a.value == b.value && a.type == b.type;
  }
};
// Both sentinels put a reserved pointer in the block field. Real keys carry a block returned by
// getConstantBlock, so they cannot collide with either one.
struct ConstantKeyInfo {
  static ConstantKey emptyKey() {
    return {detail::PointerKeyInfo<Block>::emptyKey(), nullptr, nullptr, nullptr};
  }
  static ConstantKey tombstoneKey() {
    return {detail::PointerKeyInfo<Block>::tombstoneKey(), nullptr, nullptr, nullptr};
  }
  static size_t hash(const ConstantKey& key) {
    using Info = detail::PointerKeyInfo<const void>;
    uint64_t h = reinterpret_cast<uintptr_t>(key.block);
    // Mixing after each field makes the hash depend on field order, so swapping the value and type
    // pointers generally lands elsewhere.
    h = Info::mix(h ^ reinterpret_cast<uintptr_t>(key.dialect));
    h = Info::mix(h ^ reinterpret_cast<uintptr_t>(key.value));
    return Info::mix(h ^ reinterpret_cast<uintptr_t>(key.type));
  }
};
} // namespace

struct OperationFolder::Impl {
  // This table and keyOfConstant are inverses and must change together: one finds a constant to
  // share, the other finds its key when only the op being removed is known.
  detail::FlatMap<ConstantKey, Operation*, ConstantKeyInfo> constants;
  detail::FlatMap<Operation*, ConstantKey, detail::PointerKeyInfo<Operation>> keyOfConstant;
  /// The last constant made in each block, so constants keep their order.
  detail::FlatMap<Block*, Operation*, detail::PointerKeyInfo<Block>> lastConstant;
  /// Names of the ops made so far (usually one per dialect): erased ops of
  /// other names are dismissed without a table lookup.
  SmallVector<OperationName, 2> constantNames;

  /// Per op name, whether it is constant-like: the trait query searches the
  /// op's traits, and folding asks it of every op and of its producers.
  detail::FlatMap<const void*, char, detail::PointerKeyInfo<const void>> constantLikeNames;

  bool isConstantLike(Operation* op) {
    // The provisional 0 is overwritten through the returned pointer before any other insertion can
    // move the slot.
    auto [constantLike, inserted] = constantLikeNames.insert(op->getName().getAsOpaquePointer(), 0);
    if (inserted)
      *constantLike = op->hasTrait<OpTrait::ConstantLike>();
    return *constantLike;
  }

  bool mayBeConstant(Operation* op) const {
    for (OperationName name : constantNames)
      if (name == op->getName())
        return true;
    return false;
  }
};

OperationFolder::OperationFolder() : impl(std::make_unique<Impl>()) {}
OperationFolder::~OperationFolder() = default;

void tavrel::getConstantOperandValues(Operation* op, SmallVectorImpl<Attribute>& values) {
  values.clear();
  for (Value operand : op->getOperands()) {
    // A null operand or a block argument gives a null attribute, so entry i still describes
    // operand i.
    Operation* def = operand ? operand.getDefiningOp() : nullptr;
    values.push_back(def ? detail::getConstantLikeValue(def) : Attribute());
  }
}

// Climbs outward from the op's region until the parent is isolated from above, is absent, or sits
// in no region itself. For an op in a loop inside an isolated function, the walk passes the loop
// and answers the function's entry block. An op outside any region, or a region without blocks,
// gives null.
Block* OperationFolder::getConstantBlock(Operation* op) {
  Region* region = op->getParentRegion();
  while (region) {
    Operation* parent = region->getParentOp();
    // Unregistered parents might be isolated: keep constants inside them.
    if (!parent || parent->mightHaveTrait<OpTrait::IsolatedFromAbove>())
      break;
    Region* outer = parent->getParentRegion();
    if (!outer)
      break;
    region = outer;
  }
  if (!region || region->empty())
    return nullptr;
  return &region->front();
}

Value OperationFolder::getOrCreateConstant(Operation* op, RewriterBase& rewriter, Dialect* dialect,
                                           Attribute value, Type type, Location loc) {
  Block* block = getConstantBlock(op);
  if (!block || !dialect || !value || !type)
    return Value();
  ConstantKey key{block, dialect, value.getAsOpaquePointer(), type.getAsOpaquePointer()};
  if (Operation** found = impl->constants.find(key))
    return (*found)->getResult(0);

  // Restores the rewriter's insertion point on every return, since the constant usually goes
  // somewhere other than where the caller is building.
  OpBuilder::InsertionGuard guard(rewriter);
  Operation** last = impl->lastConstant.find(block);
  // The block check covers a recorded constant that has since moved elsewhere. Inserting after the
  // last one keeps creation order: constants a, b, c appear as a, b, c, while always using the
  // block start would give c, b, a.
  if (last && (*last)->getBlock() == block)
    rewriter.setInsertionPointAfter(*last);
  else
    rewriter.setInsertionPointToStart(block);
  Operation* constant = dialect->materializeConstant(rewriter, value, type, loc);
  if (!constant)
    return Value();
  // An op of the wrong shape is erased before any table records it, so no entry can point at it.
  if (constant->getNumResults() != 1 || constant->getResult(0).getType() != type) {
    rewriter.eraseOp(constant);
    return Value();
  }
  if (!impl->mayBeConstant(constant))
    impl->constantNames.push_back(constant->getName());
  impl->constants.insert(key, constant);
  impl->keyOfConstant.insert(constant, key);
  *impl->lastConstant.insert(block, constant).first = constant;
  return constant->getResult(0);
}

OperationFolder::FoldOutcome OperationFolder::tryToFold(Operation* op, RewriterBase& rewriter) {
  // A constant's fold answers its own value: nothing to gain.
  if (!op->getBlock() || !op->isRegistered() || impl->isConstantLike(op))
    return FoldOutcome::NotFolded;

  SmallVector<Attribute, 8> constantOperands;
  for (Value operand : op->getOperands()) {
    Operation* def = operand ? operand.getDefiningOp() : nullptr;
    constantOperands.push_back(def && impl->isConstantLike(def) ? detail::getConstantLikeValue(def)
                                                                : Attribute());
  }
  SmallVector<OpFoldResult, 4> results;
  if (failed(op->fold(constantOperands, results)))
    return FoldOutcome::NotFolded;
  // Success with no results means the fold changed the op itself, so the rewriter is told of a
  // modification instead of a replacement.
  if (results.empty()) {
    rewriter.finalizeOpModification(op);
    return FoldOutcome::UpdatedInPlace;
  }
  if (results.size() != op->getNumResults())
    return FoldOutcome::NotFolded;

  SmallVector<Value, 4> replacements;
  SmallVector<Operation*, 2> created;
  // Undoes a fold that fails partway. Only constants created by this attempt are candidates, and
  // one that has gained a use is kept. The tables are told before the erase, while the op pointer
  // is still valid.
  auto abandon = [&]() {
    for (Operation* constant : created) {
      if (constant->use_empty()) {
        notifyRemoval(constant);
        rewriter.eraseOp(constant);
      }
    }
    return FoldOutcome::NotFolded;
  };
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i) {
    if (auto value = results[i].dyn_cast<Value>()) {
      // The op's own results would leave it in use: no change.
      if (value.getDefiningOp() == op)
        return abandon();
      replacements.push_back(value);
      continue;
    }
    Attribute attr = results[i].dyn_cast<Attribute>();
    Type type = op->getResult(i).getType();
    // Growth of the table tells a new constant from a shared one. With 3 entries before, 4 after
    // means it was created here and may be undone; still 3 means it already existed and must
    // survive.
    size_t before = impl->constants.size();
    Value constant = getOrCreateConstant(op, rewriter, op->getDialect(), attr, type, op->getLoc());
    if (!constant)
      return abandon();
    if (impl->constants.size() != before)
      created.push_back(constant.getDefiningOp());
    replacements.push_back(constant);
  }
  // Reached only once every result has a replacement, so a failure on a later result never leaves
  // the op half replaced.
  rewriter.replaceOp(op, replacements);
  return FoldOutcome::Replaced;
}

// Must run before a constant's op is destroyed, or a later lookup would hand out a dangling
// pointer. Ops the folder did not record are ignored.
void OperationFolder::notifyRemoval(Operation* op) {
  if (impl->keyOfConstant.empty() || !impl->mayBeConstant(op))
    return;
  ConstantKey* key = impl->keyOfConstant.find(op);
  if (!key)
    return;
  // Copied because erasing from keyOfConstant resets the slot this pointer refers to, and the
  // block is still needed afterwards.
  ConstantKey copy = *key;
  impl->constants.erase(copy);
  impl->keyOfConstant.erase(op);
  Operation** last = impl->lastConstant.find(copy.block);
  // Removing an earlier constant leaves the insertion anchor alone. Removing the anchor drops it,
  // so the next new constant goes to the block start.
  if (last && *last == op)
    impl->lastConstant.erase(copy.block);
}

// Forgets the constants without erasing their ops. The constant-like cache stays, because it is
// keyed by op name rather than by any particular op.
void OperationFolder::clear() {
  impl->constants.clear();
  impl->keyOfConstant.clear();
  impl->lastConstant.clear();
  impl->constantNames.clear();
}
