//===- NumraUtils.h - Helpers that create numra ops --------------*- C++ -*-===//
//
// Routines other dialects and the library call to build scalar code:
// conversion of a scalar to another element type, the neutral element of a
// reduction kind, and turning a fold result into an index value.
//
// convertScalarToDtype table (equal types give the value itself):
//   integer -> wider integer      extsi (extui when unsigned)
//   integer -> narrower integer   trunci
//   integer -> float              sitofp (uitofp when unsigned)
//   float   -> integer            fptosi (fptoui when unsigned)
//   float   -> float              extf / truncf (equal widths: no conversion
//                                 exists, null)
//   index   -> integer            index_cast (index_castui when unsigned)
//   integer -> index              index_cast (index_castui when unsigned)
//   index   -> float              index_cast to i64, then sitofp / uitofp
//   float   -> index              fptosi / fptoui to i64, then index_cast
//   any other pair                null, nothing created
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_NUMRA_NUMRAUTILS_H
#define TAVREL_DIALECTS_NUMRA_NUMRAUTILS_H

#include "tavrel/dialects/numra/NumraAttributes.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/OpFoldResult.h"

namespace tavrel {

/// `value` converted to `toType` by the table above; null (and nothing
/// created) for a pair it cannot convert.
Value convertScalarToDtype(OpBuilder& builder, Location loc, Value value, Type toType,
                           bool isUnsignedCast);

/// A value stays; an integer attribute becomes a new `numra.constant N :
/// index`. Null for anything else.
Value getValueOrCreateConstantIndexOp(OpBuilder& builder, Location loc, OpFoldResult ofr);
/// The same for each entry.
SmallVector<Value> getValueOrCreateConstantIndexOp(OpBuilder& builder, Location loc,
                                                   ArrayRef<OpFoldResult> ofrs);

namespace numra {

/// The neutral attribute of `kind` for `resultType` (a scalar, or a static
/// shaped type of them as a splat); null when the kind has none for that
/// type. `useOnlyFiniteValue` picks the largest finite magnitude over an
/// infinity for the float min/max kinds.
TypedAttr getIdentityValueAttr(AtomicRMWKind kind, Type resultType, OpBuilder& builder,
                               Location loc, bool useOnlyFiniteValue = false);
/// A new `numra.constant` of that attribute; null when there is none.
Value getIdentityValue(AtomicRMWKind kind, Type resultType, OpBuilder& builder, Location loc,
                       bool useOnlyFiniteValue = false);

} // namespace numra
} // namespace tavrel

#endif // TAVREL_DIALECTS_NUMRA_NUMRAUTILS_H
