//===- WinogradTiling.cpp - Tiling of the Winograd transform ops -----------===//
//
// Each transform is cut into smaller instances of itself: a slice of the
// operand to transform, a slice of the destination at the result tile
// position, and a clone over the two. The loops over the transformed tile
// itself (the kernel extents, alphaH and alphaW) are never cut; their
// offsets and sizes are ignored.
//
//   input transform F(m, r), tile (o2, s2) of tileH:
//     input rows [o2 * m, o2 * m + s2 * m + r - 1)  ->  destination tiles [o2, o2 + s2)
//   output transform F(m, r), tile (o2, s2) of tileH:
//     value tiles [o2, o2 + s2)  ->  image rows [o2 * m, o2 * m + s2 * m)
//
// Where the transform extent is 1 (alphaH or alphaW), every row (column)
// is a tile of its own and the image slice spans the tile's own extent.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelOps.h"

#include "ops/aggregate/AggregateSupport.h"
#include "ops/aggregate/WinogradSupport.h"

#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;

bool brivel::detail::aggregateSliceSizesFit(ArrayRef<OpFoldResult> sizes) {
  SmallVector<int64_t, 6> shape;
  for (OpFoldResult size : sizes) {
    std::optional<int64_t> extent = size ? getConstantIntValue(size) : std::nullopt;
    if (extent && *extent < 0)
      return false;
    shape.push_back(extent ? *extent : ShapedType::kDynamic);
  }
  return ShapedType::isDynamicShape(shape) || ShapedType::getNumElements(shape) >= 0;
}

namespace {

/// The affine maps of the tiling, each over one dimension.
struct TileMaps {
  AffineMap identity; // d0
  AffineMap scaled;   // d0 * m
  AffineMap extent;   // d0 * m + (r - 1)
};

TileMaps getTileMaps(OpBuilder& builder, const brivel::detail::WinogradGeometry& geometry) {
  TavrelContext* ctx = builder.getContext();
  AffineExpr d0 = getAffineDimExpr(0, ctx);
  return {AffineMap::get(1, 0, d0), AffineMap::get(1, 0, d0 * geometry.m),
          AffineMap::get(1, 0, d0 * geometry.m + (geometry.r - 1))};
}

OpFoldResult applyMap(OpBuilder& builder, Location loc, AffineMap map, OpFoldResult operand) {
  return affine::makeComposedAffineApply(builder, loc, map, {operand}).getOperation()->getResult(0);
}

/// The image-side window of the tile at offsets[2..3], sizes[2..3]: along a
/// dimension whose transform extent (in `alphaSide`) is 1 the tile's own
/// offset and extent, otherwise the offset scaled by m and the extent mapped
/// by `extentMap`.
struct ImageWindow {
  OpFoldResult rowOffset, columnOffset, rowExtent, columnExtent;
};

ImageWindow imageWindowOf(OpBuilder& builder, Location loc, ShapedType alphaSide,
                          const TileMaps& maps, AffineMap extentMap, ArrayRef<OpFoldResult> offsets,
                          ArrayRef<OpFoldResult> sizes) {
  bool unitH = alphaSide.getDimSize(0) == 1, unitW = alphaSide.getDimSize(1) == 1;
  ImageWindow window;
  window.rowOffset = applyMap(builder, loc, unitH ? maps.identity : maps.scaled, offsets[2]);
  window.columnOffset = applyMap(builder, loc, unitW ? maps.identity : maps.scaled, offsets[3]);
  window.rowExtent = unitH ? sizes[2] : applyMap(builder, loc, extentMap, sizes[2]);
  window.columnExtent = unitW ? sizes[3] : applyMap(builder, loc, extentMap, sizes[3]);
  return window;
}

/// A static extent as an i64 attribute; a dynamic one as its dim value, so
/// that no slice takes the dynamic marker for a size.
OpFoldResult extentOf(OpBuilder& builder, Location loc, Value value, int64_t dim) {
  auto type = cast<ShapedType>(value.getType());
  int64_t extent = type.getDimSize(dim);
  if (!ShapedType::isDynamic(extent))
    return builder.getI64IntegerAttr(extent);
  return getDimValue(builder, loc, value, dim);
}

SmallVector<OpFoldResult> unitStrides(OpBuilder& builder, size_t rank) {
  return SmallVector<OpFoldResult>(rank, builder.getI64IntegerAttr(1));
}

/// Every transform takes the operand to transform, then its destination.
constexpr unsigned kTransformedOperand = 0, kDestOperand = 1;

/// What the tiling of one transform relies on: the ranks of its operand
/// (transformed) and destination, and which of the two its loops run over
/// (one loop per dimension of that operand).
struct TransformShape {
  int64_t operandRank;
  int64_t destRank;
  unsigned domainOperand;
  size_t numLoops() const {
    return size_t(domainOperand == kTransformedOperand ? operandRank : destRank);
  }
};
/// filter (F, KH, KW, C) into (alphaH, alphaW, C, F); loops over the filter.
constexpr TransformShape kFilterTransform{4, 4, kTransformedOperand};
/// input (N, H, W, C) into (alphaH, alphaW, tileH, tileW, N, C); loops over
/// the destination.
constexpr TransformShape kInputTransform{4, 6, kDestOperand};
/// value (alphaH, alphaW, tileH, tileW, N, F) into output (N, H, W, F);
/// loops over the value.
constexpr TransformShape kOutputTransform{6, 4, kTransformedOperand};

/// The geometry of a transform whose operands have the verified ranks and
/// whose tile request has one non-null entry per loop; none otherwise.
std::optional<brivel::detail::WinogradGeometry> checkTileRequest(Operation* op, Attribute fmr,
                                                                 const TransformShape& shape,
                                                                 ArrayRef<OpFoldResult> offsets,
                                                                 ArrayRef<OpFoldResult> sizes) {
  int64_t operandRank = shape.operandRank, destRank = shape.destRank;
  size_t numLoops = shape.numLoops();
  if (op->getNumOperands() != 2 || op->getNumResults() != 1)
    return std::nullopt;
  auto operandType = dyn_cast<RankedTensorType>(op->getOperand(kTransformedOperand).getType());
  auto destType = dyn_cast<RankedTensorType>(op->getOperand(kDestOperand).getType());
  if (!operandType || !destType || operandType.getRank() != operandRank ||
      destType.getRank() != destRank)
    return std::nullopt;
  if (offsets.size() != numLoops || sizes.size() != numLoops)
    return std::nullopt;
  for (size_t i = 0; i < numLoops; ++i)
    if (!offsets[i] || !sizes[i])
      return std::nullopt;
  return brivel::detail::getWinogradGeometry(fmr);
}

/// The loops of a transform: one parallel loop per dimension of the domain
/// operand.
SmallVector<utils::IteratorType> parallelLoops(Operation* op, unsigned domainOperand) {
  if (domainOperand >= op->getNumOperands())
    return {};
  auto type = dyn_cast<RankedTensorType>(op->getOperand(domainOperand).getType());
  if (!type)
    return {};
  return SmallVector<utils::IteratorType>(size_t(type.getRank()), utils::IteratorType::parallel);
}

SmallVector<Range> domainOf(OpBuilder& builder, Operation* op, unsigned domainOperand) {
  if (domainOperand >= op->getNumOperands())
    return {};
  Value domain = op->getOperand(domainOperand);
  auto type = dyn_cast<RankedTensorType>(domain.getType());
  if (!type)
    return {};
  SmallVector<Range> ranges;
  for (int64_t dim = 0; dim < type.getRank(); ++dim)
    ranges.push_back(Range{builder.getIndexAttr(0), getDimValue(builder, op->getLoc(), domain, dim),
                           builder.getIndexAttr(1)});
  return ranges;
}

/// The common tail: the operand slice, the result tile position, the
/// destination slice and the clone over the two slices.
template <typename OpT>
FailureOr<TilingResult> finishTiling(OpT op, OpBuilder& builder, ArrayRef<OpFoldResult> offsets,
                                     ArrayRef<OpFoldResult> sizes,
                                     ArrayRef<OpFoldResult> operandOffsets,
                                     ArrayRef<OpFoldResult> operandSizes) {
  Operation* operation = op.getOperation();
  Location loc = operation->getLoc();
  Value operand = operation->getOperand(kTransformedOperand);
  Value dest = operation->getOperand(kDestOperand);
  size_t operandRank = size_t(cast<ShapedType>(operand.getType()).getRank());
  size_t destRank = size_t(cast<ShapedType>(dest.getType()).getRank());

  // A slice whose type cannot be built is refused before it is made.
  if (!brivel::detail::aggregateSliceSizesFit(operandSizes))
    return failure();
  auto operandSlice = builder.create<tensor::ExtractSliceOp>(
      loc, operand, operandOffsets, operandSizes, unitStrides(builder, operandRank));
  SmallVector<OpFoldResult> resultOffsets, resultSizes;
  // As on any failure here, the caller takes out what was built.
  if (failed(op.getResultTilePosition(builder, 0, offsets, sizes, resultOffsets, resultSizes)) ||
      !brivel::detail::aggregateSliceSizesFit(resultSizes))
    return failure();
  auto destSlice = builder.create<tensor::ExtractSliceOp>(loc, dest, resultOffsets, resultSizes,
                                                          unitStrides(builder, destRank));
  Value operandTile = operandSlice.getOperation()->getResult(0);
  Value destTile = destSlice.getOperation()->getResult(0);
  Operation* tiled =
      clone(builder, operation, TypeRange(destTile.getType()), ValueRange{operandTile, destTile});

  TilingResult result;
  result.tiledOps.push_back(tiled);
  for (Value value : tiled->getResults())
    result.tiledValues.push_back(value);
  result.generatedSlices = {operandSlice.getOperation(), destSlice.getOperation()};
  return result;
}

} // namespace

//===----------------------------------------------------------------------===//
// Filter transform: loops F, KH, KW, C over the filter
//===----------------------------------------------------------------------===//

SmallVector<utils::IteratorType> WinogradFilterTransformOp::getLoopIteratorTypes() {
  return parallelLoops(getOperation(), kFilterTransform.domainOperand);
}

SmallVector<Range> WinogradFilterTransformOp::getIterationDomain(OpBuilder& builder) {
  return domainOf(builder, getOperation(), kFilterTransform.domainOperand);
}

LogicalResult WinogradFilterTransformOp::getResultTilePosition(
    OpBuilder& builder, unsigned, ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
    SmallVector<OpFoldResult>& resultOffsets, SmallVector<OpFoldResult>& resultSizes) {
  auto geometry = checkTileRequest(getOperation(), getFmrAttr(), kFilterTransform, offsets, sizes);
  if (!geometry)
    return failure();
  ShapedType filter = getFilterOperandType();
  OpFoldResult alpha = builder.getI64IntegerAttr(geometry->alpha());
  OpFoldResult one = builder.getI64IntegerAttr(1);
  OpFoldResult zero = builder.getI64IntegerAttr(0);
  resultOffsets.append({zero, zero, offsets[3], offsets[0]});
  resultSizes.append({filter.getDimSize(1) != 1 ? alpha : one,
                      filter.getDimSize(2) != 1 ? alpha : one, sizes[3], sizes[0]});
  return success();
}

FailureOr<TilingResult> WinogradFilterTransformOp::getTiledImplementation(
    OpBuilder& builder, ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes) {
  if (!checkTileRequest(getOperation(), getFmrAttr(), kFilterTransform, offsets, sizes))
    return failure();
  Location loc = getOperation()->getLoc();
  Value filter = getFilter();
  OpFoldResult zero = builder.getI64IntegerAttr(0);
  SmallVector<OpFoldResult> filterOffsets = {offsets[0], zero, zero, offsets[3]};
  SmallVector<OpFoldResult> filterSizes = {sizes[0], extentOf(builder, loc, filter, 1),
                                           extentOf(builder, loc, filter, 2), sizes[3]};
  return finishTiling(*this, builder, offsets, sizes, filterOffsets, filterSizes);
}

//===----------------------------------------------------------------------===//
// Input transform: loops alphaH, alphaW, tileH, tileW, N, C over the
// destination
//===----------------------------------------------------------------------===//

SmallVector<utils::IteratorType> WinogradInputTransformOp::getLoopIteratorTypes() {
  return parallelLoops(getOperation(), kInputTransform.domainOperand);
}

SmallVector<Range> WinogradInputTransformOp::getIterationDomain(OpBuilder& builder) {
  return domainOf(builder, getOperation(), kInputTransform.domainOperand);
}

LogicalResult WinogradInputTransformOp::getResultTilePosition(
    OpBuilder& builder, unsigned, ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
    SmallVector<OpFoldResult>& resultOffsets, SmallVector<OpFoldResult>& resultSizes) {
  auto geometry = checkTileRequest(getOperation(), getFmrAttr(), kInputTransform, offsets, sizes);
  if (!geometry)
    return failure();
  ShapedType dest = getOutputOperandType();
  OpFoldResult alpha = builder.getI64IntegerAttr(geometry->alpha());
  OpFoldResult one = builder.getI64IntegerAttr(1);
  OpFoldResult zero = builder.getI64IntegerAttr(0);
  resultOffsets.append({zero, zero, offsets[2], offsets[3], offsets[4], offsets[5]});
  resultSizes.append({dest.getDimSize(0) == 1 ? one : alpha, dest.getDimSize(1) == 1 ? one : alpha,
                      sizes[2], sizes[3], sizes[4], sizes[5]});
  return success();
}

FailureOr<TilingResult>
WinogradInputTransformOp::getTiledImplementation(OpBuilder& builder, ArrayRef<OpFoldResult> offsets,
                                                 ArrayRef<OpFoldResult> sizes) {
  auto geometry = checkTileRequest(getOperation(), getFmrAttr(), kInputTransform, offsets, sizes);
  if (!geometry)
    return failure();
  Location loc = getOperation()->getLoc();
  TileMaps maps = getTileMaps(builder, *geometry);
  ImageWindow window =
      imageWindowOf(builder, loc, getOutputOperandType(), maps, maps.extent, offsets, sizes);
  SmallVector<OpFoldResult> inputOffsets = {offsets[4], window.rowOffset, window.columnOffset,
                                            offsets[5]};
  SmallVector<OpFoldResult> inputSizes = {sizes[4], window.rowExtent, window.columnExtent,
                                          sizes[5]};
  return finishTiling(*this, builder, offsets, sizes, inputOffsets, inputSizes);
}

//===----------------------------------------------------------------------===//
// Output transform: loops alphaH, alphaW, tileH, tileW, N, F over the value
//===----------------------------------------------------------------------===//

SmallVector<utils::IteratorType> WinogradOutputTransformOp::getLoopIteratorTypes() {
  return parallelLoops(getOperation(), kOutputTransform.domainOperand);
}

SmallVector<Range> WinogradOutputTransformOp::getIterationDomain(OpBuilder& builder) {
  return domainOf(builder, getOperation(), kOutputTransform.domainOperand);
}

LogicalResult WinogradOutputTransformOp::getResultTilePosition(
    OpBuilder& builder, unsigned, ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
    SmallVector<OpFoldResult>& resultOffsets, SmallVector<OpFoldResult>& resultSizes) {
  auto geometry = checkTileRequest(getOperation(), getFmrAttr(), kOutputTransform, offsets, sizes);
  if (!geometry)
    return failure();
  Location loc = getOperation()->getLoc();
  TileMaps maps = getTileMaps(builder, *geometry);
  ImageWindow window =
      imageWindowOf(builder, loc, getValueOperandType(), maps, maps.scaled, offsets, sizes);
  resultOffsets.append({offsets[4], window.rowOffset, window.columnOffset, offsets[5]});
  resultSizes.append({sizes[4], window.rowExtent, window.columnExtent, sizes[5]});
  return success();
}

FailureOr<TilingResult> WinogradOutputTransformOp::getTiledImplementation(
    OpBuilder& builder, ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes) {
  if (!checkTileRequest(getOperation(), getFmrAttr(), kOutputTransform, offsets, sizes))
    return failure();
  Location loc = getOperation()->getLoc();
  Value value = getValue();
  OpFoldResult zero = builder.getI64IntegerAttr(0);
  SmallVector<OpFoldResult> valueOffsets = {zero,       zero,       offsets[2],
                                            offsets[3], offsets[4], offsets[5]};
  SmallVector<OpFoldResult> valueSizes = {extentOf(builder, loc, value, 0),
                                          extentOf(builder, loc, value, 1),
                                          sizes[2],
                                          sizes[3],
                                          sizes[4],
                                          sizes[5]};
  return finishTiling(*this, builder, offsets, sizes, valueOffsets, valueSizes);
}
