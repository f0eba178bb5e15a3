//===- MathOps.cpp - Elementary functions --------------------------------------===//
//
// Folds of the math ops and the dialect registration (straight from
// MathOps.def).
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/math/MathOps.h"

#include "tavrel/dialects/math/MathDialect.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::math;

/// The float constant of `attr` when it has the op's result type.
static std::optional<double> getFloatOperand(Operation* op, Attribute attr) {
  auto value = dyn_cast_or_null<FloatAttr>(attr);
  if (!value || value.getType() != op->getResult(0).getType())
    return std::nullopt;
  return value.getValueAsDouble();
}

/// A domain error (a finite operand giving a non-finite value) is left for
/// run time rather than folded into an infinity or NaN.
static OpFoldResult makeFoldResult(Operation* op, double result, bool operandsFinite) {
  if (operandsFinite && !std::isfinite(result))
    return {};
  return FloatAttr::get(op->getResult(0).getType(), result);
}

OpFoldResult math::detail::foldUnaryFloat(Operation* op, ArrayRef<Attribute> operands,
                                          double (*evaluate)(double)) {
  if (operands.size() != 1)
    return {};
  std::optional<double> x = getFloatOperand(op, operands[0]);
  if (!x)
    return {};
  return makeFoldResult(op, evaluate(*x), std::isfinite(*x));
}

OpFoldResult math::detail::foldBinaryFloat(Operation* op, ArrayRef<Attribute> operands,
                                           double (*evaluate)(double, double)) {
  if (operands.size() != 2)
    return {};
  std::optional<double> a = getFloatOperand(op, operands[0]);
  std::optional<double> b = getFloatOperand(op, operands[1]);
  if (!a || !b)
    return {};
  return makeFoldResult(op, evaluate(*a, *b), std::isfinite(*a) && std::isfinite(*b));
}

MathDialect::MathDialect(TavrelContext* context)
    : NumraFoldingDialect(getDialectNamespace(), context, TypeID::get<MathDialect>()) {
  // The list starts with a placeholder so every row can add ", Class".
  auto registerOps = [this]<typename... Ops>(tavrel::detail::OpTypeList<void, Ops...>) {
    addOperations<Ops...>();
  };
  registerOps(tavrel::detail::OpTypeList<void
#define MATH_UNARY_OP(Class, ...) , Class
#define MATH_BINARY_OP(Class, ...) , Class
#include "tavrel/dialects/math/MathOps.def"
                                         >());
}

MathDialect::~MathDialect() = default;
