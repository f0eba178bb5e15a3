//===- Canonicalization.cpp - Every pattern and fold of a context ----------===//

#include "tavrel/rewrite/Canonicalization.h"

#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"

using namespace tavrel;

// Canonicalizes the IR under an op by gathering patterns from the context and running them through
// the greedy driver. Loaded dialects contribute first, then registered operations. The set is
// frozen before the driver sees it, and the outermost entry point turns a failed run into an error
// on the op.
void tavrel::populateCanonicalizationPatterns(TavrelContext* context, RewritePatternSet& patterns) {
  for (Dialect* dialect : context->getLoadedDialects())
    dialect->getCanonicalizationPatterns(patterns);
  for (RegisteredOperationName name : context->getRegisteredOperations())
    name.getCanonicalizationPatterns(patterns, context);
}

LogicalResult tavrel::applyCanonicalization(Operation* op, GreedyRewriteConfig config,
                                            bool* changed, GreedyRewriteStats* stats) {
  TavrelContext* context = op->getContext();
  RewritePatternSet patterns(context);
  populateCanonicalizationPatterns(context, patterns);
  FrozenRewritePatternSet frozen(std::move(patterns));
  return applyPatternsGreedily(op, frozen, config, changed, stats);
}

LogicalResult tavrel::runCanonicalizeTransformation(Operation* op) {
  GreedyRewriteConfig config;
  // Collected on success too, but read only for the iteration count in the failure message.
  GreedyRewriteStats stats;
  if (succeeded(applyCanonicalization(op, config, nullptr, &stats)))
    return success();
  return op->emitError() << "greedy rewriting did not converge after " << stats.iterations
                         << " iterations";
}
