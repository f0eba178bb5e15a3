//===- RelayoutOps.cpp - Shape rules and verifier of pack/unpack ----------===//
//
// The queries both relayout ops answer (mixed tiles, outer extents), the
// packed-shape rules and padding predicates of brivel.pack, the convenience
// builders from mixed tiles, and the verifier shared by the two ops.
//
// Nothing here divides by zero or reads outside a list: a zero tile makes
// an extent dynamic in shape inference and counts as "padding needed" in
// the padding predicates; verification rejects such ops anyway.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelRelayoutOps.h"

#include "ops/relayout/RelayoutSupport.h"

#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/ir/IndexingUtils.h"
#include "tavrel/rewrite/StaticValueUtils.h"

#include <set>

using namespace tavrel;
using namespace tavrel::brivel;

// Computes and checks how the unpacked and packed sides of the two relayout ops relate: a tiled
// dimension becomes the ceiling of extent over tile, the outer dimensions may be permuted, and the
// tile sizes are appended at the end. Tiles are stored as static entries plus operands for the
// dynamic ones; the builders split a mixed list into that form, and getMixedTiles joins it again
// for the other queries. The shared verifier settles operand count, ranks and position lists
// first, then compares the packed type with what inferPackedShape yields. Pack verification adds
// the padding rules after that.
bool tavrel::brivel::detail::relayoutIsTensorOrStovaOfNonToken(Type type) {
  // This test has to come first: the cast to ShapedType below is valid only for a type that has
  // passed it.
  if (!isa<TensorType>(type) && !isa<StovaType>(type))
    return false;
  return !isa<TokenType>(cast<ShapedType>(type).getElementType());
}

//===----------------------------------------------------------------------===//
// Shared queries
//===----------------------------------------------------------------------===//

namespace {

/// One entry per static tile entry; a dynamic entry takes the next value.
/// Past the last value (an op verification rejects) a dynamic entry stays an
/// attribute holding the sentinel, so no caller reads a missing operand.
SmallVector<OpFoldResult> mixedTilesOf(TavrelContext* ctx, ArrayRef<int64_t> staticTiles,
                                       OperandRange values) {
  SmallVector<OpFoldResult> mixed;
  mixed.reserve(staticTiles.size());
  Type i64 = IntegerType::get(ctx, 64);
  size_t next = 0;
  for (int64_t tile : staticTiles) {
    // Static {8, dynamic, 4} with the single operand %t gives {8 : i64, %t, 4 : i64}. The operand
    // cursor moves only on dynamic entries, so operand order must follow the order of the dynamic
    // entries in the static list.
    if (ShapedType::isDynamic(tile) && next < values.size()) {
      mixed.push_back(OpFoldResult(Value(values[next++])));
      continue;
    }
    mixed.push_back(OpFoldResult(IntegerAttr::get(i64, tile)));
  }
  return mixed;
}

// Gives the verifier the number of tile operands an op must carry, since each dynamic entry stands
// for exactly one operand.
size_t countDynamic(ArrayRef<int64_t> values) {
  size_t count = 0;
  for (int64_t v : values)
    count += ShapedType::isDynamic(v) ? 1 : 0;
  return count;
}

// A null value and a value of a non-shaped type both yield a null ShapedType, so callers have to
// test the result before using it.
ShapedType shapedTypeOf(Value value) {
  return value ? dyn_cast<ShapedType>(value.getType()) : ShapedType();
}

// Folds a null type and an unranked type into the empty shape, which lets the outer-extent queries
// run on ops that have not been verified yet; they then see rank 0.
ArrayRef<int64_t> shapeOf(ShapedType type) {
  if (!type || !type.hasRank())
    return {};
  return type.getShape();
}

/// Signed ceiling quotient; the caller excludes t == 0.
int64_t ceilDivSigned(int64_t x, int64_t t) {
  // Subtracting before dividing rounds up without forming x + t - 1, which could overflow for a
  // large x. For x = 17 and t = 8 this is 16 / 8 + 1 = 3; for x = 16 it is 15 / 8 + 1 = 2.
  if ((x > 0 && t > 0))
    return (x - 1) / t + 1;
  // Mirror image for two negative operands, whose quotient is positive as well: x = -17 and t = -8
  // give -16 / -8 + 1 = 3.
  if (x < 0 && t < 0)
    return (x + 1) / t + 1;
  if (t == -1) // x / -1 could overflow only for INT64_MIN, which is the sentinel.
    return -x;
  // What remains is a quotient that is zero or negative, where C++ division truncates toward zero
  // and so already rounds up: 17 / -8 is -2, the ceiling of -2.125.
  return x / t;
}

// The packed shape lists its outer extents first and its tiles last, so the outer part is a prefix
// as long as the unpacked rank. Unpacked 128x256 and packed 16x8x8x32 give 16x8. The length is
// clamped because this can run before verification has compared the ranks. The result is a view
// into the packed shape, not a copy.
template <typename OpT>
ArrayRef<int64_t> allOuterDimsOf(OpT op, ShapedType packed, ShapedType unpacked) {
  (void)op;
  ArrayRef<int64_t> packedShape = shapeOf(packed);
  size_t rank = shapeOf(unpacked).size();
  return packedShape.take_front(std::min(rank, packedShape.size()));
}

/// Outer extents in unpacked order: the inverse of outer_dims_perm applied.
SmallVector<int64_t, 6> outerShapeWithoutTransposition(ArrayRef<int64_t> outer,
                                                       ArrayRef<int64_t> outerDimsPerm) {
  SmallVector<int64_t, 6> result(outer.begin(), outer.end());
  // An empty permutation means the outer dimensions were never reordered, so packed order and
  // unpacked order are the same.
  if (outerDimsPerm.empty())
    return result;
  SmallVector<int64_t> inverse = invertPermutationVector(outerDimsPerm);
  // A permutation of another length cannot be undone on these extents. They are returned in packed
  // order, so the indexing below stays within the list.
  if (inverse.size() != result.size())
    return result;
  SmallVector<int64_t, 6> permuted;
  // Entry i of the result is the packed extent at inverse[i]. With outer_dims_perm [2, 0, 1] the
  // inverse is [1, 2, 0], and packed extents 7x3x5 come back as 3x5x7.
  for (int64_t position : inverse)
    permuted.push_back(result[size_t(position)]);
  return permuted;
}

} // namespace

// Defines the same members for both ops; PACKED and UNPACKED are expressions evaluated inside the
// member, naming the side that holds each form. getDimAndTileMapping stops at the shorter of
// positions and tiles, and a repeated position keeps its last tile. getTiledOuterDims first undoes
// the outer permutation, because inner_dims_pos counts unpacked dimensions: outer extents 16x8
// with positions [1, 0] give [8, 16], and a position out of range gives a dynamic extent. The last
// function is a free one, overloaded on the op type.
#define RELAYOUT_SHARED_QUERIES(OP, PACKED, UNPACKED)                                              \
  ShapedType OP::getSourceType() {                                                                 \
    return shapedTypeOf(getSource());                                                              \
  }                                                                                                \
  ShapedType OP::getDestType() {                                                                   \
    return shapedTypeOf(getDest());                                                                \
  }                                                                                                \
  SmallVector<OpFoldResult> OP::getMixedTiles() {                                                  \
    return mixedTilesOf(getContext(), getStaticInnerTiles(), getInnerTiles());                     \
  }                                                                                                \
  SmallVector<int64_t> OP::getStaticTiles() {                                                      \
    SmallVector<Value> dynamicTiles;                                                               \
    SmallVector<int64_t> staticTiles;                                                              \
    dispatchIndexOpFoldResults(getMixedTiles(), dynamicTiles, staticTiles);                        \
    return staticTiles;                                                                            \
  }                                                                                                \
  quarn::DenseMap<int64_t, OpFoldResult> OP::getDimAndTileMapping() {                              \
    quarn::DenseMap<int64_t, OpFoldResult> mapping;                                                \
    SmallVector<OpFoldResult> tiles = getMixedTiles();                                             \
    ArrayRef<int64_t> positions = getInnerDimsPos();                                               \
    for (size_t k = 0, e = std::min(positions.size(), tiles.size()); k != e; ++k)                  \
      mapping[positions[k]] = tiles[k];                                                            \
    return mapping;                                                                                \
  }                                                                                                \
  ArrayRef<int64_t> OP::getAllOuterDims() {                                                        \
    return allOuterDimsOf(*this, PACKED, UNPACKED);                                                \
  }                                                                                                \
  SmallVector<int64_t> OP::getTiledOuterDims() {                                                   \
    SmallVector<int64_t, 6> outer = getPackedOuterShapeWithoutTransposition(*this);                \
    SmallVector<int64_t> result;                                                                   \
    for (int64_t position : getInnerDimsPos())                                                     \
      result.push_back(position >= 0 && size_t(position) < outer.size() ? outer[size_t(position)]  \
                                                                        : ShapedType::kDynamic);   \
    return result;                                                                                 \
  }                                                                                                \
  MutableOperandRange OP::getDpsInitsMutable() {                                                   \
    return getDestMutable();                                                                       \
  }                                                                                                \
  SmallVector<int64_t, 6> tavrel::brivel::getPackedOuterShapeWithoutTransposition(OP op) {         \
    return outerShapeWithoutTransposition(op.getAllOuterDims(), op.getOuterDimsPerm());            \
  }

// Pack writes the packed form, so its destination is the packed side; unpack reads it, so there
// the source is. Swapping the arguments would make the outer-extent queries take their prefix from
// the wrong shape.
RELAYOUT_SHARED_QUERIES(PackOp, getDestType(), getSourceType())
RELAYOUT_SHARED_QUERIES(UnPackOp, getSourceType(), getDestType())
#undef RELAYOUT_SHARED_QUERIES

//===----------------------------------------------------------------------===//
// Builders from mixed tiles
//===----------------------------------------------------------------------===//

/// Ops on a Stova destination write in place and have no result.
static Type relayoutResultType(Value dest) {
  // The null type tells the build overload called below that there is no result to add. A missing
  // destination is treated the same way.
  if (!dest || isa<BaseStovaType>(dest.getType()))
    return Type();
  return dest.getType();
}

// Splits the mixed tiles into operands and a static list, the inverse of getMixedTiles: {8, %t}
// becomes the operand list {%t} and the static list {8, dynamic}. The rest is forwarded to the
// build overload that takes attributes. Positions, permutation and tile values are not checked
// here; that is left to the verifier.
void PackOp::build(OpBuilder& builder, OperationState& state, Value source, Value dest,
                   ArrayRef<int64_t> innerDimsPos, ArrayRef<OpFoldResult> innerTiles,
                   std::optional<Value> paddingValue, ArrayRef<int64_t> outerDimsPerm) {
  SmallVector<Value> dynamicTiles;
  SmallVector<int64_t> staticTiles;
  dispatchIndexOpFoldResults(innerTiles, dynamicTiles, staticTiles);
  // Absent optional parts are passed as null: no padding becomes a null Value, and an empty
  // permutation becomes a null attribute rather than an empty array.
  build(builder, state, relayoutResultType(dest), source, dest,
        paddingValue ? *paddingValue : Value(),
        outerDimsPerm.empty() ? DenseI64ArrayAttr() : builder.getDenseI64ArrayAttr(outerDimsPerm),
        builder.getDenseI64ArrayAttr(innerDimsPos), dynamicTiles,
        builder.getDenseI64ArrayAttr(staticTiles));
}

// Works like the pack builder but has no padding operand. Here source is the packed value and dest
// the unpacked one, while innerDimsPos still refers to dimensions of the unpacked side, which is
// dest.
void UnPackOp::build(OpBuilder& builder, OperationState& state, Value source, Value dest,
                     ArrayRef<int64_t> innerDimsPos, ArrayRef<OpFoldResult> innerTiles,
                     ArrayRef<int64_t> outerDimsPerm) {
  SmallVector<Value> dynamicTiles;
  SmallVector<int64_t> staticTiles;
  dispatchIndexOpFoldResults(innerTiles, dynamicTiles, staticTiles);
  build(builder, state, relayoutResultType(dest), source, dest,
        outerDimsPerm.empty() ? DenseI64ArrayAttr() : builder.getDenseI64ArrayAttr(outerDimsPerm),
        builder.getDenseI64ArrayAttr(innerDimsPos), dynamicTiles,
        builder.getDenseI64ArrayAttr(staticTiles));
}

//===----------------------------------------------------------------------===//
// Packed shapes
//===----------------------------------------------------------------------===//

SmallVector<int64_t> PackOp::inferPackedShape(ArrayRef<int64_t> inputShape,
                                              ArrayRef<int64_t> innerTileSizes,
                                              ArrayRef<int64_t> innerDimsPos,
                                              ArrayRef<int64_t> outerDimsPerm) {
  // Works on a copy in source order. For input 128x200, tiles [32, 8], positions [1, 0] and
  // permutation [1, 0], dimension 1 becomes 7 and dimension 0 becomes 16; 16x7 is permuted to
  // 7x16, and the result is 7x16x32x8.
  SmallVector<int64_t> result(inputShape.begin(), inputShape.end());
  for (size_t k = 0; k < innerDimsPos.size(); ++k) {
    int64_t d = innerDimsPos[k];
    // Bad positions are skipped rather than reported, so the function can be called on unverified
    // input. The verifier rejects them before it relies on this result.
    if (d < 0 || size_t(d) >= result.size())
      continue;
    int64_t& extent = result[size_t(d)];
    // The quotient of an unknown extent is unknown too. Leaving early also keeps the sentinel out
    // of the division.
    if (ShapedType::isDynamic(extent))
      continue;
    // A position without a matching tile is handled as if its tile were dynamic, which makes the
    // outer extent dynamic instead of leaving it undivided.
    int64_t tile = k < innerTileSizes.size() ? innerTileSizes[k] : ShapedType::kDynamic;
    if (ShapedType::isDynamic(tile) || tile == 0) {
      extent = ShapedType::kDynamic;
      continue;
    }
    if (extent != 0)
      extent = ceilDivSigned(extent, tile);
  }
  // Permuting must wait until the division is done, because innerDimsPos counts source dimensions
  // and would hit the wrong extents afterwards.
  if (!outerDimsPerm.empty())
    applyPermutationToVector(result, outerDimsPerm);
  // Tiles go in after the permutation, so they keep the order of innerDimsPos and are not affected
  // by outerDimsPerm.
  result.append(innerTileSizes.begin(), innerTileSizes.end());
  return result;
}

// Takes shape and element type from sourceType and passes nothing else of it on to the new type.
RankedTensorType PackOp::inferPackedTensorType(RankedTensorType sourceType,
                                               ArrayRef<int64_t> innerTileSizes,
                                               ArrayRef<int64_t> innerDimsPos,
                                               ArrayRef<int64_t> outerDimsPerm) {
  SmallVector<int64_t> shape =
      inferPackedShape(sourceType.getShape(), innerTileSizes, innerDimsPos, outerDimsPerm);
  return RankedTensorType::get(shape, sourceType.getElementType());
}

StovaType PackOp::inferPackedStovaType(StovaType sourceType, ArrayRef<int64_t> innerTileSizes,
                                       ArrayRef<int64_t> innerDimsPos,
                                       ArrayRef<int64_t> outerDimsPerm) {
  SmallVector<int64_t> shape =
      inferPackedShape(sourceType.getShape(), innerTileSizes, innerDimsPos, outerDimsPerm);
  return StovaType::get(shape, sourceType.getElementType());
}

// Looks only at the form of the entry, not at what defines a Value: even a Value that comes from a
// constant op counts as dynamic. getResultShape depends on this to predict which extents a type
// would show as dynamic.
static int64_t staticFormOf(OpFoldResult ofr) {
  if (auto attr = ofr.dyn_cast<Attribute>())
    if (auto integer = dyn_cast<IntegerAttr>(attr))
      return integer.getInt();
  return ShapedType::kDynamic;
}

SmallVector<OpFoldResult> PackOp::getResultShape(OpBuilder& builder, Location loc,
                                                 ArrayRef<OpFoldResult> sourceDims,
                                                 ArrayRef<OpFoldResult> innerTileDims,
                                                 ArrayRef<int64_t> innerDimsPos,
                                                 ArrayRef<int64_t> outerDimsPerm) {
  // The counterpart of inferPackedShape for extents that may be SSA values. It takes the same
  // steps in the same order (divide, permute, append tiles), so entry i of both results describes
  // the same packed dimension.
  SmallVector<OpFoldResult> result(sourceDims.begin(), sourceDims.end());
  TavrelContext* ctx = builder.getContext();
  AffineExpr s0 = getAffineSymbolExpr(0, ctx), s1 = getAffineSymbolExpr(1, ctx);
  AffineMap ceilDivMap = AffineMap::get(0, 2, s0.ceilDiv(s1));
  for (size_t k = 0; k < innerDimsPos.size() && k < innerTileDims.size(); ++k) {
    int64_t d = innerDimsPos[k];
    if (d < 0 || size_t(d) >= result.size())
      continue;
    // Each tiled extent becomes s0 ceildiv s1 with the extent as s0 and the tile as s1. Constant
    // inputs fold to an attribute, so 128 and 8 give 16 without an op; otherwise an affine.apply
    // is created at the builder's position.
    result[size_t(d)] = affine::makeComposedFoldedAffineApply(
        builder, loc, ceilDivMap, {result[size_t(d)], innerTileDims[k]});
  }
  if (!outerDimsPerm.empty())
    applyPermutationToVector(result, outerDimsPerm);
  result.append(innerTileDims.begin(), innerTileDims.end());

  // The static view of the inputs is rebuilt from the original arguments, since result has been
  // divided and permuted by now.
  SmallVector<int64_t> staticSource, staticTiles;
  for (OpFoldResult dim : sourceDims)
    staticSource.push_back(staticFormOf(dim));
  for (OpFoldResult tile : innerTileDims)
    staticTiles.push_back(staticFormOf(tile));
  SmallVector<int64_t> staticPacked =
      inferPackedShape(staticSource, staticTiles, innerDimsPos, outerDimsPerm);
  // Folding can turn an extent into an attribute even where the inferred packed shape is dynamic.
  // Such an entry is turned back into an index value, so that a dynamic extent is matched by a
  // Value as code creating a value of that type expects.
  for (size_t i = 0; i < result.size() && i < staticPacked.size(); ++i)
    if (ShapedType::isDynamic(staticPacked[i]))
      result[i] = getValueOrCreateConstantIndexOp(builder, loc, result[i]);
  return result;
}

//===----------------------------------------------------------------------===//
// Padding predicates
//===----------------------------------------------------------------------===//

namespace {
/// Outer extents of the packed shape in source order, as in step 1 of both
/// predicates.
SmallVector<int64_t, 6> outerInSourceOrder(ArrayRef<int64_t> inputShape,
                                           ArrayRef<int64_t> outputShape,
                                           ArrayRef<int64_t> outerDimsPerm) {
  // Only the leading extents are outer ones, one per input dimension; the rest are tile sizes. The
  // length is clamped in case outputShape is shorter than inputShape.
  ArrayRef<int64_t> outer = outputShape.take_front(std::min(outputShape.size(), inputShape.size()));
  return outerShapeWithoutTransposition(outer, outerDimsPerm);
}

/// a mod b is non-zero; a divisor of 0 has no remainder and counts as a
/// partial tile.
bool hasRemainder(int64_t a, int64_t b) {
  if (b == 0)
    return true;
  // Every integer is a multiple of -1, and a % -1 would overflow in C++ for the smallest int64_t.
  if (b == -1)
    return false;
  return a % b != 0;
}
} // namespace

// Answers true only if static information proves that some tile would be partial. Whatever is
// unknown counts as not needing padding, so false means "not proven". The strict variant below
// resolves the unknown cases the other way.
bool PackOp::requirePaddingValue(ArrayRef<int64_t> inputShape, ArrayRef<int64_t> innerDimsPos,
                                 ArrayRef<int64_t> outputShape, ArrayRef<int64_t> outerDimsPerm,
                                 ArrayRef<OpFoldResult> innerTiles) {
  SmallVector<int64_t, 6> outer = outerInSourceOrder(inputShape, outputShape, outerDimsPerm);
  for (size_t k = 0; k < innerDimsPos.size(); ++k) {
    int64_t d = innerDimsPos[k];
    if (d < 0 || size_t(d) >= inputShape.size())
      continue;
    int64_t extent = inputShape[size_t(d)];
    if (ShapedType::isDynamic(extent))
      continue;
    std::optional<int64_t> tile =
        k < innerTiles.size() ? getConstantIntValue(innerTiles[k]) : std::nullopt;
    // A known tile size decides the dimension alone: extent 17 with tile 8 leaves 1 and needs
    // padding, 16 leaves 0. The outer extent is not looked at in that case.
    if (tile) {
      if (hasRemainder(extent, *tile))
        return true;
      continue;
    }
    // With an unknown tile size the outer extent can still prove a partial tile. Full tiles mean
    // extent = outer * tile, so outer has to divide extent: 17 elements in 4 outer tiles cannot be
    // full for any tile size, while 16 in 4 can.
    if (size_t(d) < outer.size() && !ShapedType::isDynamic(outer[size_t(d)]) &&
        hasRemainder(extent, outer[size_t(d)]))
      return true;
  }
  return false;
}

bool PackOp::requirePaddingValueStrict(ArrayRef<int64_t> inputShape, ArrayRef<int64_t> innerDimsPos,
                                       ArrayRef<int64_t> outputShape,
                                       ArrayRef<int64_t> outerDimsPerm,
                                       ArrayRef<OpFoldResult> innerTiles) {
  // The strict form answers false only when each tiled dimension is proven to split into full
  // tiles, so a bad position, a dynamic extent or an unknown tile size yields true. With no tiled
  // dimensions the answer is false.
  SmallVector<int64_t, 6> outer = outerInSourceOrder(inputShape, outputShape, outerDimsPerm);
  for (size_t k = 0; k < innerDimsPos.size(); ++k) {
    int64_t d = innerDimsPos[k];
    if (d < 0 || size_t(d) >= inputShape.size() || size_t(d) >= outer.size())
      return true;
    int64_t extent = inputShape[size_t(d)];
    // The outer extent has to be static here, but its value is not compared with the quotient; the
    // remainder test below uses only extent and tile.
    if (ShapedType::isDynamic(extent) || ShapedType::isDynamic(outer[size_t(d)]))
      return true;
    std::optional<int64_t> tile =
        k < innerTiles.size() ? getConstantIntValue(innerTiles[k]) : std::nullopt;
    if (!tile || hasRemainder(extent, *tile))
      return true;
  }
  return false;
}

//===----------------------------------------------------------------------===//
// Verification
//===----------------------------------------------------------------------===//

/// A position list is valid for `rank` when it is no longer than the rank,
/// holds no entry twice and every entry lies in [0, rank).
static bool isInvalidPackingPosSpecification(ArrayRef<int64_t> positions, size_t rank) {
  // An empty list passes all the tests, and so does a partial one such as [1] for rank 3. A caller
  // that needs a full permutation has to check the length itself.
  if (positions.size() > rank)
    return true;
  // The set drops duplicates, so a smaller size than the list reveals them: [0, 0] gives size 1
  // against 2.
  std::set<int64_t> seen(positions.begin(), positions.end());
  if (seen.size() != positions.size())
    return true;
  for (int64_t p : positions)
    if (p < 0 || p >= int64_t(rank))
      return true;
  return false;
}

namespace {
/// Checks shared by both ops, in order:
///  - the tile operands match the dynamic entries of static_inner_tiles
///  - both sides ranked; pure tensor or pure buffer semantics; result count
///  - no static zero tile; valid inner_dims_pos and outer_dims_perm
///  - one tile per tiled dimension, no more tiles than unpacked dimensions
///  - packed rank = unpacked rank + tiles; trailing packed extents = tiles
///  - packed shape compatible with the one inferred from the unpacked side
template <typename OpT> LogicalResult commonVerifierPackAndUnPackOp(OpT op) {
  Operation* operation = op.getOperation();
  ArrayRef<int64_t> staticTiles = op.getStaticInnerTiles();
  size_t expectedTileValues = countDynamic(staticTiles);
  // This has to hold before getMixedTiles is used: with too few operands a dynamic entry would
  // come back as an attribute holding the sentinel and be compared as if it were a tile size.
  if (op.getInnerTiles().size() != expectedTileValues)
    return operation->emitError("expected ")
           << expectedTileValues
           << " inner tile values, one per dynamic entry of static_inner_tiles, got "
           << op.getInnerTiles().size();

  // Both ops are checked from the viewpoint of packing, so from here on the code speaks of
  // unpacked and packed sides instead of source and destination.
  constexpr bool isPack = std::is_same_v<OpT, PackOp>;
  ShapedType unpackedType = isPack ? op.getSourceType() : op.getDestType();
  ShapedType packedType = isPack ? op.getDestType() : op.getSourceType();
  // The types may be null if an operand is not shaped, and the rank and shape queries below are
  // only valid on ranked types.
  if (!unpackedType || !packedType || !unpackedType.hasRank() || !packedType.hasRank())
    return operation->emitError("expected both source and destination to have rank");

  auto dps = cast<DestinationStyleOpInterface>(operation);
  bool pureBuffer = dps.hasPureBufferSemantics();
  bool pureTensor = dps.hasPureTensorSemantics();
  if (!pureBuffer && !pureTensor)
    return operation->emitError("mixing tensor and buffer semantics is not allowed");
  unsigned numResults = operation->getNumResults();
  if (pureTensor && numResults != 1)
    return operation->emitError("expected 1 result, got ") << numResults;
  if (pureBuffer && numResults != 0)
    return operation->emitError("expected 0 results, got ") << numResults;

  SmallVector<OpFoldResult> mixedTiles = op.getMixedTiles();
  // Has to run before the inferred shape is used, because inferPackedShape turns the extent under
  // a zero tile into a dynamic one instead of reporting it.
  for (OpFoldResult tile : mixedTiles)
    if (auto attr = tile.dyn_cast<Attribute>())
      if (auto integer = dyn_cast<IntegerAttr>(attr); integer && integer.getInt() == 0)
        return operation->emitError("invalid zero tile factor");

  size_t unpackedRank = size_t(unpackedType.getRank());
  ArrayRef<int64_t> innerDimsPos = op.getInnerDimsPos();
  ArrayRef<int64_t> outerDimsPerm = op.getOuterDimsPerm();
  if (isInvalidPackingPosSpecification(innerDimsPos, unpackedRank))
    return operation->emitError("invalid inner_dims_pos vector");
  if (isInvalidPackingPosSpecification(outerDimsPerm, unpackedRank))
    return operation->emitError("invalid outer_dims_perm vector");
  // The position test accepts partial lists, so the length is compared here. Full length with
  // distinct entries in range makes the list a permutation.
  if (!outerDimsPerm.empty() && outerDimsPerm.size() != unpackedRank)
    return operation->emitError("outer_dims_perm must be a permutation or empty");
  size_t numTiles = mixedTiles.size();
  // Once inner_dims_pos is known to fit the rank, the next comparison would catch this case as
  // well; testing it first gives the more specific message.
  if (numTiles > unpackedRank)
    return operation->emitError("tiling factors must be less than or equal to the input rank "
                                "for pack or output rank for unpack");
  if (innerDimsPos.size() != numTiles)
    return operation->emitError("tiling factors must equal the number of dimensions to tile");
  size_t packedRank = size_t(packedType.getRank());
  // Two unpacked dimensions with two tiles need a packed rank of 4. The loop below relies on this
  // equality when it reads packedShape at unpackedRank + k.
  if (packedRank != unpackedRank + numTiles)
    return operation->emitError("packed rank != (unpacked rank + num tiling factors), got ")
           << packedRank << " != " << (unpackedRank + numTiles);

  SmallVector<int64_t> expected = PackOp::inferPackedShape(
      unpackedType.getShape(), op.getStaticTiles(), innerDimsPos, outerDimsPerm);
  ArrayRef<int64_t> packedShape = packedType.getShape();
  for (size_t k = 0; k < numTiles; ++k) {
    int64_t extent = packedShape[unpackedRank + k];
    OpFoldResult tile = mixedTiles[k];
    if (tile.is<Value>()) {
      // A tile known only at run time must show as a dynamic trailing extent. A static 8 there
      // would promise a size the op cannot guarantee.
      if (!ShapedType::isDynamic(extent))
        return operation->emitError("mismatch in inner tile sizes specified at index ")
               << k << ": got static shape " << extent << " but dynamic tile size";
      continue;
    }
    // A static tile must appear in the type with the same value. A dynamic trailing extent fails
    // too, because the sentinel differs from the tile size.
    if (auto integer = dyn_cast<IntegerAttr>(tile.get<Attribute>());
        integer && extent != integer.getInt())
      return operation->emitError("mismatch in inner tile sizes specified and shaped of "
                                  "tiled dimension in the packed type at index ")
             << k << ": got " << extent << " != " << integer.getInt();
  }
  // Trailing extents already agree, so what this still decides is the outer part. Dynamic extents
  // are compatible with any size: expected ?x16 accepts 4x16, but not 4x15.
  if (failed(verifyCompatibleShape(expected, packedShape))) {
    Type elementType = unpackedType.getElementType();
    Type expectedType, actualType;
    // The two types are built only for the message, in the tensor or buffer form the op uses, so
    // the user sees them as they would be written.
    if (pureTensor) {
      expectedType = RankedTensorType::get(expected, elementType);
      actualType = RankedTensorType::get(packedShape, elementType);
    } else {
      expectedType = StovaType::get(expected, elementType);
      actualType = StovaType::get(packedShape, elementType);
    }
    return operation->emitError("expected ")
           << expectedType << " for the packed domain value, got " << actualType;
  }
  return success();
}
} // namespace

LogicalResult PackOp::verify() {
  // The common checks go first because the code below uses both types without null or rank tests.
  if (failed(commonVerifierPackAndUnPackOp(*this)))
    return failure();
  Type sourceElementType = getSourceType().getElementType();
  // With a padding value partial tiles are allowed, so only its type matters; it must equal the
  // source element type exactly, with no conversion.
  if (Value padding = getPaddingValue()) {
    if (padding.getType() != sourceElementType)
      return emitOpError("expected padding_value has ")
             << sourceElementType << " but got: " << padding.getType();
    return success();
  }
  // Rejects only what is provably partial, such as extent 17 with tile 8. An op with a dynamic
  // extent passes, so static verification does not prove that its tiles are full.
  if (requirePaddingValue(getSourceType().getShape(), getInnerDimsPos(), getDestType().getShape(),
                          getOuterDimsPerm(), getMixedTiles()))
    return emitOpError("invalid tile factor or output size provided. Only full tiles are "
                       "supported when padding_value is not set");
  return success();
}

LogicalResult UnPackOp::verify() {
  return commonVerifierPackAndUnPackOp(*this);
}
