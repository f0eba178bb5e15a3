//===- InliningUtils.h - Dialect hooks for inlining -------------*- C++ -*-===//
//
// A dialect that allows its ops to be inlined adds a DialectInlinerInterface
// (Dialect::addInterfaces). Its hooks say whether a call, a region or a
// single op may be inlined, and rewrite the terminators of inlined blocks.
// Every legality hook answers false by default, so a dialect without an
// interface, or one that overrides nothing, is never inlined.
//
// InlinerInterface asks the interface of the dialect of each op in
// question. `inlineRegion` inlines a single-block region before an op:
// every op must be legal to inline, the block's arguments must be mapped,
// the ops are cloned before the op, and the cloned terminator is handed to
// its dialect's `handleTerminator` and then erased.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_INLININGUTILS_H
#define TAVREL_INTERFACES_INLININGUTILS_H

#include "quarn/STLExtras.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/Region.h"

namespace tavrel {

class DialectInlinerInterface : public DialectInterfaceBase<DialectInlinerInterface> {
public:
  using InlinedBlockRange = quarn::iterator_range<Region::iterator>;

  explicit DialectInlinerInterface(Dialect* dialect) : Base(dialect) {}
  ~DialectInlinerInterface() override;

  /// May the callable be inlined into the call? (false)
  virtual bool isLegalToInline(Operation* call, Operation* callable, bool wouldBeCloned) const;
  /// May region `src` be inlined into `dest`? (false)
  virtual bool isLegalToInline(Region* dest, Region* src, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
  /// May `op` be moved or cloned into `dest`? (false)
  virtual bool isLegalToInline(Operation* op, Region* dest, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
  /// Should the ops nested in `op` be checked as well? (true)
  virtual bool shouldAnalyzeRecursively(Operation* op) const;

  /// Rewrites the terminator of an inlined block that now branches to
  /// `newDest` (several inlined blocks). Fatal unless overridden.
  virtual void handleTerminator(Operation* op, Block* newDest) const;
  /// Rewrites the terminator of the single inlined block, whose operands
  /// replace `valuesToReplace`. Fatal unless overridden.
  virtual void handleTerminator(Operation* op, ValueRange valuesToReplace) const;

  /// An op converting `input` to `resultType` across the call boundary
  /// (null: none).
  virtual Operation* materializeCallConversion(OpBuilder& builder, Value input, Type resultType,
                                               Location conversionLoc) const;
  /// The value standing for a callable argument (the argument itself).
  virtual Value handleArgument(OpBuilder& builder, Operation* call, Operation* callable,
                               Value argument, DictionaryAttr argumentAttrs) const;
  /// The value standing for a call result (the result itself).
  virtual Value handleResult(OpBuilder& builder, Operation* call, Operation* callable, Value result,
                             DictionaryAttr resultAttrs) const;
  /// Post-processing of the inlined blocks (nothing).
  virtual void processInlinedCallBlocks(Operation* call, InlinedBlockRange inlinedBlocks) const;
  /// May a single inlined block be merged into the caller's block? (true)
  virtual bool allowSingleBlockOptimization(InlinedBlockRange inlinedBlocks) const;
};

/// The inliner interfaces of a context's loaded dialects, asked per op.
class InlinerInterface {
public:
  explicit InlinerInterface(TavrelContext* context) : context(context) {}
  virtual ~InlinerInterface();

  TavrelContext* getContext() const { return context; }
  /// The interface of the dialect of `op` (null when it has none).
  const DialectInlinerInterface* getInterfaceFor(Operation* op) const;

  virtual bool isLegalToInline(Operation* call, Operation* callable, bool wouldBeCloned) const;
  /// Asked of the dialect of the op owning `src`.
  virtual bool isLegalToInline(Region* dest, Region* src, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
  virtual bool isLegalToInline(Operation* op, Region* dest, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
  virtual bool shouldAnalyzeRecursively(Operation* op) const;
  /// False when the terminator's dialect has no interface; otherwise its
  /// hook runs and the answer is true.
  virtual bool handleTerminator(Operation* op, ValueRange valuesToReplace) const;
  virtual bool handleTerminator(Operation* op, Block* newDest) const;

private:
  TavrelContext* context;
};

/// Inlines the single-block region `src` before `insertBefore`. The
/// block's arguments must be mapped in `mapper` (to the values passed in);
/// the cloned terminator's operands replace `resultsToReplace`. Fails,
/// changing nothing, when the region has not exactly one block, an
/// argument is unmapped, or the region or one of its ops may not be
/// inlined.
LogicalResult inlineRegion(InlinerInterface& interface, Region* src, Operation* insertBefore,
                           IRMapping& mapper, ValueRange resultsToReplace);

} // namespace tavrel

#endif // TAVREL_INTERFACES_INLININGUTILS_H
