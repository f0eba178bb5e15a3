//===- LibraryCall.h - Library-call names and shared map routines -*- C++ -*-===//
//
// A structured op may lower to a call of an external routine whose name
// encodes the op, its payload function and its operand types:
//
//   brivel.fill (f32, stova<4x?xf32>)      ->  brivel_fill_f32_view4xsxf32
//   brivel.elementwise with max_signed      ->  brivel_elementwise_max_signed_...
//
// Only scalars (signless integers, index, floats), vectors and ranked Stova
// buffers with an integer memory space mangle; any other operand type (a
// tensor, say) leaves the op without a name (the empty string).
//
// Beside it, three small routines on affine maps and expressions that
// client code building indexing maps shares.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_LIBRARYCALL_H
#define TAVREL_BRIVEL_LIBRARYCALL_H

#include "quarn/SmallVector.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Operation.h"

#include <optional>
#include <string>

namespace tavrel {
namespace brivel {

/// The op name with '.' replaced by '_', the keyword of its last unary or
/// binary payload-function attribute (in dictionary order) and one mangled
/// type per operand, joined by '_'; empty when some operand type has no
/// mangling.
std::string generateLibraryCallName(Operation* op);

/// The given map; without one, the identity map of `rank` dimensions, or
/// the empty map for rank 0.
AffineMap extractOrIdentityMap(std::optional<AffineMap> maybeMap, unsigned rank,
                               TavrelContext* context);

/// d(startIndex), ..., d(startIndex + count - 1); advances startIndex.
SmallVector<AffineExpr, 4> makeAffineDimExprs(unsigned count, unsigned& startIndex,
                                              TavrelContext* context);

/// The expressions of `a` followed by those of `b`.
SmallVector<AffineExpr, 4> concat(ArrayRef<AffineExpr> a, ArrayRef<AffineExpr> b);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_LIBRARYCALL_H
