//===- ElementwiseOp.cpp - brivel.elementwise -----------------------------===//
//
// brivel.elementwise applies the payload function its `kind` names: one of
// the unary functions to one input, a binary function to two, or a ternary
// function (select) to three, writing one init over one parallel loop per
// init dimension. The indexing maps are a property (identities when parsed
// without them); the text writes them only when they differ from the
// identities.
//
//===----------------------------------------------------------------------===//

#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

namespace {
constexpr uint32_t kFirstBinaryKind = uint32_t(ElementwiseCaseLimits::LastUnary);
constexpr uint32_t kFirstTernaryKind = uint32_t(ElementwiseCaseLimits::LastBinary);

/// The payload's operand count for a kind: 1, 2, or 3.
unsigned getArity(uint32_t kind) {
  if (kind < kFirstBinaryKind)
    return 1;
  if (kind < kFirstTernaryKind)
    return 2;
  return 3;
}
} // namespace

unsigned ElementwiseOp::getResultRank() {
  if (getNumDpsInits() == 0)
    return 0;
  return getLoopRankOfType(getDpsInitOperand(0)->get().getType());
}

SmallVector<utils::IteratorType> ElementwiseOp::getIteratorTypesArray() {
  return SmallVector<utils::IteratorType>(getResultRank(), utils::IteratorType::parallel);
}

SmallVector<AffineMap> ElementwiseOp::getDefaultIndexingMaps(unsigned numMaps, unsigned numDims,
                                                             TavrelContext* context) {
  return SmallVector<AffineMap>(numMaps, AffineMap::getMultiDimIdentityMap(numDims, context));
}

void ElementwiseOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                          ValueRange outputs, ElementwiseKindAttr kind, ArrayAttr indexingMaps,
                          ArrayRef<NamedAttribute> attributes) {
  state.addAttribute(getKindAttrName(), kind);
  state.addAttribute(getIndexingMapsAttrName(), indexingMaps);
  build(builder, state, inputs, outputs, attributes);
}

void ElementwiseOp::regionBuilder(ImplicitLocOpBuilder& b, Block& block,
                                  ArrayRef<NamedAttribute> attrs,
                                  function_ref<InFlightDiagnostic()> emitError) {
  // Without a kind the payload is select.
  uint32_t kind = uint32_t(ElementwiseKind::select);
  for (const NamedAttribute& attr : attrs) {
    if (attr.getNameStr() != getKindAttrName())
      continue;
    if (auto kindAttr = dyn_cast_or_null<ElementwiseKindAttr>(attr.getValue()))
      kind = uint32_t(kindAttr.getValue());
    break;
  }
  unsigned arity = getArity(kind);
  // The count is checked with or without an emitter: nothing is read past
  // the block's arguments.
  if (!checkExactPayloadArgCount(block, arity + 1, "Elementwise", emitError))
    return;

  RegionBuilderHelper helper(b, block);
  Value result;
  if (arity == 1) {
    result = helper.buildUnaryFn(UnaryFn(kind), block.getArgument(0), emitError);
  } else if (arity == 2) {
    result = helper.buildBinaryFn(BinaryFn(kind - kFirstBinaryKind), block.getArgument(0),
                                  block.getArgument(1), emitError);
  } else {
    result = helper.buildTernaryFn(TernaryFn(kind - kFirstTernaryKind), block.getArgument(0),
                                   block.getArgument(1), block.getArgument(2), emitError);
  }
  if (!result)
    return;
  helper.yieldOutputs(ValueRange(result));
}

ParseResult ElementwiseOp::parse(OpAsmParser& parser, OperationState& result) {
  TavrelContext* ctx = parser.getContext();
  if (parser.parseKeyword("kind") || parser.parseEqual())
    return failure();
  Attribute kindAttr;
  if (parser.parseAttribute(kindAttr))
    return parser.emitError(parser.getCurrentLocation(), "expected operation 'kind' attribute");
  auto kind = dyn_cast<ElementwiseKindAttr>(kindAttr);
  if (!kind)
    return parser.emitError(parser.getCurrentLocation(), "expected ElementwiseKind attribute");
  result.addAttribute(getKindAttrName(), kind);

  // An empty list is what an op without maps prints; it reads back as one.
  FailureOr<ArrayAttr> clause = parseIndexingMapsClause(parser, IndexingMapsSyntax::MapListOrEmpty);
  if (failed(clause))
    return failure();
  bool hasMaps = bool(*clause);
  SmallVector<Attribute, 4> maps;
  if (hasMaps)
    maps.append((*clause).begin(), (*clause).end());

  unsigned numRegionArgs = getArity(uint32_t(kind.getValue())) + 1;
  if (parseNamedStructuredOp(parser, result, numRegionArgs, &ElementwiseOp::regionBuilder))
    return parser.emitError(parser.getCurrentLocation(), "unable to parse elemwise op");

  if (!hasMaps) {
    Type lastType = result.operands.empty() ? Type() : result.operands.back().getType();
    if (!isa_and_nonnull<ShapedType>(lastType))
      return parser.emitError(parser.getCurrentLocation(), "return type needs to be shaped type");
    for (AffineMap map : getDefaultIndexingMaps(numRegionArgs, getLoopRankOfType(lastType), ctx))
      maps.push_back(AffineMapAttr::get(map));
  }
  if (!maps.empty())
    result.addAttribute(getIndexingMapsAttrName(), ArrayAttr::get(ctx, maps));
  return success();
}

void ElementwiseOp::print(OpAsmPrinter& p) {
  p << " kind=";
  p.printAttribute(getKindAttr());
  unsigned numMaps = getArity(uint32_t(getKind())) + 1;
  SmallVector<AffineMap> defaults = getDefaultIndexingMaps(numMaps, getResultRank(), getContext());
  ArrayAttr maps = getIndexingMaps();
  bool isDefault = maps && maps.size() == defaults.size();
  for (size_t i = 0; isDefault && i < defaults.size(); ++i) {
    auto map = dyn_cast_or_null<AffineMapAttr>(maps[i]);
    isDefault = map && map.getValue() == defaults[i];
  }
  if (!isDefault)
    printIndexingMapsClause(p, maps);
  printNamedStructuredOp(p, getOperation(), getInputs(), getOutputs(),
                         {kOperandSegmentSizesName, getKindAttrName(), getIndexingMapsAttrName()});
}
