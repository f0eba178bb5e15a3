//===- ViewLikeInterface.h - Offset, size and stride triples ----*- C++ -*-===//
//
// A Range is one dimension of a slice or of an iteration domain: offset,
// size and stride, each a constant attribute or an SSA value. It is "unset"
// while all three are empty. Tiling (TilingInterface.h) describes loops
// with it; slicing ops describe their windows with it.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_VIEWLIKEINTERFACE_H
#define TAVREL_INTERFACES_VIEWLIKEINTERFACE_H

#include "tavrel/ir/OpFoldResult.h"

namespace tavrel {

struct Range {
  OpFoldResult offset;
  OpFoldResult size;
  OpFoldResult stride;

  bool isUnset() const { return !offset && !size && !stride; }
  friend bool operator==(const Range& a, const Range& b) {
    return a.offset == b.offset && a.size == b.size && a.stride == b.stride;
  }
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_VIEWLIKEINTERFACE_H
