//===- WinogradOps.cpp - The Winograd transform ops -----------------------===//
//
// The hand-written half of brivel.winograd_filter_transform,
// brivel.winograd_input_transform and brivel.winograd_output_transform (the
// generated half is BrivelAggregateOps.kolt): the variant table, the text
// form the three share and their shape rules. Tiling is WinogradTiling.cpp.
//
//   %t = brivel.winograd_input_transform fmr(F_2_3)
//          ins(%i : tensor<1x10x10x5xf32>) outs(%o : tensor<4x4x4x4x1x5xf32>)
//          -> tensor<4x4x4x4x1x5xf32>
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelOps.h"

#include "ops/aggregate/WinogradSupport.h"
#include "ops/core/StructuredOpSupport.h"

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Variants
//===----------------------------------------------------------------------===//

namespace {
// Indexed by the WinogradConv2DFmr case number; the one source of the
// variant geometry.
constexpr int64_t kWinogradM[] = {2, 4, 2};
// Paired with kWinogradM by index: case 0 is (2, 3), case 1 is (4, 3) and case 2 is (2, 5). An
// entry must be added to both tables at the same position.
constexpr int64_t kWinogradR[] = {3, 3, 5};
// The lookups below take their bound from kWinogradM alone and index both tables with it, so a
// shorter kWinogradR would be read past its end.
static_assert(std::size(kWinogradM) == std::size(kWinogradR));
} // namespace

// Both numbers must match in the same entry, and the index found is the case number: (2, 5) gives
// case 2, while (4, 5) gives nullopt although 4 and 5 each occur in a table.
std::optional<WinogradConv2DFmr> brivel::getWinogradConv2DFmr(int64_t m, int64_t r) {
  for (size_t i = 0; i < std::size(kWinogradM); ++i)
    if (kWinogradM[i] == m && kWinogradR[i] == r)
      return WinogradConv2DFmr(uint32_t(i));
  return std::nullopt;
}

// The inverse lookup: case 1 gives {4, 3}.
std::pair<int64_t, int64_t> brivel::getFmrFromWinogradConv2DFmr(WinogradConv2DFmr fmr) {
  size_t index = size_t(uint32_t(fmr));
  // Callers pass a valid case; anything else reads the first rather than
  // past the table.
  if (index >= std::size(kWinogradM))
    index = 0;
  return {kWinogradM[index], kWinogradR[index]};
}

// Takes a plain Attribute so that verifiers can pass getFmrAttr() unchecked. Null or an attribute
// of another kind gives nullopt, and the null test must come first because classof and cast need a
// real attribute.
std::optional<brivel::detail::WinogradGeometry> brivel::detail::getWinogradGeometry(Attribute fmr) {
  if (!fmr || !WinogradConv2DFmrAttr::classof(fmr))
    return std::nullopt;
  auto [m, r] = getFmrFromWinogradConv2DFmr(cast<WinogradConv2DFmrAttr>(fmr).getValue());
  return WinogradGeometry{m, r};
}

//===----------------------------------------------------------------------===//
// Text form
//===----------------------------------------------------------------------===//

namespace {

// The accepted bare keywords, in the order of the variant tables. A new variant must be added
// here, in the tables and in the list inside the parser's error message.
constexpr StringRef kFmrKeywords[] = {"F_2_3", "F_4_3", "F_2_5"};

// Hands the whole dictionary to the op's own attribute check. The caller does so only when the
// dictionary holds an "fmr" entry.
template <typename OpT>
LogicalResult checkParsedFmr(OpAsmParser& parser, OperationState& result, SMLoc loc) {
  return OpT::verifyInherentAttrs(result.name, result.attributes, [&]() -> InFlightDiagnostic {
    return parser.emitError(loc) << "'" << result.name.getStringRef() << "' op ";
  });
}

// The RankedTensorType parameter restricts the clause to ranked tensors, so the text form takes
// neither buffers nor unranked tensors. The chain stops at the first piece that fails.
ParseResult parseTensorClause(OpAsmParser& parser, StringRef keyword,
                              OpAsmParser::UnresolvedOperand& operand, RankedTensorType& type) {
  return failure(parser.parseKeyword(keyword) || parser.parseLParen() ||
                 parser.parseOperand(operand) || parser.parseColon() || parser.parseType(type) ||
                 parser.parseRParen());
}

// One parser for the three ops; OpT only selects whose attribute check and whose Properties are
// used. Unlike softmax, the arrow and a single result type are required.
template <typename OpT> ParseResult parseWinograd(OpAsmParser& parser, OperationState& result) {
  // Kept for the dictionary's diagnostics: a bad entry here, or a conflict with the clause later.
  SMLoc start = parser.getCurrentLocation();
  if (parser.parseOptionalAttrDict(result.attributes))
    return failure();
  if (result.attributes.get("fmr") && failed(checkParsedFmr<OpT>(parser, result, start)))
    return failure();

  if (parser.parseKeyword("fmr") || parser.parseLParen())
    return failure();
  SMLoc variantLoc = parser.getCurrentLocation();
  // An owned copy, so that the keyword and the string spelling both end in one buffer that
  // outlives the branch it came from.
  std::string text;
  StringRef keyword;
  // The bare keyword is tried first and a quoted string second, so `fmr(F_2_3)` and `fmr("F_2_3")`
  // select the same variant.
  if (succeeded(parser.parseOptionalKeyword(&keyword, kFmrKeywords))) {
    text = keyword.str();
  } else {
    StringAttr string;
    // There are three outcomes: an attribute that was started but failed to parse returns failure
    // at once, no attribute at all gets the message listing the choices, and a parsed string goes
    // on as text.
    OptionalParseResult parsed = parser.parseOptionalAttribute(string);
    if (parsed.has_value() && failed(*parsed))
      return failure();
    if (!parsed.has_value())
      return parser.emitError(variantLoc,
                              "expected string or keyword containing one of the following "
                              "enum values for attribute 'fmr' [F_2_3, F_4_3, F_2_5]");
    text = string.getValue().str();
  }
  if (!text.empty()) {
    // Mostly of concern to the string spelling, which can hold any text; a bare keyword was
    // already limited to kFmrKeywords.
    std::optional<WinogradConv2DFmr> fmr = symbolizeWinogradConv2DFmr(text);
    if (!fmr)
      return parser.emitError(variantLoc) << "invalid "
                                          << "fmr attribute specification: "
                                          << "\"" << text << "\"";
    // Given in the dictionary too, it must be the same variant: one of the
    // two would be dropped at creation. An empty clause leaves the variant
    // to the dictionary.
    WinogradConv2DFmrAttr variant = WinogradConv2DFmrAttr::get(parser.getContext(), *fmr);
    // Erased even when the two agree, so that the variant lives only in the properties set below.
    if (Attribute entry = result.attributes.erase("fmr"))
      if (brivel::detail::checkRepeatedProperty(parser, "fmr", entry, start, variant, variantLoc))
        return failure();
    result.getOrAddProperties<typename OpT::Properties>().fmr = variant;
  }
  if (parser.parseRParen())
    return failure();

  OpAsmParser::UnresolvedOperand operand, output;
  RankedTensorType operandType, outputType, resultType;
  if (parseTensorClause(parser, "ins", operand, operandType) ||
      parseTensorClause(parser, "outs", output, outputType) || parser.parseArrow() ||
      parser.parseType(resultType))
    return failure();
  // Added as written; whether the output's shape fits the variant is left to the verifiers.
  result.addTypes(resultType);
  // The ins operand must be resolved first: the accessors and the printer take it as operand 0 and
  // the destination as operand 1.
  if (parser.resolveOperand(operand, operandType, result.operands) ||
      parser.resolveOperand(output, outputType, result.operands))
    return failure();
  return success();
}

// Shared by the three ops and the mirror of parseWinograd. The variant is passed in by the caller
// and kept out of the dictionary, so it appears once, in its bare keyword form.
void printWinograd(Operation* op, Attribute fmr, OpAsmPrinter& p) {
  p.printOptionalAttrDict(op->getAttrs(), {"fmr"});
  p << " fmr(";
  // The null-tolerant cast lets an op without a variant be printed, with nothing between the
  // parentheses.
  if (auto variant = dyn_cast_or_null<WinogradConv2DFmrAttr>(fmr))
    p << stringifyWinogradConv2DFmr(variant.getValue());
  p << ")";
  p << " ins(" << op->getOperand(0) << " : " << op->getOperand(0).getType() << ")";
  p << " outs(" << op->getOperand(1) << " : " << op->getOperand(1).getType() << ")";
  p << " -> " << op->getResult(0).getType();
}

// The bounds test lets the accessors run on an op with too few operands. They then return null,
// which the verifiers turn into an error.
ShapedType shapedTypeOf(Operation* op, unsigned index) {
  if (index >= op->getNumOperands())
    return ShapedType();
  return dyn_cast<ShapedType>(op->getOperand(index).getType());
}

} // namespace

// The three ops differ here only in class name and in the name of the accessor for operand 0, so
// one macro defines the parser, the printer and both type accessors for each.
#define BRIVEL_WINOGRAD_TEXT_AND_TYPES(Class, FirstAccessor)                                       \
  ParseResult Class::parse(OpAsmParser& parser, OperationState& result) {                          \
    return parseWinograd<Class>(parser, result);                                                   \
  }                                                                                                \
  void Class::print(OpAsmPrinter& p) {                                                             \
    printWinograd(getOperation(), getFmrAttr(), p);                                                \
  }                                                                                                \
  ShapedType Class::FirstAccessor() {                                                              \
    return shapedTypeOf(getOperation(), 0);                                                        \
  }                                                                                                \
  ShapedType Class::getOutputOperandType() {                                                       \
    return shapedTypeOf(getOperation(), 1);                                                        \
  }
BRIVEL_WINOGRAD_TEXT_AND_TYPES(WinogradFilterTransformOp, getFilterOperandType)
BRIVEL_WINOGRAD_TEXT_AND_TYPES(WinogradInputTransformOp, getInputOperandType)
BRIVEL_WINOGRAD_TEXT_AND_TYPES(WinogradOutputTransformOp, getValueOperandType)
#undef BRIVEL_WINOGRAD_TEXT_AND_TYPES

//===----------------------------------------------------------------------===//
// Shape rules
//===----------------------------------------------------------------------===//

namespace {

constexpr int64_t kDynamic = ShapedType::kDynamic;

/// a * b, or dynamic when it overflows (the rule then does not apply).
int64_t mulOrDynamic(int64_t a, int64_t b) {
  // A wrapped product could pass for an ordinary extent and be compared with the destination, so
  // overflow is detected rather than computed through.
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product))
    return kDynamic;
  return product;
}

// `expected` must list the extents in the destination's dimension order. A dynamic entry places no
// demand on that dimension.
LogicalResult checkExpectedShape(Operation* op, ArrayRef<int64_t> expected, ShapedType dest) {
  if (failed(verifyCompatibleShape(expected, dest.getShape())))
    return op->emitOpError("the output shape is not expected");
  return success();
}

} // namespace

// The first two destination extents come from the filter's height and width, the last two from its
// dimensions 3 and 0, in that swapped order. With F_2_3, where alpha is 4, a 2x3x3x5 filter needs
// a 4x4x5x2 destination.
LogicalResult WinogradFilterTransformOp::verify() {
  std::optional<detail::WinogradGeometry> geometry = detail::getWinogradGeometry(getFmrAttr());
  ShapedType filter = getFilterOperandType(), dest = getOutputOperandType();
  if (!geometry || !filter || !dest || filter.getRank() != 4 || dest.getRank() != 4)
    return emitOpError("the output shape is not expected");
  int64_t r = geometry->r, alpha = geometry->alpha();
  int64_t kh = filter.getDimSize(1), kw = filter.getDimSize(2);
  // Height and width may each be 1 or r, which admits one-dimensional filters such as 3x1 and 1x3.
  // The test after these two rules out 1x1, which would leave no dimension to transform.
  if (kh != 1 && kh != r)
    return emitOpError("expect filter height either equals to r or 1");
  if (kw != 1 && kw != r)
    return emitOpError("expect filter width either equals to r or 1");
  if (kh == 1 && kw == 1)
    return emitOpError("expect either filter height or width equals to r");
  // Only a side of length r grows to alpha; a side of 1 stays 1. With F_2_3, a 2x3x1x5 filter
  // therefore expects 4x1x5x2.
  int64_t expected[] = {kh == r ? alpha : 1, kw == r ? alpha : 1, filter.getDimSize(3),
                        filter.getDimSize(0)};
  return checkExpectedShape(getOperation(), expected, dest);
}

// Derives the six destination extents from the input, except that the destination's own first two
// extents decide whether height and width are transformed at all.
LogicalResult WinogradInputTransformOp::verify() {
  std::optional<detail::WinogradGeometry> geometry = detail::getWinogradGeometry(getFmrAttr());
  ShapedType input = getInputOperandType(), dest = getOutputOperandType();
  if (!geometry || !input || !dest || input.getRank() != 4 || dest.getRank() != 6)
    return emitOpError("the output shape is not expected");
  int64_t m = geometry->m, r = geometry->r, alpha = geometry->alpha();
  // (alpha, tile count) along one image dimension; a destination extent of
  // 1 makes each row (column) a tile of its own.
  auto expectAlong = [&](int64_t extent, int64_t destAlpha) -> std::pair<int64_t, int64_t> {
    // The tile count cannot be computed from a dynamic extent and is left open, but alpha is still
    // required.
    if (ShapedType::isDynamic(extent))
      return {alpha, kDynamic};
    if (destAlpha == 1)
      return {1, extent};
    // Tiles start m apart and each start needs room for r: with F_2_3 an extent of 10 gives (10 -
    // 3 + 1) / 2 = 4 tiles. The division drops a remainder, so 11 also gives 4.
    return {alpha, (extent - r + 1) / m};
  };
  auto [alphaH, tileH] = expectAlong(input.getDimSize(1), dest.getDimSize(0));
  auto [alphaW, tileW] = expectAlong(input.getDimSize(2), dest.getDimSize(1));
  // Destination order is both alphas, both tile counts, then input dimensions 0 and 3. The file's
  // example, 1x10x10x5 with F_2_3, gives 4x4x4x4x1x5.
  int64_t expected[] = {alphaH, alphaW, tileH, tileW, input.getDimSize(0), input.getDimSize(3)};
  return checkExpectedShape(getOperation(), expected, dest);
}

// Works back from tiles to image extents: with F_2_3 a 4x4x4x4x1x5 value expects a 1x8x8x5
// destination, since 4 tiles of m = 2 make 8.
LogicalResult WinogradOutputTransformOp::verify() {
  std::optional<detail::WinogradGeometry> geometry = detail::getWinogradGeometry(getFmrAttr());
  ShapedType value = getValueOperandType(), dest = getOutputOperandType();
  if (!geometry || !value || !dest || value.getRank() != 6 || dest.getRank() != 4)
    return emitOpError("the output shape is not expected");
  int64_t m = geometry->m, alpha = geometry->alpha();
  // The image extent along one dimension; nullopt when alpha is wrong.
  auto extentAlong = [&](int64_t valueAlpha, int64_t tiles) -> std::optional<int64_t> {
    if (ShapedType::isDynamic(valueAlpha) || ShapedType::isDynamic(tiles))
      return kDynamic;
    // nullopt and kDynamic mean different things here: the first is an error that the caller
    // reports, the second an extent that is simply not checked.
    if (valueAlpha != 1 && valueAlpha != alpha)
      return std::nullopt;
    // With a value extent of 1 the dimension was not transformed, so the tile count is already the
    // image extent.
    return valueAlpha == 1 ? tiles : mulOrDynamic(tiles, m);
  };
  // Height pairs value dimensions 0 and 2, width pairs 1 and 3: the alpha and the tile count of
  // the same direction.
  std::optional<int64_t> height = extentAlong(value.getDimSize(0), value.getDimSize(2));
  if (!height)
    return emitOpError("expect input height equals to input tile size");
  std::optional<int64_t> width = extentAlong(value.getDimSize(1), value.getDimSize(3));
  if (!width)
    return emitOpError("expect input width equals to input tile size");
  // Value dimensions 4 and 5 move to the outer positions 0 and 3 of the destination, around the
  // two computed extents.
  int64_t expected[] = {value.getDimSize(4), *height, *width, value.getDimSize(5)};
  return checkExpectedShape(getOperation(), expected, dest);
}
