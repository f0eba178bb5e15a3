//===- DialectPatterns.cpp - Patterns the dialect applies to every op -----===//
//
// The dialect's own canonicalization patterns: they are not rooted on one
// structured op but on the BrivelOp interface (dead ops on empty buffers,
// static shapes inferred from the operands) or on the tensor.cast ops that
// feed or consume structured ops. BrivelDialect::getCanonicalizationPatterns
// gathers them, together with the cast folds of the relayout ops, in a
// fixed order through populateBrivelDialectCanonicalizationPatterns, which
// this file installs as the dialect's hook when the library loads.
//
// Every pattern checks all its conditions before it creates anything, so a
// failing match leaves the IR as it was.
//
//===----------------------------------------------------------------------===//

#include "dialect/BrivelDialectHooks.h"

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRelayoutOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/rewrite/PatternMatch.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

/// Erases a structured op with a Stova operand of a static extent 0: it
/// touches no element.
struct EraseDeadBrivelOp : public OpInterfaceRewritePattern<BrivelOp> {
  using OpInterfaceRewritePattern<BrivelOp>::OpInterfaceRewritePattern;

  LogicalResult matchAndRewrite(BrivelOp op, PatternRewriter& rewriter) const override {
    Operation* operation = op.getOperation();
    for (OpOperand& operand : operation->getOpOperands()) {
      if (!isa<StovaType>(operand.get().getType()))
        continue;
      bool hasZeroExtent = false;
      for (int64_t extent : op.getShape(&operand))
        hasZeroExtent |= extent == 0;
      if (!hasZeroExtent)
        continue;
      // A result still in use cannot go (only an op mixing tensors and
      // buffers has one).
      for (Value result : operation->getResults())
        if (!result.use_empty())
          return failure();
      rewriter.eraseOp(operation);
      return success();
    }
    return failure();
  }
};

/// Folds a tensor.cast that only adds static extents into the structured op
/// that produces its source: the op is cloned with the more static result,
/// and its other users keep the old type through a cast back.
struct FoldTensorCastConsumerOp : public OpRewritePattern<tensor::CastOp> {
  using OpRewritePattern<tensor::CastOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(tensor::CastOp castOp, PatternRewriter& rewriter) const override {
    if (!tensor::canFoldIntoProducerOp(castOp))
      return failure();
    auto result = dyn_cast<OpResult>(castOp.getSource());
    if (!result)
      return failure();
    Operation* producerOp = result.getOwner();
    auto producer = dyn_cast<BrivelOp>(producerOp);
    if (!producer || producerOp->getBlock() != castOp->getBlock())
      return failure();
    unsigned resultNumber = result.getResultNumber();
    OpOperand* tiedInit = producer.getDpsInitOperand(int64_t(resultNumber));
    if (!tiedInit || tiedInit->get().getType() != result.getType())
      return failure();

    OpBuilder::InsertionGuard guard(rewriter);
    rewriter.setInsertionPoint(producerOp);
    Type staticType = castOp.getType();
    Location loc = producerOp->getLoc();
    Value castInit = rewriter.create<tensor::CastOp>(loc, staticType, tiedInit->get()).getResult();

    SmallVector<Value> newOperands(producerOp->getOperands().begin(),
                                   producerOp->getOperands().end());
    newOperands[tiedInit->getOperandNumber()] = castInit;
    SmallVector<Type> newResultTypes(producerOp->getResultTypes().begin(),
                                     producerOp->getResultTypes().end());
    newResultTypes[resultNumber] = staticType;
    Operation* newOp = clone(rewriter, producerOp, newResultTypes, newOperands);

    Value newResult = newOp->getResult(resultNumber);
    Value castBack = rewriter.create<tensor::CastOp>(loc, result.getType(), newResult).getResult();
    SmallVector<Value> replacements(newOp->getResults().begin(), newOp->getResults().end());
    replacements[resultNumber] = castBack;
    rewriter.replaceOp(producerOp, replacements);
    rewriter.replaceOp(castOp.getOperation(), ValueRange(newResult));
    return success();
  }
};

/// Gives dynamic extents of the operands of a structured op the static
/// extents that other operands fix for the same loops: the op is cloned on
/// casts to the refined types, and its results are cast back.
struct InferStaticShapeOfOperands : public OpInterfaceRewritePattern<BrivelOp> {
  using OpInterfaceRewritePattern<BrivelOp>::OpInterfaceRewritePattern;

  LogicalResult matchAndRewrite(BrivelOp op, PatternRewriter& rewriter) const override {
    Operation* operation = op.getOperation();
    if (!op.hasPureTensorSemantics())
      return failure();
    SmallVector<AffineMap> maps = op.getIndexingMapsArray();
    if (maps.size() != operation->getNumOperands())
      return failure();
    unsigned numLoops = maps.empty() ? 0 : maps.front().getNumDims();
    for (size_t i = 0; i < maps.size(); ++i) {
      AffineMap map = maps[i];
      if (!map || !map.isProjectedPermutation() || map.getNumDims() != numLoops)
        return failure();
      Type type = operation->getOperand(unsigned(i)).getType();
      // An unranked operand has no extents to match against the map.
      if (isa<UnrankedTensorType>(type))
        return failure();
      if (auto ranked = dyn_cast<RankedTensorType>(type))
        if (ranked.getRank() != int64_t(map.getNumResults()))
          return failure();
    }

    // One result per ranked init, so that every result finds its new type.
    int64_t numRankedInits = 0;
    for (Value init : op.getDpsInits())
      numRankedInits += isa<RankedTensorType>(init.getType()) ? 1 : 0;
    if (numRankedInits != int64_t(operation->getNumResults()))
      return failure();

    // The first operand that fixes a loop's extent wins.
    SmallVector<int64_t> loopExtents(numLoops, ShapedType::kDynamic);
    for (OpOperand& operand : operation->getOpOperands()) {
      auto type = dyn_cast<RankedTensorType>(operand.get().getType());
      if (!type)
        continue;
      ArrayRef<int64_t> shape = type.getShape();
      if (auto castOp = operand.get().getDefiningOp<tensor::CastOp>()) {
        auto sourceType = dyn_cast<RankedTensorType>(castOp.getSource().getType());
        if (sourceType && sourceType.hasStaticShape() && sourceType.getRank() == type.getRank())
          shape = sourceType.getShape();
      }
      AffineMap map = maps[operand.getOperandNumber()];
      for (size_t j = 0; j < shape.size(); ++j) {
        std::optional<unsigned> loop = map.getDimPosition(unsigned(j));
        if (ShapedType::isDynamic(shape[j]) || !loop)
          continue;
        if (ShapedType::isDynamic(loopExtents[*loop]))
          loopExtents[*loop] = shape[j];
      }
    }

    // Refined types first; nothing is created unless some operand changes.
    SmallVector<Type> refinedTypes;
    bool anyChange = false;
    for (OpOperand& operand : operation->getOpOperands()) {
      auto type = dyn_cast<RankedTensorType>(operand.get().getType());
      if (!type) {
        refinedTypes.push_back(Type());
        continue;
      }
      AffineMap map = maps[operand.getOperandNumber()];
      SmallVector<int64_t> newShape(type.getShape().begin(), type.getShape().end());
      bool changed = false;
      if (!(type.hasStaticShape() && op.isDpsInit(&operand))) {
        for (size_t j = 0; j < newShape.size(); ++j) {
          std::optional<unsigned> loop = map.getDimPosition(unsigned(j));
          if (!ShapedType::isDynamic(newShape[j]) || !loop ||
              ShapedType::isDynamic(loopExtents[*loop]))
            continue;
          newShape[j] = loopExtents[*loop];
          changed = true;
        }
      }
      anyChange |= changed;
      refinedTypes.push_back(
          changed ? Type(RankedTensorType::get(newShape, type.getElementType(), type.getEncoding()))
                  : Type(type));
    }
    if (!anyChange)
      return failure();

    Location loc = operation->getLoc();
    SmallVector<Value> newOperands;
    SmallVector<Type> newResultTypes;
    for (OpOperand& operand : operation->getOpOperands()) {
      Value value = operand.get();
      Type refined = refinedTypes[operand.getOperandNumber()];
      if (refined && refined != value.getType())
        value = rewriter.create<tensor::CastOp>(loc, refined, value).getResult();
      newOperands.push_back(value);
      if (refined && op.isDpsInit(&operand))
        newResultTypes.push_back(refined);
    }
    Operation* newOp = clone(rewriter, operation, newResultTypes, newOperands);

    SmallVector<Value> replacements;
    unsigned numReplaced = std::min(operation->getNumResults(), newOp->getNumResults());
    for (unsigned i = 0; i < numReplaced; ++i) {
      Value newResult = newOp->getResult(i);
      Type oldType = operation->getResult(i).getType();
      if (newResult.getType() != oldType)
        newResult = rewriter.create<tensor::CastOp>(loc, oldType, newResult).getResult();
      replacements.push_back(newResult);
    }
    rewriter.replaceOp(operation, replacements);
    return success();
  }
};

/// Adds the dialect-wide canonicalization patterns, in their fixed order.
void populateBrivelDialectCanonicalizationPatterns(RewritePatternSet& patterns) {
  TavrelContext* context = patterns.getContext();
  patterns.add<EraseDeadBrivelOp, FoldTensorCastConsumerOp, FoldTensorCastPackOp,
               FoldTensorCastUnPackOp, InferStaticShapeOfOperands>(context);
}

[[maybe_unused]] const bool dialectPatternsInstalled =
    (brivel::detail::installDialectCanonicalizationPatterns(
         &populateBrivelDialectCanonicalizationPatterns),
     true);

} // namespace
