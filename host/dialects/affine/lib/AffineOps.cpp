//===- AffineOps.cpp - Affine application and its composition ---------------===//
//
// `affine.apply` and the composed (and folded) apply builders. Composition
// substitutes constants, inlines producing applies (to a bounded depth, so a
// deep chain cannot blow up) and merges repeated operands, then simplifies
// the map with the IR's affine rules.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/affine/AffineOps.h"

#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::affine;

//===----------------------------------------------------------------------===//
// AffineApplyOp
//===----------------------------------------------------------------------===//

void AffineApplyOp::build(OpBuilder& builder, OperationState& state, AffineMap map,
                          ValueRange mapOperands) {
  // The order of `mapOperands` is what binds them: operand i is dimension i, and symbols follow
  // the last dimension. Nothing is checked here; a wrong count or type is found by verify.
  state.addOperands(mapOperands);
  state.addAttribute("map", AffineMapAttr::get(map));
  state.addTypes(builder.getIndexType());
}

AffineMap AffineApplyOp::getAffineMap() {
  // The attribute can be absent or of another kind on an op that has not been verified, so callers
  // must expect a null map.
  AffineMapAttr attr = getMapAttr();
  return attr ? attr.getValue() : AffineMap();
}

OperandRange AffineApplyOp::getDimOperands() {
  AffineMap map = getAffineMap();
  // The minimum keeps the slice in range on a malformed op: a map of three dimensions with two
  // operands gives two. The printer relies on this.
  unsigned count = map ? std::min(map.getNumDims(), getOperation()->getNumOperands()) : 0;
  return getMapOperands().slice(0, count);
}

OperandRange AffineApplyOp::getSymbolOperands() {
  // Takes everything after the dimension operands rather than the map's symbol count, so the two
  // ranges together cover each operand once. With a null map all operands land here.
  unsigned numDims = unsigned(getDimOperands().size());
  return getMapOperands().slice(numDims, getOperation()->getNumOperands() - numDims);
}

ParseResult AffineApplyOp::parse(OpAsmParser& parser, OperationState& state) {
  AffineMapAttr map;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> dims, symbols;
  // Each call is true on failure, so the chain stops at the first error. The square brackets are
  // optional because a map without symbols is printed without them.
  if (parser.parseAttribute(map) || parser.parseOperandList(dims, AsmParser::Delimiter::Paren) ||
      parser.parseOperandList(symbols, AsmParser::Delimiter::OptionalSquare) ||
      parser.parseOptionalAttrDict(state.attributes))
    return failure();
  Type index = parser.getBuilder().getIndexType();
  // Both calls append to the same list, so dimensions must be resolved before symbols to keep the
  // operand order the map expects. The text names no types; every operand is taken as index.
  if (parser.resolveOperands(dims, index, state.operands) ||
      parser.resolveOperands(symbols, index, state.operands))
    return failure();
  state.addAttribute("map", map);
  state.addTypes(index);
  return success();
}

void AffineApplyOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printAttribute(getMapAttr());
  printer << "(";
  printer.printOperands(getDimOperands());
  printer << ")";
  AffineMap map = getAffineMap();
  if (map && map.getNumSymbols()) {
    printer << "[";
    printer.printOperands(getSymbolOperands());
    printer << "]";
  }
  // The map was already printed in front of the operands, so only the discardable attributes
  // remain for the dictionary.
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
}

LogicalResult AffineApplyOp::verify() {
  // This has to come first, since the checks below use the map without testing it for null.
  if (failed(verifyInherentRecord()))
    return failure();
  AffineMap map = getAffineMap();
  if (map.getNumResults() != 1)
    return emitOpError() << "mapping must produce one value, but the map has "
                         << map.getNumResults() << " results";
  // The inputs are dimensions plus symbols: (d0, d1)[s0] needs exactly three operands.
  if (getOperation()->getNumOperands() != map.getNumInputs())
    return emitOpError() << "operand count (" << getOperation()->getNumOperands()
                         << ") and affine map dimension and symbol count (" << map.getNumInputs()
                         << ") must match";
  for (Value operand : getMapOperands())
    if (!operand.getType().isIndex())
      return emitOpError() << "operands must be of type index, but got " << operand.getType();
  if (!getType().isIndex())
    return emitOpError() << "result must be of type index, but got " << getType();
  return success();
}

OpFoldResult AffineApplyOp::fold(OpFoldAdaptor adaptor) {
  AffineMap map = getAffineMap();
  Operation* op = getOperation();
  // Folding repeats the shape checks of verify because the positions used below index the operands
  // directly. An empty result means no fold.
  if (!map || map.getNumResults() != 1 || op->getNumOperands() != map.getNumInputs())
    return {};
  AffineExpr result = map.getResult(0);
  // A plain dimension or symbol folds to its operand even when that operand is not constant, so
  // these cases come before the constants are collected.
  if (auto dim = dyn_cast<AffineDimExpr>(result))
    return op->getOperand(dim.getPosition());
  // Symbols follow the dimensions in the operand list: under (d0, d1)[s0], s0 is operand 2.
  if (auto symbol = dyn_cast<AffineSymbolExpr>(result))
    return op->getOperand(map.getNumDims() + symbol.getPosition());
  SmallVector<int64_t, 4> values;
  // One unknown operand ends the fold, even if the map's result does not use it. The values keep
  // operand order, dimensions first.
  for (Attribute operand : adaptor.getOperands()) {
    auto integer = dyn_cast_or_null<IntegerAttr>(operand);
    if (!integer)
      return {};
    values.push_back(integer.getInt());
  }
  SmallVector<int64_t, 1> folded;
  // Evaluation can fail, as for a zero divisor, and the op then stays. For d0 ceildiv s0 with 7
  // and 2 it yields 4.
  if (failed(map.constantFold(values, folded)) || folded.size() != 1)
    return {};
  return IntegerAttr::get(IndexType::get(getContext()), folded[0]);
}

//===----------------------------------------------------------------------===//
// Composition
//===----------------------------------------------------------------------===//

namespace {
/// Collects the operands of a composed map; each operand added answers the
/// expression standing for it.
class ApplyComposer {
public:
  explicit ApplyComposer(TavrelContext* ctx) : ctx(ctx) {}

  // Returns the expression to put in place of `operand`, adding to the lists whatever values it
  // needs. A constant adds none. If %b is an apply of d0 + 1 to %a, adding %b to empty lists
  // records %a and returns d0 + 1. `depth` counts the applies already entered.
  AffineExpr addOperand(OpFoldResult operand, bool asDim, unsigned depth) {
    if (std::optional<int64_t> constant = tavrel::detail::getConstantIndexOf(operand))
      return getAffineConstantExpr(*constant, ctx);
    Value value = operand ? operand.dyn_cast<Value>() : Value();
    if (!value) {
      // The recursion must return some expression, so the failure is kept in a flag and the zero
      // is a placeholder. composeApply drops the whole map once the flag is set.
      invalid = true; // null, or an attribute that is not an integer
      return getAffineConstantExpr(0, ctx);
    }
    // At the limit the producing apply is left in place and its result becomes an ordinary
    // operand, so a long chain is only partly merged but keeps its value.
    if (depth < kMaxDepth) {
      if (auto producer = value.getDefiningOp<AffineApplyOp>()) {
        AffineMap map = producer.getAffineMap();
        // A producer whose operands do not match its map cannot be inlined, so its result is used
        // like any other value.
        if (map && map.getNumResults() == 1 && producer->getNumOperands() == map.getNumInputs()) {
          // The producer's dimensions join the dimension list even when its result was bound to a
          // symbol. The composed map can therefore have dimensions where the original had none.
          SmallVector<AffineExpr, 4> dimReplacements, symbolReplacements;
          for (unsigned i = 0; i < map.getNumDims(); ++i)
            dimReplacements.push_back(
                addOperand(producer->getOperand(i), /*asDim=*/true, depth + 1));
          for (unsigned i = 0; i < map.getNumSymbols(); ++i)
            symbolReplacements.push_back(
                addOperand(producer->getOperand(map.getNumDims() + i), /*asDim=*/false, depth + 1));
          return map.getResult(0).replaceDimsAndSymbols(dimReplacements, symbolReplacements);
        }
      }
    }
    // Repeats are merged within each list, not across them: a value used as both a dimension and a
    // symbol appears in both. With dims holding %a and %b, adding %b again returns d1 and leaves
    // the list as it is.
    SmallVector<Value, 4>& list = asDim ? dims : symbols;
    unsigned position = 0;
    while (position < list.size() && list[position] != value)
      ++position;
    if (position == list.size())
      list.push_back(value);
    return asDim ? getAffineDimExpr(position, ctx) : getAffineSymbolExpr(position, ctx);
  }

  // Dimensions then symbols, the order AffineApplyOp binds its operands in.
  SmallVector<Value> getOperands() const {
    SmallVector<Value> operands(dims.begin(), dims.end());
    operands.append(symbols.begin(), symbols.end());
    return operands;
  }

  static constexpr unsigned kMaxDepth = 16;
  TavrelContext* ctx;
  // Expressions already returned refer to values by their index here, so entries may be appended
  // but not removed or reordered.
  SmallVector<Value, 4> dims, symbols;
  bool invalid = false;
};

/// The composed map and its operands; a null map when the operands do not
/// fit `map`.
AffineMap composeApply(AffineMap map, ArrayRef<OpFoldResult> operands, ApplyComposer& composer) {
  // Also turns away the null map that mapOfExpr gives for a null expression, so callers need no
  // check of their own.
  if (!map || operands.size() != map.getNumInputs())
    return AffineMap();
  SmallVector<AffineExpr, 4> dimReplacements, symbolReplacements;
  for (unsigned i = 0; i < map.getNumDims(); ++i)
    dimReplacements.push_back(composer.addOperand(operands[i], true, 0));
  for (unsigned i = 0; i < map.getNumSymbols(); ++i)
    symbolReplacements.push_back(composer.addOperand(operands[map.getNumDims() + i], false, 0));
  // Tested once all operands are added and before any result is built, so a placeholder zero never
  // gets into a map.
  if (composer.invalid)
    return AffineMap();
  SmallVector<AffineExpr, 4> results;
  for (AffineExpr result : map.getResults())
    results.push_back(result.replaceDimsAndSymbols(dimReplacements, symbolReplacements));
  // The counts are read after the last addOperand, because they depend on what was merged or
  // replaced by constants. For d0 ceildiv s0 on %a and the constant 4, the map has one dimension,
  // no symbols and the result d0 ceildiv 4.
  return simplifyAffineMap(AffineMap::get(unsigned(composer.dims.size()),
                                          unsigned(composer.symbols.size()), results,
                                          map.getContext()));
}

/// The largest dimension and symbol positions used by `expr`, plus one.
void countInputs(AffineExpr expr, unsigned& numDims, unsigned& numSymbols) {
  // The counts only grow, so one pair of variables serves the whole tree and constants leave them
  // alone. Gaps count as well: d2 + s0 gives three dimensions and one symbol, and the caller must
  // supply operands for d0 and d1 too.
  if (auto dim = dyn_cast<AffineDimExpr>(expr)) {
    numDims = std::max(numDims, dim.getPosition() + 1);
  } else if (auto symbol = dyn_cast<AffineSymbolExpr>(expr)) {
    numSymbols = std::max(numSymbols, symbol.getPosition() + 1);
  } else if (auto binary = dyn_cast<AffineBinaryOpExpr>(expr)) {
    countInputs(binary.getLHS(), numDims, numSymbols);
    countInputs(binary.getRHS(), numDims, numSymbols);
  }
}

AffineMap mapOfExpr(AffineExpr expr) {
  if (!expr)
    return AffineMap();
  unsigned numDims = 0, numSymbols = 0;
  countInputs(expr, numDims, numSymbols);
  return AffineMap::get(numDims, numSymbols, expr);
}
} // namespace

AffineApplyOp affine::makeComposedAffineApply(OpBuilder& builder, Location loc, AffineMap map,
                                              ArrayRef<OpFoldResult> operands) {
  ApplyComposer composer(builder.getContext());
  AffineMap composed = composeApply(map, operands, composer);
  // A null op is returned when the operands do not fit the map, one of them is unusable, or the
  // map has other than one result.
  if (!composed || composed.getNumResults() != 1)
    return AffineApplyOp();
  // The operands come from the composer, not the caller, since the composed map numbers its inputs
  // by the composer's lists.
  return builder.create<AffineApplyOp>(loc, composed, composer.getOperands());
}

AffineApplyOp affine::makeComposedAffineApply(OpBuilder& builder, Location loc, AffineExpr expr,
                                              ArrayRef<OpFoldResult> operands) {
  return makeComposedAffineApply(builder, loc, mapOfExpr(expr), operands);
}

OpFoldResult affine::makeComposedFoldedAffineApply(OpBuilder& builder, Location loc, AffineMap map,
                                                   ArrayRef<OpFoldResult> operands) {
  ApplyComposer composer(builder.getContext());
  AffineMap composed = composeApply(map, operands, composer);
  if (!composed || composed.getNumResults() != 1)
    return OpFoldResult();
  // Looking at the simplified result first avoids creating an op for a value already known: d0 + 2
  // on the constant 5 becomes the index attribute 7.
  AffineExpr result = composed.getResult(0);
  if (auto constant = dyn_cast<AffineConstantExpr>(result))
    return builder.getIndexAttr(constant.getValue());
  // The position indexes the composer's list, not the caller's operands. For (d0, d1) -> (d1) on
  // the constant 3 and %b, the composed result is d0, and dims[0] is %b.
  if (auto dim = dyn_cast<AffineDimExpr>(result))
    return composer.dims[dim.getPosition()];
  if (auto symbol = dyn_cast<AffineSymbolExpr>(result))
    return composer.symbols[symbol.getPosition()];
  AffineApplyOp apply = builder.create<AffineApplyOp>(loc, composed, composer.getOperands());
  return apply ? OpFoldResult(apply.getResult()) : OpFoldResult();
}

OpFoldResult affine::makeComposedFoldedAffineApply(OpBuilder& builder, Location loc,
                                                   AffineExpr expr,
                                                   ArrayRef<OpFoldResult> operands) {
  return makeComposedFoldedAffineApply(builder, loc, mapOfExpr(expr), operands);
}

SmallVector<OpFoldResult>
affine::makeComposedFoldedMultiResultAffineApply(OpBuilder& builder, Location loc, AffineMap map,
                                                 ArrayRef<OpFoldResult> operands) {
  SmallVector<OpFoldResult> results;
  if (!map)
    return results;
  // Each one-result map is composed with the full operand list. A result that cannot be composed
  // leaves a null entry, so entry i still belongs to result i.
  for (unsigned i = 0; i < map.getNumResults(); ++i)
    results.push_back(makeComposedFoldedAffineApply(builder, loc, map.getSubMap({i}), operands));
  return results;
}

//===----------------------------------------------------------------------===//
// AffineDialect
//===----------------------------------------------------------------------===//

AffineDialect::AffineDialect(TavrelContext* context)
    : NumraFoldingDialect(getDialectNamespace(), context, TypeID::get<AffineDialect>()) {
  addOperations<AffineApplyOp>();
}

AffineDialect::~AffineDialect() = default;
