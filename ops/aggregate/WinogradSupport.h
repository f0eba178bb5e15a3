//===- WinogradSupport.h - Variant geometry of the Winograd ops -*- C++ -*-===//
//
// The (m, r) geometry of a Winograd variant as the shape rules and the
// tiling of the three transform ops read it. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_AGGREGATE_WINOGRADSUPPORT_H
#define TAVREL_BRIVEL_OPS_AGGREGATE_WINOGRADSUPPORT_H

#include "tavrel/ir/Attributes.h"

#include <cstdint>
#include <optional>

namespace tavrel {
namespace brivel {
namespace detail {

/// F(m, r): output tile size m, kernel size r.
struct WinogradGeometry {
  int64_t m;
  int64_t r;
  /// The transformed (input) tile size.
  int64_t alpha() const { return m + r - 1; }
};

/// The geometry of an `fmr` property; none when it is missing or not one of
/// the three cases (an op that has not been verified).
std::optional<WinogradGeometry> getWinogradGeometry(Attribute fmr);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_AGGREGATE_WINOGRADSUPPORT_H
