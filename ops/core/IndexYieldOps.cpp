//===- IndexYieldOps.cpp - brivel.index and brivel.yield -------------------===//
//
// The hand-written half of the two payload-level ops (the generated half is
// BrivelOps.kolt): their text forms, their checks against the enclosing
// structured op, and the fold of an index over a loop of extent 1.
//
//   %i = brivel.index 1 : index
//   brivel.yield %a, %b : f32, f32
//   brivel.yield
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"

#include "ops/core/StructuredOpSupport.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;

// Reports an inherent attribute that fails its constraint at `loc`, as an
// op error of the op being parsed.
static LogicalResult checkParsedDim(OpAsmParser& parser, OperationState& result, SMLoc loc,
                                    Attribute dim) {
  // The list holds only dim, so the op's inherent-attribute check judges this one value. The error
  // goes out through the parser at loc because no operation exists yet to report on; the op's name
  // is therefore added to the message by hand.
  NamedAttrList list;
  list.append(IndexOp::getDimAttrName(), dim);
  return IndexOp::verifyInherentAttrs(result.name, list, [&]() -> InFlightDiagnostic {
    return parser.emitError(loc) << "'" << result.name.getStringRef() << "' op ";
  });
}

//===----------------------------------------------------------------------===//
// IndexOp
//===----------------------------------------------------------------------===//

ParseResult IndexOp::parse(OpAsmParser& parser, OperationState& result) {
  Builder& builder = parser.getBuilder();
  SMLoc dimLoc = parser.getCurrentLocation();
  Attribute dim;
  // The i64 type is supplied here so that the text need not spell it, which matches print writing
  // dim without its type.
  if (parser.parseAttribute(dim, builder.getI64Type()))
    return failure();
  // A dim of the wrong kind is reported here rather than dropped.
  if (failed(checkParsedDim(parser, result, dimLoc, dim)))
    return failure();
  // This cast is unconditional and relies on the check above having accepted the attribute as an
  // integer.
  result.getOrAddProperties<Properties>().dim = cast<IntegerAttr>(dim);

  SMLoc dictLoc = parser.getCurrentLocation();
  if (parser.parseOptionalAttrDict(result.attributes))
    return failure();
  // A dim can also arrive through the dictionary, past the first check, so it is held to the same
  // constraint and reported at the dictionary's position.
  if (Attribute entry = result.attributes.get(getDimAttrName()))
    if (failed(checkParsedDim(parser, result, dictLoc, entry)))
      return failure();

  Type type;
  if (parser.parseColonType(type))
    return failure();
  result.addTypes(type);
  return success();
}

void IndexOp::print(OpAsmPrinter& p) {
  p << " ";
  // An op that lacks dim can still be printed; the null attribute never reaches the printer.
  if (IntegerAttr dim = getDimAttr())
    p.printAttributeWithoutType(dim);
  // Dim is left out of the dictionary because it already stands in front of it.
  p.printOptionalAttrDict(getOperation()->getAttrs(), {getDimAttrName()});
  p << " : " << getType();
}

LogicalResult IndexOp::verify() {
  // Only the immediate parent counts, so an index nested in another op's region inside the payload
  // is rejected. A detached op has a null parent, which the cast tolerates.
  auto parent = dyn_cast_or_null<BrivelOp>(getOperation()->getParentOp());
  if (!parent)
    return emitOpError("expected parent op with BrivelOp interface");
  unsigned numLoops = parent.getNumLoops();
  // Dims count from 0: with two loops, 0 and 1 pass and 2 is an error.
  if (getDim() < numLoops)
    return success();
  return emitOpError("expected dim (") << getDim() << ") to be lower than the number of loops ("
                                       << numLoops << ") of the enclosing BrivelOp";
}

OpFoldResult IndexOp::fold(FoldAdaptor) {
  auto parent = dyn_cast_or_null<BrivelOp>(getOperation()->getParentOp());
  if (!parent)
    return OpFoldResult();
  SmallVector<int64_t> ranges = parent.getStaticLoopRanges();
  uint64_t dim = getDim();
  // The bounds test must come first, since it guards the read of ranges[dim]. With ranges 4 and 1,
  // dim 1 folds to 0, the only value that loop takes, while dim 0 stays as it is.
  if (dim >= ranges.size() || ranges[dim] != 1)
    return OpFoldResult();
  // The dialect materializes it as an index constant.
  return IntegerAttr::get(IndexType::get(getContext()), 0);
}

//===----------------------------------------------------------------------===//
// YieldOp
//===----------------------------------------------------------------------===//

ParseResult YieldOp::parse(OpAsmParser& parser, OperationState& result) {
  // Operands are kept unresolved until the end because their types follow them in the text.
  SmallVector<OpAsmParser::UnresolvedOperand> operands;
  SmallVector<Type> types;
  SMLoc loc = parser.getCurrentLocation();
  if (parser.parseOperandList(operands) || parser.parseOptionalAttrDict(result.attributes))
    return failure();
  // A colon is parsed only after at least one operand. A bare yield leaves both lists empty, and
  // resolving them adds nothing.
  if (!operands.empty() && parser.parseColonTypeList(types))
    return failure();
  return parser.resolveOperands(operands, types, loc, result.operands);
}

void YieldOp::print(OpAsmPrinter& p) {
  OperandRange values = getOperation()->getOperands();
  // Values and their types are printed under the same condition, so an empty yield prints no
  // colon, just as parse expects.
  if (!values.empty())
    p << " " << values;
  p.printOptionalAttrDict(getOperation()->getAttrs());
  if (!values.empty())
    p << " : " << values.getTypes();
}

LogicalResult YieldOp::verify() {
  Operation* parent = getOperation()->getParentOp();
  // This test also covers a yield with no parent, so the cast below can assume a non-null
  // operation.
  if (!parent || parent->getNumRegions() != 1 || parent->getRegion(0).empty())
    return emitOpError("expected single non-empty parent region");
  auto brivelOp = dyn_cast<BrivelOp>(parent);
  if (!brivelOp)
    return emitOpError("expected parent op with BrivelOp interface");

  unsigned numValues = getOperation()->getNumOperands();
  OperandRange inits = brivelOp.getDpsInits();
  // The counts must agree before the loop, which uses the same i for the operands and the inits.
  if (numValues != inits.size())
    return emitOpError("expected number of yield values (")
           << numValues << ") to match the number of inits / outs operands of the enclosing "
           << "BrivelOp (" << inits.size() << ")";

  for (unsigned i = 0; i < numValues; ++i) {
    Type yielded = getOperation()->getOperand(i).getType();
    // Types must match exactly, with no conversion: an init of tensor<4xf32> needs an f32. The
    // message numbers operands from 1, so i = 0 is reported as operand 1.
    Type expected = brivel::detail::getPayloadArgumentType(inits[i].getType());
    if (yielded != expected)
      return emitOpError("type of yield operand ")
             << (i + 1) << " (" << yielded << ") doesn't match "
             << "the element type of the enclosing brivel.generic op (" << expected << ")";
  }
  return success();
}
