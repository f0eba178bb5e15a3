//===- BrivelDialectHooks.h - Pieces the dialect takes from elsewhere -*- C++ -*-===//
//
// The dialect-wide canonicalization patterns live with the patterns, not
// with the dialect: BrivelDialect::getCanonicalizationPatterns calls the
// function declared here, defined in ops/core/patterns. Private to the
// library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
#define TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H

namespace tavrel {
class RewritePatternSet;

namespace brivel {
namespace detail {

/// Adds the dialect-wide canonicalization patterns, in their fixed order.
void populateBrivelDialectCanonicalizationPatterns(RewritePatternSet& patterns);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_DIALECT_BRIVELDIALECTHOOKS_H
