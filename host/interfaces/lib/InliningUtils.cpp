//===- InliningUtils.cpp - Dialect hooks for inlining ----------------------===//

#include "tavrel/interfaces/InliningUtils.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"

#include <algorithm>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// DialectInlinerInterface defaults
//===----------------------------------------------------------------------===//

DialectInlinerInterface::~DialectInlinerInterface() = default;

// The legality defaults refuse, so a dialect has to opt in to inlining by overriding them.
bool DialectInlinerInterface::isLegalToInline(Operation*, Operation*, bool) const {
  return false;
}
bool DialectInlinerInterface::isLegalToInline(Region*, Region*, bool, IRMapping&) const {
  return false;
}
bool DialectInlinerInterface::isLegalToInline(Operation*, Region*, bool, IRMapping&) const {
  return false;
}
bool DialectInlinerInterface::shouldAnalyzeRecursively(Operation*) const {
  return true;
}
// Reached when a dialect provides an inliner interface but does not override this overload. It
// aborts because nothing generic can rewrite the terminator into a branch to the following block.
void DialectInlinerInterface::handleTerminator(Operation*, Block*) const {
  quarn::report_fatal_error(
      "must implement handleTerminator in the case of multiple inlined blocks");
}
void DialectInlinerInterface::handleTerminator(Operation*, ValueRange) const {
  quarn::report_fatal_error("must implement handleTerminator in the case of one inlined block");
}
// Null tells the caller that no conversion op was made.
Operation* DialectInlinerInterface::materializeCallConversion(OpBuilder&, Value, Type,
                                                              Location) const {
  return nullptr;
}
Value DialectInlinerInterface::handleArgument(OpBuilder&, Operation*, Operation*, Value argument,
                                              DictionaryAttr) const {
  return argument;
}
Value DialectInlinerInterface::handleResult(OpBuilder&, Operation*, Operation*, Value result,
                                            DictionaryAttr) const {
  return result;
}
void DialectInlinerInterface::processInlinedCallBlocks(Operation*, InlinedBlockRange) const {}
bool DialectInlinerInterface::allowSingleBlockOptimization(InlinedBlockRange) const {
  return true;
}

//===----------------------------------------------------------------------===//
// InlinerInterface
//===----------------------------------------------------------------------===//

InlinerInterface::~InlinerInterface() = default;

// Gives null for a null op, an op without a dialect and a dialect without an inliner interface.
// The callers below rely on this and test only the returned pointer.
const DialectInlinerInterface* InlinerInterface::getInterfaceFor(Operation* op) const {
  if (!op)
    return nullptr;
  Dialect* dialect = op->getDialect();
  if (!dialect)
    return nullptr;
  return dialect->getRegisteredInterface<DialectInlinerInterface>();
}

// The dialect of the call decides, not that of the callable. Without an interface the answer is
// no.
bool InlinerInterface::isLegalToInline(Operation* call, Operation* callable,
                                       bool wouldBeCloned) const {
  const DialectInlinerInterface* iface = getInterfaceFor(call);
  return iface && iface->isLegalToInline(call, callable, wouldBeCloned);
}

// Asks the dialect of the op that owns src, which is the code being inlined; the dialect around
// dest is not consulted.
bool InlinerInterface::isLegalToInline(Region* dest, Region* src, bool wouldBeCloned,
                                       IRMapping& valueMapping) const {
  const DialectInlinerInterface* iface = getInterfaceFor(src->getParentOp());
  return iface && iface->isLegalToInline(dest, src, wouldBeCloned, valueMapping);
}

bool InlinerInterface::isLegalToInline(Operation* op, Region* dest, bool wouldBeCloned,
                                       IRMapping& valueMapping) const {
  const DialectInlinerInterface* iface = getInterfaceFor(op);
  return iface && iface->isLegalToInline(op, dest, wouldBeCloned, valueMapping);
}

// Without an interface the answer is yes, so nested ops are checked unless a dialect explicitly
// opts out.
bool InlinerInterface::shouldAnalyzeRecursively(Operation* op) const {
  const DialectInlinerInterface* iface = getInterfaceFor(op);
  return !iface || iface->shouldAnalyzeRecursively(op);
}

// The return value says whether a dialect interface was found and called, not whether the rewrite
// succeeded. On false the caller has to replace the results itself.
bool InlinerInterface::handleTerminator(Operation* op, ValueRange valuesToReplace) const {
  const DialectInlinerInterface* iface = getInterfaceFor(op);
  if (!iface)
    return false;
  iface->handleTerminator(op, valuesToReplace);
  return true;
}

bool InlinerInterface::handleTerminator(Operation* op, Block* newDest) const {
  const DialectInlinerInterface* iface = getInterfaceFor(op);
  if (!iface)
    return false;
  iface->handleTerminator(op, newDest);
  return true;
}

//===----------------------------------------------------------------------===//
// inlineRegion
//===----------------------------------------------------------------------===//

namespace {
/// Every op of `block` (and, where asked, of its nested regions) may move
/// into `dest`.
bool areOpsLegalToInline(InlinerInterface& interface, Block& block, Region* dest,
                         IRMapping& mapper) {
  for (Operation& op : block) {
    // The flag is true because inlineRegion clones the ops and leaves the source region in place.
    if (!interface.isLegalToInline(&op, dest, /*wouldBeCloned=*/true, mapper))
      return false;
    // Skips only the nested regions; the op itself has already passed the check above.
    if (!interface.shouldAnalyzeRecursively(&op))
      continue;
    for (Region& region : op.getRegions())
      for (Block& nested : region)
        if (!areOpsLegalToInline(interface, nested, dest, mapper))
          return false;
  }
  return true;
}
} // namespace

// Clones the single block of src before insertBefore and replaces resultsToReplace with what its
// terminator returns. All checks come before the first clone, so a failure leaves no cloned ops
// behind.
LogicalResult tavrel::inlineRegion(InlinerInterface& interface, Region* src,
                                   Operation* insertBefore, IRMapping& mapper,
                                   ValueRange resultsToReplace) {
  if (!src || !insertBefore || !src->hasOneBlock())
    return failure();
  Region* dest = insertBefore->getParentRegion();
  Block& block = src->front();
  if (!dest || block.empty())
    return failure();
  // The caller must map each block argument beforehand. An unmapped one would leave clones
  // referring to an argument of the source block.
  for (BlockArgument arg : block.getArguments())
    if (!mapper.contains(arg))
      return failure();
  if (!interface.isLegalToInline(dest, src, /*wouldBeCloned=*/true, mapper) ||
      !areOpsLegalToInline(interface, block, dest, mapper))
    return failure();
  // The last op is taken as the terminator, which is why an empty block was rejected above.
  Operation* terminator = &block.back();

  OpBuilder builder(insertBefore);
  Operation* clonedTerminator = nullptr;
  // Clones are made in block order with one shared mapper, so a definition is cloned before the
  // later ops in the block that use it. The terminator is cloned too, because its operands then
  // name the values at the new location.
  for (Operation& op : block) {
    Operation* clone = builder.clone(op, mapper);
    if (&op == terminator)
      clonedTerminator = clone;
  }
  if (!interface.handleTerminator(clonedTerminator, resultsToReplace)) {
    // No dialect hook: the terminator's operands stand for the results.
    unsigned count =
        std::min(unsigned(resultsToReplace.size()), clonedTerminator->getNumOperands());
    for (unsigned i = 0; i < count; ++i)
      resultsToReplace[i].replaceAllUsesWith(clonedTerminator->getOperand(i));
  }
  // Erased only after the results are replaced, since both paths above read its operands. It also
  // must not stay in the middle of the destination block. A handleTerminator hook must therefore
  // leave the op for this call to erase.
  clonedTerminator->erase();
  return success();
}
