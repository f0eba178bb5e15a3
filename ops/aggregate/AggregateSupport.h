//===- AggregateSupport.h - Helpers of the aggregate ops --------*- C++ -*-===//
//
// What the generated checks and the hand-written halves of softmax and the
// Winograd transforms share: the element-type relation of their two
// operands and the slice builders of their tiling, which check everything
// before they create anything. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_AGGREGATE_AGGREGATESUPPORT_H
#define TAVREL_BRIVEL_OPS_AGGREGATE_AGGREGATESUPPORT_H

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/OpFoldResult.h"
#include "tavrel/ir/Value.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// Both values are present, shaped, and of one element type.
bool aggregateHaveSameElementType(Value lhs, Value rhs);

/// A slice of `source` could be made with lists of these lengths: a ranked
/// tensor or ranked Stova value whose rank each list matches.
bool canSliceAggregateOperand(Value source, size_t numOffsets, size_t numSizes, size_t numStrides);

/// Whether a slice with `sizes` has a type that can be built: no negative
/// constant size and, when every size is constant, an element count that
/// fits int64. Tiling refuses other requests before creating anything.
bool aggregateSliceSizesFit(ArrayRef<OpFoldResult> sizes);

/// The slice op of `source`: `tensor.extract_slice` of a ranked tensor,
/// `stova.subview` of a ranked buffer; null (and nothing created) for any
/// other value or lists that do not fit its rank.
Operation* makeAggregateSlice(OpBuilder& builder, Location loc, Value source,
                              ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                              ArrayRef<OpFoldResult> strides);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_AGGREGATE_AGGREGATESUPPORT_H
