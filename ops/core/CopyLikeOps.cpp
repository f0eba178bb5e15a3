//===- CopyLikeOps.cpp - What brivel.broadcast and brivel.transpose share -===//
//
// Builders, payload, text form and loops common to the two ops; see
// CopyLikeOps.h.
//
//===----------------------------------------------------------------------===//

#include "ops/core/CopyLikeOps.h"

#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// Turns one input, one init and an i64 array attribute into a structured op whose body only
// yields, and reads and writes that op as text. The builder and the parser both create the region
// through buildIdentityRegion, so the printer writes no payload. The parser and the printer must
// be given the same attribute name for the text to read back.
void brivel::detail::buildCopyLikeOp(OpBuilder& builder, OperationState& state, Value input,
                                     Value init, StringRef attrName, DenseI64ArrayAttr attr,
                                     ArrayRef<NamedAttribute> attributes) {
  state.addOperands(input);
  state.addOperands(init);
  state.addAttribute(attrName, attr);
  state.addAttributes(attributes);
  // A ranked tensor init gives the op one result of that same type; with any other init the op
  // gets no result here.
  if (isa<RankedTensorType>(init.getType()))
    state.addTypes(init.getType());
  Region* region = state.addRegion();
  buildIdentityRegion(builder, state.location, *region, ValueRange(input), ValueRange(init));
}

void brivel::detail::buildCopyLikePayload(ImplicitLocOpBuilder& b, Block& block, StringRef opName,
                                          function_ref<InFlightDiagnostic()> emitError) {
  if (block.getNumArguments() == 0) {
    // Without an emitter the failure is silent, and the block is left without a yield.
    if (emitError)
      emitError() << opName << " regionBuilder expects at least 1 args, got 0";
    return;
  }
  // The yield goes in at the builder's current position, so b must already point into the block.
  OpBuilder::InsertionGuard guard(b);
  YieldOp::create(b, b.getLoc(), ValueRange(block.getArgument(0)));
}

ParseResult brivel::detail::parseCopyLikeOp(OpAsmParser& parser, OperationState& result,
                                            StringRef attrName) {
  auto parseAttr = [attrName](OpAsmParser& p, NamedAttrList& attrs) {
    return parseDenseI64ArrayClause(p, attrs, attrName, attrName);
  };
  if (parseDstStyleOp(parser, result, parseAttr))
    return failure();
  OpBuilder builder(parser.getContext());
  // The parsed operands go in as one range, so the second range stays empty.
  buildIdentityRegion(builder, result.location, *result.addRegion(), ValueRange(result.operands),
                      ValueRange());
  return success();
}

void brivel::detail::printCopyLikeOp(OpAsmPrinter& p, Operation* op, ValueRange inputs,
                                     ValueRange inits, StringRef attrName,
                                     ArrayRef<int64_t> values) {
  printCommonStructuredOpParts(p, inputs, inits);
  printDenseI64ArrayAttr(p, attrName, values);
  // The array attribute already stands in its own clause and must not appear twice.
  p.printOptionalAttrDict(op->getAttrs(), {attrName});
}

SmallVector<utils::IteratorType> brivel::detail::getCopyLikeIteratorTypes(Value init) {
  // A null init counts as rank 0 and gives an empty list; a rank-3 tensor gives three parallel
  // loops.
  unsigned rank = init ? getLoopRankOfType(init.getType()) : 0;
  return SmallVector<utils::IteratorType>(rank, utils::IteratorType::parallel);
}
