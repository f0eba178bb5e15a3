//===- ComplexOps.h - Complex arithmetic ------------------------*- C++ -*-===//
//
// The complex ops: add, sub, mul and div of complex values (scalars of
// `complex<T>`, or vectors/tensors of them), one row each in
// ComplexOps.def, and the complex constant, whose value is the pair
// [real, imaginary] of attributes of the element type. All are free of
// memory effects and speculatable; the arithmetic folds on constant complex
// scalars of a float element type.
//
// Custom text forms:
//   %r = complex.add %a, %b : complex<f32>
//   %c = complex.constant [1.000000e+00 : f32, 0.000000e+00 : f32] : complex<f32>
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_COMPLEX_COMPLEXOPS_H
#define TAVREL_DIALECTS_COMPLEX_COMPLEXOPS_H

#include "tavrel/dialects/numra/NumraOps.h"

#include <complex>

namespace tavrel {
namespace complex {

namespace detail {
bool isComplexLike(Type type);
/// [re, im] of float attributes of the element type of `type` (a complex
/// type); nullopt otherwise.
std::optional<std::complex<double>> getComplexConstant(Attribute attr, Type type);
OpFoldResult foldComplexBinary(Operation* op, ArrayRef<Attribute> operands,
                               std::complex<double> (*evaluate)(std::complex<double>,
                                                                std::complex<double>));

template <typename ConcreteT>
class ComplexBinaryOpBase
    : public SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                       OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT = SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                          OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;
  /// Result type: the type of `lhs`.
  static void build(OpBuilder&, OperationState& state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }
  Value getLhs() { return this->getOperation()->getOperand(0); }
  Value getRhs() { return this->getOperation()->getOperand(1); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return numra::detail::parseSameTypeOp(parser, state, 2, /*withFastMath=*/false);
  }
  void print(OpAsmPrinter& printer) {
    numra::detail::printSameTypeOp(printer, this->getOperation(), numra::FastMathFlagsAttr());
  }
  LogicalResult verify() {
    return numra::detail::verifySameTypeOp(this->getOperation(), &isComplexLike, "complex-like");
  }
  OpFoldResult fold(OpFoldAdaptor adaptor) {
    return foldComplexBinary(this->getOperation(), adaptor.getOperands(), &ConcreteT::evaluate);
  }
};
} // namespace detail

#define COMPLEX_BINARY_OP(Class, Mnemonic, Expr)                                                   \
  class Class : public detail::ComplexBinaryOpBase<Class> {                                        \
  public:                                                                                          \
    using ComplexBinaryOpBase::ComplexBinaryOpBase;                                                \
    static constexpr StringRef getOperationName() { return "complex." Mnemonic; }                  \
    static std::complex<double> evaluate(std::complex<double> a, std::complex<double> b) {         \
      return Expr;                                                                                 \
    }                                                                                              \
  };
#include "tavrel/dialects/complex/ComplexOps.def"

/// `complex.constant`: `value` is [real, imaginary], each an attribute of
/// the element type of the `complex<T>` result.
class ConstantOp
    : public SiblingOpWithAttrs<ConstantOp, 1, OpTrait::ZeroOperands, OpTrait::OneResult,
                                OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                                OpTrait::ConstantLike TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "complex.constant"; }
  static bool isArrayAttr(Attribute attr) { return isa<ArrayAttr>(attr); }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"value", &ConstantOp::isArrayAttr, "array attribute", true}}};

  static void build(OpBuilder& builder, OperationState& state, ComplexType type, ArrayAttr value);
  /// True when `value` is a fitting [re, im] pair for `type`.
  static bool isBuildableWith(Attribute value, Type type);

  ArrayAttr getValue() { return dyn_cast_or_null<ArrayAttr>(getInherentSlot(0)); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  OpFoldResult fold(OpFoldAdaptor) { return getValue(); }
};

} // namespace complex
} // namespace tavrel

#endif // TAVREL_DIALECTS_COMPLEX_COMPLEXOPS_H
