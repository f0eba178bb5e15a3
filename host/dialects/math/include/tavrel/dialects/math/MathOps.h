//===- MathOps.h - Elementary functions -------------------------*- C++ -*-===//
//
// The math ops: elementary functions of float-like values (scalars, or
// vectors/tensors of floats), one row each in MathOps.def. Every op has the
// type of its operands, an optional `fastmath` flag set (stored as `none`
// by the builders), no memory effects, and folds when its operands are
// constant float scalars whose result is finite (or the operand already
// was not). Integer, bool and complex operands are rejected by the
// verifier.
//
// Custom text forms:
//   %r = math.exp %x : f32
//   %r = math.exp %x fastmath<fast> : f32     (flags only when set)
//   %r = math.powf %a, %b : f32
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_MATH_MATHOPS_H
#define TAVREL_DIALECTS_MATH_MATHOPS_H

#include "tavrel/dialects/numra/NumraOps.h"

#include <cmath>

namespace tavrel {
namespace math {

using numra::FastMathFlags;
using numra::FastMathFlagsAttr;

namespace detail {
/// Folds when the operands are float constants of the result type and the
/// value is finite or one of the operands is not.
OpFoldResult foldUnaryFloat(Operation* op, ArrayRef<Attribute> operands,
                            double (*evaluate)(double));
OpFoldResult foldBinaryFloat(Operation* op, ArrayRef<Attribute> operands,
                             double (*evaluate)(double, double));

/// The shared class of the math ops with `NumOperands` float operands.
template <typename ConcreteT, unsigned NumOperands>
class FloatFunctionOpBase
    : public SiblingOpWithAttrs<ConcreteT, 1, OpTrait::NOperands<NumOperands>::template Impl,
                                OpTrait::OneResult, OpTrait::ZeroRegions,
                                OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT = SiblingOpWithAttrs<ConcreteT, 1, OpTrait::NOperands<NumOperands>::template Impl,
                                   OpTrait::OneResult, OpTrait::ZeroRegions,
                                   OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"fastmath", &numra::detail::isFastMathAttr, "fast-math flags attribute", false}}};

  /// Result type: the operands' type; flags `none` unless given.
  static void build(OpBuilder& builder, OperationState& state, ValueRange operands,
                    FastMathFlags flags = FastMathFlags::none) {
    state.addOperands(operands);
    if (!operands.empty())
      state.addTypes(operands[0].getType());
    state.addAttribute("fastmath", FastMathFlagsAttr::get(builder.getContext(), flags));
  }
  static void build(OpBuilder& builder, OperationState& state, Value operand,
                    FastMathFlags flags = FastMathFlags::none) requires(NumOperands == 1) {
    build(builder, state, ValueRange(operand), flags);
  }
  static void build(OpBuilder& builder, OperationState& state, Value lhs, Value rhs,
                    FastMathFlags flags = FastMathFlags::none) requires(NumOperands == 2) {
    Value operands[] = {lhs, rhs};
    build(builder, state, ValueRange(ArrayRef<Value>(operands)), flags);
  }

  Value getOperand() { return this->getOperation()->getOperand(0); }
  Value getLhs() { return this->getOperation()->getOperand(0); }
  Value getRhs() { return this->getOperation()->getOperand(NumOperands - 1); }
  FastMathFlagsAttr getFastmathAttr() {
    return dyn_cast_or_null<FastMathFlagsAttr>(this->getInherentSlot(0));
  }
  FastMathFlags getFastmath() {
    FastMathFlagsAttr attr = getFastmathAttr();
    return attr ? attr.getValue() : FastMathFlags::none;
  }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return numra::detail::parseSameTypeOp(parser, state, NumOperands,
                                          /*withFastMath=*/true);
  }
  void print(OpAsmPrinter& printer) {
    numra::detail::printSameTypeOp(printer, this->getOperation(), getFastmathAttr());
  }
  LogicalResult verify() {
    if (failed(this->verifyInherentRecord()))
      return failure();
    return numra::detail::verifySameTypeOp(this->getOperation(), &numra::detail::isFloatLike,
                                           "float-like");
  }
  OpFoldResult fold(OpFoldAdaptor adaptor) {
    if constexpr (NumOperands == 1)
      return foldUnaryFloat(this->getOperation(), adaptor.getOperands(), &ConcreteT::evaluate);
    else
      return foldBinaryFloat(this->getOperation(), adaptor.getOperands(), &ConcreteT::evaluate);
  }
};
} // namespace detail

#define MATH_UNARY_OP(Class, Mnemonic, Expr)                                                       \
  class Class : public detail::FloatFunctionOpBase<Class, 1> {                                     \
  public:                                                                                          \
    using FloatFunctionOpBase::FloatFunctionOpBase;                                                \
    static constexpr StringRef getOperationName() { return "math." Mnemonic; }                     \
    static double evaluate(double x) { return Expr; }                                              \
  };
#define MATH_BINARY_OP(Class, Mnemonic, Expr)                                                      \
  class Class : public detail::FloatFunctionOpBase<Class, 2> {                                     \
  public:                                                                                          \
    using FloatFunctionOpBase::FloatFunctionOpBase;                                                \
    static constexpr StringRef getOperationName() { return "math." Mnemonic; }                     \
    static double evaluate(double a, double b) { return Expr; }                                    \
  };
#include "tavrel/dialects/math/MathOps.def"

} // namespace math
} // namespace tavrel

#endif // TAVREL_DIALECTS_MATH_MATHOPS_H
