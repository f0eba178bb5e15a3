//===- AggregateSupport.cpp - Helpers of the aggregate ops ----------------===//
//
// The element-type relation and slice builders declared in
// AggregateSupport.h, and getDimValue of BrivelAggregateOps.h: shared by
// softmax and the Winograd transforms, so they live apart from either.
//
//===----------------------------------------------------------------------===//
#include "ops/aggregate/AggregateSupport.h"

#include "tavrel/brivel/BrivelOps.h"

#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"

using namespace tavrel;
using namespace tavrel::brivel;

// Compares element types only: shape, rank and tensor versus buffer play no part, so a 4x8 f32
// tensor matches a rank-1 f32 Stova. A null value or a type that is not shaped gives false, even
// when both sides are alike.
bool brivel::detail::aggregateHaveSameElementType(Value lhs, Value rhs) {
  if (!lhs || !rhs)
    return false;
  auto lhsType = dyn_cast<ShapedType>(lhs.getType());
  auto rhsType = dyn_cast<ShapedType>(rhs.getType());
  return lhsType && rhsType && lhsType.getElementType() == rhsType.getElementType();
}

bool brivel::detail::canSliceAggregateOperand(Value source, size_t numOffsets, size_t numSizes,
                                              size_t numStrides) {
  if (!source)
    return false;
  Type type = source.getType();
  // Unranked types must be turned away here, because getRank below needs a ranked type.
  if (!isa<RankedTensorType>(type) && !isa<StovaType>(type))
    return false;
  size_t rank = size_t(cast<ShapedType>(type).getRank());
  // A rank-2 source needs two entries in each list; a rank-0 source passes only with three empty
  // ones.
  return numOffsets == rank && numSizes == rank && numStrides == rank;
}

// Returns null, with no op created, when canSliceAggregateOperand refuses the operands, so callers
// must test the result.
Operation* brivel::detail::makeAggregateSlice(OpBuilder& builder, Location loc, Value source,
                                              ArrayRef<OpFoldResult> offsets,
                                              ArrayRef<OpFoldResult> sizes,
                                              ArrayRef<OpFoldResult> strides) {
  if (!canSliceAggregateOperand(source, offsets.size(), sizes.size(), strides.size()))
    return nullptr;
  if (isa<RankedTensorType>(source.getType()))
    return builder.create<tensor::ExtractSliceOp>(loc, source, offsets, sizes, strides)
        .getOperation();
  // The check above leaves StovaType as the only other possibility.
  return builder.create<stova::SubViewOp>(loc, source, offsets, sizes, strides).getOperation();
}

// For a 4x? tensor, dim 0 gives the index attribute 4 and creates nothing, dim 1 creates a
// tensor::DimOp at the builder's insertion point, and dim 2 gives a null OpFoldResult.
OpFoldResult brivel::getDimValue(OpBuilder& builder, Location loc, Value value, int64_t dim) {
  auto type = value ? dyn_cast<ShapedType>(value.getType()) : ShapedType();
  if (!type || !type.hasRank() || dim < 0 || dim >= type.getRank())
    return OpFoldResult();
  if (!ShapedType::isDynamic(type.getDimSize(dim)))
    return builder.getIndexAttr(type.getDimSize(dim));
  if (isa<RankedTensorType>(type))
    return builder.create<tensor::DimOp>(loc, value, dim).getOperation()->getResult(0);
  if (isa<StovaType>(type))
    return builder.create<stova::DimOp>(loc, value, dim).getOperation()->getResult(0);
  // Reached by a dynamic extent of a ranked shaped type that is neither tensor nor Stova.
  return OpFoldResult();
}
