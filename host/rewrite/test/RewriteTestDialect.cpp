//===- RewriteTestDialect.cpp - Small ops for the rewriting tests ----------===//

#include "RewriteTestDialect.h"

using namespace tavrel;
using namespace tavrel::rwtest;

namespace {
// Supplies the rewrites and the constant builder that the driver tests rely on. Ops offer their
// patterns through getCanonicalizationPatterns, and the patterns change the IR only through the
// rewriter, so the driver learns of each change. Folds take another path: the attribute they yield
// goes to materializeConstant, which builds an op or refuses.
struct FoldDoubleNeg : public OpRewritePattern<NegOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(NegOp op, PatternRewriter& rewriter) const override {
    // Null when the operand is a block argument or comes from any op other than a neg.
    auto inner = op->getOperand(0).getDefiningOp<NegOp>();
    if (!inner)
      return rewriter.notifyMatchFailure(op, "input is not a negation");
    // The inner neg stays, as it may have other users; if not, it is now dead and left to the
    // driver.
    rewriter.replaceOp(op, inner->getOperand(0));
    return success();
  }
};
/// Always succeeds: flips the "on" attribute of the op.
struct FlipToggle : public OpRewritePattern<ToggleOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(ToggleOp op, PatternRewriter& rewriter) const override {
    rewriter.modifyOpInPlace(op, [&]() {
      if (op->getDiscardableAttr("on"))
        op->removeDiscardableAttr("on");
      else
        op->setDiscardableAttr("on", UnitAttr::get(op->getContext()));
    });
    return success();
  }
};
} // namespace

void ToggleOp::getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* context) {
  patterns.add<FlipToggle>(context);
}

void NegOp::getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* context) {
  patterns.add<FoldDoubleNeg>(context);
}

LogicalResult CopyOp::canonicalize(CopyOp op, PatternRewriter& rewriter) {
  if (op->getOperand(0) != op->getOperand(1))
    return rewriter.notifyMatchFailure(op, "not a self copy");
  rewriter.eraseOp(op);
  return success();
}

void CopyOp::getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext*) {
  patterns.add(&CopyOp::canonicalize);
}

RwTestDialect::RwTestDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<RwTestDialect>()) {
  addOperations<ConstantOp, AddOp, NegOp, CopyOp, StoreOp, OpaqueOp, PureSinkOp, WrapOp, IsolatedOp,
                InPlaceOp, ToggleOp, UnfoldableOp>();
}

Operation* RwTestDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                              Location loc) {
  auto intAttr = dyn_cast<IntegerAttr>(value);
  // Both the kind and the type must fit: a string, or an i32 value for an index result, gives
  // null, and the fold is abandoned.
  if (!intAttr || intAttr.getType() != type)
    return nullptr;
  return builder.create<ConstantOp>(loc, intAttr).getOperation();
}

void RwTestDialect::getCanonicalizationPatterns(RewritePatternSet&) const {}
