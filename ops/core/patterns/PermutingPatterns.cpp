//===- PermutingPatterns.cpp - Transpose and broadcast canonicalization ---===//
//
// Chains of brivel.transpose and brivel.broadcast collapse into one op, a
// transpose of a single-use broadcast moves below it (so that the transpose
// works on the smaller tensor), and both fold over splat constants. Also
// the canonicalization hooks of the two ops.
//
// The patterns read permutations and dimension lists that verification
// checked; each still tests its indices before use and fails, changing
// nothing, on an op that would not verify.
//
//===----------------------------------------------------------------------===//

#include "ops/core/patterns/EraseIdentityBrivelOp.h"

#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/ir/IndexingUtils.h"
#include "tavrel/rewrite/Matchers.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

/// True when every entry lies in [0, size).
bool allInRange(ArrayRef<int64_t> positions, size_t size) {
  // The sign is tested before the cast to size_t, where a negative entry would turn into a huge
  // position. An empty list passes.
  return std::all_of(positions.begin(), positions.end(),
                     [&](int64_t p) { return p >= 0 && size_t(p) < size; });
}

/// The splat element of a constant `value`, typed; null otherwise.
TypedAttr getSplatElement(Value value) {
  // Null covers a non-constant value, a constant that is not dense and one with differing
  // elements, so both splat folds need a single test.
  DenseElementsAttr dense;
  if (!matchPattern(value, m_Constant(&dense)) || !dense || !dense.isSplat())
    return TypedAttr();
  return dyn_cast_or_null<TypedAttr>(dense.getSplatValue<Attribute>());
}

/// transpose(transpose(x, inner), outer) -> transpose(x, composed).
struct FoldTransposeWithTranspose : public OpRewritePattern<TransposeOp> {
  using OpRewritePattern<TransposeOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(TransposeOp op, PatternRewriter& rewriter) const override {
    auto producer = op.getInput().getDefiningOp<TransposeOp>();
    // The new op reads the producer's input and writes this op's init, so both must be present.
    if (!producer || !producer.getInput() || !op.getInit())
      return failure();
    ArrayRef<int64_t> outer = op.getPermutation();
    ArrayRef<int64_t> inner = producer.getPermutation();
    // Each entry of `outer` indexes `inner` below; an entry outside it would read past the end.
    if (!allInRange(outer, inner.size()))
      return failure();
    // Result dimension i comes from dimension outer[i] of the intermediate, which came from
    // inner[outer[i]] of the source. With inner [1, 2, 0] and outer [0, 2, 1] the composition is
    // [1, 0, 2].
    SmallVector<int64_t> composed;
    for (int64_t position : outer)
      composed.push_back(inner[size_t(position)]);
    // The inner transpose is not erased here, as it may have other users; without any it is dead.
    rewriter.replaceOpWithNewOp<TransposeOp>(op.getOperation(), producer.getInput(), op.getInit(),
                                             ArrayRef<int64_t>(composed));
    return success();
  }
};

/// transpose(splat) -> splat of the result type.
struct FoldTransposeSplatConstant : public OpRewritePattern<TransposeOp> {
  using OpRewritePattern<TransposeOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(TransposeOp op, PatternRewriter& rewriter) const override {
    Operation* operation = op.getOperation();
    // The fold replaces a result by a constant, and an op on buffers has none to replace.
    if (!::tavrel::detail::hasPureTensorSemantics(operation) || operation->getNumResults() == 0)
      return failure();
    // Moving elements that are all equal changes nothing but the type, so the permutation is not
    // consulted.
    TypedAttr element = getSplatElement(op.getInput());
    auto resultType = dyn_cast<ShapedType>(operation->getResult(0).getType());
    if (!element || !resultType)
      return failure();
    rewriter.replaceOpWithNewOp<numra::ConstantOp>(operation, Type(resultType),
                                                   DenseElementsAttr::get(resultType, element));
    return success();
  }
};

/// transpose(broadcast(x)) -> broadcast(transpose(x)) when the broadcast has
/// no other user.
struct SwapTransposeWithBroadcast : public OpRewritePattern<TransposeOp> {
  using OpRewritePattern<TransposeOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(TransposeOp op, PatternRewriter& rewriter) const override {
    Value input = op.getInput();
    // With a second user the broadcast would have to stay, and the rewrite would add a transpose
    // without removing the larger tensor.
    if (!input || !op.getInit() || !input.hasOneUse())
      return failure();
    auto broadcast = input.getDefiningOp<BroadcastOp>();
    if (!broadcast)
      return failure();
    ArrayRef<int64_t> dims = broadcast.getDimensions();
    ArrayRef<int64_t> perm = op.getPermutation();
    Value source = broadcast.getInput();
    auto sourceType = dyn_cast_or_null<RankedTensorType>(source ? source.getType() : Type());
    // `perm` is inverted and indexed by `dims` further down; both steps need a true permutation
    // and dimensions inside it.
    if (!sourceType || !isPermutationVector(perm) || !allInRange(dims, perm.size()))
      return failure();
    // Removes the broadcast dimensions from `perm` and renumbers the others to match the smaller
    // source. With perm [2, 0, 1] and dims [1], entry 1 goes and 2 becomes 1, leaving [1, 0].
    SmallVector<int64_t> newPerm = dropDims(perm, dims);
    SmallVector<int64_t> inverse = invertPermutationVector(perm);
    // Duplicate or inconsistent dimensions would leave a list that does not fit the source's rank.
    // This is the last check, ahead of the first op created.
    if (int64_t(newPerm.size()) != sourceType.getRank() || !isPermutationVector(newPerm))
      return failure();
    // An added dimension d ends up where `perm` places it, which is inverse[d]. For perm [2, 0, 1]
    // and dims [1] that is 2, so a source (a, b) becomes (b, a) and then (b, a, N).
    SmallVector<int64_t> newDims;
    for (int64_t dim : dims)
      newDims.push_back(inverse[size_t(dim)]);

    Location loc = op->getLoc();
    // Sizes are collected in source order first and permuted afterwards, so a dynamic extent is
    // read from the source's own dimension.
    SmallVector<OpFoldResult> sizes;
    for (int64_t i = 0; i < sourceType.getRank(); ++i) {
      int64_t extent = sourceType.getDimSize(unsigned(i));
      if (ShapedType::isDynamic(extent))
        sizes.push_back(OpFoldResult(
            rewriter.create<tensor::DimOp>(loc, source, i).getOperation()->getResult(0)));
      else
        sizes.push_back(OpFoldResult(rewriter.getIndexAttr(extent)));
    }
    SmallVector<OpFoldResult> permutedSizes;
    for (int64_t position : newPerm)
      permutedSizes.push_back(sizes[size_t(position)]);
    // The transpose needs a destination of the source's size; the original init has the broadcast
    // shape and is used by the final broadcast.
    auto empty = rewriter.create<tensor::EmptyOp>(loc, ArrayRef<OpFoldResult>(permutedSizes),
                                                  sourceType.getElementType());
    auto transpose = rewriter.create<TransposeOp>(loc, source, empty.getOperation()->getResult(0),
                                                  ArrayRef<int64_t>(newPerm));
    rewriter.replaceOpWithNewOp<BroadcastOp>(op.getOperation(),
                                             transpose.getOperation()->getResult(0), op.getInit(),
                                             ArrayRef<int64_t>(newDims));
    return success();
  }
};

/// broadcast(broadcast(x)) -> broadcast(x) over the merged dimensions.
struct FoldBroadcasts : public OpRewritePattern<BroadcastOp> {
  using OpRewritePattern<BroadcastOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(BroadcastOp op, PatternRewriter& rewriter) const override {
    auto producer = op.getInput().getDefiningOp<BroadcastOp>();
    if (!producer || !producer.getInput() || !op.getInit())
      return failure();
    // The rank of the init tells how many result dimensions there are, which is needed to find
    // those this op did not add.
    auto initType = dyn_cast<ShapedType>(op.getInit().getType());
    if (!initType || !initType.hasRank())
      return failure();
    ArrayRef<int64_t> dims = op.getDimensions();
    SmallVector<int64_t> merged(dims.begin(), dims.end());
    // kept[j] is the result dimension that holds dimension j of the intermediate tensor. For rank
    // 3 and dims [1] it is [0, 2].
    SmallVector<int64_t> kept;
    for (int64_t i = 0; i < initType.getRank(); ++i)
      if (std::find(dims.begin(), dims.end(), i) == dims.end())
        kept.push_back(i);
    ArrayRef<int64_t> innerDims = producer.getDimensions();
    // Inner dimensions count positions in the intermediate tensor, so they must index `kept`.
    if (!allInRange(innerDims, kept.size()))
      return failure();
    // Translates the inner dimensions to result positions. With kept [0, 2], inner [0] and outer
    // [1] the merged list is [1, 0], sorted to [0, 1], and the source stays at dimension 2.
    for (int64_t dim : innerDims)
      merged.push_back(kept[size_t(dim)]);
    std::sort(merged.begin(), merged.end());
    rewriter.replaceOpWithNewOp<BroadcastOp>(op.getOperation(), producer.getInput(), op.getInit(),
                                             ArrayRef<int64_t>(merged));
    return success();
  }
};

/// broadcast(splat) -> splat of the (static) result type.
struct FoldBroadcastSplatConstant : public OpRewritePattern<BroadcastOp> {
  using OpRewritePattern<BroadcastOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(BroadcastOp op, PatternRewriter& rewriter) const override {
    Operation* operation = op.getOperation();
    if (!::tavrel::detail::hasPureTensorSemantics(operation) || operation->getNumResults() == 0)
      return failure();
    TypedAttr element = getSplatElement(op.getInput());
    if (!element)
      return failure();
    auto resultType = dyn_cast<ShapedType>(operation->getResult(0).getType());
    // A dense constant needs a known element count, so a broadcast to a dynamic extent keeps its
    // op even for a splat.
    if (!resultType || !resultType.hasStaticShape())
      return rewriter.notifyMatchFailure(operation, "result type has dynamic shape");
    rewriter.replaceOpWithNewOp<numra::ConstantOp>(operation, Type(resultType),
                                                   DenseElementsAttr::get(resultType, element));
    return success();
  }
};

} // namespace

void TransposeOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  results.add<FoldTransposeWithTranspose, FoldTransposeSplatConstant, SwapTransposeWithBroadcast>(
      context);
}

void BroadcastOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  // The identity pattern covers a broadcast that adds no dimension: its maps are all equal and its
  // body yields the input.
  results.add<EraseIdentityBrivelOp<BroadcastOp>, FoldBroadcasts, FoldBroadcastSplatConstant>(
      context);
}
