//===- BrivelRelayoutOps.h - brivel.pack and brivel.unpack ------*- C++ -*-===//
//
// The relayout ops. `brivel.pack` cuts the source dimensions listed in
// inner_dims_pos into tiles (static sizes in static_inner_tiles, the dynamic
// ones as index operands), optionally permutes the outer dimensions by
// outer_dims_perm and appends one extent per tile:
//
//   source 16x?x33, inner_dims_pos [0, 2], tiles [8, 4], outer_dims_perm
//   [2, 0, 1]  ->  packed 9x2x?x8x4
//
// A padding value fills partial tiles; without one, every tile must be full.
// `brivel.unpack` is the inverse and needs no padding. Both are
// destination-style ops without regions: on tensors they have one result
// of the destination type, on Stova buffers none.
//
// The classes are generated from ops/relayout/BrivelRelayoutOps.kolt; the
// shape rules, verifier, textual form, folds, canonicalization and
// construction helpers are written by hand beside it.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELRELAYOUTOPS_H
#define TAVREL_BRIVEL_BRIVELRELAYOUTOPS_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/OpClassBase.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/rewrite/PatternMatch.h"

#include "tavrel/brivel/BrivelRelayoutOps.h.inc"

namespace tavrel {
namespace brivel {

/// The first min(packed rank, unpacked rank) extents of the packed type, put
/// back in unpacked order (entry d belongs to unpacked dimension d).
SmallVector<int64_t, 6> getPackedOuterShapeWithoutTransposition(PackOp op);
SmallVector<int64_t, 6> getPackedOuterShapeWithoutTransposition(UnPackOp op);

/// Folds producing tensor.cast ops that only discard static information into
/// a pack (dialect-wide canonicalization).
struct FoldTensorCastPackOp : public OpRewritePattern<PackOp> {
  using OpRewritePattern<PackOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(PackOp op, PatternRewriter& rewriter) const override;
};

/// The same for unpacks.
struct FoldTensorCastUnPackOp : public OpRewritePattern<UnPackOp> {
  using OpRewritePattern<UnPackOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(UnPackOp op, PatternRewriter& rewriter) const override;
};

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELRELAYOUTOPS_H
