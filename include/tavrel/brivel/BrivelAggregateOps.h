//===- BrivelAggregateOps.h - Softmax and the Winograd transforms -*- C++ -*-===//
//
// The aggregate ops: destination-style ops without a payload region.
// `brivel.softmax` normalizes its input along one dimension and decomposes
// into two fills and four generics; the three Winograd transforms turn a
// filter or an image into transformed tiles and tiles back into an image
// for a variant F(m, r). All four answer the tiling interface.
//
//   %r = brivel.softmax dimension(1) ins(%x : tensor<2x16xf32>)
//          outs(%y : tensor<2x16xf32>) -> tensor<2x16xf32>
//   %t = brivel.winograd_filter_transform fmr(F_2_3)
//          ins(%f : tensor<2x3x3x5xf32>) outs(%o : tensor<4x4x5x2xf32>)
//          -> tensor<4x4x5x2xf32>
//
// The classes are generated from ops/aggregate/BrivelAggregateOps.kolt; the
// text forms, shape rules, tiling and decomposition are written by hand
// beside it.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELAGGREGATEOPS_H
#define TAVREL_BRIVEL_BRIVELAGGREGATEOPS_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/OpClassBase.h"
#include "tavrel/interfaces/TilingInterface.h"

#include "tavrel/brivel/BrivelAggregateOps.h.inc"

#include <optional>
#include <utility>

namespace tavrel {
namespace brivel {

/// The variant F(m, r) for an output tile size m and a kernel size r; none
/// for a pair without a variant.
std::optional<WinogradConv2DFmr> getWinogradConv2DFmr(int64_t m, int64_t r);
/// (m, r) of a variant; `fmr` must be one of the three cases.
std::pair<int64_t, int64_t> getFmrFromWinogradConv2DFmr(WinogradConv2DFmr fmr);

/// The extent of dimension `dim` of a ranked tensor or Stova value: an
/// index attribute when static, else the result of a new dim op at `loc`.
OpFoldResult getDimValue(OpBuilder& builder, Location loc, Value value, int64_t dim);

/// The loops of a softmax-like computation over `rank` dimensions: all
/// parallel, or with a reduction at `dim` unless `allParallel`; and the two
/// maps [identity, identity without `dim`]. `dim` must lie in [0, rank).
std::pair<SmallVector<AffineMap>, SmallVector<utils::IteratorType>>
computeIteratorTypesAndIndexingMaps(OpBuilder& builder, int64_t rank, int64_t dim,
                                    bool allParallel = false);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELAGGREGATEOPS_H
