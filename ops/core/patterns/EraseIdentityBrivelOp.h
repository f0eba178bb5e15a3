//===- EraseIdentityBrivelOp.h - Removal of ops that only copy --*- C++ -*-===//
//
// The pattern that removes a structured op whose indexing maps are all the
// same and whose payload only yields block arguments: on buffers it copies
// a value onto itself, on tensors each result is one of the operands. One
// template over the op class, registered by brivel.generic and
// brivel.broadcast (a broadcast qualifies only when it adds no dimension).
// Private to the pattern sources under ops/core/patterns.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_PATTERNS_ERASEIDENTITYBRIVELOP_H
#define TAVREL_BRIVEL_OPS_CORE_PATTERNS_ERASEIDENTITYBRIVELOP_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/rewrite/PatternMatch.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// The shared body of every instance.
LogicalResult eraseIdentityBrivelOp(BrivelOp op, PatternRewriter& rewriter);

} // namespace detail

template <typename OpTy> struct EraseIdentityBrivelOp : public OpRewritePattern<OpTy> {
  using OpRewritePattern<OpTy>::OpRewritePattern;

  LogicalResult matchAndRewrite(OpTy op, PatternRewriter& rewriter) const override {
    return detail::eraseIdentityBrivelOp(BrivelOp(op.getOperation()), rewriter);
  }
};

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_PATTERNS_ERASEIDENTITYBRIVELOP_H
