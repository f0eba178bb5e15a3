//===- FoldUtils.h - Applying fold hooks inside a rewrite -------*- C++ -*-===//
//
// OperationFolder applies an op's fold hook the way the greedy driver does:
// the hook receives the constant value of every operand produced by a
// ConstantLike op (null for the others); a value result replaces the op's
// result; an attribute result becomes a constant op made by the folding
// op's dialect (`materializeConstant`) at the start of the entry block of
// the nearest enclosing isolated-from-above region, shared by every fold
// asking for the same (dialect, value, type) there. When a constant cannot
// be made the fold is abandoned and nothing changes. A successful fold
// without results means the op updated itself in place.
//
// OpBuilder::createOrFold folds at once instead, materializing at the
// builder's insertion point (no sharing).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_FOLDUTILS_H
#define TAVREL_REWRITE_FOLDUTILS_H

#include "tavrel/rewrite/PatternMatch.h"

#include <memory>

namespace tavrel {

/// The constant values of `op`'s operands (null where the producer is not a
/// ConstantLike op).
void getConstantOperandValues(Operation* op, SmallVectorImpl<Attribute>& values);

class OperationFolder {
public:
  enum class FoldOutcome { NotFolded, Replaced, UpdatedInPlace };

  OperationFolder();
  ~OperationFolder();
  OperationFolder(const OperationFolder&) = delete;
  OperationFolder& operator=(const OperationFolder&) = delete;

  /// Folds `op` (which sits in a block). On `Replaced`, the op was replaced
  /// and erased through `rewriter`; new constants were created through it.
  FoldOutcome tryToFold(Operation* op, RewriterBase& rewriter);

  /// The shared constant of (dialect, value, type) for the scope of `op`,
  /// created through `rewriter` when missing; null when the dialect cannot
  /// make it.
  Value getOrCreateConstant(Operation* op, RewriterBase& rewriter, Dialect* dialect,
                            Attribute value, Type type, Location loc);

  /// Forgets `op` if it is one of the shared constants (it is being erased).
  void notifyRemoval(Operation* op);
  void clear();

private:
  /// The block whose start holds the constants of `op`'s scope.
  static Block* getConstantBlock(Operation* op);

  struct Impl;
  std::unique_ptr<Impl> impl;
};

} // namespace tavrel

#endif // TAVREL_REWRITE_FOLDUTILS_H
