//===- Canonicalization.h - Every pattern and fold of a context -*- C++ -*-===//
//
// Canonicalization runs the greedy driver with the canonicalization
// patterns of everything the context knows: each loaded dialect's
// `getCanonicalizationPatterns(RewritePatternSet&)` (dialects in load order,
// each dialect's patterns in its own order), then each registered op's
// static `getCanonicalizationPatterns(RewritePatternSet&, TavrelContext*)`
// (ops in registration order), plus every op's fold hook.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_CANONICALIZATION_H
#define TAVREL_REWRITE_CANONICALIZATION_H

#include "tavrel/rewrite/GreedyPatternRewriteDriver.h"

namespace tavrel {

/// Adds the patterns of every loaded dialect, then of every registered op.
void populateCanonicalizationPatterns(TavrelContext* context, RewritePatternSet& patterns);

/// Canonicalizes the regions of `op`. Failure when the driver reaches its
/// iteration bound without a fixed point; the IR holds whatever was
/// rewritten by then. Emits nothing.
LogicalResult applyCanonicalization(Operation* op,
                                    GreedyRewriteConfig config = GreedyRewriteConfig(),
                                    bool* changed = nullptr, GreedyRewriteStats* stats = nullptr);

/// The tavrel-ir `--canonicalize` transformation: applyCanonicalization,
/// reporting a missed fixed point as an error at `op`'s location ("greedy
/// rewriting did not converge after N iterations").
LogicalResult runCanonicalizeTransformation(Operation* op);

} // namespace tavrel

#endif // TAVREL_REWRITE_CANONICALIZATION_H
