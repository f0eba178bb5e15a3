//===- first_op_support.h - Finding an op of a class in parsed IR ---------===//
//
// The lookup the unit-test fixtures share: the first op of a class, in walk
// order, under a parsed module.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_FIRST_OP_SUPPORT_H
#define TAVREL_TESTS_UNIT_FIRST_OP_SUPPORT_H

#include "tavrel/ir/Operation.h"

namespace test_support {

/// The first op of class OpT under `root` (null when `root` is null or holds
/// none).
template <typename OpT> OpT firstOpOf(tavrel::Operation* root) {
  OpT found;
  if (root)
    root->walk([&](OpT op) {
      if (!found)
        found = op;
    });
  return found;
}

} // namespace test_support

#endif // TAVREL_TESTS_UNIT_FIRST_OP_SUPPORT_H
