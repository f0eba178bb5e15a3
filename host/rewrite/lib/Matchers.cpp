//===- Matchers.cpp - Matching constants behind values ---------------------===//

#include "tavrel/rewrite/Matchers.h"

using namespace tavrel;

// Turns ops and attributes into plain constants. A constant-like op is folded with every operand
// given as null, meaning unknown, and the single attribute that comes back is its value. The
// integer and float readers unwrap an attribute and give nullopt when its kind does not fit, while
// the predicates at the end test an integer that has already been extracted.
Attribute tavrel::detail::getConstantLikeValue(Operation* op) {
  if (!op || !op->hasTrait<OpTrait::ConstantLike>())
    return Attribute();
  SmallVector<Attribute, 1> operands(op->getNumOperands(), Attribute());
  SmallVector<OpFoldResult, 1> folded;
  if (failed(op->fold(operands, folded)) || folded.size() != 1)
    return Attribute();
  return folded.front().dyn_cast<Attribute>();
}

std::optional<quarn::APInt> tavrel::detail::getConstantIntOfAttr(Attribute attr) {
  if (!attr)
    return std::nullopt;
  if (auto intAttr = dyn_cast<IntegerAttr>(attr))
    return intAttr.getValue();
  // A dense attribute counts as one integer only as a splat: elements 4, 4, 4 give 4, but 4, 5, 4
  // give nullopt.
  if (auto dense = dyn_cast<DenseElementsAttr>(attr))
    if (dense.isSplat() && dense.getElementType().isIntOrIndex())
      return dense.getSplatValue<quarn::APInt>();
  return std::nullopt;
}

std::optional<quarn::APFloat> tavrel::detail::getConstantFloatOfAttr(Attribute attr) {
  if (!attr)
    return std::nullopt;
  if (auto floatAttr = dyn_cast<FloatAttr>(attr))
    return floatAttr.getValue();
  if (auto dense = dyn_cast<DenseElementsAttr>(attr))
    if (dense.isSplat() && isa<FloatType>(dense.getElementType()))
      return dense.getSplatValue<quarn::APFloat>();
  return std::nullopt;
}

detail::ConstantIntPredicate tavrel::m_Zero() {
  return {[](const quarn::APInt& v) { return v.isZero(); }};
}
detail::ConstantIntPredicate tavrel::m_One() {
  return {[](const quarn::APInt& v) { return v.isOne(); }};
}
detail::ConstantIntPredicate tavrel::m_NonZero() {
  return {[](const quarn::APInt& v) { return !v.isZero(); }};
}
