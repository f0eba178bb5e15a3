//===- RelayoutCanonicalize.cpp - Folds and rewrites of pack/unpack -------===//
//
// Constant folds, the canonicalization functions (pack-of-unpack and
// unpack-of-pack cancellation, dropping an unneeded padding value, taking
// the init of a destination-style producer, absorbing a following slice,
// moving static extents between untiled dimensions), the pad-like
// recognizers and the cast-folding patterns. Only ops on tensors are
// touched; every failure is decided before any IR is created.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelRelayoutOps.h"

#include "tavrel/ir/IndexingUtils.h"
#include "tavrel/rewrite/StaticValueUtils.h"

#include <optional>
#include <set>
#include <type_traits>
#include <utility>

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Folds
//===----------------------------------------------------------------------===//

OpFoldResult PackOp::fold(FoldAdaptor adaptor) {
  // Unverified IR may lack the operands (a segment array that does not fit).
  if (!::tavrel::detail::hasPureTensorSemantics(getOperation()) || !getSource() || !getDest())
    return {};
  // The dest type serves as the type of the folded constant, and the strict padding query below
  // needs a ranked shape on both sides.
  auto destType = dyn_cast<RankedTensorType>(getDest().getType());
  ShapedType sourceType = getSourceType();
  if (!destType || !sourceType || !sourceType.hasRank())
    return {};
  // Null when the source is not a dense constant. Even then the code goes on to the reshape
  // helper, whose null answer means no fold.
  auto source = dyn_cast_or_null<DenseElementsAttr>(adaptor.getSource());
  std::optional<Attribute> padding;
  if (getPaddingValue()) {
    // A constant padding value is handed to the reshape helper, which has to decide whether it
    // agrees with the source. If it is not constant, padding stays empty, and that is acceptable
    // only because the strict query has ruled out partial tiles.
    if (Attribute constant = adaptor.getPaddingValue()) {
      padding = constant;
    } else if (PackOp::requirePaddingValueStrict(sourceType.getShape(), getInnerDimsPos(),
                                                 destType.getShape(), getOuterDimsPerm(),
                                                 getMixedTiles())) {
      // The padding value is unknown: fold only where no tile can be partial.
      return {};
    }
  }
  if (Attribute reshaped = reshapeConstantSource(source, destType, padding))
    return reshaped;
  return {};
}

// Unpack has no padding operand, so a constant source only needs the result's type. The op is left
// alone when the helper returns null.
OpFoldResult UnPackOp::fold(FoldAdaptor adaptor) {
  if (!::tavrel::detail::hasPureTensorSemantics(getOperation()) || !getResult())
    return {};
  auto resultType = dyn_cast<TensorType>(getResult().getType());
  if (!resultType)
    return {};
  auto source = dyn_cast_or_null<DenseElementsAttr>(adaptor.getSource());
  if (Attribute reshaped = reshapeConstantSource(source, resultType))
    return reshaped;
  return {};
}

//===----------------------------------------------------------------------===//
// Shared predicates
//===----------------------------------------------------------------------===//

namespace {

// Unequal outer lists can still describe one layout. Two identity permutations differ only in
// length, so the second test covers an omitted list against a spelled-out [0, 1].
bool hasSameInnerOuterAttribute(PackOp packOp, UnPackOp unPackOp) {
  if (packOp.getInnerDimsPos() != unPackOp.getInnerDimsPos())
    return false;
  ArrayRef<int64_t> packOuter = packOp.getOuterDimsPerm();
  ArrayRef<int64_t> unPackOuter = unPackOp.getOuterDimsPerm();
  return packOuter == unPackOuter ||
         (isIdentityPermutation(packOuter) && isIdentityPermutation(unPackOuter));
}

// Compares tiles pairwise in order, by constant value or by being the same SSA value. Two
// different dynamic values count as different even if they would be equal at run time.
bool haveSameTiles(PackOp packOp, UnPackOp unPackOp) {
  SmallVector<OpFoldResult> packTiles = packOp.getMixedTiles();
  SmallVector<OpFoldResult> unPackTiles = unPackOp.getMixedTiles();
  if (packTiles.size() != unPackTiles.size())
    return false;
  for (size_t i = 0; i < packTiles.size(); ++i)
    if (!isEqualConstantIntOrValue(packTiles[i], unPackTiles[i]))
      return false;
  return true;
}

/// Moves a static extent to the other side of each untiled dimension pair
/// where only one side knows it; answers whether anything changed.
bool inferStaticShape(ArrayRef<int64_t> innerDimsPos, ArrayRef<int64_t> outerDimsPerm,
                      SmallVectorImpl<int64_t>& unpackedShape,
                      SmallVectorImpl<int64_t>& packedShape) {
  bool changed = false;
  // Tiled dimensions are excluded because their packed extent is a tile count, not the unpacked
  // extent.
  std::set<int64_t> tiled(innerDimsPos.begin(), innerDimsPos.end());
  SmallVector<int64_t> inverse;
  // The outer permutation maps a packed position to an unpacked dimension; the loop needs the
  // opposite direction. For [2, 0, 1] the inverse is [1, 2, 0], so unpacked dimension 0 is found
  // at packed position 1.
  if (!outerDimsPerm.empty())
    inverse = invertPermutationVector(outerDimsPerm);
  for (size_t i = 0; i < unpackedShape.size(); ++i) {
    if (tiled.count(int64_t(i)))
      continue;
    int64_t j = int64_t(i);
    if (!outerDimsPerm.empty()) {
      if (i >= inverse.size())
        continue;
      j = inverse[i];
    }
    if (j < 0 || size_t(j) >= packedShape.size())
      continue;
    int64_t& unpacked = unpackedShape[i];
    int64_t& packed = packedShape[size_t(j)];
    // Skips pairs where both extents are static or both dynamic. Two static extents that disagree
    // are therefore left as they are.
    if (ShapedType::isDynamic(unpacked) == ShapedType::isDynamic(packed))
      continue;
    // Exactly one side is static here. With unpacked ? and packed 16, both references are set to
    // 16, writing straight into the caller's shapes.
    int64_t known = ShapedType::isDynamic(unpacked) ? packed : unpacked;
    unpacked = packed = known;
    changed = true;
  }
  return changed;
}

/// Tiles for a new packed type: a static trailing extent becomes an index
/// attribute, a dynamic one keeps the old entry.
SmallVector<OpFoldResult> getNewMixedTileSizes(PatternRewriter& rewriter, Type newPackedTy,
                                               ArrayRef<OpFoldResult> mixedTiles) {
  // For a packed type ?x8x? with tiles [%a, %b], the trailing extents are 8 and ?, so the new list
  // is [8, %b]. Without this the tiles of the rebuilt op would not reflect the extents its type
  // now states.
  SmallVector<OpFoldResult> newTiles;
  auto shaped = dyn_cast<ShapedType>(newPackedTy);
  if (!shaped || !shaped.hasRank())
    return SmallVector<OpFoldResult>(mixedTiles.begin(), mixedTiles.end());
  ArrayRef<int64_t> shape = shaped.getShape();
  ArrayRef<int64_t> trailing = shape.take_back(std::min(shape.size(), mixedTiles.size()));
  for (size_t k = 0; k < trailing.size() && k < mixedTiles.size(); ++k) {
    if (ShapedType::isDynamic(trailing[k]))
      newTiles.push_back(mixedTiles[k]);
    else
      newTiles.push_back(rewriter.getIndexAttr(trailing[k]));
  }
  return newTiles;
}

// Returns the value itself when the shape is already right. Callers rely on that to detect an
// unchanged operand by comparing values.
Value castTo(PatternRewriter& rewriter, Location loc, Value value, ShapedType type,
             ArrayRef<int64_t> shape) {
  if (type.getShape() == shape)
    return value;
  Type newType = type.cloneWith(shape, type.getElementType());
  return rewriter.create<tensor::CastOp>(loc, newType, value).getResult();
}

/// The source and destination of a pack or unpack, each cast to the static
/// extents that its untiled dimensions share with the other side; nothing
/// when no extent moves.
template <typename RelayoutOpT>
std::optional<std::pair<Value, Value>>
castToSharedStaticExtents(PatternRewriter& rewriter, RelayoutOpT op, ShapedType sourceType,
                          ShapedType destType) {
  // The packed side is the source of an unpack but the dest of a pack. The references below alias
  // the two shape copies, so the inference updates the right one while sourceShape and destShape
  // keep their roles for the casts.
  constexpr bool kSourceIsPacked = std::is_same_v<RelayoutOpT, UnPackOp>;
  SmallVector<int64_t> sourceShape(sourceType.getShape().begin(), sourceType.getShape().end());
  SmallVector<int64_t> destShape(destType.getShape().begin(), destType.getShape().end());
  SmallVector<int64_t>& unpacked = kSourceIsPacked ? destShape : sourceShape;
  SmallVector<int64_t>& packed = kSourceIsPacked ? sourceShape : destShape;
  // Leaving before any cast is created matters to the callers, which report failure on an empty
  // answer and must not have changed the IR by then.
  if (!inferStaticShape(op.getInnerDimsPos(), op.getOuterDimsPerm(), unpacked, packed))
    return std::nullopt;
  Location loc = op.getLoc();
  return std::make_pair(castTo(rewriter, loc, op.getSource(), sourceType, sourceShape),
                        castTo(rewriter, loc, op.getDest(), destType, destShape));
}

/// Whether a relayout only pads or unpads: the tiled dimensions are the
/// leading ones in order, and every outer extent of the packed type is 1.
bool isPaddingLikeLayout(ShapedType packedType, ArrayRef<int64_t> positions) {
  // Positions [0, 1] pass, while [1, 0] or [1] fail, since there the tile order would not match
  // the dimension order.
  for (size_t k = 0; k < positions.size(); ++k)
    if (positions[k] != int64_t(k))
      return false;
  ArrayRef<int64_t> shape = packedType.getShape();
  if (shape.size() < positions.size())
    return false;
  // Only the outer extents are checked, after removing one trailing extent per tile. For 1x1x8x4
  // with two tiles these are 1 and 1. A dynamic extent is not equal to 1 and so fails.
  for (int64_t extent : shape.drop_back(positions.size()))
    if (extent != 1)
      return false;
  return true;
}

} // namespace

//===----------------------------------------------------------------------===//
// brivel.pack
//===----------------------------------------------------------------------===//

LogicalResult PackOp::canonicalize(PackOp packOp, PatternRewriter& rewriter) {
  // Tries the rewrites in order and stops after the first that applies, reporting success. The
  // remaining ones get their chance when the function is called again on the result.
  if (!::tavrel::detail::hasPureTensorSemantics(packOp.getOperation()) || !packOp.getResult())
    return failure();
  ShapedType sourceType = packOp.getSourceType(), destType = packOp.getDestType();
  if (!sourceType || !destType || !sourceType.hasRank() || !destType.hasRank())
    return failure();

  // pack(unpack(x)) with the same layout is x.
  if (auto unPackOp = dyn_cast_or_null<UnPackOp>(packOp.getSource().getDefiningOp())) {
    // The types must be equal because x directly replaces the pack's result. A padding value
    // blocks the rewrite: the pack could then write padding into the tail of a last tile where x
    // holds other data. Different positions, outer order or tiles would mean the elements end up
    // in other places.
    if (unPackOp.getSource().getType() == packOp.getDest().getType() && !packOp.getPaddingValue() &&
        hasSameInnerOuterAttribute(packOp, unPackOp) && haveSameTiles(packOp, unPackOp)) {
      rewriter.replaceOp(packOp.getOperation(), ValueRange{unPackOp.getSource()});
      return success();
    }
  }

  // A padding value that can never be used.
  if (packOp.getPaddingValue()) {
    ArrayRef<int64_t> staticTiles = packOp.getStaticInnerTiles();
    ArrayRef<int64_t> innerDimsPos = packOp.getInnerDimsPos();
    // Starts as "all tiles are static" and is then narrowed by the loop to "each tiled dimension
    // is decidable", ending at the first dimension that is not.
    bool allStatic = true;
    for (int64_t tile : staticTiles)
      allStatic &= !ShapedType::isDynamic(tile);
    for (size_t k = 0; allStatic && k < innerDimsPos.size(); ++k) {
      int64_t d = innerDimsPos[k];
      if (d < 0 || d >= sourceType.getRank() || k >= staticTiles.size()) {
        allStatic = false;
        break;
      }
      // A dynamic extent may leave a remainder unless the tile is 1, which divides anything. So
      // ?x32 with tiles [1, 8] goes on to the query below, whereas ?x32 with tiles [2, 8] keeps
      // its padding value.
      allStatic = !sourceType.isDynamicDim(unsigned(d)) || staticTiles[k] == 1;
    }
    if (allStatic &&
        !PackOp::requirePaddingValue(sourceType.getShape(), innerDimsPos, destType.getShape(),
                                     packOp.getOuterDimsPerm(), packOp.getMixedTiles())) {
      // Only the operand is removed; the op and its result type stay, so users need no update. The
      // change goes through the rewriter so that it is notified.
      rewriter.modifyOpInPlace(packOp.getOperation(),
                               [&]() { packOp.getPaddingValueMutable().clear(); });
      return success();
    }
  }

  // Static extents shared between the untiled dimensions.
  Value oldDest = packOp.getDest();
  // Saved before the op changes, because the users of the result still expect this type after the
  // dest has been replaced.
  Type oldDestType = oldDest.getType();
  auto operands = castToSharedStaticExtents(rewriter, packOp, sourceType, destType);
  if (!operands)
    return failure();
  Value source = operands->first, dest = operands->second;
  Location loc = packOp.getLoc();
  // The result type has to follow the dest type in the same step, since the result of a
  // destination-style tensor op has its init's type.
  rewriter.modifyOpInPlace(packOp.getOperation(), [&]() {
    packOp.getSourceMutable().assign(source);
    packOp.getDestMutable().assign(dest);
    packOp.getResult().setType(dest.getType());
  });
  // If only the source gained a static extent, the result type is unchanged and no cast back is
  // needed.
  if (dest != oldDest) {
    OpBuilder::InsertionGuard guard(rewriter);
    // The cast uses the pack's result, so it must come after the pack. The guard restores the
    // rewriter's earlier position afterwards.
    rewriter.setInsertionPointAfter(packOp.getOperation());
    Value back = rewriter.create<tensor::CastOp>(loc, oldDestType, packOp.getResult()).getResult();
    // The cast itself is exempt from the replacement; otherwise its operand would become its own
    // result.
    rewriter.replaceAllUsesExcept(packOp.getResult(), back, back.getDefiningOp());
  }
  return success();
}

void PackOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  (void)context;
  results.add(&PackOp::canonicalize);
}

bool PackOp::isLikePad() {
  // The packed type is read from the result, or from the dest when the op has no result, so this
  // also answers for ops on buffers.
  Value packed = getResult() ? getResult() : getDest();
  auto packedType = packed ? dyn_cast<ShapedType>(packed.getType()) : ShapedType();
  if (!packedType || !packedType.hasRank())
    return false;
  return isPaddingLikeLayout(packedType, getInnerDimsPos());
}

//===----------------------------------------------------------------------===//
// brivel.unpack
//===----------------------------------------------------------------------===//

bool UnPackOp::isLikeUnPad() {
  ShapedType packedType = getSourceType();
  if (!packedType || !packedType.hasRank())
    return false;
  return isPaddingLikeLayout(packedType, getInnerDimsPos());
}

// Decides whether the slice can be taken over by giving the unpack a smaller dest. That works only
// if the source keeps the same number of tiles, so that the slice merely cuts into the last tile
// of a tiled dimension.
bool UnPackOp::canFoldSliceOp(tensor::ExtractSliceOp sliceOp) {
  RankedTensorType sliceType = sliceOp.getResultType();
  ShapedType destType = getDestType();
  if (!sliceType || !destType || !destType.hasRank() || sliceType.getRank() != destType.getRank())
    return false;
  // The slice must start at the origin with unit steps, because an unpack can only drop elements
  // at the end of a dimension.
  if (!areAllConstantIntValue(sliceOp.getMixedOffsets(), 0) ||
      !areAllConstantIntValue(sliceOp.getMixedStrides(), 1))
    return false;
  // Outer extents in the order of the unpacked dimensions, so they can be indexed with the same d
  // as the slice shape.
  SmallVector<int64_t, 6> outer = getPackedOuterShapeWithoutTransposition(*this);
  ArrayRef<int64_t> sliceShape = sliceType.getShape();
  ArrayRef<int64_t> positions = getInnerDimsPos();
  ArrayRef<int64_t> tiles = getStaticInnerTiles();
  std::set<int64_t> tiled;
  for (size_t k = 0; k < positions.size(); ++k) {
    int64_t d = positions[k];
    if (d < 0 || size_t(d) >= outer.size() || size_t(d) >= sliceShape.size() || k >= tiles.size())
      return false;
    tiled.insert(d);
    int64_t tile = tiles[k], extent = sliceShape[size_t(d)], outerExtent = outer[size_t(d)];
    if (ShapedType::isDynamic(extent) || ShapedType::isDynamic(outerExtent) ||
        ShapedType::isDynamic(tile))
      return false;
    int64_t whole = 0, dropped = 0;
    // With 4 outer tiles of size 8, whole is 32. A slice of 27 drops 5, less than a tile, and is
    // accepted. A slice of 24 drops 8, which would leave the last tile unused, and is refused.
    // Products or differences that overflow are refused too.
    if (__builtin_mul_overflow(outerExtent, tile, &whole) ||
        __builtin_sub_overflow(whole, extent, &dropped) || dropped >= tile)
      return false;
  }
  // An untiled dimension has no partial tile to cut, so the slice must keep its full static
  // extent. Together with the loop above this means that an accepted slice has only static
  // extents.
  for (size_t d = 0; d < outer.size(); ++d) {
    if (tiled.count(int64_t(d)))
      continue;
    if (d >= sliceShape.size() || ShapedType::isDynamic(outer[d]) || outer[d] != sliceShape[d])
      return false;
  }
  return true;
}

// Works like the pack version, one rewrite per call, but the order matters more here: the first
// test can end the function with a failure, and the later rewrites change the dest or the result
// type.
LogicalResult UnPackOp::canonicalize(UnPackOp unPackOp, PatternRewriter& rewriter) {
  if (!::tavrel::detail::hasPureTensorSemantics(unPackOp.getOperation()) || !unPackOp.getResult())
    return failure();
  ShapedType sourceType = unPackOp.getSourceType(), destType = unPackOp.getDestType();
  if (!sourceType || !destType || !sourceType.hasRank() || !destType.hasRank())
    return failure();

  // unpack(pack(x)) with the same layout and no padding is x.
  if (auto packOp = dyn_cast_or_null<PackOp>(unPackOp.getSource().getDefiningOp())) {
    // When the source is a pack that does not cancel, the function gives up at once and the
    // rewrites below are not tried. A padding value blocks the cancellation even where the layouts
    // agree. The type test is needed because the pack's source replaces the unpack's result.
    if (packOp.getSource().getType() != unPackOp.getDest().getType() || packOp.getPaddingValue() ||
        !hasSameInnerOuterAttribute(packOp, unPackOp) || !haveSameTiles(packOp, unPackOp))
      return failure();
    rewriter.replaceOp(unPackOp.getOperation(), ValueRange{packOp.getSource()});
    return success();
  }

  // Only the shape of the destination matters: use the producer's init.
  if (Operation* producer = unPackOp.getDest().getDefiningOp()) {
    if (auto dps = dyn_cast<DestinationStyleOpInterface>(producer)) {
      // Result number n of a destination-style op is tied to init number n, so the index of the
      // result picks the init of the same shape. The unpack overwrites the contents, hence the
      // producer's computed values are not needed and the dependence on it goes away.
      auto result = cast<OpResult>(unPackOp.getDest());
      OperandRange inits = dps.getDpsInits();
      unsigned number = result.getResultNumber();
      if (number < inits.size()) {
        Value init = inits[number];
        rewriter.modifyOpInPlace(unPackOp.getOperation(),
                                 [&]() { unPackOp.getDestMutable().assign(init); });
        return success();
      }
    }
  }

  // unpack followed by a slice that drops less than a tile per dimension.
  Value result = unPackOp.getResult();
  // The rewrite shrinks the unpack's result in place, so another user would suddenly see the
  // smaller tensor. The slice has to be the only one.
  if (result.hasOneUse()) {
    Operation* user = *result.getUsers().begin();
    if (auto sliceOp = dyn_cast<tensor::ExtractSliceOp>(user);
        sliceOp && unPackOp.canFoldSliceOp(sliceOp)) {
      OpBuilder::InsertionGuard guard(rewriter);
      // The new dest must be defined before the unpack that uses it. Moving the slice up is
      // possible because its offsets, strides and extents were all found to be constant, so it
      // does not depend on values defined after the unpack.
      rewriter.setInsertionPoint(unPackOp.getOperation());
      auto newDest = rewriter.create<tensor::ExtractSliceOp>(
          unPackOp.getLoc(), unPackOp.getDest(), sliceOp.getMixedOffsets(), sliceOp.getMixedSizes(),
          sliceOp.getMixedStrides());
      // The dest and the result type change together to keep them equal. The old slice then has
      // the same shape as the unpack's result and is replaced by it.
      rewriter.modifyOpInPlace(unPackOp.getOperation(), [&]() {
        unPackOp.getDestMutable().assign(newDest.getResult());
        unPackOp.getResult().setType(newDest.getResult().getType());
      });
      rewriter.replaceOp(sliceOp.getOperation(), ValueRange{unPackOp.getResult()});
      return success();
    }
  }

  // Static extents shared between the untiled dimensions.
  auto operands = castToSharedStaticExtents(rewriter, unPackOp, sourceType, destType);
  if (!operands)
    return failure();
  Value source = operands->first, dest = operands->second;
  Location loc = unPackOp.getLoc();
  // Unlike pack, this builds a new op instead of editing the old one. The old op keeps its result
  // type, which the cast below reads to restore the type its users expect.
  auto newOp = rewriter.create<UnPackOp>(loc, source, dest, unPackOp.getInnerDimsPos(),
                                         ArrayRef<OpFoldResult>(unPackOp.getMixedTiles()),
                                         unPackOp.getOuterDimsPerm());
  Value back =
      rewriter.create<tensor::CastOp>(loc, unPackOp.getResult().getType(), newOp.getResult())
          .getResult();
  rewriter.replaceOp(unPackOp.getOperation(), ValueRange{back});
  return success();
}

void UnPackOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  (void)context;
  results.add(&UnPackOp::canonicalize);
}

//===----------------------------------------------------------------------===//
// Cast folding
//===----------------------------------------------------------------------===//

namespace {
// Used to refuse a cast fold that would produce a tile of size 0, before a new op is created.
bool hasZeroTile(ArrayRef<OpFoldResult> tiles) {
  for (OpFoldResult tile : tiles)
    if (isZeroInteger(tile))
      return true;
  return false;
}

// Users were built against the old result type, so a result with more or fewer static extents is
// cast back to it first. When the types already agree, no cast is added.
void replaceWithCastIfNeeded(PatternRewriter& rewriter, Operation* oldOp, Value newResult) {
  Value replacement = newResult;
  Type oldType = oldOp->getResult(0).getType();
  if (replacement.getType() != oldType)
    replacement =
        rewriter.create<tensor::CastOp>(oldOp->getLoc(), oldType, replacement).getResult();
  rewriter.replaceOp(oldOp, ValueRange{replacement});
}
} // namespace

// Rebuilds the pack on the operands behind its tensor casts. The cast operands may carry more
// static extents, which can change the result type and the tiles, so both are recomputed rather
// than copied.
LogicalResult FoldTensorCastPackOp::matchAndRewrite(PackOp op, PatternRewriter& rewriter) const {
  if (!::tavrel::detail::hasPureTensorSemantics(op.getOperation()) || !op.getResult() ||
      !tensor::hasFoldableTensorCastOperand(op.getOperation()))
    return failure();
  // Starts with the current result types and is passed to the helper, which updates it to the
  // types that go with the new inits.
  SmallVector<Type> newResultTypes(op->getResultTypes().begin(), op->getResultTypes().end());
  SmallVector<Value> newOperands = tensor::getUpdatedOperandsAfterCastOpFolding(
      cast<DestinationStyleOpInterface>(op.getOperation()), newResultTypes);
  // The first two operands are read below as source and dest, and the first result type as the
  // packed type.
  if (newOperands.size() < 2 || newResultTypes.empty())
    return failure();
  // The result type is the packed type of a pack. If its trailing extent became 8 through the
  // fold, a dynamic tile %t is replaced by the constant 8.
  SmallVector<OpFoldResult> newTiles =
      getNewMixedTileSizes(rewriter, newResultTypes.front(), op.getMixedTiles());
  if (hasZeroTile(newTiles))
    return failure();
  std::optional<Value> padding;
  if (Value value = op.getPaddingValue())
    padding = value;
  auto newOp =
      rewriter.create<PackOp>(op.getLoc(), newOperands[0], newOperands[1], op.getInnerDimsPos(),
                              ArrayRef<OpFoldResult>(newTiles), padding, op.getOuterDimsPerm());
  // Attributes that are not part of the op's own definition are not passed to the builder and
  // would be lost without this copy.
  newOp->setDiscardableAttrs(op->getDiscardableAttrDictionary());
  replaceWithCastIfNeeded(rewriter, op.getOperation(), newOp.getResult());
  return success();
}

// Same steps as for pack, except that the packed type is the type of the new source and there is
// no padding value to carry over.
LogicalResult FoldTensorCastUnPackOp::matchAndRewrite(UnPackOp op,
                                                      PatternRewriter& rewriter) const {
  if (!::tavrel::detail::hasPureTensorSemantics(op.getOperation()) || !op.getResult() ||
      !tensor::hasFoldableTensorCastOperand(op.getOperation()))
    return failure();
  SmallVector<Type> newResultTypes(op->getResultTypes().begin(), op->getResultTypes().end());
  SmallVector<Value> newOperands = tensor::getUpdatedOperandsAfterCastOpFolding(
      cast<DestinationStyleOpInterface>(op.getOperation()), newResultTypes);
  if (newOperands.size() < 2)
    return failure();
  // Taken from the source operand, not from the result types, because the unpack's result has no
  // trailing tile extents.
  SmallVector<OpFoldResult> newTiles =
      getNewMixedTileSizes(rewriter, newOperands[0].getType(), op.getMixedTiles());
  if (hasZeroTile(newTiles))
    return failure();
  auto newOp =
      rewriter.create<UnPackOp>(op.getLoc(), newOperands[0], newOperands[1], op.getInnerDimsPos(),
                                ArrayRef<OpFoldResult>(newTiles), op.getOuterDimsPerm());
  newOp->setDiscardableAttrs(op->getDiscardableAttrDictionary());
  // Comes last, since replacing the old op also erases it and its attributes were still read just
  // above.
  replaceWithCastIfNeeded(rewriter, op.getOperation(), newOp.getResult());
  return success();
}
