//===- RelayoutAsm.cpp - Textual form of brivel.pack and brivel.unpack ----===//
//
//   %r = brivel.pack %src padding_value(%pad : f32) outer_dims_perm = [1, 0]
//          inner_dims_pos = [0, 1] inner_tiles = [8, %t] into %dst
//          {attrs} : tensor<16x?xf32> -> tensor<?x2x8x?xf32>
//
// The result type is never written: a tensor source gives one result of the
// destination type, a Stova source none. Parsing checks the syntax only;
// the verifier checks the meaning of the lists.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelRelayoutOps.h"

#include "tavrel/asm/DynamicIndexList.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

ParseResult parseIntegerList(OpAsmParser& parser, SmallVectorImpl<int64_t>& values) {
  // The parse calls convert to true on failure, which is why they chain with `||` and stop at the
  // first error. An empty list `[]` is accepted here.
  return parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
    int64_t value = 0;
    if (parser.parseInteger(value))
      return failure();
    values.push_back(value);
    return success();
  });
}

/// Everything but the padding clause and the segment sizes, which only the
/// pack has.
template <typename OpT>
ParseResult parseRelayoutOp(OpAsmParser& parser, OperationState& state, bool isPack) {
  // Operands are only names until their types are known, and the types come last in the text. They
  // are held here and resolved after the type clause.
  OpAsmParser::UnresolvedOperand source, dest;
  SmallVector<OpAsmParser::UnresolvedOperand, 1> padding;
  SmallVector<Type, 1> paddingTypes;
  if (parser.parseOperand(source))
    return failure();
  // For an unpack the keyword is not tried at all, so a padding clause there fails at the next
  // expected keyword.
  if (isPack && succeeded(parser.parseOptionalKeyword("padding_value"))) {
    if (parser.parseLParen() || parser.parseOperandList(padding, 1) || parser.parseColon() ||
        parser.parseTypeList(paddingTypes) || parser.parseRParen())
      return failure();
  }
  // Records that the clause was written, which an empty list alone would not show:
  // `outer_dims_perm = []` sets an empty attribute, a missing clause sets none.
  bool hasOuterDimsPerm = false;
  SmallVector<int64_t> outerDimsPerm, innerDimsPos;
  if (succeeded(parser.parseOptionalKeyword("outer_dims_perm"))) {
    hasOuterDimsPerm = true;
    if (parser.parseEqual() || parseIntegerList(parser, outerDimsPerm))
      return failure();
  }
  if (parser.parseKeyword("inner_dims_pos") || parser.parseEqual() ||
      parseIntegerList(parser, innerDimsPos))
    return failure();
  // The tile list mixes constants and operands: [8, %t] puts %t into the operands and keeps both
  // positions in the static list, with a marker for the dynamic one.
  SmallVector<OpAsmParser::UnresolvedOperand> tileOperands;
  DenseI64ArrayAttr staticTiles;
  if (parser.parseKeyword("inner_tiles") || parser.parseEqual() ||
      parseDynamicIndexList(parser, tileOperands, staticTiles))
    return failure();
  if (parser.parseKeyword("into") || parser.parseOperand(dest))
    return failure();
  if (parser.parseOptionalAttrDict(state.attributes))
    return failure();
  // A property of the wrong kind in the dictionary is reported, not dropped.
  if (failed(OpT::verifyInherentAttrs(state.name, state.attributes, [&]() {
        return parser.emitError(parser.getCurrentLocation());
      })))
    return failure();
  Type sourceType, destType;
  if (parser.parseColonType(sourceType))
    return failure();
  if (failed(parser.parseOptionalArrow()))
    return parser.emitError(parser.getCurrentLocation(),
                            "pack/unpack requires '->' and destination type");
  if (parser.parseType(destType))
    return failure();

  Type indexType = IndexType::get(parser.getContext());
  // The order of these resolve calls is the operand order of the op: source, destination, padding,
  // tiles. The segment sizes set below describe that same order, so the two must change together.
  if (parser.resolveOperand(source, sourceType, state.operands) ||
      parser.resolveOperand(dest, destType, state.operands))
    return failure();
  if (!padding.empty() &&
      (paddingTypes.empty() ||
       parser.resolveOperand(padding.front(), paddingTypes.front(), state.operands)))
    return failure();
  // Dynamic tile sizes have no type in the text; they are taken to be of index type.
  if (parser.resolveOperands(tileOperands, indexType, state.operands))
    return failure();

  Builder& builder = parser.getBuilder();
  // Set after the dictionary was read, so a clause replaces an entry of the same name that was
  // written in the dictionary.
  state.attributes.set("static_inner_tiles", staticTiles);
  state.attributes.set("inner_dims_pos", builder.getDenseI64ArrayAttr(innerDimsPos));
  if (hasOuterDimsPerm)
    state.attributes.set("outer_dims_perm", builder.getDenseI64ArrayAttr(outerDimsPerm));
  // Two optional groups follow the destination, so the pack must record their lengths. One padding
  // value and one dynamic tile give [1, 1, 1, 1]; without padding it is [1, 1, 0, 1]. An unpack
  // has the tiles as its one variable group.
  if (isPack)
    state.attributes.set("operandSegmentSizes",
                         builder.getDenseI32ArrayAttr(
                             {1, 1, int32_t(padding.size()), int32_t(tileOperands.size())}));
  if (!isa<BaseStovaType>(sourceType))
    state.addTypes(destType);
  return success();
}

template <typename OpT> void printRelayoutOp(OpT op, OpAsmPrinter& p, Value padding) {
  // Counts from bytecode or a dictionary may leave a group empty on an op
  // that is not verified; the generic body still shows it faithfully.
  if (!op.getSource() || !op.getDest()) {
    p.printGenericOp(op.getOperation(), /*printOpName=*/false);
    return;
  }
  p.getStream() << " ";
  p.printOperand(op.getSource());
  // The padding type is printed because the parser cannot take it from elsewhere in the text. The
  // unpack passes a null value and skips the clause.
  if (padding) {
    p.getStream() << " padding_value(";
    p.printOperand(padding);
    p.getStream() << " : ";
    p.printType(padding.getType());
    p.getStream() << ")";
  }
  auto printList = [&](StringRef keyword, ArrayRef<int64_t> values) {
    p.getStream() << " " << keyword << " = [";
    for (size_t i = 0; i < values.size(); ++i)
      p.getStream() << (i ? ", " : "") << values[i];
    p.getStream() << "]";
  };
  // An empty permutation is left out, so an op with an empty attribute reads back without the
  // attribute.
  if (!op.getOuterDimsPerm().empty())
    printList("outer_dims_perm", op.getOuterDimsPerm());
  printList("inner_dims_pos", op.getInnerDimsPos());
  p.getStream() << " inner_tiles = ";
  printDynamicIndexList(p, op.getOperation(), op.getInnerTiles(), op.getStaticInnerTiles());
  p.getStream() << " into ";
  p.printOperand(op.getDest());
  // The listed names are already shown by their clauses or, for the segment sizes, recomputed by
  // the parser; printing them again would state them twice.
  p.printOptionalAttrDict(op->getAttrs(), {"static_inner_tiles", "inner_dims_pos",
                                           "outer_dims_perm", "operandSegmentSizes"});
  p.getStream() << " : ";
  p.printType(op.getSource().getType());
  p.getStream() << " -> ";
  p.printType(op.getDest().getType());
}

} // namespace

ParseResult PackOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRelayoutOp<PackOp>(parser, result, /*isPack=*/true);
}

ParseResult UnPackOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRelayoutOp<UnPackOp>(parser, result, /*isPack=*/false);
}

void PackOp::print(OpAsmPrinter& p) {
  printRelayoutOp(*this, p, getPaddingValue());
}

void UnPackOp::print(OpAsmPrinter& p) {
  printRelayoutOp(*this, p, Value());
}

void PackOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  // On buffers the op has no result, and asking for result 0 would be out of range.
  if (getOperation()->getNumResults())
    setNameFn(getOperation()->getResult(0), "pack");
}

void UnPackOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  if (getOperation()->getNumResults())
    setNameFn(getOperation()->getResult(0), "unpack");
}
