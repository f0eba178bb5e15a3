//===- GreedyPatternRewriteDriver.cpp - Rewriting to a fixed point ---------===//
//
// The driver is the rewriter's listener: every insertion, modification and
// erasure reported by the rewriter updates the worklist. Erasures are
// recorded during a step and their operands' producers are queued once the
// step is over, so that ops erased together never reach the worklist.
//
//===----------------------------------------------------------------------===//

#include "tavrel/rewrite/GreedyPatternRewriteDriver.h"

#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Region.h"
#include "tavrel/rewrite/FoldUtils.h"

#include "FlatMap.h"

#include <vector>

using namespace tavrel;

namespace {

class GreedyDriver final : public RewriterBase::ForwardingListener {
public:
  GreedyDriver(TavrelContext* context, const FrozenRewritePatternSet& patterns,
               const GreedyRewriteConfig& config, Operation* scopeOp, Region* scopeRegion)
      : RewriterBase::ForwardingListener(config.listener), patterns(patterns), config(config),
        rewriter(context, this), scopeOp(scopeOp), scopeRegion(scopeRegion) {}

  LogicalResult run(GreedyRewriteStats& stats);

  // Listener hooks: keep the worklist in step with the IR, then forward.
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint previous) override {
    ForwardingListener::notifyOperationInserted(op, previous);
    erasedInStep.erase(op);
    addToWorklist(op);
  }
  void notifyOperationModified(Operation* op) override {
    ForwardingListener::notifyOperationModified(op);
    addToWorklist(op);
  }
  void notifyOperationErased(Operation* op) override {
    ForwardingListener::notifyOperationErased(op);
    removeFromWorklist(op);
    folder.notifyRemoval(op);
    erasedInStep.insert(op, 1);
    for (Value operand : op->getOperands())
      if (Operation* producer = operand ? operand.getDefiningOp() : nullptr)
        pendingProducers.push_back(producer);
  }

private:
  void populateWorklist();
  /// Appends the ops of `region` in processing order, skipping everything
  /// under an op that fixes the contents of its regions.
  void collectOps(Region& region, std::vector<Operation*>& ops);
  void addToWorklist(Operation* op);
  void removeFromWorklist(Operation* op);
  Operation* popWorklist();
  void flushPendingProducers();
  bool isInScope(Operation* op) const;
  /// Tries dead-op erasure, folding, then the patterns; true on a change.
  bool processOp(Operation* op);

  const FrozenRewritePatternSet& patterns;
  GreedyRewriteConfig config;
  PatternRewriter rewriter;
  OperationFolder folder;
  Operation* scopeOp;
  Region* scopeRegion;

  using OpInfo = detail::PointerKeyInfo<Operation>;
  std::vector<Operation*> worklist;
  /// Position of each op in `worklist`, built at the first change to the
  /// IR in an iteration: an iteration that changes nothing never needs it.
  /// Pops leave their entry behind (one probe less per op on the hot path):
  /// an entry counts only while the slot it names still holds its op.
  detail::FlatMap<Operation*, size_t, OpInfo> worklistIndex;
  bool worklistIndexed = false;
  void ensureWorklistIndexed();
  bool isQueued(const size_t* index, Operation* op) const {
    return index && *index < worklist.size() && worklist[*index] == op;
  }
  std::vector<Operation*> pendingProducers;
  detail::FlatMap<Operation*, char, OpInfo> erasedInStep;

  GreedyRewriteStats* stats = nullptr;
};

bool GreedyDriver::isInScope(Operation* op) const {
  if (scopeOp)
    return op != scopeOp && scopeOp->isAncestor(op);
  for (Region* region = op->getParentRegion(); region; region = region->getParentRegion())
    if (region == scopeRegion)
      return true;
  return false;
}

/// True when `op` or an op enclosing it fixes the contents of its regions.
static bool isFixedOrInFixedRegion(Operation* op) {
  for (; op; op = op->getParentOp())
    if (op->hasTrait<OpTrait::FixedRegionContents>())
      return true;
  return false;
}

/// True when an op enclosing `op` fixes the contents of its regions.
static bool isInFixedRegion(Operation* op) {
  return isFixedOrInFixedRegion(op->getParentOp());
}

void GreedyDriver::addToWorklist(Operation* op) {
  if (!op->getBlock() || !isInScope(op) || isInFixedRegion(op))
    return;
  ensureWorklistIndexed();
  auto [index, inserted] = worklistIndex.insert(op, worklist.size());
  if (!inserted) {
    if (isQueued(index, op))
      return;
    *index = worklist.size();
  }
  worklist.push_back(op);
}

void GreedyDriver::ensureWorklistIndexed() {
  if (worklistIndexed)
    return;
  worklistIndexed = true;
  worklistIndex.reserve(worklist.size());
  for (size_t i = 0; i < worklist.size(); ++i)
    if (worklist[i])
      worklistIndex.insert(worklist[i], i);
}

void GreedyDriver::removeFromWorklist(Operation* op) {
  ensureWorklistIndexed();
  size_t* index = worklistIndex.find(op);
  if (!isQueued(index, op))
    return;
  worklist[*index] = nullptr;
  worklistIndex.erase(op);
}

Operation* GreedyDriver::popWorklist() {
  while (!worklist.empty()) {
    Operation* op = worklist.back();
    worklist.pop_back();
    if (op)
      return op;
  }
  return nullptr;
}

void GreedyDriver::flushPendingProducers() {
  for (Operation* producer : pendingProducers)
    if (!erasedInStep.contains(producer))
      addToWorklist(producer);
  pendingProducers.clear();
  erasedInStep.clear();
}

void GreedyDriver::populateWorklist() {
  worklist.clear();
  worklistIndex.clear();
  // Collect in processing order, then push reversed: the back is next.
  std::vector<Operation*> ops;
  if (scopeOp) {
    if (!isFixedOrInFixedRegion(scopeOp))
      for (Region& region : scopeOp->getRegions())
        collectOps(region, ops);
  } else if (!isFixedOrInFixedRegion(scopeRegion->getParentOp())) {
    collectOps(*scopeRegion, ops);
  }
  worklist.assign(ops.rbegin(), ops.rend());
  worklistIndexed = false;
}

void GreedyDriver::collectOps(Region& region, std::vector<Operation*>& ops) {
  // The same order as a pre- or post-order walk; the trait is asked once
  // per op with regions instead of once per ancestor of every op.
  for (Block& block : region) {
    for (Operation& op : block) {
      if (config.useTopDownTraversal)
        ops.push_back(&op);
      if (op.getNumRegions() && !op.hasTrait<OpTrait::FixedRegionContents>())
        for (Region& nested : op.getRegions())
          collectOps(nested, ops);
      if (!config.useTopDownTraversal)
        ops.push_back(&op);
    }
  }
}

bool GreedyDriver::processOp(Operation* op) {
  // Patterns and folders read operands and results by position: an op whose
  // counts do not fit its own traits (unverified IR) is left alone.
  if (std::optional<RegisteredOperationName> info = op->getRegisteredInfo())
    if (!info->getModel().countsFit(op))
      return false;
  if (isOpTriviallyDead(op)) {
    rewriter.eraseOp(op);
    ++stats->numErasedDeadOps;
    return true;
  }

  if (config.enableFolding) {
    switch (folder.tryToFold(op, rewriter)) {
    case OperationFolder::FoldOutcome::Replaced:
    case OperationFolder::FoldOutcome::UpdatedInPlace:
      ++stats->numFolds;
      return true;
    case OperationFolder::FoldOutcome::NotFolded:
      break;
    }
  }

  for (const RewritePattern* pattern : patterns.getPatternsFor(op)) {
    rewriter.setInsertionPoint(op);
    notifyPatternBegin(*pattern, op);
    LogicalResult result = pattern->matchAndRewrite(op, rewriter);
    notifyPatternEnd(*pattern, result);
    if (succeeded(result)) {
      ++stats->numRewrites;
      return true;
    }
  }
  return false;
}

LogicalResult GreedyDriver::run(GreedyRewriteStats& runStats) {
  stats = &runStats;
  bool changedInIteration = false;
  bool rewriteLimitHit = false;
  int64_t totalRewrites = 0;
  do {
    changedInIteration = false;
    populateWorklist();
    // Guards against patterns that always succeed: an iteration makes at
    // most this many changes, so the iteration bound can stop the run.
    int64_t budget = 8 * int64_t(worklist.size()) + 1024;
    int64_t changesInIteration = 0;
    while (Operation* op = popWorklist()) {
      bool changed = processOp(op);
      flushPendingProducers();
      if (!changed)
        continue;
      changedInIteration = true;
      ++totalRewrites;
      if (config.maxNumRewrites != GreedyRewriteConfig::kNoLimit &&
          totalRewrites >= config.maxNumRewrites) {
        rewriteLimitHit = true;
        break;
      }
      if (++changesInIteration >= budget)
        break;
    }
    runStats.changed |= changedInIteration;
    ++runStats.iterations;
  } while (changedInIteration && !rewriteLimitHit &&
           (config.maxIterations == GreedyRewriteConfig::kNoLimit ||
            runStats.iterations < config.maxIterations));
  runStats.converged = !changedInIteration;
  return success(runStats.converged);
}

} // namespace

static LogicalResult runDriver(TavrelContext* context, Operation* scopeOp, Region* scopeRegion,
                               const FrozenRewritePatternSet& patterns, GreedyRewriteConfig config,
                               bool* changed, GreedyRewriteStats* stats) {
  GreedyRewriteStats localStats;
  GreedyRewriteStats& runStats = stats ? *stats : localStats;
  runStats = GreedyRewriteStats();
  GreedyDriver driver(context, patterns, config, scopeOp, scopeRegion);
  LogicalResult result = driver.run(runStats);
  if (changed)
    *changed = runStats.changed;
  return result;
}

LogicalResult tavrel::applyPatternsGreedily(Region& region, const FrozenRewritePatternSet& patterns,
                                            GreedyRewriteConfig config, bool* changed,
                                            GreedyRewriteStats* stats) {
  TavrelContext* context = region.getContext();
  if (!context) {
    if (changed)
      *changed = false;
    if (stats)
      *stats = GreedyRewriteStats{false, true, 0, 0, 0, 0};
    return success();
  }
  return runDriver(context, nullptr, &region, patterns, config, changed, stats);
}

LogicalResult tavrel::applyPatternsGreedily(Operation* op, const FrozenRewritePatternSet& patterns,
                                            GreedyRewriteConfig config, bool* changed,
                                            GreedyRewriteStats* stats) {
  return runDriver(op->getContext(), op, nullptr, patterns, config, changed, stats);
}
