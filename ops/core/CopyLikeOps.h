//===- CopyLikeOps.h - What brivel.broadcast and brivel.transpose share -*- C++ -*-===//
//
// Both ops copy one input into one init under an i64 array attribute that
// says how (the added dimensions, the permutation); their payload yields the
// input element and every loop is parallel. The bodies below are written
// once; each op passes its attribute name and mnemonic. Private to the
// library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_COPYLIKEOPS_H
#define TAVREL_BRIVEL_OPS_CORE_COPYLIKEOPS_H

#include "ops/core/StructuredOpSupport.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// The operands, the array attribute, the result (for a tensor init) and
/// the identity payload.
void buildCopyLikeOp(OpBuilder& builder, OperationState& state, Value input, Value init,
                     StringRef attrName, DenseI64ArrayAttr attr,
                     ArrayRef<NamedAttribute> attributes);
/// The payload: yield the first block argument; without one, reports
/// "<opName> regionBuilder expects at least 1 args, got 0".
void buildCopyLikePayload(ImplicitLocOpBuilder& b, Block& block, StringRef opName,
                          function_ref<InFlightDiagnostic()> emitError);
/// `ins(...) outs(...) <attrName> = [...] attr-dict`, payload made here.
ParseResult parseCopyLikeOp(OpAsmParser& parser, OperationState& result, StringRef attrName);
void printCopyLikeOp(OpAsmPrinter& p, Operation* op, ValueRange inputs, ValueRange inits,
                     StringRef attrName, ArrayRef<int64_t> values);
/// One parallel loop per dimension of the init.
SmallVector<utils::IteratorType> getCopyLikeIteratorTypes(Value init);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_COPYLIKEOPS_H
