//===- RelayoutBuild.cpp - Construction helpers of pack/unpack ------------===//
//
// Reified result shapes, fresh destination tensors, transposed clones, and
// the memory-effect and speculation answers of the relayout ops. Everything
// creates IR only through the builder it is given.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelRelayoutOps.h"

#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/ir/IndexingUtils.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Reified shapes
//===----------------------------------------------------------------------===//

/// Both ops have the dest's shape, whether or not they have a result.
static LogicalResult reifyFromDest(Operation* op, Value dest, OpBuilder& builder,
                                   ReifiedRankedShapedTypeDims& shapes) {
  // A single list is kept for the single possible result. Resizing and clearing first discards
  // whatever the caller left in the vector, so the extents pushed below start at index 0.
  shapes.resize(1);
  SmallVector<OpFoldResult>& shape = shapes.front();
  shape.clear();
  auto type = dest ? dyn_cast<ShapedType>(dest.getType()) : ShapedType();
  if (!type || !type.hasRank())
    return success();
  // Static extents fold to attributes and only dynamic ones need a dim op on the dest. A rank-0
  // dest runs no iteration and leaves an empty list.
  for (int64_t i = 0, e = type.getRank(); i != e; ++i)
    shape.push_back(createFoldedDimOp(builder, op->getLoc(), dest, i));
  return success();
}

LogicalResult PackOp::reifyResultShapes(OpBuilder& builder,
                                        ReifiedRankedShapedTypeDims& reifiedReturnShapes) {
  return reifyFromDest(getOperation(), getDest(), builder, reifiedReturnShapes);
}

LogicalResult UnPackOp::reifyResultShapes(OpBuilder& builder,
                                          ReifiedRankedShapedTypeDims& reifiedReturnShapes) {
  return reifyFromDest(getOperation(), getDest(), builder, reifiedReturnShapes);
}

//===----------------------------------------------------------------------===//
// Destination tensors
//===----------------------------------------------------------------------===//

static OpFoldResult extentOf(OpBuilder& b, Location loc, Value value, RankedTensorType type,
                             int64_t dim) {
  // Static extents stay attributes so that the affine maps applied later can fold to constants; a
  // dim op is created only for a dynamic extent.
  if (!type.isDynamicDim(unsigned(dim)))
    return b.getIndexAttr(type.getDimSize(unsigned(dim)));
  return OpFoldResult(Value(b.create<tensor::DimOp>(loc, value, dim).getResult()));
}

// Computes the packed shape in three ordered steps: divide the tiled extents, permute the outer
// ones, append the tiles. A 13x8 source with tile 4 at position 0 gives ceilDiv(13, 4) = 4, so the
// outer extents are 4x8 and the result is 4x8x4. Returns a null Value when the source is not a
// ranked tensor, which callers have to test.
Value PackOp::createDestinationTensor(OpBuilder& b, Location loc, Value source,
                                      ArrayRef<OpFoldResult> innerTileSizes,
                                      ArrayRef<int64_t> innerDimsPos,
                                      ArrayRef<int64_t> outerDimsPerm) {
  auto sourceType = dyn_cast<RankedTensorType>(source.getType());
  if (!sourceType)
    return Value();
  SmallVector<OpFoldResult> sizes;
  for (int64_t i = 0, e = sourceType.getRank(); i != e; ++i)
    sizes.push_back(extentOf(b, loc, source, sourceType, i));
  TavrelContext* ctx = b.getContext();
  // Rounds up because a partly filled last tile still takes a whole outer slot.
  AffineMap ceilDivMap =
      AffineMap::get(2, 0, getAffineDimExpr(0, ctx).ceilDiv(getAffineDimExpr(1, ctx)));
  // Tile k belongs to dimension innerDimsPos[k]. The shorter list bounds the loop, and a position
  // outside the source rank is skipped, leaving its extent undivided.
  for (size_t k = 0, e = std::min(innerDimsPos.size(), innerTileSizes.size()); k != e; ++k) {
    int64_t d = innerDimsPos[k];
    if (d < 0 || size_t(d) >= sizes.size())
      continue;
    sizes[size_t(d)] = affine::makeComposedFoldedAffineApply(b, loc, ceilDivMap,
                                                             {sizes[size_t(d)], innerTileSizes[k]});
  }
  // Permuting has to follow the division, because innerDimsPos counts dimensions in the source's
  // order. Doing it earlier would divide the wrong extents.
  if (!outerDimsPerm.empty())
    applyPermutationToVector(sizes, outerDimsPerm);
  // Tile sizes go last, in the order given; the outer permutation does not touch them.
  sizes.append(innerTileSizes.begin(), innerTileSizes.end());
  return b.create<tensor::EmptyOp>(loc, ArrayRef<OpFoldResult>(sizes), sourceType.getElementType())
      .getResult();
}

// Reverses the shape computation of the pack helper: drops the trailing tile extents, undoes the
// outer permutation, then multiplies. A 4x8x4 source with tile 4 at position 0 gives 16x8. That is
// the full-tile size, so an extent of 13 that was padded while packing comes back as 16, not 13.
Value UnPackOp::createDestinationTensor(OpBuilder& b, Location loc, Value source,
                                        ArrayRef<OpFoldResult> innerTileSizes,
                                        ArrayRef<int64_t> innerDimsPos,
                                        ArrayRef<int64_t> outerDimsPerm) {
  auto sourceType = dyn_cast<RankedTensorType>(source.getType());
  // The rank test also keeps outerRank from going negative, which the != loop below would never
  // reach by counting up.
  if (!sourceType || size_t(sourceType.getRank()) < innerTileSizes.size())
    return Value();
  SmallVector<OpFoldResult> sizes;
  int64_t outerRank = sourceType.getRank() - int64_t(innerTileSizes.size());
  for (int64_t i = 0; i != outerRank; ++i)
    sizes.push_back(extentOf(b, loc, source, sourceType, i));
  // The inverse permutation restores the unpacked order first, since innerDimsPos indexes the
  // unpacked dimensions in the multiplication that follows.
  if (!outerDimsPerm.empty())
    applyPermutationToVector(sizes, invertPermutationVector(outerDimsPerm));
  TavrelContext* ctx = b.getContext();
  AffineMap mulMap =
      AffineMap::get(0, 2, getAffineSymbolExpr(0, ctx) * getAffineSymbolExpr(1, ctx));
  for (size_t k = 0, e = std::min(innerDimsPos.size(), innerTileSizes.size()); k != e; ++k) {
    int64_t d = innerDimsPos[k];
    if (d < 0 || size_t(d) >= sizes.size())
      continue;
    sizes[size_t(d)] = affine::makeComposedFoldedAffineApply(b, loc, mulMap,
                                                             {sizes[size_t(d)], innerTileSizes[k]});
  }
  return b.create<tensor::EmptyOp>(loc, ArrayRef<OpFoldResult>(sizes), sourceType.getElementType())
      .getResult();
}

//===----------------------------------------------------------------------===//
// Transposed clones
//===----------------------------------------------------------------------===//

namespace {
// The three layout lists of a clone. Entry k of positions and entry k of tiles describe the same
// tiled dimension, so the two are reordered together.
struct TransposedLists {
  SmallVector<int64_t> positions;
  SmallVector<OpFoldResult> tiles;
  SmallVector<int64_t> outer;
};

// Copies the layout of a pack or unpack and applies the requested permutations; an empty
// permutation leaves its list as it was. The op itself is not modified.
template <typename OpT>
TransposedLists transposedLists(OpT op, int64_t unpackedRank, ArrayRef<int64_t> innerPermutation,
                                ArrayRef<int64_t> outerPermutation) {
  TransposedLists lists;
  ArrayRef<int64_t> positions = op.getInnerDimsPos();
  lists.positions.assign(positions.begin(), positions.end());
  lists.tiles = op.getMixedTiles();
  ArrayRef<int64_t> outer = op.getOuterDimsPerm();
  if (!outer.empty()) {
    lists.outer.assign(outer.begin(), outer.end());
  } else {
    // An omitted outer permutation means identity. It is written out, for example as [0, 1, 2] for
    // rank 3, so that there is a list to permute below.
    for (int64_t i = 0; i < unpackedRank; ++i)
      lists.outer.push_back(i);
  }
  if (!innerPermutation.empty()) {
    // With positions [0, 1], tiles [8, 32] and permutation [1, 0], the lists become [1, 0] and
    // [32, 8]: dimension 0 is still tiled by 8.
    applyPermutationToVector(lists.positions, innerPermutation);
    applyPermutationToVector(lists.tiles, innerPermutation);
  }
  if (!outerPermutation.empty())
    applyPermutationToVector(lists.outer, outerPermutation);
  return lists;
}

// A missing or unranked type counts as rank 0, which makes the identity list above empty.
int64_t rankOf(ShapedType type) {
  return type && type.hasRank() ? type.getRank() : 0;
}
} // namespace

// Permuting the tiles or outer dimensions changes the packed type, so the old dest no longer fits
// and a new empty tensor is made from the permuted lists. The source is reused unchanged.
PackOp PackOp::createTransposedClone(OpBuilder& b, Location loc, ArrayRef<int64_t> innerPermutation,
                                     ArrayRef<int64_t> outerPermutation) {
  TransposedLists lists =
      transposedLists(*this, rankOf(getSourceType()), innerPermutation, outerPermutation);
  Value dest =
      createDestinationTensor(b, loc, getSource(), lists.tiles, lists.positions, lists.outer);
  // Happens when the source is not a ranked tensor. The caller receives a null op.
  if (!dest)
    return PackOp();
  // A null padding value is turned into an empty optional, so the clone gets no padding operand
  // instead of a null one.
  std::optional<Value> padding;
  if (Value value = getPaddingValue())
    padding = value;
  return b.create<PackOp>(loc, getSource(), dest, ArrayRef<int64_t>(lists.positions),
                          ArrayRef<OpFoldResult>(lists.tiles), padding,
                          ArrayRef<int64_t>(lists.outer));
}

// Here the packed side is the source, so the caller must pass one already transposed to match the
// same permutations. The unpacked dest is unaffected by the layout change and is reused.
UnPackOp UnPackOp::createTransposedClone(OpBuilder& b, Location loc, Value transposedSource,
                                         ArrayRef<int64_t> innerPermutation,
                                         ArrayRef<int64_t> outerPermutation) {
  TransposedLists lists =
      transposedLists(*this, rankOf(getDestType()), innerPermutation, outerPermutation);
  return b.create<UnPackOp>(loc, transposedSource, getDest(), ArrayRef<int64_t>(lists.positions),
                            ArrayRef<OpFoldResult>(lists.tiles), ArrayRef<int64_t>(lists.outer));
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

void PackOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
  detail::getDestinationStyleEffects(getOperation(), effects);
}

void UnPackOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
  detail::getDestinationStyleEffects(getOperation(), effects);
}

/// Full tiles are certain only when every tile is a known constant matching
/// a static trailing packed extent.
static Speculation::Speculatability tilesSpeculatability(ShapedType packedType,
                                                         ArrayRef<OpFoldResult> tiles) {
  if (!packedType || !packedType.hasRank())
    return Speculation::NotSpeculatable;
  ArrayRef<int64_t> shape = packedType.getShape();
  // Clamping to the rank keeps take_back in bounds, and trailing is never longer than tiles, so
  // tiles[k] below is valid. The two numbers are not compared here; it is enough that both are
  // known.
  ArrayRef<int64_t> trailing = shape.take_back(std::min(shape.size(), tiles.size()));
  for (size_t k = 0; k < trailing.size(); ++k)
    if (!getConstantIntValue(tiles[k]) || ShapedType::isDynamic(trailing[k]))
      return Speculation::NotSpeculatable;
  return Speculation::Speculatable;
}

Speculation::Speculatability PackOp::getSpeculatability() {
  if (!::tavrel::detail::hasPureTensorSemantics(getOperation()))
    return Speculation::NotSpeculatable;
  // With a padding value an incomplete last tile is filled, so the tiles need not be known.
  if (getPaddingValue())
    return Speculation::Speculatable;
  // The packed type is the dest for pack and the source for unpack; its trailing extents are the
  // ones paired with the tiles.
  return tilesSpeculatability(getDestType(), getMixedTiles());
}

Speculation::Speculatability UnPackOp::getSpeculatability() {
  if (!::tavrel::detail::hasPureTensorSemantics(getOperation()))
    return Speculation::NotSpeculatable;
  return tilesSpeculatability(getSourceType(), getMixedTiles());
}
