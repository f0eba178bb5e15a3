//===- PatternMatch.cpp - Rewrite patterns and the rewriter ----------------===//

#include "tavrel/rewrite/PatternMatch.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Region.h"

using namespace tavrel;

//===----------------------------------------------------------------------===//
// RewritePattern
//===----------------------------------------------------------------------===//

RewritePattern::RewritePattern(StringRef rootName, PatternBenefit benefit, TavrelContext* context,
                               ArrayRef<StringRef> generatedNames)
    : rootKindTag(RootKind::OpName), rootName(OperationName(rootName, context)), benefit(benefit),
      context(context) {
  setGeneratedOps(generatedNames);
}

RewritePattern::RewritePattern(MatchAnyOpTypeTag, PatternBenefit benefit, TavrelContext* context,
                               ArrayRef<StringRef> generatedNames)
    : rootKindTag(RootKind::Any), benefit(benefit), context(context) {
  setGeneratedOps(generatedNames);
}

RewritePattern::RewritePattern(MatchInterfaceOpTypeTag, TypeID interfaceID, PatternBenefit benefit,
                               TavrelContext* context, ArrayRef<StringRef> generatedNames)
    : rootKindTag(RootKind::Interface), rootID(interfaceID), benefit(benefit), context(context) {
  setGeneratedOps(generatedNames);
}

RewritePattern::RewritePattern(MatchTraitOpTypeTag, TypeID traitID, PatternBenefit benefit,
                               TavrelContext* context, ArrayRef<StringRef> generatedNames)
    : rootKindTag(RootKind::Trait), rootID(traitID), benefit(benefit), context(context) {
  setGeneratedOps(generatedNames);
}

RewritePattern::~RewritePattern() = default;

void RewritePattern::anchor() {}

// The base version never matches, so the greedy driver goes on to the next pattern when a pattern
// does not override it.
LogicalResult RewritePattern::matchAndRewrite(Operation*, PatternRewriter&) const {
  return failure();
}

// Builds each name from the context member, so the constructors call this from their bodies, once
// that member is set.
void RewritePattern::setGeneratedOps(ArrayRef<StringRef> names) {
  for (StringRef name : names)
    generatedOps.push_back(OperationName(name, context));
}

// rootName is dereferenced only for OpName, the one kind whose constructor fills it. rootID holds
// an interface ID or a trait ID, and only rootKindTag tells which lookup it belongs to.
bool RewritePattern::appliesTo(Operation* op) const {
  switch (rootKindTag) {
  case RootKind::OpName:
    return op->getName() == *rootName;
  case RootKind::Interface:
    return detail::lookupOpInterface(op, rootID) != nullptr;
  case RootKind::Trait:
    return op->getName().hasTrait(rootID);
  case RootKind::Any:
    return true;
  }
  return false;
}

void RewritePattern::addDebugLabels(ArrayRef<StringRef> labels) {
  for (StringRef label : labels)
    debugLabels.emplace_back(label.data(), label.size());
}

void RewritePattern::addDebugLabels(StringRef label) {
  debugLabels.emplace_back(label.data(), label.size());
}

//===----------------------------------------------------------------------===//
// Listeners
//===----------------------------------------------------------------------===//

void RewriterBase::Listener::notifyOperationModified(Operation*) {}
// Reduces the one-op form to the value-list form, so a listener that overrides only the ValueRange
// overload hears of both kinds of replacement.
void RewriterBase::Listener::notifyOperationReplaced(Operation* op, Operation* replacement) {
  notifyOperationReplaced(op, ValueRange(replacement->getResults()));
}
void RewriterBase::Listener::notifyOperationReplaced(Operation*, ValueRange) {}
void RewriterBase::Listener::notifyOperationErased(Operation*) {}
void RewriterBase::Listener::notifyBlockErased(Block*) {}
void RewriterBase::Listener::notifyMatchFailure(Location, function_ref<void(Diagnostic&)>) {}
void RewriterBase::Listener::notifyPatternBegin(const RewritePattern&, Operation*) {}
void RewriterBase::Listener::notifyPatternEnd(const RewritePattern&, LogicalResult) {}

// The wrapped listener may be absent or may not be a rewrite listener; both give null here, and
// the hooks that depend on this cast then do nothing.
RewriterBase::Listener* RewriterBase::ForwardingListener::rewriteListener() const {
  return dyn_cast_or_null<RewriterBase::Listener>(listener);
}
// Insertions go to the wrapped listener without the cast, so a plain builder listener still
// receives them.
void RewriterBase::ForwardingListener::notifyOperationInserted(Operation* op,
                                                               InsertPoint previous) {
  if (listener)
    listener->notifyOperationInserted(op, previous);
}
void RewriterBase::ForwardingListener::notifyBlockInserted(Block* block, Region* previous,
                                                           Region::iterator previousIt) {
  if (listener)
    listener->notifyBlockInserted(block, previous, previousIt);
}
void RewriterBase::ForwardingListener::notifyOperationModified(Operation* op) {
  if (Listener* l = rewriteListener())
    l->notifyOperationModified(op);
}
void RewriterBase::ForwardingListener::notifyOperationReplaced(Operation* op,
                                                               Operation* replacement) {
  if (Listener* l = rewriteListener())
    l->notifyOperationReplaced(op, replacement);
}
void RewriterBase::ForwardingListener::notifyOperationReplaced(Operation* op,
                                                               ValueRange replacement) {
  if (Listener* l = rewriteListener())
    l->notifyOperationReplaced(op, replacement);
}
void RewriterBase::ForwardingListener::notifyOperationErased(Operation* op) {
  if (Listener* l = rewriteListener())
    l->notifyOperationErased(op);
}
void RewriterBase::ForwardingListener::notifyBlockErased(Block* block) {
  if (Listener* l = rewriteListener())
    l->notifyBlockErased(block);
}
void RewriterBase::ForwardingListener::notifyMatchFailure(
    Location loc, function_ref<void(Diagnostic&)> reasonCallback) {
  if (Listener* l = rewriteListener())
    l->notifyMatchFailure(loc, reasonCallback);
}
void RewriterBase::ForwardingListener::notifyPatternBegin(const RewritePattern& pattern,
                                                          Operation* op) {
  if (Listener* l = rewriteListener())
    l->notifyPatternBegin(pattern, op);
}
void RewriterBase::ForwardingListener::notifyPatternEnd(const RewritePattern& pattern,
                                                        LogicalResult status) {
  if (Listener* l = rewriteListener())
    l->notifyPatternEnd(pattern, status);
}

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

RewriterBase::Listener* RewriterBase::getRewriteListener() const {
  return dyn_cast_or_null<Listener>(listener);
}

// The order matters: the listener hears first, while the uses are still on op, then the uses move
// to newValues, and only then is op erased, because eraseOp stops on results that are still used.
void RewriterBase::replaceOp(Operation* op, ValueRange newValues) {
  // Checked up front because the range replacement below stops at the shorter list: with 3 results
  // and 2 values, the third result would keep its uses.
  if (newValues.size() != op->getNumResults())
    quarn::report_fatal_error(Twine("replaceOp of '") + op->getName().getStringRef() +
                              "': " + Twine(uint64_t(newValues.size())) + " values for " +
                              Twine(uint64_t(op->getNumResults())) + " results");
  if (Listener* l = getRewriteListener())
    l->notifyOperationReplaced(op, newValues);
  replaceAllOpUsesWith(op, newValues);
  eraseOp(op);
}

void RewriterBase::replaceOp(Operation* op, Operation* newOp) {
  if (newOp->getNumResults() != op->getNumResults())
    quarn::report_fatal_error(Twine("replaceOp of '") + op->getName().getStringRef() +
                              "' by an op with a different number of results");
  if (Listener* l = getRewriteListener())
    l->notifyOperationReplaced(op, newOp);
  replaceAllOpUsesWith(op, newOp->getResults());
  eraseOp(op);
}

// Reports op and everything inside it without changing the IR. For an op whose only block holds a
// and then b, the calls are b, a, the block, op. The listener must not be null, so callers test it
// first.
void RewriterBase::notifyErasedRecursively(Operation* op, Listener* rewriteListener) {
  // Users before producers: blocks and ops in reverse order, nested ops
  // before the op holding them.
  for (Region& region : op->getRegions()) {
    for (auto blockIt = region.rbegin(); blockIt != region.rend(); ++blockIt) {
      Block& block = *blockIt;
      for (auto opIt = block.rbegin(); opIt != block.rend(); ++opIt)
        notifyErasedRecursively(&*opIt, rewriteListener);
      rewriteListener->notifyBlockErased(&block);
    }
  }
  rewriteListener->notifyOperationErased(op);
}

void RewriterBase::eraseOp(Operation* op) {
  // Checked before any notification, so listeners are not told of an erasure that is then refused.
  if (!op->use_empty())
    quarn::report_fatal_error(Twine("eraseOp of '") + op->getName().getStringRef() +
                              "' whose results still have uses");
  // Has to come before the op is freed: GreedyDriver, for one, reads the operands in its hook to
  // find producers to visit again.
  if (Listener* l = getRewriteListener())
    notifyErasedRecursively(op, l);
  if (op->getBlock())
    op->erase();
  else
    op->destroy();
}

// Unlike eraseOp, this does not insist on unused results: uses of the values defined in the block
// are dropped, not rejected.
void RewriterBase::eraseBlock(Block* block) {
  if (Listener* l = getRewriteListener()) {
    for (auto opIt = block->rbegin(); opIt != block->rend(); ++opIt)
      notifyErasedRecursively(&*opIt, l);
    l->notifyBlockErased(block);
  }
  // Ops in the block may use each other's results, so the uses are cut before any of those values
  // is destroyed.
  block->dropAllDefinedValueUses();
  if (block->getParent())
    block->erase();
  else
    delete block;
}

// Call this once the change to op is complete: the listener may inspect it at once, and
// GreedyDriver queues it again from this hook.
void RewriterBase::finalizeOpModification(Operation* op) {
  if (Listener* l = getRewriteListener())
    l->notifyOperationModified(op);
}

void RewriterBase::replaceAllUsesWith(Value from, Value to) {
  replaceUsesWithIf(from, to, [](OpOperand&) { return true; });
}

void RewriterBase::replaceAllUsesWith(ValueRange from, ValueRange to) {
  // Values pair up by position and the longer list's tail is ignored. Pairs are applied in order,
  // so with from (a, b) and to (b, c), uses of a become uses of b and then of c.
  size_t n = std::min(from.size(), to.size());
  for (size_t i = 0; i < n; ++i)
    replaceAllUsesWith(from[i], to[i]);
}

void RewriterBase::replaceAllOpUsesWith(Operation* from, ValueRange to) {
  replaceAllUsesWith(ValueRange(from->getResults()), to);
}

void RewriterBase::replaceAllOpUsesWith(Operation* from, Operation* to) {
  replaceAllOpUsesWith(from, ValueRange(to->getResults()));
}

// Needed when exceptedUser computes to out of from: redirecting its operand too would make it use
// its own result.
void RewriterBase::replaceAllUsesExcept(Value from, Value to, Operation* exceptedUser) {
  replaceUsesWithIf(from, to, [&](OpOperand& use) { return use.getOwner() != exceptedUser; });
}

void RewriterBase::replaceUsesWithIf(Value from, Value to,
                                     function_ref<bool(OpOperand&)> shouldReplace) {
  if (from == to)
    return;
  for (auto it = from.use_begin(), end = from.use_end(); it != end;) {
    // Step past the use before changing it: set moves it from one value's use list to the other's,
    // so an iterator still on it would lose its place.
    OpOperand& use = *it++;
    if (!shouldReplace(use))
      continue;
    modifyOpInPlace(use.getOwner(), [&]() { use.set(to); });
  }
}

void RewriterBase::replaceUsesWithIf(ValueRange from, ValueRange to,
                                     function_ref<bool(OpOperand&)> shouldReplace) {
  size_t n = std::min(from.size(), to.size());
  for (size_t i = 0; i < n; ++i)
    replaceUsesWithIf(from[i], to[i], shouldReplace);
}

// Takes blocks from the front and puts each just ahead of the same position, which keeps their
// order: A, B placed before X give A, B, X. parent must be another region, since the loop runs
// until region is empty.
void RewriterBase::inlineRegionBefore(Region& region, Region& parent, Region::iterator before) {
  while (!region.empty()) {
    Block* block = &region.front();
    block->moveBefore(&parent, before);
    // The moved block was the first one, so its former successor is now region.begin(), or the end
    // if none is left.
    if (listener)
      listener->notifyBlockInserted(block, &region, region.begin());
  }
}

void RewriterBase::inlineRegionBefore(Region& region, Block* before) {
  inlineRegionBefore(region, *before->getParent(), Region::iterator(before));
}

// The arguments vanish with source, so their uses are redirected to argValues first; then the ops
// move and the emptied block is erased.
void RewriterBase::inlineBlockBefore(Block* source, Block* dest, Block::iterator before,
                                     ValueRange argValues) {
  // Within a single block the loop below would move ops around without ever emptying it.
  if (source == dest)
    quarn::report_fatal_error("inlineBlockBefore: a block cannot be inlined into itself");
  if (argValues.size() != source->getNumArguments())
    quarn::report_fatal_error("inlineBlockBefore: one value per block argument is needed");
  for (unsigned i = 0, e = source->getNumArguments(); i < e; ++i)
    replaceAllUsesWith(source->getArgument(i), argValues[i]);
  while (!source->empty()) {
    Operation* op = &source->front();
    // Taken before the move, while op's successor in source can still be reached from op.
    InsertPoint previous(source, std::next(Block::iterator(op)));
    op->moveBefore(dest, before);
    if (listener)
      listener->notifyOperationInserted(op, previous);
  }
  eraseBlock(source);
}

void RewriterBase::inlineBlockBefore(Block* source, Operation* op, ValueRange argValues) {
  inlineBlockBefore(source, op->getBlock(), Block::iterator(op), argValues);
}

// Appends at the end of dest, so a terminator still there would end up ahead of the moved ops.
void RewriterBase::mergeBlocks(Block* source, Block* dest, ValueRange argValues) {
  inlineBlockBefore(source, dest, dest->end(), argValues);
}

Block* RewriterBase::splitBlock(Block* block, Block::iterator before) {
  Block* tail = block->splitBlock(before);
  if (listener) {
    listener->notifyBlockInserted(tail, nullptr, Region::iterator());
    // These ops changed blocks without going through moveOpBefore, so each is reported here as
    // coming from the end of block, where the tail was cut off.
    for (Operation& op : *tail)
      listener->notifyOperationInserted(&op, InsertPoint(block, block->end()));
  }
  return tail;
}

void RewriterBase::moveOpBefore(Operation* op, Operation* existingOp) {
  moveOpBefore(op, existingOp->getBlock(), Block::iterator(existingOp));
}

void RewriterBase::moveOpBefore(Operation* op, Block* block, Block::iterator iterator) {
  // Stays empty for an op that was in no block, which lets a listener tell an insertion from a
  // move.
  InsertPoint previous;
  if (op->getBlock())
    previous = InsertPoint(op->getBlock(), std::next(Block::iterator(op)));
  op->moveBefore(block, iterator);
  if (listener)
    listener->notifyOperationInserted(op, previous);
}

void RewriterBase::moveOpAfter(Operation* op, Operation* existingOp) {
  moveOpAfter(op, existingOp->getBlock(), Block::iterator(existingOp));
}

// The op lands ahead of iterator's successor, so iterator must name an op and not be the end.
void RewriterBase::moveOpAfter(Operation* op, Block* block, Block::iterator iterator) {
  moveOpBefore(op, block, std::next(iterator));
}

void RewriterBase::moveBlockBefore(Block* block, Block* anotherBlock) {
  moveBlockBefore(block, anotherBlock->getParent(), Region::iterator(anotherBlock));
}

void RewriterBase::moveBlockBefore(Block* block, Region* region, Region::iterator iterator) {
  // The old region and successor are read before the move, since afterwards the block's links
  // describe its new place.
  Region* previousRegion = block->getParent();
  Region::iterator previousIt;
  if (previousRegion)
    previousIt = std::next(Region::iterator(block));
  block->moveBefore(region, iterator);
  if (listener)
    listener->notifyBlockInserted(block, previousRegion, previousIt);
}

// Gives failure whether or not anyone listens, so a pattern can return this call directly. Without
// a listener the callback is not run and no message is built.
LogicalResult RewriterBase::notifyMatchFailure(Location loc,
                                               function_ref<void(Diagnostic&)> reasonCallback) {
  if (Listener* l = getRewriteListener())
    l->notifyMatchFailure(loc, reasonCallback);
  return failure();
}

LogicalResult RewriterBase::notifyMatchFailure(Location loc, const Twine& reason) {
  // The lambda holds reason by reference, so a listener has to run it during this call and not
  // keep it for later.
  if (Listener* l = getRewriteListener())
    l->notifyMatchFailure(loc, [&](Diagnostic& diag) { diag << reason; });
  return failure();
}

//===----------------------------------------------------------------------===//
// RewritePatternSet
//===----------------------------------------------------------------------===//

RewritePatternSet& RewritePatternSet::add(RewritePatternSet&& other) {
  // Ownership moves one pattern at a time, in order, to the end of this set. That leaves null
  // pointers behind in other, which is why it is cleared afterwards.
  for (std::unique_ptr<RewritePattern>& pattern : other.patterns)
    patterns.push_back(std::move(pattern));
  other.patterns.clear();
  return *this;
}
