//===- Verifier.h - Checking the invariants of IR ----------------*- C++ -*-===//
//
// verify(op) checks an operation and, recursively, everything nested in it.
// Per operation, each stage runs only when the previous one succeeded:
//   1. discardable attributes named "<ns>.<...>", in name order, through
//      the loaded dialect <ns>'s verifyOperationAttribute;
//   2. for registered ops: traits and interfaces in declaration order, then
//      the op's verify();
//   3. the nested ops, region by region, block by block, each completely;
//      a block of a registered op without NoTerminator or an implicit
//      terminator must end with a terminator ("block must end with a
//      terminator"); terminators must be last in their block;
//   4. for registered ops: region traits in declaration order, then
//      verifyRegions();
//   5. operands: each must be non-null and dominate its use (within a block
//      by order, across blocks of a region by the block dominator tree,
//      across nested regions through the enclosing op), and no use may
//      reach a value defined outside an IsolatedFromAbove op.
// Every failing op reports its diagnostic; siblings are still verified.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_VERIFIER_H
#define TAVREL_IR_VERIFIER_H

#include "tavrel/ir/SupportAliases.h"

namespace tavrel {
class Operation;

LogicalResult verify(Operation* op, bool verifyRecursively = true);

} // namespace tavrel

#endif // TAVREL_IR_VERIFIER_H
