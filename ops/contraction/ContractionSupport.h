//===- ContractionSupport.h - Routines shared by contraction ops -*- C++ -*-===//
//
// The multiply-accumulate payload of the matmul family and brivel.contract
// (their cast comes from a property). Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H
#define TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H

#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Diagnostics.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// c + castFn(a) * castFn(b) over block arguments (a, b, c), yielded.
void buildMatmulPayload(ImplicitLocOpBuilder& b, Block& block, TypeFn castFn, StringRef className,
                        function_ref<InFlightDiagnostic()> emitError);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CONTRACTION_CONTRACTIONSUPPORT_H
