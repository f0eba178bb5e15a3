//===- FrozenRewritePatternSet.h - Patterns ready for a driver --*- C++ -*-===//
//
// Freezing a RewritePatternSet takes ownership of its patterns and indexes
// them by root: name-rooted patterns per op name, the others (interface,
// trait and any-op patterns) in one list. For an op, `getPatternsFor` gives
// the patterns to try in order: decreasing benefit; on equal benefit,
// name-rooted before the others, and within each group the order in which
// they were added. The list is computed once per op name. Patterns that are
// impossible to match are dropped. Copies share the patterns.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_FROZENREWRITEPATTERNSET_H
#define TAVREL_REWRITE_FROZENREWRITEPATTERNSET_H

#include "tavrel/rewrite/PatternMatch.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tavrel {

class FrozenRewritePatternSet {
public:
  FrozenRewritePatternSet();
  FrozenRewritePatternSet(RewritePatternSet&& patterns);

  /// The patterns to try on `op`, in order.
  ArrayRef<const RewritePattern*> getPatternsFor(Operation* op) const;
  /// Every pattern, in insertion order.
  ArrayRef<std::unique_ptr<RewritePattern>> getAllPatterns() const;
  size_t size() const;
  bool empty() const { return size() == 0; }

private:
  struct Impl;
  std::shared_ptr<Impl> impl;
};

} // namespace tavrel

#endif // TAVREL_REWRITE_FROZENREWRITEPATTERNSET_H
