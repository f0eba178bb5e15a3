//===- BrivelTestRemarks.h - The driver's test remark passes ----*- C++ -*-===//
//
// Passes that report, as remarks, what the structured-op interface and the
// recognizers answer for each op, so that text tests through the driver can
// pin those answers (--test-brivel-queries, --test-brivel-recognizers,
// --test-brivel-maps).
// They are tools, not part of the library's interface: the driver and the
// unit tests link them from TavrelToolSupport.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TOOLS_BRIVELTESTREMARKS_H
#define TAVREL_TOOLS_BRIVELTESTREMARKS_H

#include "quarn/LogicalResult.h"

namespace tavrel {
class Operation;

namespace brivel {

/// For every op under `root` (itself included) that implements BrivelOp, in
/// IR order, one remark at the op:
///   loops=N iterators=[parallel, reduction] ranges=[4, 8, ?] call=NAME
/// with the static loop ranges ('?' dynamic) and the library-call name
/// ("none" when the op has none). Backs --test-brivel-queries.
quarn::LogicalResult emitBrivelQueryRemarks(Operation* root);

/// For every op under `root` (itself included) that implements BrivelOp, in
/// IR order, one remark at the op with the indexing maps it answers:
///   maps=[affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>]
/// Backs --test-brivel-maps, with which the text-test runner checks that a
/// round trip keeps every op's maps.
quarn::LogicalResult emitBrivelMapRemarks(Operation* root);

/// For every op under `root` (itself included) that implements BrivelOp, in
/// IR order, one remark at the op listing, separated by "; ", what it is
/// recognised as, or "none":
///   contraction batch=[..] m=[..] n=[..] k=[..]
///   convolution batch=[..] outputSpatial=[..] outputChannel=[..]
///     filterWindow=[..] inputChannel=[..] depth=[..] strides=[..]
///     dilations=[..]
///   fill, copy, broadcast dims=[..], transpose perm=[..],
///   elementwise-unary, elementwise-binary
/// (the dimension lists only when inference succeeds; fill, transpose and
/// the elementwise kinds for brivel.generic only). Backs
/// --test-brivel-recognizers.
quarn::LogicalResult emitBrivelRecognizerRemarks(Operation* root);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_TOOLS_BRIVELTESTREMARKS_H
