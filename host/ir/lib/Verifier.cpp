//===- Verifier.cpp - The verifier driver ---------------------------------===//
//
// Stages per op (each only after the previous succeeded): result and block
// argument types (none null, no overflowing static shape), dialect attribute
// verification; traits, interfaces and verify(); nested ops and block
// terminators; region traits and verifyRegions(); operand dominance and
// isolation. Failures of one op never stop its siblings from being checked.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/Verifier.h"

#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace tavrel;

namespace {

/// Immediate dominators of the blocks of one multi-block region.
class RegionDominance {
public:
  explicit RegionDominance(Region& region) { compute(region); }

  /// True when `a` dominates `b` (both in the region). Blocks unreachable
  /// from the entry are dominated by everything.
  bool dominates(Block* a, Block* b) const {
    auto bIt = index.find(b);
    if (bIt == index.end() || !reachable[bIt->second])
      return true;
    auto aIt = index.find(a);
    if (aIt == index.end() || !reachable[aIt->second])
      return false;
    int target = aIt->second;
    for (int cur = bIt->second;;) {
      if (cur == target)
        return true;
      int up = idom[cur];
      if (up == cur)
        return false;
      cur = up;
    }
  }

private:
  void compute(Region& region) {
    std::vector<Block*> blocks;
    for (Block& block : region) {
      index[&block] = int(blocks.size());
      blocks.push_back(&block);
    }
    size_t n = blocks.size();
    std::vector<std::vector<int>> succs(n), preds(n);
    for (size_t i = 0; i < n; ++i) {
      for (Block* succ : blocks[i]->getSuccessors()) {
        auto it = index.find(succ);
        if (it == index.end())
          continue;
        succs[i].push_back(it->second);
        preds[it->second].push_back(int(i));
      }
    }
    // Reverse post-order from the entry (iteratively: regions can be long).
    std::vector<int> postOrder;
    std::vector<char> visited(n, 0);
    std::vector<std::pair<int, size_t>> stack;
    if (n) {
      stack.push_back({0, 0});
      visited[0] = 1;
    }
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < succs[node].size()) {
        int succ = succs[node][next++];
        if (!visited[succ]) {
          visited[succ] = 1;
          stack.push_back({succ, 0});
        }
        continue;
      }
      postOrder.push_back(node);
      stack.pop_back();
    }
    std::vector<int> rpoNumber(n, -1);
    for (size_t i = 0; i < postOrder.size(); ++i)
      rpoNumber[postOrder[postOrder.size() - 1 - i]] = int(i);
    reachable.assign(n, 0);
    for (int node : postOrder)
      reachable[node] = 1;

    idom.assign(n, -1);
    if (!n)
      return;
    idom[0] = 0;
    auto intersect = [&](int a, int b) {
      while (a != b) {
        while (rpoNumber[a] > rpoNumber[b])
          a = idom[a];
        while (rpoNumber[b] > rpoNumber[a])
          b = idom[b];
      }
      return a;
    };
    bool changed = true;
    while (changed) {
      changed = false;
      for (size_t i = postOrder.size(); i-- > 0;) {
        int node = postOrder[i];
        if (node == 0)
          continue;
        int newIdom = -1;
        for (int pred : preds[node]) {
          if (!reachable[pred] || idom[pred] == -1)
            continue;
          newIdom = newIdom == -1 ? pred : intersect(pred, newIdom);
        }
        if (newIdom != -1 && idom[node] != newIdom) {
          idom[node] = newIdom;
          changed = true;
        }
      }
    }
  }

  std::unordered_map<Block*, int> index;
  std::vector<int> idom;
  std::vector<char> reachable;
};

class OperationVerifier {
public:
  explicit OperationVerifier(bool verifyRecursively) : verifyRecursively(verifyRecursively) {}

  LogicalResult verifyOp(Operation* op);

private:
  enum class UseCheck { Ok, NotDominated, Isolated };

  LogicalResult verifyDialectAttributes(Operation* op);
  LogicalResult verifyValueTypes(Operation* op);
  LogicalResult verifyBlockTerminator(Operation* parent, Block& block);
  /// Whether the blocks of ops named `name` must end with a terminator: a
  /// registered op without NoTerminator and HasImplicitTerminator. Traits
  /// belong to the name, so the answers for the last few names are kept.
  /// Out of line, so that the per-op path of verifyOp stays as short.
  [[gnu::noinline]] bool needsBlockTerminator(OperationName name);
  LogicalResult verifyOperandsAndSuccessors(Operation* op);
  UseCheck checkUse(Value value, Operation* user);
  bool blockDominates(Block* a, Block* b);
  /// describeUnreadableType for `type`, answered from the types already
  /// found readable in this run where possible: an IR uses few distinct
  /// types, and telling shaped types apart costs more than the lookup.
  const char* checkReadable(Type type);

  bool verifyRecursively;
  std::unordered_map<Region*, std::unique_ptr<RegionDominance>> dominance;
  /// The last types found readable, replaced in turn; types are uniqued, so
  /// a match is the same type. A handful covers the types of one op and its
  /// payload.
  static constexpr size_t kReadableTypesKept = 8;
  Type readableTypes[kReadableTypesKept];
  size_t nextReadableSlot = 0;
  /// The last names asked about, replaced in turn: ops with regions
  /// interleave a handful of names.
  struct TerminatorRule {
    const void* name = nullptr;
    bool needed = false;
  };
  static constexpr size_t kTerminatorRulesKept = 8;
  TerminatorRule terminatorRules[kTerminatorRulesKept];
  size_t nextTerminatorRule = 0;
};

} // namespace

LogicalResult OperationVerifier::verifyDialectAttributes(Operation* op) {
  TavrelContext* ctx = op->getContext();
  // Dictionary entries are in name order.
  for (const NamedAttribute& attr : op->getDiscardableAttrs()) {
    StringRef name = attr.getName().getValue();
    size_t dot = name.find('.');
    if (dot == StringRef::npos || dot == 0)
      continue;
    Dialect* dialect = ctx->getLoadedDialect(name.take_front(dot));
    if (dialect && failed(dialect->verifyOperationAttribute(op, attr)))
      return failure();
  }
  return success();
}

/// What is wrong with `type` as the type of a value, or null: a null type
/// and a static shape whose element count overflows could be printed but
/// never read back.
static const char* describeUnreadableType(Type type) {
  if (!type)
    return "has no type";
  if (auto shaped = dyn_cast<ShapedType>(type))
    if (shaped.hasRank() && !ShapedType::isDynamicShape(shaped.getShape()) &&
        ShapedType::getNumElements(shaped.getShape()) < 0)
      return "has a type whose number of elements overflows int64";
  return nullptr;
}

const char* OperationVerifier::checkReadable(Type type) {
  if (!type)
    return describeUnreadableType(type);
  for (Type known : readableTypes)
    if (known == type)
      return nullptr;
  if (const char* fault = describeUnreadableType(type))
    return fault;
  readableTypes[nextReadableSlot] = type;
  nextReadableSlot = (nextReadableSlot + 1) % kReadableTypesKept;
  return nullptr;
}

LogicalResult OperationVerifier::verifyValueTypes(Operation* op) {
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    if (const char* fault = checkReadable(op->getResult(i).getType()))
      return op->emitOpError("result #") << i << " " << fault;
  for (Region& region : op->getRegions())
    for (Block& block : region)
      for (unsigned i = 0, e = block.getNumArguments(); i < e; ++i)
        if (const char* fault = checkReadable(block.getArgument(i).getType()))
          return op->emitOpError("block argument #") << i << " " << fault;
  return success();
}

bool OperationVerifier::needsBlockTerminator(OperationName name) {
  const void* key = name.getAsOpaquePointer();
  for (const TerminatorRule& rule : terminatorRules)
    if (rule.name == key)
      return rule.needed;
  bool needed = name.isRegistered() && !name.hasTrait<OpTrait::NoTerminator>() &&
                !name.hasTrait<OpTrait::HasImplicitTerminator>();
  terminatorRules[nextTerminatorRule] = {key, needed};
  nextTerminatorRule = (nextTerminatorRule + 1) % kTerminatorRulesKept;
  return needed;
}

LogicalResult OperationVerifier::verifyBlockTerminator(Operation* parent, Block& block) {
  if (!needsBlockTerminator(parent->getName()))
    return success();
  if (block.empty()) {
    parent->emitError() << "block must end with a terminator";
    return failure();
  }
  Operation& last = block.back();
  if (!last.mightHaveTrait<OpTrait::IsTerminator>()) {
    last.emitError() << "block must end with a terminator";
    return failure();
  }
  return success();
}

bool OperationVerifier::blockDominates(Block* a, Block* b) {
  Region* region = a->getParent();
  if (!region || region->hasOneBlock())
    return a == b;
  auto& entry = dominance[region];
  if (!entry)
    entry = std::make_unique<RegionDominance>(*region);
  return entry->dominates(a, b);
}

OperationVerifier::UseCheck OperationVerifier::checkUse(Value value, Operation* user) {
  Operation* defOp = nullptr;
  Block* defBlock;
  if (auto result = dyn_cast<OpResult>(value)) {
    defOp = result.getOwner();
    defBlock = defOp->getBlock();
  } else {
    defBlock = cast<BlockArgument>(value).getOwner();
  }
  if (!defBlock)
    return UseCheck::NotDominated;
  Region* defRegion = defBlock->getParent();

  // Climb from the user to the op that sits in the def's region.
  Operation* ancestor = user;
  while (true) {
    Block* userBlock = ancestor->getBlock();
    if (!userBlock)
      return UseCheck::NotDominated;
    if (defRegion ? userBlock->getParent() == defRegion : userBlock == defBlock)
      break;
    Operation* parent = userBlock->getParentOp();
    if (!parent)
      return UseCheck::NotDominated;
    if (parent->hasTrait<OpTrait::IsolatedFromAbove>()) {
      // Defined inside the isolated op but in another branch of it: plain
      // dominance failure; defined outside: isolation is broken.
      Operation* defOwner = defOp ? defOp : defBlock->getParentOp();
      if (defOwner && parent->isAncestor(defOwner))
        return UseCheck::NotDominated;
      return UseCheck::Isolated;
    }
    ancestor = parent;
  }

  Block* ancestorBlock = ancestor->getBlock();
  if (ancestorBlock == defBlock) {
    if (!defOp)
      return UseCheck::Ok;
    if (defOp == ancestor)
      return UseCheck::NotDominated;
    return defOp->isBeforeInBlock(ancestor) ? UseCheck::Ok : UseCheck::NotDominated;
  }
  return blockDominates(defBlock, ancestorBlock) ? UseCheck::Ok : UseCheck::NotDominated;
}

LogicalResult OperationVerifier::verifyOperandsAndSuccessors(Operation* op) {
  for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i) {
    Value value = op->getOperand(i);
    if (!value)
      return op->emitOpError() << "null operand found";
    switch (checkUse(value, op)) {
    case UseCheck::Ok:
      break;
    case UseCheck::NotDominated:
      return op->emitOpError() << "operand #" << i << " does not dominate this use";
    case UseCheck::Isolated:
      return op->emitOpError() << "using value defined outside the region";
    }
  }
  unsigned numSuccessors = op->getNumSuccessors();
  Region* region = numSuccessors ? op->getParentRegion() : nullptr;
  for (unsigned i = 0; i < numSuccessors; ++i) {
    Block* succ = op->getSuccessor(i);
    if (!succ || succ->getParent() != region)
      return op->emitOpError() << "reference to block defined in another region";
  }
  return success();
}

LogicalResult OperationVerifier::verifyOp(Operation* op) {
  // 1. Value types that print and read back; discardable attributes of
  // loaded dialects' namespaces.
  if (failed(verifyValueTypes(op)) || failed(verifyDialectAttributes(op)))
    return failure();

  // 2. Traits, interfaces, verify().
  std::optional<RegisteredOperationName> info = op->getRegisteredInfo();
  if (info && failed(info->verifyInvariants(op)))
    return failure();

  // 3. Nested ops, each verified completely, and block terminators.
  if (verifyRecursively && op->getNumRegions()) {
    bool nestedOk = true;
    for (Region& region : op->getRegions()) {
      for (Block& block : region) {
        for (Operation& nested : block)
          if (failed(verifyOp(&nested)))
            nestedOk = false;
        if (failed(verifyBlockTerminator(op, block)))
          nestedOk = false;
      }
    }
    if (!nestedOk)
      return failure();
  }

  // 4. Region traits, verifyRegions().
  if (info && failed(info->verifyRegionInvariants(op)))
    return failure();

  // 5. Operands dominate their uses.
  return verifyOperandsAndSuccessors(op);
}

LogicalResult tavrel::verify(Operation* op, bool verifyRecursively) {
  OperationVerifier verifier(verifyRecursively);
  return verifier.verifyOp(op);
}
