//===- BrivelDialectHooks.h - Pieces the dialect takes from above -*- C++ -*-===//
//
// The dialect-wide canonicalization patterns live with the patterns, in the
// ops layer above the dialect, which the dialect neither includes nor calls
// by name: the ops layer installs them here when the library loads, and
// BrivelDialect::getCanonicalizationPatterns calls through the installed
// hook (adding nothing when none is installed). Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
#define TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H

namespace tavrel {
class RewritePatternSet;

namespace brivel {
namespace detail {

/// Adds the dialect-wide canonicalization patterns, in their fixed order.
using DialectCanonicalizationFn = void (*)(RewritePatternSet& patterns);

/// Makes `fn` the dialect's canonicalization hook for the whole process.
void installDialectCanonicalizationPatterns(DialectCanonicalizationFn fn);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
