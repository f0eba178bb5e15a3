//===- GreedyPatternRewriteDriver.h - Rewriting to a fixed point -*- C++ -*-===//
//
// applyPatternsGreedily rewrites the ops nested in a region (or in every
// region of an op) with a frozen pattern set until nothing changes.
//
// One iteration fills a worklist with every nested op in program order
// (pre-order, so an op comes before the ops in its regions) and processes
// it; an op taken from the worklist is, in this order,
//   1. erased when trivially dead (unused results, no memory effects);
//   2. folded through its fold hook (when folding is enabled): a value
//      result replaces the op, an attribute result is materialized as a
//      constant by the op's dialect at the start of the entry block of the
//      nearest enclosing isolated-from-above region (one constant per
//      dialect, value and type, reused), and an in-place fold revisits the
//      op; a fold whose constant cannot be materialized changes nothing;
//   3. offered to the patterns that apply to it (FrozenRewritePatternSet
//      order); the first success counts.
// Ops created, modified or whose operands changed, and the producers of the
// operands of erased ops, go back on the worklist (last in, first out). The
// iterations stop when one changes nothing (success) or after
// `maxIterations` (failure: no fixed point was shown). An iteration makes
// at most 8 changes per op it started with (plus 1024) before it ends, so
// patterns that keep succeeding run into the iteration bound instead of
// spinning. Each op visit costs the number of its patterns, so a run is
// linear in the ops it visits.
//
// The driver does not verify; callers (the tavrel-ir driver) do.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_GREEDYPATTERNREWRITEDRIVER_H
#define TAVREL_REWRITE_GREEDYPATTERNREWRITEDRIVER_H

#include "tavrel/rewrite/FrozenRewritePatternSet.h"

namespace tavrel {

class GreedyRewriteConfig {
public:
  static constexpr int64_t kNoLimit = -1;

  /// Full passes over the region before giving up.
  int64_t maxIterations = 10;
  /// Successful rewrites (patterns and folds) before giving up.
  int64_t maxNumRewrites = kNoLimit;
  /// Fill the worklist in program order (else in reverse).
  bool useTopDownTraversal = true;
  bool enableFolding = true;
  /// Also told about every change the driver makes (may be null).
  RewriterBase::Listener* listener = nullptr;
};

/// What a run did; failure of applyPatternsGreedily means `converged` is
/// false.
struct GreedyRewriteStats {
  bool changed = false;
  bool converged = false;
  int64_t iterations = 0;
  int64_t numRewrites = 0;
  int64_t numFolds = 0;
  int64_t numErasedDeadOps = 0;
};

LogicalResult applyPatternsGreedily(Region& region, const FrozenRewritePatternSet& patterns,
                                    GreedyRewriteConfig config = GreedyRewriteConfig(),
                                    bool* changed = nullptr, GreedyRewriteStats* stats = nullptr);
/// Every region of `op` (the op itself is not rewritten).
LogicalResult applyPatternsGreedily(Operation* op, const FrozenRewritePatternSet& patterns,
                                    GreedyRewriteConfig config = GreedyRewriteConfig(),
                                    bool* changed = nullptr, GreedyRewriteStats* stats = nullptr);

} // namespace tavrel

#endif // TAVREL_REWRITE_GREEDYPATTERNREWRITEDRIVER_H
