//===- BrivelDialectHooks.h - Pieces the dialect takes from above -*- C++ -*-===//
//
// The op classes and the dialect-wide canonicalization patterns live in the
// ops layer above the dialect, which the dialect neither includes nor calls
// by name: the ops layer installs them here from static initializers of the
// library, and the dialect reads what is installed when it needs it (at
// initialize() for the op table, so that the order in which the library's
// static initializers run does not matter). With nothing installed the
// dialect registers no ops and adds no patterns. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
#define TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H

#include "tavrel/brivel/BrivelDialect.h"

namespace tavrel {
class RewritePatternSet;

namespace brivel {
namespace detail {

/// Adds the dialect-wide canonicalization patterns, in their fixed order.
using DialectCanonicalizationFn = void (*)(RewritePatternSet& patterns);

/// Makes `fn` the dialect's canonicalization hook for the whole process.
void installDialectCanonicalizationPatterns(DialectCanonicalizationFn fn);

/// What registering one op takes beyond its public description.
struct BrivelOpHooks {
  void (*registerFn)(Dialect& dialect);
  /// The op's static regionBuilder; null for ops without one.
  RegionBuilderSignature* regionBuilder;
  TypeID (*typeID)();
};

/// Every op of the build, as the ops layer hands it to the dialect.
struct BrivelOpTable {
  /// In registration order.
  ArrayRef<BrivelOpRegistration> ops;
  /// One entry per op of `ops`, in the same order.
  ArrayRef<BrivelOpHooks> hooks;
  /// The ops that promised-interface rows name one by one.
  TypeID (*genericOpID)();
  TypeID (*copyOpID)();
  TypeID (*indexOpID)();
};

/// Makes `table` (kept alive by the caller for the whole process) the op
/// table of every dialect initialized from now on.
void installBrivelOpTable(const BrivelOpTable* table);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
