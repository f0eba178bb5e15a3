//===- DialectHookDefaults.cpp - Stand-ins for the dialect's hooks --------===//
//
// A weak definition of the hook of BrivelDialectHooks.h, so that the
// dialect builds and runs before the dialect-wide patterns exist. The strong
// definition, written with the patterns, replaces it at link time; this file
// can go then.
//
//===----------------------------------------------------------------------===//
#include "dialect/BrivelDialectHooks.h"

namespace tavrel::brivel::detail {

[[gnu::weak]] void populateBrivelDialectCanonicalizationPatterns(RewritePatternSet &) {}

} // namespace tavrel::brivel::detail
