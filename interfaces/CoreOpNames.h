//===- CoreOpNames.h - The core ops the interfaces tell apart -*- C++ -*-===//
//
// The recognizers and the index query ask whether an op is one of a few
// core ops (the payload terminator, brivel.index, brivel.generic,
// brivel.broadcast). The op classes sit in the ops layer above the
// interfaces, so these ask by op name: within a context that has the
// dialect loaded, a name is one registered op. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_INTERFACES_COREOPNAMES_H
#define TAVREL_BRIVEL_INTERFACES_COREOPNAMES_H

#include "quarn/StringRef.h"
#include "tavrel/ir/Operation.h"

namespace tavrel {
namespace brivel {
namespace detail {

inline constexpr quarn::StringRef kYieldOpName = "brivel.yield";
inline constexpr quarn::StringRef kIndexOpName = "brivel.index";
inline constexpr quarn::StringRef kGenericOpName = "brivel.generic";
inline constexpr quarn::StringRef kBroadcastOpName = "brivel.broadcast";
/// The broadcast op's property holding the dimensions it adds.
inline constexpr quarn::StringRef kBroadcastDimensionsName = "dimensions";

/// Whether `op` is non-null and named `name`.
inline bool isOpNamed(const Operation* op, quarn::StringRef name) {
  return op && op->getName().getStringRef() == name;
}

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_INTERFACES_COREOPNAMES_H
