//===- ContractionSupport.h - Routines shared by contraction ops -*- C++ -*-===//
//
// The pieces the contraction op sources share: the payload argument check,
// the cast lookup of the payload builders and the multiply-accumulate
// payload of the matmul family. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H
#define TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H

#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/ir/Builders.h"
#include "tavrel/ir/Diagnostics.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// Whether `block` has `expected` arguments; reports "<Class> regionBuilder
/// expects N args, got M" through `emitError` (when given) otherwise. The
/// payload builders build nothing on a mismatch, so verification rejects
/// the op instead of a read past the arguments.
bool checkRegionArgCount(Block &block, unsigned expected, StringRef className,
                         function_ref<InFlightDiagnostic()> emitError);

/// The TypeFn of the first "cast" entry of `attrs`; cast_signed without one
/// or for an entry of another kind.
TypeFn getCastFromAttributes(ArrayRef<NamedAttribute> attrs);

class RegionBuilderHelper;

/// Yields out + lhs * rhs; builds nothing further once a step fails.
void yieldMultiplyAccumulate(RegionBuilderHelper &helper, Value out, Value lhs, Value rhs,
                             function_ref<InFlightDiagnostic()> emitError);

/// c + castFn(a) * castFn(b) over block arguments (a, b, c), yielded.
void buildMatmulPayload(ImplicitLocOpBuilder &b, Block &block, TypeFn castFn,
                        StringRef className, function_ref<InFlightDiagnostic()> emitError);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H
