//===- FillCopyPatterns.cpp - Fill and copy canonicalization --------------===//
//
// Copies of a value onto itself disappear, and brivel.fill is carried
// forward through the ops that consume a filled value (concatenation, copy,
// element read, pack, pad, reshapes, insertion of a padded tensor,
// transpose): each becomes a fill of its own destination. Also the
// canonicalization hooks of brivel.copy and brivel.fill.
//
// Each pattern checks every condition before it creates an op, so a match
// that fails leaves the IR as it was. Where the payload of a fill converts
// its value to the destination's element type, a pattern only applies when
// the result holds the same elements as before.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelRelayoutOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/InferTypeOpInterface.h"
#include "tavrel/rewrite/PatternMatch.h"
#include "tavrel/rewrite/StaticValueUtils.h"

#include <limits>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

/// The fill defining `value` when it has its value and destination; null
/// otherwise.
FillOp getDefiningFill(Value value) {
  // Block arguments and results of other ops also give a null fill, so callers need a single test
  // to cover a null value, a foreign producer and a malformed fill.
  auto fill = value ? value.getDefiningOp<FillOp>() : FillOp();
  // getFillValue and getFillDest read operands 0 and 1 without a check of their own; this test is
  // what makes those reads valid for each fill returned here.
  if (!fill || fill->getNumOperands() < 2)
    return FillOp();
  return fill;
}
Value getFillValue(FillOp fill) {
  return fill->getOperand(0);
}
Value getFillDest(FillOp fill) {
  return fill->getOperand(1);
}

/// The element type of a shaped type, the type itself otherwise.
Type elementTypeOf(Type type) {
  // A scalar operand passes through unchanged, so FoldFillWithCopy can compare a fill's scalar
  // value with the elements of a tensor or buffer by one equality.
  if (auto shaped = dyn_cast<ShapedType>(type))
    return shaped.getElementType();
  return type;
}

/// The tensor types among `values`: the result types of a structured op
/// writing into them.
SmallVector<Type> tensorTypesOf(ValueRange values) {
  // Buffers are skipped because a structured op returns a result for a tensor it writes and none
  // for a buffer: one tensor and one buffer give a single type.
  SmallVector<Type> types;
  for (Value value : values)
    if (isa<RankedTensorType>(value.getType()))
      types.push_back(value.getType());
  return types;
}

// Matches a copy whose inputs and outputs are pairwise the same SSA value. The buffer form is
// erased, while the tensor form hands its inputs to the users of its results.
struct EraseSelfCopy : public OpRewritePattern<CopyOp> {
  using OpRewritePattern<CopyOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(CopyOp op, PatternRewriter& rewriter) const override {
    OperandRange inputs = op.getInputs();
    OperandRange outputs = op.getOutputs();
    // Lists of different length cannot pair up. The flag is also the loop condition, so the
    // comparison stops at the first pair that differs and never indexes past the shorter list.
    bool selfCopy = inputs.size() == outputs.size();
    for (size_t k = 0; selfCopy && k < inputs.size(); ++k)
      selfCopy = inputs[k] == outputs[k];
    if (!selfCopy)
      return rewriter.notifyMatchFailure(op.getOperation(), "not a self copy");
    // A copy on buffers has no results, hence no uses to redirect, and can simply be erased.
    if (::tavrel::detail::hasPureBufferSemantics(op.getOperation())) {
      rewriter.eraseOp(op.getOperation());
      return success();
    }
    // Replacement needs one value per result. An op with two inputs but one result, as when
    // tensors and buffers are mixed, is left alone.
    if (op->getNumResults() != inputs.size())
      return failure();
    rewriter.replaceOp(op.getOperation(), ValueRange(inputs));
    return success();
  }
};

// concat(fill(v, a), fill(v, b)) -> fill(v, concat(a, b)). The destinations are joined instead of
// the filled tensors, so one fill covers the whole result.
struct FoldConcatsOfFill : public OpRewritePattern<tensor::ConcatOp> {
  using OpRewritePattern<tensor::ConcatOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(tensor::ConcatOp concat, PatternRewriter& rewriter) const override {
    OperandRange inputs = concat.getInputs();
    if (inputs.empty())
      return failure();
    FillOp first = getDefiningFill(inputs[0]);
    if (!first)
      return failure();
    // As an OpFoldResult a constant is compared by its attribute, so fills fed by two separate but
    // equal constant ops still match. Non-constant values must be the same SSA value.
    OpFoldResult value = getAsOpFoldResult(getFillValue(first));
    // Destinations are gathered in operand order, which keeps each one at the position its filled
    // tensor had along the concat dimension.
    SmallVector<Value> dests{getFillDest(first)};
    for (Value input : inputs.drop_front()) {
      FillOp fill = getDefiningFill(input);
      if (!fill || getAsOpFoldResult(getFillValue(fill)) != value)
        return rewriter.notifyMatchFailure(concat.getOperation(),
                                           "not all operands are defined by a compatible fill op");
      dests.push_back(getFillDest(fill));
    }
    // The old result type is reused so that the new fill, which takes its type from this
    // destination, fits the existing users.
    auto newConcat = rewriter.create<tensor::ConcatOp>(
        concat->getLoc(), concat->getResult(0).getType(), concat.getDim(), ValueRange(dests));
    // All fill values compared equal, so the first one stands for the rest.
    rewriter.replaceOpWithNewOp<FillOp>(concat.getOperation(), ValueRange(getFillValue(first)),
                                        ValueRange(newConcat->getResult(0)));
    return success();
  }
};

// Handles a fill on either side of a copy. A filled input turns the copy into a fill of the copy's
// output; a filled output is bypassed so that the copy writes into the fill's own destination.
struct FoldFillWithCopy : public OpRewritePattern<CopyOp> {
  using OpRewritePattern<CopyOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(CopyOp op, PatternRewriter& rewriter) const override {
    if (op.getInputs().empty() || op.getOutputs().empty())
      return failure();
    Type outputElementType = elementTypeOf(op.getOutputs()[0].getType());
    // copy(fill(v, a), b) -> fill(v, b). With an f32 value, an f32 `a` and an f64 `b` the types
    // differ, and the match fails.
    if (FillOp fill = getDefiningFill(op.getInputs()[0])) {
      // The copy converts the filled elements; the new fill writes the
      // value directly, which gives the same elements only when neither
      // step converts.
      if (getFillValue(fill).getType() != outputElementType ||
          elementTypeOf(op.getInputs()[0].getType()) != outputElementType)
        return failure();
      // Taken from the copy rather than derived, so a copy into a buffer, which has no results,
      // becomes a fill without results.
      SmallVector<Type> resultTypes(op->getResultTypes().begin(), op->getResultTypes().end());
      rewriter.replaceOpWithNewOp<FillOp>(op.getOperation(), TypeRange(resultTypes),
                                          ValueRange(fill.getInputs()),
                                          ValueRange(op.getOutputs()));
      return success();
    }
    // copy(x, fill(v, b)) -> copy(x, b). A fill is found here for tensors alone, since a fill of a
    // buffer has no result that could be the copy's output.
    if (FillOp fill = getDefiningFill(op.getOutputs()[0])) {
      // The copy overwrites every element the fill wrote; its conversion
      // stays.
      SmallVector<Value> outputs(fill.getOutputs().begin(), fill.getOutputs().end());
      SmallVector<Type> resultTypes = tensorTypesOf(ValueRange(outputs));
      SmallVector<Value> inputs(op.getInputs().begin(), op.getInputs().end());
      // The attribute is passed on only when the copy carries one, so a copy without it is rebuilt
      // without it.
      if (Attribute cast = op.getCastAttr())
        rewriter.replaceOpWithNewOp<CopyOp>(op.getOperation(), TypeRange(resultTypes),
                                            ValueRange(inputs), ValueRange(outputs), cast);
      else
        rewriter.replaceOpWithNewOp<CopyOp>(op.getOperation(), TypeRange(resultTypes),
                                            ValueRange(inputs), ValueRange(outputs));
      return success();
    }
    return failure();
  }
};

// extract(fill(v, a), indices) -> v. The indices play no part, because each element of a filled
// tensor is the same.
struct FoldFillWithTensorExtract : public OpRewritePattern<tensor::ExtractOp> {
  using OpRewritePattern<tensor::ExtractOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(tensor::ExtractOp extract,
                                PatternRewriter& rewriter) const override {
    FillOp fill = getDefiningFill(extract.getTensor());
    // A fill that converts its value stores another value than its operand.
    if (!fill || getFillValue(fill).getType() != extract->getResult(0).getType())
      return failure();
    rewriter.replaceOp(extract.getOperation(), ValueRange(getFillValue(fill)));
    return success();
  }
};

// pack(fill(v, a)) into d -> fill(v, d). Packing only rearranges elements, so tile sizes and
// permutation do not matter once they are all equal.
struct FoldFillWithPack : public OpRewritePattern<PackOp> {
  using OpRewritePattern<PackOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(PackOp pack, PatternRewriter& rewriter) const override {
    FillOp fill = getDefiningFill(pack.getSource());
    // A pack on buffers produces no result that a fill could replace.
    if (!fill || !pack.getResult())
      return failure();
    // Incomplete tiles are completed with the padding value. If it differed from the fill value
    // the packed result would hold two values, which one fill cannot reproduce.
    if (Value padding = pack.getPaddingValue())
      if (!isEqualConstantIntOrValue(OpFoldResult(padding), OpFoldResult(getFillValue(fill))))
        return failure();
    Value dest = pack.getDest();
    // The fold is limited to a destination that the pack alone uses; a destination shared with
    // another op keeps its pack.
    if (!dest.hasOneUse())
      return failure();
    rewriter.replaceOpWithNewOp<FillOp>(pack.getOperation(), ValueRange(fill.getInputs()),
                                        ValueRange(dest));
    return success();
  }
};

// pad(fill(v, a), v) -> fill(v, empty of the padded shape), with a cast where the static type
// changes.
struct FoldFillWithPad : public OpRewritePattern<tensor::PadOp> {
  using OpRewritePattern<tensor::PadOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(tensor::PadOp pad, PatternRewriter& rewriter) const override {
    FillOp fill = getDefiningFill(pad.getSource());
    if (!fill)
      return failure();
    // Null when the pad does not yield one constant value for all padded positions; such a pad
    // cannot be a fill.
    Value padValue = pad.getConstantPaddingValue();
    RankedTensorType resultType = pad.getResultType();
    // This compares SSA values, not constants: two equal constants from separate ops do not match
    // here, unlike in FoldConcatsOfFill.
    if (!padValue || padValue != getFillValue(fill) || !resultType)
      return failure();
    // A pad has no destination operand, so the shape of the new one must be computed: an extent of
    // 4 padded by 1 below and 2 above gives 7.
    ReifiedRankedShapedTypeDims shapes;
    if (failed(pad.reifyResultShapes(rewriter, shapes)) || shapes.empty())
      return rewriter.notifyMatchFailure(pad.getOperation(),
                                         "failed to reify tensor.pad op result shape");
    auto empty = rewriter.create<tensor::EmptyOp>(pad->getLoc(), ArrayRef<OpFoldResult>(shapes[0]),
                                                  resultType.getElementType());
    auto newFill = rewriter.create<FillOp>(fill->getLoc(), ValueRange(padValue),
                                           ValueRange(empty->getResult(0)));
    // The empty tensor's type follows the reified sizes, which may be more static than the pad's
    // result, say tensor<7xf32> against tensor<?xf32>. The cast restores the type the users
    // expect.
    Value replacement = newFill->getResult(0);
    if (replacement.getType() != Type(resultType))
      replacement =
          rewriter.create<tensor::CastOp>(fill->getLoc(), resultType, replacement).getResult();
    rewriter.replaceOp(pad.getOperation(), ValueRange(replacement));
    return success();
  }
};

// reshape(fill(v, a)) -> fill(v, reshape(a)). One template serves collapse and expand, which
// differ only in how the new reshape is built.
template <typename ReshapeOp>
struct FoldFillWithTensorReshape : public OpRewritePattern<ReshapeOp> {
  using OpRewritePattern<ReshapeOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(ReshapeOp reshape, PatternRewriter& rewriter) const override {
    FillOp fill = getDefiningFill(reshape.getSrc());
    if (!fill || !reshape.getReassociation())
      return failure();
    Type resultType = reshape->getResult(0).getType();
    Operation* newReshape;
    // An expansion needs its output shape spelled out, because the reassociation alone is
    // ambiguous: 12 may split into 3x4 or 2x6. Dynamic extents travel as operands beside the
    // static list.
    if constexpr (std::is_same_v<ReshapeOp, tensor::ExpandShapeOp>) {
      SmallVector<Value> outputShape(reshape.getOutputShape().begin(),
                                     reshape.getOutputShape().end());
      newReshape = rewriter
                       .create<ReshapeOp>(fill->getLoc(), resultType, getFillDest(fill),
                                          reshape.getReassociation(), ValueRange(outputShape),
                                          reshape.getStaticOutputShape())
                       .getOperation();
    } else {
      // For a collapse the reassociation fixes the shape, since each group's extents multiply: 3x4
      // becomes 12.
      newReshape = rewriter
                       .create<ReshapeOp>(fill->getLoc(), resultType, getFillDest(fill),
                                          reshape.getReassociation())
                       .getOperation();
    }
    rewriter.replaceOpWithNewOp<FillOp>(reshape.getOperation(), ValueRange(getFillValue(fill)),
                                        ValueRange(newReshape->getResult(0)));
    return success();
  }
};

// insert(pad(x, v), fill(v, a)) -> insert(x, fill(v, a)) at shifted offsets. The pad's border
// would write v over elements that already hold v. Earlier inserts may sit between the fill and
// this one if they miss its window.
struct FoldInsertPadIntoFill : public OpRewritePattern<tensor::InsertSliceOp> {
  using OpRewritePattern<tensor::InsertSliceOp>::OpRewritePattern;

  /// The inclusive end of the window at `k`, or nullopt on overflow.
  static std::optional<int64_t> windowEnd(int64_t offset, int64_t size, int64_t stride) {
    // The last index touched is offset + (size - 1) * stride: offset 4, size 3, stride 1 ends at
    // 6. An empty window ends before its offset.
    int64_t span, end;
    if (__builtin_sub_overflow(size, int64_t(1), &span) ||
        __builtin_mul_overflow(span, stride, &span) || __builtin_add_overflow(offset, span, &end))
      return std::nullopt;
    return end;
  }

  LogicalResult matchAndRewrite(tensor::InsertSliceOp insert,
                                PatternRewriter& rewriter) const override {
    auto pad = insert.getSource().getDefiningOp<tensor::PadOp>();
    RankedTensorType resultType = insert.getType();
    RankedTensorType sourceType = insert.getSourceType();
    // A rank-reducing insert is refused because the pad amounts are matched to the insert's
    // offsets by dimension index.
    if (!pad || !resultType || !sourceType || resultType.getRank() != sourceType.getRank())
      return failure();
    // Only unit strides keep the padded source contiguous in the result.
    if (!areAllConstantIntValue(insert.getMixedStrides(), 1))
      return failure();

    ArrayRef<int64_t> offsets = insert.getStaticOffsets();
    ArrayRef<int64_t> sizes = insert.getStaticSizes();
    ArrayRef<int64_t> strides = insert.getStaticStrides();
    Value dest = insert.getDest();
    // Climbs the chain of inserts to the value that the window really exposes. An earlier insert
    // is passed only when proven disjoint; otherwise the border of the pad may have overwritten
    // its data, and dropping the pad would bring that data back.
    while (auto earlier = dest.getDefiningOp<tensor::InsertSliceOp>()) {
      RankedTensorType earlierResult = earlier.getType();
      RankedTensorType earlierSource = earlier.getSourceType();
      if (!earlierResult || !earlierSource || earlierResult.getRank() != earlierSource.getRank())
        return failure();
      ArrayRef<int64_t> eOffsets = earlier.getStaticOffsets();
      ArrayRef<int64_t> eSizes = earlier.getStaticSizes();
      ArrayRef<int64_t> eStrides = earlier.getStaticStrides();
      size_t rank = size_t(earlierResult.getRank());
      if (offsets.size() < rank || sizes.size() < rank || strides.size() < rank ||
          eOffsets.size() < rank || eSizes.size() < rank || eStrides.size() < rank)
        return failure();
      // Separation along one dimension is enough for two boxes not to meet, so the search stops at
      // the first one found.
      bool disjoint = false;
      for (size_t k = 0; k < rank && !disjoint; ++k) {
        // A dimension with an unknown bound proves nothing, but another dimension may still
        // separate the windows.
        if (ShapedType::isDynamic(offsets[k]) || ShapedType::isDynamic(sizes[k]) ||
            ShapedType::isDynamic(strides[k]) || ShapedType::isDynamic(eOffsets[k]) ||
            ShapedType::isDynamic(eSizes[k]) || ShapedType::isDynamic(eStrides[k]))
          continue;
        std::optional<int64_t> earlierEnd = windowEnd(eOffsets[k], eSizes[k], eStrides[k]);
        std::optional<int64_t> end = windowEnd(offsets[k], sizes[k], strides[k]);
        if (!earlierEnd || !end)
          continue;
        // Both ends are inclusive, hence the strict comparison: an earlier window 0..3 and a new
        // one starting at 4 are disjoint, while one starting at 3 overlaps.
        disjoint = *earlierEnd < offsets[k] || *end < eOffsets[k];
      }
      // `dest` then still names the result of an insert, so getDefiningFill below returns null and
      // the match fails.
      if (!disjoint)
        break;
      dest = earlier.getDest();
    }

    FillOp fill = getDefiningFill(dest);
    Value padValue = pad.getConstantPaddingValue();
    RankedTensorType padSourceType = pad.getSourceType();
    if (!fill || !padValue || padValue != getFillValue(fill) || !padSourceType)
      return failure();

    Location loc = insert->getLoc();
    AffineExpr sum = getAffineSymbolExpr(0, rewriter.getContext()) +
                     getAffineSymbolExpr(1, rewriter.getContext());
    AffineMap addMap = AffineMap::get(0, 2, {sum}, rewriter.getContext());
    // The unpadded source starts after the low padding: a low pad of 1 inserted at offset 2 moves
    // to offset 3. Constant sums fold to attributes, others become an affine apply.
    SmallVector<OpFoldResult> lowPad = pad.getMixedLowPad();
    SmallVector<OpFoldResult> oldOffsets = insert.getMixedOffsets();
    SmallVector<OpFoldResult> newOffsets;
    for (size_t i = 0, e = std::min(lowPad.size(), oldOffsets.size()); i < e; ++i)
      newOffsets.push_back(
          affine::makeComposedFoldedAffineApply(rewriter, loc, addMap, {lowPad[i], oldOffsets[i]}));
    // The window shrinks to the source's own extents, so the border is no longer written.
    SmallVector<OpFoldResult> newSizes;
    for (int64_t i = 0; i < padSourceType.getRank(); ++i) {
      int64_t extent = padSourceType.getDimSize(unsigned(i));
      if (ShapedType::isDynamic(extent))
        newSizes.push_back(
            OpFoldResult(rewriter.create<tensor::DimOp>(loc, pad.getSource(), i)->getResult(0)));
      else
        newSizes.push_back(OpFoldResult(rewriter.getIndexAttr(extent)));
    }
    // The target is the insert's direct destination, not the `dest` reached by the walk; using the
    // latter would lose the slices written by the earlier inserts.
    rewriter.replaceOpWithNewOp<tensor::InsertSliceOp>(
        insert.getOperation(), pad.getSource(), insert.getDest(),
        ArrayRef<OpFoldResult>(newOffsets), ArrayRef<OpFoldResult>(newSizes),
        ArrayRef<OpFoldResult>(insert.getMixedStrides()));
    return success();
  }
};

// transpose(fill(v, a)) into d -> fill(v, d). Equal elements look the same in any order, so the
// permutation is dropped.
struct FoldFillWithTranspose : public OpRewritePattern<TransposeOp> {
  using OpRewritePattern<TransposeOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(TransposeOp op, PatternRewriter& rewriter) const override {
    FillOp fill = getDefiningFill(op.getInput());
    if (!fill)
      return failure();
    SmallVector<Type> resultTypes(op->getResultTypes().begin(), op->getResultTypes().end());
    rewriter.replaceOpWithNewOp<FillOp>(op.getOperation(), TypeRange(resultTypes),
                                        ValueRange(fill.getInputs()), ValueRange(op.getInit()));
    return success();
  }
};

} // namespace

void CopyOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  results.add<EraseSelfCopy>(context);
}

void FillOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  // These patterns are registered under the fill although each is rooted at an op that consumes
  // one, so canonicalizing that consumer depends on the fill's hook being collected.
  results.add<FoldConcatsOfFill, FoldFillWithCopy, FoldFillWithTensorExtract, FoldFillWithPack,
              FoldFillWithPad, FoldFillWithTensorReshape<tensor::CollapseShapeOp>,
              FoldFillWithTensorReshape<tensor::ExpandShapeOp>, FoldInsertPadIntoFill,
              FoldFillWithTranspose>(context);
}
