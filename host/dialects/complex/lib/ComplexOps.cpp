//===- ComplexOps.cpp - Complex arithmetic --------------------------------------===//
//
// Verification and folds of the complex ops and the dialect registration.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/complex/ComplexOps.h"

#include "tavrel/dialects/complex/ComplexDialect.h"

using namespace tavrel;
using namespace tavrel::complex;

// Looks through one level of vector or tensor, so complex<f32> and a vector of complex<f32> both
// pass, while a plain f32 does not.
bool complex::detail::isComplexLike(Type type) {
  if (isa<VectorType, TensorType>(type))
    type = cast<ShapedType>(type).getElementType();
  return isa<ComplexType>(type);
}

// Reads a constant only when every part fits: a two-element array, a scalar complex type, and two
// float attributes of exactly its element type. A null attribute, which stands for a non-constant
// operand, gives nullopt as well.
std::optional<std::complex<double>> complex::detail::getComplexConstant(Attribute attr, Type type) {
  auto array = dyn_cast_or_null<ArrayAttr>(attr);
  auto complexType = dyn_cast_or_null<ComplexType>(type);
  if (!array || !complexType || array.getValue().size() != 2)
    return std::nullopt;
  auto re = dyn_cast<FloatAttr>(array.getValue()[0]);
  auto im = dyn_cast<FloatAttr>(array.getValue()[1]);
  Type element = complexType.getElementType();
  if (!re || !im || re.getType() != element || im.getType() != element)
    return std::nullopt;
  return std::complex<double>(re.getValueAsDouble(), im.getValueAsDouble());
}

OpFoldResult complex::detail::foldComplexBinary(
    Operation* op, ArrayRef<Attribute> operands,
    std::complex<double> (*evaluate)(std::complex<double>, std::complex<double>)) {
  if (operands.size() != 2)
    return {};
  // The result type serves for both operands because verify holds them to the same type. For a
  // vector or tensor result it is not a ComplexType, so both lookups give nullopt and nothing is
  // folded.
  Type type = op->getResult(0).getType();
  std::optional<std::complex<double>> lhs = getComplexConstant(operands[0], type);
  std::optional<std::complex<double>> rhs = getComplexConstant(operands[1], type);
  if (!lhs || !rhs)
    return {};
  std::complex<double> result = evaluate(*lhs, *rhs);
  // Division by zero and overflow stay for run time.
  if (!std::isfinite(result.real()) || !std::isfinite(result.imag()))
    return {};
  Type element = cast<ComplexType>(type).getElementType();
  // The arithmetic ran in double, and each part is now stored in the element type. For
  // complex<f32>, a result of (0.5, -1) becomes [0.5 : f32, -1.0 : f32], the pair that
  // materializeConstant accepts.
  Attribute parts[] = {FloatAttr::get(element, result.real()),
                       FloatAttr::get(element, result.imag())};
  return ArrayAttr::get(op->getContext(), parts);
}

//===----------------------------------------------------------------------===//
// ConstantOp
//===----------------------------------------------------------------------===//

void ConstantOp::build(OpBuilder&, OperationState& state, ComplexType type, ArrayAttr value) {
  state.addAttribute("value", value);
  state.addTypes(type);
}

// Broader than getComplexConstant: integer parts are allowed too, so a complex<i32> constant can
// be built and verified even though the arithmetic folds leave it alone.
bool ConstantOp::isBuildableWith(Attribute value, Type type) {
  auto array = dyn_cast_or_null<ArrayAttr>(value);
  auto complexType = dyn_cast_or_null<ComplexType>(type);
  if (!array || !complexType || array.getValue().size() != 2)
    return false;
  Type element = complexType.getElementType();
  for (Attribute part : array.getValue()) {
    // The kind test must come first, since it is what makes the cast to TypedAttr valid.
    if (!isa<FloatAttr, IntegerAttr>(part) || cast<TypedAttr>(part).getType() != element)
      return false;
  }
  return true;
}

// Any type is accepted after the colon; verify is what insists on a complex type and a matching
// pair.
ParseResult ConstantOp::parse(OpAsmParser& parser, OperationState& state) {
  ArrayAttr value;
  Type type;
  if (parser.parseOptionalAttrDict(state.attributes) || parser.parseAttribute(value) ||
      parser.parseColonType(type))
    return failure();
  state.addAttribute("value", value);
  state.addTypes(type);
  return success();
}

void ConstantOp::print(OpAsmPrinter& printer) {
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " ";
  printer.printAttribute(getValue());
  printer << " : ";
  printer.printType(getType());
}

LogicalResult ConstantOp::verify() {
  // This must run first: once the record is known to hold an array under 'value', getValue() below
  // is not null.
  if (failed(verifyInherentRecord()))
    return failure();
  auto type = dyn_cast<ComplexType>(getType());
  if (!type)
    return emitOpError() << "result #0 must be a complex type, but got " << getType();
  if (!isBuildableWith(getValue(), type))
    return emitOpError() << "requires 'value' to be a [real, imaginary] pair of "
                            "attributes of type "
                         << type.getElementType();
  return success();
}

//===----------------------------------------------------------------------===//
// ComplexDialect
//===----------------------------------------------------------------------===//

ComplexDialect::ComplexDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<ComplexDialect>()) {
  // The lambda exists to deduce the op classes as a pack from the type list, so they can be passed
  // to addOperations in one call.
  auto registerOps = [this]<typename... Ops>(tavrel::detail::OpTypeList<void, Ops...>) {
    addOperations<Ops...>();
  };
  // The leading void lets every row of the .def file expand to a comma followed by its class, with
  // no special case for the first. A new row there is therefore registered without a change here.
  registerOps(tavrel::detail::OpTypeList<void
#define COMPLEX_BINARY_OP(Class, ...) , Class
#include "tavrel/dialects/complex/ComplexOps.def"
                                         ,
                                         ConstantOp>());
}

// Defined out of line as the first such virtual of the class, which ties the vtable to this file
// on ABIs that use key functions.
ComplexDialect::~ComplexDialect() = default;

Operation* ComplexDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                               Location loc) {
  // Returns null when the value is not a fitting pair, so no op is created. The two casts below
  // rely on this check having passed.
  if (!ConstantOp::isBuildableWith(value, type))
    return nullptr;
  return builder.create<ConstantOp>(loc, cast<ComplexType>(type), cast<ArrayAttr>(value))
      .getOperation();
}

void ComplexDialect::getCanonicalizationPatterns(RewritePatternSet&) const {
  // The complex ops simplify through their folds alone.
}
