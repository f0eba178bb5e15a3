//===- IndexingUtils.cpp - Permutation vectors ----------------------------===//

#include "tavrel/ir/IndexingUtils.h"

#include <algorithm>

using namespace tavrel;

// Checks, inverts and shrinks permutations held as index vectors; inversion relies on the check
// here, which accepts an empty vector and rejects negative, too large and repeated entries.
bool tavrel::isPermutationVector(ArrayRef<int64_t> permutation) {
  SmallVector<bool> seen(permutation.size(), false);
  for (int64_t position : permutation) {
    if (position < 0 || size_t(position) >= permutation.size() || seen[size_t(position)])
      return false;
    seen[size_t(position)] = true;
  }
  return true;
}

bool tavrel::isIdentityPermutation(ArrayRef<int64_t> permutation) {
  for (size_t i = 0, e = permutation.size(); i != e; ++i)
    if (permutation[i] != int64_t(i))
      return false;
  return true;
}

SmallVector<int64_t> tavrel::invertPermutationVector(ArrayRef<int64_t> permutation) {
  // The check keeps the writes below in range. An empty result can thus mean invalid input or an
  // empty permutation.
  if (!isPermutationVector(permutation))
    return SmallVector<int64_t>();
  // For [2, 0, 1] the loop writes 0 at index 2, 1 at 0 and 2 at 1, giving [1, 2, 0].
  SmallVector<int64_t> inverse(permutation.size(), 0);
  for (size_t i = 0, e = permutation.size(); i != e; ++i)
    inverse[size_t(permutation[i])] = int64_t(i);
  return inverse;
}

SmallVector<int64_t> tavrel::dropDims(ArrayRef<int64_t> permutation,
                                      ArrayRef<int64_t> dropPositions) {
  SmallVector<int64_t> dropped(dropPositions.begin(), dropPositions.end());
  std::sort(dropped.begin(), dropped.end());
  // Duplicates must go, or an entry would be lowered twice for one dropped position.
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  SmallVector<int64_t> result;
  for (int64_t entry : permutation) {
    if (std::binary_search(dropped.begin(), dropped.end(), entry))
      continue;
    // Closes the gaps: dropping 1 from [3, 0, 2, 1] gives [2, 0, 1].
    int64_t smaller = std::lower_bound(dropped.begin(), dropped.end(), entry) - dropped.begin();
    result.push_back(entry - smaller);
  }
  return result;
}
