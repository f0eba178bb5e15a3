//===- IndexingUtils.h - Permutation vectors --------------------*- C++ -*-===//
//
// Routines over permutation vectors (lists of positions): tests, inversion,
// application and dropping of positions. Invalid inputs answer false or an
// empty result instead of reading out of range.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_INDEXINGUTILS_H
#define TAVREL_IR_INDEXINGUTILS_H

#include "tavrel/ir/SupportAliases.h"

#include <cstdint>

namespace tavrel {

/// Each of 0..n-1 exactly once.
bool isPermutationVector(ArrayRef<int64_t> permutation);
/// 0, 1, ... in order; the empty list qualifies.
bool isIdentityPermutation(ArrayRef<int64_t> permutation);
/// inverse[perm[i]] = i; empty when `permutation` is not a permutation.
SmallVector<int64_t> invertPermutationVector(ArrayRef<int64_t> permutation);

/// result[i] = input[perm[i]]; empty when a position is out of range.
template <typename T>
SmallVector<T> applyPermutation(ArrayRef<T> input, ArrayRef<int64_t> permutation) {
  SmallVector<T> result;
  for (int64_t position : permutation) {
    if (position < 0 || size_t(position) >= input.size())
      return SmallVector<T>();
    result.push_back(input[size_t(position)]);
  }
  return result;
}

/// In place: inOut[i] = old inOut[perm[i]]; unchanged when a position is
/// out of range or the sizes differ.
template <typename T>
void applyPermutationToVector(SmallVectorImpl<T>& inOut, ArrayRef<int64_t> permutation) {
  if (inOut.size() != permutation.size())
    return;
  SmallVector<T> permuted = applyPermutation(ArrayRef<T>(inOut.data(), inOut.size()), permutation);
  if (permuted.size() != inOut.size())
    return;
  for (size_t i = 0, e = permuted.size(); i != e; ++i)
    inOut[i] = permuted[i];
}

/// The entries of `permutation` not in `dropPositions`, each lowered by the
/// number of dropped positions smaller than it.
SmallVector<int64_t> dropDims(ArrayRef<int64_t> permutation, ArrayRef<int64_t> dropPositions);

} // namespace tavrel

#endif // TAVREL_IR_INDEXINGUTILS_H
