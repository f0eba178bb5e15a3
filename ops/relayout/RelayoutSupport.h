//===- RelayoutSupport.h - Private helpers of the relayout ops --*- C++ -*-===//
//
// Included by the generated source of BrivelRelayoutOps.kolt and by the
// hand-written halves of brivel.pack and brivel.unpack. Not installed.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_OPS_RELAYOUT_RELAYOUTSUPPORT_H
#define TAVREL_OPS_RELAYOUT_RELAYOUTSUPPORT_H

#include "tavrel/ir/BuiltinTypes.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// A ranked or unranked tensor, or a ranked Stova type, of non-token
/// elements: what `source` and `dest` of a relayout op may be.
bool relayoutIsTensorOrStovaOfNonToken(Type type);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_OPS_RELAYOUT_RELAYOUTSUPPORT_H
