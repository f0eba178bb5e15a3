//===- FrozenRewritePatternSet.cpp - Patterns ready for a driver -----------===//

#include "tavrel/rewrite/FrozenRewritePatternSet.h"

#include <algorithm>

using namespace tavrel;

// Takes ownership of a pattern set and answers, for an op, the patterns to try in decreasing
// benefit. Construction sorts usable patterns into name-rooted and generic lists. The first
// request for an op name merges the two and caches the result, which later requests reuse. The
// lists hold raw pointers into the owning vector, so that vector must not change after
// construction.
struct FrozenRewritePatternSet::Impl {
  std::vector<std::unique_ptr<RewritePattern>> patterns;
  /// Name-rooted patterns per op name, and the others; each list sorted by
  /// decreasing benefit, insertion order kept on ties.
  std::unordered_map<const void*, std::vector<const RewritePattern*>> byName;
  std::vector<const RewritePattern*> generic;
  /// The merged list per op name, built on first request.
  mutable std::unordered_map<const void*, std::vector<const RewritePattern*>> perName;
};

static void sortByBenefit(std::vector<const RewritePattern*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const RewritePattern* a, const RewritePattern* b) {
    return a->getBenefit() > b->getBenefit();
  });
}

FrozenRewritePatternSet::FrozenRewritePatternSet() : impl(std::make_shared<Impl>()) {}

FrozenRewritePatternSet::FrozenRewritePatternSet(RewritePatternSet&& patterns)
    : impl(std::make_shared<Impl>()) {
  impl->patterns = std::move(patterns.getNativePatterns());
  patterns.clear();
  for (const std::unique_ptr<RewritePattern>& pattern : impl->patterns) {
    // Skipped patterns enter no list and are never offered for an op, but they stay owned and
    // still count in size().
    if (!pattern || pattern->getBenefit().isImpossibleToMatch())
      continue;
    if (std::optional<OperationName> root = pattern->getRootKind())
      impl->byName[root->getAsOpaquePointer()].push_back(pattern.get());
    else
      impl->generic.push_back(pattern.get());
  }
  for (auto& entry : impl->byName)
    sortByBenefit(entry.second);
  sortByBenefit(impl->generic);
}

// The generic patterns are filtered with the first op seen of each name, and that answer serves
// all later ops of the same name. The returned view refers to the cached vector, which stays put
// when other names are added to the map.
ArrayRef<const RewritePattern*> FrozenRewritePatternSet::getPatternsFor(Operation* op) const {
  const void* key = op->getName().getAsOpaquePointer();
  auto cached = impl->perName.find(key);
  if (cached != impl->perName.end())
    return cached->second;

  std::vector<const RewritePattern*> merged;
  static const std::vector<const RewritePattern*> none;
  auto named = impl->byName.find(key);
  const std::vector<const RewritePattern*>& specific =
      named == impl->byName.end() ? none : named->second;
  std::vector<const RewritePattern*> applicable;
  for (const RewritePattern* pattern : impl->generic)
    if (pattern->appliesTo(op))
      applicable.push_back(pattern);
  // Both lists are sorted; on equal benefit the name-rooted ones go first.
  size_t i = 0, j = 0;
  // With specific benefits 5, 2 and generic benefits 5, 3, the merged order is specific 5, generic
  // 5, generic 3, specific 2.
  while (i < specific.size() || j < applicable.size()) {
    if (j == applicable.size() ||
        (i < specific.size() && specific[i]->getBenefit() >= applicable[j]->getBenefit()))
      merged.push_back(specific[i++]);
    else
      merged.push_back(applicable[j++]);
  }
  auto inserted = impl->perName.emplace(key, std::move(merged));
  return inserted.first->second;
}

ArrayRef<std::unique_ptr<RewritePattern>> FrozenRewritePatternSet::getAllPatterns() const {
  return impl->patterns;
}

size_t FrozenRewritePatternSet::size() const {
  return impl->patterns.size();
}
