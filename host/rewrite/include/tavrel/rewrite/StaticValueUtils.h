//===- StaticValueUtils.h - Constants or values in mixed lists --*- C++ -*-===//
//
// Helpers over OpFoldResult (a constant attribute or an SSA value): turning
// values into attributes when their producer is a constant, reading
// constant integers from either form, comparing them, and converting
// between mixed lists and the (static list with the dynamic sentinel,
// dynamic values) pair that ops store. Also the reshape of a constant
// source that folds use.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_STATICVALUEUTILS_H
#define TAVREL_REWRITE_STATICVALUEUTILS_H

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/OpFoldResult.h"
#include "tavrel/ir/ValueRange.h"

#include <optional>
#include <utility>

namespace tavrel {

/// The constant attribute of a ConstantLike producer, else the value.
OpFoldResult getAsOpFoldResult(Value value);
SmallVector<OpFoldResult> getAsOpFoldResult(ValueRange values);
/// Each element of the array as an OpFoldResult.
SmallVector<OpFoldResult> getAsOpFoldResult(ArrayAttr arrayAttr);
/// An index attribute.
OpFoldResult getAsIndexOpFoldResult(TavrelContext* ctx, int64_t value);
SmallVector<OpFoldResult> getAsIndexOpFoldResult(TavrelContext* ctx, ArrayRef<int64_t> values);

/// The integer of an integer attribute (or integer splat), or of a value
/// produced by a constant op; nullopt otherwise.
std::optional<int64_t> getConstantIntValue(OpFoldResult ofr);
/// All or nothing.
std::optional<SmallVector<int64_t>> getConstantIntValues(ArrayRef<OpFoldResult> ofrs);
bool isConstantIntValue(OpFoldResult ofr, int64_t value);
bool areAllConstantIntValue(ArrayRef<OpFoldResult> ofrs, int64_t value);
bool isZeroInteger(OpFoldResult ofr);
bool isOneInteger(OpFoldResult ofr);

/// Both constant integers of the same value, or the same value.
bool isEqualConstantIntOrValue(OpFoldResult a, OpFoldResult b);
bool isEqualConstantIntOrValueArray(ArrayRef<OpFoldResult> a, ArrayRef<OpFoldResult> b);

/// Splits a mixed list: a value goes to `dynamicValues` and leaves the
/// dynamic sentinel in `staticValues`; an integer attribute gives its value.
/// (Any other attribute also leaves the sentinel, without a value.)
void dispatchIndexOpFoldResult(OpFoldResult ofr, SmallVectorImpl<Value>& dynamicValues,
                               SmallVectorImpl<int64_t>& staticValues);
void dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs, SmallVectorImpl<Value>& dynamicValues,
                                SmallVectorImpl<int64_t>& staticValues);
/// The inverse: index attributes for static entries, the dynamic values in
/// order for the sentinels (a missing value gives a null entry).
SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues, ValueRange dynamicValues,
                                         TavrelContext* ctx);
SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues, ValueRange dynamicValues,
                                         Builder& builder);
/// (static list with sentinels, dynamic values) of a mixed list.
std::pair<SmallVector<int64_t>, SmallVector<Value>>
decomposeMixedValues(ArrayRef<OpFoldResult> mixedValues);

/// A constant for `target` from a constant `source` (may be null): only a
/// splat source and a static ranked target give one — the splat of the
/// target type — and, with a padding constant, only when it equals the
/// splat value. Null otherwise: reshaping distinct elements would misplace
/// data.
Attribute reshapeConstantSource(DenseElementsAttr source, TensorType target,
                                std::optional<Attribute> padding = std::nullopt);

} // namespace tavrel

#endif // TAVREL_REWRITE_STATICVALUEUTILS_H
